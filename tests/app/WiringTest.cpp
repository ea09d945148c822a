// The shell standing on the real mail store, with the main window frame over both.
#include "AppTestSupport.h"
#include "platform/base/StartTask.h"

#include "app/AppFrameShell.h"
#include "ai/assistant/QuillAISession.h"
#include "ai/assistant/QuillAIToolbox.h"
#include "app/AppAssistant.h"
#include "app/AppMenus.h"
#include "app/AppReading.h"
#include "app/Links.h"
#include "mail/store/DraftMaking.h"
#include "app/StoreLink.h"
#include "ui/window/FrameCounts.h"
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "mail/store/SendQueue.h"
#include "mail/store/Sending.h"
#include "mail/store/TellPacer.h"
#include "mail/store/Workspaces.h"
#include "mcp/MCPFolder.h"
#include "mcp/MCPApprovals.h"
#include "ui/approvals/MCPRequestCard.h"
#include "support/Gallery.h"
#include "mail/imap/SessionTestSupport.h"
#include "platform/base/WorkPools.h"
#include "ui/web/MessageWebView.h"
#include "ui/kit/IconSet.h"
#include "ui/web/MessageWebViewPool.h"
#include "ui/window/LoginCodeBanner.h"
#include "notch/NotchAlerts.h"
#include "system/NewMailAlerts.h"
#include "tracking/MailTracker.h"
#include "mail/store/HeldReplies.h"
#include "mail/model/MailLabels.h"
#include "ui/quickreply/QuickReplyModel.h"
#include "ui/quickreply/QuickReply.h"
#include "ui/window/ViewMakers.h"
#include "ui/notch/DesktopNoteWindow.h"
#include "ui/notch/DesktopNotes.h"
#include "ui/list/MessageTable.h"
#include "ui/window/MailView.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"
#include "ui/window/MessageCommands.h"
#include "ui/window/RailFoot.h"
#include "ui/window/RailModel.h"
#include "ui/window/Emptying.h"
#include "ui/conversation/ConversationView.h"
#include "ui/reading/PlainTextBodyView.h"
#include "organizer/Organizer.h"
#include <QContextMenuEvent>
#include "ui/conversation/MessageCard.h"
#include "mail/text/MessageTranslation.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/DetailPane.h"
#include "ui/window/FrameViews.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/HostConfirmations.h"
#include "ui/workspaces/WorkspaceFocus.h"
#include "ui/accounts/AccountSheet.h"
#include "mail/text/ReadingChoices.h"
#include "ui/settings/SettingsPane.h"
#include "app/AppServices.h"
#include "ui/reading/MessageActionButtons.h"
#include "ui/kit/TransientScrollBars.h"
#include "ui/settings/AppearancePane.h"
#include "app/Composer.h"
#include "app/AppCalendar.h"
#include "calendar/CalendarFromMessage.h"
#include "ui/updates/UpdateManager.h"
#include "ui/palette/SoundPlayer.h"
#include "app/AppPalettes.h"
#include "ui/palette/MovePalette.h"
#include "ui/palette/PalettesHost.h"
#include "ui/palette/SearchPalette.h"
#include "mail/smart/SearchEverywhereModel.h"
#include "ui/settings/SettingsWindow.h"
#include <optional>
#include <QLabel>
#include "ui/kit/Buttons.h"
#include "mail/model/OutgoingAttachment.h"
#include "ui/reading/DetailToolbar.h"
#include "ui/list/MessageListPane.h"
#include "ui/list/MessageTableModel.h"
#include "ui/list/MessageTable.h"
#include "ui/assistant/QuillAIViews.h"
#include "ui/workspaces/AssistantBarButton.h"
#include <QPlainTextEdit>
#include "ui/menus/RowMenu.h"
#include "ui/kit/ToolButtons.h"
#include "core/AppLock.h"
#include "mail/store/MessageActions.h"

#include <QAbstractAnimation>
#include <QAbstractItemView>
#include <QApplication>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QClipboard>
#include <QLineEdit>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <latch>
#include <mutex>
#include <set>

using namespace qb;
using namespace qb::test;

namespace {

MailFolder folder(const QString &id, const QString &accountID, MailFolder::Role role)
{
    const QString path = id.section(QLatin1Char('/'), 1);
    return MailFolder(id, accountID, path, role, path, QStringLiteral("/"));
}

MailMessage stored(const QString &folderID, quint32 uid, const QString &accountID, const QString &from, bool unread)
{
    MailMessageFields f(folderID + QLatin1Char('|') + QString::number(uid), accountID);
    f.folderID = folderID;
    f.uid = uid;
    f.subject = QStringLiteral("Subject %1").arg(uid);
    f.from = MailAddress(QStringLiteral("Sender"), from);
    f.to = {MailAddress(QString(), accountID + QStringLiteral("@example.com"))};
    f.date = Date::fromSecondsSince1970(1700000000 + uid * 60);
    f.messageID = QStringLiteral("<%1.%2@example.com>").arg(accountID).arg(uid);
    f.isUnread = unread;
    return MailMessage(std::move(f));
}

// The settings window once it shows `tab`; none until then.
SettingsWindow *settingsShowing(SettingsTab tab)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<SettingsWindow *>(w); found && found->isVisible() && found->shownTab() == tab)
            return found;
    return nullptr;
}

} // namespace

class WiringTest : public ShellTest {
protected:
    QString cacheRoot() const { return QDir(root()).filePath(QStringLiteral("Mail")); }

    // Two accounts in the settings and their inboxes in the mail database:
    // a has three messages (two unread, one of them from ann), b one unread.
    void seedTwoAccounts()
    {
        MailPreferences prefs(*defaults);
        prefs.setMailAccounts({account(QStringLiteral("a"), QStringLiteral("Work")),
                               account(QStringLiteral("b"), QStringLiteral("Home"))});
        prefs.setHasCompletedOnboarding(true);
        MailCache cache(cacheRoot(), false);
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")}) {
            cache.saveFolders(id, {folder(id + QStringLiteral("/INBOX"), id, MailFolder::Role::inbox),
                                   folder(id + QStringLiteral("/Sent"), id, MailFolder::Role::sent),
                                   folder(id + QStringLiteral("/Trash"), id, MailFolder::Role::trash)});
        }
        MailCache::Folder a;
        a.uidValidity = 1;
        a.total = 3;
        a.messages = {stored("a/INBOX", 1, "a", "ann@example.com", true),
                      stored("a/INBOX", 2, "a", "bob@example.com", true),
                      stored("a/INBOX", 3, "a", "ann@example.com", false)};
        cache.saveListing(a, "a/INBOX", "a");
        MailCache::Folder b;
        b.uidValidity = 1;
        b.total = 1;
        b.messages = {stored("b/INBOX", 1, "b", "carol@example.com", true)};
        cache.saveListing(b, "b/INBOX", "b");
        cache.waitForQueue();
    }

    AppState &makeRealState()
    {
        auto env = environment();
        const QString path = cacheRoot();
        env.makeMailCache = [path] { return std::make_unique<MailCache>(path, false); };
        state = std::make_unique<AppState>(std::move(env));
        state->mailStore().tells().setQuietWindow(0);
        return *state;
    }

    static bool restored(AppState &s)
    {
        return waitUntil([&] { return s.storeLink().isRestored(); });
    }
};

TEST_F(WiringTest, TheFrameReadsTheRestoredStoresAccountsAndCountsAndHearsItsChanges)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    EXPECT_EQ(s.waking(), static_cast<StoreWaking *>(&s.storeLink()));
    EXPECT_EQ(s.quitSends(), static_cast<QuitSends *>(&s.storeLink()));

    FrameContext &c = s.frame().context();
    ASSERT_EQ(c.store, &s.mailStore());
    EXPECT_EQ(c.storeSignals, &s.mailStore().storeSignals());
    EXPECT_EQ(c.directory, &s.mailStore().directory());
    ASSERT_EQ(c.store->directory().accounts().size(), 2);
    EXPECT_EQ(c.store->directory().accounts().first().id, "a");
    ASSERT_TRUE(c.store->directory().roleFolder(MailFolder::Role::inbox, "b"));
    EXPECT_EQ(c.store->directory().roleFolder(MailFolder::Role::inbox, "b")->id(), QString("b/INBOX"));
    EXPECT_EQ(c.counts->unreadCount(Mailbox::folder("a/INBOX")), 2);
    EXPECT_EQ(c.counts->unreadCount(Mailbox::allInboxes()), 3);
    EXPECT_EQ(c.counts->addressUnread("a", "ANN@example.com"), 1);
    EXPECT_EQ(c.store->mailboxCounts().mailboxName(Mailbox::folder("a/Trash")), "Trash");
    EXPECT_EQ(emptiableFolders(*c.store, Mailbox::all(MailFolder::Role::trash)), (QStringList{"a/Trash", "b/Trash"}));
    const auto held = c.store->message("a/INBOX|1");
    ASSERT_TRUE(held);
    EXPECT_TRUE((*held)->isUnread);
    EXPECT_EQ((*held)->messageID, QString("<a.1@example.com>"));
    EXPECT_FALSE(c.store->message("a/INBOX|99"));

    // Reading a message is the store's own change: the counts and the frame hear it.
    QSignalSpy counts(c.counts, &FrameCounts::changed);
    QSignalSpy messages(&c.store->storeSignals(), &StoreSignals::messagesTickChanged);
    runTask(c.store->actions().mark(MessageMark::read, true, {"a/INBOX|1"}));
    EXPECT_TRUE(waitUntil([&] { return counts.count() > 0 && messages.count() > 0; }));
    EXPECT_EQ(c.counts->unreadCount(Mailbox::folder("a/INBOX")), 1);
    EXPECT_EQ(c.counts->addressUnread("a", "ann@example.com"), 0);
    EXPECT_FALSE((*c.store->message("a/INBOX|1"))->isUnread);

    // All Inboxes in the rail goes back to All Inboxes in the store.
    s.mailStore().listState().selectMailbox(Mailbox::folder("b/INBOX"));
    RailModel rail(c);
    RailEntry allInboxes;
    allInboxes.kind = RailEntry::Kind::screen;
    allInboxes.screen = Screen::mail;
    rail.activate(allInboxes);
    EXPECT_EQ(s.mailStore().listState().selectedMailbox(), Mailbox::allInboxes());
    // The rail moves accounts in the store, which keeps the order.
    QSignalSpy railChanged(&rail, &RailModel::changed);
    EXPECT_TRUE(rail.dropAccounts({RailModel::accountPayload("b")}, "a"));
    EXPECT_EQ(s.mailStore().directory().accounts().first().id, "b");
    EXPECT_EQ(s.preferences().mailAccounts().first().id, "b");
    EXPECT_GE(railChanged.count(), 1);
    rail.shift("b", -1);   // already first: nothing
    EXPECT_EQ(s.mailStore().directory().accounts().first().id, "b");

    // Pins are keyed by account and Message-ID.
    runTask(c.store->actions().mark(MessageMark::pin, true, {"a/INBOX|2"}));
    EXPECT_EQ(c.store->listState().pins(), QStringList{"a|<a.2@example.com>"});
    runTask(c.store->actions().mark(MessageMark::pin, false, {"a/INBOX|2"}));
    EXPECT_TRUE(c.store->listState().pins().isEmpty());
}

// The assistant the reading pane shows when nothing is selected (after
// Mark All as Read, say) leaves the keyboard, and Ctrl+Z, to the window; the
// one the person asks for in its own window takes it.
TEST_F(WiringTest, OnlyTheAssistantAskedForTakesTheKeyboard)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ASSERT_TRUE(s.viewMakers().assistant);
    std::unique_ptr<QWidget> pane(s.viewMakers().assistant());
    auto *byItself = qobject_cast<QuillAIView *>(pane.get());
    ASSERT_TRUE(byItself);
    EXPECT_FALSE(byItself->input()->takesFocusWhenShown());

    s.assistant().show();
    QuillAIView *asked = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("QuillAI"))
                asked = w->findChild<QuillAIView *>();
        return asked != nullptr;
    }));
    EXPECT_TRUE(asked->input()->takesFocusWhenShown());
    // Its window goes with the state at once, never after the session its
    // view reads.
    const QPointer<QWidget> window = asked->window();
    state.reset();
    EXPECT_TRUE(window.isNull());
}

