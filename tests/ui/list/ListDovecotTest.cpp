// Reading, starring, archiving and deleting from the list's own actions
// (hover buttons, the star, the Delete key) reach a real Dovecot.

#include "app/mail/LibraryMail.h"
#include "DovecotFixture.h"
#include "mail/settings/MailPreferences.h"
#include "ListFixture.h"
#include "mail/store/StoreDirectory.h"

#include "ui/list/MessageTable.h"
#include "ui/list/MessageTableModel.h"
#include "ui/palette/MovePalette.h"
#include "ui/menus/MoveToMenu.h"
#include "mail/store/FolderListing.h"
#include "mail/store/ListState.h"

#include <QMenu>

#include <QTest>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The helpers find a message by its Message-ID, on the server with serverCopy and in the table
// with rowOf. Uids and row numbers won't do: in IMAP a moved message gets a new uid in its new
// folder, and rows shift as mail leaves the list.
class ListDovecotTest : public WithDovecot<ListTest> {
protected:
    void TearDown() override
    {
        // The table was built over `rows`, so it has to go before the base fixtures take the rows
        // down.
        table.reset();
        WithDovecot::TearDown();
    }
    // Takes the Message-ID without its angle brackets and adds them for the comparison. Asks the
    // server anew on each call, for 50 messages of the folder, so it can be polled until a change
    // arrives.
    RemoteMessage serverCopy(const QString &path, const QByteArray &messageID)
    {
        for (const RemoteMessage &r : runTask(account.session->recentMessages(path, 50)).messages)
            if (r.messageID == QString::fromLatin1("<" + messageID + ">"))
                return r;
        return {};
    }
    // IMAP gives no message the uid 0, so 0 stands for the empty RemoteMessage that serverCopy
    // returns when nothing matched.
    bool onServer(const QString &path, const QByteArray &messageID) { return serverCopy(path, messageID).uid != 0; }
    // Counts from the rows as they are now, -1 when the message has none. Ask again after each
    // action instead of keeping the number.
    int rowOf(const QByteArray &messageID)
    {
        for (int row = 0; row < table->rowModel()->ids().size(); ++row)
            if (table->rowModel()->item(row).message->messageID == QString::fromLatin1("<" + messageID + ">"))
                return row;
        return -1;
    }
    // Clicks where the delegate places the button, so the hit testing of the row is covered along
    // with the action. The row is made the hovered one first, and the geometry is asked for with
    // true to match.
    void clickHover(int row, MessageSwipe::Action action)
    {
        table->setHoveredRow(row);
        const QList<RowHoverItem> items = table->hoverItems(row);
        const RowGeometry g = table->rowDelegate()->geometry(table->visualRect(table->rowModel()->index(row)),
                                                             table->rowModel()->item(row), true);
        // Items and button rectangles run in parallel: the index of the item with the action's
        // title is the index of its rectangle.
        for (int i = 0; i < items.size(); ++i)
            if (items[i].title == MessageSwipe::look(action).title) {
                // visualRect gives viewport coordinates, so the click goes to the viewport and not
                // to the table.
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, g.hoverButtons[i].center());
                return;
            }
        ADD_FAILURE() << "no hover button for the action";
    }

    DovecotAccount account;
    std::unique_ptr<MessageTable> table;
};

