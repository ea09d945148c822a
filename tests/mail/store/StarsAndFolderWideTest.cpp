// Stars, Gmail labels on messages and the folder-wide actions, through a
// scripted session.

#include "WritesSession.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderWide.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/Notices.h"
#include "mail/store/ListState.h"
#include "mail/store/CountedFolder.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The fixture runs the store's star and label commands against one scripted server. A test stores
// messages, scripts any failure, runs a command, then compares the stored messages, the notice or
// error line, and the writes the server recorded. Only account a gets a session here, so b's
// messages show what becomes of a change that has no server to go to.
class StarsAndLabelsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        store->writes().writePacer().persistDelays = {};
        // The ids handed to the commands should stand for single messages, so grouping is off and
        // no conversation can widen what a command acts on.
        store->listState().setGroupsConversations(false);
        // The fixture keeps its own pointer to the session, so a test can script failures and read
        // the recorded writes while the store is using it.
        server = std::make_shared<WritesSession>();
        store->sessions().put("a", server);
    }
    std::shared_ptr<WritesSession> server;
};

TEST_F(StarsAndLabelsTest, StarringChangesAtOnceWritesPerFolderAndUndoes)
{
    MailStore &s = *store;
    // Each message is one case: 1 is plain, 2 is starred already, 3 lies in a second folder, 4 has
    // no UID and 5 belongs to the account without a session.
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.isFlagged = true; }),
         makeMessage("a/Archive", 3, "a"), makeMessage("a/INBOX", 4, "a", 0, [](auto &f) { f.uid = std::nullopt; }),
         makeMessage("b/INBOX", 5, "b")});
    runTask(s.marks().setFlagged(true, {"a/INBOX|1", "a/INBOX|2", "a/Archive|3", "a/INBOX|4", "b/INBOX|5", "gone"}, true));
    for (const QString id : {"a/INBOX|1", "a/Archive|3", "a/INBOX|4", "b/INBOX|5"})
        EXPECT_TRUE((*s.message(id))->isFlagged) << id.toStdString();
    // Six ids give a count of four: message 2 was starred already and "gone" names nothing stored.
    // Messages 4 and 5 count although nothing is written for them, since the star changes locally.
    EXPECT_EQ(s.notices().notice()->text, "4 messages starred");
    EXPECT_FALSE(s.notices().notice()->actionTitle);
    // One write per folder, in turn; no write for a message without a UID
    // or of an account without a session.
    EXPECT_EQ(server->flagWrites, (QList<WritesSession::FlagWrite>{{true, {1}, "INBOX"}, {true, {3}, "Archive"}}));
    // A missing entry would come back as a default value without isFlagged, which value_or turns
    // into false, so this also fails when the change was not remembered at all.
    EXPECT_TRUE(s.flagWrites().recent().value("a/INBOX|1").isFlagged.value_or(false));
    EXPECT_EQ(s.writes().undoManager().undoActionName(), "Star");

    // Undo unstars the same messages, not the one that was starred before.
    s.writes().undoManager().undo();
    // Undo is started by a plain call, not run to its end by runTask, so its effect has to be
    // waited for; the redo below is the same.
    ASSERT_TRUE(waitUntil([&] { return !(*s.message("a/INBOX|1"))->isFlagged; }));
    EXPECT_TRUE((*s.message("a/INBOX|2"))->isFlagged);
    EXPECT_EQ(s.notices().notice()->text, "4 stars removed");
    // Two starring writes and two unstarring ones make four. They get a wait of their own because
    // the local change can show before the server has been asked. Index 2 is then the first write
    // of the undo.
    ASSERT_TRUE(waitUntil([&] { return server->flagWrites.size() == 4; }));
    EXPECT_EQ(server->flagWrites[2], (WritesSession::FlagWrite{false, {1}, "INBOX"}));
    s.writes().undoManager().redo();
    ASSERT_TRUE(waitUntil([&] { return (*s.message("a/INBOX|1"))->isFlagged; }));

    // Nothing to change: no notice, no undo, no write.
    s.notices().setNotice(std::nullopt);
    const auto writes = server->flagWrites.size();
    runTask(s.marks().setFlagged(true, {"a/INBOX|1", "gone"}, true));
    EXPECT_FALSE(s.notices().notice());
    EXPECT_EQ(server->flagWrites.size(), writes);
}

