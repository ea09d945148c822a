// What the frame does beyond its layout: undo routing, the Message menu and
// the shared actions, the rail's counts, the status item, the lock cover,
// the watchers, outside links, the login-code banner, service status and
// the frame as the shell starts it.
#include "FrameStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Notices.h"
#include "platform/network/HTTPClient.h"
#include "ui/kit/Toast.h"
#include "ui/kit/Motion.h"
#include "ui/window/LoginCodeBanner.h"
#include "ui/window/MailRail.h"
#include "ui/window/RailButton.h"
#include "ui/window/RailFoot.h"
#include "ui/window/MailWindow.h"
#include "ui/window/MainFrame.h"
#include "ui/window/MenuBarItem.h"
#include "ui/window/MessageCommands.h"
#include "ui/window/RailModel.h"
#include "ui/window/ServiceStatus.h"
#include "ui/window/ServiceStatusList.h"
#include "ui/window/StandardMenu.h"
#include "ui/window/WebLinks.h"

#include <QAbstractScrollArea>
#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// Records the links that would open instead of opening them.
struct LinkRecorder {
    // The returned callback points back at this recorder, which therefore has to outlive whatever
    // it is given to. Returning true reports the link as opened.
    LinkOpener opener()
    {
        return [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
    }
    QList<QUrl> opened;
};

// A code, a link or both may be given. Each arrival is dated now, so a test that depends on their
// order sets the dates itself.
store::LoginCodeArrival arrival(const QString &id, std::optional<QString> code, std::optional<QUrl> link = {})
{
    store::LoginCodeArrival a;
    a.id = id;
    a.code.code = std::move(code);
    a.code.link = std::move(link);
    a.sender = "Example";
    a.senderAddress = "no-reply@example.com";
    a.date = Date::now();
    return a;
}

} // namespace

// ---- undo ----

TEST_F(FrameTest, UndoGoesToTheFocusedFieldBeforeTheMailHistory)
{
    MailWindow window(undo.stack);
    auto *field = new QLineEdit;
    window.setCentralWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    // Pushed before anything is typed, so that both histories have a step to take back and the
    // test shows which one is preferred.
    undo.push("Archive");

    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    field->insert("hello");
    EditUndoCommands &commands = window.undoCommands();
    // Refreshing reads the focused widget again: a field with a step of its own gives a plain
    // "Undo", the mail history gives the name of its action, "Undo Archive".
    commands.refresh();
    EXPECT_EQ(commands.undoAction()->text(), "Undo");
    commands.undoAction()->trigger();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(undo.undone, 0) << "Ctrl+Z while typing must not undo an archive";

    field->clearFocus();
    // Focus is moved to the window itself, so no text field stands between the command and the
    // mail history any more.
    window.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != field; }));
    commands.refresh();
    EXPECT_EQ(commands.undoAction()->text(), "Undo Archive");
    commands.undoAction()->trigger();
    EXPECT_EQ(undo.undone, 1);
    // The one step pushed has moved over to the redo side, which leaves Undo with nothing to do
    // and so disabled.
    EXPECT_EQ(commands.redoAction()->text(), "Redo Archive");
    EXPECT_FALSE(commands.undoAction()->isEnabled());
}

// A focused field with nothing to undo (the assistant's empty question, a
// search field just clicked) leaves Undo and Ctrl+Z to the mail; once typed
// in, the field's own step comes first.
TEST_F(FrameTest, AFocusedFieldWithNothingToUndoLeavesUndoToTheMail)
{
    // Line fields and plain text editors each keep an undo history of their own kind, so both go
    // through the same steps.
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain text field" : "line field");
        MailWindow window(undo.stack);
        QWidget *field = plain ? static_cast<QWidget *>(new QPlainTextEdit) : new QLineEdit;
        window.setCentralWidget(field);
        window.show();
        QApplication::setActiveWindow(&window);
        // Shortcuts are matched against the active window, so the key presses below depend on it
        // having become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
        // The counter runs on through both rounds, so each round compares with its own starting
        // value.
        const int before = undo.undone;
        undo.push("Archive");
        EditUndoCommands &commands = window.undoCommands();
        commands.refresh();
        EXPECT_EQ(commands.undoAction()->text(), "Undo Archive");
        EXPECT_TRUE(commands.undoAction()->isEnabled());
        // Sent as a key press instead of triggering the action, since a focused field may claim
        // Ctrl+Z for itself before the window's shortcut sees it.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(undo.undone, before + 1) << "Ctrl+Z in an empty field must undo the archive";

        // The first archive has been undone, so another one is pushed; the mail again has a step
        // that the typed text must come before.
        undo.push("Archive");
        QTest::keyClicks(field, QStringLiteral("hello"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(undo.undone, before + 1) << "typed text is undone first";
        const QString left = plain ? static_cast<QPlainTextEdit *>(field)->toPlainText() : static_cast<QLineEdit *>(field)->text();
        // Only a change is asked for: how many typed letters one undo takes back is the widget's
        // own affair.
        EXPECT_NE(left, QStringLiteral("hello"));
        commands.refresh();
        // Nothing more to take back in the field: the menu's Undo is the mail's again.
        while (plain ? static_cast<QPlainTextEdit *>(field)->document()->isUndoAvailable()
                     : static_cast<QLineEdit *>(field)->isUndoAvailable())
            commands.undo();
        commands.refresh();
        EXPECT_EQ(commands.undoAction()->text(), "Undo Archive");
        // The field is now empty of steps, so this reaches the second archive: two undone in this
        // round, the first by key and this one by menu.
        commands.undoAction()->trigger();
        EXPECT_EQ(undo.undone, before + 2);
    }
}

TEST_F(FrameTest, TheMailHistoryIsOutOfReachWhileLocked)
{
    auto owner = std::make_shared<ScriptedAuthenticator>();
    // The lock is on from the moment it is made, as the next assertion confirms, and stays on
    // until the scripted owner is given an answer.
    makeLock(owner);
    ASSERT_TRUE(lock->isLocked());
    MailWindow window(undo.stack);
    window.undoCommands().setLock(lock.get());
    window.show();
    QApplication::setActiveWindow(&window);
    undo.push("Archive");

    EditUndoCommands &commands = window.undoCommands();
    EXPECT_EQ(commands.undoAction()->text(), "Undo");
    EXPECT_FALSE(commands.undoAction()->isEnabled());
    // Called directly, past the disabled action: the command itself must refuse, not just its menu
    // item.
    commands.undo();
    EXPECT_EQ(undo.undone, 0) << "an archive must not be undone behind the lock cover";

    owner->answers = {true};
    runTask(lock->unlock());
    ASSERT_FALSE(lock->isLocked());
    // No refresh() is called after unlocking, so the commands have to follow the lock's change by
    // themselves.
    EXPECT_EQ(commands.undoAction()->text(), "Undo Archive");
    EXPECT_TRUE(commands.undoAction()->isEnabled());
    commands.undo();
    EXPECT_EQ(undo.undone, 1);
}

// Brought forward from the dock (a notification's Open, Show Quillbox), a
// window comes back as it was left: maximised or full screen stays so.
TEST_F(FrameTest, AMinimisedWindowBroughtForwardKeepsItsMaximisedOrFullScreenState)
{
    // The plain state is included as well, so that a window which was neither maximised nor full
    // screen isn't turned into one.
    for (const Qt::WindowState left : {Qt::WindowMaximized, Qt::WindowFullScreen, Qt::WindowNoState}) {
        SCOPED_TRACE(int(left));
        WindowSurface surface(QStringLiteral("main"), defaults.get());
        surface.attach(&context);
        surface.present();
        MailWindow *window = surface.window();
        ASSERT_TRUE(window);
        window->setWindowState(left);
        // Minimising adds to the window's state and leaves the maximised or full screen flag
        // beneath it, which is what the second present() has to bring back.
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        surface.present();
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(window->isMaximized(), left == Qt::WindowMaximized);
        EXPECT_EQ(window->isFullScreen(), left == Qt::WindowFullScreen);
        EXPECT_TRUE(window->isVisible());
        surface.close();
    }
}

namespace {

// The events that reach the main window and its widgets, in order: the
// window's Show, and whether any of its widgets painted before it.
class FirstPaintWatch : public QObject {
public:
    bool painted = false;
    // Once true it stays true until the test resets it, so later paints after the Show don't hide
    // an early one.
    bool paintedBeforeShow = false;
    bool shown = false;

protected:
    // Installed on the application, so it is offered the events of every object. It picks out
    // those whose window bears the main window's name and returns false each time, so that nothing
    // is held back.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->window()->objectName() != QLatin1String(mainWindowName))
            return false;
        if (event->type() == QEvent::Paint) {
            painted = true;
            paintedBeforeShow = paintedBeforeShow || !shown;
        } else if (event->type() == QEvent::Show && widget == widget->window()) {
            // Child widgets receive Show events of their own; counting one of those would make a
            // paint before the window's Show look late.
            shown = true;
        }
        return false;
    }
};

} // namespace