// The title strip's sparkle shows one assistant where the person looks:
// the reading column's, its question taking the keyboard, with no window
// beside it; the compact arrangement, whose column shows no assistant, gets
// the window over the main window, never at the screen's corner.
TEST_F(WiringTest, TheSparkleShowsOneAssistantWhereThePersonLooksForIt)
{
    seedTwoAccounts();
    auto &d = makeDelegate();
    d.launch();
    AppState &s = d.appState();
    ASSERT_EQ(s.surfaces().size(), 1);
    QWidget *window = s.surfaces().first()->window();
    ASSERT_TRUE(window && window->isVisible());
    const auto assistantWindows = [] {
        QList<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QStringLiteral("QuillAI"))
                found.append(w);
        return found;
    };
    auto *sparkle = window->findChild<AssistantBarButton *>();
    ASSERT_TRUE(sparkle);
    s.mailStore().listState().openMessage(QStringLiteral("a/INBOX|2"));
    ASSERT_TRUE(waitPastPostedEvents());
    sparkle->click();
    QuillAIView *column = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        column = window->findChild<QuillAIView *>();
        return column && column->isVisible() && column->input()->field()->hasFocus();
    }));
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_TRUE(assistantWindows().isEmpty());
    EXPECT_TRUE(s.mailStore().listState().selection().isEmpty());

    s.preferences().setCompactMode(true);
    s.mailStore().listState().openMessage(QStringLiteral("a/INBOX|2"));
    ASSERT_TRUE(waitPastPostedEvents());
    sparkle->click();
    ASSERT_TRUE(waitUntil([&] { return assistantWindows().size() == 1; }));
    const QRect over = window->frameGeometry();
    EXPECT_TRUE(over.contains(assistantWindows().first()->geometry().center()))
        << "at " << assistantWindows().first()->geometry().x() << "," << assistantWindows().first()->geometry().y();

    // Back to the full arrangement: the column shows it, and the window goes.
    s.preferences().setCompactMode(false);
    sparkle->click();
    ASSERT_TRUE(waitUntil([&] { return assistantWindows().isEmpty(); }));
}

// At the launch nothing is selected and the reading pane shows the
// assistant: the keyboard is in the message list all the same, where the
// arrows go through the mail, not in the assistant's question.
TEST_F(WiringTest, TheLaunchedWindowHasTheKeyboardInTheMessageList)
{
    seedTwoAccounts();
    auto &d = makeDelegate();
    d.launch();
    AppState &s = d.appState();
    ASSERT_EQ(s.surfaces().size(), 1);
    QWidget *window = s.surfaces().first()->window();
    ASSERT_TRUE(window && window->isVisible());
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(window->findChild<QuillAIView *>()) << "the reading pane shows the assistant";
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(qobject_cast<MessageTable *>(focus)) << focus->metaObject()->className();
}

TEST_F(WiringTest, TheFramesMailActionsAreTheStoresWithItsUndo)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    FrameContext &c = s.frame().context();
    // The frame's message commands take the app's store, as every view does.
    ASSERT_EQ(c.store, &s.mailStore());
    const auto folderOf = [&](const QString &id) {
        const MailMessage *m = s.mailStore().storedMessages().find(id);
        return m ? (*m)->folderID : QString();
    };

    // Deleting moves to Trash at once (the server write waits for a sign-in)
    // and the Edit menu's Undo brings it back.
    UndoStack &history = c.store->writes().undoManager();
    runTask(c.store->actions().perform(MessageAction::delete_, {"a/INBOX|2"}));
    EXPECT_EQ(folderOf("a/INBOX|2"), "a/Trash");
    EXPECT_EQ(c.counts->unreadCount(Mailbox::folder("a/INBOX")), 1);
    ASSERT_TRUE(history.canUndo());
    EXPECT_FALSE(history.undoActionName().isEmpty());
    // The main window's Edit > Undo is the store's history; its undo sounds.
    s.showMainWindow();
    auto *window = qobject_cast<MailWindow *>(s.frame().mainWindow());
    ASSERT_TRUE(window);
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    window->undoCommands().refresh();
    EXPECT_EQ(window->undoCommands().undoAction()->text(), "Undo " + history.undoActionName());
    QSignalSpy undone(&history, &UndoStack::undone);
    window->undoCommands().undo();
    EXPECT_EQ(undone.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return folderOf("a/INBOX|2") == "a/INBOX"; }));
    EXPECT_TRUE(history.canRedo());

    // Stars and unread marks are the store's, undone the same way.
    runTask(c.store->actions().mark(MessageMark::star, true, {"a/INBOX|1"}));
    EXPECT_TRUE((*c.store->message("a/INBOX|1"))->isFlagged);
    history.undo();
    EXPECT_TRUE(waitUntil([&] { return !(*c.store->message("a/INBOX|1"))->isFlagged; }));
    runTask(c.store->actions().mark(MessageMark::read, false, {"a/INBOX|3"}));
    EXPECT_TRUE((*c.store->message("a/INBOX|3"))->isUnread);
    // So are pins: kept in the settings, and undone.
    const QString pinKey = OrderedLists::messageKey(*s.mailStore().message("a/INBOX|2"));
    runTask(c.store->actions().mark(MessageMark::pin, true, {"a/INBOX|2"}));
    EXPECT_TRUE(c.store->listState().pins().contains(pinKey));
    EXPECT_TRUE(s.preferences().pinnedMessages().contains(pinKey));
    history.undo();
    EXPECT_TRUE(waitUntil([&] { return !s.preferences().pinnedMessages().contains(pinKey); }));

    // Archiving with no Archive folder says so and moves nothing.
    s.mailStore().notices().setNotice(std::nullopt);
    runTask(c.store->actions().perform(MessageAction::archive, {"a/INBOX|1"}));
    EXPECT_EQ(folderOf("a/INBOX|1"), "a/INBOX");
    ASSERT_TRUE(c.store->notices().notice());
    EXPECT_EQ(c.store->notices().notice()->kind, store::Notice::Kind::failed);

    EXPECT_FALSE(c.store->sendQueue().undoLast());
    EXPECT_FALSE(s.storeLink().hasPendingOrGoingSends());

    // A send waiting out its delay is the main window's Undo, named so.
    {
        Draft waiting;
        waiting.accountID = "a";
        waiting.to = {"bob@example.com"};
        waiting.subject = "Waits";
        waiting.body = "Body";
        bool undone = false;
        c.store->sendQueue().queue(waiting, true, std::nullopt, [&] { undone = true; });
        window->undoCommands().refresh();
        EXPECT_EQ(window->undoCommands().undoAction()->text(), "Undo Send");
        window->undoCommands().undo();
        EXPECT_TRUE(undone);
        EXPECT_TRUE(c.store->sendQueue().pending().isEmpty());
    }

    // Replies are made by the store: to the sender, from the message's account.
    QList<Draft> composed;
    s.setInlineComposerMaker([&](const Draft &d, bool) {
        composed.append(d);
        return new FakeComposer(d);
    });
    runTask(s.composeFor(Draft::Kind::reply, QString("a/INBOX|1")));
    ASSERT_EQ(composed.size(), 1);
    const std::optional<Draft> reply = composed.last();
    EXPECT_EQ(reply->accountID, "a");
    EXPECT_EQ(reply->subject, QString("Re: Subject 1"));
    EXPECT_TRUE(reply->to.join(",").contains("ann@example.com"));
    // A new message in a folder's view starts on that folder's account.
    c.store->listState().selectMailbox(Mailbox::folder("b/INBOX"));
    runTask(s.composeFor(Draft::Kind::newMessage, std::nullopt));
    ASSERT_EQ(composed.size(), 2);
    const std::optional<Draft> fresh = composed.last();
    EXPECT_EQ(fresh->accountID, "b");
    s.closeAllSurfaces();
}

TEST_F(WiringTest, DeletingWhereThereIsNoTrashAsksFirstAndKeepsTheMailOnNo)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    FrameContext &c = s.frame().context();
    QList<MailFolder> folders;
    for (const MailFolder &f : s.mailStore().directory().folders())
        if (f.id() != "b/Trash")
            folders.append(f);
    s.mailStore().directoryChanges().setFolders(folders);

    // The main window asks the store's question and hands back the answer.
    s.frame().showMainWindow();
    ASSERT_TRUE(s.frame().mainWindow()->findChild<MailView *>());
    QList<frame::PermanentDeletionQuestion> asked;
    bool answer = false;
    MessageCommands::deletionAnswer() = [&](const frame::PermanentDeletionQuestion &q) {
        asked.append(q);
        return answer;
    };
    const auto reset = qScopeGuard([] { MessageCommands::deletionAnswer() = {}; });
    runTask(c.store->actions().perform(MessageAction::delete_, {"b/INBOX|1"}));
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1 && !s.mailStore().moves().permanentDeletion(); }));
    EXPECT_EQ(asked[0].question, QString("Delete permanently?"));
    EXPECT_EQ(asked[0].count, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.store->message("b/INBOX|1").has_value()) << "no keeps the mail";

    answer = true;
    runTask(c.store->actions().perform(MessageAction::delete_, {"b/INBOX|1"}));
    EXPECT_TRUE(waitUntil([&] { return !c.store->message("b/INBOX|1"); }));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(s.mailStore().moves().permanentDeletion());
}

// Every surface that deletes a message reaches the store, which alone
// decides: mail that can only go for good waits for the user's yes, the
// rest goes to Trash at once.
TEST_F(WiringTest, EverySurfaceDeletesThroughTheStoreWhichAsksBeforeAnythingGoesForGood)
{
    seedTwoAccounts();
    {
        // Four messages for each case, one per surface.
        MailCache cache(cacheRoot(), false);
        cache.saveFolders("a", {folder("a/INBOX", "a", MailFolder::Role::inbox), folder("a/Sent", "a", MailFolder::Role::sent),
                                folder("a/Trash", "a", MailFolder::Role::trash), folder("a/Spam", "a", MailFolder::Role::spam)});
        for (const QString &f : {QString("a/Trash"), QString("a/Spam"), QString("a/INBOX"), QString("b/INBOX")}) {
            MailCache::Folder listing;
            listing.uidValidity = 1;
            for (quint32 uid = 11; uid <= 13; ++uid)
                listing.messages.append(stored(f, uid, f.left(1), "dan@example.com", false));
            listing.total = listing.messages.size();
            cache.saveListing(listing, f, f.left(1));
        }
        cache.waitForQueue();
    }
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    MailStore &store = s.mailStore();
    QList<MailFolder> folders = store.directory().folders();
    folders.removeIf([](const MailFolder &f) { return f.id() == "b/Trash"; });
    store.directoryChanges().setFolders(folders);
    FrameContext &c = s.frame().context();
    MessageCommands commands(c);

    const std::function<void(const QString &)> surfaces[] = {
        [&](const QString &id) {   // Message ▸ Delete in the menu bar
            MessageCommands::State state = commands.evaluate();
            state.workingIDs = {id};
            commands.run(MessageCommands::Item::delete_, state);
        },
        [&](const QString &id) {   // a conversation card's "Delete This Message"
            MessageCard card(s.libraryMail().conversation, *store.message(id), {}, {}, {}, s.sharedViewMakers(), false);
            ASSERT_TRUE(card.runMenuItem("Delete This Message"));
        },
        [&](const QString &id) {   // the Delete button under a message
            QuickReplyButtonsModel buttons(store, s.preferences(), *store.message(id));
            buttons.trigger(MessageBottomAction::delete_);
        },
    };
    const struct {
        const char *name;
        const char *folder;
        bool forGood;
    } cases[] = {
        {"in Trash", "a/Trash", true},
        {"in Spam", "a/Spam", false},
        {"an account without Trash", "b/INBOX", true},
        {"an ordinary folder", "a/INBOX", false},
    };
    for (const auto &k : cases) {
        for (qsizetype surface = 0; surface < 3; ++surface) {
            SCOPED_TRACE(std::string(k.name) + ", surface " + std::to_string(surface));
            const QString id = QString(k.folder) + "|" + QString::number(11 + surface);
            ASSERT_TRUE(store.message(id));
            surfaces[surface](id);
            if (k.forGood) {
                ASSERT_TRUE(waitUntil([&] { return store.moves().permanentDeletion().has_value(); }));
                EXPECT_EQ(store.moves().permanentDeletion()->ids, QStringList{id});
                EXPECT_EQ(store.moves().permanentDeletion()->count, 1);
                // Nothing went, and a no keeps it.
                EXPECT_TRUE(store.message(id));
                store.moves().cancelPermanentDeletion();
                EXPECT_FALSE(store.moves().permanentDeletion());
                EXPECT_TRUE(store.message(id));
            } else {
                ASSERT_TRUE(waitUntil([&] { return (*store.message(id))->folderID == "a/Trash"; }));
                EXPECT_FALSE(store.moves().permanentDeletion());
            }
        }
    }
    // A yes deletes what the question named, and only that.
    commands.run(MessageCommands::Item::delete_, [&] {
        MessageCommands::State state = commands.evaluate();
        state.workingIDs = {"a/Trash|11"};
        return state;
    }());
    ASSERT_TRUE(waitUntil([&] { return store.moves().permanentDeletion().has_value(); }));
    startTask(store.moves().confirmPermanentDeletion());
    EXPECT_TRUE(waitUntil([&] { return !store.message("a/Trash|11"); }));
    EXPECT_TRUE(store.message("a/Trash|12"));
}