// Three kinds of failure, each on a message of its own so that no outcome hides another: a refusal
// reverts the star and reports it, a cancellation reverts it silently, and a timeout keeps the
// star and queues the write.
TEST_F(StarsAndLabelsTest, FailedStarWritesAreUndoneOrKeptByTheirKind)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("a/INBOX", 3, "a")});
    // Refused for good: the star goes back and the error line says why.
    server->flagFailures = {std::make_exception_ptr(MailServiceError::signInRefused("Mailbox is read-only"))};
    runTask(s.marks().setFlagged(true, {"a/INBOX|1"}, false));
    EXPECT_FALSE((*s.message("a/INBOX|1"))->isFlagged);
    ASSERT_TRUE(s.notices().lastError());
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't star the message")) << s.notices().lastError()->toStdString();
    // The remembered change has to go together with the star; left behind, it would still claim a
    // star that the server refused.
    EXPECT_FALSE(s.flagWrites().recent().contains("a/INBOX|1"));

    // Cancelled: back without a word.
    s.notices().setLastError(std::nullopt);
    server->flagFailures = {std::make_exception_ptr(CancelledError())};
    runTask(s.marks().setFlagged(true, {"a/INBOX|2"}, false));
    EXPECT_FALSE((*s.message("a/INBOX|2"))->isFlagged);
    EXPECT_FALSE(s.notices().lastError());

    // Passing trouble: the star stays, the write is kept and trusted for a day.
    server->flagFailures = {std::make_exception_ptr(MailServiceError::timedOut())};
    runTask(s.marks().setFlagged(true, {"a/INBOX|3"}, false));
    EXPECT_TRUE((*s.message("a/INBOX|3"))->isFlagged);
    ASSERT_EQ(s.keptWriteQueue().writes().size(), 1);
    EXPECT_EQ(s.keptWriteQueue().writes().front()->what, "Couldn't star the message");
    // The bound is 23 hours rather than 24 because the clock has moved on since the write was
    // kept; the hour of slack keeps the check from depending on how fast the test runs.
    EXPECT_GT(s.flagWrites().recent().value("a/INBOX|3").until, ContinuousClock::now() + std::chrono::hours(23));

    // A new sign-in replaced the session: the retry goes to the new one.
    auto fresh = std::make_shared<WritesSession>();
    // Putting a session under the same account id replaces the old one. The kept write must look
    // its session up again when retried, or it would go to the replaced one.
    s.sessions().put("a", fresh);
    runTask(s.keptWriteQueue().retry(true));
    // The retry repeats the same flag, UID and folder exactly once, and the queue is empty
    // afterwards, so a later retry has nothing to send again.
    EXPECT_EQ(fresh->flagWrites, (QList<WritesSession::FlagWrite>{{true, {3}, "INBOX"}}));
    EXPECT_TRUE(s.keptWriteQueue().writes().isEmpty());
}