// The window's widgets paint once before it first shows, so that its first
// frame on screen finds the fonts and icons made; shown again, it is not.
TEST_F(FrameTest, TheMainWindowPaintsOnceBeforeItFirstShows)
{
    FirstPaintWatch watch;
    qApp->installEventFilter(&watch);
    // Declared after the watch, so it is removed before the watch is destroyed, even when an
    // assertion leaves the test early.
    auto removeWatch = qScopeGuard([&] { qApp->removeEventFilter(&watch); });
    WindowSurface surface(QStringLiteral("main"), defaults.get());
    surface.attach(&context);
    // The filter is already in place here, since the window is made and shown within this one
    // call.
    surface.present();
    ASSERT_TRUE(surface.window());
    EXPECT_TRUE(watch.shown);
    EXPECT_TRUE(watch.paintedBeforeShow);

    surface.window()->hide();
    // All three flags start again, so that the second showing is judged by its own events.
    watch.painted = watch.paintedBeforeShow = watch.shown = false;
    surface.present();
    EXPECT_TRUE(watch.shown);
    EXPECT_FALSE(watch.paintedBeforeShow);
    surface.close();
}

TEST_F(FrameTest, MainWindowReopensAtItsSavedFrame)
{
    const QString key = MailWindow::frameKey(mainWindowName);
    QRect left;
    {
        MailWindow window(undo.stack);
        window.setFrameAutosaveName(mainWindowName, defaults.get());
        EXPECT_EQ(window.size(), QSize(1120, 720)) << "the first time: the standard size";
        window.show();
        window.setGeometry(QRect(30, 40, 700, 500));
        // The position is that of the window with its title bar and borders, while the size is
        // that of its content. The saved text mixes the two in the same way: x, y, width, height.
        left = QRect(window.pos(), window.size());
        EXPECT_EQ(defaults->string(key), QString("%1 %2 700 500").arg(left.x()).arg(left.y()));
    }
    // The first window is gone by now, so the frame can only have come from the defaults.
    MailWindow again(undo.stack);
    again.setFrameAutosaveName(mainWindowName, defaults.get());
    EXPECT_EQ(QRect(again.pos(), again.size()), left);

    // Left maximised: it comes back maximised, over the frame it had before.
    {
        MailWindow window(undo.stack);
        window.setFrameAutosaveName(mainWindowName, defaults.get());
        window.show();
        window.setWindowState(Qt::WindowMaximized);
        // The flag is waited for, since the window system may report the new state some time after
        // it was asked for.
        ASSERT_TRUE(waitUntil([&] { return defaults->boolStrict(MailWindow::maximizedKey(mainWindowName)) == true; }));
    }
    {
        MailWindow window(undo.stack);
        window.setFrameAutosaveName(mainWindowName, defaults.get());
        EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
        window.show();
        // Leaving the maximised state must write false over the saved true; otherwise the next
        // window would open maximised again.
        window.setWindowState(Qt::WindowNoState);
        ASSERT_TRUE(waitUntil([&] { return defaults->boolStrict(MailWindow::maximizedKey(mainWindowName)) == false; }));
    }
    MailWindow restored(undo.stack);
    restored.setFrameAutosaveName(mainWindowName, defaults.get());
    EXPECT_FALSE(restored.windowState() & Qt::WindowMaximized);

    // A frame left on a screen that is gone, or garbage, is not used.
    for (const char *saved : {"9000 9000 700 500", "a b c d", "10 10 -5 300"}) {
        // Three ways for a saved frame to be of no use: a position off every screen, text that
        // isn't numbers, and a negative width. Each falls back to the standard size of 1120 by
        // 720.
        defaults->set(key, QString(saved));
        MailWindow window(undo.stack);
        window.setFrameAutosaveName(mainWindowName, defaults.get());
        EXPECT_EQ(window.size(), QSize(1120, 720)) << saved;
    }
}

// ---- the Message menu and the shared actions ----

class MessageMenuTest : public FrameTest {
protected:
    // Order matters: the window must be key before commands are judged, and the store must be
    // filled before the tests read it. m1 is unread, m2 is starred, m3 was sent by the user, and
    // t1 lies in the Trash of an account without Archive.
    void SetUp() override
    {
        FrameTest::SetUp();
        // The commands act only while the main window is the key window.
        main.setObjectName(mainWindowName);
        main.show();
        QApplication::setActiveWindow(&main);
        ASSERT_TRUE(waitUntil([&] { return keyWindow->mainWindowIsKey(); }));
        withAccounts(1);
        stored.emplace(*store);
        stored->addAccount("acct0");
        // acct1 files into Spam and Trash only.
        stored->addAccount("acct1", false);
        stored->put("m1", "acct0", true, false);
        stored->put("m2", "acct0", false, true);
        // The user's own.
        stored->put("m3", "acct0", false, false, "inbox", MailAddress("Me", "acct0@example.com"));
        stored->put("t1", "acct1", false, false, "trash");
        commands = std::make_unique<MessageCommands>(context);
    }
    // The confirmation answer is shared between tests, so it is cleared. The commands go before
    // the base fixture, whose context they were built on.
    void TearDown() override
    {
        MessageCommands::confirmAnswer() = {};
        commands.reset();
        FrameTest::TearDown();
    }
    // Runs what the commands have queued. Checks that nothing happened need it, since they would
    // otherwise pass simply by looking too early.
    void flush() { QCoreApplication::processEvents(); }
    // Nothing of the messages changed in the store.
    void expectUntouched()
    {
        // Compares each message with what SetUp stored: folder, unread and starred state. It also
        // expects no pins and no deletion waiting for an answer.
        for (const QString &id : QStringList{"m1", "m2", "m3"})
            EXPECT_EQ(stored->folderOf(id), "inbox-acct0") << id.toStdString();
        EXPECT_EQ(stored->folderOf("t1"), "trash-acct1");
        EXPECT_TRUE(stored->isUnread("m1"));
        EXPECT_FALSE(stored->isUnread("m2"));
        EXPECT_TRUE(stored->isFlagged("m2"));
        EXPECT_FALSE(stored->isFlagged("m1"));
        EXPECT_TRUE(store->listState().pins().isEmpty());
        EXPECT_FALSE(store->moves().permanentDeletion());
    }
    std::optional<FrameStore> stored;
    // A bare widget stands in for the main window: the key window check goes by the object name,
    // so no real window is needed.
    QWidget main;
    std::unique_ptr<MessageCommands> commands;
};

TEST_F(MessageMenuTest, MenuIsBuiltWhenItOpensNotOnSelectionChanges)
{
    // Building the menu is work to be done on opening; four changes of selection must not cause it
    // even once.
    QSignalSpy built(commands.get(), &MessageCommands::menuBuilt);
    for (const auto &ids : {QSet<QString>{"m1"}, QSet<QString>{"m3"}, QSet<QString>{"m1", "m3"}, QSet<QString>{}})
        select(ids);
    EXPECT_EQ(built.count(), 0);

    select({"m3"});
    // Emitted by hand, which runs the same preparation as opening the menu without putting a popup
    // on screen.
    emit commands->menu()->aboutToShow();
    EXPECT_EQ(built.count(), 1);
    const auto state = commands->evaluate();
    // m3 is already read, so the item offers the opposite.
    EXPECT_EQ(state.title(MessageCommands::Item::toggleRead), "Mark as Unread");
    EXPECT_TRUE(state.isEnabled(MessageCommands::Item::archive));
}

