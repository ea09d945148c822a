// Moving messages from the list: the Move To menu in its two forms, the
// actions menu that holds the full one, the move palette (its model over a
// flat folder index, its keys) and the sheet that chooses Move To's folders.

#include "app/mail/LibraryMail.h"
#include "ListFixture.h"

#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/MoveChoices.h"
#include "support/TestSupport.h"
#include "ui/list/ListViews.h"
#include "ui/sidebar/SidebarViews.h"
#include "ui/window/RegisteredViews.h"
#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/list/MoveFoldersSheet.h"
#include "ui/palette/MovePalette.h"
#include "ui/menus/MoveToMenu.h"
#include "ui/menus/RowMenu.h"

#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace qb;
using namespace qb::test;

namespace {

// "—" a separator, "Title ▸" a submenu, "(off) Title" a disabled item, "§ Title" a heading.
QStringList titlesWithHeadings(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions()) {
        // A separator that carries text counts as a heading too, so "—" stands for those without
        // text. Either way the entry ends here and takes no arrow or "(off)" mark.
        if (a->isSeparator() || a->property("menuHeading").toBool()) {
            out << (a->text().isEmpty() ? QStringLiteral("—") : QStringLiteral("§ ") + a->text());
            continue;
        }
        QString t = a->text();
        if (a->menu())
            t += QStringLiteral(" ▸");
        // The prefix goes on after the arrow, so a disabled submenu would read "(off) Title ▸".
        if (!a->isEnabled())
            t = QStringLiteral("(off) ") + t;
        out << t;
    }
    return out;
}

// Keeps the order of the input, so comparing two of these lists checks the order of the folders as
// well as which ones they are.
QStringList folderIDs(const QList<MailFolder> &folders)
{
    QStringList out;
    for (const MailFolder &f : folders)
        out << f.id();
    return out;
}

} // namespace

// Fixture with two messages in account a's inbox and four custom folders added to the standard
// ones. Tests build menus against the store and hand them to keep(), which holds them until
// TearDown.
class MovingTest : public ListTest {
protected:
    void SetUp() override
    {
        ListTest::SetUp();
        standardAccounts();
        // setFolders is given the whole list, so the four new folders are appended to a copy of
        // the current one. "Travel/2026" gets no "Travel" folder beside it, while "Projects/Alpha"
        // has its parent; the menus treat the two cases differently.
        QList<MailFolder> folders = store->directory().folders();
        folders << makeFolder("a/Projects", "a", MailFolder::Role::custom, QStringLiteral("Projects"))
                << makeFolder("a/Projects/Alpha", "a", MailFolder::Role::custom, QStringLiteral("Projects/Alpha"))
                << makeFolder("a/Travel/2026", "a", MailFolder::Role::custom, QStringLiteral("Travel/2026"))
                << makeFolder("a/Receipts", "a", MailFolder::Role::custom, QStringLiteral("Receipts"));
        store->directoryChanges().setFolders(folders);
        m1 = makeMessage("a/INBOX", 1, "a", 0.1, [](MailMessageFields &f) {
            f.from = MailAddress(QStringLiteral("Zoe"), QStringLiteral("zoe@example.org"));
            f.messageID = QStringLiteral("<one@example.org>");
        });
        // The sender's address differs from that of m1 in letter case alone, which the actions
        // menu test needs to show that both count as one sender.
        m2 = makeMessage("a/INBOX", 2, "a", 0.2, [](MailMessageFields &f) {
            f.from = MailAddress(QStringLiteral("Zoe"), QStringLiteral("ZOE@example.org"));
            f.messageID = QStringLiteral("<two@example.org>");
        });
        put({m1, m2});
    }
    void TearDown() override
    {
        // The menus were built on the store, so they go before the base class takes its state
        // down. Left to the member's destructor, they would outlive TearDown.
        menus.clear();
        ListTest::TearDown();
    }
    // b takes appended mail, so it is offered under "Other Accounts".
    void openSessionOfB(bool appends = true)
    {
        // A second call puts a new session under the same ID, which is how a test switches b from
        // refusing appended mail to taking it.
        auto session = std::make_shared<FakeSession>();
        session->appendsRaw = appends;
        store->sessions().put(QStringLiteral("b"), session);
    }
    // Takes ownership and returns the same pointer, valid until TearDown. The menu must have no
    // parent that could delete it first, or it would be deleted twice.
    QMenu *keep(QMenu *menu)
    {
        menus.push_back(std::unique_ptr<QMenu>(menu));
        return menu;
    }
    // Dereferences the lookup unchecked, so the directory must hold account a when this is called.
    MailAccount accountA() { return *store->directory().account(QStringLiteral("a")); }