// While the app is locked no surface reads as done what it can't do: each
// one's delete and mark leave the message where and as it was; unlocked,
// the same surfaces act.
TEST_F(WiringTest, ALockedAppRefusesThroughEverySurface)
{
    seedTwoAccounts();
    defaults->set(QStringLiteral("locksApp"), true);
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ASSERT_TRUE(s.lock().isLocked());
    MailStore &store = s.mailStore();
    FrameContext &c = s.frame().context();
    const QString id = QStringLiteral("a/INBOX|1");
    const auto menuItem = [](QMenu *menu, const QString &title) {
        std::unique_ptr<QMenu> owned(menu);
        for (QAction *a : menu->actions())
            if (a->text() == title && a->isEnabled()) {
                a->trigger();
                return true;
            }
        return false;
    };
    const struct {
        const char *name;
        std::function<void()> markRead, delete_;
    } surfaces[] = {
        {"the frame",
         [&] { runTask(c.store->actions().mark(MessageMark::read, true, {id})); },
         [&] { runTask(c.store->actions().perform(MessageAction::delete_, {id})); }},
        {"the row menu",
         [&] { menuItem(messageContextMenu(&store, {id}, id, {}, nullptr), QStringLiteral("Mark as Read")); },
         [&] {
             RowMenuHooks hooks;
             hooks.deleteMessages = [&](const QStringList &ids) { startTask(store.actions().perform(MessageAction::delete_, ids)); };
             menuItem(messageContextMenu(&store, {id}, id, hooks, nullptr), QStringLiteral("Delete"));
         }},
        {"the reading pane's bar",
         [&] {
             MessageToolbar bar(&store, {id}, id, {});
             if (ToolButton *mark = bar.button(QStringLiteral("mark")))
                 mark->click();
         },
         [&] {
             MessageToolbar bar(&store, {id}, id, {});
             if (ToolButton *trash = bar.button(QStringLiteral("delete")))
                 trash->click();
         }},
        {"the buttons under a message",
         [&] { QuickReplyButtonsModel(store, s.preferences(), *store.message(id)).trigger(MessageBottomAction::toggleRead); },
         [&] { QuickReplyButtonsModel(store, s.preferences(), *store.message(id)).trigger(MessageBottomAction::delete_); }},
        {"a conversation card",
         [&] {},
         [&] {
             MessageCard card(s.libraryMail().conversation, *store.message(id), {}, {}, {}, s.sharedViewMakers(), false);
             card.runMenuItem(QStringLiteral("Delete This Message"));
         }},
    };
    const auto untouched = [&] {
        const auto m = store.message(id);
        return m && (*m)->folderID == QStringLiteral("a/INBOX") && (*m)->isUnread;
    };
    // The store changes its messages at once: a refusal shows as nothing changed.
    for (const auto &surface : surfaces) {
        SCOPED_TRACE(surface.name);
        surface.markRead();
        EXPECT_TRUE(untouched());
        surface.delete_();
        EXPECT_TRUE(untouched());
        EXPECT_FALSE(store.moves().permanentDeletion());
    }
    EXPECT_FALSE(store.actions().state(MessageAction::delete_, {id}).enabled);
    EXPECT_FALSE(store.actions().state(MessageMark::read, {id}).enabled);

    ownerCheck->answer = true;
    runTask(s.lock().unlock());
    ASSERT_FALSE(s.lock().isLocked());
    surfaces[2].markRead();
    EXPECT_FALSE((*store.message(id))->isUnread);
    surfaces[3].delete_();
    EXPECT_EQ((*store.message(id))->folderID, QStringLiteral("a/Trash"));
}

// The rail's badge reads the counters: a workspace switch tells them at once,
// both ways, with no restart.
TEST_F(WiringTest, TheCountsFollowAWorkspaceSwitchBothWays)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    s.showMainWindow();
    FrameCounts &counters = *s.frame().context().counts;
    ASSERT_EQ(counters.unreadCount(Mailbox::allInboxes()), 3);
    QSignalSpy told(&counters, &FrameCounts::changed);
    s.mailStore().workspaces().saveWorkspace(Workspace{"w", "Work", {"b"}, {}, {}, {}});
    EXPECT_GE(told.count(), 1);
    EXPECT_EQ(counters.unreadCount(Mailbox::allInboxes()), 1);
    told.clear();
    s.mailStore().workspaces().switchWorkspace(std::nullopt, false);
    EXPECT_GE(told.count(), 1);
    EXPECT_EQ(counters.unreadCount(Mailbox::allInboxes()), 3);
    s.closeAllSurfaces();
}

TEST_F(WiringTest, TheLaunchedAppSignsInCountsUnreadMailAndPutsItsConnectionsAwayForSleep)
{
    DovecotServer &dovecot = DovecotServer::shared();
    ASSERT_TRUE(dovecot.isRunning()) << dovecot.error().toStdString();
    const QString user = dovecot.addUser(QStringLiteral("app"));
    auto other = otherClient(dovecot, user);
    appendAll(*other, QStringLiteral("INBOX"),
              {plainMessage("First", "first@example.org"), plainMessage("Second", "second@example.org")});
    MailAccount a = account(QStringLiteral("d"), QStringLiteral("Dovecot"));
    a.address = user + QStringLiteral("@example.org");
    a.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
    {
        MailPreferences prefs(*defaults);
        prefs.setMailAccounts({a});
        prefs.setHasCompletedOnboarding(true);
    }
    runTask(secrets->write(DovecotServer::password(user), SecretStore::accountPasswordName(a.id)));

    // The application as it launches, over its own store and mail service.
    auto env = environment();
    const QString path = cacheRoot();
    env.makeMailCache = [path] { return std::make_unique<MailCache>(path, false); };
    env.isInFront = [] { return true; };
    auto events = std::make_unique<ManualSystemEvents>();
    ManualSystemEvents *system = events.get();
    delegate = std::make_unique<AppDelegate>(std::move(env), std::move(events),
                                             std::make_unique<ManualNetworkPathSource>());
    delegate->setExit([this] { ++exits; });
    delegate->launch();
    AppState &s = delegate->appState();
    MailStore &store = s.mailStore();
    ASSERT_TRUE(waitUntil([&] { return store.folderSyncState().status().value("d").kind == MailStore::AccountStatus::Kind::ready; },
                          std::chrono::seconds(30)))
        << store.folderSyncState().status().value("d").message.toStdString();
    const auto inbox = store.directory().roleFolder(MailFolder::Role::inbox, "d");
    ASSERT_TRUE(inbox);
    FrameCounts &counters = *s.frame().context().counts;
    EXPECT_TRUE(waitUntil([&] { return counters.unreadCount(Mailbox::allInboxes()) == 2; }, std::chrono::seconds(20)))
        << counters.unreadCount(Mailbox::allInboxes());
    EXPECT_TRUE(waitUntil([&] { return store.inboxWatches().watching().contains("d"); }, std::chrono::seconds(20)));

    // Mail that arrives while it runs is counted too.
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("Third", "third@example.org")});
    EXPECT_TRUE(waitUntil([&] { return counters.unreadCount(Mailbox::allInboxes()) == 3; }, std::chrono::seconds(20)))
        << counters.unreadCount(Mailbox::allInboxes());

    // The machine sleeps: the app lets go of its connections before it lets
    // the system go on, and on waking it finds what came meanwhile.
    struct Hold : SleepDelay {
        explicit Hold(bool *released) : released(released) {}
        ~Hold() override { *released = true; }
        bool *released;
    };
    bool released = false;
    emit system->willSleep(std::make_shared<Hold>(&released));
    ASSERT_TRUE(waitUntil([&] { return released; }, std::chrono::seconds(20)));
    EXPECT_TRUE(store.inboxWatches().isAway());
    EXPECT_FALSE(store.inboxWatches().watching().contains("d"));
    appendAll(*other, QStringLiteral("INBOX"), {plainMessage("While asleep", "asleep@example.org")});
    emit system->didWake();
    EXPECT_TRUE(waitUntil([&] { return counters.unreadCount(Mailbox::allInboxes()) == 4; }, std::chrono::seconds(20)))
        << counters.unreadCount(Mailbox::allInboxes());
    EXPECT_FALSE(store.inboxWatches().isAway());
    EXPECT_TRUE(waitUntil([&] { return store.inboxWatches().watching().contains("d"); }, std::chrono::seconds(20)));
    delegate.reset();
}

TEST_F(WiringTest, TheShellLinkOpensLinkedMessagesAndFindsDraftsByNumber)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));

    // Listed where the window is: opened there.
    const Mailbox shown = s.mailStore().listState().selectedMailbox();
    s.openMessageLink(MessageLink{QString("<b.1@example.com>"), QString("b"), QString()});
    EXPECT_EQ(s.mailStore().listState().selectedMailbox(), shown);
    EXPECT_EQ(s.mailStore().listState().selection(), (QSet<QString>{"b/INBOX|1"}));

    // Stored nowhere: the servers are asked, then the user told. No account
    // signs in here: the lookup waits for none.
    StoreTuning tuning = s.mailStore().tuning();
    tuning.firstSessionWait = std::chrono::milliseconds(0);
    s.mailStore().setTuning(tuning);
    s.mailStore().notices().setNotice(std::nullopt);
    s.openMessageLink(MessageLink{QString("<gone@example.com>"), QString("a"), QString("a/INBOX|42")});
    ASSERT_TRUE(waitUntil([&] { return s.mailStore().notices().notice().has_value(); }));
    EXPECT_EQ(s.mailStore().listState().selection(), (QSet<QString>{"b/INBOX|1"}));
    EXPECT_EQ(s.mailStore().notices().notice()->kind, store::Notice::Kind::done);
    EXPECT_EQ(s.mailStore().notices().notice()->text, u"That message isn't in your mailboxes any more.");

    EXPECT_TRUE(s.mailStore().directory().folder("a/INBOX"));
    EXPECT_FALSE(s.mailStore().directory().folder("a/Nowhere"));
    EXPECT_EQ(AppState::storedMessage(s.mailStore(), "a/INBOX", 2), QString("a/INBOX|2"));
    EXPECT_FALSE(AppState::storedMessage(s.mailStore(), "a/INBOX", 9));
    ASSERT_TRUE(s.mailStore().directory().folder("b/Sent"));
    EXPECT_EQ(s.mailStore().directory().folder("b/Sent")->role, MailFolder::Role::sent);

    // A stored draft opens for writing on with its recipients and text.
    QList<MailFolder> folders = s.mailStore().directory().folders();
    folders.append(folder("a/Drafts", "a", MailFolder::Role::drafts));
    s.mailStore().directoryChanges().setFolders(folders);
    MailMessage draft = stored("a/Drafts", 7, "a", "a@example.com", false);
    draft.update([](MailMessageFields &f) {
        f.to = {MailAddress(QStringLiteral("Dana"), QStringLiteral("dana@example.com"))};
        f.body = QStringLiteral("Half-written");
    });
    s.mailStore().changeMessages({}, [&](StoredMessages &table) { table.append(draft); });
    const auto continued = runTask(s.mailStore().drafting().draftFromMessage("a/Drafts|7"));
    ASSERT_TRUE(continued);
    EXPECT_EQ(continued->subject, u"Subject 7");
    EXPECT_EQ(continued->to, QStringList{"Dana <dana@example.com>"});
    EXPECT_EQ(continued->body, u"Half-written");
    EXPECT_FALSE(runTask(s.mailStore().drafting().draftFromMessage("a/INBOX|1")));   // not a draft

    s.mailStore().inboxWatches().goAway();
    EXPECT_TRUE(s.mailStore().inboxWatches().isAway());
    s.storeCameBack();
    EXPECT_FALSE(s.mailStore().inboxWatches().isAway());
    EXPECT_TRUE(s.mailStore().inboxWatches().cameBack().has_value());
}

