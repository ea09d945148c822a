// What the installs of the updates, usage reports, the tracker, the desktop
// notes, the workspace tabs, the launcher's count and the quick reply's
// hooks set on the application's parts.
#include "AppTestSupport.h"

#include "app/StoreLink.h"
#include "core/AppLock.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoredMessages.h"
#include "platform/desktop/LauncherEntry.h"
#include "platform/updater/Updater.h"
#include "mail/settings/MailPreferences.h"
#include "telemetry/ErrorReports.h"
#include "tracking/MailTracker.h"
#include "ui/activity/ActivityButton.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/updates/UpdateButton.h"
#include "ui/window/FrameViews.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"
#include "ui/workspaces/WorkspaceEditor.h"
#include "ui/workspaces/WorkspaceTabs.h"

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

class InstallsWiringTest : public ShellTest {
protected:
    void seedAccount()
    {
        MailPreferences prefs(*defaults);
        MailAccount a = account(QStringLiteral("a1"), QStringLiteral("Robin Road"));
        a.server.username = QStringLiteral("rroad");
        prefs.setMailAccounts({a});
        prefs.setHasCompletedOnboarding(true);
    }
    bool restored() { return waitUntil([&] { return state->storeLink().isRestored(); }); }
};

} // namespace

// The updater tells the user through the state's dialogs, over the main window.
TEST_F(InstallsWiringTest, TheUpdaterSpeaksThroughDialogsOverTheMainWindow)
{
    seedAccount();
    QuietUpdater updater;
    auto env = environment();
    env.config.updatePublicKey = QStringLiteral("a key");
    env.updater = &updater;
    state = std::make_unique<AppState>(std::move(env));
    EXPECT_EQ(state->services().updater, &updater);
    ASSERT_TRUE(updater.shown());
    ASSERT_TRUE(restored());
    state->showMainWindow();
    QWidget *main = state->frame().mainWindow();
    ASSERT_TRUE(main);

    updater.shown()->failed(QStringLiteral("The feed is down"));
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *b : main->findChildren<QMessageBox *>())
            if (b->informativeText() == QStringLiteral("The feed is down"))
                box = b;
        return box != nullptr;
    }));
    box->close();
}

// Every error report scrubs the accounts' names, which the store knows.
TEST_F(InstallsWiringTest, ReportsScrubTheNamesOfTheStoresAccounts)
{
    seedAccount();
    state = std::make_unique<AppState>(environment());
    ASSERT_TRUE(restored());
    const auto &names = state->errorReports().commonNames;
    ASSERT_TRUE(names);
    const QStringList scrubbed = names();
    EXPECT_TRUE(scrubbed.contains(QStringLiteral("Robin Road"))) << scrubbed.join(u',').toStdString();
    EXPECT_TRUE(scrubbed.contains(QStringLiteral("rroad")));
    EXPECT_TRUE(state->mailStore().hooks().onAnalytics);
    EXPECT_TRUE(state->mailStore().hooks().onAnalyticsError);
    EXPECT_TRUE(state->mailStore().hooks().onErrorReport);
}

// The tracker is routed where new mail goes, and the store's send path and
// arriving mail go through it.
TEST_F(InstallsWiringTest, TheTrackerIsRoutedAndHookedIntoTheStore)
{
    auto &s = makeState();
    EXPECT_EQ(&s.tracker(), s.services().tracker.get());
    EXPECT_TRUE(s.tracker().route);
    EXPECT_TRUE(s.mailStore().hooks().prepareTracking);
    EXPECT_TRUE(s.mailStore().hooks().noticeReceipts);
}

