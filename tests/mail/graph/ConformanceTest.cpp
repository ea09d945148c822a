/*
 * Checks a Graph session against the fake server where its answers are fixed: what it reports
 * about itself, the calls that need no request, a search, an attachment, and the hand-over of
 * close, reset and resume to a doorbell. The session comes from the GraphTest fixture, and the
 * fake's list of seen requests is the evidence that nothing was sent.
 */
#include "GraphTestSupport.h"

#include "mail/model/MailServiceError.h"

namespace qb::test {
namespace {

using ConformanceTest = GraphTest;

TEST_F(ConformanceTest, TheContractsDefaultsAndFixedAnswers)
{
    graph->addStandardFolders();
    const QString inbox = graph->wellKnownID(QStringLiteral("inbox"));
    FakeGraph::Message m;
    m.folderID = inbox;
    m.subject = QStringLiteral("Invoice");
    FakeGraph::Attachment a;
    a.id = QStringLiteral("a");
    a.data = "bytes";
    m.attachments = {a};
    const quint32 uid = uidOf(inbox, graph->addMessage(m));
    listedSession();

    EXPECT_FALSE(session->isIMAP());
    EXPECT_FALSE(session->searchesPerFolder());
    EXPECT_FALSE(session->usage());
    EXPECT_FALSE(session->canAppendRaw());
    EXPECT_FALSE(runTask(session->isThrottled()));

    // The count taken here is compared after the calls below, so a request sent by one of them,
    // even by the refused label change, fails the test.
    const int before = int(graph->seen.size());
    EXPECT_TRUE(runTask(session->messages({uid}, QStringLiteral("INBOX"))).isEmpty());
    EXPECT_TRUE(runTask(session->gmailLabels({uid}, QStringLiteral("INBOX"))).empty());
    const auto label = expectThrow<MailServiceError>(
        [&] { runTask(session->setGmailLabel(QStringLiteral("x"), true, {uid}, {}, QStringLiteral("INBOX"))); });
    EXPECT_EQ(label.errorCase(), MailServiceError::Case::invalidFolderName);
    runTask(session->close());
    runTask(session->reset());
    runTask(session->resume());
    EXPECT_EQ(graph->seen.size(), before);

    // The search runs once and hands its hits over once, whatever the deadline.
    int calls = 0;
    QList<RemoteMessage> hits;
    MailSession::Found found = [&calls, &hits](QList<RemoteMessage> messages) -> QCoro::Task<void> {
        ++calls;
        hits = messages;
        co_return;
    };
    // The deadline is already reached when the search starts, yet one hit is expected. The
    // lower-case word finds "Invoice" because the fake compares subjects without regard to case.
    runTask(session->search(QStringLiteral("invoice"), QStringLiteral("INBOX"), 10, MonotonicClock::now(), found));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].uid, uid);

    MailAttachment wanted;
    wanted.section = QStringLiteral("a");
    auto download = std::make_shared<AttachmentDownload>();
    EXPECT_EQ(runTask(session->attachment(wanted, uid, QStringLiteral("INBOX"), download)), QByteArray("bytes"));
}

TEST_F(ConformanceTest, CloseResetAndResumeReachTheDoorbell)
{
    auto doorbell = std::make_shared<FakeGraphDoorbell>();
    makeSession(doorbell);
    EXPECT_TRUE(session->canAppendRaw());
    runTask(session->close());
    runTask(session->reset());
    runTask(session->resume());
    // The three calls add up to one close and two resets on the doorbell.
    EXPECT_EQ(doorbell->closes, 1);
    EXPECT_EQ(doorbell->resets, 2);
}

} // namespace
} // namespace qb::test