TEST_F(WiringTest, TheConversationViewsTheAppMakesActThroughItsStore)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    MailStore &store = s.mailStore();
    // A list's one-click unsubscribe, from any view, goes out through the checked poster.
    EXPECT_TRUE(store.hooks().unsubscribePoster);

    // The messages as the store has them now.
    const auto messages = [&] { return QList<MailMessage>{*store.message("a/INBOX|1"), *store.message("a/INBOX|3")}; };
    const ViewMakers &makers = s.viewMakers();
    ASSERT_TRUE(makers.conversationView && makers.messageWindow);
    // The reading pane's conversation and a message window's: handed none
    // of the store's parts, a card's Star would change nothing.
    const struct {
        const char *what;
        std::function<QWidget *()> make;
    } cases[] = {
        {"the reading pane's",
         [&] {
             Conversation conversation;
             conversation.id = CompactText(QStringLiteral("a/INBOX|1"));
             conversation.messages = messages();
             return makers.conversationView(conversation);
         }},
        {"a message window's", [&] { return makers.messageWindow(messages()); }},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QWidget> made(c.make());
        auto *view = qobject_cast<ConversationView *>(made.get());
        ASSERT_TRUE(view) << c.what;
        view->resize(800, 900);
        view->show();
        const QString id = QStringLiteral("a/INBOX|3");
        ASSERT_TRUE(waitUntil([&] { return view->card(id) != nullptr; })) << c.what;
        const bool starred = (*store.message(id))->isFlagged;
        ASSERT_TRUE(view->card(id)->runMenuItem(starred ? QStringLiteral("Remove Star") : QStringLiteral("Star"))) << c.what;
        EXPECT_TRUE(waitUntil([&] { return (*store.message(id))->isFlagged != starred; })) << c.what;
    }
}

// The message views the app makes, alone or in a conversation's cards,
// translate over its one engine and recogniser, and their pills and the
// Reading settings offer its one list of languages.
TEST_F(WiringTest, TheMessageViewsAndTheReadingSettingsShareTheAppsTranslator)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const AppServices &services = s.services();
    ASSERT_TRUE(services.translationEngine && services.languageRecognizer && services.translationLanguages);
    MailStore &store = s.mailStore();
    const ViewMakers &makers = s.viewMakers();
    ASSERT_TRUE(makers.conversationView && makers.messageWindow);
    const auto translationOf = [](QWidget *made, const QString &id) -> MessageTranslation * {
        if (auto *alone = qobject_cast<SingleMessageView *>(made))
            return alone->translation();
        if (auto *conversation = qobject_cast<ConversationView *>(made))
            return conversation->card(id) ? conversation->card(id)->translation() : nullptr;
        return nullptr;
    };
    const struct {
        const char *what;
        std::function<QWidget *()> make;
    } cases[] = {
        // The reading pane makes its single message over the frame's makers.
        {"the reading pane's single message",
         [&] { return new SingleMessageView(&store, *store.message("a/INBOX|3"), s.sharedViewMakers()); }},
        {"a message window's single message", [&] { return makers.messageWindow({*store.message("a/INBOX|3")}); }},
        {"a message window's conversation",
         [&] { return makers.messageWindow({*store.message("a/INBOX|1"), *store.message("a/INBOX|3")}); }},
        {"the reading pane's conversation",
         [&] {
             Conversation conversation;
             conversation.id = CompactText(QStringLiteral("a/INBOX|1"));
             conversation.messages = {*store.message("a/INBOX|1"), *store.message("a/INBOX|3")};
             return makers.conversationView(conversation);
         }},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QWidget> made(c.make());
        made->resize(800, 900);
        made->show();
        const QString id = QStringLiteral("a/INBOX|3");
        ASSERT_TRUE(waitUntil([&] { return translationOf(made.get(), id) != nullptr; })) << c.what;
        MessageTranslation *translation = translationOf(made.get(), id);
        EXPECT_EQ(&translation->engine(), services.translationEngine.get()) << c.what;
        EXPECT_EQ(translation->languages(), services.translationLanguages.get()) << c.what;
    }

    s.openSettings(QStringLiteral("reading"));
    SettingsWindow *window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = settingsShowing(SettingsTab::reading)) && window->pane(); }));
    EXPECT_EQ(window->pane()->context().translationLanguages, services.translationLanguages.get());
    window->close();
}

// Every message view the app makes shares its one set of the run's reading
// services: what one view's Load Images or look button chose, another view
// of the message shows.
TEST_F(WiringTest, TheMessageViewsShareTheAppsRemoteContentLooksAndFacts)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const ReadingServices own = s.services().reading->services();
    ASSERT_TRUE(own.remoteContent && own.darkModes && own.facts);
    MailStore &store = s.mailStore();
    const ViewMakers &makers = s.viewMakers();
    const auto same = [&](const ReadingServices &r) {
        return r.remoteContent == own.remoteContent && r.darkModes == own.darkModes && r.facts == own.facts;
    };

    const QString id = QStringLiteral("a/INBOX|3");
    const auto readingOf = [&id](QWidget *made) -> const ReadingServices * {
        if (auto *alone = qobject_cast<SingleMessageView *>(made))
            return &alone->reading();
        if (auto *conversation = qobject_cast<ConversationView *>(made))
            return conversation->card(id) ? &conversation->card(id)->reading() : nullptr;
        return nullptr;
    };

    // The reading pane the frame registers, and what it shows.
    s.showMainWindow();
    store.listState().selectMailbox(Mailbox::folder(QStringLiteral("a/INBOX")));
    store.listState().setSelection({id});
    MessageDetail *pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = s.frame().mainWindow()->findChild<MessageDetail *>();
        return pane && readingOf(pane->page());
    }));
    EXPECT_TRUE(same(pane->reading()));
    EXPECT_TRUE(same(*readingOf(pane->page())));

    // The message windows' and the conversations' views, each card.
    const struct {
        const char *what;
        std::function<QWidget *()> make;
    } cases[] = {
        {"a message window's single message", [&] { return makers.messageWindow({*store.message("a/INBOX|3")}); }},
        {"a message window's conversation",
         [&] { return makers.messageWindow({*store.message("a/INBOX|1"), *store.message("a/INBOX|3")}); }},
        {"the reading pane's conversation",
         [&] {
             Conversation conversation;
             conversation.id = CompactText(QStringLiteral("a/INBOX|1"));
             conversation.messages = {*store.message("a/INBOX|1"), *store.message("a/INBOX|3")};
             return makers.conversationView(conversation);
         }},
    };
    for (const auto &c : cases) {
        std::unique_ptr<QWidget> made(c.make());
        made->resize(800, 900);
        made->show();
        ASSERT_TRUE(waitUntil([&] { return readingOf(made.get()) != nullptr; })) << c.what;
        EXPECT_TRUE(same(*readingOf(made.get()))) << c.what;
    }
}

// The servers an account sheet's detection names for confirmation wait in
// the record the mail service looks in before it signs in: the app's one.
TEST_F(WiringTest, TheAccountSheetRecordsServersToConfirmWhereTheMailServiceLooks)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const AppServices &services = s.services();
    ASSERT_TRUE(services.hostConfirmations);
    EXPECT_EQ(services.mailService->hostConfirmations, services.hostConfirmations);
    s.showMainWindow();
    FrameContext &c = s.frame().context();
    ASSERT_TRUE(c.views);
    c.views->presentSheet(FrameSheet{}, c, s.frame().mainWindow(), {});
    AccountSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *found = qobject_cast<AccountSheet *>(w); found && found->isVisible())
                sheet = found;
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->detector.confirmations, services.hostConfirmations);
    sheet->close();
}

// A focus mode's choice of workspace reaches the app's store through the
// relay the app made.
TEST_F(WiringTest, TheFocusRelayCarriesAChoiceOfWorkspaceToTheAppsStore)
{
    seedTwoAccounts();
    MailPreferences(*defaults).setWorkspaces({Workspace{QStringLiteral("w1"), QStringLiteral("Work"), {QStringLiteral("a")}}});
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ASSERT_TRUE(s.services().workspaceFocus);
    s.services().workspaceFocus->ask(QStringLiteral("w1"));
    EXPECT_EQ(s.services().preferences->activeWorkspaceID(), QStringLiteral("w1"));
    s.services().workspaceFocus->ask(std::nullopt);
    EXPECT_FALSE(s.services().preferences->activeWorkspaceID());
}

// A plain-text message's selection is kept as a page's is: Add to Notes in
// its menu, in the reading pane's cards and a message window's, makes a note.
TEST_F(WiringTest, APlainTextMessagesSelectionGoesToTheAppsNotes)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const ViewMakers &makers = s.viewMakers();
    ASSERT_TRUE(makers.conversationView && makers.messageWindow);
    const auto plain = [](const QString &text) {
        MailMessageFields f(QStringLiteral("a/INBOX|1"), QStringLiteral("a"));
        f.folderID = QStringLiteral("a/INBOX");
        f.uid = 1;
        f.subject = QStringLiteral("Friday");
        f.from = MailAddress(QStringLiteral("Sender"), QStringLiteral("ann@example.com"));
        f.date = Date::fromSecondsSince1970(1700000000);
        f.body = OutOfLineText(text);
        f.isBodyLoaded = true;
        return MailMessage(std::move(f));
    };
    const struct {
        const char *what;
        std::function<QWidget *(const MailMessage &)> make;
    } cases[] = {
        {"the reading pane's",
         [&](const MailMessage &m) {
             Conversation conversation;
             conversation.id = CompactText(QStringLiteral("a/INBOX|1"));
             conversation.messages = {m};
             return makers.conversationView(conversation);
         }},
        {"a message window's", [&](const MailMessage &m) { return makers.messageWindow({m}); }},
    };
    for (const auto &c : cases) {
        const QString text = QStringLiteral("Call the office from %1").arg(QString::fromLatin1(c.what));
        std::unique_ptr<QWidget> made(c.make(plain(text)));
        made->resize(800, 900);
        made->show();
        PlainTextBodyView *body = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (PlainTextBodyView *v : made->findChildren<PlainTextBodyView *>())
                if (v->isVisible() && v->text() == text)
                    body = v;
            return body != nullptr;
        })) << c.what;
        body->selectAll();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), body->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(body, &event);
        QMenu *menu = body->findChild<QMenu *>();
        ASSERT_TRUE(menu) << c.what;
        QAction *add = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == QStringLiteral("Add to Notes"))
                add = a;
        ASSERT_TRUE(add) << c.what;
        add->trigger();
        menu->close();
        bool kept = false;
        for (const Note &n : s.organizer().notes().items())
            kept = kept || n.text == text;
        EXPECT_TRUE(kept) << c.what;
    }
}

TEST_F(WiringTest, ThePalettesTheAppMakesReadItsStore)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    FrameShell &shell = *s.frame().context().shell;
    QWidget window;
    const AppPalettes::Parts parts{s, s.navigation(), s.libraryMail(), s.viewMakers(), s.messageWindows()};
    auto *host = qobject_cast<PalettesHost *>(AppPalettes::make(parts, s.frame().context(), &window));
    ASSERT_TRUE(host);

    // Without the store's parts the host opens nothing.
    shell.openMovePalette({"a/INBOX|1"});
    auto *move = qobject_cast<MovePalette *>(host->shownPalette());
    ASSERT_TRUE(move);
    QStringList offered;
    for (const MailFolder &f : move->model()->choices())
        offered.append(f.id());
    EXPECT_TRUE(offered.contains("a/Trash")) << offered.join(", ").toStdString();
    shell.closeMovePalette();

    // The search everywhere reads the mail database's index, not only the
    // messages in memory.
    shell.toggleSearchPalette();
    auto *search = qobject_cast<SearchPalette *>(host->shownPalette());
    ASSERT_TRUE(search);
    EXPECT_EQ(search->model()->cache(), &s.mailCache());
    shell.setShowsSearchPalette(false);
}

TEST_F(WiringTest, TheAssistantsToolsReadTheAppsStore)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ASSERT_TRUE(s.assistant().session());
    QuillAIToolbox &toolbox = s.assistant().session()->toolbox();
    // Handed nothing, the tools would find no account and no message.
    const QuillAIOutcome folders = runTask(toolbox.run(QStringLiteral("list_folders"), QJsonObject{}));
    EXPECT_FALSE(folders.isError);
    EXPECT_TRUE(folders.content.contains("Work") && folders.content.contains("Home")) << folders.content.toStdString();
    const auto message = toolbox.visibleMessage(QJsonValue(QStringLiteral("a/INBOX|1")));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id(), "a/INBOX|1");
}

