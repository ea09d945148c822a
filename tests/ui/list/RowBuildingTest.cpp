// The rows of the selected mailbox: the row limit and its paging, the raise
// that brings a selected row in, the kinds of rows, the settle window, and
// the actions that go back to the store.

#include "ListFixture.h"

#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Searches.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/NewMail.h"
#include "ui/list/ListStates.h"
#include "ui/list/MessageListRows.h"
#include "ui/window/RowPlaces.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

class RowBuildingTest : public ListTest {
protected:
    // Threads of two in a's inbox (a message and the reply to it) and, every
    // `sentEvery` messages, the user's own reply in Sent. `edit` sets further
    // fields of the inbox message with its index, and of the own replies
    // with -1.
    QList<MailMessage> threads(int count, int sentEvery, const std::function<void(int, MailMessageFields &)> &edit)
    {
        QList<MailMessage> mail;
        for (int i = 0; i < count; ++i)
            mail << makeMessage("a/INBOX", quint32(i + 1), "a", i * 0.01, [&](MailMessageFields &f) {
                f.subject = QStringLiteral("Thread %1").arg(i / 2);
                f.messageID = QStringLiteral("<t%1@example.com>").arg(i);
                if (i % 2)
                    f.inReplyTo = QStringLiteral("<t%1@example.com>").arg(i - 1);
                edit(i, f);
            });
        for (int i = 0; i < count; i += sentEvery)
            mail << makeMessage("a/Sent", quint32(1000 + i), "a", i * 0.01 - 0.001, [&](MailMessageFields &f) {
                f.subject = QStringLiteral("Re: Thread %1").arg(i / 2);
                f.from = MailAddress("Me", "a@example.com");
                f.messageID = QStringLiteral("<r%1@example.com>").arg(i);
                f.inReplyTo = QStringLiteral("<t%1@example.com>").arg(i);
                edit(-1, f);
            });
        return mail;
    }
};

TEST_F(RowBuildingTest, TheRowLimitPagesByThreeHundred)
{
    standardAccounts();
    put(inbox(1000));
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    for (int shown : {300, 600, 900, 1000}) {
        EXPECT_EQ(rows->content().rows.size(), shown);
        EXPECT_EQ(rows->content().hasMore, shown < 1000);
        rows->moreRows();
    }
    // Another mailbox starts from 300 again.
    store->listState().selectMailbox(Mailbox::allInboxes());
    EXPECT_EQ(rows->rowLimit(), 300);
}

// A long grouped list shows a page of its conversations: the rows hold
// those alone, in a list just as long, not in a copy as long as the
// store's list with the room it keeps for new mail at the front.
TEST_F(RowBuildingTest, ThePagesConversationsAreHeldInAListOfTheirLength)
{
    standardAccounts();
    const Mailbox inboxBox = Mailbox::folder("a/INBOX");
    store->lists().setGroupsOnWorkerFrom(1 << 20);
    put(threads(10000, 20000, [](int, MailMessageFields &) {}));
    store->listState().selectMailbox(inboxBox);
    store->listState().setGroupsConversations(true);
    makeRows();
    for (const qsizetype shown : {300, 600}) {
        const QList<Conversation> all = store->lists().conversations(inboxBox);
        ASSERT_EQ(all.size(), 5000);
        const ListContent &c = rows->content();
        ASSERT_TRUE(c.conversations);
        ASSERT_EQ(c.conversations->size(), shown);
        EXPECT_EQ(*c.conversations, all.first(shown));
        EXPECT_LE(c.conversations->capacity(), shown + shown / 8);
        rows->moreRows();
    }
}

TEST_F(RowBuildingTest, ASelectedRowBelowTheLimitIsBroughtInWithFiftyBelowIt)
{
    standardAccounts();
    const QList<MailMessage> mail = inbox(1000);
    put(mail);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    makeRows();
    const QStringList order = rowIDs();
    store->listState().setSelection({mail[10].id()});
    EXPECT_EQ(rows->content().rows.size(), 300);
    // From outside the list: the raise shows it without a new limit...
    store->listState().setSelection({store->lists().visibleMessages(Mailbox::folder("a/INBOX"))[700].id()});
    EXPECT_EQ(rows->content().rows.size(), 750);
    // ...and the reveal grows the limit so it stays.
    EXPECT_EQ(rows->rowLimit(), 750);
    EXPECT_TRUE(rows->content().ids.contains(*store->listState().selection().begin()));
}

