// Choosing mailboxes, opening and stepping, the mark-read policies, and the
// selection after messages leave the list.

#include "ActionsFixture.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/ReadState.h"
#include "mail/store/Searches.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/StoreDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <utility>
#include <vector>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

class SelectionTest : public StoreTest {
protected:
    // Four inbox messages of account a, newest first: 1, 2, 3, 4.
    void fourInInbox()
    {
        standardAccounts();
        store->sessions().put("a", sessionA);
        prefs->setSmartInbox(false);
        store->listState().setGroupsConversations(false);
        put({makeMessage("a/INBOX", 1, "a", 1), makeMessage("a/INBOX", 2, "a", 2), makeMessage("a/INBOX", 3, "a", 3),
             makeMessage("a/INBOX", 4, "a", 4)});
    }
    std::shared_ptr<ScriptedSession> sessionA = std::make_shared<ScriptedSession>();
};

TEST_F(SelectionTest, ChoosingAMailboxResetsTheListOnlyWhenItChanges)
{
    fourInInbox();
    MailStore &s = *store;
    s.listState().setSelection({"a/INBOX|1"});
    s.search().setSearchText("x");
    s.listState().setSenderFilter(SenderFilter{"ann@example.com", false, "Ann"});
    s.listState().selectMailbox(Mailbox::allInboxes());
    EXPECT_EQ(s.listState().selection().size(), 1);
    EXPECT_EQ(s.search().query(), "x");
    s.listState().setSelectedMailbox(Mailbox::allInboxes());   // the setter alone keeps the filters too
    EXPECT_TRUE(s.listState().senderFilter());
    s.listState().selectMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_TRUE(s.listState().selection().isEmpty());
    EXPECT_EQ(s.search().query(), "");
    EXPECT_FALSE(s.listState().senderFilter());
}

TEST_F(SelectionTest, SteppingClampsAtTheEndsAndStartsFromEitherEnd)
{
    fourInInbox();
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|1"});
    s.listState().setSelection({});
    s.listState().moveSelection(-1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|4"});
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|4"});
    s.listState().moveSelection(-2);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|2"});
    EXPECT_TRUE(s.isMessageUnread("a/INBOX|2"));   // manually: never marked
}

TEST_F(SelectionTest, MarkReadPolicies)
{
    fourInInbox();
    MailStore &s = *store;
    // At once, locally and then on the server, once.
    s.listState().openMessage("a/INBOX|1");
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|1"));
    EXPECT_TRUE(waitUntil([&] { return sessionA->callsOf("setSeen").size() == 1; }));
    runTask(s.reads().markRead({"a/INBOX|1"}));
    EXPECT_EQ(sessionA->callsOf("setSeen").size(), 1);
    EXPECT_TRUE(s.flagWrites().recent().contains("a/INBOX|1"));

    // After a delay: leaving early keeps it unread, staying marks it read.
    prefs->setMarkReadPolicy(MarkReadPolicy::afterDelay);
    StoreTuning tuning = s.tuning();
    tuning.readDelay = 0.15;
    s.setTuning(tuning);
    s.listState().openMessage("a/INBOX|2");
    s.listState().openMessage("a/INBOX|3");
    EXPECT_TRUE(waitUntil([&] { return !s.isMessageUnread("a/INBOX|3"); }));
    EXPECT_TRUE(s.isMessageUnread("a/INBOX|2"));

    // When left: read as the selection moves away.
    prefs->setMarkReadPolicy(MarkReadPolicy::whenLeft);
    s.listState().openMessage("a/INBOX|2");
    EXPECT_TRUE(s.isMessageUnread("a/INBOX|2"));
    EXPECT_EQ(s.reads().readOnLeaving(), QStringList{"a/INBOX|2"});
    s.listState().openMessage("a/INBOX|4");
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|2"));
    EXPECT_EQ(s.reads().readOnLeaving(), QStringList{"a/INBOX|4"});

    // In a new window: never in the list, always in a window.
    prefs->setMarkReadPolicy(MarkReadPolicy::inNewWindow);
    put({makeMessage("a/INBOX", 5, "a", 5)});
    s.listState().openMessage("a/INBOX|5");
    EXPECT_TRUE(s.isMessageUnread("a/INBOX|5"));
    s.reads().readAfterOpen({"a/INBOX|5"}, true);
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|5"));
}

TEST_F(SelectionTest, UnreadOnlyKeepsWhatWasJustReadAndLeavesListsWithoutTheFilter)
{
    fourInInbox();
    MailStore &s = *store;
    s.listState().toggleUnreadOnly();
    EXPECT_TRUE(prefs->showsUnreadOnly());
    s.listState().openMessage("a/INBOX|1");
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|1"));
    EXPECT_EQ(s.lists().visibleMessages(Mailbox::allInboxes()).size(), 4);
    s.listState().openMessage("a/INBOX|2");
    EXPECT_EQ(ids(s.lists().visibleMessages(Mailbox::allInboxes())), (QStringList{"a/INBOX|2", "a/INBOX|3", "a/INBOX|4"}));

    s.listState().toggleUnreadOnly();
    s.listState().selectMailbox(Mailbox::folder("a/Sent"));
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|3"});
    s.listState().toggleUnreadOnly();
    EXPECT_EQ(s.listState().selectedMailbox(), Mailbox::allInboxes());
    EXPECT_TRUE(s.listState().selection().isEmpty());   // the mailbox change emptied it
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|3"});
    s.listState().toggleUnreadOnly();
    s.listState().toggleUnreadOnly();
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});
}

