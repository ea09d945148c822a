// Conversation lists of mailboxes and questions about a grouped selection.

#include "StoreFixture.h"
#include "support/PoolHold.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/ReadState.h"
#include "mail/store/ListState.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/StoreDirectory.h"

#include "mail/database/MailCache.h"
#include "platform/base/WorkPools.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <algorithm>
#include <limits>
#include <random>
#include <utility>
#include "mail/store/OrderedLists.h"

using namespace qb;
using namespace qb::test;

class ConversationsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        prefs->setSmartInbox(false);
        prefs->setMarkReadPolicy(MarkReadPolicy::manually);
        store->listState().setGroupsConversations(true);
    }
    static std::function<void(MailMessageFields &)> thread(QString mid, std::optional<QString> irt, QString subject,
                                                           QString from = QStringLiteral("ann@x.example"))
    {
        return [=](MailMessageFields &f) {
            f.messageID = mid;
            f.inReplyTo = irt;
            f.subject = subject;
            f.from = MailAddress(QString(), from);
        };
    }
};

TEST_F(ConversationsTest, SentRepliesJoinButDraftsAndSentOnlyThreadsDoNotShow)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/Sent", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "a@example.com")),
         makeMessage("a/Sent", 3, "a", 1, thread("<lone>", std::nullopt, "Only sent", "a@example.com")),
         makeMessage("a/INBOX", 4, "a", 0, thread("<d>", std::nullopt, "Drafted")),
         makeMessage("a/Drafts", 5, "a", 0, thread("<d2>", "<d>", "Re: Drafted", "a@example.com")),
         makeMessage("a/Archive", 6, "a", 0, thread("<d2>", "<d>", "Re: Drafted", "a@example.com"))});
    const auto list = s.lists().conversations(Mailbox::allInboxes());
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "a/INBOX|4");
    EXPECT_EQ(ids(list[0].messages), QStringList{"a/INBOX|4"});   // the draft's archived copy stays out
    EXPECT_EQ(ids(list[1].messages), (QStringList{"a/INBOX|1", "a/Sent|2"}));
    s.listState().setSelection({"a/INBOX|1", "a/Sent|2"});
    const auto selected = s.listState().selectedConversation();
    ASSERT_TRUE(selected);
    EXPECT_EQ(s.listState().selectedMessageID(), "a/INBOX|1");   // the last one not from the user
    EXPECT_EQ(s.listState().conversationMessages("a/INBOX|1"), (QStringList{"a/INBOX|1", "a/Sent|2"}));
    EXPECT_EQ(s.listState().conversationMemberIDs({"a/INBOX|1"}), QSet<QString>{"a/INBOX|1"});
}

TEST_F(ConversationsTest, OneCopyPerMessagePinsOnTopAndTiesByGreaterID)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 2, thread("<x>", std::nullopt, "One")),
         makeMessage("a/Archive", 7, "a", 2, thread("<x>", std::nullopt, "One")),
         makeMessage("a/INBOX", 2, "a", 1, thread("<y>", std::nullopt, "Two")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<z>", std::nullopt, "Three"))});
    auto list = s.lists().conversations(Mailbox::allInboxes());
    EXPECT_EQ(ids(list), (QStringList{"a/INBOX|3", "a/INBOX|2", "a/INBOX|1"}));
    EXPECT_EQ(list[2].messages.size(), 1);
    s.listState().setPins({"a|<x>"});
    EXPECT_EQ(ids(s.lists().conversations(Mailbox::allInboxes())).first(), "a/INBOX|1");
}

TEST_F(ConversationsTest, AReadChangeKeepsTheGroupingAndSelectionQuestionsAnswer)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 2, thread("<p>", std::nullopt, "Plan")),
         makeMessage("a/INBOX", 2, "a", 1, thread("<p2>", "<p>", "Re: Plan")),
         makeMessage("a/INBOX", 3, "a", 0, thread("<o>", std::nullopt, "Other"))});
    s.lists().conversations(Mailbox::allInboxes());
    const auto grouping = s.lists().groupingRevision();
    s.reads().markReadLocally({"a/INBOX|3"});
    EXPECT_EQ(s.lists().groupingRevision(), grouping);
    ASSERT_TRUE(s.lists().cachedConversation("a/INBOX|2"));
    EXPECT_EQ(s.lists().cachedConversation("a/INBOX|2")->id, "a/INBOX|1");
    EXPECT_TRUE(s.listState().readingIDs().contains("a/INBOX|1"));
    // A selection mixing two conversations, or of a single message, has none.
    s.listState().setSelection({"a/INBOX|1", "a/INBOX|3"});
    EXPECT_FALSE(s.listState().selectedConversation());
    s.listState().setSelection({"a/INBOX|3"});
    EXPECT_FALSE(s.listState().selectedConversation());
    EXPECT_EQ(s.listState().selectedMessageID(), "a/INBOX|3");
    // Opening two conversations marks nothing read; one marks its messages.
    prefs->setMarkReadPolicy(MarkReadPolicy::whenSelected);
    s.listState().openConversations(s.lists().conversations(Mailbox::allInboxes()));
    EXPECT_TRUE(s.isMessageUnread("a/INBOX|1"));
    s.listState().openConversations({s.lists().conversations(Mailbox::allInboxes()).last()});
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|1"));
    EXPECT_FALSE(s.isMessageUnread("a/INBOX|2"));
}

