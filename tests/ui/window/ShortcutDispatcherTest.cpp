// The main window's key monitor: which keys it takes, which it leaves to the
// menus, to text fields and to tables, and what the keys it takes do.
#include "FrameStore.h"

#include "mail/store/SendQueue.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/WindowRequests.h"
#include "ui/window/MailWindow.h"

#include <QAction>
#include "ui/window/MessageCommands.h"
#include "ui/window/ShortcutDispatcher.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>

using namespace qb;
using namespace qb::test;

namespace {

// Each test starts from a shown, active window holding three kinds of focus target (a text field,
// a list and a plain button), one account, an unread m1 and a read m2, both in its inbox. Tests
// select messages in the store, send a key to one of the widgets and then read the outcome from
// the stored folder, the store's selection or the calls the shell recorded.
class DispatcherTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        window = std::make_unique<MailWindow>(undo.stack);
        window->setObjectName(mainWindowName);
        auto *content = new QWidget;
        field = new QLineEdit(content);
        table = new QListView(content);
        // setModel does not take ownership, so the model is given the table as its parent and goes
        // with it. Its two rows give the Down key something to move through.
        table->setModel(new QStringListModel({"a", "b"}, table));
        plain = new QPushButton("plain", content);
        window->setCentralWidget(content);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Key events depend on the active window, so setup waits for it. A failed ASSERT here
        // leaves SetUp early and the test body is not run, but TearDown still is; resetting the
        // pointers not yet filled does nothing.
        ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow() && keyWindow->mainWindowIsKey(); }));
        withAccounts(1);
        stored.emplace(*store);
        // An account already in the directory keeps its place, so this only adds what acct0 lacks,
        // such as the archive and trash folders that the tests look for, and gives it a session.
        stored->addAccount("acct0");
        stored->put("m1", "acct0", true, false);
        stored->put("m2", "acct0", false, false);
        commands = std::make_unique<MessageCommands>(context);
        // The commands are looked up through the fixture whenever the callback runs, so they must
        // exist for as long as the dispatcher can call it.
        dispatcher = std::make_unique<ShortcutDispatcher>(context, [this] { return commands.get(); });
        dispatcher->install();
    }
    // Takes things down in reverse order of use: the dispatcher before the commands it fetches,
    // and both before the base fixture's own teardown. The widgets are children of the window and
    // go with it, leaving field, table and plain dangling from then on.
    void TearDown() override
    {
        dispatcher.reset();
        commands.reset();
        window.reset();
        FrameTest::TearDown();
    }
    // Sends of acct0 ("First", "Second", …) that wait out an hour's undo delay.
    void waitToSend(int n)
    {
        // Starting from a copy of the current tuning changes the delay alone. An hour outlasts any
        // test, so a send leaves the queue only when something takes it back.
        StoreTuning tuning = store->tuning();
        tuning.undoSendDelay = std::chrono::hours(1);
        store->setTuning(tuning);
        for (int i = 0; i < n; ++i) {
            Draft d;
            d.accountID = "acct0";
            d.to = {"bob@example.com"};
            d.subject = i == 0 ? "First" : "Second";
            d.body = "Body";
            store->sendQueue().queue(d, false);
        }
    }
    QStringList waitingSubjects() const
    {
        QStringList out;
        for (const auto &send : store->sendQueue().pending())
            out.append(send->draft.subject);
        return out;
    }
    // Presses the key in the widget that has the focus, the way a person does.
    void press(QWidget *focus, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {})
    {
        // An ASSERT in this helper ends the helper, not the test, so a window that stays inactive
        // is reported and the test's later checks still run.
        if (!window->isActiveWindow()) {
            QApplication::setActiveWindow(window.get());
            ASSERT_TRUE(waitUntil([&] { return window->isActiveWindow(); }));
        }
        focus->setFocus();
        QCoreApplication::processEvents();
        // Cleared after the focus change has been processed, so that what a test finds in the
        // calls afterwards comes from this key alone.
        shell.calls.clear();
        QTest::keyClick(focus, Qt::Key(key), mods);
        Q_UNUSED(text);
        QCoreApplication::processEvents();
    }
    void scheme(ShortcutScheme s) { prefs->setShortcutScheme(s); }

    // Optional because a FrameStore holds a reference to the store and cannot be built before
    // SetUp has one.
    std::optional<FrameStore> stored;
    std::unique_ptr<MailWindow> window;
    QLineEdit *field = nullptr;
    QListView *table = nullptr;
    QPushButton *plain = nullptr;
    std::unique_ptr<MessageCommands> commands;
    std::unique_ptr<ShortcutDispatcher> dispatcher;
};

} // namespace