TEST_F(WiringTest, TheFramesShellActionsReachTheApplicationState)
{
    seedTwoAccounts();
    // The palettes and the settings window count as built here.
    views = &builtViews;
    AppState &s = makeRealState();
    s.setSettingsWindowOpener([] {});
    ASSERT_TRUE(restored(s));
    int quits = 0;
    s.setQuitHandler([&] { ++quits; });
    FrameShell &shell = *s.frame().context().shell;

    EXPECT_EQ(shell.appName(), s.config().name);
    QSignalSpy screens(&shell, &FrameShell::screenChanged);
    shell.setScreen(Screen::contacts);
    EXPECT_EQ(s.navigation().screen(), Screen::contacts);
    EXPECT_EQ(shell.screen(), Screen::contacts);
    EXPECT_EQ(screens.count(), 1);

    QSignalSpy palettes(&shell, &FrameShell::palettesChanged);
    shell.toggleSearchPalette();
    EXPECT_TRUE(s.navigation().showsSearchPalette());
    EXPECT_TRUE(shell.showsSearchPalette());
    EXPECT_EQ(palettes.count(), 1);
    shell.setShowsSearchPalette(false);
    shell.openMovePalette({"a/INBOX|1"});
    EXPECT_EQ(shell.movePaletteMessages(), QStringList{"a/INBOX|1"});

    shell.setEditsSidebar(true);
    EXPECT_TRUE(s.navigation().editsSidebar());
    shell.setEditsSidebar(false);
    EXPECT_FALSE(shell.editsSidebar());

    const int requests = s.navigation().settingsRequest();
    shell.openSettings("appearance");
    EXPECT_EQ(s.navigation().settingsTab(), "appearance");
    EXPECT_EQ(s.navigation().settingsRequest(), requests + 1);
    shell.openSettings(QString());   // keeps the pane
    EXPECT_EQ(s.navigation().settingsTab(), "appearance");

    // A new message reaches the composer the state makes.
    std::optional<Draft> composed;
    s.setComposeWindowOpener([&](const Draft &d, bool) { composed = d; });
    s.preferences().setComposesInWindow(true);
    s.preferences().setDefaultSendingAccountID(QString("b"));
    runTask(shell.composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->accountID, "b");

    // The store's sending reads the settings, and an undone send comes back
    // in a composer that counts as unsaved.
    s.preferences().setUndoSendSeconds(10);
    EXPECT_EQ(s.mailStore().sending().currentUndoSendDelay(), std::chrono::seconds(10));
    EXPECT_FALSE(s.mailStore().sending().archivesRepliedOnSend());
    s.preferences().setSendButton(SendButtonChoice::sendAndArchive);
    EXPECT_TRUE(s.mailStore().sending().archivesRepliedOnSend());
    EXPECT_TRUE(s.mailStore().hooks().writesReply);
    bool unsaved = false;
    s.setComposeWindowOpener([&](const Draft &d, bool startsUnsaved) {
        composed = d;
        unsaved = startsUnsaved;
    });
    Draft draft;
    draft.accountID = QStringLiteral("a");
    draft.to = {QStringLiteral("dana@example.com")};
    draft.subject = QStringLiteral("Second thoughts");
    const QUuid ticket = s.mailStore().sendQueue().queue(draft, false);
    EXPECT_TRUE(s.mailStore().sendQueue().cancel(ticket));
    EXPECT_EQ(composed->subject, u"Second thoughts");
    EXPECT_TRUE(unsaved);

    shell.quit();
    EXPECT_EQ(quits, 1);
}

// The frame redraws on the shell's signals alone: each change the shell was
// handed the parts of must reach it.
TEST_F(WiringTest, TheFramesShellTellsTheChangesOfWhatItWasHanded)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    FrameShell &shell = *s.frame().context().shell;
    FakeComposer composer{Draft{}};
    const struct {
        const char *what;
        void (FrameShell::*told)();
        std::function<void()> change;
    } cases[] = {
        {"the inline composer", &FrameShell::composingChanged, [&] { s.setComposing(&composer); }},
        {"the opened draft", &FrameShell::composingChanged, [&] { runTask(s.openDraft(QStringLiteral("a/INBOX|1"))); }},
        {"the calendar's event from a message", &FrameShell::calendarFromMessageChanged,
         [&] { s.calendar().setFromMessage(CalendarFromMessage{}); }},
        {"the sidebar editor", &FrameShell::editsSidebarChanged, [&] { shell.setEditsSidebar(true); }},
        {"the updates", &FrameShell::updatesChanged, [&] { emit s.updates().changed(); }},
    };
    for (const auto &c : cases) {
        QSignalSpy told(&shell, c.told);
        c.change();
        EXPECT_GE(told.count(), 1) << c.what;
    }
    EXPECT_TRUE(shell.isComposingInline());
    EXPECT_TRUE(shell.hasCalendarFromMessage());
    s.setComposing(nullptr);
}

// Once the launched window is idle a web view is shown in it for a moment,
// so the first message opened does not pay for the first showing and frame.
TEST_F(WiringTest, TheMainWindowShowsAWarmWebViewOnceIdle)
{
    auto &d = makeDelegate();
    d.launch();
    AppState &s = d.appState();
    ASSERT_EQ(s.surfaces().size(), 1);
    QWidget *window = s.surfaces().first()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return MessageWebViewPool::hasWarmedWebView(window); }, std::chrono::seconds(60)));
    // With a web view in it the window keeps its raster surface: the app's
    // web engine draws in software.
    EXPECT_TRUE(MessageWebViewPool::drawsInSoftware());
    ASSERT_TRUE(window->windowHandle());
    EXPECT_EQ(window->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

// The web engine starts in the launch before the main window is first
// shown: its start (a tenth of a second) then holds no window a person sees.
// The window and its first web view come up as before: the window on its
// raster surface, the view drawn in software into it with the page's colours.
TEST_F(WiringTest, TheWebEngineStartsBeforeTheMainWindowShowsAndItsFirstViewDrawsIntoIt)
{
    auto &d = makeDelegate();
    AppState &s = d.appState();
    int starts = 0;
    bool windowAtStart = true;
    d.setWebEngineStart([&] {
        ++starts;
        windowAtStart = !s.surfaces().isEmpty();
        for (QWidget *top : QApplication::topLevelWidgets())
            windowAtStart = windowAtStart || (qobject_cast<MailWindow *>(top) && top->isVisible());
        AppReading::startWebEngine();
    });
    d.launch();
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(windowAtStart);
    ASSERT_EQ(s.surfaces().size(), 1);
    QWidget *window = s.surfaces().first()->window();
    ASSERT_TRUE(window && window->isVisible());
    ASSERT_TRUE(waitUntil([&] { return MessageWebViewPool::hasWarmedWebView(window); }, std::chrono::seconds(60)));
    EXPECT_TRUE(MessageWebViewPool::drawsInSoftware());
    ASSERT_TRUE(window->windowHandle());
    EXPECT_EQ(window->windowHandle()->surfaceType(), QSurface::RasterSurface);

    MessageWebView *view = MessageWebViewPool::shared().take();
    auto back = qScopeGuard([view] { MessageWebViewPool::shared().giveBack(view); });
    view->setParent(window);
    view->setGeometry(40, 120, 200, 160);
    view->raise();
    view->messagePage()->loadOwn(QStringLiteral("<body style=\"margin:0;background:#c03\"></body>"));
    view->show();
    const auto seen = [&] {
        const QPoint at = view->mapTo(window, view->rect().center());
        return window->grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0).name();
    };
    EXPECT_TRUE(waitUntil([&] { return seen() == QStringLiteral("#cc0033"); }, std::chrono::seconds(10)))
        << seen().toStdString();
    EXPECT_EQ(window->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

// The state keeps Qt's painting pool's threads from the GUI thread before
// the mail is read on lowered threads: work a long job hands that pool
// runs at the window's priority, not the long job's.
TEST_F(WiringTest, ThePoolsTheWindowWaitsOnRunAtItsPriorityWhenALongJobAsks)
{
    const auto niceOf = [](pid_t thread) {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(thread));
        return errno == 0 ? nice : -100;
    };
    const int own = niceOf(gettid());
    makeDelegate();
    for (QThreadPool *pool : {QThreadPool::globalInstance(), &lettingGo(), &waitingJobs(), &writingInOrder()}) {
        SCOPED_TRACE(pool->objectName().toStdString());
        const int threads = pool->maxThreadCount();
        std::latch together(threads), finished(threads), asked(1);
        std::mutex mutex;
        std::set<int> nices;
        // The asker outlives the jobs it starts: the turn waits for it too,
        // or its last rounds read the next turn's pool, count and latches.
        longJobs().start([&, pool, threads] {
            for (int i = 0; i < threads; ++i)
                pool->start([&] {
                    {
                        std::lock_guard lock(mutex);
                        nices.insert(niceOf(gettid()));
                    }
                    together.arrive_and_wait();
                    finished.count_down();
                });
            asked.count_down();
        });
        finished.wait();
        asked.wait();
        EXPECT_EQ(nices, std::set<int>{own});
    }
}

// The launch has the line icons read on a worker before the main window is
// made, so that its first paint only draws them.
TEST_F(WiringTest, TheLaunchReadsTheIconsAheadBeforeTheMainWindowIsMade)
{
    auto &d = makeDelegate();
    std::optional<bool> aheadAtWindow;
    QObject::connect(&d.appState(), &AppState::mainWindowMade, &d, [&] { aheadAtWindow = IconSet::readsIconsAhead(); });
    d.launch();
    ASSERT_TRUE(aheadAtWindow.has_value());
    EXPECT_TRUE(*aheadAtWindow);
}

// The first warm web view's process would start up on the cores the
// window's first paint runs on: it is made only once that paint is done.
TEST_F(WiringTest, TheFirstWarmWebViewIsMadeOnlyAfterTheMainWindowsFirstPaint)
{
    const auto webViews = [] {
        int n = 0;
        for (QWidget *w : QApplication::allWidgets())
            n += qobject_cast<MessageWebView *>(w) ? 1 : 0;
        return n;
    };
    const int before = webViews();
    auto &d = makeDelegate();
    d.launch();
    AppState &s = d.appState();
    ASSERT_EQ(s.surfaces().size(), 1);
    QWidget *window = s.surfaces().first()->window();
    ASSERT_TRUE(window && window->isVisible() && window->windowHandle());
    ASSERT_FALSE(window->windowHandle()->isExposed());
    // The launch's queued calls run; the window system's exposure is not
    // delivered by these, so the window is still unpainted.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(window->windowHandle()->isExposed());
    EXPECT_EQ(webViews(), before);

    bool painted = false;
    int viewsAtPaint = -1;
    struct PaintSeen : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                seen();
            return false;
        }
    } filter;
    filter.seen = [&] {
        if (!painted) {
            painted = true;
            viewsAtPaint = webViews();
        }
    };
    window->installEventFilter(&filter);
    ASSERT_TRUE(waitUntil([&] { return webViews() > before; }, std::chrono::seconds(60)));
    window->removeEventFilter(&filter);
    EXPECT_TRUE(painted);
    EXPECT_EQ(viewsAtPaint, before);
    EXPECT_TRUE(MessageWebViewPool::shared().hasStarted());
}

TEST_F(WiringTest, TheStateShowsTheFramesWindowWithTheShellsMenusAndStopsItAtQuit)
{
    auto &d = makeDelegate();
    d.launch();
    AppState &s = d.appState();
    ASSERT_EQ(s.surfaces().size(), 1);
    auto *window = qobject_cast<MailWindow *>(s.surfaces().first()->window());
    ASSERT_TRUE(window);
    EXPECT_EQ(window, s.frame().mainWindow());
    EXPECT_TRUE(window->isVisible());

    // One key names one command in the main window: the frame's Undo and
    // Redo are reached through the shell's Edit menu.
    QSet<QAction *> seen;
    QHash<QString, QSet<QAction *>> owners;
    std::function<void(const QList<QAction *> &)> own = [&](const QList<QAction *> &actions) {
        for (QAction *a : actions) {
            if (seen.contains(a))
                continue;
            seen.insert(a);
            if (a->menu())
                own(a->menu()->actions());
            for (const auto &key : a->shortcuts())
                owners[key.toString()].insert(a);
        }
    };
    own(window->actions());
    own(window->menuBar()->actions());
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        QStringList names;
        for (QAction *a : it.value())
            names << a->text();
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << names.join(", ").toStdString();
    }

    // The shell's Undo steps back in the main window's focused field.
    auto *field = new QLineEdit(window);
    field->show();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    field->setFocus();
    field->insert(QStringLiteral("typed"));
    d.menus().action(QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(field->text(), QString());

    window->close();
    s.presentMainWindow();
    EXPECT_TRUE(window->isVisible());

    d.requestQuit();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(s.surfaces().isEmpty());
    EXPECT_FALSE(s.frame().mainWindow());
}

TEST_F(WiringTest, ALoginCodeArrivingInMailIsAnnouncedOnce)
{
    auto &d = makeDelegate();
    d.launch();
    AppState &s = d.appState();
    s.preferences().setCopiesCodesOnArrival(true);
    // Codes go to the banner when the top panel is not used.
    s.preferences().setNewMailAlertStyle(NewMailAlertStyle::notifications);
    active = false;
    auto arrival = [](const QString &id, const QString &code) {
        store::LoginCodeArrival a;
        a.id = id;
        a.code.code = code;
        a.sender = QStringLiteral("Example");
        a.senderAddress = QStringLiteral("no-reply@example.com");
        a.date = Date::now();
        return a;
    };
    s.mailStore().folderSyncState().setLoginCodeArrivals({arrival("m1", "123456")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "123456");
    EXPECT_TRUE(s.frame().loginCodeBanner().isShown());

    // The list changes again with an older code still in it: only the new one is told.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    s.mailStore().folderSyncState().setLoginCodeArrivals({arrival("m1", "123456"), arrival("m2", "654321")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "654321");
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    s.mailStore().folderSyncState().setLoginCodeArrivals({arrival("m2", "654321")});
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "other");

    // With the top panel in use, a code in the background goes there, not to the banner.
    s.frame().loginCodeBanner().hide();
    ASSERT_TRUE(waitUntil([&] { return !s.frame().loginCodeBanner().isShown(); }));
    s.preferences().setNewMailAlertStyle(NewMailAlertStyle::notch);
    s.mailStore().folderSyncState().setLoginCodeArrivals({arrival("m3", "777777")});
    ASSERT_TRUE(s.notch()->alert().loginCode);
    EXPECT_EQ(s.notch()->alert().loginCode->id, "m3");
    EXPECT_FALSE(s.frame().loginCodeBanner().isShown());
}