TEST_F(ConversationsTest, SteppingThroughConversationsSelectsTheirListedMessages)
{
    MailStore &s = *store;
    prefs->setMarkReadPolicy(MarkReadPolicy::manually);
    put({makeMessage("a/INBOX", 1, "a", 2, thread("<p>", std::nullopt, "Plan")),
         makeMessage("a/INBOX", 2, "a", 1, thread("<p2>", "<p>", "Re: Plan")),
         makeMessage("a/INBOX", 3, "a", 0, thread("<o>", std::nullopt, "Other"))});
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
    // Archiving the open conversation opens the next one.
    s.listState().openFirstInAllInboxes();
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|3"});
    s.listState().advanceAfterMove({"a/INBOX|3"}, [&] { s.removeStored({"a/INBOX|3"}); });
    EXPECT_EQ(s.listState().selection(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
}

// A list whose grouping would thread many messages is grouped on a worker:
// meanwhile its visible messages stand alone in list order; a reply that
// arrives while the worker threads is in the list once the groups came.
TEST_F(ConversationsTest, AListGroupedOnAWorkerShowsItsMessagesAloneUntilTheGroupsComeWithChangesMadeMeanwhile)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(3);
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/Sent", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "a@example.com")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other"))});
    QSignalSpy forgotten(&s.storeSignals(), &StoreSignals::listsForgotten);
    const auto alone = s.lists().listedConversations(Mailbox::allInboxes());
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    EXPECT_EQ(ids(alone), (QStringList{"a/INBOX|3", "a/INBOX|1"}));
    EXPECT_EQ(alone[1].messages.size(), 1);
    put({makeMessage("a/INBOX", 4, "a", 0, thread("<o2>", "<o>", "Re: Other", "bob@x.example"))});
    QTRY_VERIFY_WITH_TIMEOUT(!s.lists().isGroupingOnWorker(), 60000);
    EXPECT_EQ(s.lists().groupingsTaken(), 1u);
    EXPECT_GE(forgotten.size(), 1);
    const auto grouped = s.lists().listedConversations(Mailbox::allInboxes());
    EXPECT_FALSE(s.lists().isGroupingOnWorker());   // one message to thread: done at once
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(ids(grouped[0].messages), (QStringList{"a/INBOX|3", "a/INBOX|4"}));
    EXPECT_EQ(ids(grouped[1].messages), (QStringList{"a/INBOX|1", "a/Sent|2"}));
    EXPECT_EQ(grouped, s.lists().conversations(Mailbox::allInboxes()));
}

