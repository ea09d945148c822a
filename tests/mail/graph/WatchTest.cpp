/*
 * Checks when a watched folder rings and how raw messages are stored and read. watch() hands back
 * a FolderWatch whose changes stream gains one entry for each ring. The inbox rings through the
 * doorbell's IMAP IDLE, with a slow count check beside it; other folders, and an inbox without
 * IDLE, have their counts polled every 15 s. The sleeper is in manual mode, so a wait ends only
 * when a test wakes it, and tick() moves a watch through one such round. The same doorbell also
 * lists the IMAP folders and takes the raw messages to be stored.
 */
#include "GraphTestSupport.h"

#include "mail/model/MailServiceError.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// The path is the whole one, with the delimiter given alongside, because servers differ in it and
// matching a folder has to split the path at the right character.
RemoteFolder imapFolder(const QString &path, const QString &name, MailFolder::Role role = MailFolder::Role::custom,
                        const QString &delimiter = QStringLiteral("/"))
{
    return RemoteFolder{path, name, role, delimiter};
}

class WatchTest : public GraphTest {
protected:
    // The order matters: the base creates the graph, and the folders must exist before the inbox
    // can be looked up.
    void SetUp() override
    {
        GraphTest::SetUp();
        graph->addStandardFolders();
        inbox = graph->wellKnownID(QStringLiteral("inbox"));
        doorbell = std::make_shared<FakeGraphDoorbell>();
        sleeper.manual = true;
    }
    // The closing $ ends the match at the folder ID, so reads of the messages below the folder are
    // not counted.
    int countReads(const QString &folderID)
    {
        return graph->count("GET", QStringLiteral("me/mailFolders/") + folderID + QStringLiteral("$"));
    }
    // Lets the pending wait of that length end and the count read that follows
    // finish: the watch waits again once it took the answer.
    void tick(std::chrono::milliseconds d, const QString &folderID)
    {
        const int reads = countReads(folderID);
        // A failed assertion here leaves only tick(), not the test that called it.
        ASSERT_TRUE(waitUntil([&] { return sleeper.pending(d) > 0; }));
        // Other watches may have waits of the same length pending, so the count has to return to
        // this number, not to 1.
        const int waiting = sleeper.pending(d);
        ASSERT_TRUE(sleeper.wake(d));
        // Both halves are needed: the read shows that the request was made, the renewed wait that
        // its answer was taken in.
        ASSERT_TRUE(waitUntil([&] { return countReads(folderID) > reads && sleeper.pending(d) == waiting; }));
    }
    QString inbox;
    // Shared with the session, so a test can ring or end IDLE while a watch is running.
    std::shared_ptr<FakeGraphDoorbell> doorbell;
};

TEST_F(WatchTest, TheInboxRingsOverIdleTwiceAndOnCountChecks)
{
    listedSession(doorbell);
    LogCapture log;
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    EXPECT_EQ(log.count(QStringLiteral("graph: the inbox is watched over IMAP IDLE")), 1);
    EXPECT_FALSE(watch.flagChanges);
    // The first read gives the counts that later checks are compared with, so it comes before any
    // change.
    ASSERT_TRUE(waitUntil([&] { return countReads(inbox) == 1; }));

    // One IDLE change rings twice, at once and again after 2 s.
    doorbell->idle.changes.send({});
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return sleeper.pending(2s) == 1; }));
    sleeper.wake(2s);
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 2; }));

    // The count check every 120 s: quiet while nothing changed, a ring when it did.
    tick(120s, inbox);
    EXPECT_EQ(watch.changes.buffered(), 2u);
    addMessage(inbox, QStringLiteral("new"), QStringLiteral("2024-05-01T09:00:00Z"));
    tick(120s, inbox);
    EXPECT_EQ(watch.changes.buffered(), 3u);
    // While IDLE works, the fast poll does not run beside it.
    EXPECT_EQ(sleeper.pending(15s), 0);

    runTask(watch.stop());
    EXPECT_TRUE(doorbell->idleStopped);
    // Stopping ends the stream but keeps the rings already in it. They are drained first, because
    // only then does next() report the end with an empty result.
    while (watch.changes.buffered() > 0)
        runTask(watch.changes.next());
    EXPECT_FALSE(runTask(watch.changes.next()));
}

