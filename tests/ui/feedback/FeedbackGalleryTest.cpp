// The feedback window empty, typed with a failure, sending, and its thanks,
// in light and dark, under <build>/gallery.
#include "core/AppearanceController.h"
#include "core/PreferencesStore.h"
#include "platform/appearance/DesktopAppearance.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/Gallery.h"
#include "support/TestSupport.h"
#include "system/Feedback.h"
#include "ui/feedback/FeedbackWindow.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

using namespace qb;
using namespace qb::test;

namespace {

class FeedbackGallery : public TempPathsTest, public ::testing::WithParamInterface<ColorScheme> {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        prefs = std::make_unique<PreferencesStore>(*defaults);
        appearance = std::make_unique<AppearanceController>(&desktop);
        appearance->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() == ColorScheme::dark ? AppearanceMode::dark : AppearanceMode::light);
        appearance->apply();
    }
    QString name(const QString &what) const
    {
        return QStringLiteral("feedback-") + what + (GetParam() == ColorScheme::dark ? "-dark" : "-light");
    }
    FixedDesktopAppearance desktop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<AppearanceController> appearance;
};

TEST_P(FeedbackGallery, TheFormInEachStateAndTheThanks)
{
    QTimer gate;
    gate.setSingleShot(true);
    bool fails = true;
    FeedbackForm form([&](QString, QString) -> QCoro::Task<void> {
        co_await qCoro(&gate, &QTimer::timeout);
        if (fails)
            throw FeedbackError(FeedbackError::Kind::unreachable);
    });
    FeedbackView view(&form, {});
    EXPECT_FALSE(renderToGallery(&view, name("empty")).isEmpty());

    view.editor()->setPlainText("Searching for an old invoice takes a few seconds on my large mailbox.");
    view.emailField()->setText("ann@example.com");
    form.send();
    EXPECT_FALSE(renderToGallery(&view, name("sending")).isEmpty());
    gate.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(form.state(), FeedbackForm::State::failed, 10000);
    EXPECT_FALSE(renderToGallery(&view, name("failed")).isEmpty());

    fails = false;
    form.send();
    gate.start(0);
    QTRY_COMPARE_WITH_TIMEOUT(form.state(), FeedbackForm::State::sent, 10000);
    EXPECT_FALSE(renderToGallery(&view, name("thanks")).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Appearances, FeedbackGallery, ::testing::Values(ColorScheme::light, ColorScheme::dark),
                         [](const auto &info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

} // namespace