TEST_F(StarsAndLabelsTest, GmailLabelsChangeLocallyAndFailedBatchesGetTheirLabelsBack)
{
    MailStore &s = *store;
    QList<MailAccount> accounts = s.directory().accounts();
    // Only account a becomes a Gmail account. Account b stays as it was, which is why its message
    // ends without labels and it has no label folders. The list is edited as a copy and takes
    // effect only once it is handed back.
    accounts[0].kind = MailAccount::Kind::gmail;
    s.directoryChanges().setAccounts(accounts);
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("a/Travel", "a", MailFolder::Role::custom, "Travel") << makeFolder("a/Work", "a", MailFolder::Role::custom, "Work");
    s.directoryChanges().setFolders(folders);
    const MailFolder travel = *s.directory().folder("a/Travel");
    // The cases: 1 carries another label, 2 has Travel already, 3 has unknown labels and no
    // Message-ID, 4 is listed in the Travel folder itself, and 5 is in an account that is not
    // Gmail.
    put({makeMessage("a/INBOX", 1, "a", 0, [](auto &f) { f.gmailLabels = QStringList{"Work"}; }),
         makeMessage("a/INBOX", 2, "a", 0, [](auto &f) { f.gmailLabels = QStringList{"Travel"}; }),
         makeMessage("a/Archive", 3, "a", 0, [](auto &f) { f.messageID = std::nullopt; }),
         makeMessage("a/Travel", 4, "a"), makeMessage("b/INBOX", 5, "b")});
    // Travel starts out as loaded so that the check below can see it lose that mark.
    s.folderSyncState().setLoadedFolders({"a/Travel"});

    runTask(s.gmailLabels().setLabel(travel, {"a/INBOX|1", "a/INBOX|2", "a/Archive|3", "a/Travel|4", "b/INBOX|5"}, true, true));
    // Travel stands before Work although it was added later: the new label is not simply appended
    // to the list.
    EXPECT_EQ(*(*s.message("a/INBOX|1"))->gmailLabels, (QStringList{"Travel", "Work"}));
    EXPECT_EQ(*(*s.message("a/Archive|3"))->gmailLabels, QStringList{"Travel"});   // unknown before: just this one
    EXPECT_FALSE((*s.message("b/INBOX|5"))->gmailLabels);
    EXPECT_EQ(s.notices().notice()->text, "Labeled Travel");
    // Messages listed in other folders now belong to Travel too, so what was loaded of that folder
    // no longer shows all of it.
    EXPECT_FALSE(s.folderSyncState().loadedFolders().contains("a/Travel"));
    // Five ids give two writes, one per folder: messages 2 and 4 are under Travel already, and 5
    // is not in a Gmail account.
    ASSERT_EQ(server->labelWrites.size(), 2);
    EXPECT_EQ(server->labelWrites[0], (WritesSession::LabelWrite{"Travel", true, {1}, {"<a/INBOX.1@example.com>"}, "INBOX"}));
    EXPECT_EQ(server->labelWrites[1], (WritesSession::LabelWrite{"Travel", true, {3}, {}, "Archive"}));   // by UID alone
    EXPECT_EQ(s.writes().undoManager().undoActionName(), "Add Label Travel");

    // The Archive batch fails for good: it gets back what it had, the rest stands.
    server->labelFailures.insert("Archive", MailServiceError::signInRefused("Label refused"));
    runTask(s.gmailLabels().setLabel(travel, {"a/INBOX|1", "a/Archive|3", "a/Travel|4"}, false, false));
    EXPECT_EQ(*(*s.message("a/INBOX|1"))->gmailLabels, QStringList{"Work"});
    EXPECT_EQ(*(*s.message("a/Archive|3"))->gmailLabels, QStringList{"Travel"});
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't remove the label: "));
    EXPECT_FALSE(s.message("a/Travel|4"));   // taken off the label it is listed in: it leaves

    // Both messages carry Travel, 2 because it was never part of the removal and 3 because it got
    // the label back. A label shared by several messages is listed once.
    EXPECT_EQ(s.gmailLabels().ofMessages({*s.message("a/INBOX|2"), *s.message("a/Archive|3")}).size(), 1);
    EXPECT_TRUE(s.gmailLabels().folders("b").isEmpty());
    s.gmailLabels().setTint(MailLabel::Tint::teal, "a/Travel");
    EXPECT_EQ(s.gmailLabels().tint("a/Travel"), MailLabel::Tint::teal);
    // The preferences hold tints as plain text. "sparkly" names no tint, so Work counts as
    // untinted and only Travel's teal is left.
    prefs->setGmailLabelTints({{"a/Travel", "teal"}, {"a/Work", "sparkly"}});
    EXPECT_EQ(s.gmailLabels().tints(s.gmailLabels().folders("a")).size(), 1);
    s.gmailLabels().setTint(std::nullopt, "a/Travel");
    EXPECT_FALSE(s.gmailLabels().tint("a/Travel"));
}