// When the IDLE stream ends by itself, the watch stays alive and goes over to the 15 s poll.
TEST_F(WatchTest, WhenIdleEndsTheCountsArePolled)
{
    listedSession(doorbell);
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    doorbell->idle.changes.finish();
    ASSERT_TRUE(waitUntil([&] { return sleeper.pending(15s) == 1; }));
    addMessage(inbox, QStringLiteral("new"), QStringLiteral("2024-05-01T09:00:00Z"));
    tick(15s, inbox);
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 1; }));
    runTask(watch.stop());
}

TEST_F(WatchTest, OtherFoldersAndFailedIdlePollEveryFifteenSeconds)
{
    doorbell->idleWorks = false;
    listedSession(doorbell);
    LogCapture log;
    FolderWatch inboxWatch = runTask(session->watch(QStringLiteral("INBOX")));
    EXPECT_EQ(log.count(QStringLiteral("graph: no IMAP IDLE for the inbox (")), 1);
    EXPECT_EQ(log.count(QStringLiteral("the counts are polled instead")), 1);
    tick(15s, inbox);
    EXPECT_EQ(inboxWatch.changes.buffered(), 0u);
    runTask(inboxWatch.stop());
    // Nothing was buffered, so the end of the stream shows at once.
    EXPECT_FALSE(runTask(inboxWatch.changes.next()));

    // The first read fails: the first good read rings.
    const QString drafts = graph->wellKnownID(QStringLiteral("drafts"));
    graph->planOnce("GET", QStringLiteral("me/mailFolders/") + drafts + QStringLiteral("$"), 500);
    FolderWatch draftsWatch = runTask(session->watch(QStringLiteral("Drafts")));
    ASSERT_TRUE(waitUntil([&] { return countReads(drafts) == 1; }));
    tick(15s, drafts);
    // After a failed first read there are no counts to compare with, so the first good read rings
    // in case something was missed. The next one finds the same counts and stays quiet.
    EXPECT_EQ(draftsWatch.changes.buffered(), 1u);
    tick(15s, drafts);
    EXPECT_EQ(draftsWatch.changes.buffered(), 1u);
    runTask(draftsWatch.stop());

    // An unknown name fails in watch() itself, before there is a stream.
    const auto e = expectThrow<GraphError>([&] { runTask(session->watch(QStringLiteral("Nowhere"))); });
    EXPECT_EQ(e, GraphError::unknownFolder(QStringLiteral("Nowhere")));
}

// Equal counts do not prove that nothing happened, so a count check is followed by a delta read,
// which also notices changed flags.
TEST_F(WatchTest, ChangesThatKeepTheCountsStillRing)
{
    const QString archive = graph->wellKnownID(QStringLiteral("archive"));
    const QString kept = addMessage(archive, QStringLiteral("kept"), QStringLiteral("2024-05-01T08:00:00Z"), true);
    listedSession(doorbell);
    runTask(session->recentMessages(QStringLiteral("Archive"), 50));
    const auto deltaReads = [&] {
        return graph->count("GET", QStringLiteral("me/mailFolders/") + archive + QStringLiteral("/messages/delta"));
    };
    FolderWatch watch = runTask(session->watch(QStringLiteral("Archive")));
    ASSERT_TRUE(waitUntil([&] { return sleeper.pending(15s) == 1; }));

    // Nothing happened: quiet.
    int reads = deltaReads();
    tick(15s, archive);
    // tick() vouches only for the count read. The delta read is awaited separately, or the check
    // for silence could pass before the answer is in.
    ASSERT_TRUE(waitUntil([&] { return deltaReads() > reads && sleeper.pending(15s) == 1; }));
    EXPECT_EQ(watch.changes.buffered(), 0u);

    // A flag changes neither the total nor the unread count.
    graph->message(kept)->flagStatus = QStringLiteral("flagged");
    graph->touch(*graph->message(kept));
    reads = deltaReads();
    tick(15s, archive);
    ASSERT_TRUE(waitUntil([&] { return watch.changes.buffered() == 1; }));

    // Seen once, it rings once.
    reads = deltaReads();
    tick(15s, archive);
    ASSERT_TRUE(waitUntil([&] { return deltaReads() > reads && sleeper.pending(15s) == 1; }));
    EXPECT_EQ(watch.changes.buffered(), 1u);
    runTask(watch.stop());
}