TEST_F(MessageMenuTest, ItemsActOnWhatTheMenuReadWhenItOpened)
{
    select({"m1"});
    // From here until the menu hides, its items work on m1, whatever is selected meanwhile.
    emit commands->menu()->aboutToShow();
    // The selection moves on while the menu is open: the chosen item still
    // acts on what the menu showed.
    select({"m3"});
    commands->action(MessageCommands::Item::archive)->trigger();
    commands->action(MessageCommands::Item::toggleRead)->trigger();
    // The exception among the three: archiving and marking act on m1 from the menu's reading,
    // while this one takes m3 from the live selection.
    commands->action(MessageCommands::Item::moveTo)->trigger();
    flush();
    EXPECT_TRUE(waitUntil([&] { return stored->folderOf("m1") == "archive-acct0"; }));
    EXPECT_TRUE(waitUntil([&] { return !stored->isUnread("m1"); }));
    EXPECT_EQ(stored->folderOf("m3"), "inbox-acct0");
    // Move to Folder opens the palette on whole conversations of the live selection.
    EXPECT_TRUE(shell.calls.contains("openMovePalette m3")) << shell.calls.join(" | ").toStdString();
}

TEST_F(MessageMenuTest, FilingItemsFollowTheRuleEveryPlaceFollows)
{
    using Item = MessageCommands::Item;
    // One message, in Trash, of an account without Archive.
    select({"t1"});
    emit commands->menu()->aboutToShow();
    // Three rules meet in t1: its account has no Archive, so archiving is off; spam remains
    // possible; and as it already lies in Trash, deleting it would be for good, which the title
    // has to say.
    const auto state = commands->evaluate();
    EXPECT_FALSE(state.isEnabled(Item::archive));
    EXPECT_TRUE(state.isEnabled(Item::spam));
    EXPECT_EQ(state.title(Item::delete_), "Delete Permanently");
    EXPECT_EQ(commands->action(Item::delete_)->text(), "Delete Permanently");
    EXPECT_FALSE(commands->action(Item::archive)->isEnabled());
    // Ends the menu's reading. The queued work is run as well, so that the triggers below act as
    // shortcuts pressed with no menu open.
    emit commands->menu()->aboutToHide();
    flush();
    // A shortcut reads the rule afresh: still nothing archived.
    commands->action(Item::archive)->trigger();
    commands->action(Item::delete_)->trigger();
    flush();
    // The message stays in Trash although delete was triggered, because nothing is removed before
    // the question is answered.
    EXPECT_EQ(stored->folderOf("t1"), "trash-acct1");
    // Deleting it asks the store's question first.
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    EXPECT_EQ(store->moves().permanentDeletion()->count, 1);
}

TEST_F(MessageMenuTest, AnItemReadAloneIsJudgedAsTheWholeMenuJudgesIt)
{
    using Item = MessageCommands::Item;
    struct Case {
        const char *name;
        QSet<QString> selection;
        QSet<QString> pins;
    };
    // Chosen so that the items' conditions differ: no selection, unread, starred and pinned, sent
    // by the user, and a mixed pair from two accounts of which one has no Archive.
    const Case cases[] = {
        {"nothing selected", {}, {}},
        {"an unread message of a conversation", {"m1"}, {}},
        {"a starred one, its conversation pinned", {"m2"}, {"acct0|<m1@example.com>"}},
        {"an own message alone", {"m3"}, {}},
        {"two, one in Trash", {"m1", "t1"}, {"acct1|<t1@example.com>"}},
    };
    for (const Case &c : cases) {
        select(c.selection);
        // A pin is named by the account and the message id in angle brackets, joined by a bar.
        // Pins are set anew for each case, so none is left over from the one before.
        store->listState().setPins(QStringList(c.pins.begin(), c.pins.end()));
        const MessageCommands::State whole = commands->evaluate();
        for (Item item : MessageCommands::allItems()) {
            // A single item can be evaluated without working out the whole menu. The two readings
            // must agree on enabled, shown, title and the messages acted on, or a shortcut would
            // behave differently from its menu entry.
            const MessageCommands::State alone = commands->evaluate(item);
            EXPECT_EQ(alone.isEnabled(item), whole.isEnabled(item)) << c.name << ", item " << int(item);
            EXPECT_EQ(alone.isShown(item), whole.isShown(item)) << c.name << ", item " << int(item);
            EXPECT_EQ(alone.title(item), whole.title(item)) << c.name << ", item " << int(item);
            EXPECT_EQ(alone.workingIDs, whole.workingIDs) << c.name;
        }
    }
}

TEST_F(MessageMenuTest, ItemsNeedASelectionAccountsAndTheKeyWindow)
{
    using Item = MessageCommands::Item;
    // Nothing is selected yet. Items that act on messages are off, but moving to the next message
    // stays possible, since that needs a list and no selection.
    auto state = commands->evaluate();
    for (auto item : {Item::archive, Item::delete_, Item::spam, Item::toggleRead})
        EXPECT_FALSE(state.isEnabled(item)) << int(item);
    EXPECT_EQ(state.title(Item::toggleRead), "Mark as Unread");
    EXPECT_TRUE(state.isEnabled(Item::nextMessage));

    // Without accounts even the items that need no selection go dark.
    store->directoryChanges().setAccounts({});
    state = commands->evaluate();
    EXPECT_FALSE(state.isEnabled(Item::nextMessage));
    EXPECT_FALSE(state.isEnabled(Item::commandPalette));

    // Accounts and a selection are put back, so that the missing key window is the one reason left
    // for archive to be disabled.
    withAccounts(1);
    select({"m1"});
    main.hide();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitUntil([&] { return !keyWindow->mainWindowIsKey(); }));
    state = commands->evaluate();
    EXPECT_FALSE(state.isEnabled(Item::archive)) << "the main window is not key";
}

TEST_F(MessageMenuTest, NothingPicksOrActsOnMessagesWhileNoListShowsThem)
{
    using Item = MessageCommands::Item;
    using Slot = FrameViews::Slot;
    // A message selected from outside (a link, a notification) while the
    // list is still a stand-in.
    select({"m1"});
    // Items that pick a message or act on one, and so depend on the list being there to show it.
    const QList<Item> needList{Item::reply, Item::archive, Item::delete_, Item::toggleRead, Item::pin,
                               Item::nextMessage, Item::previousMessage, Item::firstMessage};
    struct Case {
        const char *name;
        bool compact;
        QList<Slot> standIns;
        bool enabled;
    };
    const Case cases[] = {
        {"full, list a stand-in", false, {Slot::list}, false},
        {"compact, list a stand-in", true, {Slot::list}, false},
        {"full, list built", false, {Slot::detail}, true},
        {"compact, list built", true, {Slot::detail}, true},
    };
    for (const auto &c : cases) {
        prefs->setCompactMode(c.compact);
        views.standIns = c.standIns;
        const auto state = commands->evaluate();
        for (Item item : needList)
            EXPECT_EQ(state.isEnabled(item), c.enabled) << c.name << " item " << int(item);
        // The rest of the menu does not depend on the list.
        EXPECT_TRUE(state.isEnabled(Item::checkMail)) << c.name;
        EXPECT_TRUE(state.isEnabled(Item::markAllRead)) << c.name;
    }

    // Pressed as shortcuts, they do nothing while the list is a stand-in.
    prefs->setCompactMode(false);
    // Triggering the actions comes closest to pressing their shortcuts. A guard in the menu's
    // drawing alone would not stop them.
    views.standIns = {Slot::list};
    for (Item item : {Item::firstMessage, Item::nextMessage, Item::previousMessage, Item::archive, Item::toggleRead})
        commands->action(item)->trigger();
    flush();
    EXPECT_FALSE(shell.calls.contains("goToAllInboxes"));
    EXPECT_EQ(store->listState().selection(), QSet<QString>{"m1"}) << "the selection stays where it was";
    expectUntouched();
}