// The widening's messages, found in one pass, are the stored messages of
// the widened ids; both against the widening written out plainly, over
// generated mail where many copies share Message-IDs across accounts.
TEST_F(SelectionTest, WideningFindsTheMessagesOfTheWidenedIdsAsThePlainRuleGivesThem)
{
    standardAccounts();
    MailStore &s = *store;
    std::mt19937 random(78);
    const QStringList folders{"a/INBOX", "b/INBOX", "a/Archive", "b/Archive", "a/Sent", "b/INBOX"};
    QList<MailMessage> made;
    QStringList all;
    for (quint32 uid = 1; uid <= 240; ++uid) {
        const QString folder = folders[int(random() % folders.size())];
        const int link = int(random() % 48);
        made.append(makeMessage(folder, uid, folder.left(1), double(random() % 30), [&](MailMessageFields &f) {
            f.messageID = link < 8 ? std::nullopt : std::optional<QString>(QStringLiteral("<m%1>").arg(link));
        }));
        all.append(folder + QStringLiteral("|%1").arg(uid));
    }
    put(made);
    const StoredMessages &stored = s.storedMessages();
    // Every stored copy of a given message's Message-ID in another account
    // than its first given copy's, not given itself, in an inbox: stored order.
    const auto plain = [&](const QStringList &ids) {
        QStringList out = ids;
        const QSet<QString> given(ids.begin(), ids.end());
        QHash<QString, QString> accountOf;
        for (const QString &id : ids)
            if (const MailMessage *m = stored.find(id); m && (*m)->messageID && !accountOf.contains(*(*m)->messageID))
                accountOf.insert(*(*m)->messageID, m->accountID());
        stored.forEach([&](StoredMessages::Slot, const MailMessage &m) {
            const auto folder = s.directory().folder(m->folderID);
            if (m->messageID && accountOf.contains(*m->messageID) && m.accountID() != accountOf.value(*m->messageID)
                && !given.contains(m.id()) && folder && folder->role == MailFolder::Role::inbox)
                out.append(m.id());
        });
        return out;
    };
    for (const bool grouped : {true, false})
        for (int round = 0; round < 30; ++round) {
            s.listState().setGroupsConversations(grouped);
            s.listState().selectMailbox(round % 5 == 4 ? Mailbox::folder("a/INBOX") : Mailbox::allInboxes());
            const bool widens = grouped && round % 5 != 4;
            QStringList ids;
            for (int k = int(random() % 40); k > 0; --k)
                ids.append(all[int(random() % all.size())]);
            if (round % 3 == 0)
                ids.append({"a/INBOX|999", ids.value(0, "b/INBOX|998")});   // unknown, and one given twice
            const QStringList widened = s.reads().expandToConversations(ids);
            SCOPED_TRACE(QStringLiteral("grouped %1, round %2").arg(grouped).arg(round).toStdString());
            EXPECT_EQ(widened, widens ? plain(ids) : ids);
            const QStringList expected = this->ids(storedMessagesOf(stored, widened));
            EXPECT_EQ(this->ids(s.reads().expandedMessages(ids)), expected);
            // Handed the ids' slots (as a command's look-up found them), the
            // same: right, another id's (as after the table changed), out of
            // the table, or too few to go by.
            std::vector<StoredMessages::Slot> found, others, outside;
            for (const QString &id : ids) {
                found.push_back(stored.slotOf(id).value_or(-1));
                outside.push_back(stored.endSlot() + StoredMessages::Slot(outside.size()));
            }
            for (std::size_t i = 0; i < found.size(); ++i)
                others.push_back(found[(i + 1) % found.size()]);
            const std::vector<StoredMessages::Slot> fewer(found.begin(), found.end() - (found.empty() ? 0 : 1));
            for (const auto &slotsOfIds : {found, others, outside, fewer})
                EXPECT_EQ(this->ids(s.reads().expandedMessages(ids, slotsOfIds)), expected);
        }
}