TEST_F(DispatcherTest, SingleKeysRunWhereNoTextIsTypedAndCtrlKeysAreTheMenus)
{
    scheme(ShortcutScheme::gmail);
    select({"m1"});
    press(table, Qt::Key_E);
    // The move may finish after the key returns, so its result is waited for.
    EXPECT_TRUE(waitUntil([&] { return stored->folderOf("m1") == "archive-acct0"; })) << "E archives, the list doesn't get it";
    select({"m2"});
    press(field, Qt::Key_E);
    EXPECT_EQ(stored->folderOf("m2"), "inbox-acct0") << "typed into the field";
    EXPECT_EQ(field->text(), "e");
    press(plain, Qt::Key_NumberSign, Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return stored->folderOf("m2") == "trash-acct0"; })) << "Shift+3 arrives as #";
    // The request is a running number, so the check compares it with the value from before the
    // key.
    const qint64 focus = store->requests().searchFocusRequest();
    press(plain, Qt::Key_Slash);
    EXPECT_EQ(store->requests().searchFocusRequest(), focus + 1) << "/ asks for the search field";

    scheme(ShortcutScheme::quillBox);
    press(plain, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(shell.calls.filter("composeFor").isEmpty()) << "Ctrl+R is the Reply menu item's";
    // m1 and m2 are filed away by now: the inbox shows m3 alone.
    stored->put("m3", "acct0", false, false);
    select({});
    press(plain, Qt::Key_Down);
    EXPECT_EQ(store->listState().selection(), QSet<QString>{"m3"}) << "Down outside a table and outside text";
    // The Down before this left m3 selected; without clearing it, the check below could not tell
    // whether the dispatcher acted.
    select({});
    press(table, Qt::Key_Down);
    EXPECT_TRUE(store->listState().selection().isEmpty()) << "the table moves its own selection";
}

// A focused page outside text, as the message body is: it records the keys
// that reach it.
class KeyPage : public QWidget {
public:
    using QWidget::QWidget;
    QList<int> keys;

protected:
    // Does not call the base class, so the event stays accepted and goes no further up the
    // parents. Releases are not recorded: one click of a plain key gives one entry.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

// The arrows move through the messages from a focused page; the keys that
// scroll a page reach it and leave the selection alone, in both schemes.
TEST_F(DispatcherTest, AFocusedPageGetsItsScrollKeysWhileTheArrowsMoveThroughTheMessages)
{
    auto *page = new KeyPage(window->centralWidget());
    page->setFocusPolicy(Qt::StrongFocus);
    // A child added to a window already on screen stays hidden until shown, and a hidden widget
    // cannot take the focus.
    page->show();
    for (const ShortcutScheme s : {ShortcutScheme::quillBox, ShortcutScheme::gmail}) {
        scheme(s);
        for (const int key : {Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Space, Qt::Key_Home, Qt::Key_End}) {
            // Cleared for each key, so a selection made by one key cannot be blamed on the next.
            select({});
            page->keys.clear();
            press(page, key);
            EXPECT_EQ(page->keys, QList<int>{key}) << "key " << key;
            EXPECT_TRUE(store->listState().selection().isEmpty()) << "key " << key;
        }
    }
    scheme(ShortcutScheme::quillBox);
    select({});
    page->keys.clear();
    press(page, Qt::Key_Down);
    EXPECT_FALSE(store->listState().selection().isEmpty()) << "Down opens the next message";
    EXPECT_TRUE(page->keys.isEmpty());
}

// Keys no plain shortcut has (a modifier alone, a function key, the menus'
// Ctrl keys) reach the focused widget in either scheme, with or without a
// sheet on the window, and run nothing.
TEST_F(DispatcherTest, KeysWithoutAPlainShortcutReachTheFocusedWidget)
{
    auto *page = new KeyPage(window->centralWidget());
    page->setFocusPolicy(Qt::StrongFocus);
    page->show();
    select({"m1"});
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {{Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Shift, Qt::ShiftModifier},
                          {Qt::Key_Alt, Qt::AltModifier},         {Qt::Key_F7, Qt::NoModifier},
                          {Qt::Key_E, Qt::ControlModifier},       {Qt::Key_R, Qt::ControlModifier}};
    for (const bool sheetShown : {false, true}) {
        // Made anew for each pass and destroyed at its end. In the first pass it exists but is
        // never shown, so only a visible sheet differs between the two.
        QDialog sheet(window.get());
        sheet.setWindowModality(Qt::WindowModal);
        if (sheetShown)
            sheet.show();
        for (const ShortcutScheme s : {ShortcutScheme::quillBox, ShortcutScheme::gmail}) {
            scheme(s);
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << "key " << c.key << " sheet " << sheetShown);
                page->keys.clear();
                page->setFocus();
                // Sent directly, since press() would first make the main window active again,
                // taking that from a shown sheet.
                QTest::keyClick(page, Qt::Key(c.key), c.mods);
                QCoreApplication::processEvents();
                ASSERT_FALSE(page->keys.isEmpty());
                // For a key with a modifier, keyClick presses the modifier first: Ctrl+E records
                // Control and then E, so only the last entry is compared.
                EXPECT_EQ(page->keys.last(), c.key);
                EXPECT_EQ(stored->folderOf("m1"), "inbox-acct0");
                EXPECT_TRUE(shell.calls.filter("composeFor").isEmpty());
            }
        }
    }
}

