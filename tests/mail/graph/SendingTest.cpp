#include "GraphTestSupport.h"

#include "mail/model/MailServiceError.h"

#include <QJsonDocument>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

class SendingTest : public GraphTest {
protected:
    void send(int tries = 3)
    {
        runTask(GraphSession::sendMIME(std::make_shared<URLSessionHTTPClient>(), mime, QStringLiteral("token-1"), tries,
                                       sleeper.function()));
    }
    QByteArray mime = "From: me@example.com\r\nTo: you@example.com\r\nSubject: Hi\r\n\r\nHello\r\n";
};

TEST_F(SendingTest, CopiesAreStoredAsGraphMessages)
{
    graph->addStandardFolders();
    const QString drafts = graph->wellKnownID(QStringLiteral("drafts"));
    listedSession();
    OutgoingMessage message;
    message.from = MailAddress(QStringLiteral("Me"), QStringLiteral("me@example.com"));
    message.to = {MailAddress(QString(), QStringLiteral("you@example.com"))};
    message.subject = QStringLiteral("Plan");
    message.body = QStringLiteral("plain");
    message.html = QStringLiteral("<p>rich</p>");
    OutgoingAttachment empty;
    empty.filename = QStringLiteral("empty.txt");
    empty.mimeType = QStringLiteral("text/plain");
    message.attachments = {empty};

    const auto uid = runTask(session->append(message, QStringLiteral("Drafts"), true));
    const auto posted = graph->requests("POST", QStringLiteral("me/mailFolders/") + drafts + QStringLiteral("/messages"));
    ASSERT_EQ(posted.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(posted[0].body).object();
    EXPECT_EQ(json.value(QStringLiteral("body")).toObject(), (QJsonObject{{"contentType", "html"}, {"content", "<p>rich</p>"}}));
    EXPECT_EQ(json.value(QStringLiteral("ccRecipients")).toArray(), QJsonArray());
    EXPECT_EQ(json.value(QStringLiteral("toRecipients")).toArray(),
              (QJsonArray{QJsonObject{{"emailAddress", QJsonObject{{"name", ""}, {"address", "you@example.com"}}}}}));
    EXPECT_EQ(json.value(QStringLiteral("from")).toObject(),
              (QJsonObject{{"emailAddress", QJsonObject{{"name", "Me"}, {"address", "me@example.com"}}}}));
    const QJsonObject attachment = json.value(QStringLiteral("attachments")).toArray().at(0).toObject();
    EXPECT_EQ(attachment.value(QStringLiteral("@odata.type")), QStringLiteral("#microsoft.graph.fileAttachment"));
    EXPECT_EQ(attachment.value(QStringLiteral("contentBytes")), QStringLiteral(""));
    ASSERT_TRUE(uid);
    const auto listed = graph->messagesIn(drafts);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(*uid, uidOf(drafts, listed[0].id));

    message.html.reset();
    message.attachments.clear();
    runTask(session->append(message, QStringLiteral("Drafts"), false));
    const QJsonObject plain = QJsonDocument::fromJson(graph->requests("POST", QStringLiteral("me/mailFolders/")).last().body).object();
    EXPECT_EQ(plain.value(QStringLiteral("body")).toObject(), (QJsonObject{{"contentType", "text"}, {"content", "plain"}}));
    EXPECT_FALSE(plain.contains(QStringLiteral("attachments")));

    const int before = int(graph->seen.size());
    const auto e = expectThrow<GraphError>([&] { runTask(session->append(message, QStringLiteral("Nowhere"), false)); });
    EXPECT_EQ(e, GraphError::unknownFolder(QStringLiteral("Nowhere")));
    EXPECT_EQ(graph->seen.size(), before);
}

TEST_F(SendingTest, WholeMessagesAreSentAndBusyAnswersTriedAgain)
{
    send();
    ASSERT_EQ(graph->sentMail.size(), 1);
    EXPECT_EQ(graph->sentMail[0], mime);
    const auto request = graph->requests("POST", QStringLiteral("me/sendMail")).last();
    EXPECT_EQ(request.headers.value("content-type"), "text/plain");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer token-1");
    EXPECT_TRUE(sleeper.waits.isEmpty());

    graph->planOnce("POST", QStringLiteral("me/sendMail"), 503);
    send();
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s}));
    EXPECT_EQ(graph->sentMail.size(), 2);

    sleeper.waits.clear();
    graph->plan(FakeGraph::Planned{"POST", QStringLiteral("me/sendMail"), 429, {}, {}, 4, false});
    const auto busy = expectThrow<GraphError>([&] { send(3); });
    EXPECT_EQ(busy.statusCode(), 429);
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s, 4s, 6s}));
}

TEST_F(SendingTest, RefusalsAndServerFailuresAreTold)
{
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 400, FakeGraph::errorBody("ErrorInvalidRecipients", "Bad recipient"));
    EXPECT_EQ(expectThrow<MailServiceError>([&] { send(); }), MailServiceError::sendFailed(QStringLiteral("Bad recipient")));
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 401);
    EXPECT_EQ(expectThrow<MailServiceError>([&] { send(); }), MailServiceError::sendFailed(QStringLiteral("Microsoft answered 401")));
    graph->planOnce("POST", QStringLiteral("me/sendMail"), 500);
    EXPECT_EQ(expectThrow<GraphError>([&] { send(); }), GraphError::status(500, QStringLiteral("Microsoft answered 500")));
    EXPECT_TRUE(sleeper.waits.isEmpty());
    EXPECT_TRUE(graph->sentMail.isEmpty());
}

} // namespace
} // namespace qb::test