// A grouped list finds where a selection lies from the conversations'
// groups, walking no row: in its page or outside it (an Undo puts the
// selection back below the page), and also when the selection just left the
// list (a move, before the selection follows), where the walk went through
// every row of a long list for nothing.
TEST_F(RowBuildingTest, AGroupedListFindsASelectionWithoutWalkingItsRows)
{
    standardAccounts();
    const Mailbox inboxBox = Mailbox::folder("a/INBOX");
    store->lists().setGroupsOnWorkerFrom(1 << 20);
    put(threads(4000, 8000, [](int, MailMessageFields &) {}));
    store->listState().selectMailbox(inboxBox);
    store->listState().setGroupsConversations(true);
    makeRows();
    ASSERT_EQ(rows->content().rows.size(), 300);
    const quint64 walked = MessageListRows::rowsWalkedForSelection();
    const QList<Conversation> all = store->lists().conversations(inboxBox);
    // The row selected, the rows shown after: in the page nothing is raised.
    const struct {
        qsizetype row;
        qsizetype shown;
    } cases[] = {{0, 300}, {299, 300}, {150, 300}, {300, 350}, {1200, 1250}};
    for (const auto &c : cases) {
        store->listState().setSelection({all.at(c.row).messages.last().id()});
        EXPECT_EQ(rows->content().rows.size(), c.shown) << c.row;
        EXPECT_EQ(rows->rowLimit(), c.shown) << c.row;
        EXPECT_EQ(MessageListRows::rowsWalkedForSelection(), walked) << c.row;
    }
    const Conversation far = all.at(1200);
    // The selected message archived, the selection not yet moved on: in no row.
    store->listState().setSelection({far.messages.first().id()});
    changeStored(far.messages.first().id(), {}, [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
    changeStored(far.messages.last().id(), {}, [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
    EXPECT_EQ(store->lists().conversations(inboxBox).size(), 1999);
    EXPECT_EQ(rows->content().rows.size(), 1250);
    EXPECT_EQ(MessageListRows::rowsWalkedForSelection(), walked);
}

TEST_F(RowBuildingTest, RowKindsFillCountsIdsAndSwipeFacts)
{
    standardAccounts();
    QList<MailMessage> mail;
    mail << makeMessage("a/Archive", 1, "a") << makeMessage("a/INBOX", 2, "a", 0, [](MailMessageFields &f) {
        f.isFlagged = true;
        f.isUnread = false;
    });
    put(mail);
    makeRows();
    RowKinds kinds(*store, Mailbox::allInboxes(), Date::fromSecondsSince1970(1700000000));
    const MessageListItem archived = kinds.messageRow(mail[0]);
    EXPECT_FALSE(archived.swipe.canArchive);
    EXPECT_TRUE(archived.swipe.canSpam);
    EXPECT_EQ(archived.ids, QStringList{mail[0].id()});
    EXPECT_EQ(archived.accountName, "User a");
    const MessageListItem read = kinds.messageRow(mail[1]);
    EXPECT_FALSE(read.swipe.anyUnread);
    EXPECT_FALSE(read.swipe.anyUnstarred);
    EXPECT_TRUE(read.swipe.canArchive);

    // A smart group counts its unread mail and lists at most six senders.
    QList<MailMessage> updates;
    for (int i = 0; i < 10; ++i)
        updates << makeMessage("a/INBOX", quint32(100 + i), "a", i, [i](MailMessageFields &f) {
            f.isUnread = i < 3;
            f.from = MailAddress(QStringLiteral("Sender %1").arg(i), QStringLiteral("s%1@news.example").arg(i));
        });
    const MessageListItem group = kinds.smartGroupRow(MailCategory::updates, updates);
    EXPECT_EQ(group.id, "smart|updates");
    EXPECT_EQ(group.count, 3);
    EXPECT_EQ(group.ids.size(), 10);
    EXPECT_EQ(group.groupIcon, "notification-01");
    EXPECT_LE(group.message->snippet.text().count(','), 5);
}

TEST_F(RowBuildingTest, AConversationRowShowsTheOwnReplyOutsideTheMailbox)
{
    standardAccounts();
    QList<MailMessage> mail;
    for (int i = 0; i < 4; ++i)
        mail << makeMessage("a/INBOX", quint32(i + 1), "a", 5 - i, [i](MailMessageFields &f) {
            f.subject = "Plans";
            f.messageID = QStringLiteral("<p%1@example.com>").arg(i);
            if (i > 0)
                f.inReplyTo = QStringLiteral("<p%1@example.com>").arg(i - 1);
        });
    mail << makeMessage("a/Sent", 9, "a", 0.5, [](MailMessageFields &f) {
        f.subject = "Re: Plans";
        f.from = MailAddress("Me", "a@example.com");
        f.messageID = "<reply@example.com>";
        f.inReplyTo = "<p3@example.com>";
        f.snippet = "Sounds good";
    });
    put(mail);
    QSet<QString> visible;
    for (int i = 0; i < 2; ++i)
        visible.insert(mail[i].id());
    Conversation conversation{CompactText("c1"), mail};
    RowKinds kinds(*store, Mailbox::folder("a/INBOX"), Date::fromSecondsSince1970(1700000000));
    const MessageListItem row = kinds.conversationRow(conversation, visible, store->directory().ownAddresses());
    EXPECT_EQ(row.count, 5);
    EXPECT_EQ(row.ids, (QStringList{mail[0].id(), mail[1].id()}));
    EXPECT_EQ(row.message->snippet, "You: Sounds good");
    EXPECT_EQ(row.opens.id(), mail[4].id());
    EXPECT_TRUE(row.swipe.canMove);
}

// A conversation's row reads its members by place: which it shows, their
// accounts, folders, stars, unread marks and labels give what a plain walk
// over the shown members gives, told by ids or by place alike.
TEST_F(RowBuildingTest, AConversationRowSumsUpItsShownMembersWhateverTheirAccountsAndFolders)
{
    standardAccounts();
    using Role = MessageSwipe::FolderRole;
    struct Member {
        const char *folder;
        bool shown, unread, flagged;
    };
    const MailLabel label = store->labels().addLabel(QStringLiteral("Travel"), MailLabel::Tint::blue);
    const struct Case {
        const char *name;
        std::vector<Member> members;
        std::optional<int> labelled;   // which member carries the label
    } cases[] = {
        {"one account, two folders", {{"a/INBOX", true, false, true}, {"a/Archive", true, true, true}, {"a/Sent", false, true, false}}, 2},
        {"two accounts", {{"a/INBOX", true, false, true}, {"b/INBOX", false, true, true}, {"b/Archive", true, false, true}, {"a/INBOX", true, true, true}}, std::nullopt},
        {"runs of one folder", {{"a/INBOX", true, false, true}, {"a/INBOX", true, false, true}, {"a/Archive", false, true, true}, {"a/INBOX", true, false, false}, {"a/INBOX", true, false, true}}, 0},
    };
    quint32 uid = 1;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QList<MailMessage> mail;
        for (std::size_t i = 0; i < k.members.size(); ++i) {
            const Member &m = k.members[i];
            const QString folder = QString::fromLatin1(m.folder);
            mail << makeMessage(folder, uid++, folder.section(QLatin1Char('/'), 0, 0), 10 - int(i), [&](MailMessageFields &f) {
                f.subject = QStringLiteral("Trip");
                f.isUnread = m.unread;
                f.isFlagged = m.flagged;
            });
        }
        put(mail);
        if (k.labelled)
            store->labels().setLabel(label.id, {mail[*k.labelled]}, true);
        QSet<QString> visible;
        std::vector<char> byPlace;
        QStringList shownIDs;
        QSet<QString> accounts;
        QSet<Role> roles;
        bool anyUnread = false, anyUnstarred = false;
        for (std::size_t i = 0; i < k.members.size(); ++i) {
            const Member &m = k.members[i];
            byPlace.push_back(m.shown ? 1 : 0);
            anyUnstarred = anyUnstarred || !m.flagged;
            if (!m.shown)
                continue;
            visible.insert(mail[qsizetype(i)].id());
            shownIDs << mail[qsizetype(i)].id();
            accounts.insert(mail[qsizetype(i)].accountID());
            const QString folder = QString::fromLatin1(m.folder);
            roles.insert(folder.endsWith(QLatin1String("INBOX")) ? Role::inbox : folder.endsWith(QLatin1String("Archive")) ? Role::archive : Role::sent);
            anyUnread = anyUnread || m.unread;
        }
        Conversation conversation{CompactText(mail.first().id()), mail};
        RowKinds kinds(*store, Mailbox::allInboxes(), Date::fromSecondsSince1970(1700000000));
        for (const MessageListItem &row : {kinds.conversationRow(conversation, visible, store->directory().ownAddresses()),
                                           kinds.conversationRow(conversation, byPlace, store->directory().ownAddresses())}) {
            EXPECT_EQ(row.count, int(k.members.size()));
            EXPECT_EQ(row.ids, shownIDs);
            EXPECT_EQ(row.accountID, accounts.size() == 1 ? std::optional(*accounts.begin()) : std::nullopt);
            EXPECT_EQ(row.swipe.roles, roles);
            EXPECT_EQ(row.swipe.anyUnread, anyUnread);
            EXPECT_EQ(row.message->isUnread, anyUnread);
            EXPECT_EQ(row.swipe.anyUnstarred, anyUnstarred);
            EXPECT_EQ(row.labels.size(), k.labelled ? 1 : 0);
            EXPECT_EQ(row.opens.id(), mail.last().id());
        }
    }
}

// In Sent every message is the user's own: its row names whom it went to.
TEST_F(RowBuildingTest, ARowOfTheUsersOwnMailNamesItsRecipients)
{
    standardAccounts();
    put({makeMessage("a/Sent", 1, "a", 1, [](MailMessageFields &f) {
             f.from = MailAddress("Me", "a@example.com");
             f.to = {MailAddress("Bob Stone", "bob@example.com")};
             f.cc = {MailAddress(QString(), "carol@example.com")};
         }),
         makeMessage("a/INBOX", 2, "a", 2, [](MailMessageFields &f) {
             f.from = MailAddress("Ann Lee", "ann@example.com");
             f.to = {MailAddress("Me", "a@example.com")};
         }),
         // Sent from an address the account doesn't list: still the user's own.
         makeMessage("a/Drafts", 3, "a", 3, [](MailMessageFields &f) {
             f.from = MailAddress("Alex", "alex@elsewhere.example");
             f.to = {MailAddress("Dana", "dana@example.com")};
         })});
    for (const auto &[folder, name] : {std::pair{"a/Sent", "To: Bob Stone, carol@example.com"}, std::pair{"a/INBOX", "Ann Lee"},
                                       std::pair{"a/Drafts", "To: Dana"}}) {
        store->listState().selectMailbox(Mailbox::folder(folder));
        makeRows();
        ASSERT_EQ(rows->content().rows.size(), 1);
        EXPECT_EQ(rows->item(0).shownName(), QString::fromUtf8(name)) << folder;
    }
}

// A name's direction controls never turn the next names of the row around.
TEST_F(RowBuildingTest, ARowDrawsEveryNameAsItIs)
{
    standardAccounts();
    put({makeMessage("a/Sent", 1, "a", 1, [](MailMessageFields &f) {
             f.from = MailAddress("Me", "a@example.com");
             f.to = {MailAddress(QStringLiteral("\u202EenotS boB"), "bob@example.com"), MailAddress("Carol", "carol@example.com")};
         }),
         makeMessage("a/INBOX", 2, "a", 2, [](MailMessageFields &f) {
             f.from = MailAddress(QStringLiteral("\u2067Ann\u200B Lee"), "ann@example.com");
         })});
    for (const auto &[folder, name] : {std::pair{"a/Sent", QStringLiteral("To: enotS boB, Carol")},
                                       std::pair{"a/INBOX", QStringLiteral("Ann\uFFFD Lee")}}) {
        store->listState().selectMailbox(Mailbox::folder(folder));
        makeRows();
        ASSERT_EQ(rows->content().rows.size(), 1);
        EXPECT_EQ(rows->item(0).shownName().toStdString(), name.toStdString()) << folder;
    }
}

TEST_F(RowBuildingTest, EveryRowsHeightIsItsItemsHeight)
{
    standardAccounts();
    prefs->setListShowsAccount(true);
    QList<MailMessage> mail = inbox(40);
    for (int i = 0; i < 5; ++i)
        mail << makeMessage("b/INBOX", quint32(i + 1), "b", i * 3.0);
    put(mail);
    for (bool compact : {false, true}) {
        prefs->setListDensity(compact ? ListDensity::compact : ListDensity::standard);
        makeRows();
        const ListContent &c = rows->content();
        ASSERT_FALSE(c.rows.isEmpty());
        for (int row = 0; row < c.rows.size(); ++row)
            ASSERT_EQ(rows->item(row).height(), c.rows[row].height) << row;
    }
}

// A move's rows are told in its own turn, once the selection has followed:
// made in the middle of the change, they looked for the leaving selection.
TEST_F(RowBuildingTest, RowsAMoveChangesAreToldInItsTurnAfterTheSelectionFollows)
{
    standardAccounts();
    const QList<MailMessage> mail = inbox(20);
    put(mail);
    makeRows();
    rows->content();
    struct Told {
        bool midChange;
        QSet<QString> selection;
        QStringList ids;
    };
    QList<Told> told;
    QObject::connect(rows.get(), &MessageListRows::contentChanged, rows.get(), [&] {
        told.append({store->listState().changesForMove(), store->listState().selection(), rows->content().ids});
    });
    const struct {
        QString selected;
        QString archived;
    } cases[] = {
        {mail[2].id(), mail[2].id()},   // the selection leaves: a neighbour follows
        {mail[5].id(), mail[8].id()},   // another leaves: the selection stays
    };
    for (const auto &c : cases) {
        store->listState().setSelection({c.selected});
        told.clear();
        auto archiving = store->moves().archive({c.archived});
        // Before any event is handled.
        ASSERT_FALSE(told.isEmpty()) << c.archived.toStdString();
        for (const Told &t : std::as_const(told)) {
            EXPECT_FALSE(t.midChange);
            EXPECT_FALSE(t.selection.contains(c.archived));
            EXPECT_FALSE(t.ids.contains(c.archived));
        }
        runTask(std::move(archiving));
        EXPECT_EQ(store->message(c.archived).value()->folderID, QStringLiteral("a/Archive"));
    }
}

TEST_F(RowBuildingTest, AKeyChangeShowsAtOnceAndAFlagChangeAfterTheSettleWindow)
{
    standardAccounts();
    const QList<MailMessage> mail = inbox(20);
    put(mail);
    makeRows();
    rows->content();
    const int first = rows->computations();
    QSignalSpy changed(rows.get(), &MessageListRows::contentChanged);
    // A flag: nothing at once, one refresh after the window.
    runTask(store->marks().setFlagged(true, {mail[3].id()}, false));
    runTask(store->marks().setFlagged(true, {mail[4].id()}, false));
    rows->content();
    EXPECT_EQ(rows->computations(), first);
    EXPECT_TRUE(rows->settleClock().isArmed());
    ASSERT_TRUE(changed.wait(30000));
    rows->content();
    EXPECT_EQ(rows->computations(), first + 1);
    EXPECT_TRUE(rows->item(3).message->isFlagged);
    // The search text and the filters are part of the key: at once.
    store->search().setSearchText("Subject 1");
    rows->content();
    EXPECT_EQ(rows->computations(), first + 2);
    store->listState().setShowsAttachmentsOnly(true);
    EXPECT_TRUE(rows->content().isEmpty);
    EXPECT_EQ(rows->computations(), first + 3);
}

TEST_F(RowBuildingTest, PickingRowsReachesTheStore)
{
    standardAccounts();
    const QList<MailMessage> mail = inbox(5);
    put(mail);
    makeRows();
    rows->select({mail[1].id()});
    EXPECT_EQ(store->listState().selection(), QSet<QString>{mail[1].id()});
    rows->select({mail[1].id(), mail[2].id()});
    EXPECT_EQ(store->listState().selection(), (QSet<QString>{mail[1].id(), mail[2].id()}));
    EXPECT_EQ(rows->selectedRows(), store->listState().selection());

    // With sender grouping, picking a group filters to that sender.
    prefs->setSenderGrouping(SenderGrouping::sender);
    ASSERT_EQ(rows->content().groups->size(), 1);
    EXPECT_TRUE(rows->selectedRows().isEmpty());
    rows->select({rows->content().ids.first()});
    ASSERT_TRUE(store->listState().senderFilter());
    EXPECT_EQ(store->listState().senderFilter()->key, "ann@example.com");
    EXPECT_TRUE(store->listState().selection().isEmpty());
}

TEST_F(RowBuildingTest, DeletingFromTheTrashIsAskedFirst)
{
    standardAccounts();
    const MailMessage trashed = makeMessage("a/Trash", 1, "a");
    const MailMessage kept = makeMessage("a/INBOX", 2, "a");
    put({trashed, kept});
    makeRows();
    // The store asks: the list passes the delete on and nothing goes yet.
    rows->deleteMessages({trashed.id()});
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    const store::PermanentDeletion asked = *store->moves().permanentDeletion();
    EXPECT_EQ(asked.count, 1);
    // Said as what it is: mail in the Trash, not an account without one.
    EXPECT_EQ(asked.question(), "Delete this message for good?");
    EXPECT_EQ(asked.explanation(), "This cannot be undone.");
    EXPECT_TRUE(store->storedMessages().contains(trashed.id()));
    store->moves().cancelPermanentDeletion();   // a no keeps it
    EXPECT_TRUE(store->storedMessages().contains(trashed.id()));
    // Mail that only goes to the Trash is not asked about.
    rows->deleteMessages({kept.id()});
    ASSERT_TRUE(waitUntil([&] { return (*store->message(kept.id()))->folderID == "a/Trash"; }));
    EXPECT_FALSE(store->moves().permanentDeletion());
    const MailMessage trashed2 = makeMessage("a/Trash", 3, "a");
    put({trashed2});
    rows->deleteMessages({trashed.id(), trashed2.id()});
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    EXPECT_EQ(store->moves().permanentDeletion()->question(), "Delete these messages for good?");
    EXPECT_EQ(store->moves().permanentDeletion()->count, 2);
    store->moves().cancelPermanentDeletion();
    rows->deleteMessages({trashed.id()});
    ASSERT_TRUE(waitUntil([&] { return store->moves().permanentDeletion().has_value(); }));
    runTask(store->moves().confirmPermanentDeletion());
    EXPECT_TRUE(waitUntil([&] { return !store->storedMessages().contains(trashed.id()); }));
    EXPECT_TRUE(store->storedMessages().contains(trashed2.id()));
}

// A conversation row is the same whether the list shows a page or every
// row (the two ways of finding its shown members): threads with replies
// outside the mailbox and unread members hidden by unread-only included.
TEST_F(RowBuildingTest, RowsAreTheSameOnAPageAndWithEveryRowShown)
{
    standardAccounts();
    put(threads(700, 9, [](int i, MailMessageFields &f) {
        if (i >= 0)
            f.isUnread = i % 4 != 0;
    }));
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    for (const bool unreadOnly : {false, true}) {
        SCOPED_TRACE(unreadOnly ? "unread only" : "all mail");
        if (store->listState().showsUnreadOnly() != unreadOnly)
            store->listState().toggleUnreadOnly();
        makeRows();
        ASSERT_TRUE(rows->content().hasMore);
        const qsizetype paged = rows->content().rows.size();
        QList<MessageListItem> onPage;
        for (int row = 0; row < paged; ++row)
            onPage << rows->item(row);
        rows->selectAll();
        store->listState().setSelection({});
        ASSERT_FALSE(rows->content().hasMore);
        ASSERT_GT(rows->content().rows.size(), paged);
        for (int row = 0; row < paged; ++row)
            ASSERT_EQ(rows->item(row), onPage[row]) << "row " << row;
    }
}

// Select All over a page of a long list makes most rows at once, and their
// ids beside the shaping: every row has its own id, in the list's order,
// the page's ids kept as they were.
TEST_F(RowBuildingTest, SelectAllOverAPageOfALongListGivesEveryRowItsOwnID)
{
    standardAccounts();
    QList<MailMessage> many;
    for (quint32 uid = 1; uid <= 17000; ++uid)
        many << makeMessage("a/INBOX", uid, "a", double(uid));
    put(many);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    for (const bool conversations : {false, true}) {
        SCOPED_TRACE(conversations ? "conversations" : "messages");
        store->listState().setGroupsConversations(conversations);
        makeRows();
        ASSERT_TRUE(rows->content().hasMore);
        const QStringList page = rows->content().ids;
        rows->selectAll();
        const ListContent &c = rows->content();
        ASSERT_FALSE(c.hasMore);
        QStringList expected;
        if (c.conversations)
            for (const Conversation &conversation : *c.conversations)
                expected << conversation.id;
        else
            for (const MailMessage &m : c.visible)
                expected << m.id();
        ASSERT_EQ(expected.size(), 17000);
        EXPECT_EQ(c.ids, expected);
        EXPECT_EQ(c.ids.mid(0, page.size()), page);
        store->listState().setSelection({});
    }
}

// The rows Select All makes over a page of a long list, side by side on
// several threads, are the rows made a page at a time: the same dates,
// heights (the account line, a login code of the last day) and sources in
// the same order. The codes of the last day's mail it did not look at yet
// are looked for just after.
TEST_F(RowBuildingTest, RowsMadeSideBySideAreTheRowsMadeAPageAtATime)
{
    standardAccounts();
    QList<MailMessage> mail;
    QList<MailMessage> coded;
    const Date now = Date::now();
    for (quint32 uid = 1; uid <= 17400; ++uid) {
        const QString account = uid % 3 ? QStringLiteral("a") : QStringLiteral("b");
        // Half a minute apart, the newest 330 of the last day (below the
        // first page, some with a code), the rest days older.
        const bool lastDay = uid <= 330;
        const bool code = uid > 300 && lastDay && uid % 3 == 0;
        mail << makeMessage(account + QStringLiteral("/INBOX"), uid, account, 0, [&](MailMessageFields &f) {
                                f.date = Date::fromSecondsSince1970(now.secondsSince1970() - uid * 30.0 - (lastDay ? 0 : 2 * 86400));
                                if (code)
                                    f.snippet = QStringLiteral("Your verification code is %1. It expires soon.").arg(482000 + uid);
                            });
        if (code)
            coded << mail.last();
    }
    put(mail);
    store->listState().selectMailbox(Mailbox::allInboxes());
    makeRows();
    ASSERT_TRUE(rows->content().hasMore);
    rows->selectAll();
    ASSERT_EQ(rows->content().rows.size(), 17400);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(coded.cbegin(), coded.cend(),
                           [&](const MailMessage &m) { return store->newMail().knownLoginCode(m).has_value(); });
    }));
    EXPECT_TRUE(store->newMail().knownLoginCode(coded.first())->has_value());

    // With the codes known: once side by side, once a page at a time.
    MessageListRows apart(store.get());
    ASSERT_TRUE(apart.content().hasMore);
    apart.selectAll();
    MessageListRows paged(store.get());
    while (paged.content().hasMore)
        paged.moreRows();
    const QList<ListRow> &made = apart.content().rows;
    const QList<ListRow> &expected = paged.content().rows;
    ASSERT_EQ(made.size(), expected.size());
    int withCode = 0;
    for (qsizetype i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(made[i].kind, expected[i].kind);
        ASSERT_EQ(made[i].index, expected[i].index);
        ASSERT_EQ(made[i].date, expected[i].date);
        ASSERT_EQ(made[i].height, expected[i].height);
        ASSERT_EQ(made[i].heading, expected[i].heading);
        ASSERT_EQ(made[i].source, expected[i].source);
        ASSERT_EQ(made[i].codeDate, expected[i].codeDate);
        withCode += made[i].height - (made[i].heading ? MessageListItem::headingHeight : 0) > 88 ? 1 : 0;
    }
    EXPECT_EQ(withCode, coded.size());
    EXPECT_EQ(apart.content().ids, paged.content().ids);
    store->listState().setSelection({});
}