// The fixture runs whole-folder commands across two accounts that both have a session, so a test
// can let one server refuse, or take one session away, and see that the other account's folder is
// handled on its own terms.
class FolderWideTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        standardAccounts();
        store->writes().writePacer().persistDelays = {};
        serverA = std::make_shared<WritesSession>();
        serverB = std::make_shared<WritesSession>();
        store->sessions().put("a", serverA);
        store->sessions().put("b", serverB);
    }
    // The UIDs account a's server was asked to mark unread in `folder`, sorted.
    QList<quint32> unreadAgainIn(const QString &folder) const
    {
        // UIDs are gathered over all matching writes and sorted, so the checks depend neither on
        // how many writes the UIDs were spread over nor on their order.
        QList<quint32> uids;
        // The method is const, but serverA points to a session that is not; as_const keeps the
        // loop from detaching the shared list.
        for (const auto &w : std::as_const(serverA->seenWrites))
            if (!w.on && w.folder == folder)
                uids += w.uids;
        std::sort(uids.begin(), uids.end());
        return uids;
    }
    std::shared_ptr<WritesSession> serverA, serverB;
};

TEST_F(FolderWideTest, MarkingAllReadLetsTheServerGoFirstAndStopsAtTheFirstFailure)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("a/INBOX", 2, "a"), makeMessage("b/INBOX", 3, "b"),
         makeMessage("a/Sent", 4, "a")});
    EXPECT_TRUE(s.folderWide().canMarkAllRead(Mailbox::allInboxes()));
    // Sent holds an unread message and is still not offered. This check governs only the offer:
    // further down, markAllRead called directly on Sent does mark it read.
    EXPECT_FALSE(s.folderWide().canMarkAllRead(Mailbox::folder("a/Sent")));
    EXPECT_FALSE(s.folderWide().canMarkAllRead(Mailbox::all(MailFolder::Role::drafts)));
    EXPECT_FALSE(s.folderWide().canMarkAllRead(Mailbox::starred()));
    EXPECT_FALSE(s.folderWide().canMarkAllRead(Mailbox::folder("a/Trash")));   // nothing unread

    serverB->folderFailures.insert("INBOX", MailServiceError::signInRefused("no"));
    runTask(s.folderWide().markAllRead(Mailbox::allInboxes()));
    // Account a's inbox was done before b's server refused, and it stays read. A run that got only
    // partway shows the error and no success notice.
    EXPECT_FALSE((*s.message("a/INBOX|1"))->isUnread);
    EXPECT_TRUE((*s.message("b/INBOX|3"))->isUnread);
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't mark Inbox as read"));
    EXPECT_FALSE(s.notices().notice());

    serverB->folderFailures.clear();
    runTask(s.folderWide().markAllRead(Mailbox::allInboxes()));
    EXPECT_FALSE((*s.message("b/INBOX|3"))->isUnread);
    EXPECT_EQ(s.notices().notice()->text, "All inboxes marked as read");
    runTask(s.folderWide().markAllRead(Mailbox::folder("a/Sent")));
    EXPECT_EQ(s.notices().notice()->text, "Sent marked as read");
    EXPECT_FALSE((*s.message("a/Sent|4"))->isUnread);
}