TEST_F(SelectionTest, ReadingAcrossAccountsWidensToTheCopiesOfGroupedLists)
{
    standardAccounts();
    MailStore &s = *store;
    const auto same = [](MailMessageFields &f) { f.messageID = QStringLiteral("<shared>"); };
    put({makeMessage("a/INBOX", 1, "a", 0, same), makeMessage("b/INBOX", 1, "b", 0, same),
         makeMessage("b/Archive", 2, "b", 0, same)});
    s.listState().setGroupsConversations(true);
    EXPECT_EQ(s.reads().expandToConversations({"a/INBOX|1"}), (QStringList{"a/INBOX|1", "b/INBOX|1"}));
    s.listState().selectMailbox(Mailbox::folder("a/INBOX"));
    EXPECT_EQ(s.reads().expandToConversations({"a/INBOX|1"}), QStringList{"a/INBOX|1"});
    s.listState().selectMailbox(Mailbox::allInboxes());
    s.reads().markReadLocally(s.reads().expandToConversations({"a/INBOX|1"}));
    EXPECT_FALSE(s.isMessageUnread("b/INBOX|1"));
    EXPECT_TRUE(s.isMessageUnread("b/Archive|2"));
    // Marking what is already read changes nothing and owes the server nothing.
    const auto revision = s.lists().readRevision();
    s.reads().markReadLocally({"a/INBOX|1"});
    EXPECT_EQ(s.lists().readRevision(), revision);
    EXPECT_EQ(s.reads().unsyncedReads().size(), 2);
}

TEST_F(SelectionTest, LeavingMessagesOpenTheirNeighbour)
{
    fourInInbox();
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    const auto archive = [&](const QString &id) {
        s.listState().advanceAfterMove({id}, [&] {
            s.changeMessages({}, [&](StoredMessages &t) {
                t.update(*t.slotOf(id), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
            });
        });
    };
    s.listState().openMessage("a/INBOX|2");
    archive("a/INBOX|2");
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});   // the one below
    s.listState().openMessage("a/INBOX|4");
    archive("a/INBOX|4");
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});   // the last: the one above
    // Two selected, one leaves: the selection shrinks.
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|3"});
    archive("a/INBOX|3");
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|1"});
    // A message that is not selected leaves: nothing moves, but the time is noted.
    put({makeMessage("a/INBOX", 9, "a", 9)});
    const auto before = s.listState().lastRelocated();
    archive("a/INBOX|9");
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|1"});
    EXPECT_NE(s.listState().lastRelocated(), before);
    // The only message leaves: nothing is open.
    archive("a/INBOX|1");
    EXPECT_TRUE(s.listState().selection().isEmpty());
}

// The same change may touch messages that stay listed (a new copy of each
// in the store): they still count as listed, for the selection kept and for
// the neighbour opened.
TEST_F(SelectionTest, MessagesChangedAlongsideAMoveStillCountAsListed)
{
    fourInInbox();
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    const auto archiveAndStar = [&](const QString &archived, const QString &starred) {
        s.listState().advanceAfterMove({archived, starred}, [&] {
            s.changeMessages({}, [&](StoredMessages &t) {
                t.update(*t.slotOf(archived), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
                t.update(*t.slotOf(starred), [](MailMessageFields &f) { f.isFlagged = true; });
            });
        });
    };
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|2"});
    archiveAndStar("a/INBOX|2", "a/INBOX|1");
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|1"});
    s.listState().openMessage("a/INBOX|3");
    archiveAndStar("a/INBOX|3", "a/INBOX|4");
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|4"});   // the one below, changed too
}

TEST_F(SelectionTest, AMessageSelectedOutsideTheListOpensTheFirstOlderOne)
{
    fourInInbox();
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    put({makeMessage("a/Sent", 7, "a", 2.5)});
    s.listState().setSelection({"a/Sent|7"});
    s.listState().advanceAfterMove({"a/Sent|7"}, [&] { s.removeStored({"a/Sent|7"}); });
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});
}

