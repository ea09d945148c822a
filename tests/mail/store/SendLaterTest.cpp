// Handing scheduled sends to the send-later service, against a local HTTP
// server speaking its format.

#include "SendingFixture.h"

#include "mail/store/LaterServer.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace qb::test {
namespace {

// Runs the store's hand-over of scheduled sends against an HTTP server inside the test process.
// Three routes stand in for the service: POST takes an upload, GET reports states, DELETE
// withdraws. Each records what it was asked, and the tests compare those records with the store's
// own list of scheduled sends. Tests steer the answers through two fields read at every request,
// so they can change between calls. A test calls laterStore() first, then schedules, and waits for
// a server ID before it delivers or edits.
class SendLaterTest : public SendingTest {
protected:
    void SetUp() override
    {
        SendingTest::SetUp();
        using Method = QHttpServerRequest::Method;
        // The ID counts uploads after the append, so the first one is answered with "srv-1".
        http.route("/v1/later", Method::Post, [this](const QHttpServerRequest &r) {
            uploads.append(QJsonDocument::fromJson(r.body()).object());
            const QJsonObject answer{{"id", QStringLiteral("srv-%1").arg(uploads.size())}};
            return QHttpServerResponse(answer, QHttpServerResponse::StatusCode::Created);
        });
        // The whole "ids" value is echoed as one ID, so this answer only fits a query for a single
        // send. With an empty status the list of states is empty.
        http.route("/v1/later", Method::Get, [this](const QHttpServerRequest &r) {
            asked.append(QUrlQuery(r.url()).queryItemValue(QStringLiteral("ids")));
            QJsonArray states;
            if (!status.isEmpty())
                states.append(QJsonObject{{"id", asked.last()}, {"status", status}});
            return QHttpServerResponse(QJsonObject{{"states", states}});
        });
        // The ID is recorded before the answer is chosen, so a refused withdrawal is listed too.
        http.route("/v1/later/<arg>", Method::Delete, [this](const QString &id) {
            removed.append(id);
            return QHttpServerResponse(removal);
        });
        // Port 0 lets the system pick a free one; laterStore() needs the result for its URL.
        port = http.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }
    MailStore &laterStore(bool consent)
    {
        MailStore &s = sendingStore();
        prefs->setSendsLaterFromServer(consent);
        s.setLaterServer(std::make_shared<LaterServer>(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)),
                                                       std::make_shared<URLSessionHTTPClient>()));
        return s;
    }

    QHttpServer http;
    quint16 port = 0;
    QList<QJsonObject> uploads;
    QStringList asked;
    QStringList removed;
    QString status;
    QHttpServerResponse::StatusCode removal = QHttpServerResponse::StatusCode::NoContent;
};

TEST_F(SendLaterTest, NothingGoesToTheServiceUntilTheUserAllowsIt)
{
    // Read before laterStore() writes the preference, so this sees the default and not a stored
    // choice.
    PreferencesStore fresh(*defaults);
    EXPECT_FALSE(fresh.sendsLaterFromServer());
    EXPECT_TRUE(LaterServer::disclosure().contains(u"password"));

    MailStore &s = laterStore(false);
    s.scheduleSend(draftTo(QStringLiteral("bob@example.com")), Date::now().addingSeconds(3600));
    // Running the hand-over to its end shows that consent holds the send back, not that the upload
    // was still to come.
    runTask(s.handOverLocalSends());
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_FALSE(s.scheduledSends().first().serverID);
}