// The folder for a raw message is found in several ways: by role (Sent Items is Gesendet on the
// IMAP side), by path whatever its delimiter, and otherwise by name, provided that name is unique.
TEST_F(WatchTest, RawMessagesAreStoredThroughTheMatchingImapFolder)
{
    doorbell->imapFolders = {imapFolder(QStringLiteral("INBOX"), QStringLiteral("Inbox"), MailFolder::Role::inbox),
                             imapFolder(QStringLiteral("Gesendet"), QStringLiteral("Gesendet"), MailFolder::Role::sent),
                             imapFolder(QStringLiteral("Archive.2023"), QStringLiteral("2023"), MailFolder::Role::custom,
                                        QStringLiteral(".")),
                             imapFolder(QStringLiteral("A/Notes"), QStringLiteral("Notes")),
                             imapFolder(QStringLiteral("B/Notes"), QStringLiteral("Notes"))};
    graph->addFolder(QStringLiteral("2023"), graph->wellKnownID(QStringLiteral("archive")));
    graph->addFolder(QStringLiteral("Notes"));
    // Listed after the folders were added, so that the session knows their paths.
    listedSession(doorbell);
    EXPECT_TRUE(session->canAppendRaw());

    runTask(session->appendRaw("raw", QStringLiteral("Sent Items"), true, false, std::nullopt));
    runTask(session->appendRaw("raw", QStringLiteral("Sent Items"), true, false, std::nullopt));
    // Two messages, one listing: the IMAP folders are kept after the first use.
    EXPECT_EQ(doorbell->folderCalls, 1);
    // Splitting Archive.2023 at its own delimiter gives the same parts as archive/2023, apart from
    // case, which does not count.
    runTask(session->appendRaw("raw", QStringLiteral("archive/2023"), false, true, std::nullopt));
    runTask(session->appendRaw("raw", QStringLiteral("INBOX"), false, false, std::nullopt));
    ASSERT_EQ(doorbell->appended.size(), 4);
    EXPECT_EQ(doorbell->appended[0].path, QStringLiteral("Gesendet"));
    EXPECT_EQ(doorbell->appended[2].path, QStringLiteral("Archive.2023"));
    EXPECT_TRUE(doorbell->appended[2].flagged);
    EXPECT_EQ(doorbell->appended[3].path, QStringLiteral("INBOX"));

    // Two IMAP folders are called Notes and neither sits at the top level as the Graph folder
    // does. The call fails instead of picking one.
    const auto ambiguous = expectThrow<MailServiceError>(
        [&] { runTask(session->appendRaw("raw", QStringLiteral("Notes"), false, false, std::nullopt)); });
    EXPECT_EQ(ambiguous.errorCase(), MailServiceError::Case::cannotMoveBetweenAccounts);

    // Without a doorbell raw messages have nowhere to go.
    auto alone = makeSession();
    EXPECT_FALSE(alone->canAppendRaw());
    // Fails with the same error case as the ambiguous folder, so a caller can treat both alike.
    const auto none = expectThrow<MailServiceError>(
        [&] { runTask(alone->appendRaw("raw", QStringLiteral("INBOX"), false, false, std::nullopt)); });
    EXPECT_EQ(none.errorCase(), MailServiceError::Case::cannotMoveBetweenAccounts);
}

TEST_F(WatchTest, RawMessagesAreReadFromGraph)
{
    FakeGraph::Message m;
    m.folderID = inbox;
    m.mime = "Subject: hello\r\n\r\nbody\r\n";
    const quint32 uid = uidOf(inbox, graph->addMessage(m));
    listedSession();
    // The MIME text comes back byte for byte, line endings included.
    EXPECT_EQ(runTask(session->rawMessage(uid, QStringLiteral("INBOX"))), m.mime);
    const int before = int(graph->seen.size());
    const auto e = expectThrow<MailServiceError>([&] { runTask(session->rawMessage(4242, QStringLiteral("INBOX"))); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::messageNotFound);
    // A UID the session does not know fails without a request to the server.
    EXPECT_EQ(graph->seen.size(), before);
}

} // namespace
} // namespace qb::test