    // SetUp replaces both messages before a test body runs, adding the senders and message IDs
    // that these initial values lack.
    MailMessage m1 = makeMessage("a/INBOX", 1, "a");
    MailMessage m2 = makeMessage("a/INBOX", 2, "a");
    std::vector<std::unique_ptr<QMenu>> menus;
};

// ---- the Move To menu ----

TEST_F(MovingTest, ThePlainMenuListsRoleFoldersThenTheTreeAndTheOtherAccounts)
{
    // The callback writes to this local, but the kept menu lives until TearDown, so the search
    // item may be triggered only inside this test body.
    QStringList opened;
    QMenu *menu = keep(MoveTo::makeMenu(store.get(), accountA(), {m1.id()}, [&](const QStringList &ids) {
        opened = ids;
    }, nullptr));
    // Role folders come first in a fixed order, then the custom ones by name: Receipts stands
    // before Travel although SetUp added it last.
    EXPECT_EQ(titlesWithHeadings(menu), (QStringList{"Search Folders…", "—", "Inbox", "Drafts", "Sent", "Archive", "Spam", "Trash",
                                         "Projects ▸", "Receipts", "Travel ▸", "—", "Choose Folders…"}));
    // A folder with a child opens with itself; a path part that is no folder has no entry.
    EXPECT_EQ(titlesWithHeadings(submenu(menu, "Projects")), (QStringList{"Projects", "—", "Alpha"}));
    EXPECT_EQ(titlesWithHeadings(submenu(menu, "Travel")), (QStringList{"2026"}));
    // The folder the message is in stays enabled here, and nothing has an icon but labels.
    EXPECT_TRUE(item(menu, "Inbox")->isEnabled());
    EXPECT_TRUE(item(menu, "Inbox")->icon().isNull());

    item(menu, "Search Folders…")->trigger();
    EXPECT_EQ(opened, QStringList{m1.id()});
    // Triggered twice on purpose. The request for the same account is counted up to 2, so a
    // repeated choice can be told from the first one.
    item(menu, "Choose Folders…")->trigger();
    item(menu, "Choose Folders…")->trigger();
    ASSERT_TRUE(store->requests().moveFoldersRequest());
    EXPECT_EQ(store->requests().moveFoldersRequest()->accountID, "a");
    EXPECT_EQ(store->requests().moveFoldersRequest()->count, 2);

    // Other accounts need an open session that appends mail.
    openSessionOfB(false);
    // An open session is not enough: this one refuses appended mail, so account b stays out of the
    // menu.
    EXPECT_FALSE(titlesWithHeadings(keep(MoveTo::makeMenu(store.get(), accountA(), {m1.id()}, {}, nullptr))).contains("Other Accounts ▸"));
    openSessionOfB(true);
    QMenu *withB = keep(MoveTo::makeMenu(store.get(), accountA(), {m1.id()}, {}, nullptr));
    QMenu *others = submenu(withB, "Other Accounts");
    ASSERT_TRUE(others);
    ASSERT_EQ(titlesWithHeadings(others).size(), 1);
    // submenu() looks up the bare title, so the last two characters, the space and the arrow, are
    // cut off: "Name ▸" becomes "Name".
    EXPECT_EQ(titlesWithHeadings(submenu(others, titlesWithHeadings(others).first().chopped(2))).first(), "Inbox");
}