// The top panel's hooks are the app's: the recent mail of All Inboxes as the
// settings choose it, when resting opens it, the codes, and the window.
TEST_F(WiringTest, TheTopPanelsHooksReachTheAppsMailSettingsAndWindow)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const NotchAlerts::Hooks &h = s.notch()->hooks;
    ASSERT_TRUE(h.recentMail && h.onShowApp && h.onDrop && h.onOpenActivity && h.opensOnRest && h.codeOf);

    s.preferences().setNotchRecentMail(NotchRecentMail::latest);
    const auto latest = h.recentMail();
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isRecent);
    EXPECT_FALSE(latest->isUnreadOnly);
    ASSERT_EQ(latest->messages.size(), 3);
    EXPECT_EQ(latest->messages[0].id, "a/INBOX|3");
    EXPECT_EQ(latest->messages[0].accountTitle, "Work");
    EXPECT_EQ(latest->messages[1].id, "a/INBOX|2");

    s.preferences().setNotchRecentMail(NotchRecentMail::unread);
    const auto unread = h.recentMail();
    ASSERT_TRUE(unread);
    EXPECT_TRUE(unread->isUnreadOnly);
    ASSERT_EQ(unread->messages.size(), 3);
    for (const NotchMessage &m : unread->messages)
        EXPECT_TRUE(m.isUnread) << m.id.toStdString();
    EXPECT_EQ(unread->count, 3);

    s.preferences().setNotchShowsRecentMail(true);
    for (const auto &[style, opens] : {std::pair{NewMailAlertStyle::notch, true}, std::pair{NewMailAlertStyle::both, true},
                                       std::pair{NewMailAlertStyle::notifications, false}}) {
        s.preferences().setNewMailAlertStyle(style);
        EXPECT_EQ(h.opensOnRest(), opens);
    }
    s.preferences().setNewMailAlertStyle(NewMailAlertStyle::notch);
    s.preferences().setNotchShowsRecentMail(false);
    EXPECT_FALSE(h.opensOnRest());

    store::LoginCodeArrival arrival;
    arrival.id = QStringLiteral("a/INBOX|2");
    arrival.code.code = QStringLiteral("482913");
    arrival.date = Date::now();
    s.mailStore().folderSyncState().setLoginCodeArrivals({arrival});
    EXPECT_EQ(h.codeOf("a/INBOX|2"), std::optional<QString>("482913"));
    EXPECT_EQ(h.codeOf("a/INBOX|1"), std::nullopt);

    s.showMainWindow();
    QWidget *window = s.frame().mainWindow();
    ASSERT_TRUE(window);
    window->hide();
    h.onShowApp();
    EXPECT_TRUE(window->isVisible());
}

// Tracking events go where new mail goes: the notification tells them
// under the notifications style; else the panel shows the first of them
// while the program is in the background.
TEST_F(WiringTest, TrackingEventsGoWhereNewMailGoes)
{
    isInFront = [this] { return active; };
    AppState &s = makeRealState();
    const auto &route = s.tracker().route;
    ASSERT_TRUE(route);
    MailTracker::Event opened;
    opened.kind = MailTracker::Event::Kind::open;
    opened.at = Date::now();
    MailTracker::Tracked tracked;
    tracked.subject = QStringLiteral("Plans");
    tracked.recipients = {MailAddress(QStringLiteral("Maya Lindqvist"), QStringLiteral("maya@lindqvist.example"))};

    s.preferences().setNewMailAlertStyle(NewMailAlertStyle::notifications);
    EXPECT_TRUE(route(opened, tracked, true));
    EXPECT_EQ(s.notch()->state(), NotchAlerts::State::closed);

    s.preferences().setNewMailAlertStyle(NewMailAlertStyle::notch);
    // In the background, whatever window an earlier test left active.
    active = false;
    EXPECT_FALSE(route(opened, tracked, true));
    EXPECT_TRUE(waitUntil([&] { return s.notch()->state() != NotchAlerts::State::closed; }));
}

// Quitting keeps a half-written quick reply as it keeps open drafts: the
// quick reply the app made hands its text to the held replies.
TEST_F(WiringTest, QuittingKeepsAHalfWrittenQuickReply)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const std::optional<MailMessage> message = s.mailStore().message("a/INBOX|2");
    ASSERT_TRUE(message);
    ASSERT_TRUE(s.viewMakers().underMessage);
    std::unique_ptr<QWidget> reply(s.viewMakers().underMessage(*message, nullptr));
    auto *quick = qobject_cast<QuickReply *>(reply.get());
    ASSERT_TRUE(quick);
    std::unique_ptr<QWidget> untouched(s.viewMakers().underMessage(*s.mailStore().message("a/INBOX|1"), nullptr));
    quick->model()->setText(QStringLiteral("Thursday works, see you then"));

    const QStringList kept = s.keepQuickReplies();
    EXPECT_EQ(kept, QStringList{"a/INBOX|2"});
    runTask(s.quickRepliesKept(kept));
    const auto held = s.mailStore().heldReplies().held("a/INBOX|2");
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->text.contains(QStringLiteral("Thursday works"))) << held->text.toStdString();
    EXPECT_FALSE(s.mailStore().heldReplies().held("a/INBOX|1"));
}

// The toolbar's and the menu bar's Label menus hold the labels, as the row
// menu does, then "New Label…".
TEST_F(WiringTest, TheLabelMenusOfTheWindowListTheLabels)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    s.mailStore().labels().addLabel(QStringLiteral("Invoices"), MailLabel::Tint::green);
    FrameContext &context = s.frame().context();
    ASSERT_TRUE(context.views);
    QMenu menu;
    context.views->fillLabelMenu(&menu, {QStringLiteral("a/INBOX|2")}, context);
    QStringList texts;
    for (QAction *a : menu.actions())
        if (!a->isSeparator())
            texts.append(a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Invoices"), QStringLiteral("New Label…")}));
    ASSERT_TRUE(menu.actions().first()->isEnabled());
    menu.actions().first()->trigger();
    const auto m = s.mailStore().message(QStringLiteral("a/INBOX|2"));
    ASSERT_TRUE(m);
    EXPECT_TRUE(s.mailStore().labels().hasLabel(*m, s.mailStore().labels().labels().first().id));
}

TEST_F(WiringTest, TheSelectedMessagePinsToTheDesktopOnceAndItsNoteComesBackAtTheNextStart)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    s.mailStore().listState().selectMailbox(Mailbox::folder("a/INBOX"));
    s.mailStore().listState().openMessage("a/INBOX|2");
    ASSERT_TRUE(waitUntil([&] { return !s.mailStore().listState().selection().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return s.desktopNotes()->windowCount() == 0; }));
    s.pinSelectionToDesktop();
    s.pinSelectionToDesktop(); // already there: one note
    ASSERT_EQ(s.desktopNotes()->board().notes.size(), 1);
    const DesktopNote note = s.desktopNotes()->board().notes.first();
    EXPECT_EQ(note.messageID, "a/INBOX|2");
    ASSERT_TRUE(s.desktopNotes()->window(note.id));
    EXPECT_TRUE(s.desktopNotes()->window(note.id)->isVisible());

    // The next start finds it where it was.
    state.reset();
    AppState &again = makeRealState();
    ASSERT_TRUE(restored(again));
    ASSERT_TRUE(waitUntil([&] { return again.desktopNotes()->windowCount() == 1; }));
    EXPECT_EQ(again.desktopNotes()->board().notes.first().id, note.id);
}

// Add to Desktop in the list's row menu, on the reading pane's bar and in
// the Window menu pins through the app's desktop notes: the row's message,
// the message answered in a conversation. With nothing selected the Window
// menu's item is off.
TEST_F(WiringTest, AddToDesktopInTheRowMenuTheBarAndTheWindowMenuPinsTheMessage)
{
    seedTwoAccounts();
    auto env = environment();
    const QString path = cacheRoot();
    env.makeMailCache = [path] { return std::make_unique<MailCache>(path, false); };
    delegate = std::make_unique<AppDelegate>(std::move(env), std::make_unique<ManualSystemEvents>(),
                                             std::make_unique<ManualNetworkPathSource>());
    delegate->setExit([this] { ++exits; });
    AppDelegate &d = *delegate;
    d.launch();
    AppState &s = d.appState();
    ASSERT_TRUE(restored(s));
    DesktopNotes *notes = s.desktopNotes();
    ASSERT_TRUE(notes);
    MailStore &store = s.mailStore();
    store.listState().selectMailbox(Mailbox::folder("a/INBOX"));
    FrameContext &context = s.frame().context();
    ASSERT_TRUE(context.views);
    const auto pinned = [&] {
        QStringList ids;
        for (const DesktopNote &n : notes->board().notes)
            ids << n.messageID;
        return ids;
    };

    std::unique_ptr<QWidget> list(context.views->make(FrameViews::Slot::list, Screen::mail, context, nullptr));
    auto *pane = qobject_cast<MessageListPane *>(list.get());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowModel()->rowCount() == 3; }));
    std::unique_ptr<QMenu> menu(pane->table()->rowMenu(0, nullptr));
    QAction *rowPin = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("Add to Desktop"))
            rowPin = a;
    ASSERT_TRUE(rowPin);
    rowPin->trigger();
    EXPECT_EQ(pinned().size(), 1) << "the row menu's item pins";
    EXPECT_FALSE(store.notices().notice() && store.notices().notice()->kind == store::Notice::Kind::failed);

    // The Window menu: off with nothing selected, on with a message, and it
    // pins the selected message.
    QAction *windowPin = d.menus().action(QStringLiteral("Add to Desktop"));
    ASSERT_TRUE(windowPin);
    QMenu *windowMenu = nullptr;
    for (QMenu *m : d.menus().menus())
        if (m->actions().contains(windowPin))
            windowMenu = m;
    ASSERT_TRUE(windowMenu);
    store.listState().setSelection({});
    emit windowMenu->aboutToShow();
    EXPECT_FALSE(windowPin->isEnabled());
    store.listState().setSelection({QStringLiteral("a/INBOX|3")});
    emit windowMenu->aboutToShow();
    EXPECT_TRUE(windowPin->isEnabled());
    windowPin->trigger();
    EXPECT_TRUE(pinned().contains(QStringLiteral("a/INBOX|3")));

    // The reading pane's bar pins what it shows.
    store.listState().setSelection({QStringLiteral("a/INBOX|2")});
    std::unique_ptr<QWidget> detail(context.views->make(FrameViews::Slot::detail, Screen::mail, context, nullptr));
    ASSERT_TRUE(detail);
    detail->resize(1200, 700);
    detail->show();
    MessageToolbar *bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        bar = detail->findChild<MessageToolbar *>();
        return bar && bar->button(QStringLiteral("desktop"));
    }));
    bar->button(QStringLiteral("desktop"))->click();
    EXPECT_TRUE(pinned().contains(QStringLiteral("a/INBOX|2")));
    detail.reset();
    list.reset();
    delegate.reset();
}

using WiringGallery = WiringTest;

TEST_F(WiringGallery, TheAppMadeMainWindowEmptyAndWithTwoAccounts)
{
    for (const bool withAccounts : {false, true}) {
        if (withAccounts) {
            state.reset();
            seedTwoAccounts();
        }
        AppState &s = makeRealState();
        ASSERT_TRUE(restored(s));
        AppMenus menus(menuPartsOf(s), [] {});
        s.appearance().setPreferences(&s.preferences());
        s.showMainWindow();
        QWidget *window = s.frame().mainWindow();
        ASSERT_TRUE(window);
        menus.install(qobject_cast<QMainWindow *>(window)->menuBar());
        // As wide as it opens, and at the narrowest the window allows.
        for (const int width : {1200, 960}) {
            window->resize(width, 720);
            for (const auto &[mode, tone] : {std::pair{AppearanceMode::light, QStringLiteral("light")},
                                             std::pair{AppearanceMode::dark, QStringLiteral("dark")}}) {
                s.preferences().setAppearance(mode);
                s.appearance().apply();
                // The appearance switch slides to the new scheme; the picture shows where it stops.
                const qreal stop = mode == AppearanceMode::dark ? 24 : 0;
                for (auto *appearanceSwitch : window->findChildren<AppearanceSwitch *>())
                    EXPECT_TRUE(waitUntil([&] { return appearanceSwitch->thumbOffset() == stop; })) << tone.toStdString();
                const QString name = QStringLiteral("app-frame-%1%2-%3")
                                         .arg(withAccounts ? "two-accounts" : "no-accounts",
                                              width == 1200 ? QString() : QStringLiteral("-%1").arg(width), tone);
                const auto file = renderToGallery(window, name);
                ASSERT_FALSE(file.isEmpty());
                EXPECT_GT(QFileInfo(file).size(), 0);
            }
        }
        s.closeAllSurfaces();
    }
}