// Select All chooses the list as it is shown: exactly its messages, not the
// thread members a filter or another folder keeps out of it, and without the
// list gathering their ids to show them selected. Mail arriving later is not
// chosen, and deleting the choice moves exactly those messages.
TEST_F(RowBuildingTest, SelectAllChoosesExactlyTheMessagesShownThen)
{
    standardAccounts();
    // The own replies in Sent carry attachments too: only their folder keeps them out.
    put(threads(1000, 7, [](int i, MailMessageFields &f) { f.hasAttachments = i < 0 || i % 3 != 0; }));
    const Mailbox inboxBox = Mailbox::folder("a/INBOX");
    store->listState().selectMailbox(inboxBox);
    store->listState().setShowsAttachmentsOnly(true);
    quint32 next = 5000;
    for (const bool conversations : {true, false}) {
        SCOPED_TRACE(conversations ? "conversations" : "messages");
        store->listState().setGroupsConversations(conversations);
        makeRows();
        ASSERT_TRUE(rows->content().hasMore);
        rows->selectAll();
        const QList<MailMessage> shown = store->lists().visibleMessages(inboxBox);
        const QStringList shownIDs = ids(shown);
        ASSERT_TRUE(store->listState().selectionSet().whole());
        ASSERT_FALSE(rows->content().hasMore);
        EXPECT_EQ(rows->selectedRuns(), (QList<QPair<int, int>>{{0, int(rows->content().rows.size()) - 1}}));
        EXPECT_FALSE(store->listState().selectionSet().isGathered());
        EXPECT_EQ(store->listState().selection(), QSet<QString>(shownIDs.begin(), shownIDs.end()));

        // A new message on top is shown but not chosen.
        const MailMessage arrived = makeMessage("a/INBOX", next, "a", -1.0 - (next - 5000), [](MailMessageFields &f) {
            f.hasAttachments = true;
        });
        ++next;
        put({arrived});
        ASSERT_EQ(rows->content().ids.first(), conversations ? rows->content().conversations->first().id : arrived.id());
        EXPECT_FALSE(store->listState().selection().contains(arrived.id()));
        EXPECT_EQ(store->listState().selection(), QSet<QString>(shownIDs.begin(), shownIDs.end()));
        EXPECT_EQ(rows->selectedRuns(), (QList<QPair<int, int>>{{1, int(rows->content().rows.size()) - 1}}));
        store->listState().setSelection({});
    }

    // Deleting the choice moves the shown messages and nothing else.
    makeRows();
    const qint64 inboxBefore = store->mailboxCounts().loadedInFolder("a/INBOX").total;
    const qint64 sentBefore = store->mailboxCounts().loadedInFolder("a/Sent").total;
    rows->selectAll();
    const qsizetype chosen = store->lists().visibleMessages(inboxBox).size();
    rows->deleteSelection();
    ASSERT_TRUE(waitUntil([&] { return store->mailboxCounts().loadedInFolder("a/Trash").total == chosen; }));
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("a/INBOX").total, inboxBefore - chosen);
    EXPECT_EQ(store->mailboxCounts().loadedInFolder("a/Sent").total, sentBefore);
    for (const MailMessage &m : store->lists().orderedMessages(inboxBox))
        EXPECT_FALSE(m->hasAttachments) << m.id().toStdString();
}

