// Sync and the menu's phone transfer in the application state: the
// settings pane over the one engine, the transfer window over the store
// with the site host, and the not-available notice without one.
#include "AppTestSupport.h"

#include "app/AppFrameShell.h"
#include "ui/window/MainFrame.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

using namespace qb;
using namespace qb::test;

namespace {

class SyncWiringTest : public ShellTest {};

QStringList *warnings = nullptr;

void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (warnings && type == QtWarningMsg)
        warnings->append(text);
}

} // namespace

// The settings window is made with the state; its sync pane must find the
// engine already there, or it follows and drives nothing.
TEST_F(SyncWiringTest, TheSyncPaneIsWiredToTheEngine)
{
    QStringList seen;
    warnings = &seen;
    const auto previous = qInstallMessageHandler(keepWarning);
    AppState::Environment env = environment();
    env.config.siteHost = QStringLiteral("quillbox.example");
    state = std::make_unique<AppState>(env);
    qInstallMessageHandler(previous);
    warnings = nullptr;
    for (const QString &w : seen)
        EXPECT_FALSE(w.contains(QStringLiteral("SyncEngine")) && w.contains(QStringLiteral("nullptr"))) << w.toStdString();
}

TEST_F(SyncWiringTest, TheWindowOpensOnlyWithTheSiteHost)
{
    {
        AppState &s = makeState();
        EXPECT_FALSE(s.openPhoneTransfer());
        FrameShell &shell = *s.frame().context().shell;
        shell.openPhoneTransfer();
        EXPECT_TRUE(notices.contains(QStringLiteral("Moving accounts to a phone isn't available yet")))
            << notices.join(" | ").toStdString();
    }
    state.reset();
    AppState::Environment env = environment();
    env.config.siteHost = QStringLiteral("quillbox.example");
    state = std::make_unique<AppState>(env);
    watch(*state);
    ASSERT_TRUE(state->openPhoneTransfer());
    const auto windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.begin(), windows.end(), [](QWidget *w) {
        return w->objectName() == QStringLiteral("phoneTransferWindow") && w->isVisible();
    });
    ASSERT_NE(found, windows.end());
    EXPECT_EQ((*found)->windowTitle(), QStringLiteral("Move Accounts to iPhone or iPad"));
    // Asked again: the same window.
    ASSERT_TRUE(state->openPhoneTransfer());
    const auto after = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](QWidget *w) { return w->objectName() == QStringLiteral("phoneTransferWindow"); }),
              1);
}
