/*
 * Runs write calls of a mail session against a fake Graph server and checks two things after each:
 * the state the fake holds and the requests it recorded. The fixture fills the inbox and lists the
 * session's folders before a test body starts. A test then runs a task to its end with runTask and
 * reads the outcome from `graph`. The request log and its counts keep growing through a test, so
 * the order of calls matters and an added call shifts the later numbers.
 */
#include "GraphTestSupport.h"

#include "mail/model/LabelKeyword.h"

#include <QJsonDocument>

namespace qb::test {
namespace {

// `messages` and `uids` run in parallel: `uids[i]` is the number the session knows for the Graph
// id in `messages[i]`. A message added to one list must be added to the other.
class WritesTest : public GraphTest {
protected:
    void SetUp() override
    {
        GraphTest::SetUp();
        graph->addStandardFolders();
        inbox = graph->wellKnownID(QStringLiteral("inbox"));
        archive = graph->wellKnownID(QStringLiteral("archive"));
        for (int i = 0; i < 3; ++i) {
            // The index also sets the hour, so m0 arrives at 00:00, m1 at 01:00 and m2 at 02:00,
            // in the order of the lists.
            messages.append(addMessage(inbox, QStringLiteral("m%1").arg(i), QStringLiteral("2024-05-01T0%1:00:00Z").arg(i)));
            uids.append(uidOf(inbox, messages.last()));
        }
        listedSession();
    }
    // The writes travel inside `$batch` posts, yet their own bodies are found here under
    // `me/messages/`, since the fake records the inner requests too. The order of the log is kept,
    // so `last()` is the newest write. A body that is no JSON object comes out as an empty one.
    QList<QJsonObject> bodiesSent(const QByteArray &method)
    {
        QList<QJsonObject> out;
        for (const auto &s : graph->requests(method, QStringLiteral("me/messages/"), true))
            out.append(QJsonDocument::fromJson(s.body).object());
        return out;
    }
    QString inbox;
    QString archive;
    QStringList messages;
    QList<quint32> uids;
};

TEST_F(WritesTest, ReadFlagAndDeleteChangesGoInOneBatch)
{
    runTask(session->setSeen(true, uids, QStringLiteral("INBOX")));
    for (const QString &id : messages)
        EXPECT_TRUE(graph->message(id)->isRead);
    runTask(session->setFlagged(true, {uids[0]}, QStringLiteral("INBOX")));
    EXPECT_EQ(graph->message(messages[0])->flagStatus, QStringLiteral("flagged"));
    runTask(session->setFlagged(false, {uids[0]}, QStringLiteral("INBOX")));
    // Comparing the whole object also proves that the patch names no other property, so clearing
    // the flag cannot touch the read state.
    EXPECT_EQ(bodiesSent("PATCH").last(), (QJsonObject{{"flag", QJsonObject{{"flagStatus", "notFlagged"}}}}));
    EXPECT_EQ(graph->message(messages[0])->flagStatus, QStringLiteral("notFlagged"));
    // Gone for good, not into Deleted Items as a plain DELETE would take it.
    runTask(session->deletePermanently({uids[2]}, QStringLiteral("INBOX")));
    EXPECT_FALSE(graph->message(messages[2]));
    EXPECT_TRUE(graph->messagesIn(graph->wellKnownID(QStringLiteral("deleteditems"))).isEmpty());
    // The folder listing's two, then one each.
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), 2 + 4);

    // Numbers without a Graph id send nothing.
    runTask(session->setSeen(false, {4242}, QStringLiteral("INBOX")));
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), 2 + 4);
    // An unknown number is passed over quietly, but an unknown folder is an error that carries the
    // path the caller gave.
    const auto e = expectThrow<GraphError>([&] { runTask(session->setSeen(true, uids, QStringLiteral("Nowhere"))); });
    EXPECT_EQ(e, GraphError::unknownFolder(QStringLiteral("Nowhere")));
}