// What steps the selection reads the rows the list shows while a long
// list's first grouping is on a worker: its messages alone (never grouped
// on the GUI thread). The groups that come hold what changed meanwhile; a
// kept grouping it brings up to date itself, whatever the list waits for.
TEST_F(ConversationsTest, WhileAListIsGroupedOnAWorkerTheSelectionStepsThroughTheRowsItShows)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(3);
    put({makeMessage("a/INBOX", 1, "a", 5, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/Sent", 2, "a", 4, thread("<r>", "<q>", "Re: Question", "a@example.com")),
         makeMessage("a/INBOX", 3, "a", 3, thread("<o>", std::nullopt, "Other")),
         makeMessage("a/INBOX", 5, "a", 2, thread("<p>", std::nullopt, "Plan")),
         makeMessage("a/INBOX", 6, "a", 1, thread("<p2>", "<p>", "Re: Plan", "bob@x.example"))});
    const auto rows = s.lists().conversations(Mailbox::allInboxes());
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    EXPECT_EQ(ids(rows), (QStringList{"a/INBOX|6", "a/INBOX|5", "a/INBOX|3", "a/INBOX|1"}));
    EXPECT_TRUE(std::all_of(rows.cbegin(), rows.cend(), [](const Conversation &c) { return c.messages.size() == 1; }));
    EXPECT_EQ(ids(s.lists().conversations(Mailbox::allInboxes())), ids(s.lists().listedConversations(Mailbox::allInboxes())));
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|6"});
    s.listState().moveSelection(1);
    EXPECT_EQ(s.listState().selection(), QSet<QString>{"a/INBOX|5"});

    // Meanwhile a reply arrives, a message goes and another leaves for Trash.
    put({makeMessage("a/INBOX", 7, "a", 0, thread("<o2>", "<o>", "Re: Other", "bob@x.example"))});
    s.removeStored({"a/INBOX|5"});
    s.changeMessages({}, [](StoredMessages &t) {
        t.update(*t.slotOf(QStringLiteral("a/INBOX|1")), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Trash"); });
    });
    QTRY_VERIFY_WITH_TIMEOUT(!s.lists().isGroupingOnWorker(), 60000);
    EXPECT_EQ(s.lists().groupingsTaken(), 1u);
    const auto grouped = s.lists().conversations(Mailbox::allInboxes());
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(ids(grouped[0].messages), (QStringList{"a/INBOX|3", "a/INBOX|7"}));
    EXPECT_EQ(ids(grouped[1].messages), (QStringList{"a/INBOX|6"}));
    EXPECT_EQ(grouped, s.lists().listedConversations(Mailbox::allInboxes()));

    // Three new messages at once: the list sends them to the worker, the
    // grouped list standing in, while what steps the selection brings the
    // kept grouping up to date here (its cost is what changed); the worker's
    // groups, made before, are not taken over it.
    put({makeMessage("a/INBOX", 8, "a", 0, thread("<o3>", "<o2>", "Re: Other")),
         makeMessage("a/INBOX", 9, "a", 0, thread("<p3>", "<p2>", "Re: Plan")),
         makeMessage("a/INBOX", 10, "a", 0, thread("<n>", std::nullopt, "New"))});
    EXPECT_EQ(s.lists().listedConversations(Mailbox::allInboxes()), grouped);
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    const auto members = [&](const QList<Conversation> &list) {
        QStringList out;
        for (const Conversation &c : list)
            out.append(ids(c.messages).join(QLatin1Char(' ')));
        return out;
    };
    const QStringList now = members(s.lists().conversations(Mailbox::allInboxes()));
    EXPECT_EQ(now.size(), 3);
    EXPECT_TRUE(now.contains("a/INBOX|3 a/INBOX|7 a/INBOX|8"));
    EXPECT_TRUE(now.contains("a/INBOX|6 a/INBOX|9"));
    EXPECT_TRUE(now.contains("a/INBOX|10"));
    QTRY_VERIFY_WITH_TIMEOUT(!s.lists().isGroupingOnWorker(), 60000);
    EXPECT_EQ(s.lists().groupingsTaken(), 1u);
    EXPECT_EQ(members(s.lists().listedConversations(Mailbox::allInboxes())), now);
}

// Whether Pin is offered is asked at every change of the selection (the
// summary of several, the menus): it reads the conversations as the list
// shows them and never groups on the GUI thread what the list sends to the
// worker; once the groups come it answers by them.
TEST_F(ConversationsTest, WhetherPinIsOfferedReadsTheRowsAsListedWhileTheListIsGroupedOnAWorker)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/INBOX", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "bob@x.example")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other"))});
    ASSERT_EQ(s.lists().conversations(Mailbox::allInboxes()).size(), 2);
    s.marks().setPinned(true, {"a/INBOX|1"}, false);
    EXPECT_FALSE(s.marks().offersPin({"a/INBOX|2"}));   // its conversation has a pin
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|3"}));

    // Three at once, one a reply in the pinned conversation: the list sends
    // them to the worker, the groups it had standing in.
    s.lists().setGroupsOnWorkerFrom(3);
    const QList<Conversation> listed = s.lists().listedConversations(Mailbox::allInboxes());
    put({makeMessage("a/INBOX", 4, "a", 0, thread("<r2>", "<r>", "Re: Question")),
         makeMessage("a/INBOX", 5, "a", 0, thread("<n>", std::nullopt, "New")),
         makeMessage("a/INBOX", 6, "a", 0, thread("<m>", std::nullopt, "More"))});
    EXPECT_EQ(s.lists().listedConversations(Mailbox::allInboxes()), listed);
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    const quint64 taken = s.lists().groupingsTaken();
    EXPECT_FALSE(s.marks().offersPin({"a/INBOX|2"}));
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|4"}));   // in no listed conversation yet: alone
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|5", "a/INBOX|1"}));
    // Not grouped here meanwhile: the worker's groups are taken.
    QTRY_VERIFY_WITH_TIMEOUT(!s.lists().isGroupingOnWorker(), 60000);
    EXPECT_EQ(s.lists().groupingsTaken(), taken + 1);
    EXPECT_EQ(s.lists().listedConversations(Mailbox::allInboxes()), s.lists().conversations(Mailbox::allInboxes()));
    EXPECT_FALSE(s.marks().offersPin({"a/INBOX|4"}));   // now in the pinned conversation
    EXPECT_FALSE(s.marks().offersPin({"a/INBOX|2", "a/INBOX|4"}));
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|5"}));
}

// With nothing pinned every conversation offers Pin: the answer needs no
// list, so asking (the palette at every key, the summary at every change)
// neither sends a long list's first grouping to a worker nor makes its
// messages each a row alone.
TEST_F(ConversationsTest, WithNothingPinnedWhetherPinIsOfferedReadsNoList)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(2);
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/INBOX", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "bob@x.example")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other"))});
    ASSERT_FALSE(s.lists().isGroupingOnWorker());
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|2"}));
    EXPECT_TRUE(s.marks().offersPin({"a/INBOX|1", "a/INBOX|3", "gone"}));
    EXPECT_FALSE(s.marks().offersPin({}));
    EXPECT_FALSE(s.lists().isGroupingOnWorker());
}

