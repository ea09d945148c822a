#pragma once

#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"

#include <QApplication>
#include <QWidget>
#include <memory>

namespace qb::test {

// Paths in a temporary folder, the standard user defaults inside it, and
// the shared text scale and motion switch put back to their defaults after.
class KitTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        UserDefaults::resetStandard();
    }
    void TearDown() override
    {
        AppTextSize::shared().setScale(1.0);
        setReducesAnimations(false);
        UserDefaults::resetStandard();
        TempPathsTest::TearDown();
    }
    static void setReducesAnimations(bool on) { UserDefaults::standard().set("reducesAnimations", on); }
    // A shown top-level window holding `w`.
    static std::unique_ptr<QWidget> showIn(QWidget *w, QSize size = QSize(400, 300))
    {
        auto window = std::make_unique<QWidget>();
        w->setParent(window.get());
        window->resize(size);
        window->show();
        QApplication::processEvents();
        return window;
    }
};

} // namespace qb::test