// The selected rows are those holding a selected message, written out over
// the whole list: selections at the top, spread down it, of members shown
// only inside a conversation, and of messages the list does not show at all
// (the rows are then read to the end).
TEST_F(RowBuildingTest, TheSelectedRowsAreTheRowsHoldingASelectedMessage)
{
    standardAccounts();
    QList<MailMessage> mail = threads(600, 5, [](int, MailMessageFields &) {});
    mail << makeMessage("a/Archive", 5000, "a", 0.5, [](MailMessageFields &f) { f.subject = QStringLiteral("Kept"); });
    put(mail);
    store->listState().selectMailbox(Mailbox::folder("a/INBOX"));
    QRandomGenerator random(17);
    for (const bool conversations : {true, false}) {
        SCOPED_TRACE(conversations ? "conversations" : "messages");
        store->listState().setGroupsConversations(conversations);
        makeRows();
        int several = 0;   // rounds where more than one row is selected
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(round);
            QSet<QString> chosen;
            const int count = 1 + random.bounded(5);
            const int spread = round % 3 == 0 ? 12 : int(mail.size());
            for (int k = 0; k < count; ++k)
                chosen.insert(mail[random.bounded(spread)].id());
            if (round % 4 == 1)
                chosen.insert(mail.last().id());   // not in this mailbox
            store->listState().setSelection(chosen);
            const QList<QPair<int, int>> runs = rows->selectedRuns();
            const ListContent &c = rows->content();
            QList<QPair<int, int>> expected;
            for (int row = 0; row < c.rows.size(); ++row) {
                const ListRow &r = c.rows[row];
                bool holds = false;
                if (r.kind == ListRow::Kind::message)
                    holds = chosen.contains(c.visible[r.index].id());
                else if (r.kind == ListRow::Kind::conversation)
                    for (const MailMessage &m : (*c.conversations)[r.index].messages)
                        holds = holds || chosen.contains(m.id());
                if (!holds)
                    continue;
                if (!expected.isEmpty() && expected.last().second + 1 == row)
                    expected.last().second = row;
                else
                    expected.append({row, row});
            }
            ASSERT_EQ(runs, expected);
            several += expected.size() > 1 || (!expected.isEmpty() && expected.first().second > expected.first().first);
        }
        EXPECT_GT(several, 20);

        // One selection after another by rows: the next one just below the
        // rows chosen before, alone, with a row above them, and with a
        // message the list does not show.
        const auto idsOfRow = [&](int row) {
            const ListContent &c = rows->content();
            const ListRow &r = c.rows[row];
            return r.kind == ListRow::Kind::message ? QStringList{c.visible[r.index].id()}
                                                    : QStringList{(*c.conversations)[r.index].messages.first().id()};
        };
        const struct {
            QList<int> chosen;
            bool alsoElsewhere;
            QList<QPair<int, int>> runs;
        } steps[] = {
            {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {{0, 9}}},
            {{10}, false, {{10, 10}}},
            {{11, 3}, false, {{3, 3}, {11, 11}}},
            {{12, 13}, true, {{12, 13}}},
            {{40, 14}, false, {{14, 14}, {40, 40}}},
            {{41, 200}, false, {{41, 41}, {200, 200}}},
            {{2}, false, {{2, 2}}},
        };
        for (const auto &step : steps) {
            SCOPED_TRACE(::testing::Message() << "rows " << step.chosen.first() << " and on");
            QSet<QString> chosen;
            for (const int row : step.chosen)
                for (const QString &id : idsOfRow(row))
                    chosen.insert(id);
            if (step.alsoElsewhere)
                chosen.insert(mail.last().id());
            store->listState().setSelection(chosen);
            ASSERT_EQ(rows->selectedRuns(), step.runs);
        }
    }
}