TEST_F(WritesTest, MovesReportWhatTheServerRefused)
{
    // Either end of a move can be unknown, and the error names the one that is. Both attempts must
    // leave the messages in the inbox, because the moves below start from there.
    const auto unknown = expectThrow<GraphError>([&] { runTask(session->move(uids, QStringLiteral("INBOX"), QStringLiteral("Nowhere"))); });
    EXPECT_EQ(unknown, GraphError::unknownFolder(QStringLiteral("Nowhere")));
    const auto source = expectThrow<GraphError>([&] { runTask(session->move(uids, QStringLiteral("Nowhere"), QStringLiteral("Archive"))); });
    EXPECT_EQ(source, GraphError::unknownFolder(QStringLiteral("Nowhere")));

    runTask(session->move({uids[0]}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
    EXPECT_EQ(graph->message(messages[0])->folderID, archive);
    // The request names the target by its Graph id, not by the path the caller used.
    EXPECT_EQ(bodiesSent("POST").last(), (QJsonObject{{"destinationId", archive}}));

    // One move refused: the move fails, it does not pass for done.
    graph->planOnce("POST", QStringLiteral("me/messages/") + messages[1], 403, FakeGraph::errorBody("ErrorAccessDenied", "Access is denied."), {}, true);
    const auto refused = expectThrow<GraphError>([&] { runTask(session->move({uids[1], uids[2]}, QStringLiteral("INBOX"), QStringLiteral("Archive"))); });
    EXPECT_EQ(refused, GraphError::status(403, QStringLiteral("Access is denied.")));
    EXPECT_EQ(graph->message(messages[1])->folderID, inbox);

    // A message already gone counts as moved.
    graph->removeMessage(messages[2]);
    // There is no expectation here because finishing is the check: an exception out of runTask
    // would fail the test. It holds whether or not the refused call above had moved this message.
    runTask(session->move({uids[2]}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
}

TEST_F(WritesTest, LabelsTravelAsCategories)
{
    const QString work = labelKeyword(QStringLiteral("Work"));
    const QString home = labelKeyword(QStringLiteral("Home"));
    // Three keywords go in and two categories come out: `$Flagged` is no label keyword and is
    // dropped. The list is sorted before comparing, so the order of writing does not matter.
    runTask(session->setKeywords({work, home, QStringLiteral("$Flagged")}, true, {uids[0]}, QStringLiteral("INBOX")));
    QStringList categories = graph->message(messages[0])->categories;
    categories.sort();
    EXPECT_EQ(categories, (QStringList{QStringLiteral("Home"), QStringLiteral("Work")}));

    graph->message(messages[1])->categories = {QStringLiteral("WORK"), QStringLiteral("Other")};
    // "WORK" already stands for the label Work, since case is ignored, so adding it makes no
    // second entry and keeps the spelling found on the server.
    runTask(session->setKeywords({work}, true, {uids[1]}, QStringLiteral("INBOX")));
    EXPECT_EQ(graph->message(messages[1])->categories, (QStringList{QStringLiteral("WORK"), QStringLiteral("Other")}));
    // The patch replaces the whole category list, so "Other" has to be sent along or it would be
    // lost. This is why the message is read before it is written.
    EXPECT_EQ(bodiesSent("PATCH").last(), (QJsonObject{{"categories", QJsonArray{"WORK", "Other"}}}));
    runTask(session->setKeywords({work}, false, {uids[1]}, QStringLiteral("INBOX")));
    EXPECT_EQ(graph->message(messages[1])->categories, QStringList{QStringLiteral("Other")});

    // Only keywords that are no labels: nothing sent, the folder not even looked at.
    const int before = int(graph->seen.size());
    // "Nowhere" would throw if it were looked up, so returning normally shows that the keywords
    // are sorted out before the folder is resolved.
    runTask(session->setKeywords({QStringLiteral("$Flagged")}, true, uids, QStringLiteral("Nowhere")));
    EXPECT_EQ(graph->seen.size(), before);

    // A message that cannot be read fails the call once the others are written.
    graph->planOnce("GET", QStringLiteral("me/messages/") + messages[2], 403, FakeGraph::errorBody("x", "Denied"), {}, true);
    const auto e = expectThrow<GraphError>([&] { runTask(session->setKeywords({home}, true, {uids[1], uids[2]}, QStringLiteral("INBOX"))); });
    EXPECT_EQ(e, GraphError::status(403, QStringLiteral("Denied")));
    // A failed call can still have changed something: the first message has its new label, the
    // unreadable one does not.
    EXPECT_TRUE(graph->message(messages[1])->categories.contains(QStringLiteral("Home")));
    EXPECT_FALSE(graph->message(messages[2])->categories.contains(QStringLiteral("Home")));
}

TEST_F(WritesTest, WholeFoldersAreMarkedReadAndEmptiedToTheEnd)
{
    const QString junk = graph->wellKnownID(QStringLiteral("junkemail"));
    for (int i = 0; i < 5050; ++i) {
        // The messages share one received time, so a walk through the folder cannot tell them
        // apart by date.
        FakeGraph::Message m;
        m.folderID = junk;
        m.received = QStringLiteral("2024-05-01T08:00:00Z");
        graph->addMessage(m);
    }
    // Thousands of messages in batches: a loaded machine needs longer than the default.
    runTask(session->markAllSeen(QStringLiteral("Junk Email")), 120s);
    // ASSERT stops at the first unread message instead of reporting thousands.
    for (const auto &m : graph->messagesIn(junk))
        ASSERT_TRUE(m.isRead);
    const int listings = graph->count("GET", QStringLiteral("me/mailFolders/") + junk + QStringLiteral("/messages"));
    // The exact number shows that marking goes on past the first listing until the folder is done;
    // a different page size or stop condition changes it.
    EXPECT_EQ(listings, 10 + 1 + 1);

    // Nothing unread: one listing, no batch.
    const int batches = graph->count("POST", QStringLiteral("$batch"));
    runTask(session->markAllSeen(QStringLiteral("Junk Email")), 120s);
    EXPECT_EQ(graph->count("POST", QStringLiteral("$batch")), batches);

    runTask(session->deleteAll(QStringLiteral("Junk Email")), 120s);
    EXPECT_TRUE(graph->messagesIn(junk).isEmpty());
    EXPECT_TRUE(graph->messagesIn(graph->wellKnownID(QStringLiteral("deleteditems"))).isEmpty());
    // The three from SetUp are still there, so emptying one folder reaches no further.
    EXPECT_EQ(graph->messagesIn(inbox).size(), 3);
}

} // namespace
} // namespace qb::test