TEST_F(ListDovecotTest, ReadStarArchiveAndDeleteFromTheListReachTheServer)
{
    account = listedAccount(QStringLiteral("list"));
    // The mail goes in through the account's client, past the store; the reload below brings it
    // into the store before the table is built.
    appendAll(*account.client, QStringLiteral("INBOX"),
              {plainMessage("Read me", "read@list.test"), plainMessage("Star me", "star@list.test"),
               plainMessage("Archive me", "archive@list.test"), plainMessage("Delete me", "delete@list.test")});
    ASSERT_TRUE(runTask(store->folderListing().reload(QStringLiteral("a|INBOX"))));
    store->listState().selectMailbox(Mailbox::folder(QStringLiteral("a|INBOX")));
    // An action without a button here would make clickHover fail. Deleting is left out because it
    // is tested with the key.
    prefs->setHoverActions({SwipeAction::read, SwipeAction::star, SwipeAction::archive});
    makeRows();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(480, 600);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    ASSERT_EQ(table->rowModel()->ids().size(), 4);
    ASSERT_TRUE(store->directory().roleFolder(MailFolder::Role::archive, "a"));
    // Paths are looked up by role, so the test doesn't depend on what the server calls its
    // folders.
    const QString archive = store->directory().roleFolder(MailFolder::Role::archive, "a")->path;
    const QString trash = store->directory().roleFolder(MailFolder::Role::trash, "a")->path;

    clickHover(rowOf("read@list.test"), MessageSwipe::Action::read);
    EXPECT_TRUE(waitUntil([&] { return !serverCopy("INBOX", "read@list.test").isUnread; }, 20s));

    clickHover(rowOf("star@list.test"), MessageSwipe::Action::star);
    EXPECT_TRUE(waitUntil([&] { return serverCopy("INBOX", "star@list.test").isFlagged; }, 20s));
    // The row's star takes it off again.
    ASSERT_TRUE(waitUntil([&] { return rowOf("star@list.test") >= 0
                                       && table->rowModel()->item(rowOf("star@list.test")).message->isFlagged; }));
    // With no row hovered the star is there to click, and the geometry is asked for with false to
    // match.
    table->setHoveredRow(std::nullopt);
    const int starred = rowOf("star@list.test");
    const RowGeometry g = table->rowDelegate()->geometry(table->visualRect(table->rowModel()->index(starred)),
                                                         table->rowModel()->item(starred), false);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, g.star.center());
    EXPECT_TRUE(waitUntil([&] { return !serverCopy("INBOX", "star@list.test").isFlagged; }, 20s));

    clickHover(rowOf("archive@list.test"), MessageSwipe::Action::archive);
    // Both halves are needed: a message that was copied but not removed would pass the first
    // alone.
    EXPECT_TRUE(waitUntil([&] { return onServer(archive, "archive@list.test") && !onServer("INBOX", "archive@list.test"); }, 20s));

    const QString deleting = table->rowModel()->ids()[rowOf("delete@list.test")];
    // The key acts on the selection, so the message is chosen by id instead of being hovered.
    store->listState().setSelection({deleting});
    table->setFocus();
    QTest::keyClick(table.get(), Qt::Key_Delete);
    EXPECT_TRUE(waitUntil([&] { return onServer(trash, "delete@list.test") && !onServer("INBOX", "delete@list.test"); }, 20s));
    EXPECT_EQ(rowOf("delete@list.test"), -1);
}

TEST_F(ListDovecotTest, MovingFromTheMoveToMenuAndThePaletteReachesTheServer)
{
    account = listedAccount(QStringLiteral("moving"));
    appendAll(*account.client, QStringLiteral("INBOX"),
              {plainMessage("Menu", "menu@list.test"), plainMessage("Palette", "palette@list.test")});
    ASSERT_TRUE(runTask(store->folderListing().reload(QStringLiteral("a|INBOX"))));
    store->listState().selectMailbox(Mailbox::folder(QStringLiteral("a|INBOX")));
    makeRows();
    table = std::make_unique<MessageTable>(rows.get());
    table->resize(480, 600);
    table->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    ASSERT_EQ(table->rowModel()->ids().size(), 2);
    const auto archive = store->directory().roleFolder(MailFolder::Role::archive, "a");
    const auto trash = store->directory().roleFolder(MailFolder::Role::trash, "a");
    ASSERT_TRUE(archive && trash);

    // The row menu's Move To lists the account's folders by their titles.
    const QString byMenu = table->rowModel()->ids()[rowOf("menu@list.test")];
    // The menu has no parent, so the unique_ptr owns it.
    std::unique_ptr<QMenu> menu(MoveTo::makeMenu(store.get(), *store->directory().account("a"), {byMenu}, {}, nullptr));
    QAction *toArchive = nullptr;
    for (QAction *a : menu->actions())
        if (a->text() == archive->title())
            toArchive = a;
    ASSERT_TRUE(toArchive);
    // trigger() runs the action without opening the menu, so no popup has to be driven.
    toArchive->trigger();
    EXPECT_TRUE(waitUntil([&] { return onServer(archive->path, "menu@list.test") && !onServer("INBOX", "menu@list.test"); }, 20s));

    // The palette: typed, then Return.
    const QString byPalette = table->rowModel()->ids()[rowOf("palette@list.test")];
    bool closed = false;
    MovePaletteModel palette(LibraryMail(store.get()).palette, {byPalette}, [&] { closed = true; });
    palette.setQuery(trash->displayPath());
    // Checked before choosing, since chooseSelected() would otherwise move the message to
    // whichever folder came first.
    ASSERT_EQ(palette.selected(), trash->id());
    palette.chooseSelected();
    // Checked ahead of the wait for the server: the palette closes on the choice, not on the
    // finished move.
    EXPECT_TRUE(closed);
    EXPECT_TRUE(waitUntil([&] { return onServer(trash->path, "palette@list.test") && !onServer("INBOX", "palette@list.test"); }, 20s));
    // The choice is remembered for the next move.
    EXPECT_TRUE(store->preferences()->recentMoveFolders().contains(trash->id()));
}

} // namespace