// The rows are brought up to date from the previous content, row by row by
// the storage they show; after every random change they must be those a new
// list makes from scratch, heights, dates, headings and selection included:
// with every row shown (and its shown members followed change by change)
// and with a page of a longer list.
TEST_F(RowBuildingTest, RowsBroughtUpToDateMatchRowsMadeAfresh)
{
    standardAccounts();
    prefs->setSmartInbox(true);
    QRandomGenerator random(61);
    const QStringList folders{QStringLiteral("a/INBOX"), QStringLiteral("b/INBOX"), QStringLiteral("a/Sent"),
                              QStringLiteral("a/Archive")};
    quint32 nextUID = 1;
    const double now = Date::now().secondsSince1970();
    QStringList present;
    const auto fresh = [&](const QString &folder) {
        const QString account = folder.left(1);
        const quint32 uid = nextUID++;
        return makeMessage(folder, uid, account, 0, [&](MailMessageFields &f) {
            // Hours back, some within the last day (where login codes are
            // looked for), none near its edge; ties on purpose.
            const int hours = random.bounded(3) == 0 ? random.bounded(20) : 30 + random.bounded(400);
            f.date = Date::fromSecondsSince1970(now - hours * 3600.0);
            const int thread = random.bounded(60);
            f.subject = QStringLiteral("Thread %1").arg(thread);
            f.messageID = QStringLiteral("<m%1@example.com>").arg(uid);
            if (random.bounded(2) == 0)
                f.inReplyTo = QStringLiteral("<m%1@example.com>").arg(1 + random.bounded(int(uid)));
            if (random.bounded(9) == 0)
                f.snippet = QStringLiteral("Your sign-in code is 482913");
            if (folder.endsWith(QStringLiteral("/Sent")))
                f.from = MailAddress("Me", "a@example.com");
            else
                f.from = MailAddress(QStringLiteral("Sender %1").arg(thread % 7),
                                     QStringLiteral("s%1@example.com").arg(thread % 7));
            f.isUnread = random.bounded(2) == 0;
        });
    };
    const auto same = [&](int step) {
        MessageListRows again(store.get());
        const ListContent &a = rows->content();
        const ListContent &b = again.content();
        ASSERT_EQ(a.ids, b.ids) << "step " << step;
        ASSERT_EQ(a.rows.size(), b.rows.size()) << "step " << step;
        for (qsizetype i = 0; i < a.rows.size(); ++i) {
            const ListRow &x = a.rows[i];
            const ListRow &y = b.rows[i];
            ASSERT_TRUE(x.kind == y.kind && x.index == y.index && x.date == y.date && x.height == y.height
                        && x.heading == y.heading)
                << "step " << step << " row " << i;
        }
        ASSERT_EQ(rows->selectedRuns(), again.selectedRuns()) << "step " << step;
        for (int row : {0, int(a.rows.size()) / 2, int(a.rows.size()) - 1}) {
            if (row >= 0) {
                ASSERT_EQ(rows->item(row), again.item(row)) << "step " << step << " row " << row;
            }
        }
    };
    for (const int size : {120, 700}) {
        SCOPED_TRACE(size);
        QList<MailMessage> first;
        while (present.size() < size) {
            first << fresh(folders[random.bounded(int(folders.size()))]);
            present << first.last().id();
        }
        put(first);
        store->listState().selectMailbox(Mailbox::allInboxes());
        makeRows();
        int reused = 0;
        for (int step = 0; step < 400; ++step) {
            const int what = random.bounded(10);
            const QString victim = present[random.bounded(int(present.size()))];
            if (what <= 2) {
                const MailMessage m = fresh(folders[random.bounded(int(folders.size()))]);
                present << m.id();
                put({m});
            } else if (what == 3 && present.size() > 20) {
                present.removeAll(victim);
                store->changeMessages({}, [&](StoredMessages &table) { table.removeIDs({victim}); });
            } else if (what <= 6) {
                MailStore::ChangeHints hints;
                hints.keepsMessageIndex = true;
                hints.flagsOnly = true;
                changeStored(victim, hints, [&](MailMessageFields &f) {
                    f.isUnread = !f.isUnread;
                    f.isFlagged = what == 6 ? !f.isFlagged : f.isFlagged;
                });
            } else if (what == 7) {
                // Into the Archive or back: it leaves the inboxes or comes back
                // while its conversation stays.
                changeStored(victim, {}, [](MailMessageFields &f) {
                    f.folderID = f.folderID == "a/Archive" ? QStringLiteral("a/INBOX") : QStringLiteral("a/Archive");
                });
            } else if (what == 8) {
                // (Select All and a single selection would raise the row
                // limit of a page, which a new list does not know.)
                QString other = present[random.bounded(int(present.size()))];
                if (random.bounded(3) == 0 && size < MessageListRows::pageRows)
                    rows->selectAll();
                else if (other != victim)
                    store->listState().setSelection({victim, other});
            } else if (random.bounded(4) == 0) {
                store->listState().toggleUnreadOnly();
            }
            // The list reads its rows after every change, as the table does;
            // what only settles is let settle at once.
            if (rows->settleClock().isArmed()) {
                rows->settleClock().cancel();
                emit rows->settleClock().fired();
            }
            rows->content();
            rows->selectedRuns();
            reused += rows->reusedRows() > 0 ? 1 : 0;
            if (step % 4 == 0)
                same(step);
            if (HasFatalFailure())
                return;
        }
        EXPECT_GT(reused, 100);
        if (store->listState().showsUnreadOnly())
            store->listState().toggleUnreadOnly();
        store->listState().setSelection({});
    }
}