// A folder whose account has no session is left as it is, and said so:
// never "marked as read" or "emptied" for what was not.
TEST_F(FolderWideTest, FoldersOfAnAccountNotSignedInAreLeftAsTheyAreAndSaidSo)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a"), makeMessage("b/INBOX", 2, "b"), makeMessage("a/Archive", 3, "a"),
         makeMessage("a/Trash", 4, "a"), makeMessage("b/Trash", 5, "b")});
    s.sessions().take("a");
    // The rows run in order over one store, so each builds on what the earlier ones left. After
    // the second row b's inbox message is read, and b's Trash message, still expected in the third
    // row, goes in the fourth. Reordering the rows would change what has to be expected.
    const struct {
        const char *what;
        Mailbox mailbox;
        bool empties;
        const char *notice;   // none when nothing was done
        const char *error;
        QStringList unreadAfter, storedAfter;
    } cases[] = {
        {"one folder", Mailbox::folder("a/Archive"), false, nullptr, "Couldn't mark Archive as read (User a): The account isn't signed in.",
         {"a/INBOX|1", "b/INBOX|2", "a/Archive|3"}, {}},
        {"all inboxes, one signed in", Mailbox::allInboxes(), false, "Inbox marked as read",
         "Couldn't mark Inbox as read (User a): The account isn't signed in.", {"a/INBOX|1", "a/Archive|3"}, {}},
        {"one Trash", Mailbox::folder("a/Trash"), true, nullptr, "Couldn't empty Trash (User a): The account isn't signed in.",
         {}, {"a/Trash|4", "b/Trash|5"}},
        {"every Trash", Mailbox::all(MailFolder::Role::trash), true, "All Trash emptied",
         "Couldn't empty Trash (User a): The account isn't signed in.", {}, {"a/Trash|4"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s.notices().setNotice(std::nullopt);
        // Notice and error are both cleared before each row, or a text left by the row before
        // could satisfy the checks.
        s.notices().setError(std::nullopt, store::ErrorKind::problem);
        if (c.empties)
            runTask(s.folderWide().emptyFolder(c.mailbox));
        else
            runTask(s.folderWide().markAllRead(c.mailbox));
        if (c.notice) {
            ASSERT_TRUE(s.notices().notice());
            EXPECT_EQ(s.notices().notice()->text.toStdString(), c.notice);
        } else {
            // The streamed text is evaluated only when the expectation fails, that is when a
            // notice exists, so an empty optional is never dereferenced here.
            EXPECT_FALSE(s.notices().notice()) << s.notices().notice()->text.toStdString();
        }
        ASSERT_TRUE(s.notices().lastError());
        EXPECT_EQ(s.notices().lastError()->toStdString(), c.error);
        for (const QString &id : c.unreadAfter)
            EXPECT_TRUE(s.message(id) && (*s.message(id))->isUnread) << id.toStdString();
        for (const QString &id : c.storedAfter)
            EXPECT_TRUE(s.message(id)) << id.toStdString();
    }
}

// A folder's unread count is its server's, beyond the pages listed; marking
// it all read brings the count to none at once, and Undo gives the stored
// messages that were unread their unread mark back.
TEST_F(FolderWideTest, MarkingAllReadZeroesTheServersCountAndCanBeUndone)
{
    MailStore &s = *store;
    // unread(true) or unread(false) returns the function that makeMessage applies to the new
    // message's fields.
    const auto unread = [](bool on) { return [on](MailMessageFields &f) { f.isUnread = on; }; };
    put({makeMessage("a/Archive", 1, "a", 0, unread(true)), makeMessage("a/Archive", 2, "a", 0, unread(true)),
         makeMessage("a/Archive", 3, "a", 0, unread(false))});
    store::CountedFolder counted;
    counted.server = FolderCounts{900, 473, {}};
    counted.askedAt = Date::now();
    // The three stored messages, two of them unread, are recorded as already included in the
    // server's figures. So the unread count is 473, not 475.
    counted.covered = {"a/Archive|1", "a/Archive|2", "a/Archive|3"};
    counted.coveredUnread = 2;
    s.folderSyncState().setFolderCounts({{"a/Archive", counted}});
    const Mailbox archive = Mailbox::folder("a/Archive");
    EXPECT_EQ(s.mailboxCounts().unreadCount(archive), 473);

    runTask(s.folderWide().markAllRead(archive));
    // This server was given no list of unread UIDs, so the whole folder is marked at once. The
    // next test scripts such a list and gets a write by UID instead.
    EXPECT_EQ(serverA->markedSeen, QStringList{"Archive"});
    EXPECT_EQ(s.mailboxCounts().unreadCount(archive), 0);
    UndoStack &undo = s.writes().undoManager();
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "Mark All as Read");
    undo.undo();
    EXPECT_TRUE(waitUntil([&] { return (*s.message("a/Archive|1"))->isUnread && (*s.message("a/Archive|2"))->isUnread; }));
    EXPECT_FALSE((*s.message("a/Archive|3"))->isUnread);
    // The count returns to 2, not to 473: only the two stored messages are known to have been
    // unread, and the other 471 were never named.
    EXPECT_EQ(s.mailboxCounts().unreadCount(archive), 2);
}