TEST_F(SendLaterTest, AnAllowedSendIsHandedOverFollowedAndEnds)
{
    MailStore &s = laterStore(true);
    Draft draft = draftTo(QStringLiteral("Bob <bob@example.com>"), QStringLiteral("Later"));
    draft.cc = {QStringLiteral("cy@example.com")};
    const Date at = Date::now().addingSeconds(3600);
    s.scheduleSend(draft, at);
    s.scheduleSend(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Soon")), Date::now().addingSeconds(20));
    ASSERT_TRUE(waitUntil([&] { return s.scheduledSends().first().serverID.has_value(); }, 10s));
    ASSERT_EQ(uploads.size(), 1);   // the one due within 30 s stays here
    const QJsonObject up = uploads.first();
    // The upload carries whole seconds, rounded down: a time ending in .7 loses the .7.
    EXPECT_EQ(up.value("sendAt").toInteger(), qint64(std::floor(at.secondsSince1970())));
    EXPECT_EQ(up.value("secret").toString(), u"secret");
    EXPECT_EQ(up.value("from").toString(), u"ann@example.com");
    // To and Cc end up in one list of bare addresses; the display name "Bob" is gone.
    EXPECT_EQ(up.value("rcpts").toArray(), (QJsonArray{"bob@example.com", "cy@example.com"}));
    EXPECT_EQ(up.value("sentPath").toString(), u"Sent");
    EXPECT_EQ(up.value("account").toObject().value("id").toString(), u"a");
    const QByteArray mime = QByteArray::fromBase64(up.value("mime").toString().toLatin1());
    EXPECT_TRUE(mime.contains("Subject: Later"));
    const ScheduledSend held = s.scheduledSends().first();
    EXPECT_EQ(held.serverID, u"srv-1");
    ASSERT_TRUE(held.serverMessageID);
    // The Message-ID kept with the scheduled send is the one inside the uploaded mail.
    EXPECT_TRUE(mime.contains(held.serverMessageID->toUtf8()));

    // Due: the service still holds it, then reports it sent.
    status = QStringLiteral("queued");
    runTask(s.deliver(held));
    EXPECT_EQ(asked, QStringList{QStringLiteral("srv-1")});
    // "queued" leaves the send in place and sets the next check about a minute ahead; the 5
    // seconds allow for time spent in the test.
    EXPECT_NEAR(s.laterTimer().retries().value(held.rowID()).secondsSince(Date::now()), 60, 5);
    status = QStringLiteral("sent");
    runTask(s.deliver(held));
    EXPECT_EQ(s.scheduledSends().size(), 1);
    EXPECT_EQ(s.scheduledSends().first().draft.subject, u"Soon");
    EXPECT_EQ(s.notice()->text, u"Sent");
    EXPECT_EQ(received().size(), receivedBefore);   // nothing went from here
}

TEST_F(SendLaterTest, EditingTakesTheCopyBackAndAFailedWithdrawalChangesNothing)
{
    MailStore &s = laterStore(true);
    s.scheduleSend(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Edit me")), Date::now().addingSeconds(3600));
    ASSERT_TRUE(waitUntil([&] { return s.scheduledSends().first().serverID.has_value(); }, 10s));
    const ScheduledSend held = s.scheduledSends().first();

    // A failed withdrawal must return no draft and keep the send, since the service may still
    // deliver it.
    removal = QHttpServerResponse::StatusCode::InternalServerError;
    EXPECT_FALSE(runTask(s.changeScheduledSend(held)).has_value());
    EXPECT_EQ(s.scheduledSends().size(), 1);
    EXPECT_EQ(s.notice()->text,
              u"Couldn't change the scheduled message: Quillbox's server can't be reached. Try again in a moment.");

    removal = QHttpServerResponse::StatusCode::NoContent;
    const auto draft = runTask(s.changeScheduledSend(held));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->subject, u"Edit me");
    // Two entries for one send: the withdrawal answered with an error and the one that succeeded.
    EXPECT_EQ(removed, (QStringList{QStringLiteral("srv-1"), QStringLiteral("srv-1")}));
    EXPECT_TRUE(s.scheduledSends().isEmpty());
}

TEST_F(SendLaterTest, ThePasswordNeverTravelsToAnAddressWithoutTLS)
{
    // The other tests upload over plain HTTP as well, but to the loopback address; this host is a
    // remote name, so the upload has to throw.
    LaterServer plain(QUrl(QStringLiteral("http://later.example.com/")), std::make_shared<URLSessionHTTPClient>());
    LaterServer::Upload upload;
    upload.secret = QStringLiteral("secret");
    const auto e = expectThrow<LaterServer::Failure>([&] { runTask(plain.upload(upload)); });
    // No HTTP answer has status 0, so the failure does not come from a server's reply.
    EXPECT_EQ(e.status(), 0);
}

} // namespace
} // namespace qb::test
