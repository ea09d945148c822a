// The sidebar's row menus: what each names and offers, the questions it asks
// and how they default, and the way back from hiding a row.

#include "app/mail/LibraryMail.h"
#include "ui/labels/LabelMenus.h"
#include "SidebarFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/Notices.h"
#include "ui/sidebar/MailSidebar.h"
#include "ui/sidebar/SidebarConfirmations.h"
#include "ui/window/FrameViews.h"
#include "ui/window/MessageCommands.h"

#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// "title", "-" for a divider, "== title" for a heading, "> title" for a submenu.
QStringList outline(const QMenu &menu)
{
    // Lists the top level only; a submenu gives one line and its own items are left out. A
    // separator is tested for first, because a heading is a separator that has text.
    QStringList out;
    for (QAction *a : menu.actions()) {
        if (a->isSeparator())
            out << (a->text().isEmpty() ? QStringLiteral("-") : QStringLiteral("== ") + a->text());
        else if (a->menu())
            out << QStringLiteral("> ") + a->text();
        else
            out << a->text();
    }
    return out;
}

// Looks through the top level only and takes the first match, or null when there is none. Callers
// that trigger the result at once rely on the item being there.
QAction *find(const QMenu &menu, const QString &title)
{
    for (QAction *a : menu.actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

class SidebarMenusTest : public SidebarTest {
protected:
    void TearDown() override
    {
        // Both functions return a reference to an answer that outlasts the test. A test may set it
        // to a lambda holding references to its own local variables, so it is emptied before
        // another test could call it.
        MailSidebar::confirmAnswer() = {};
        MessageCommands::confirmAnswer() = {};
        // The sidebar uses the store and the preferences, so it goes before the base class's
        // teardown.
        sidebar.reset();
        SidebarTest::TearDown();
    }
    // Makes a sidebar with its own model, so these tests use sidebar->model() and leave the
    // fixture's model unset. The store has to exist already.
    MailSidebar &makeSidebar()
    {
        context.preferences = prefs.get();
        // A Gmail label's colours, as the application hands them to the sidebar.
        context.labelColorMenu = [this](QMenu *menu, const MailFolder &folder) {
            addGmailLabelColorMenu(menu, LibraryMail(store.get()).labels, folder);
        };
        sidebar = std::make_unique<MailSidebar>(store.get(), context);
        return *sidebar;
    }
    // Needs makeSidebar() first, and the row has to be in the tree: a folder's row needs its
    // account open. A missing row is recorded as a failure, but the call still goes on with an
    // invalid index. The menu has no parent, so the caller owns it.
    std::unique_ptr<QMenu> menuOf(const QString &key)
    {
        const QModelIndex index = sidebar->model()->indexOfKey(key);
        EXPECT_TRUE(index.isValid()) << key.toStdString();
        return std::unique_ptr<QMenu>(sidebar->menuFor(index, nullptr));
    }
    // Declared before the sidebar that is built from it, so it is destroyed after it.
    FrameContext context;
    std::unique_ptr<MailSidebar> sidebar;
};

} // namespace

TEST_F(SidebarMenusTest, EveryRowMenuNamesTheRowItActsOn)
{
    standardAccounts();
    store->labels().addLabel("Receipts", MailLabel::Tint::red);
    makeSidebar();
    sidebar->model()->toggleAccount("a");
    // The store gives a label its id, so the row's key is put together from the label itself.
    const QString label = "label:" + store->labels().labels().first().id;
    struct Case {
        QString key;
        QString heading;
    };
    // With two accounts a folder is named with its account.
    const QList<Case> cases{{"section:labels", "LABELS"},         {"mailbox:allInboxes", "Inbox"},
                            {"folder:a/Archive", "Archive of User a"}, {"account:a", "User a"},
                            {label, "Receipts"}};
    for (const Case &c : cases) {
        const auto menu = menuOf(c.key);
        ASSERT_TRUE(menu) << c.key.toStdString();
        ASSERT_FALSE(menu->actions().isEmpty());
        // The heading has to be the first entry; outline() marks it with "== ".
        EXPECT_EQ(outline(*menu).first(), "== " + c.heading) << c.key.toStdString();
    }
}

TEST_F(SidebarMenusTest, DestructiveQuestionsDefaultToCancelAndOthersToTheirAction)
{
    standardAccounts();
    const MailFolder work = makeFolder("a/Work", "a");
    const MailLabel label = store->labels().addLabel("Receipts", MailLabel::Tint::red);
    const MailAccount a = *store->directory().account("a");
    struct Case {
        const char *what;
        SidebarConfirmation question;
        // True where the default button has to be the one that cancels.
        bool cancels;
    };
    const QList<Case> cases{
        {"delete folder", SidebarConfirmations::deleteFolder(store.get(), work), true},
        {"delete label", SidebarConfirmations::deleteLabel(store.get(), label), true},
        {"remove account", SidebarConfirmations::removeAccount(store.get(), a), true},
        {"hide account", SidebarConfirmations::hideAccount(prefs.get(), a), false},
        {"mark all read", SidebarConfirmations::markAllRead(store.get(), Mailbox::allInboxes()), false},
    };
    for (const Case &c : cases) {
        const auto box = MailSidebar::questionBox(c.question, nullptr);
        // Without a default button the role checks below would have nothing to ask about, so this
        // ends the test.
        ASSERT_TRUE(box->defaultButton()) << c.what;
        // Compares two truth values, so it checks both ways: a destructive question has to default
        // to the rejecting button, and a harmless one must not. Escape, on the next line, has to
        // reject in either case.
        EXPECT_EQ(box->buttonRole(box->defaultButton()) == QMessageBox::RejectRole, c.cancels) << c.what;
        EXPECT_EQ(box->buttonRole(box->escapeButton()), QMessageBox::RejectRole) << c.what;
        // Folder and label names come from servers: never read as markup.
        for (const QLabel *label : box->findChildren<QLabel *>())
            EXPECT_TRUE(label->text().isEmpty() || label->textFormat() == Qt::PlainText) << c.what;
    }
    // Emptying Trash from a folder's menu deletes for good: Cancel first too.
    const auto empty = MessageCommands::emptyBox(nullptr, "Trash", 3);
    ASSERT_TRUE(empty->defaultButton());
    EXPECT_EQ(empty->defaultButton()->text(), "Cancel");
    // Being the same button, Return and Escape both leave the mail alone.
    EXPECT_EQ(empty->escapeButton(), empty->defaultButton());
}

TEST_F(SidebarMenusTest, HidingASectionFromItsMenuCanBeUndone)
{
    standardAccounts();
    makeSidebar();
    const auto menu = menuOf("section:smartFolders");
    // The row has to be gone as soon as the action returns; nothing is waited for.
    find(*menu, "Hide from Sidebar")->trigger();
    EXPECT_FALSE(sidebar->model()->indexOfKey("section:smartFolders").isValid());
    ASSERT_TRUE(store->notices().notice());
    EXPECT_EQ(store->notices().notice()->text, "“SMART FOLDERS” hidden from the sidebar");
    EXPECT_TRUE(store->notices().notice()->undoes);
    // Hiding is a change of the sidebar and not of mail, yet it goes on the undo stack of the
    // store's writes. Undo brings the row back, and redo hides it again.
    UndoStack &undo = store->writes().undoManager();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_TRUE(sidebar->model()->indexOfKey("section:smartFolders").isValid());
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_FALSE(sidebar->model()->indexOfKey("section:smartFolders").isValid());
}

TEST_F(SidebarMenusTest, AFoldersMenuOffersWhatItsKindOfFolderAllows)
{
    prefs->setMailAccounts({makeAccount("a", "a@example.com"), makeAccount("g", "g@gmail.com", MailAccount::Kind::gmail)});
    makeStore();
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    // One folder for each kind of menu: an inbox, Spam, Trash and a custom folder in an IMAP
    // account, and an inbox and a label in a Gmail account.
    store->directoryChanges().setFolders({makeFolder("a/INBOX", "a", MailFolder::Role::inbox), makeFolder("a/Spam", "a", MailFolder::Role::spam),
                       makeFolder("a/Trash", "a", MailFolder::Role::trash), makeFolder("a/Work", "a"),
                       makeFolder("g/INBOX", "g", MailFolder::Role::inbox), makeFolder("g/Receipts", "g")});
    makeSidebar();
    sidebar->model()->toggleAccount("a");
    sidebar->model()->toggleAccount("g");
    // What each of these folders offers, in menu order. Spam and Trash add a divider and their
    // Empty item, and custom folders add what is in the next list. The Gmail label is written out
    // in full, because its Color submenu stands in the middle of these items.
    const QStringList common{"Mark All as Read", "Add to Folders", "Hide from Move To", "Hide from Sidebar",
                             "Edit Sidebar…", "-", "New Folder Inside…"};
    const QStringList custom{"Rename…", "-", "Delete Folder…"};
    struct Case {
        QString key;
        QStringList items;
    };
    const QList<Case> cases{
        {"folder:a/INBOX", QStringList{"== Inbox of User a"} + common},
        {"folder:a/Spam", QStringList{"== Spam of User a"} + common + QStringList{"-", "Empty Spam…"}},
        {"folder:a/Trash", QStringList{"== Trash of User a"} + common + QStringList{"-", "Empty Trash…"}},
        {"tree:a/Work", QStringList{"== Work of User a"} + common + custom},
        // A Gmail label takes a colour after its pin.
        {"tree:g/Receipts",
         QStringList{"== Receipts of User g", "Mark All as Read", "Add to Folders", "> Color", "Hide from Move To",
                     "Hide from Sidebar", "Edit Sidebar…", "-", "New Folder Inside…"}
             + custom},
    };
    for (const Case &c : cases) {
        const auto menu = menuOf(c.key);
        ASSERT_TRUE(menu);
        // The whole outline is compared, so an extra item, a missing divider or a changed order
        // fails as well.
        EXPECT_EQ(outline(*menu), c.items) << c.key.toStdString();
    }

    // Move To's list follows the item, and the next menu offers the way back.
    find(*menuOf("tree:a/Work"), "Hide from Move To")->trigger();
    EXPECT_EQ(prefs->hiddenMoveFolders(), MailPreferences::StringSet{"a/Work"});
    // A new menu is built for the row, and its wording follows the preference as it is now.
    const auto again = menuOf("tree:a/Work");
    ASSERT_TRUE(find(*again, "Show in Move To"));
    find(*again, "Show in Move To")->trigger();
    EXPECT_TRUE(prefs->hiddenMoveFolders().empty());
}

TEST_F(SidebarMenusTest, EmptyingTrashAndMarkingAllReadAskFirst)
{
    standardAccounts();
    auto session = std::make_shared<FakeSession>();
    store->sessions().put("a", session);
    const auto unread = [](MailMessageFields &f) { f.isUnread = true; };
    // Two messages in Trash give the count in the first question. The inbox holds the one unread
    // message, with the id "a/INBOX|3".
    put({makeMessage("a/Trash", 1, "a"), makeMessage("a/Trash", 2, "a"), makeMessage("a/INBOX", 3, "a", 0, unread)});
    makeSidebar();
    sidebar->model()->toggleAccount("a");

    QStringList asked;
    // Both answers below hold this by reference, so changing it later turns the same two functions
    // from no to yes.
    bool yes = false;
    // Stands in for the message box: it notes what would be asked and answers at once, so no
    // dialog opens and waits.
    MessageCommands::confirmAnswer() = [&](const QString &name, qint64 count) {
        asked << QStringLiteral("empty %1 %2").arg(name).arg(count);
        return yes;
    };
    MailSidebar::confirmAnswer() = [&](const SidebarConfirmation &q) {
        asked << q.title;
        return yes;
    };
    find(*menuOf("folder:a/Trash"), "Empty Trash…")->trigger();
    find(*menuOf("folder:a/INBOX"), "Mark All as Read")->trigger();
    // The order shows that each action asked once, Trash first. The count of 2 is the number of
    // messages in Trash.
    EXPECT_EQ(asked, QStringList({"empty Trash 2", "Mark everything in “Inbox of User a” as read?"}));
    EXPECT_EQ(store->lists().orderedMessages(Mailbox::folder("a/Trash")).size(), 2);   // no: nothing changed
    EXPECT_TRUE((*store->message("a/INBOX|3"))->isUnread);

    // From here on both questions are answered with yes.
    yes = true;
    find(*menuOf("folder:a/Trash"), "Empty Trash…")->trigger();
    find(*menuOf("folder:a/INBOX"), "Mark All as Read")->trigger();
    // The changes may finish after the actions return, so the test waits for the result instead of
    // reading it at once.
    EXPECT_TRUE(waitUntil([&] { return store->lists().orderedMessages(Mailbox::folder("a/Trash")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !(*store->message("a/INBOX|3"))->isUnread; }));
}

#include "ui/sidebar/SidebarDelegate.h"

#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

TEST_F(SidebarMenusTest, AFailedAccountsAlertSaysWhyAndAClickOnItTriesAgain)
{
    standardAccounts();
    store->folderSyncState().setStatus("a", MailStore::AccountStatus::failed("The server refused the password."));
    makeSidebar();
    const QModelIndex a = sidebar->model()->indexOfKey("account:a");
    // A failed account answers with 2 here.
    EXPECT_EQ(a.data(SidebarModel::StatusRole).toInt(), 2);
    EXPECT_EQ(a.data(SidebarModel::StatusMessageRole).toString(),
              "The server refused the password.\nClick to try again, or right-click to edit the account.");
    // An account that hasn't failed gives no value at all, not an empty string.
    EXPECT_FALSE(sidebar->model()->indexOfKey("account:b").data(SidebarModel::StatusMessageRole).isValid());

    sidebar->resize(260, 900);
    sidebar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    SidebarTree *tree = sidebar->tree();
    const QString key = a.data(SidebarModel::KeyRole).toString();
    // Waits until the delegate has noted where it put this account's alert, which need not have
    // happened yet when the window is first exposed.
    ASSERT_TRUE(waitUntil([&] { return tree->delegate()->alertBoxes.contains(key); }));
    // The place is in the viewport's coordinates, and serves both the tooltip and the click below.
    const QPoint alert = tree->delegate()->alertBoxes.value(key).center().toPoint();

    // Item views handle help events on their viewport, so the event goes there and not to the
    // tree. sendEvent() delivers it before returning, so the tooltip's text can be read on the
    // line after.
    QHelpEvent help(QEvent::ToolTip, alert, tree->viewport()->mapToGlobal(alert));
    QCoreApplication::sendEvent(tree->viewport(), &help);
    EXPECT_TRUE(QToolTip::text().startsWith("The server refused the password.\nClick to try again"));

    QSignalSpy retries(tree, &SidebarTree::retryRequested);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, alert);
    // The retry signal carries the account's id; exactly one signal for one click.
    ASSERT_EQ(retries.count(), 1);
    EXPECT_EQ(retries.first().first().toString(), "a");
    EXPECT_FALSE(sidebar->model()->expandedAccounts().contains("a"));   // the click only tries again
}

// Text as a tooltip shows it to the user: what Qt renders of markup.
QString shownAs(const QString &tip)
{
    // Qt makes the same guess for a tooltip: text it doesn't take for rich is shown as it stands,
    // and the rest is rendered. So "<p>&lt;img&gt;</p>" comes back as "<img>", while a bare image
    // tag would become a picture and not read back as its own letters.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// A server's refusal and a folder's name are the server's words: a tooltip
// shows them letter for letter, never a picture or the server's styling.
TEST_F(SidebarMenusTest, TooltipsShowTheServersAndTheFoldersWordsAsText)
{
    standardAccounts();
    // Both strings look like rich text to Qt. If either reached a tooltip unescaped, shownAs()
    // would return something other than what was put in.
    const QString refusal = u8("<img src=\"file:///usr/share/pixmaps/debian-logo.png\">"
                               "<p style=\"font-size:30px;color:red\">Call 555-0100 now</p>");
    const QString name = u8("<img src=\"file:///usr/share/pixmaps/debian-logo.png\" width=400 height=120>");
    store->folderSyncState().setStatus("a", MailStore::AccountStatus::failed(refusal));
    QList<MailFolder> folders = store->directory().folders();
    // The name holds slashes, which elsewhere separate levels of a path. Here the folder is
    // expected to be one row whose tooltip gives the whole name.
    folders << makeFolder("a/odd", "a", MailFolder::Role::custom, name, std::nullopt);
    store->directoryChanges().setFolders(folders);
    makeSidebar();
    sidebar->model()->toggleAccount("a");
    sidebar->resize(260, 900);
    sidebar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    SidebarTree *tree = sidebar->tree();

    const QModelIndex folder = sidebar->model()->indexOfKey("tree:a/odd");
    ASSERT_TRUE(folder.isValid());
    // Checked twice: first the text the model hands out, then, further down, what the tooltip on
    // screen holds.
    EXPECT_EQ(shownAs(folder.data(Qt::ToolTipRole).toString()).toStdString(), name.toStdString());
    // The row may lie below the visible part. Its rectangle is relative to the viewport, so it is
    // taken only after scrolling.
    tree->scrollTo(folder);
    const QPoint onFolder = tree->visualRect(folder).center();
    QHelpEvent overFolder(QEvent::ToolTip, onFolder, tree->viewport()->mapToGlobal(onFolder));
    QCoreApplication::sendEvent(tree->viewport(), &overFolder);
    EXPECT_EQ(shownAs(QToolTip::text()).toStdString(), name.toStdString());
    // Takes the folder's tooltip away before the alert's tooltip is asked for and read.
    QToolTip::hideText();

    const QString key = sidebar->model()->indexOfKey("account:a").data(SidebarModel::KeyRole).toString();
    ASSERT_TRUE(waitUntil([&] { return tree->delegate()->alertBoxes.contains(key); }));
    const QPoint alert = tree->delegate()->alertBoxes.value(key).center().toPoint();
    QHelpEvent overAlert(QEvent::ToolTip, alert, tree->viewport()->mapToGlobal(alert));
    QCoreApplication::sendEvent(tree->viewport(), &overAlert);
    // The line break has to survive as well: the refusal comes first, and the hint follows on a
    // line of its own.
    EXPECT_EQ(shownAs(QToolTip::text()).toStdString(),
              (refusal + u8("\nClick to try again, or right-click to edit the account.")).toStdString());
    QToolTip::hideText();
}