TEST_F(MovingTest, HiddenFoldersMoveUnderMoreFolders)
{
    // One folder of each kind: a parent with a visible child, a role folder, and a custom folder
    // without children.
    prefs->setHiddenMoveFolders({"a/Projects", "a/Spam", "a/Receipts"});
    QMenu *menu = keep(MoveTo::makeMenu(store.get(), accountA(), {m1.id()}, {}, nullptr));
    // Spam drops out between Archive and Trash, and Receipts out of the tree. Projects stays
    // because Alpha is still shown and needs a place to hang from.
    EXPECT_EQ(titlesWithHeadings(menu), (QStringList{"Search Folders…", "—", "Inbox", "Drafts", "Sent", "Archive", "Trash",
                                         "Projects ▸", "Travel ▸", "More Folders ▸", "—", "Choose Folders…"}));
    // The shown child keeps its parent as a plain submenu; the hidden parent is under More Folders.
    EXPECT_EQ(titlesWithHeadings(submenu(menu, "Projects")), (QStringList{"Alpha"}));
    // The role folder leads here too. Projects has no arrow, since its child is not hidden and so
    // is not listed under it.
    EXPECT_EQ(titlesWithHeadings(submenu(menu, "More Folders")), (QStringList{"Spam", "Projects", "Receipts"}));

    // Everything hidden: the account's part is More Folders alone.
    MailPreferences::StringSet all;
    // Collected from the directory instead of written out, so that no folder of account a is
    // missed, whichever ones the fixture sets up.
    for (const MailFolder &f : store->directory().accountFolders("a"))
        all.insert(f.id());
    prefs->setHiddenMoveFolders(all);
    EXPECT_EQ(titlesWithHeadings(keep(MoveTo::makeMenu(store.get(), accountA(), {m1.id()}, {}, nullptr))),
              (QStringList{"Search Folders…", "—", "More Folders ▸", "—", "Choose Folders…"}));
}

TEST_F(MovingTest, TheFullMenuOffersRecentFoldersAndDisablesTheFolderHoldingEverything)
{
    // No recent folder: the menu begins with the search.
    QMenu *plain = keep(new QMenu);
    // Adds to a menu the caller made, unlike makeMenu, which returns a new one.
    MoveTo::addFullItems(plain, store.get(), accountA(), {m1.id(), m2.id()}, {});
    EXPECT_EQ(titlesWithHeadings(plain).first(), "Search Folders…");
    // Positions 0 and 1 are the search and its separator, so 2 is the first folder. Inbox is
    // disabled because m1 and m2 are both in it. Taking a one-item slice makes a menu that is too
    // short fail the comparison instead of reading past the end.
    EXPECT_EQ(titlesWithHeadings(plain).mid(2, 1), QStringList{"(off) Inbox"});
    // Icons tell this full form from the plain one, whose folders have none.
    EXPECT_FALSE(item(plain, "Archive")->icon().isNull());

    openSessionOfB();
    // Five candidates for three places. Inbox falls out as the folder holding both messages, which
    // still leaves four, so the limit is put to the test as well. The one in b relies on the
    // session opened above.
    prefs->setRecentMoveFolders({"a/INBOX", "a/Receipts", "b/Archive", "a/Archive", "a/Projects/Alpha"});
    QMenu *menu = keep(new QMenu);
    MoveTo::addFullItems(menu, store.get(), accountA(), {m1.id(), m2.id()}, {});
    const QStringList shown = titlesWithHeadings(menu);
    // At most three, never the folder that holds every message, another
    // account's named.
    ASSERT_GE(shown.size(), 5);
    EXPECT_EQ(shown.first(), "§ Recent");
    // The heading is at 0, so the three recent folders are at 1 to 3 and the separator follows at
    // 4.
    QStringList recents = shown.mid(1, 3);
    recents.sort();
    EXPECT_FALSE(recents.contains("Inbox"));
    EXPECT_EQ(shown.at(4), "—");
    EXPECT_EQ(shown.at(5), "Search Folders…");
    const QString bName = store->directory().account("b")->displayName();
    // Reads as "if there is a dot, b's name stands before it". An entry without the dot belongs to
    // account a and passes.
    for (const QString &r : recents)
        EXPECT_TRUE(!r.contains(QStringLiteral(" · ")) || r.startsWith(bName + QStringLiteral(" · ")))
            << r.toStdString();
}