// While a long list's first grouping is on a worker its rows are its visible
// messages alone: looked at again they are the same rows, and after a change
// exactly what the changed visible messages alone give, the rows of the
// messages that stayed kept as they were.
TEST_F(ConversationsTest, WhileTheFirstGroupingIsOnAWorkerTheRowsAloneAreKeptAndFollowEachChange)
{
    const std::vector<std::pair<const char *, std::function<void(MailStore &)>>> changes = {
        {"marked read", [](MailStore &s) {
             s.changeMessages({}, [](StoredMessages &t) {
                 t.update(*t.slotOf(QStringLiteral("a/INBOX|5")), [](MailMessageFields &f) { f.isUnread = false; });
             });
         }},
        {"removed", [](MailStore &s) { s.removeStored({"a/INBOX|3", "a/INBOX|7"}); }},
        {"moved out", [](MailStore &s) {
             s.changeMessages({}, [](StoredMessages &t) {
                 t.update(*t.slotOf(QStringLiteral("a/INBOX|1")), [](MailMessageFields &f) { f.folderID = QStringLiteral("a/Trash"); });
             });
         }},
        {"new ones", [](MailStore &s) {
             s.changeMessages({}, [](StoredMessages &t) {
                 t.append(makeMessage("a/INBOX", 20, "a", 0, [](MailMessageFields &f) { f.subject = QStringLiteral("Newest"); }));
                 t.append(makeMessage("a/INBOX", 21, "a", 4, [](MailMessageFields &f) { f.subject = QStringLiteral("Between"); }));
             });
         }},
    };
    // One after the other, all while the worker threads.
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(3);
    QList<MailMessage> mail;
    for (quint32 uid = 1; uid <= 12; ++uid)
        mail.append(makeMessage("a/INBOX", uid, "a", 20 - int(uid),
                                thread(QStringLiteral("<m%1>").arg(uid), std::nullopt, QStringLiteral("Topic %1").arg(uid))));
    put(mail);
    const QList<Conversation> rows = s.lists().conversations(Mailbox::allInboxes());
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    EXPECT_EQ(rows, ConversationGroups::alone(s.lists().visibleMessages(Mailbox::allInboxes())));
    EXPECT_EQ(s.lists().conversations(Mailbox::allInboxes()).constData(), rows.constData());
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change(s);
        ASSERT_TRUE(s.lists().isGroupingOnWorker());
        const QList<MailMessage> visible = s.lists().visibleMessages(Mailbox::allInboxes());
        const QList<Conversation> after = s.lists().listedConversations(Mailbox::allInboxes());
        ASSERT_EQ(after, ConversationGroups::alone(visible));
        for (qsizetype i = 0; i < after.size(); ++i) {
            ASSERT_TRUE(after[i].messages.first().sharesStorageWith(visible[i])) << i;
            ASSERT_TRUE(after[i].told && after[i].told->lastShown == &visible[i].fields()) << i;
        }
        EXPECT_EQ(s.lists().conversations(Mailbox::allInboxes()).constData(), after.constData());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!s.lists().isGroupingOnWorker(), 60000);
    EXPECT_EQ(s.lists().groupingsTaken(), 1u);
}

// Groups a worker made for a list that is no longer shown when they come
// are dropped: nothing is taken in or told, and the list is grouped afresh
// when it is shown again. The list shown meanwhile keeps its own grouping.
TEST_F(ConversationsTest, GroupsThatComeForAListNoLongerShownAreDroppedNotTaken)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(3);
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/Sent", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "a@example.com")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other")),
         makeMessage("a/Archive", 4, "a", 0, thread("<o2>", "<o>", "Re: Other", "bob@x.example"))});
    // All Inboxes grouped first, on a worker, and taken.
    (void)s.lists().listedConversations(Mailbox::allInboxes());
    ASSERT_TRUE(waitUntil([&] { return !s.lists().isGroupingOnWorker(); }, 60s));
    ASSERT_EQ(s.lists().groupingsTaken(), 1u);
    const QList<Conversation> inboxes = s.lists().listedConversations(Mailbox::allInboxes());
    ASSERT_EQ(inboxes.size(), 2);

    // The archive's grouping is held on the app's pool until All Inboxes is shown again.
    PoolHold held(longJobs());
    const Mailbox archive = Mailbox::folder(QStringLiteral("a/Archive"));
    s.listState().selectMailbox(archive);
    (void)s.lists().listedConversations(archive);
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    // Its pool found and handed to the worker (a few turns of the loop).
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    s.listState().selectMailbox(Mailbox::allInboxes());
    QSignalSpy forgotten(&s.storeSignals(), &StoreSignals::listsForgotten);
    held.open();
    ASSERT_TRUE(waitUntil([&] { return !s.lists().isGroupingOnWorker(); }, 60s));
    EXPECT_EQ(s.lists().groupingsTaken(), 1u);
    EXPECT_EQ(forgotten.size(), 0);
    EXPECT_EQ(s.lists().listedConversations(Mailbox::allInboxes()), inboxes);

    // Shown again, the archive is grouped afresh and its groups are taken.
    s.listState().selectMailbox(archive);
    const QList<Conversation> alone = s.lists().listedConversations(archive);
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    EXPECT_EQ(ids(alone), QStringList{"a/Archive|4"});
    ASSERT_TRUE(waitUntil([&] { return !s.lists().isGroupingOnWorker(); }, 60s));
    EXPECT_EQ(s.lists().groupingsTaken(), 2u);
    const QList<Conversation> grouped = s.lists().listedConversations(archive);
    ASSERT_EQ(grouped.size(), 1);
    EXPECT_EQ(ids(grouped[0].messages), (QStringList{"a/INBOX|3", "a/Archive|4"}));
}