// A list whose first grouping goes to a worker shows its visible messages
// as message rows, in order, until the groups come; then conversation rows.
TEST_F(RowBuildingTest, UntilAFirstGroupingComesTheVisibleMessagesAreTheRows)
{
    standardAccounts();
    store->lists().setGroupsOnWorkerFrom(3);
    store->listState().setGroupsConversations(true);
    put(inbox(5, [n = 0](MailMessageFields &f) mutable {
        ++n;
        f.subject = n <= 2 ? QStringLiteral("Plan") : QStringLiteral("Other %1").arg(n);
        f.messageID = QStringLiteral("<p%1@example.com>").arg(n);
        if (n == 2)
            f.inReplyTo = QStringLiteral("<p1@example.com>");
    }));
    makeRows();
    const QStringList visible = [&] {
        QStringList out;
        for (const MailMessage &m : store->lists().visibleMessages(Mailbox::allInboxes()))
            out.append(m.id());
        return out;
    }();
    EXPECT_EQ(rowIDs(), visible);
    ASSERT_TRUE(store->lists().isGroupingOnWorker());
    for (const ListRow &r : rows->content().rows)
        EXPECT_EQ(r.kind, ListRow::Kind::message);
    ASSERT_TRUE(waitUntil([&] { return !store->lists().isGroupingOnWorker(); }));
    const ListContent &grouped = rows->content();
    ASSERT_EQ(grouped.rows.size(), 4);
    for (const ListRow &r : grouped.rows)
        EXPECT_EQ(r.kind, ListRow::Kind::conversation);
    EXPECT_EQ(MessageListRows(store.get()).content().ids, grouped.ids);
}