TEST_F(SelectionTest, StarredListOpensTheNeighbourWhenAStarIsTakenAway)
{
    fourInInbox();
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    s.changeMessages({}, [](StoredMessages &t) {
        for (quint32 i : {1, 2})
            t.update(*t.slotOf(QStringLiteral("a/INBOX|%1").arg(i)), [](MailMessageFields &f) { f.isFlagged = true; });
    });
    s.listState().selectMailbox(Mailbox::starred());
    s.listState().openMessage("a/INBOX|1");
    s.listState().advanceAfterMove({"a/INBOX|1"}, [&] {
        s.changeMessages(MailStore::ChangeHints{true, false, true, false, false}, [](StoredMessages &t) {
            t.update(*t.slotOf("a/INBOX|1"), [](MailMessageFields &f) { f.isFlagged = false; });
        });
    });
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|2"});
}

// Random selections leave a list of messages, and of conversations of two:
// the row opened is the first listed one below the lowest row that left,
// else the nearest one above, as the rows stood before the move. Selections
// of single messages split conversations: a row left only when all its
// messages did, and a split row opened shows the messages it still lists.
TEST_F(SelectionTest, LeavingSelectionsOpenTheRowBelowTheLowestOneThatLeft)
{
    std::mt19937 random(7);
    const std::pair<bool, bool> kinds[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const auto &[wholeRows, grouped] : kinds) {
        SCOPED_TRACE(grouped ? "conversations" : "messages");
        SCOPED_TRACE(wholeRows ? "whole rows" : "single messages");
        makeStore();
        standardAccounts();
        prefs->setSmartInbox(false);
        prefs->setMarkReadPolicy(MarkReadPolicy::manually);
        MailStore &s = *store;
        s.listState().setGroupsConversations(grouped);
        QList<MailMessage> messages;
        for (quint32 i = 1; i <= 40; ++i)
            messages.append(makeMessage("a/INBOX", i, "a", double(i), [&](MailMessageFields &f) {
                // Pairs of a subject and a reply in one conversation.
                const quint32 pair = (i + 1) / 2;
                f.messageID = QStringLiteral("<m%1>").arg(i);
                f.subject = QStringLiteral("Topic %1").arg(pair);
                if (i % 2 == 0)
                    f.inReplyTo = QStringLiteral("<m%1>").arg(i - 1);
            }));
        put(messages);
        for (int round = 0; round < 12; ++round) {
            const QList<QStringList> rows = s.listState().rowIDGroups(Mailbox::allInboxes());
            ASSERT_GT(rows.size(), 3);
            QSet<QString> chosen;
            const int count = 1 + int(random() % 3);
            qsizetype lowest = -1;
            for (int n = 0; n < count; ++n) {
                const qsizetype r = qsizetype(random() % std::uint32_t(rows.size()));
                if (wholeRows)
                    chosen.unite(QSet<QString>(rows[r].begin(), rows[r].end()));
                else
                    chosen.insert(rows[r][qsizetype(random() % std::uint32_t(rows[r].size()))]);
                lowest = std::max(lowest, r);
            }
            // Where the selection should go, read off the rows as they stand.
            const auto rowLeaves = [&](qsizetype r) {
                return std::all_of(rows[r].begin(), rows[r].end(), [&](const QString &id) { return chosen.contains(id); });
            };
            std::optional<qsizetype> expected;
            for (qsizetype r = lowest + 1; r < rows.size() && !expected; ++r)
                if (!rowLeaves(r))
                    expected = r;
            for (qsizetype r = lowest - 1; r >= 0 && !expected; --r)
                if (!rowLeaves(r))
                    expected = r;
            ASSERT_TRUE(expected);
            s.listState().setSelection(chosen);
            s.listState().advanceAfterMove(chosen, [&] {
                s.changeMessages({}, [&](StoredMessages &t) {
                    for (const QString &id : std::as_const(chosen))
                        t.update(*t.slotOf(id), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Archive"); });
                });
            });
            QSet<QString> want(rows[*expected].begin(), rows[*expected].end());
            want.subtract(chosen);
            EXPECT_EQ(s.listState().selection(), want) << "round " << round;
            // Back in the inbox for the next round.
            s.changeMessages({}, [&](StoredMessages &t) {
                for (const QString &id : std::as_const(chosen))
                    t.update(*t.slotOf(id), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/INBOX"); });
            });
        }
    }
}