// When nothing is selected the empty reading pane shows the assistant; its
// input does not take the keyboard by itself: back from a message (the
// selection emptied by an action, Mark All as Read, say) the keys stay in
// the list, and Ctrl+Z with them undoes mail.
TEST_F(WiringTest, TheAssistantInTheEmptyReadingPaneLeavesTheKeyboardWhereItWas)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    s.showMainWindow();
    QWidget *window = s.frame().mainWindow();
    ASSERT_TRUE(window);
    window->resize(1200, 720);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto shownInput = [window] {
        for (auto *input : window->findChildren<QuillAIInput *>())
            if (input->isVisible())
                return input;
        return static_cast<QuillAIInput *>(nullptr);
    };
    const auto holder = [] {
        QWidget *focus = QApplication::focusWidget();
        return std::string(focus ? focus->metaObject()->className() : "nothing");
    };
    QPointer<QuillAIInput> first;
    ASSERT_TRUE(waitUntil([&] { return (first = shownInput()); }));

    ListState &list = s.mailStore().listState();
    list.moveSelection(+1);
    ASSERT_FALSE(list.selection().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !first || !first->isVisible(); }));
    QAbstractItemView *table = nullptr;
    for (auto *view : window->findChildren<QAbstractItemView *>())
        if (view->isVisible() && view->focusPolicy() != Qt::NoFocus && !table)
            table = view;
    ASSERT_TRUE(table);
    table->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(table->hasFocus());
    list.openMessage(std::nullopt);
    QPointer<QuillAIInput> again;
    ASSERT_TRUE(waitUntil([&] { return (again = shownInput()); }));
    // Whatever the new panel queued as it showed has run.
    bool drained = false;
    QMetaObject::invokeMethod(window, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    EXPECT_TRUE(table->hasFocus()) << "back from a message the keyboard is in " << holder();
    EXPECT_FALSE(again->field()->hasFocus());
    s.closeAllSurfaces();
}

// Left alone after it opens, the main window costs nothing: no widget paints
// again, no timer under it fires and no animation runs. In the active window
// only the assistant's hints take turns; with the user in another window,
// not even they do. (The text caret's blinking is the toolkit's and is
// turned off here.)
TEST_F(WiringTest, TheIdleMainWindowNeitherPaintsNorAnimates)
{
    using namespace std::chrono_literals;
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    struct CaretBack {
        int ms = QApplication::cursorFlashTime();
        ~CaretBack() { QApplication::setCursorFlashTime(ms); }
    } caret;
    QApplication::setCursorFlashTime(0);
    s.showMainWindow();
    QWidget *window = s.frame().mainWindow();
    ASSERT_TRUE(window);
    window->resize(1200, 720);
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Idleness is a span with nothing in it, so this one stays timed: the
    // start's own one-shot timers (due within it) fire before its end.
    spinFor(1500ms);

    // Paints and timer events under the window, by receiver; those under
    // the assistant's input only when `hints` lets them.
    struct Count : QObject {
        QObject *root = nullptr;
        bool hints = false;
        QHash<QString, int> by;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() != QEvent::Paint && event->type() != QEvent::Timer)
                return false;
            bool under = false;
            for (QObject *up = watched; up; up = up->parent()) {
                if (hints && up->inherits("qb::QuillAIInput"))
                    return false;
                if (up == root)
                    under = true;
            }
            if (!under)
                return false;
            QString name = QString::fromLatin1(watched->metaObject()->className());
            if (watched->parent())
                name += QStringLiteral(" in ") + QString::fromLatin1(watched->parent()->metaObject()->className());
            ++by[name + (event->type() == QEvent::Paint ? QStringLiteral(" paint") : QStringLiteral(" timer"))];
            return false;
        }
        QString seen() const
        {
            QStringList all;
            for (auto it = by.cbegin(); it != by.cend(); ++it)
                all << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
            return all.join(QStringLiteral(", "));
        }
    };
    const auto running = [window] {
        QStringList names;
        for (auto *a : window->findChildren<QAbstractAnimation *>())
            if (a->state() == QAbstractAnimation::Running)
                names << QString::fromLatin1(a->parent()->metaObject()->className());
        return names.join(QStringLiteral(", "));
    };
    const auto idleFor = [](Count &count) {
        qApp->installEventFilter(&count);
        spinFor(1000ms); // a repeating timer or animation shows within a second
        qApp->removeEventFilter(&count);
    };

    Count active;
    active.root = window;
    active.hints = true;
    idleFor(active);
    EXPECT_TRUE(active.by.isEmpty()) << "in the active window: " << active.seen().toStdString();
    EXPECT_TRUE(running().isEmpty()) << "in the active window: " << running().toStdString();

    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(waitUntil([&] { return !window->isActiveWindow(); }));
    // The repaints in the inactive colours are posted at once.
    ASSERT_TRUE(waitUntil([&] { return running().isEmpty(); }));
    ASSERT_TRUE(waitPastPostedEvents());
    Count inactive;
    inactive.root = window;
    idleFor(inactive);
    EXPECT_TRUE(inactive.by.isEmpty()) << "with another window active: " << inactive.seen().toStdString();
    EXPECT_TRUE(running().isEmpty()) << "with another window active: " << running().toStdString();
    s.closeAllSurfaces();
}

TEST_F(WiringTest, RequestsMadeWhileQuillboxWasClosedWaitForItsMail)
{
    // An agent starred a message while Quillbox was closed; the server then started it.
    seedTwoAccounts();
    UserDefaults::resetStandard();
    UserDefaults::standard().set(QStringLiteral("mcpEnabled"), true);
    const auto request = MCPRequest::make(QStringLiteral("Codex"),
                                          MCPRequest::Update{{QStringLiteral("a/INBOX|2")}, MCPRequest::Change::star});
    MCPFolder::saveRequest(request);

    auto env = environment();
    const QString path = cacheRoot();
    env.makeMailCache = [path] { return std::make_unique<MailCache>(path, false); };
    env.isInFront = [] { return true; };
    delegate = std::make_unique<AppDelegate>(std::move(env), std::make_unique<ManualSystemEvents>(),
                                             std::make_unique<ManualNetworkPathSource>());
    delegate->setExit([this] { ++exits; });
    delegate->launch();
    ASSERT_TRUE(waitUntil([&] { return MCPFolder::loadAnswer(request.id).has_value(); }, std::chrono::seconds(20)));
    const auto answer = MCPFolder::loadAnswer(request.id);
    EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::approved) << answer->detail.toStdString();
    EXPECT_EQ(answer->detail, QStringLiteral("Done for 1 message."));
    const MailMessage *starred = delegate->appState().mailStore().storedMessages().find(QStringLiteral("a/INBOX|2"));
    ASSERT_TRUE(starred);
    EXPECT_TRUE((*starred)->isFlagged);
    delegate.reset();
    UserDefaults::resetStandard();
}

// A message an agent asks to send waits in the approvals' window over the
// app's store; opened to change, it composes through the state, unsaved.
TEST_F(WiringTest, AnAgentsMessageWaitsInTheWindowAndOpensInAComposerOfTheState)
{
    seedTwoAccounts();
    UserDefaults::resetStandard();
    UserDefaults::standard().set(QStringLiteral("mcpEnabled"), true);
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    std::optional<Draft> composed;
    bool unsaved = false;
    s.setComposeWindowOpener([&](const Draft &d, bool startsUnsaved) {
        composed = d;
        unsaved = startsUnsaved;
    });
    s.preferences().setComposesInWindow(true);
    MCPRequest::Compose c;
    c.to = {QStringLiteral("dee@example.com")};
    c.subject = QStringLiteral("Friday");
    c.body = QStringLiteral("See you.");
    c.accountID = QStringLiteral("a");
    const auto request = MCPRequest::make(QStringLiteral("Codex"), MCPRequest::Send{c});
    MCPFolder::saveRequest(request);
    s.startApprovals();
    auto *approvals = s.findChild<MCPApprovals *>();
    ASSERT_TRUE(approvals);
    approvals->handle();
    const auto shownWindow = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<MCPApprovalWindow *>(w) && w->isVisible())
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(shownWindow));

    runTask(approvals->edit(request));
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->subject, u"Friday");
    EXPECT_EQ(composed->to, QStringList{QStringLiteral("dee@example.com")});
    EXPECT_TRUE(unsaved);
    UserDefaults::resetStandard();
}

#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarModel.h"

// Adding an account while a mailbox is selected: the sidebar draws selected,
// and shows, the one mailbox the list shows, the new account's inbox.
TEST_F(WiringTest, AnAddedAccountsInboxIsWhatTheSidebarShowsSelectedAndTheListShows)
{
    DovecotServer &dovecot = DovecotServer::shared();
    ASSERT_TRUE(dovecot.isRunning()) << dovecot.error().toStdString();
    const auto serverAccount = [&](const QString &id, const QString &name, const QString &user) {
        MailAccount a = account(id, name);
        a.address = user + QStringLiteral("@example.org");
        a.server = {dovecot.host(), dovecot.tlsPort(), MailAccount::Security::tls, user};
        return a;
    };
    const QString firstUser = dovecot.addUser(QStringLiteral("adding1"));
    const QString secondUser = dovecot.addUser(QStringLiteral("adding2"));
    const MailAccount first = serverAccount("first", "Work", firstUser);
    {
        MailPreferences prefs(*defaults);
        prefs.setMailAccounts({first});
        prefs.setHasCompletedOnboarding(true);
    }
    runTask(secrets->write(DovecotServer::password(firstUser), SecretStore::accountPasswordName(first.id)));
    auto env = environment();
    const QString path = cacheRoot();
    env.makeMailCache = [path] { return std::make_unique<MailCache>(path, false); };
    env.isInFront = [] { return true; };
    delegate = std::make_unique<AppDelegate>(std::move(env), std::make_unique<ManualSystemEvents>(),
                                             std::make_unique<ManualNetworkPathSource>());
    delegate->setExit([this] { ++exits; });
    delegate->launch();
    AppState &s = delegate->appState();
    MailStore &store = s.mailStore();
    ASSERT_TRUE(waitUntil([&] { return store.folderSyncState().status().value("first").kind == MailStore::AccountStatus::Kind::ready; },
                          std::chrono::seconds(30)));
    const auto firstInbox = store.directory().roleFolder(MailFolder::Role::inbox, "first");
    ASSERT_TRUE(firstInbox);
    s.showMainWindow();
    QWidget *window = s.frame().mainWindow();
    ASSERT_TRUE(window);
    window->resize(1200, 720);
    window->show();
    store.listState().selectMailbox(Mailbox::folder(firstInbox->id()));
    MailSidebar *sidebar = window->findChild<MailSidebar *>();
    ASSERT_TRUE(sidebar);
    SidebarModel *model = sidebar->model();
    const auto selectedRows = [&] {
        QStringList out;
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex i = model->index(r, 0, parent);
                if (i.data(SidebarModel::SelectedRole).toBool())
                    out << i.data(SidebarModel::KeyRole).toString();
                walk(i);
            }
        };
        walk({});
        return out;
    };
    const auto inView = [&](const QString &key) {
        const QRect row = sidebar->tree()->visualRect(model->indexOfKey(key));
        return !row.isEmpty() && sidebar->tree()->viewport()->rect().contains(row);
    };
    EXPECT_EQ(selectedRows(), QStringList{"folder:" + firstInbox->id()});

    runTask(store.accountChanges().addAccount(serverAccount("second", "Home", secondUser),
                                              DovecotServer::password(secondUser), false),
            std::chrono::seconds(30));
    const auto secondInbox = store.directory().roleFolder(MailFolder::Role::inbox, "second");
    ASSERT_TRUE(secondInbox);
    EXPECT_EQ(store.listState().selectedMailbox(), Mailbox::folder(secondInbox->id()));
    EXPECT_EQ(selectedRows(), QStringList{"folder:" + secondInbox->id()});
    EXPECT_TRUE(waitUntil([&] { return inView("folder:" + secondInbox->id()); }));
    delegate.reset();
}