// The server tells what is unread: the command marks exactly that read, and
// Undo marks exactly that unread again, loaded here or not. One another
// client read meanwhile, still unread here, stays read; one the server had
// unread that came in read here (the unread catch-up, after the write)
// is unread again.
TEST_F(FolderWideTest, UndoOfMarkingAllReadGivesBackExactlyWhatTheServerHadUnread)
{
    MailStore &s = *store;
    const auto unread = [](bool on) { return [on](MailMessageFields &f) { f.isUnread = on; }; };
    // Together with the server's list below: 1 is unread on both sides, 2 only here, 3 on neither,
    // 50 only on the server, and 51 is unread on the server but not stored here.
    put({makeMessage("a/Archive", 1, "a", 0, unread(true)), makeMessage("a/Archive", 2, "a", 0, unread(true)),
         makeMessage("a/Archive", 3, "a", 0, unread(false)), makeMessage("a/Archive", 50, "a", 0, unread(false))});
    serverA->unseen["Archive"] = {1, 50, 51};
    const Mailbox archive = Mailbox::folder("a/Archive");

    runTask(s.folderWide().markAllRead(archive));
    EXPECT_TRUE(serverA->markedSeen.isEmpty());
    ASSERT_EQ(serverA->seenWrites.size(), 1);
    EXPECT_EQ(serverA->seenWrites[0], (WritesSession::FlagWrite{true, {1, 50, 51}, "Archive"}));
    // Message 2 is read here as well, although the write did not name it: the server no longer had
    // it as unread.
    for (const char *id : {"a/Archive|1", "a/Archive|2", "a/Archive|3", "a/Archive|50"})
        EXPECT_FALSE((*s.message(id))->isUnread) << id;

    serverA->seenWrites.clear();
    s.writes().undoManager().undo();
    // A function rather than a value, so that each poll of the wait gathers the writes afresh.
    const auto unreadAgain = [&] { return unreadAgainIn("Archive"); };
    ASSERT_TRUE(waitUntil([&] { return unreadAgain().size() == 3; })) << unreadAgain().size();
    EXPECT_EQ(unreadAgain(), (QList<quint32>{1, 50, 51}));
    EXPECT_TRUE((*s.message("a/Archive|1"))->isUnread);
    EXPECT_TRUE((*s.message("a/Archive|50"))->isUnread);
    EXPECT_FALSE((*s.message("a/Archive|2"))->isUnread);
    EXPECT_FALSE((*s.message("a/Archive|3"))->isUnread);
}

// Two unread messages of one conversation: Undo gives both their unread
// mark back, here and on the server, not only the newest (as marking a
// conversation unread by hand would).
TEST_F(FolderWideTest, UndoOfMarkingAllReadGivesBackEveryMessageOfAConversation)
{
    MailStore &s = *store;
    put({makeMessage("a/INBOX", 1, "a", 2, [](MailMessageFields &f) { f.isUnread = true; }),
         makeMessage("a/INBOX", 3, "a", 1, [](MailMessageFields &f) {
             f.isUnread = true;
             // The reply names message 1's Message-ID and shares its subject, which joins the two
             // into one conversation.
             f.inReplyTo = "<a/INBOX.1@example.com>";
             f.subject = "Subject 1";
         })});
    const Mailbox inbox = Mailbox::folder("a/INBOX");
    s.listState().setSelectedMailbox(inbox);
    // The test means something only if the two messages really form one conversation, so it stops
    // here if they do not.
    ASSERT_EQ(s.listState().shown().conversations(inbox).size(), 1);

    runTask(s.folderWide().markAllRead(inbox));
    EXPECT_FALSE((*s.message("a/INBOX|1"))->isUnread);
    EXPECT_FALSE((*s.message("a/INBOX|3"))->isUnread);
    // Emptied so that the wait below can be met only by a write made from here on.
    serverA->seenWrites.clear();
    s.writes().undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return (*s.message("a/INBOX|3"))->isUnread && !serverA->seenWrites.isEmpty(); }));
    EXPECT_TRUE((*s.message("a/INBOX|1"))->isUnread);
    EXPECT_EQ(unreadAgainIn("INBOX"), (QList<quint32>{1, 3}));
}