TEST_F(MessageMenuTest, WhileLockedNoCommandReadsOrChangesMail)
{
    using Item = MessageCommands::Item;
    auto owner = std::make_shared<ScriptedAuthenticator>();
    makeLock(owner);
    select({"m1", "m2"});
    // Emptying would be confirmed at once if it were reached, so the lock alone has to hold it
    // back.
    MessageCommands::confirmAnswer() = [](const QString &, qint64) { return true; };

    ASSERT_TRUE(lock->isLocked());
    // Opened first as a menu, where every item must be grey, then tried again as shortcuts after
    // it has closed, since the two take different paths to the same commands.
    emit commands->menu()->aboutToShow();
    for (Item item : MessageCommands::allItems())
        EXPECT_FALSE(commands->action(item)->isEnabled()) << "item " << int(item);
    emit commands->menu()->aboutToHide();
    flush();
    // Their shortcuts do nothing either.
    for (Item item : MessageCommands::allItems())
        commands->action(item)->trigger();
    flush();
    EXPECT_EQ(store->listState().selection(), (QSet<QString>{"m1", "m2"})) << "the selection stays where it was";
    // Navigation counts too: items that would switch mailbox or move the selection must leave both
    // as they were.
    EXPECT_EQ(store->listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(shell.calls.isEmpty()) << shell.calls.join(" | ").toStdString();
    expectUntouched();

    // Unlocked, the same commands work again.
    owner->answers = {true};
    // Uses up the one scripted yes; the commands built while locked must work without being made
    // again.
    runTask(lock->unlock());
    ASSERT_FALSE(lock->isLocked());
    const auto state = commands->evaluate();
    for (Item item : {Item::markAllRead, Item::emptyTrash, Item::emptySpam, Item::checkMail, Item::archive})
        EXPECT_TRUE(state.isEnabled(item)) << int(item);
    MessageCommands::markAllReadAnswer() = [](const QString &, qint64) { return true; };
    commands->action(Item::markAllRead)->trigger();
    flush();
    EXPECT_TRUE(waitUntil([&] { return !stored->isUnread("m1"); }));
    // TearDown clears confirmAnswer(), not this one, so the test clears its own answer.
    MessageCommands::markAllReadAnswer() = {};
}

// Mark All as Read asks first, naming the mailbox and its unread mail; no
// marks nothing. Yes is the question's default: nothing goes for good.
TEST_F(MessageMenuTest, MarkingAllReadAsksFirst)
{
    QStringList asked;
    // The refusal runs first, while m1 is still unread; the other way round there would be nothing
    // left for it to protect.
    for (bool answer : {false, true}) {
        MessageCommands::markAllReadAnswer() = [&, answer](const QString &name, qint64 unread) {
            asked.append(QString("%1 %2").arg(name).arg(unread));
            return answer;
        };
        // Runs the item on a fresh evaluation, without a menu or a shortcut, so that the asking
        // belongs to the command itself.
        commands->run(MessageCommands::Item::markAllRead, commands->evaluate());
        flush();
        if (!answer) {
            EXPECT_TRUE(stored->isUnread("m1"));
        }
    }
    MessageCommands::markAllReadAnswer() = {};
    ASSERT_EQ(asked.size(), 2);
    // Both rounds must name the same mailbox and number: after a refusal nothing has been marked,
    // so the unread count can't have moved.
    EXPECT_EQ(asked.first(), asked.last());
    EXPECT_TRUE(waitUntil([&] { return !stored->isUnread("m1"); }));
    const auto box = MessageCommands::markAllReadBox(nullptr, "Inbox", 3);
    EXPECT_EQ(box->text(), "Mark everything in “Inbox” as read?");
    // Return says yes here, unlike the questions that delete, since marking as read can be taken
    // back by hand.
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::AcceptRole);
}

TEST_F(MessageMenuTest, EmptyingTrashAsksFirst)
{
    // The server counts 11 in one Trash; the other holds t1.
    store->folderSyncState().setTotal("trash-acct0", 11);
    QStringList asked;
    // Refusing first keeps t1 in the store for the round that confirms.
    for (bool answer : {false, true}) {
        MessageCommands::confirmAnswer() = [&, answer](const QString &name, qint64 count) {
            asked.append(QString("%1 %2").arg(name).arg(count));
            return answer;
        };
        const auto state = commands->evaluate();
        ASSERT_TRUE(state.isEnabled(MessageCommands::Item::emptyTrash));
        commands->run(MessageCommands::Item::emptyTrash, state);
        flush();
        if (!answer) {
            EXPECT_TRUE(store->message("t1"));
        }
    }
    // The 11 counted by the server for acct0 and the single t1 held for acct1 make 12. The second
    // asking shows 12 again because the refusal removed nothing.
    EXPECT_EQ(asked, QStringList({"All Trash 12", "All Trash 12"}));
    // Yes empties every Trash: the store holds nothing of it.
    EXPECT_TRUE(waitUntil([&] { return !store->message("t1"); }));
    EXPECT_EQ(stored->folderOf("m1"), "inbox-acct0");
    // A count of one has wording of its own, in the singular.
    EXPECT_EQ(MessageCommands::confirmInformativeText(1).contains("The message"), true);
}

TEST_F(FrameTest, DisabledMenuItemsAreDrawnOnceInTheDarkAppearance)
{
    prefs->setAppearance(AppearanceMode::dark);
    // The menu takes its colours when it is made, so the dark look is applied first.
    appearance->apply();
    QMenu menu;
    menu.addAction("Empty Trash…")->setEnabled(false);
    menu.adjustSize();
    // Drawn into an image without being shown, then brought to a plain 32-bit format so that the
    // pixels compare directly.
    const QImage picture = menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The greyed text is the lightest thing on the dark menu: no light copy
    // of it is etched beside it.
    const QColor text = menu.palette().color(QPalette::Disabled, QPalette::Text);
    // Lightness runs from 0 to 255. A pixel has to be more than 24 above the greyed text to count,
    // so small differences along the letters' edges don't.
    int etched = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixelColor(x, y).lightness() > text.lightness() + 24)
                ++etched;
    EXPECT_EQ(etched, 0);
}

// ---- the rail's counts ----

TEST_F(FrameTest, RailCountsComeFromTheStoresCounters)
{
    withAccounts(2);
    RailModel rail(context);
    QSignalSpy changed(&rail, &RailModel::changed);
    // Counted on the servers only: a walk over the stored messages finds none.
    serverUnread("inbox-acct0", 7);
    EXPECT_GE(changed.count(), 1);
    serverUnread("inbox-acct1", 2);
    // Grouped by provider: the group's sum.
    counts->resetReads();
    auto entries = rail.accountEntries();
    ASSERT_EQ(entries.size(), 1);
    // Both accounts share a provider and so a single entry: 7 + 2 = 9.
    EXPECT_EQ(entries[0].count, 9);
    EXPECT_LE(counts->reads(), 2) << "one counter read per account, no scan";
    // Two providers: a group each, with its own account's count.
    QList<MailAccount> accounts = store->directory().accounts();
    accounts[1].kind = MailAccount::Kind::gmail;
    store->directoryChanges().setAccounts(accounts);
    entries = rail.accountEntries();
    ASSERT_EQ(entries.size(), 2);
    // Looks each group up by its provider instead of its place, since the order of the groups is
    // not what is tested here.
    for (const RailEntry &e : entries)
        EXPECT_EQ(e.count, e.provider == MailProvider::gmail ? 2 : 7) << e.title.toStdString();

    // With one entry per account the provider no longer matters, and the counts come in the order
    // of the accounts.
    prefs->setRailShowsEachAccount(true);
    entries = rail.accountEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].count, 7);
    EXPECT_EQ(entries[1].count, 2);
}

// All Inboxes again returns the list to All Inboxes; from another screen it
// brings the mail back as it was left (the sidebar doesn't jump to the top).
TEST_F(FrameTest, TheRailsAllInboxesFromAnotherScreenKeepsTheMailboxShown)
{
    withAccounts(2);
    RailModel rail(context);
    RailEntry all;
    all.kind = RailEntry::Kind::screen;
    all.screen = Screen::mail;
    // Selected before each activation. Coming from the calendar or the contacts it must still be
    // selected afterwards; pressed while the mail is already shown, the same entry leads to All
    // Inboxes instead.
    const Mailbox deep = Mailbox::folder("acct1/Archive");
    struct Case {
        Screen from;
        Mailbox shown;
    };
    for (const Case &c : {Case{Screen::calendar, deep}, Case{Screen::contacts, deep}, Case{Screen::mail, Mailbox::allInboxes()}}) {
        SCOPED_TRACE(screenKey(c.from).toStdString());
        shell.setScreen(c.from);
        // Done after the switch of screen, so that every case begins with the deep mailbox
        // selected.
        store->listState().selectMailbox(deep);
        rail.activate(all);
        EXPECT_EQ(shell.screen(), Screen::mail);
        EXPECT_EQ(store->listState().selectedMailbox(), c.shown);
    }
}

