#pragma once

#include "FakeSmartStore.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/kit/AppTextSize.h"

#include <QApplication>
#include <QComboBox>
#include <memory>

namespace qb::test {

// Settings in a temporary folder driving a real appearance controller, so
// that views see the appearance and palette a user's choice gives; the
// installed text scale and palette are put back after.
class SmartViewsTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        setScheme(ColorScheme::light);
    }
    void TearDown() override
    {
        AppTextSize::current().setScale(1.0);
        prefs->setUsesCustomColors(false);
        setScheme(ColorScheme::light);
        controller.reset();
        desktop.reset();
        prefs.reset();
        defaults.reset();
        TempPathsTest::TearDown();
    }
    void setScheme(ColorScheme scheme)
    {
        prefs->setAppearance(scheme == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        controller->apply();
        QApplication::processEvents(); // widgets take the new palette
    }
    // Picks the entry as a user would, so that `activated` is sent.
    static void choose(QComboBox *box, const QString &text)
    {
        const int i = box->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box->setCurrentIndex(i);
        emit box->activated(i);
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

} // namespace qb::test