// The launcher shows the inboxes' unread count, and follows it as mail comes.
TEST_F(InstallsWiringTest, TheLauncherShowsTheInboxesUnreadCount)
{
    seedAccount();
    state = std::make_unique<AppState>(environment());
    ASSERT_TRUE(restored());
    ASSERT_TRUE(state->launcherEntry());
    MailStore &store = state->mailStore();
    store.directoryChanges().setFolders({MailFolder(QStringLiteral("inbox-a1"), QStringLiteral("a1"), QStringLiteral("INBOX"),
                                 MailFolder::Role::inbox, QStringLiteral("INBOX"))});
    const auto arrives = [&](quint32 uid) {
        MailMessageFields f(QStringLiteral("m%1").arg(uid), QStringLiteral("a1"));
        f.folderID = QStringLiteral("inbox-a1");
        f.uid = uid;
        f.date = Date::now();
        f.isUnread = true;
        const MailMessage m(std::move(f));
        store.changeMessages({}, [&](StoredMessages &t) { t.append(m); });
    };
    arrives(1);
    ASSERT_TRUE(waitUntil([&] { return state->launcherEntry()->shownCount() == std::optional<qint64>(1); }));
    arrives(2);
    ASSERT_TRUE(waitUntil([&] { return state->launcherEntry()->shownCount() == std::optional<qint64>(2); }));
}

// Pinned notes hide while the app is locked and come back once it is not;
// their senders are painted and named.
TEST_F(InstallsWiringTest, DesktopNotesHideWhileLockedAndPaintTheirSenders)
{
    defaults->set(QStringLiteral("locksApp"), true);
    auto &s = makeState();
    ASSERT_TRUE(s.lock().isLocked());
    DesktopNotes *notes = s.desktopNotes();
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->contactName);
    EXPECT_TRUE(notes->paintPicture);
    EXPECT_TRUE(notes->onOpen);
    ASSERT_TRUE(waitUntil([&] { return notes->isHidden(); }));
    runTask(s.lock().unlock());
    ASSERT_FALSE(s.lock().isLocked());
    EXPECT_FALSE(notes->isHidden());
}

// The title strip's tabs carry the update and activity buttons; editing a
// workspace shows its editor sheet over the main window, and closing it
// ends the editing.
TEST_F(InstallsWiringTest, TheWorkspaceTabsCarryTheirButtonsAndEditingShowsItsSheet)
{
    seedAccount();
    state = std::make_unique<AppState>(environment());
    ASSERT_TRUE(restored());
    FrameContext &context = state->frame().context();
    ASSERT_TRUE(context.makeWorkspaceTabs);
    QWidget host;
    std::unique_ptr<QWidget> tabs(context.makeWorkspaceTabs(&host));
    ASSERT_TRUE(qobject_cast<WorkspaceTabs *>(tabs.get()));
    EXPECT_EQ(tabs->findChildren<UpdateButtonHost *>().size(), 1);
    EXPECT_EQ(tabs->findChildren<ActivityButton *>().size(), 1);
    EXPECT_TRUE(state->mailStore().hooks().removeWorkspacePicture);

    state->showMainWindow();
    QWidget *main = state->frame().mainWindow();
    ASSERT_TRUE(main);
    state->editWorkspace(WorkspaceEditing{});
    ASSERT_TRUE(state->navigation().workspaceEditing());
    WorkspaceEditor *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = main->findChild<WorkspaceEditor *>()) != nullptr; }));
    EXPECT_EQ(main->findChildren<WorkspaceEditor *>().size(), 1);
    sheet->reject();
    EXPECT_TRUE(waitUntil([&] { return !state->navigation().workspaceEditing(); }));
}

// Every quick reply is handed what the installs fill in: the reading side's
// buttons, the quick reply's own hooks, the organiser's templates and
// dictation's spoken-language note, which leaves a typed request as it is.
TEST_F(InstallsWiringTest, EveryQuickReplyIsHandedWhatEachInstallFills)
{
    auto &s = makeState();
    const QuickReplyHooks &hooks = s.quickReplyHooks();
    EXPECT_TRUE(hooks.messageButtons) << "the reading side";
    EXPECT_TRUE(hooks.track);
    EXPECT_TRUE(hooks.compose);
    EXPECT_TRUE(hooks.openDraft);
    EXPECT_TRUE(hooks.suggestions);
    EXPECT_TRUE(hooks.stream);
    EXPECT_TRUE(hooks.instructions);
    EXPECT_EQ(hooks.replySuggestions, s.services().replySuggestions);
    EXPECT_TRUE(hooks.templates) << "the organiser";
    ASSERT_TRUE(hooks.withSpokenLanguage) << "dictation";
    EXPECT_EQ(hooks.withSpokenLanguage(QStringLiteral("Be brief."), QStringLiteral("typed, not spoken")),
              QStringLiteral("Be brief."));
}