// A window that gets focus back with its focused field gone (a composer
// moved to a window of its own, say) gives it to the first tab stop: that
// must not be the rail's account scroller, which then wore a focus frame
// and did nothing with keys.
TEST_F(FrameTest, TheRailsTabStopsAreItsControlsNotItsAccountScroller)
{
    withAccounts(2);
    MailRail rail(context, [] {});
    rail.resize(78, 700);
    rail.show();
    // The focus chain is a ring, so the walk starts after the rail and ends on coming back to it.
    for (QWidget *w = rail.nextInFocusChain(); w != &rail; w = w->nextInFocusChain()) {
        // Hidden widgets and those that Tab passes by can't receive the focus in this way, so they
        // may be of any kind.
        if (!w->isVisibleTo(&rail) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        EXPECT_EQ(qobject_cast<QAbstractScrollArea *>(w), nullptr) << w->metaObject()->className();
    }
}

// A count change leaves the rail's buttons where they are (each taken out
// and put back laid the rail out again on every change of the mail); a new
// order of the accounts moves them.
TEST_F(FrameTest, TheRailLaysItsButtonsOutAgainOnlyWhenTheirOrderChanges)
{
    withAccounts(3);
    prefs->setRailShowsEachAccount(true);
    MailRail rail(context, [] {});
    rail.resize(78, 700);
    rail.show();
    // Runs the layout work of the first showing before the counter is installed, or it would be
    // counted as caused by the change of count.
    QCoreApplication::processEvents();
    // Counts requests for a new layout sent to the rail or anything inside it. Requests from other
    // widgets are ignored, and no event is held back.
    struct LayoutRequests : QObject {
        QWidget *rail = nullptr;
        int seen = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()
                && (watched == rail || rail->isAncestorOf(static_cast<QWidget *>(watched))))
                ++seen;
            return false;
        }
    } requests;
    // Set before the filter is installed, since the filter uses the pointer as soon as a layout
    // request arrives.
    requests.rail = &rail;
    qApp->installEventFilter(&requests);
    const auto guard = qScopeGuard([&] { qApp->removeEventFilter(&requests); });
    // Sorts the buttons by where they stand on screen, because the list they come in need not
    // follow a new arrangement.
    const auto shownOrder = [&] {
        QList<RailButton *> buttons = rail.accountButtons();
        std::sort(buttons.begin(), buttons.end(), [](RailButton *a, RailButton *b) { return a->y() < b->y(); });
        QStringList titles;
        for (RailButton *b : buttons)
            titles.append(b->title());
        return titles;
    };
    const QStringList before = shownOrder();
    ASSERT_EQ(before.size(), 3);

    serverUnread("inbox-acct1", 4);
    QCoreApplication::processEvents();
    const QList<RailButton *> buttons = rail.accountButtons();
    ASSERT_EQ(buttons.size(), 3);
    // The new number has to be there as well; a rail that ignored the change would also ask for no
    // layout.
    EXPECT_EQ(buttons[1]->count(), 4);
    EXPECT_EQ(requests.seen, 0) << "a count changed, not the buttons' places";
    EXPECT_EQ(shownOrder(), before);

    QList<MailAccount> accounts = store->directory().accounts();
    std::reverse(accounts.begin(), accounts.end());
    store->directoryChanges().setAccounts(accounts);
    QCoreApplication::processEvents();
    // The counterpart of the check above: a real change of order does cause a layout, which also
    // proves that the counter works.
    EXPECT_GT(requests.seen, 0);
    QStringList reversed = before;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(shownOrder(), reversed);
}

TEST_F(FrameTest, RailReordersAccountsFromTheDragPayload)
{
    withAccounts(3);
    RailModel rail(context);
    // Someone else's text is not an account.
    EXPECT_FALSE(rail.dropAccounts({"acct2", "hello"}, "acct0"));
    // A drop may carry several texts: the foreign one is passed over, and the valid one puts acct2
    // in front of acct0.
    EXPECT_TRUE(rail.dropAccounts({"plain", RailModel::accountPayload("acct2")}, "acct0"));
    QStringList order;
    for (const auto &a : store->directory().accounts())
        order.append(a.id);
    EXPECT_EQ(order, QStringList({"acct2", "acct0", "acct1"}));
    // The ends of the list are the limits: acct2 is now first and can't go up, acct1 is last and
    // can't go down, and an unknown id can't be moved at all.
    EXPECT_FALSE(rail.canShift("acct2", -1));
    EXPECT_TRUE(rail.canShift("acct2", +1));
    EXPECT_FALSE(rail.canShift("acct1", +1));
    EXPECT_FALSE(rail.canShift("gone", +1));
}

TEST_F(FrameTest, ApplicationMenuIsBuiltFromTheLiveState)
{
    bool added = false;
    // Turns a menu into a list of titles with a dash for each separator, so that order and
    // grouping are compared in one step.
    auto titles = [&](QMenu *menu) {
        QStringList out;
        for (QAction *a : menu->actions())
            out.append(a->isSeparator() ? QString("-") : a->text());
        return out;
    };
    // The caller owns the menu that make() returns; the pointer here frees it and, on reset, the
    // one before it.
    std::unique_ptr<QMenu> menu(StandardMenu::make(context, [&] { added = true; }));
    EXPECT_EQ(titles(menu.get()), QStringList({"Settings…", "Add Account…", "What's New", "Send Feedback…",
                                               "Check for Updates…", "-", "Quit Quillbox"}));
    // The second entry is Add Account…, which is offered while there is no account and calls the
    // callback given to make().
    menu->actions()[1]->trigger();
    EXPECT_TRUE(added);

    withAccounts(1);
    // Two things change at once: having an account replaces Add Account… with moving accounts to
    // another device, and an update ready to install turns the check into a restart.
    shell.readyToInstall = true;
    menu.reset(StandardMenu::make(context, {}));
    EXPECT_EQ(titles(menu.get()), QStringList({"Settings…", "Move Accounts to iPhone or iPad…", "What's New",
                                               "Send Feedback…", "Restart to Update", "-", "Quit Quillbox"}));
    menu->actions().last()->trigger();
    EXPECT_TRUE(shell.calls.contains("quit"));
}

// ---- the status item ----

TEST_F(FrameTest, StatusItemDrawsTheCountAndIsAbsentWithoutATray)
{
    withAccounts(1);
    const QImage none = MenuBarItem::iconImage(0, 22, 1.0);
    const QImage five = MenuBarItem::iconImage(5, 22, 1.0);
    EXPECT_NE(none, five) << "the count is drawn into the icon";
    EXPECT_EQ(MenuBarItem::toolTip(0), "No unread mail");
    EXPECT_EQ(MenuBarItem::toolTip(5), "5 unread");

    // The check for a tray is shared by the whole program, so it is kept here and put back at the
    // end.
    auto saved = MenuBarItem::trayAvailable();
    MenuBarItem::trayAvailable() = [] { return false; };
    {
        MenuBarItem item(context);
        item.install();
        // Without a tray, install() must leave the icon unmade; an empty pointer is the sign of
        // that.
        EXPECT_EQ(item.trayIcon(), nullptr);
    }
    MenuBarItem::trayAvailable() = [] { return true; };
    {
        serverUnread("inbox-acct0", 3);
        MenuBarItem item(context);
        item.install();
        ASSERT_NE(item.trayIcon(), nullptr);
        EXPECT_EQ(item.trayIcon()->toolTip(), "3 unread");
        // Turning the setting off takes the icon away, though not within this call, so the test
        // waits for it.
        prefs->setShowsMenuBarItem(false);
        ASSERT_TRUE(waitUntil([&] { return item.trayIcon() == nullptr; }));
    }
    MenuBarItem::trayAvailable() = saved;
}

TEST_F(FrameTest, StatusMenuOffersOnlyWebSignInLinksByTheirHost)
{
    LinkRecorder links;
    // Newest first, three at most.
    QList<store::LoginCodeArrival> arrivals{arrival("a4", std::nullopt, QUrl("x-helper://run")),
                                            arrival("a3", std::nullopt, QUrl("file:///etc/passwd")),
                                            arrival("a2", std::nullopt, QUrl("https://login.example.com/magic?t=1")),
                                            arrival("a1", "123456")};
    // Dates the list backwards: a4 is 40 seconds old and a1 only 10. Newest first, the order is
    // a1, a2, a3 and a4, so the limit of three drops a4, and a3 is left out for its scheme.
    for (int i = 0; i < 4; ++i)
        arrivals[i].date = Date(Date::now().secondsSinceReferenceDate() - 40 + i * 10);
    store->folderSyncState().setLoginCodeArrivals(arrivals);
    MenuBarItem item(context);
    item.openLink = links.opener();
    QMenu menu;
    item.buildMenu(&menu);
    QStringList titles;
    for (QAction *a : menu.actions())
        titles.append(a->text());
    EXPECT_TRUE(titles.filter("Copy 123456").size() == 1) << titles.join(" | ").toStdString();
    const auto open = titles.filter("Open sign-in link");
    ASSERT_EQ(open.size(), 1) << titles.join(" | ").toStdString();
    EXPECT_TRUE(open[0].contains("login.example.com"));
    // Triggers every link entry there is, so an unwanted one would show up among the opened links.
    for (QAction *a : menu.actions())
        if (a->text().startsWith("Open sign-in link"))
            a->trigger();
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl("https://login.example.com/magic?t=1")});
}