// ---- the actions menu ----

TEST_F(MovingTest, TheActionsMenuOffersEveryActionWithoutKeysAndTheFullMoveTo)
{
    prefs->setSmartInbox(false);
    RowMenuHooks hooks;
    QMenu *menu = keep(messageActionsMenu(store.get(), {m1.id()}, std::nullopt, hooks, nullptr));
    EXPECT_EQ(titlesWithHeadings(menu), (QStringList{"Reply", "Reply All", "Forward", "Forward as Original", "Add to Reminders",
                                         "Add to Calendar…", "Print…", "Add to Desktop", "—", "Mark as Read",
                                         "Star", "Pin", "Labels ▸", "Snooze ▸", "Add Sender to VIPs", "—",
                                         "Archive", "Move to Spam", "Move To ▸", "—", "Delete", "—",
                                         "Search Mail from zoe@example.org", "Delete All from zoe@example.org…"}));
    for (const QAction *a : menu->actions())
        EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
    // The disabled Inbox shows that this is the full form; the plain menu leaves the message's own
    // folder enabled.
    EXPECT_EQ(titlesWithHeadings(submenu(menu, "Move To")).mid(0, 3), (QStringList{"Search Folders…", "—", "(off) Inbox"}));

    // Two messages from one sender in different letter case: one sender; a
    // reply target gives the single-message group.
    QMenu *two = keep(messageActionsMenu(store.get(), {m1.id(), m2.id()}, m2.id(), hooks, nullptr));
    // The reply target alone brings the single-message group back, although two messages are
    // selected.
    EXPECT_EQ(titlesWithHeadings(two).first(), "Reply");
    EXPECT_TRUE(titlesWithHeadings(two).contains("Delete All from zoe@example.org…"));
    // Without one, several messages have no single-message group.
    EXPECT_EQ(titlesWithHeadings(keep(messageActionsMenu(store.get(), {m1.id(), m2.id()}, std::nullopt, hooks, nullptr))).first(),
              "Mark as Read");
    // Nothing to act on: an empty menu.
    EXPECT_TRUE(keep(messageActionsMenu(store.get(), {}, std::nullopt, hooks, nullptr))->actions().isEmpty());
}

TEST_F(MovingTest, TheActionsMenusSenderItemsCountEveryMessageAndVanishInTrash)
{
    prefs->setSmartInbox(false);
    // Sent from the address that belongs to account a, so the message counts as the user's own.
    const MailMessage own = makeMessage("a/INBOX", 3, "a", 0.3, [](MailMessageFields &f) {
        f.from = MailAddress(QStringLiteral("Me"), QStringLiteral("a@example.com"));
    });
    const MailMessage binned = makeMessage("a/Trash", 4, "a", 0.3, [](MailMessageFields &f) {
        f.from = MailAddress(QStringLiteral("Zoe"), QStringLiteral("zoe@example.org"));
    });
    put({own, binned});
    // The user's own mail counts here (the row menu leaves it out).
    EXPECT_TRUE(titlesWithHeadings(keep(messageActionsMenu(store.get(), {own.id()}, std::nullopt, {}, nullptr)))
                    .contains("Search Mail from a@example.com"));
    EXPECT_FALSE(titlesWithHeadings(keep(messageContextMenu(store.get(), {own.id()}, own.id(), {}, nullptr)))
                     .contains("Search Mail from a@example.com"));
    // Any message in Trash removes them; all in Trash delete permanently.
    EXPECT_FALSE(titlesWithHeadings(keep(messageActionsMenu(store.get(), {m1.id(), binned.id()}, std::nullopt, {}, nullptr)))
                     .contains("Search Mail from zoe@example.org"));
    EXPECT_TRUE(titlesWithHeadings(keep(messageActionsMenu(store.get(), {binned.id()}, std::nullopt, {}, nullptr)))
                    .contains("Delete Permanently"));
}