// Leaving a list stops its grouping on the worker at once; shown again while
// that run is still held, the list is grouped afresh, and only the fresh
// groups are taken.
TEST_F(ConversationsTest, AListLeftWhileGroupedOnAWorkerIsGroupedAfreshWhenShownAgain)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(3);
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other")),
         makeMessage("a/Archive", 4, "a", 0, thread("<o2>", "<o>", "Re: Other", "bob@x.example")),
         makeMessage("a/Archive", 5, "a", 0, thread("<q2>", "<q>", "Re: Question", "bob@x.example"))});
    PoolHold held(longJobs());
    const Mailbox archive = Mailbox::folder(QStringLiteral("a/Archive"));
    s.listState().selectMailbox(archive);
    (void)s.lists().listedConversations(archive);
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    // Left: nothing is under way for it any more.
    s.listState().selectMailbox(Mailbox::allInboxes());
    EXPECT_FALSE(s.lists().isGroupingOnWorker());
    // Shown again before the first run could start.
    s.listState().selectMailbox(archive);
    (void)s.lists().listedConversations(archive);
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    const quint64 taken = s.lists().groupingsTaken();
    held.open();
    ASSERT_TRUE(waitUntil([&] { return !s.lists().isGroupingOnWorker(); }, 60s));
    EXPECT_EQ(s.lists().groupingsTaken(), taken + 1);
    const QList<Conversation> grouped = s.lists().listedConversations(archive);
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(ids(grouped[0].messages), (QStringList{"a/INBOX|3", "a/Archive|4"}));
    EXPECT_EQ(ids(grouped[1].messages), (QStringList{"a/INBOX|1", "a/Archive|5"}));
}

// The grouping runs on the app's own pool: Qt's raster painting waits on the
// global one, so a grouping there could hold a paint, and a held global pool
// never holds the grouping.
TEST_F(ConversationsTest, AListIsGroupedWhileQtsGlobalPoolIsHeld)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(3);
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
         makeMessage("a/Sent", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "a@example.com")),
         makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other"))});
    PoolHold held(*QThreadPool::globalInstance());
    (void)s.lists().listedConversations(Mailbox::allInboxes());
    ASSERT_TRUE(s.lists().isGroupingOnWorker());
    EXPECT_TRUE(waitUntil([&] { return !s.lists().isGroupingOnWorker(); }, 60s));
    const auto grouped = s.lists().listedConversations(Mailbox::allInboxes());
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(ids(grouped[1].messages), (QStringList{"a/INBOX|1", "a/Sent|2"}));
}

// The restore threads All Inboxes beside the table it makes, for the
// messages its list shows (with the Smart Inbox, the primary ones): the
// first list of the restored store is brought up to date from that
// grouping, neither built nor threaded again on a worker, and lists what
// the same messages grouped in the store itself list.
TEST_F(ConversationsTest, TheRestoreThreadsAllInboxesOnItsWorker)
{
    const QList<MailMessage> messages = {
        makeMessage("a/INBOX", 1, "a", 3, thread("<q>", std::nullopt, "Question")),
        makeMessage("a/Sent", 2, "a", 2, thread("<r>", "<q>", "Re: Question", "a@example.com")),
        makeMessage("a/INBOX", 3, "a", 1, thread("<o>", std::nullopt, "Other")),
        makeMessage("b/INBOX", 4, "b", 0, thread("<o2>", "<o>", "Re: Other", "bob@x.example")),
        makeMessage("a/Archive", 5, "a", 0, thread("<o3>", "<o2>", "Re: Other", "a@example.com")),
        makeMessage("a/INBOX", 6, "a", 0, thread("<n>", std::nullopt, "Deals", "deals@shop.example"))};
    put(messages);
    {
        MailCache *c = openCache();
        for (const QString &account : {QStringLiteral("a"), QStringLiteral("b")}) {
            QList<MailFolder> own;
            for (const MailFolder &f : store->directory().folders())
                if (f.accountID() == account)
                    own.append(f);
            c->saveFolders(account, own);
        }
        QHash<QString, QList<MailMessage>> byFolder;
        for (const MailMessage &m : messages)
            byFolder[m->folderID].append(m);
        for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
            MailCache::Folder listing;
            listing.uidValidity = 1;
            listing.total = it->size();
            listing.messages = *it;
            c->saveListing(listing, it.key(), it.key().left(1));
        }
        c->waitForQueue();
    }
    for (const bool smart : {false, true}) {
        SCOPED_TRACE(smart ? "with the Smart Inbox" : "without the Smart Inbox");
        prefs->setSmartInbox(smart);
        prefs->setSmartSenderRules({{"deals@shop.example", "promotions"}});
        // The reference grouped here, whole (the store restored last round groups on a worker).
        store->lists().setGroupsOnWorkerFrom(std::numeric_limits<qsizetype>::max());
        QStringList grouped;
        for (const Conversation &c : store->lists().conversations(Mailbox::allInboxes()))
            grouped.append(ids(c.messages).join(QLatin1Char(' ')));
        EXPECT_EQ(grouped.size(), smart ? 2 : 3);   // the promotion is not in the primary list
        MailStore &restored = makeStore(true);
        restored.listState().setGroupsConversations(true);
        // Any message to thread again would go to a worker.
        restored.lists().setGroupsOnWorkerFrom(1);
        runTask(restored.restore());
        QStringList listed;
        for (const Conversation &c : restored.lists().listedConversations(Mailbox::allInboxes()))
            listed.append(ids(c.messages).join(QLatin1Char(' ')));
        EXPECT_FALSE(restored.lists().conversationGroups().lastWasBuild());
        EXPECT_FALSE(restored.lists().isGroupingOnWorker());
        EXPECT_EQ(listed, grouped);
    }
}