TEST_F(FrameTest, StatusMenuReachesNoMailWhileLocked)
{
    withAccounts(1);
    auto owner = std::make_shared<ScriptedAuthenticator>();
    makeLock(owner);
    // Builds a new menu on each call, so the two lists reflect the lock at the moment of asking.
    // The titles are copied out before the menu goes.
    auto enabledItems = [&] {
        MenuBarItem item(context);
        QMenu menu;
        item.buildMenu(&menu);
        QStringList titles;
        for (QAction *a : menu.actions())
            if (a->isEnabled() && !a->isSeparator())
                titles.append(a->text());
        return titles;
    };
    // Quitting and unlocking remain on offer; writing a message and fetching mail do not.
    const QStringList locked = enabledItems();
    EXPECT_TRUE(locked.contains("Unlock Quillbox")) << locked.join(" | ").toStdString();
    EXPECT_FALSE(locked.contains("New Message")) << locked.join(" | ").toStdString();
    EXPECT_FALSE(locked.contains("Check for New Mail"));
    EXPECT_TRUE(locked.contains("Quit Quillbox"));

    owner->answers = {true};
    runTask(lock->unlock());
    const QStringList open = enabledItems();
    EXPECT_TRUE(open.contains("New Message")) << open.join(" | ").toStdString();
    EXPECT_TRUE(open.contains("Check for New Mail"));
}

// ---- outside links ----

TEST(WebLinksTest, OnlyWebPagesOpen)
{
    LinkRecorder links;
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://status.example.com/gmail", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://host/share", false},
        {"x-custom-handler://do", false},
        {"https:///nohost", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(webLink(QString(c.url)).has_value(), c.opens) << c.url;
        // Judging a link and opening it are separate calls, so both are asked for each address and
        // must agree.
        EXPECT_EQ(openWebLink(QUrl(c.url), links.opener()), c.opens) << c.url;
    }
    // Three of the nine cases open, and a refused address never reaches the opener.
    EXPECT_EQ(links.opened.size(), 3);
}

// ---- the lock cover ----

namespace {

// The owner check as the app lock makes it: the password typed on a cover,
// compared here instead of by PAM.
class PasswordCheck : public OwnerAuthenticator {
public:
    explicit PasswordCheck(CoverPasswordPrompt *prompt) : m_ask(CoverOwnerAuthenticator::asker(prompt)) {}
    bool canCheck() const override { return true; }
    // The callback is copied into the coroutine before the wait, so the question goes on even if
    // this object is gone by the time the password arrives.
    QCoro::Task<bool> check(QString reason) override
    {
        auto ask = m_ask;
        const auto password = co_await ask(std::move(reason));
        co_return password == QStringLiteral("secret");
    }

private:
    PamOwnerAuthenticator::PasswordPrompt m_ask;
};

} // namespace

TEST_F(FrameTest, LockCoverHidesMailUntilThePasswordTypedOnItIsRight)
{
    // Both authenticators are given the same prompt, the one that the cover's password field
    // answers. A password typed on the cover thus reaches the comparison in PasswordCheck.
    makeLock(std::make_shared<CoverOwnerAuthenticator>(prompt.get(), std::make_shared<PasswordCheck>(prompt.get())));
    auto *content = new QLineEdit;
    content->setText("draft kept");
    LockCover cover(context, content);
    cover.resize(800, 600);
    cover.show();
    // A lock that is on closes at launch.
    EXPECT_TRUE(cover.isCovering());
    // The content is hidden and not taken apart, which is why the draft is still in it after
    // unlocking.
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(cover.lockedView()->isVisible());
    EXPECT_EQ(cover.lockedView()->titleText(), "Quillbox is locked");

    cover.lockedView()->passwordField()->setText("wrong");
    cover.lockedView()->unlock();
    // The check runs as a task, so its result is awaited through the error text it leaves on the
    // view.
    ASSERT_TRUE(waitUntil([&] { return !cover.lockedView()->errorText().isEmpty(); }));
    EXPECT_TRUE(lock->isLocked());
    // A wrong password is cleared from the field, so the next attempt starts empty.
    EXPECT_TRUE(cover.lockedView()->passwordField()->text().isEmpty());

    cover.lockedView()->passwordField()->setText("secret");
    cover.lockedView()->unlock();
    ASSERT_TRUE(waitUntil([&] { return !lock->isLocked(); }));
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(content->text(), "draft kept");
}

// Most launches never lock: the locked view is made on its first ask.
TEST_F(FrameTest, TheLockedViewIsMadeOnlyWhenFirstAskedFor)
{
    auto *content = new QLineEdit;
    LockCover cover(context, content);
    cover.resize(400, 300);
    cover.show();
    EXPECT_FALSE(cover.isCovering());
    // Nothing was locked, so neither building nor showing the cover may have made the view.
    EXPECT_EQ(cover.findChild<AppLockedView *>(), nullptr);
    AppLockedView *view = cover.lockedView();
    ASSERT_NE(view, nullptr);
    // Asked again, the cover hands back the same view instead of making another.
    EXPECT_EQ(cover.lockedView(), view);
    // Made late, the view must start hidden and at the cover's full size, since it has missed the
    // earlier resize.
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->geometry(), cover.rect());
    EXPECT_TRUE(content->isVisible());
}

TEST_F(FrameTest, EveryMailWindowWearsTheCover)
{
    makeLock(std::make_shared<ScriptedAuthenticator>());
    std::unique_ptr<MailWindow> first(WindowSurface::makeWindow(context, defaults.get()));
    std::unique_ptr<MailWindow> second(WindowSurface::makeWindow(context, defaults.get()));
    // Locks after both windows exist, so each cover has to react to the change and not just to the
    // state it was built in.
    lock->lockIfNeeded();
    for (auto *w : {first.get(), second.get()}) {
        auto *root = qobject_cast<MainWindowView *>(w->centralWidget());
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->cover()->isCovering());
    }
}

TEST_F(FrameTest, TheToastShowsTheStoresNoticeAndItsUndoAndDismissalReachTheStore)
{
    MainWindowView root(context);
    ASSERT_TRUE(root.toast());
    store::Notice archived;
    archived.text = "Archived";
    archived.actionTitle = "Undo";
    // Marks the notice's action as an undo, which is what sends it on to the mail history below.
    archived.undoes = true;
    store->notices().setNotice(archived);
    ASSERT_TRUE(root.toast()->notice());
    EXPECT_EQ(root.toast()->notice()->text, "Archived");
    // The toast must show this very notice, and not merely one with the same text.
    EXPECT_EQ(root.toast()->notice()->id, archived.id);
    // Its Undo takes the notice down and undoes the last mail action.
    undo.push("Archive");
    // Does what a click on the action would. The notice leaves both the store and the toast, and
    // the archive just pushed is undone.
    root.runNoticeAction();
    EXPECT_FALSE(store->notices().notice());
    EXPECT_FALSE(root.toast()->notice());
    EXPECT_EQ(undo.undone, 1);
    // A notice whose time is up is dismissed in the store.
    store::Notice brief;
    brief.text = "Copied";
    // A hundredth of a second, so the time runs out almost at once. The store's notice must then
    // be gone without anyone touching the toast.
    brief.duration = 0.01;
    store->notices().setNotice(brief);
    ASSERT_TRUE(root.toast()->notice());
    EXPECT_TRUE(waitUntil([&] { return !store->notices().notice(); }));
}

// ---- the watchers ----

TEST_F(FrameTest, FullScreenWatcherFollowsOnlyTheMainWindow)
{
    FullScreenWatcher watcher;
    QSignalSpy spy(&watcher, &FullScreenWatcher::isActiveChanged);
    // Full screen but without the main window's name, so the watcher has to let it pass.
    QWidget other;
    other.showFullScreen();
    QCoreApplication::processEvents();
    EXPECT_FALSE(watcher.isActive());

    QWidget main;
    main.setObjectName(mainWindowName);
    main.show();
    main.setWindowState(Qt::WindowFullScreen);
    // Read straight after the change, with no wait, so the watcher must act on the state change
    // itself.
    EXPECT_TRUE(watcher.isActive());
    main.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(watcher.isActive());
    // One signal on entering and one on leaving; the other window caused none.
    EXPECT_EQ(spy.count(), 2);
}