// ---- the move palette ----

TEST_F(MovingTest, ThePaletteFiltersAFlatIndexBuiltOncePerFolderChange)
{
    openSessionOfB();
    int closes = 0;
    MovePaletteModel model(LibraryMail(store.get()).palette, {m1.id()}, [&] { ++closes; });
    // Covers the empty query, a word typed letter by letter, two words matching different parts of
    // a path, capitals, a text without matches, blanks alone and a role folder.
    const char *texts[] = {"", "a", "ar", "arc", "archive", "proj alp", "ALPHA", "tr", "zzz", "  ", "inbox"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        model.setQuery(QString::fromUtf8(text));
        // The same folders in the same order as the store's own search.
        EXPECT_EQ(folderIDs(model.choices()), folderIDs(store->moveChoices().moveFolderChoices({m1.id()}, QString::fromUtf8(text), true)));
    }
    // Eleven queries have run by now and the index was still built once: typing filters it and
    // does not rebuild it.
    EXPECT_EQ(model.indexBuilds(), 1);
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder("a/Zebra", "a", MailFolder::Role::custom, QStringLiteral("Zebra"));
    // The model is not told of the change directly. The next query must find the new folder, at
    // the cost of exactly one more build.
    store->directoryChanges().setFolders(folders);
    model.setQuery(QStringLiteral("zeb"));
    EXPECT_EQ(folderIDs(model.choices()), QStringList{"a/Zebra"});
    EXPECT_EQ(model.indexBuilds(), 2);
    EXPECT_EQ(closes, 0);
}

TEST_F(MovingTest, ThePalettesHighlightFollowsTypingAndTheKeyboard)
{
    int closes = 0;
    MovePaletteModel model(LibraryMail(store.get()).palette, {m1.id()}, [&] { ++closes; });
    const QStringList all = folderIDs(model.choices());
    // The checks below read the first two entries, so a shorter list has to stop the test here.
    ASSERT_GE(all.size(), 3);
    EXPECT_EQ(model.selected(), all.first());
    model.moveSelection(-1);   // held at the top, still counted
    EXPECT_EQ(model.selected(), all.first());
    EXPECT_EQ(model.keyboardMoves(), 1);
    model.moveSelection(1);
    EXPECT_EQ(model.selected(), all.at(1));
    model.setQuery(model.query());   // the same text keeps the highlight
    EXPECT_EQ(model.selected(), all.at(1));
    model.setQuery(QStringLiteral("zzz"));
    // Without a match there is no selection at all, rather than a stale one from the earlier list.
    EXPECT_FALSE(model.selected());
    // With nothing to highlight, neither call has an effect: the count stays at the 2 moves made
    // above, and the palette does not close.
    model.moveSelection(1);
    model.chooseSelected();
    EXPECT_EQ(model.keyboardMoves(), 2);
    EXPECT_EQ(closes, 0);
    model.setQuery(QStringLiteral("receipts"));
    EXPECT_EQ(model.selected(), "a/Receipts");
    // Typing on until something matches highlights the first match.
    model.setQuery(QStringLiteral("zzz"));
    model.setQuery(QString());
    EXPECT_EQ(model.selected(), all.first());
    model.chooseSelected();
    EXPECT_EQ(closes, 1);

    // One account: the path; two: the account's name first.
    const MailFolder alpha = *store->directory().folder("a/Projects/Alpha");
    EXPECT_EQ(model.title(alpha), store->directory().account("a")->displayName() + QStringLiteral(" · Projects / Alpha"));
    // The preferences and the store's directory are updated one after the other. The same model
    // then gives the shorter title, so the number of accounts is looked at when the title is asked
    // for, not when the model is made.
    prefs->setMailAccounts({makeAccount(QStringLiteral("a"), QStringLiteral("a@example.com"))});
    store->directoryChanges().setAccounts(prefs->mailAccounts());
    EXPECT_EQ(model.title(alpha), alpha.displayPath());
}