TEST_F(FolderWideTest, EmptyingTrashRemovesWhatTheServerEmptiedAndCountsWhatWouldGo)
{
    MailStore &s = *store;
    QList<MailAccount> accounts = s.directory().accounts();
    accounts.append(makeAccount("c", "c@example.com"));
    s.directoryChanges().setAccounts(accounts);
    QList<MailFolder> folders = s.directory().folders();
    folders << makeFolder("c/Trash", "c", MailFolder::Role::trash);
    s.directoryChanges().setFolders(folders);
    auto serverC = std::make_shared<WritesSession>();
    // Account c's server refuses to empty its Trash while a's and b's succeed, so one command has
    // both outcomes.
    serverC->folderFailures.insert("Trash", MailServiceError::signInRefused("no"));
    s.sessions().put("c", serverC);
    put({makeMessage("a/Trash", 1, "a"), makeMessage("b/Trash", 2, "b"), makeMessage("c/Trash", 3, "c"),
         makeMessage("a/INBOX", 4, "a")});
    // The selected message is one that is about to go, so the empty selection further down shows
    // that removed messages leave it.
    s.listState().setSelection({"a/Trash|1"});

    EXPECT_EQ(s.folderWide().roleMailbox(MailFolder::Role::trash), Mailbox::all(MailFolder::Role::trash));
    EXPECT_EQ(s.folderWide().countToEmpty(Mailbox::all(MailFolder::Role::trash)), 3);
    // An inbox is not emptied by this command; the call ends without a notice.
    runTask(s.folderWide().emptyFolder(Mailbox::folder("a/INBOX")));
    EXPECT_FALSE(s.notices().notice());
    runTask(s.folderWide().emptyFolder(Mailbox::all(MailFolder::Role::trash)));
    EXPECT_FALSE(s.message("a/Trash|1"));
    EXPECT_FALSE(s.message("b/Trash|2"));
    EXPECT_TRUE(s.message("c/Trash|3"));
    EXPECT_EQ(s.folderSyncState().totals().value("a/Trash"), 0);
    EXPECT_TRUE(s.listState().selection().isEmpty());
    EXPECT_EQ(s.notices().notice()->text, "All Trash emptied");
    EXPECT_TRUE(s.notices().lastError()->startsWith("Couldn't empty Trash"));

    // The mailbox found for a role follows the selection: every Trash before, but just c's once
    // that folder is the selected one.
    s.listState().selectMailbox(Mailbox::folder("c/Trash"));
    EXPECT_EQ(s.folderWide().roleMailbox(MailFolder::Role::trash), Mailbox::folder("c/Trash"));
    // Stored 40 of which 30 were stored when the server counted 100.
    QList<MailMessage> many;
    QSet<QString> covered;
    // UIDs 10 to 49 make 40 messages; those below 40, 30 of them, are marked as included in the
    // server's count.
    for (quint32 uid = 10; uid < 50; ++uid) {
        many.append(makeMessage("a/Trash", uid, "a"));
        if (uid < 40)
            covered.insert(many.last().id());
    }
    put(many);
    MailStore::CountedFolder counted;
    counted.server.total = 100;
    counted.covered = covered;
    s.folderSyncState().setFolderCounts({{"a/Trash", counted}});
    // The server's 100 plus the 10 stored messages it had not counted, UIDs 40 to 49, gives 110.
    // Adding all 40 would count 30 of them twice.
    EXPECT_EQ(s.folderWide().countToEmpty(Mailbox::folder("a/Trash")), 110);
}

} // namespace