// ---- the login-code banner ----

// Animations run (the standard defaults leave them on).
class BannerTest : public FrameTest {};

TEST_F(BannerTest, ANewCodeDuringTheFadeOutStaysShown)
{
    LoginCodeBanner banner;
    QSignalSpy hidden(&banner, &LoginCodeBanner::hidden);
    banner.show(arrival("a1", "111111"));
    ASSERT_TRUE(banner.isShown());
    // Starts the fade and returns, which leaves the banner partly visible when the second code
    // arrives.
    banner.hide();
    ASSERT_TRUE(banner.isFading());

    banner.show(arrival("a2", "222222"));
    // The new code has to cancel the fade. If the fade ran on, its end would hide the banner with
    // the new code in it.
    EXPECT_FALSE(banner.isFading());
    // Past the end the fade would have had, and an entrance's: still up,
    // fully opaque, with the new code.
    ASSERT_TRUE(waitPastAnimations(400ms));
    EXPECT_TRUE(banner.isShown());
    EXPECT_EQ(hidden.count(), 0);
    EXPECT_DOUBLE_EQ(banner.panel()->windowOpacity(), 1.0);
    EXPECT_EQ(banner.view()->headline(), "222222");
    // The banner again has a hiding of its own ahead of it, so the second code won't stay up for
    // good.
    EXPECT_TRUE(banner.hasPendingHide());

    banner.hide();
    ASSERT_TRUE(waitUntil([&] { return !banner.isShown(); }));
    // A single signal, from the last hide(): the interrupted one must never report that the banner
    // was hidden.
    EXPECT_EQ(hidden.count(), 1);
}

TEST_F(BannerTest, AClickCopiesTheCodeOrOpensOnlyAWebLink)
{
    LinkRecorder links;
    LoginCodeBanner banner;
    banner.openLink = links.opener();
    banner.show(arrival("a1", "424242"));
    banner.view()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "424242");
    // The click leaves a mark on the banner as well, so the action's text changes to confirm the
    // copy.
    EXPECT_TRUE(banner.isCopied());
    EXPECT_EQ(banner.view()->actionText(), "Copied");

    const auto web = arrival("a2", std::nullopt, QUrl("https://accounts.example.com/verify?x=1"));
    banner.show(web);
    // The headline names the host, so the reader sees where the link leads before clicking.
    EXPECT_TRUE(banner.view()->headline().contains("accounts.example.com"));
    EXPECT_EQ(banner.view()->actionText(), "Open");
    banner.view()->click();

    const auto program = arrival("a3", std::nullopt, QUrl("file:///usr/bin/xterm"));
    banner.show(program);
    // Clicking a link to a local program does nothing: the opened list below still holds just the
    // web address.
    banner.view()->click();
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl("https://accounts.example.com/verify?x=1")});
}

// A screen reader hears what a click does: copy the code, confirm the
// address or open the link; and who sent it.
TEST_F(BannerTest, ItsAccessibleNameSaysWhatAClickDoes)
{
    LoginCodeBannerView view;
    auto confirm = arrival("a3", std::nullopt, QUrl("https://accounts.example.com/confirm"));
    // The same kind of link with another purpose; the flag alone changes what the banner says
    // about it.
    confirm.code.confirms = true;
    struct Case {
        store::LoginCodeArrival arrival;
        QString name;
    };
    // The first arrival has both a code and a link, and the code wins: a click copies, so the name
    // must say so.
    for (const Case &c : {Case{arrival("a1", "424242", QUrl("https://accounts.example.com/verify")), "Copy login code 424242"},
                          Case{arrival("a2", std::nullopt, QUrl("https://accounts.example.com/verify")), "Open the sign-in link"},
                          Case{confirm, "Confirm your email"}}) {
        view.setArrival(c.arrival, false, {});
        EXPECT_EQ(view.accessibleName(), c.name);
        EXPECT_EQ(view.accessibleDescription(), c.arrival.senderLine());
    }
}

// ---- service status ----

class ServiceStatusTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The handler reads body and status at each request, so a test changes the next answer by
        // assigning to them. The counter shows how many polls really went out.
        server.route("/api/status", [this] {
            ++requests;
            return QHttpServerResponse("application/json", body, status);
        });
        // Port 0 lets the system pick a free one, so tests running side by side don't collide. The
        // chosen port goes into statusUrl().
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }
    QUrl statusUrl() const { return QUrl(QString("http://127.0.0.1:%1/api/status").arg(port)); }

    QHttpServer server;
    quint16 port = 0;
    QByteArray body;
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;
    int requests = 0;
    URLSessionHTTPClient http;
};

TEST_F(ServiceStatusTest, PollsTheDocumentAndKeepsTheLastGoodReport)
{
    // Holds three oddities on purpose: a short history, a page that is a local file, and a status
    // word the monitor doesn't know, which has to become unknown without spoiling the rest.
    body = R"({"services":[
        {"id":"gmail","name":"Gmail","page":"https://www.google.com/appsstatus","status":"degraded",
         "note":"Slow delivery","history":"uuuuddD"},
        {"id":"outlook","name":"Outlook","page":"file:///etc/passwd","status":"up"},
        {"id":"zoho","name":"Zoho","page":"https://status.zoho.com","status":"sideways"}]})";
    ServiceStatusMonitor monitor(statusUrl(), http);
    runTask(monitor.refresh());
    ASSERT_EQ(monitor.services().size(), 3);
    EXPECT_EQ(monitor.services()[0].status, ServiceStatus::State::degraded);
    EXPECT_EQ(monitor.services()[0].note, "Slow delivery");
    EXPECT_EQ(monitor.services()[2].status, ServiceStatus::State::unknown);
    EXPECT_TRUE(monitor.checkedAt().has_value());
    // The row of pills has a fixed length, so the view can lay it out without looking at the
    // history.
    EXPECT_EQ(monitor.services()[0].pills().size(), ServiceStatus::pillCount);

    // The user's services first; the worst of them is the overall state.
    QList<MailAccount> accounts{hostedAccount("o", "me@outlook.com", "outlook.office365.com"),
                                hostedAccount("g", "me@gmail.com", "imap.gmail.com")};
    const auto lines = ServiceStatusMonitor::lines(monitor.services(), accounts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].service.id, "outlook");
    EXPECT_TRUE(lines[0].isYours && lines[1].isYours && !lines[2].isYours);
    // Of the user's two services Outlook is up and Gmail degraded, so degraded is the worst.
    // Zoho's unknown state has no say.
    EXPECT_EQ(ServiceStatusMonitor::overall(monitor.services(), accounts), ServiceStatus::State::degraded);

    // A status page that is not a web page is not opened from the panel.
    LinkRecorder links;
    ServiceStatusList list(&monitor, store.get());
    // Pages go through the same check as other links, so the list hands over every row and the
    // check decides. The opener is moved into the callback so that it lives as long as the list.
    list.setOpenPage([open = links.opener()](const QUrl &url) { openWebLink(url, open); });
    store->directoryChanges().setAccounts(accounts);
    const auto shown = list.currentLines();
    for (int i = 0; i < shown.size(); ++i)
        list.openRow(i);
    // Three rows opened, two pages reached: Outlook's local file is dropped and the other two
    // follow in the order shown.
    EXPECT_EQ(links.opened, QList<QUrl>({QUrl("https://www.google.com/appsstatus"), QUrl("https://status.zoho.com")}));

    // A broken document or a failing server keeps what was known.
    for (const auto &[b, s] : {std::pair{QByteArray("{\"services\":{}}"), QHttpServerResponse::StatusCode::Ok},
                               std::pair{QByteArray("<html>"), QHttpServerResponse::StatusCode::Ok},
                               std::pair{QByteArray("{}"), QHttpServerResponse::StatusCode::ServiceUnavailable}}) {
        // Each reply fails differently: services of the wrong type, text that isn't JSON, and an
        // error status. After each of them the three known services must still be there.
        body = b;
        status = s;
        runTask(monitor.refresh());
        EXPECT_EQ(monitor.services().size(), 3) << b.toStdString();
    }
    // The first refresh and the three failing ones: the old report was kept after really asking,
    // not because no request was made.
    EXPECT_EQ(requests, 4);
}