namespace {

TEST_F(RowBuildingTest, APlaceIsWhereTheStoreCountsTheRow)
{
    standardAccounts();
    put(inbox(6, [n = 0](MailMessageFields &f) mutable {
        ++n;
        f.subject = n <= 3 ? QStringLiteral("Plan") : QStringLiteral("Other %1").arg(n);
        f.messageID = QStringLiteral("<p%1@example.com>").arg(n);
        if (n == 2 || n == 3)
            f.inReplyTo = QStringLiteral("<p1@example.com>");
    }));
    makeRows();
    // Nothing computed yet: the list does not know.
    EXPECT_EQ(rows->placeOf(store->lists().visibleMessages(Mailbox::allInboxes()).first().id()), -1);
    for (const bool grouped : {true, false}) {
        store->listState().setGroupsConversations(grouped);
        (void)rows->content();
        QHash<QString, int> expected;
        if (grouped) {
            const QList<Conversation> conversations = store->lists().conversations(Mailbox::allInboxes());
            ASSERT_EQ(conversations.size(), 4);
            for (int i = 0; i < conversations.size(); ++i) {
                expected.insert(conversations[i].id, i);
                for (const MailMessage &m : conversations[i].messages)
                    expected.insert(m.id(), i);
            }
        } else {
            const QList<MailMessage> visible = store->lists().visibleMessages(Mailbox::allInboxes());
            for (int i = 0; i < visible.size(); ++i)
                expected.insert(visible[i].id(), i);
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(rows->placeOf(it.key()), it.value()) << grouped << " " << it.key().toStdString();
        EXPECT_EQ(rows->placeOf(QStringLiteral("nothing")), -1);
    }
    // Another mailbox chosen, its rows not made yet: not this list's place.
    const QString first = store->lists().visibleMessages(Mailbox::allInboxes()).first().id();
    store->listState().selectMailbox(Mailbox::folder(QStringLiteral("a/Archive")));
    EXPECT_EQ(rows->placeOf(first), -1);
}

// The panes of a window find the rows of the list inside it, and only while
// the list lives.
TEST_F(RowBuildingTest, TheRowsAreOfferedToTheWindowTheyAreIn)
{
    standardAccounts();
    QWidget window;
    QWidget other;
    auto *pane = new QWidget(&window);
    auto *listed = new MessageListRows(store.get(), pane);
    EXPECT_EQ(RowPlaces::in(&window), static_cast<RowPlaces *>(listed));
    EXPECT_EQ(RowPlaces::in(pane), static_cast<RowPlaces *>(listed));
    EXPECT_EQ(RowPlaces::in(&other), nullptr);
    EXPECT_EQ(RowPlaces::in(nullptr), nullptr);
    // Rows with no window offer to none.
    makeRows();
    EXPECT_EQ(RowPlaces::in(&other), nullptr);
    delete pane;
    EXPECT_EQ(RowPlaces::in(&window), nullptr);
}

} // namespace