// Away to the calendar and back: the sidebar is the same one, scrolled and
// unfolded as the person left it.
TEST_F(WiringTest, TheSidebarStaysAsLeftAcrossTheCalendar)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    s.showMainWindow();
    QWidget *window = s.frame().mainWindow();
    ASSERT_TRUE(window);
    window->resize(1200, 420);
    window->show();
    MailSidebar *sidebar = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sidebar = window->findChild<MailSidebar *>()) && sidebar->isVisible(); }));
    for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")})
        if (!sidebar->model()->expandedAccounts().contains(id))
            sidebar->model()->toggleAccount(id);
    QScrollBar *bar = sidebar->tree()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; })) << "the sidebar needs to scroll here";
    bar->setValue(bar->maximum());
    const int scrolled = bar->value();
    const QSet<QString> unfolded = sidebar->model()->expandedAccounts();
    s.showScreen(Screen::calendar);
    ASSERT_TRUE(waitUntil([&] { return !sidebar->isVisible(); }));
    s.showScreen(Screen::mail);
    ASSERT_TRUE(waitUntil([&] { return sidebar->isVisible(); }));
    QApplication::processEvents();
    EXPECT_EQ(window->findChild<MailSidebar *>(), sidebar) << "made anew";
    EXPECT_EQ(sidebar->model()->expandedAccounts(), unfolded);
    EXPECT_EQ(bar->value(), scrolled);

    // The window closed and opened again in the same session: unfolded as left.
    window->close();
    s.showMainWindow();
    QWidget *again = s.frame().mainWindow();
    ASSERT_TRUE(again);
    again->show();
    MailSidebar *remade = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (remade = again->findChild<MailSidebar *>()) && remade->isVisible(); }));
    EXPECT_EQ(remade->model()->expandedAccounts(), unfolded);
    s.closeAllSurfaces();
}

// The app gives New Message a file dropped on it while the setting is on,
// and takes the scroll bars' setting as it starts.
TEST_F(WiringTest, NewMessageTakesDroppedFilesAndTheScrollBarsFollowTheirSettingAtTheStart)
{
    seedTwoAccounts();
    QFile file(QDir(root()).filePath(QStringLiteral("plan.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        MailPreferences(*defaults).setNewMessageTakesFiles(on);
        defaults->set(QStringLiteral("AppleShowScrollBars"), on ? QVariant(QStringLiteral("WhenScrolling")) : QVariant());
        AppState &s = makeRealState();
        ASSERT_TRUE(restored(s));
        EXPECT_EQ(TransientScrollBars::isInstalled(), on);
        s.showMainWindow();
        QWidget *window = s.frame().mainWindow();
        ASSERT_TRUE(window);
        window->show();
        MailSidebar *sidebar = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (sidebar = window->findChild<MailSidebar *>()) && sidebar->isVisible(); }));
        QAbstractButton *button = sidebar->newMessageButton();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file.fileName())});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &enter);
        EXPECT_EQ(enter.isAccepted(), on);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &drop);
        EXPECT_EQ(drop.isAccepted(), on);
        const auto attached = [&s] {
            for (Composer *c : s.openComposers())
                for (const OutgoingAttachment &a : c->draft().attachments)
                    if (a.filename == u"plan.pdf")
                        return true;
            return false;
        };
        if (on) {
            EXPECT_TRUE(waitUntil(attached));
        } else {
            QApplication::processEvents();
            EXPECT_TRUE(s.openComposers().isEmpty());
        }
        s.closeAllSurfaces();
        state.reset();
    }
}

// The Appearance pane's scroll-bar switch takes hold in the running app the
// moment it changes, both ways.
TEST_F(WiringTest, TheScrollBarsFollowTheirSwitchAtOnce)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ASSERT_FALSE(TransientScrollBars::isInstalled());
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        defaults->set(AppearancePane::scrollBarsKey(), on ? QVariant(QStringLiteral("WhenScrolling")) : QVariant());
        EXPECT_EQ(TransientScrollBars::isInstalled(), on);
    }
    s.closeAllSurfaces();
}

// Continue Reply under a message opens the reply kept for it in a composer,
// though what is selected is the message it answers, not the draft.
TEST_F(WiringTest, ContinueReplyOpensTheKeptReplyUnderTheMessageItAnswers)
{
    seedTwoAccounts();
    {
        MailCache cache(cacheRoot(), false);
        cache.saveFolders(QStringLiteral("a"), {folder(QStringLiteral("a/INBOX"), "a", MailFolder::Role::inbox),
                                                folder(QStringLiteral("a/Sent"), "a", MailFolder::Role::sent),
                                                folder(QStringLiteral("a/Trash"), "a", MailFolder::Role::trash),
                                                folder(QStringLiteral("a/Drafts"), "a", MailFolder::Role::drafts)});
        MailMessageFields f(QStringLiteral("a/Drafts|1"), QStringLiteral("a"));
        f.folderID = QStringLiteral("a/Drafts");
        f.uid = 1;
        f.subject = QStringLiteral("Re: Subject 2");
        f.from = MailAddress(QString(), QStringLiteral("a@example.com"));
        f.to = {MailAddress(QStringLiteral("Sender"), QStringLiteral("bob@example.com"))};
        f.date = Date::fromSecondsSince1970(1700000000 + 200 * 60);
        f.messageID = QStringLiteral("<kept@example.com>");
        f.inReplyTo = QStringLiteral("<a.2@example.com>");
        f.body = QStringLiteral("Thursday works, see you then");
        MailCache::Folder drafts;
        drafts.uidValidity = 1;
        drafts.total = 1;
        drafts.messages = {MailMessage(std::move(f))};
        cache.saveListing(drafts, "a/Drafts", "a");
        cache.waitForQueue();
    }
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    const std::optional<MailMessage> kept = s.mailStore().message("a/Drafts|1");
    ASSERT_TRUE(kept);
    s.mailStore().listState().setSelection({QStringLiteral("a/INBOX|2")});
    ASSERT_TRUE(s.quickReplyHooks().openDraft);
    s.quickReplyHooks().openDraft(*kept);
    EXPECT_TRUE(waitUntil([&s] {
        for (Composer *c : s.openComposers())
            if (c->draft().body.contains(QStringLiteral("Thursday works")))
                return true;
        return false;
    }));
    s.closeAllSurfaces();
}

// The Sounds pane's Play buttons sound through the app's player, and the
// pane no longer says they can't.
TEST_F(WiringTest, TheSoundsPanePlaysThroughTheAppsPlayer)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    auto *player = s.findChild<SoundPlayer *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(player);
    s.openSettings(QStringLiteral("sounds"));
    SettingsWindow *window = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (window = settingsShowing(SettingsTab::sounds)) != nullptr; }));
    QAbstractButton *play = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->toolTip() == u"Play")
                play = b;
        return play != nullptr;
    }));
    for (const QLabel *l : window->findChildren<QLabel *>())
        EXPECT_FALSE(l->isVisible() && l->text().contains(u"can't be played")) << l->text().toStdString();
    const qsizetype before = player->played().size();
    play->click();
    EXPECT_EQ(player->played().size(), before + 1);
    window->close();
}

#include "system/SystemMailNotifier.h"

// A click on a message in the top panel, or on its notification, opens it in
// the main window through the state; a summary's click opens its folder.
// The panel needs nothing of the notifications to do so.
TEST_F(WiringTest, TheTopPanelAndTheNotificationsOpenWhatTheyNameThroughTheState)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ListState &list = s.mailStore().listState();
    SystemMailNotifier &notifier = *s.services().systemNotifier;
    ASSERT_TRUE(s.notch()->hooks.onOpen);
    ASSERT_TRUE(notifier.onOpen);
    const auto notifierOpen = notifier.onOpen;
    notifier.onOpen = nullptr;

    const struct {
        const char *by;
        std::optional<QString> message;
        QString folder;
    } rows[] = {{"panel", QStringLiteral("a/INBOX|2"), QStringLiteral("a/INBOX")},
                {"panel", std::nullopt, QStringLiteral("b/INBOX")},
                {"notification", QStringLiteral("b/INBOX|1"), QStringLiteral("b/INBOX")},
                {"notification", std::nullopt, QStringLiteral("a/INBOX")}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.by) + " " + row.message.value_or(row.folder).toStdString());
        list.selectMailbox(Mailbox::starred());
        list.setSelection({});
        s.showScreen(Screen::notes);
        if (QByteArray(row.by) == "panel")
            s.notch()->hooks.onOpen(row.message, row.folder);
        else
            notifierOpen(row.message, row.folder);
        EXPECT_EQ(s.navigation().screen(), Screen::mail);
        EXPECT_EQ(list.selectedMailbox(), Mailbox::folder(row.folder));
        if (row.message)
            EXPECT_EQ(list.selection(), QSet<QString>{*row.message});
        else
            EXPECT_TRUE(list.selection().isEmpty());
    }
}

// While the program is in front new mail's notifications show nowhere, as
// the alerts tell the notifier; other notifications still show.
TEST_F(WiringTest, NewMailsNotificationsShowNowhereWhileTheProgramIsInFront)
{
    isInFront = [this] { return active; };
    AppState &s = makeRealState();
    SystemMailNotifier &notifier = *s.services().systemNotifier;
    DeliveredNotification newMail, other;
    newMail.request.content.userInfo = {{QStringLiteral("folderID"), QStringLiteral("a/INBOX")}};
    for (const bool inFront : {true, false}) {
        active = inFront;
        EXPECT_EQ(runTask(notifier.willPresent(newMail)).testFlag(PresentationOption::banner), !inFront) << inFront;
        EXPECT_TRUE(runTask(notifier.willPresent(other)).testFlag(PresentationOption::banner)) << inFront;
    }
}

#include "ui/reading/MessageActionButtons.h"

// The quick reply the app puts under a message carries the message's own
// buttons beside its box, over the app's store and settings.
TEST_F(WiringTest, TheQuickReplyUnderAMessageCarriesTheMessagesButtons)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    ASSERT_TRUE(s.viewMakers().underMessage);
    std::unique_ptr<QWidget> reply(s.viewMakers().underMessage(*s.mailStore().message("a/INBOX|2"), nullptr));
    ASSERT_TRUE(qobject_cast<QuickReply *>(reply.get()));
    auto *buttons = reply->findChild<QuickReplyButtons *>();
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->model()->message().id(), QStringLiteral("a/INBOX|2"));
    EXPECT_FALSE(buttons->model()->controls().isEmpty());
}

#include "ui/list/MessageListPane.h"
#include "ui/list/MessageTable.h"
#include "ui/workspaces/WaitingNotice.h"

// Every Labels menu the list, the reading pane and the message's own
// buttons show holds the labels, as the window's does; the sidebar's menu
// of a Gmail label has its colours, and the user's own message its waiting
// notice: the app hands each library the labels' and the workspaces' parts.
TEST_F(WiringTest, TheLabelItemsAndTheWaitingNoticeReachEveryLibraryThatShowsThem)
{
    seedTwoAccounts();
    AppState &s = makeRealState();
    ASSERT_TRUE(restored(s));
    s.mailStore().labels().addLabel(QStringLiteral("Invoices"), MailLabel::Tint::green);
    FrameContext &context = s.frame().context();
    QWidget host;
    std::unique_ptr<QWidget> list(context.views->make(FrameViews::Slot::list, Screen::mail, context, &host));
    auto *pane = qobject_cast<MessageListPane *>(list.get());
    ASSERT_TRUE(pane);
    std::unique_ptr<QWidget> reply(s.viewMakers().underMessage(*s.mailStore().message("a/INBOX|2"), nullptr));
    auto *buttons = reply->findChild<QuickReplyButtons *>();
    ASSERT_TRUE(buttons);
    const std::pair<const char *, std::function<void(QMenu *, const QStringList &)>> places[] = {
        {"the row menu", pane->table()->rowMenuHooks.labelItems},
        {"the reading pane's makers", s.viewMakers().labelItems},
        {"the message's buttons", buttons->model()->labelItems}};
    for (const auto &[where, fill] : places) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(fill);
        QMenu menu;
        fill(&menu, {QStringLiteral("a/INBOX|2")});
        QStringList texts;
        for (QAction *a : menu.actions())
            if (!a->isSeparator())
                texts.append(a->text());
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Invoices"), QStringLiteral("New Label…")}));
    }
    EXPECT_TRUE(context.labelColorMenu);
    ASSERT_TRUE(s.viewMakers().waitingNotice);
    std::unique_ptr<QWidget> notice(s.viewMakers().waitingNotice(QStringLiteral("a/INBOX|2")));
    EXPECT_TRUE(qobject_cast<WaitingNotice *>(notice.get()));
}