TEST_F(ServiceStatusTest, TheKnobShowsOnlyWhereThereIsAStatusToWatch)
{
    withAccounts(1);
    // A monitor can exist without an address to ask; the rail has to treat it as if there were
    // none.
    ServiceStatusMonitor nowhere(std::nullopt, http);
    ServiceStatusMonitor watched(statusUrl(), http);
    struct Case {
        const char *name;
        ServiceStatusMonitor *monitor;
        bool shown;
    };
    const Case cases[] = {
        {"no monitor", nullptr, false},
        {"no status address", &nowhere, false},
        {"a status address", &watched, true},
    };
    for (const auto &c : cases) {
        // Set before the rail is built, since a new rail is made for each case from what the
        // context then holds.
        context.serviceStatus = c.monitor;
        MailRail rail(context, [] {});
        rail.resize(78, 700);
        rail.show();
        EXPECT_EQ(rail.statusKnob()->isVisible(), c.shown) << c.name;
        // The appearance switch and the settings knob stay either way.
        EXPECT_TRUE(rail.menuKnob()->isVisible()) << c.name;
    }
    // The monitors are locals of this test, so the context must not go on pointing at them.
    context.serviceStatus = nullptr;
}

TEST_F(ServiceStatusTest, TheAddressIsASettingAndStalePollsAreSkipped)
{
    // Without a setting the address is built from the host; with no host either, there is nothing
    // to ask.
    EXPECT_EQ(ServiceStatusMonitor::address(*defaults, "quillbox.example"), QUrl("https://quillbox.example/api/status"));
    EXPECT_FALSE(ServiceStatusMonitor::address(*defaults, "").has_value());
    defaults->set("serviceStatusAddress", statusUrl().toString());
    EXPECT_EQ(ServiceStatusMonitor::address(*defaults, "quillbox.example"), statusUrl());
    // A setting that isn't a web address is passed over, and the address built from the host is
    // used again.
    defaults->set("serviceStatusAddress", "file:///tmp/status.json");
    EXPECT_EQ(ServiceStatusMonitor::address(*defaults, "quillbox.example"), QUrl("https://quillbox.example/api/status"));

    body = R"({"services":[]})";
    ServiceStatusMonitor monitor(statusUrl(), http);
    runTask(monitor.refreshIfStale());
    // Comes right after a successful poll, so the report is still fresh and no second request goes
    // out.
    runTask(monitor.refreshIfStale());
    EXPECT_EQ(requests, 1);

    ServiceStatusMonitor polling(statusUrl(), http);
    polling.setPollInterval(std::chrono::milliseconds(20));
    polling.start();
    // One request was made above, so at least two more come from the polling: it repeats and
    // doesn't stop after its first round.
    ASSERT_TRUE(waitUntil([&] { return requests >= 3; }));
}

// ---- the frame as the shell starts it ----

// Whether there is a tray is a question to the display server: counts that
// change with every read or move, and the accounts and folders, reuse the
// answer; a change of setting asks again.
TEST_F(FrameTest, StatusItemAsksForATrayOnlyWhenItsSettingsChange)
{
    withAccounts(1);
    int asked = 0;
    // Put back even when an assertion ends the test early: the stand-in
    // refers to this test's counter.
    const auto restore = qScopeGuard([saved = MenuBarItem::trayAvailable()] { MenuBarItem::trayAvailable() = saved; });
    MenuBarItem::trayAvailable() = [&] {
        ++asked;
        return true;
    };
    {
        MenuBarItem item(context);
        item.install();
        // Not waited for: install() asks for the tray and makes the icon within the call.
        ASSERT_NE(item.trayIcon(), nullptr);
        // Waiting for each tooltip proves that the item took in the new count, so the single
        // question below isn't due to missed updates.
        for (qint64 unread : {3, 4, 7}) {
            serverUnread("inbox-acct0", unread);
            ASSERT_TRUE(waitUntil([&] { return item.trayIcon()->toolTip() == QStringLiteral("%1 unread").arg(unread); }));
        }
        EXPECT_EQ(asked, 1);
        // An account and a folder coming (the restore, a sync): the tray is
        // the desktop's, its answer kept.
        withAccounts(2);
        serverUnread("inbox-acct1", 2);
        // The 7 of the first account and the 2 of the new one.
        ASSERT_TRUE(waitUntil([&] { return item.trayIcon()->toolTip() == QStringLiteral("9 unread"); }));
        addFolder(MailFolder("trash-acct0", "acct0", "Trash", MailFolder::Role::trash, "Trash"));
        // Lets anything already queued by the new folder run, since a second question to the tray
        // might otherwise come after the check.
        ASSERT_TRUE(waitPastPostedEvents());
        ASSERT_NE(item.trayIcon(), nullptr);
        EXPECT_EQ(asked, 1);
        prefs->setShowsMenuBarItem(false);
        ASSERT_TRUE(waitUntil([&] { return item.trayIcon() == nullptr; }));
        prefs->setShowsMenuBarItem(true);
        ASSERT_TRUE(waitUntil([&] { return item.trayIcon() != nullptr; }));
        // Off and on again costs one more question in all, asked when the item is wanted again.
        EXPECT_EQ(asked, 2);
    }
}

// The frame's start asks for the tray a moment later, not inside the
// launch that shows the window, and the item then shows as before.
TEST_F(FrameTest, TheFramesStartAsksForATrayOnATurnOfItsOwn)
{
    withAccounts(1);
    serverUnread("inbox-acct0", 5);
    int asked = 0;
    // Keeps the real check and puts it back however the test ends; the replacement refers to a
    // counter that dies with the test.
    const auto restore = qScopeGuard([saved = MenuBarItem::trayAvailable()] { MenuBarItem::trayAvailable() = saved; });
    MenuBarItem::trayAvailable() = [&] {
        ++asked;
        return true;
    };
    MainFrame frame(frameParts<MainFrame::Parts>());
    frame.start();
    // Checked before any event has been processed, which is what tells a later turn from the start
    // itself.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(frame.statusItem().trayIcon(), nullptr);
    // Waiting runs the event loop, and so the turn on which the question is asked.
    ASSERT_TRUE(waitUntil([&] { return frame.statusItem().trayIcon() != nullptr; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(frame.statusItem().trayIcon()->toolTip(), QStringLiteral("5 unread"));
    frame.stop();
}

TEST_F(FrameTest, MainFrameShowsTheWindowAndAnnouncesCodesOnlyWhenItShould)
{
    auto owner = std::make_shared<ScriptedAuthenticator>();
    owner->answers = {true};
    makeLock(owner);
    // No tray icon is wanted here, so the frame is told that there is none.
    MenuBarItem::trayAvailable() = [] { return false; };
    MainFrame frame(frameParts<MainFrame::Parts>());
    frame.start();
    frame.showMainWindow();
    ASSERT_NE(frame.mainWindow(), nullptr);
    EXPECT_EQ(frame.mainWindow()->objectName(), "MainWindow");
    EXPECT_TRUE(frame.mainWindow()->isVisible());
    MailWindow *first = frame.mainWindow();
    frame.mainWindow()->close();
    frame.showMainWindow();
    // The same object comes back, so closing hides the main window and doesn't destroy it.
    EXPECT_EQ(frame.mainWindow(), first) << "closing keeps the window";

    QGuiApplication::clipboard()->clear();
    // With copying turned on, the locked case is a real test: the code would reach the clipboard
    // if the lock didn't prevent it.
    prefs->setCopiesCodesOnArrival(true);
    lock->lockIfNeeded();
    // Locked, the code may appear neither in the banner nor on the clipboard.
    frame.announceLoginCode(arrival("a1", "111111"), false);
    EXPECT_FALSE(frame.loginCodeBanner().isShown());
    EXPECT_NE(QGuiApplication::clipboard()->text(), "111111");

    runTask(lock->unlock());
    ASSERT_FALSE(lock->isLocked());
    // With the application in front the code is still copied, but no banner is raised over it.
    frame.announceLoginCode(arrival("a2", "222222"), true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "222222");
    EXPECT_FALSE(frame.loginCodeBanner().isShown()) << "the application is in front";
    // The last argument says that another display has already shown the code, so the banner stays
    // down although the application is in the background.
    frame.announceLoginCode(arrival("a3", "333333"), false, true);
    EXPECT_FALSE(frame.loginCodeBanner().isShown()) << "the notch took it";
    // Unlocked, in the background and not shown elsewhere: the one combination here that raises
    // the banner.
    frame.announceLoginCode(arrival("a4", "444444"), false);
    EXPECT_TRUE(frame.loginCodeBanner().isShown());
    // Puts a check of the real desktop back in place of the fixed answer, which would otherwise
    // carry over into later tests.
    MenuBarItem::trayAvailable() = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}