// The conversation opened after the open one leaves is the neighbour as the
// list groups it after the move, whether the move leaves that neighbour as
// it was (archived: the message stays among the list's companions) or not
// (to Trash, out of the pool; a copy of the neighbour's message leaving).
TEST_F(ConversationsTest, LeavingConversationsOpenTheirNeighbourAsGroupedAfterTheMove)
{
    struct Case {
        const char *name;
        QString to;
        bool copiesNeighbour;
    };
    for (const Case &c : {Case{"archived", QStringLiteral("a/Archive"), false},
                          Case{"to Trash", QStringLiteral("a/Trash"), false},
                          Case{"a copy of the neighbour archived", QStringLiteral("a/Archive"), true}}) {
        SCOPED_TRACE(c.name);
        makeStore();
        standardAccounts();
        prefs->setSmartInbox(false);
        prefs->setMarkReadPolicy(MarkReadPolicy::manually);
        MailStore &s = *store;
        s.listState().setGroupsConversations(true);
        const QString leaving = QStringLiteral("a/INBOX|4");
        put({makeMessage("a/INBOX", 1, "a", 3, thread("<n1>", std::nullopt, "Plan")),
             makeMessage("a/INBOX", 2, "a", 2, thread("<n2>", "<n1>", "Re: Plan")),
             makeMessage("a/Sent", 3, "a", 1, thread("<n3>", "<n2>", "Re: Plan", "a@example.com")),
             makeMessage("a/INBOX", 4, "a", 0, thread(c.copiesNeighbour ? "<n1>" : "<x>", std::nullopt, "Other"))});
        const auto before = s.lists().conversations(Mailbox::allInboxes());
        ASSERT_EQ(before.size(), 2);
        s.listState().openConversations({before.first()});
        ASSERT_EQ(s.listState().selection(), QSet<QString>{leaving});
        s.listState().advanceAfterMove({leaving}, [&] {
            s.changeMessages({}, [&](StoredMessages &t) {
                t.update(*t.slotOf(leaving), [&](MailMessageFields &f) { f.folderID = c.to; });
            });
        });
        QSet<QString> expected;
        for (const Conversation &conv : s.lists().conversations(Mailbox::allInboxes()))
            if (std::any_of(conv.messages.cbegin(), conv.messages.cend(),
                            [](const MailMessage &m) { return m.id() == QStringLiteral("a/INBOX|2"); }))
                expected = s.listState().conversationMemberIDs({conv.id});
        EXPECT_EQ(s.listState().selection(), (QSet<QString>{"a/INBOX|1", "a/INBOX|2"}));
        EXPECT_EQ(s.listState().selection(), expected);
    }
}