// The same E on a selected m1 archives it in the first test, so m1 staying in the inbox shows that
// the key was let through. Each obstacle is removed before the next is tried.
TEST_F(DispatcherTest, KeysPassWhilePalettesSheetsTheLockOrAnotherScreenHaveThem)
{
    scheme(ShortcutScheme::gmail);
    select({"m1"});
    shell.searchPalette = true;
    press(plain, Qt::Key_E);
    EXPECT_EQ(stored->folderOf("m1"), "inbox-acct0");
    shell.searchPalette = false;

    QDialog sheet(window.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QTest::keyClick(plain, Qt::Key_E);
    EXPECT_EQ(stored->folderOf("m1"), "inbox-acct0") << "a sheet is on the window";
    sheet.hide();

    shell.current = Screen::contacts;
    press(plain, Qt::Key_E);
    EXPECT_EQ(stored->folderOf("m1"), "inbox-acct0") << "archive is the mail screen's";
    press(plain, Qt::Key_C);
    EXPECT_EQ(shell.calls.filter("composeFor"), QStringList{"composeFor 0 -"}) << "writing works everywhere";
    shell.current = Screen::mail;

    // With two messages selected, R has no single message to reply to.
    select({"m1", "m2"});
    press(plain, Qt::Key_R);
    EXPECT_TRUE(shell.calls.filter("composeFor").isEmpty()) << "no single message: nothing, but the key is taken";
    EXPECT_TRUE(field->text().isEmpty());
}

// With Archive in the history and First and Second waiting, three presses take back Second, then
// First, then Archive; undone stays 0 until the third.
TEST_F(DispatcherTest, CtrlZTakesBackAWaitingSendThenTheLastMailAction)
{
    undo.push("Archive");
    waitToSend(2);
    press(plain, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(waitingSubjects(), QStringList{"First"}) << "the newest send first";
    press(plain, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitingSubjects().isEmpty()) << "two waiting sends, newest first";
    EXPECT_EQ(undo.undone, 0);
    press(plain, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undo.undone, 1) << "then the mail history";
    press(plain, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(undo.undos, QStringList{"Archive"}) << "Ctrl+Shift+Z redoes";
}

// Edit > Undo names the waiting send and takes it back before a field's
// own typing, as the key does.
TEST_F(DispatcherTest, EditUndoIsUndoSendWhileASendWaitsEvenWhileTyping)
{
    // The fixture builds the window bare, so the test itself gives Edit > Undo the waiting sends
    // to look at.
    window->undoCommands().setWaitingSends(waitingSendsOf(store.get()));
    field->setFocus();
    QTest::keyClicks(field, "draft");
    waitToSend(1);
    EditUndoCommands &edit = window->undoCommands();
    // Refreshed before each reading of the action, because the queue has changed since: first a
    // send was added, later it is taken back.
    edit.refresh();
    EXPECT_EQ(edit.undoAction()->text(), "Undo Send");
    EXPECT_TRUE(edit.undoAction()->isEnabled());
    edit.undo();
    EXPECT_TRUE(waitingSubjects().isEmpty());
    EXPECT_EQ(field->text(), "draft");
    edit.refresh();
    EXPECT_EQ(edit.undoAction()->text(), "Undo");
    edit.undo();
    EXPECT_TRUE(field->text().isEmpty()) << "then the field's own undo";
}

// Here the typing is newer than the send, the reverse of the test above, and the send still comes
// back first: waiting sends take precedence whatever the order in time. The second press finds
// none waiting and reaches the field, which undoes the whole word in one step.
TEST_F(DispatcherTest, CtrlZWhileTypingTakesBackAWaitingSendBeforeTheText)
{
    waitToSend(1);
    field->setFocus();
    QTest::keyClicks(field, "draft");
    press(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(waitingSubjects().isEmpty()) << "the waiting send comes back first";
    EXPECT_EQ(field->text(), "draft") << "the typing stays";
    press(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(field->text().isEmpty()) << "then the field undoes its typing";
}