TEST_F(MovingTest, ThePalettesKeysMoveChooseAndClose)
{
    QWidget window;
    window.resize(900, 700);
    int closes = 0;
    // The window is the parent and deletes the palette. The callback merely counts, so the palette
    // stays usable after a close and one test can try several ways of closing it.
    auto *palette = new MovePalette(LibraryMail(store.get()).palette, {m1.id(), m2.id()}, [&] { ++closes; }, &window);
    window.show();
    EXPECT_EQ(palette->field()->placeholderText(), "Move 2 messages to folder");
    EXPECT_LE(palette->card()->width(), 520);
    EXPECT_EQ(palette->list()->height(), 320);
    const QStringList all = folderIDs(palette->model()->choices());
    // Shift held down does not stop the arrow key from moving: the highlight goes from entry 0 to
    // entry 1.
    QTest::keyClick(palette->field(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(palette->model()->selected(), all.at(1));
    // Control+P is the way up, back from entry 1 to entry 0. With Control the letter does not
    // reach the field.
    QTest::keyClick(palette->field(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(palette->model()->selected(), all.at(0));
    // Plain N types into the field.
    QTest::keyClicks(palette->field(), "n");
    EXPECT_EQ(palette->model()->query(), "n");
    // The query is now "nqqq", which matches no folder, so Return has nothing to choose and must
    // leave the palette open.
    QTest::keyClicks(palette->field(), "qqq");
    EXPECT_TRUE(palette->model()->choices().isEmpty());
    QTest::keyClick(palette->field(), Qt::Key_Return);
    EXPECT_EQ(closes, 0);
    // Clears the whole text, and the model's query has to follow the field; otherwise the list
    // would still be filtered by "nqqq".
    QTest::keyClick(palette->field(), Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(palette->field()->text(), QString());
    EXPECT_EQ(palette->model()->query(), QString());
    QTest::keyClick(palette->field(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    // A click beside the card closes without moving.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(5, 690));
    EXPECT_EQ(closes, 2);
}

// ---- the move-folders sheet ----

TEST_F(MovingTest, TheSheetHidesAndShowsTheAccountsFoldersOnly)
{
    // A folder of the other account is hidden beforehand, to show that nothing done in this sheet
    // for account a touches it.
    prefs->setHiddenMoveFolders({"b/Spam"});
    MoveFoldersSheet sheet(store.get(), prefs.get(), accountA());
    ASSERT_EQ(sheet.list()->count(), int(store->directory().accountFolders("a").size()));
    EXPECT_EQ(sheet.list()->item(0)->text(), "Inbox");
    // A checked row is a shown folder. Unchecking rows 1 and 0 writes Drafts and Inbox to the
    // preferences at once, without pressing Done, and b/Spam stays in the set.
    sheet.list()->item(1)->setCheckState(Qt::Unchecked);
    sheet.list()->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(prefs->hiddenMoveFolders(), (MailPreferences::StringSet{"a/INBOX", "a/Drafts", "b/Spam"}));
    // Checked through the menu, which must end up as it does when the preference is set directly:
    // the account's part shrinks to More Folders.
    sheet.button("Hide All")->click();
    EXPECT_EQ(titlesWithHeadings(keep(MoveTo::makeMenu(store.get(), accountA(), {m1.id()}, {}, nullptr))),
              (QStringList{"Search Folders…", "—", "More Folders ▸", "—", "Choose Folders…"}));
    for (int i = 0; i < sheet.list()->count(); ++i)
        EXPECT_EQ(sheet.list()->item(i)->checkState(), Qt::Unchecked);
    // Takes out account a's folders alone. Emptying the whole set would also bring back b/Spam.
    sheet.button("Show All")->click();
    EXPECT_EQ(prefs->hiddenMoveFolders(), MailPreferences::StringSet{"b/Spam"});
}

// Each swipe action that runs is one "swiped" event, named by its word.
TEST_F(MovingTest, ASwipeActionRecordsItsUsageEvent)
{
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    MessageTable table(&makeRows());
    table.resize(420, 500);
    table.show();
    // The rows arrive after the table is shown, and perform() below acts on row 0, so the test
    // waits for both messages first.
    ASSERT_TRUE(waitUntil([&] { return table.rowModel()->rowCount() == 2; }));
    QList<std::pair<QString, QVariantMap>> events;
    // The hook captures a local by reference while the store lives on until TearDown, which is why
    // it is reset at the end of the test.
    store->hooks().onAnalytics = [&](const QString &event, const QVariantMap &properties) { events.append({event, properties}); };
    for (const auto action : {MessageSwipe::Action::star, MessageSwipe::Action::read}) {
        // Cleared on each pass, so the size of 1 below counts the events of this action alone.
        events.clear();
        table.perform(action, 0);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.first().first, QStringLiteral("swiped"));
        EXPECT_EQ(events.first().second.value(QStringLiteral("action")).toString(), MessageSwipe::rawValue(action));
    }
    store->hooks().onAnalytics = nullptr;
}

TEST_F(MovingTest, TheMoveSwipePopsUpMoveToAndTheFramesSheetIsTheListsOwn)
{
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    MessageTable table(&makeRows());
    table.resize(420, 500);
    table.show();
    ASSERT_TRUE(waitUntil([&] { return table.rowModel()->rowCount() == 2; }));
    table.perform(MessageSwipe::Action::move, 0);
    QMenu *popped = nullptr;
    // The menu comes up some time after the swipe, and the table may own other menus that are not
    // open, so the search is repeated until a visible one turns up.
    ASSERT_TRUE(waitUntil([&] {
        for (QMenu *m : table.findChildren<QMenu *>())
            if (m->isVisible())
                popped = m;
        return popped != nullptr;
    }));
    EXPECT_EQ(titlesWithHeadings(popped).first(), "Search Folders…");
    EXPECT_EQ(titlesWithHeadings(popped).last(), "Choose Folders…");
    // Closed before the table goes out of scope, so that no popup is left open during the rest of
    // the test.
    popped->close();

    // "Choose Folders…" reaches the frame as a sheet the list presents.
    RegisteredViews views;
    // Both sets of views are registered, as the title asks whose sheet it is: the request must
    // still end in the list's MoveFoldersSheet.
    addSidebarViews(views, store.get());
    addListViews(views, store.get());
    FrameContext context;
    context.preferences = prefs.get();
    QWidget window;
    FrameSheet sheet;
    sheet.kind = FrameSheet::Kind::moveFolders;
    sheet.account = accountA();
    int closed = 0;
    // The sheet is looked up among the window's children afterwards, so it has to be created under
    // the parent passed here.
    views.presentSheet(sheet, context, &window, [&](const SheetResult &) { ++closed; });
    auto *shown = window.findChild<MoveFoldersSheet *>();
    ASSERT_TRUE(shown);
    // Done reports back through the callback, once, which is how the presenter learns that the
    // sheet has finished.
    shown->button("Done")->click();
    EXPECT_EQ(closed, 1);
}