// The conversation opened after a move over a long grouped list (the list
// state holds only the first rows for it) is the one the rule written out
// plainly over the whole list as it stood gives: after the last row holding
// a selected message that left (or a copy of one), the first row still
// holding a listed message, else the nearest before it. Leaving rows past
// the selection (moved along, unselected) are passed over; the moves are
// undone and the list comes back as it was, in its order.
TEST_F(ConversationsTest, TheConversationOpenedAfterAMoveIsTheNeighbourThePlainRuleGives)
{
    MailStore &s = *store;
    s.lists().setGroupsOnWorkerFrom(std::numeric_limits<qsizetype>::max());
    std::mt19937 random(79);
    QList<MailMessage> made;
    // Threads of one to four messages, newest first; some answered from
    // Sent, some with a copy in the other account's inbox.
    quint32 uid = 1;
    for (int t = 0; t < 260; ++t) {
        const QString root = QStringLiteral("<t%1>").arg(t);
        const int length = 1 + int(random() % 4);
        for (int k = 0; k < length; ++k) {
            const bool sent = k > 0 && random() % 4 == 0;
            const double daysAgo = t * 0.1 + (length - k) * 0.01;
            const QString mid = k == 0 ? root : QStringLiteral("<t%1.%2>").arg(t).arg(k);
            const std::optional<QString> irt = k == 0 ? std::nullopt : std::optional<QString>(root);
            made.append(makeMessage(sent ? "a/Sent" : "a/INBOX", uid++, "a", daysAgo,
                                    thread(mid, irt, QStringLiteral("Thread %1").arg(t),
                                           sent ? QStringLiteral("a@example.com") : QStringLiteral("ann@x.example"))));
            if (!sent && random() % 10 == 0)
                made.append(makeMessage("b/INBOX", uid++, "b", daysAgo + 0.001, thread(mid, irt, QStringLiteral("Thread %1").arg(t))));
        }
    }
    put(made);
    const Mailbox box = Mailbox::allInboxes();
    const auto inMailbox = [](const MailMessage &m) { return m->folderID.endsWith(QStringLiteral("/INBOX")); };
    const auto rowIDs = [&](const Conversation &c) {
        QStringList out;
        for (const MailMessage &m : c.messages)
            if (inMailbox(m))
                out.append(m.id());
        return out;
    };
    const auto listText = [&] {
        QStringList out;
        for (const Conversation &c : s.lists().conversations(box))
            out.append(ids(c.messages).join(QLatin1Char(' ')));
        return out;
    };
    const QStringList original = listText();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(QStringLiteral("round %1").arg(round).toStdString());
        const QList<Conversation> before = s.lists().conversations(box);
        ASSERT_GT(before.size(), 200);
        // The selected rows: most rounds a run at the top (as a long list
        // selected and archived), some in the middle or a lone row at the end.
        const qsizetype first = round % 4 == 3 ? qsizetype(random() % before.size()) : qsizetype(random() % 6);
        const qsizetype count = std::min<qsizetype>(before.size() - first, 1 + qsizetype(random() % 30));
        QSet<QString> selected;
        for (qsizetype i = first; i < first + count; ++i)
            for (const QString &id : rowIDs(before[i]))
                selected.insert(id);
        // Leaving with them, some rounds: rows right after them, unselected.
        QSet<QString> leaving = selected;
        const qsizetype along = round % 3 == 1 ? qsizetype(random() % 5) : 0;
        for (qsizetype i = first + count; i < std::min(before.size(), first + count + along); ++i)
            for (const QString &id : rowIDs(before[i]))
                leaving.insert(id);
        s.listState().setSelection(selected);
        ASSERT_EQ(s.listState().selection(), selected);
        const QString to = round % 2 ? QStringLiteral("a/Archive") : QStringLiteral("a/Trash");
        QHash<QString, QString> cameFrom;
        // The slots the move found its messages at are handed on, some
        // rounds; in some each is a slot another message holds now (taken
        // over between the look-up and the move), which must not be taken
        // for it.
        std::vector<std::pair<QString, qint32>> foundAt;
        if (round % 5 != 0)
            for (const QString &id : leaving) {
                const qint32 slot = *s.storedMessages().slotOf(id);
                foundAt.emplace_back(id, round % 5 < 3 ? slot : (slot + 1 + round) % s.storedMessages().endSlot());
            }
        s.listState().advanceAfterMove(leaving, [&] {
            s.changeMessages({}, [&](StoredMessages &t) {
                for (const QString &id : leaving)
                    if (const auto slot = t.slotOf(id))
                        t.update(*slot, [&](MailMessageFields &f) {
                            cameFrom.insert(id, f.folderID);
                            f.folderID = id.startsWith(QLatin1Char('b')) ? QStringLiteral("b/Archive") : to;
                        });
            });
        }, foundAt);

        // The plain rule over every row as it stood.
        QSet<QString> listedNow;
        for (const MailMessage &m : s.lists().orderedMessages(box))
            listedNow.insert(m.id());
        QSet<QString> leftIDs;
        for (const QString &id : selected)
            if (const MailMessage *m = s.storedMessages().find(id); m && (*m)->messageID)
                leftIDs.insert(*(*m)->messageID);
        const auto heldLeaving = [&](const Conversation &c) {
            return std::any_of(c.messages.cbegin(), c.messages.cend(), [&](const MailMessage &was) {
                if (!inMailbox(was))
                    return false;
                if (selected.contains(was.id()) && !listedNow.contains(was.id()))
                    return true;
                const MailMessage *now = s.storedMessages().find(was.id());
                return now && (*now)->messageID && leftIDs.contains(*(*now)->messageID);
            });
        };
        const auto listedMember = [&](const Conversation &c) -> std::optional<QString> {
            for (const MailMessage &was : c.messages)
                if (inMailbox(was) && listedNow.contains(was.id()))
                    return was.id();
            return std::nullopt;
        };
        std::optional<qsizetype> last;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (heldLeaving(before[i]))
                last = i;
        ASSERT_TRUE(last.has_value());
        std::optional<QString> target;
        for (qsizetype i = *last + 1; i < before.size() && !target; ++i)
            target = listedMember(before[i]);
        for (qsizetype i = *last - 1; i >= 0 && !target; --i)
            target = listedMember(before[i]);
        QSet<QString> expected;
        if (target)
            for (const Conversation &c : s.lists().conversations(box))
                if (const QStringList row = rowIDs(c); row.contains(*target))
                    expected = QSet<QString>(row.begin(), row.end());
        EXPECT_EQ(s.listState().selection(), expected);

        // Undone: each message back in its folder, the list as it was.
        s.changeMessages({}, [&](StoredMessages &t) {
            for (auto it = cameFrom.cbegin(); it != cameFrom.cend(); ++it)
                t.update(*t.slotOf(it.key()), [&](MailMessageFields &f) { f.folderID = it.value(); });
        });
        EXPECT_EQ(listText(), original);
    }
}

// The grouping's scope after each change is the one a look from nothing
// finds: the accounts shown followed from the last look where the list only
// gained (an account's only message brought back, one arriving), found
// afresh where it lost or a stored message went.
TEST_F(ConversationsTest, TheGroupingScopeFollowsTheAccountsShownAsALookFromNothingFindsThem)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 3, thread("<a1>", std::nullopt, "Alpha")),
         makeMessage("a/INBOX", 2, "a", 2, thread("<a2>", std::nullopt, "Beta")),
         makeMessage("b/Archive", 3, "b", 1, thread("<b3>", std::nullopt, "Gamma", "cy@x.example")),
         makeMessage("b/Sent", 4, "b", 0, thread("<b4>", "<b3>", "Re: Gamma", "b@example.com"))});
    const auto moveTo = [&](const char *id, const char *folder) {
        return [&s, id = QString::fromLatin1(id), folder = QString::fromLatin1(folder)] {
            s.changeMessages({}, [&](StoredMessages &t) {
                t.update(*t.slotOf(id), [&](MailMessageFields &f) { f.folderID = folder; });
            });
        };
    };
    const auto moveAll = [&](std::vector<std::pair<QString, QString>> moves) {
        return [&s, moves = std::move(moves)] {
            s.changeMessages({}, [&](StoredMessages &t) {
                for (const auto &[id, folder] : moves)
                    t.update(*t.slotOf(id), [&](MailMessageFields &f) { f.folderID = folder; });
            });
        };
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        QStringList conversationOfGamma;   // empty: not listed
    };
    const std::vector<Step> steps = {
        {"b's only message brought back", moveTo("b/Archive|3", "b/INBOX"), {"b/Archive|3", "b/Sent|4"}},
        {"a's archived", moveTo("a/INBOX|1", "a/Archive"), {"b/Archive|3", "b/Sent|4"}},
        {"b's archived again", moveTo("b/Archive|3", "b/Archive"), {}},
        {"a's back", moveTo("a/INBOX|1", "a/INBOX"), {}},
        {"b's back again", moveTo("b/Archive|3", "b/INBOX"), {"b/Archive|3", "b/Sent|4"}},
        {"b's read",
         [&] {
             s.changeMessages({}, [](StoredMessages &t) {
                 t.update(*t.slotOf(QStringLiteral("b/Archive|3")), [](MailMessageFields &f) { f.isUnread = false; });
             });
         },
         {"b/Archive|3", "b/Sent|4"}},
        {"only the unread shown", [&] { s.listState().setShowsUnreadOnly(true); }, {}},
        {"all shown again", [&] { s.listState().setShowsUnreadOnly(false); }, {"b/Archive|3", "b/Sent|4"}},
        {"b's removed", [&] { s.removeStored({"b/Archive|3"}); }, {}},
        {"one of b arrives", [&] { put({makeMessage("b/INBOX", 5, "b", 0, thread("<b5>", "<b4>", "Re: Gamma"))}); },
         {"b/INBOX|5", "b/Sent|4"}},
        // Both accounts' messages come back in one change: each account is met.
        {"a's and b's archived at once", moveAll({{"a/INBOX|1", "a/Archive"}, {"b/INBOX|5", "b/Archive"}}), {}},
        {"a's and b's back at once", moveAll({{"a/INBOX|1", "a/INBOX"}, {"b/INBOX|5", "b/INBOX"}}),
         {"b/INBOX|5", "b/Sent|4"}},
    };
    s.lists().conversations(Mailbox::allInboxes());
    for (const Step &step : steps) {
        step.change();
        const QList<MailMessage> visible = s.lists().visibleMessages(Mailbox::allInboxes());
        const std::shared_ptr<const GroupingInputs> inputs = s.lists().groupingInputsOf(Mailbox::allInboxes(), visible);
        GroupingScope fromNothing;
        std::vector<StoredMessages::Slot> shown;
        s.lists().groupingInputs(Mailbox::allInboxes(), visible, fromNothing, shown);
        EXPECT_EQ(inputs->shown, shown) << step.what;
        EXPECT_EQ(inputs->scope, fromNothing) << step.what;
        QStringList gamma;
        for (const Conversation &c : s.lists().conversations(Mailbox::allInboxes()))
            if (std::any_of(c.messages.cbegin(), c.messages.cend(),
                            [](const MailMessage &m) { return m.id().startsWith(QLatin1String("b/")); }))
                gamma = ids(c.messages);
        std::sort(gamma.begin(), gamma.end());
        EXPECT_EQ(gamma, step.conversationOfGamma) << step.what;
    }
}
