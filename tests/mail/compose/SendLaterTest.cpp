// The send-later service client and the store handing scheduled sends to
// it, against a local HTTPS server speaking the service's format.

#include "SendingFixture.h"
#include "mail/store/LaterTimer.h"

#include "mail/compose/LaterServer.h"
#include "support/servers/ImapTestCertificate.h"
#include "mail/store/Notices.h"
#include "mail/store/ScheduledSends.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace qb::test {
namespace {

using Status = QHttpServerResponse::StatusCode;

// Runs the send-later client, alone and behind a store's scheduler, against an HTTPS server on
// this machine. SetUp gives that server three routes, for uploading, asking after and withdrawing
// a send. Each handler records what arrived and answers from fields the test can change between
// calls. client() makes a LaterServer for that address, and laterStore() hands one to the
// scheduler with the user's consent on or off. A test sets the answers, runs a task, then reads
// the records, which start empty because each test gets its own fixture.
class SendLaterTest : public SendingTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base fixture's one of the same name, so that one has to
        // be called by hand.
        SendingTest::SetUpTestSuite();
        // The test certificate is trusted by this process only.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The certificate is added to the trusted ones and checking stays on. The test with an
        // unknown certificate relies on that.
        config.addCaCertificate(ImapTestCertificate::get().certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }

    void SetUp() override
    {
        SendingTest::SetUp();
        using Method = QHttpServerRequest::Method;
        // Only records the header and refuses nothing; the tests compare the values themselves.
        const auto authorised = [this](const QHttpServerRequest &r) {
            bearers.append(QString::fromUtf8(r.value("Authorization")));
        };
        // The copy capture is needed for authorised, a local that is gone once SetUp returns,
        // while the handlers run later. The records are members and are reached through this.
        http.route("/v1/devices/<arg>/later", Method::Post, [=, this](const QString &device, const QHttpServerRequest &r) {
            authorised(r);
            devices.append(device);
            bodies.append(r.body());
            uploads.append(QJsonDocument::fromJson(r.body()).object());
            // A set answer replaces the normal one, raw body included, so a test can send broken
            // JSON.
            if (uploadAnswer)
                return QHttpServerResponse("application/json", uploadAnswer->first, uploadAnswer->second);
            // The upload was appended above, so the count already includes it and the first id is
            // srv-1.
            const QJsonObject answer{{"id", QStringLiteral("srv-%1").arg(uploads.size())}};
            return QHttpServerResponse(answer, Status::Created);
        });
        http.route("/v1/devices/<arg>/later", Method::Get, [=, this](const QString &, const QHttpServerRequest &r) {
            authorised(r);
            // Decoded, so the ids compare as plain "a,b,c" even if the commas were escaped on the
            // way.
            asked.append(r.url().query(QUrl::FullyDecoded));
            if (statesAnswer)
                return QHttpServerResponse("application/json", statesAnswer->first, statesAnswer->second);
            QJsonArray states;
            // The whole ids value is returned as one id, so this answer suits a question about a
            // single send. With status empty the service reports nothing.
            if (!status.isEmpty())
                states.append(QJsonObject{{"id", QUrlQuery(r.url()).queryItemValue("ids")}, {"status", status}});
            return QHttpServerResponse(QJsonObject{{"later", states}});
        });
        http.route("/v1/devices/<arg>/later/<arg>", Method::Delete,
                   [=, this](const QString &, const QString &id, const QHttpServerRequest &r) {
                       authorised(r);
                       // Recorded whatever the answer is, so refused withdrawals are in the list
                       // too.
                       removed.append(id);
                       return QHttpServerResponse(removal);
                   });
        http.sslSetup(ImapTestCertificate::get().certificate, ImapTestCertificate::get().key);
        // Port 0 lets the system pick a free one, so test runs don't collide. TLS is set up before
        // listening, so no connection is taken without it.
        port = http.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }

    // The scheme can be changed to try plain HTTP against the same port.
    QUrl base(const char *scheme = "https") const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(QLatin1String(scheme)).arg(port));
    }
    LaterServer::CallerProvider caller()
    {
        // hasCaller is read each time the client asks, not when the client is made, so a test can
        // take the identity away from a client it already uses.
        return [this]() -> QCoro::Task<std::optional<LaterServer::Caller>> {
            ++callerAsked;
            if (!hasCaller)
                co_return std::nullopt;
            co_return LaterServer::Caller{QStringLiteral("dev-1"), QStringLiteral("device-secret")};
        };
    }
    // An empty address means the fixture's own server.
    LaterServer client(QUrl address = {})
    {
        return LaterServer(address.isEmpty() ? base() : address, caller(), std::make_shared<URLSessionHTTPClient>());
    }
    MailStore &laterStore(bool consent)
    {
        // Consent is set before the scheduler gets its client, so a test starts with both in
        // place.
        MailStore &s = sendingStore();
        prefs->setSendsLaterFromServer(consent);
        s.scheduler().setLaterServer(std::make_shared<LaterServer>(client()));
        return s;
    }

    QHttpServer http;
    quint16 port = 0;
    bool hasCaller = true;
    int callerAsked = 0;
    QStringList bearers;
    QStringList devices;
    // The bytes as they came, for counting requests; uploads holds the same bodies parsed.
    QList<QByteArray> bodies;
    QList<QJsonObject> uploads;
    QStringList asked;
    QStringList removed;
    // The state the service reports for the id it is asked about; empty means it knows none.
    QString status;
    // While unset, the handlers make up their usual answers.
    std::optional<std::pair<QByteArray, Status>> uploadAnswer;
    std::optional<std::pair<QByteArray, Status>> statesAnswer;
    Status removal = Status::NoContent;
};

TEST_F(SendLaterTest, NothingGoesToTheServiceUntilTheUserAllowsIt)
{
    // Read from the test's defaults before anything sets the preference, so this is the value a
    // new user has.
    MailPreferences fresh(*defaults);
    EXPECT_FALSE(fresh.sendsLaterFromServer());
    EXPECT_TRUE(LaterServer::disclosure().contains(u"password"));

    // The scheduler does have a working client here; only the consent is missing.
    MailStore &s = laterStore(false);
    s.scheduler().schedule(draftTo(QStringLiteral("bob@example.com")), Date::now().addingSeconds(3600));
    // The handover is run directly, so that an empty list doesn't merely mean it hadn't started
    // yet. The send is an hour away, so being due too soon isn't what holds it back.
    runTask(s.scheduler().handOverLocal());
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_FALSE(s.scheduler().sends().first().serverID);
}

TEST_F(SendLaterTest, AnAllowedSendIsHandedOverFollowedAndEnds)
{
    MailStore &s = laterStore(true);
    // Two addresses in one entry, to show that the upload lists them apart.
    Draft draft = draftTo(QStringLiteral("Bob <bob@example.com>, dee@example.com"), QStringLiteral("Later"));
    draft.cc = {QStringLiteral("cy@example.com")};
    const Date at = Date::now().addingSeconds(3600);
    s.scheduler().schedule(draft, at);
    s.scheduler().schedule(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Soon")), Date::now().addingSeconds(20));
    // Scheduling returns before the upload is done, so the test waits for the id. first() is the
    // send scheduled first, although the other one is due sooner.
    ASSERT_TRUE(waitUntil([&] { return s.scheduler().sends().first().serverID.has_value(); }, 10s));
    ASSERT_EQ(uploads.size(), 1);   // the one due within 30 s stays here
    const QJsonObject up = uploads.first();
    EXPECT_EQ(devices, QStringList{"dev-1"});
    EXPECT_EQ(bearers.first(), u"Bearer device-secret");
    // Whole seconds, rounded down: a time of 1000.7 would go as 1000.
    EXPECT_EQ(up.value("sendAt").toInteger(), qint64(std::floor(at.secondsSince1970())));
    EXPECT_EQ(up.value("secret").toString(), u"secret");
    EXPECT_EQ(up.value("from").toString(), u"ann@example.com");
    // To comes before Cc, as bare addresses without names: two entries give three recipients.
    EXPECT_EQ(up.value("rcpts").toArray(), (QJsonArray{"bob@example.com", "dee@example.com", "cy@example.com"}));
    EXPECT_EQ(up.value("sentPath").toString(), u"Sent");
    EXPECT_EQ(up.value("account").toObject().value("id").toString(), u"a");
    // The message travels as Base64 inside the JSON and is decoded before its headers are looked
    // at.
    const QByteArray mime = QByteArray::fromBase64(up.value("mime").toString().toLatin1());
    EXPECT_TRUE(mime.contains("Subject: Later"));
    const ScheduledSend held = s.scheduler().sends().first();
    EXPECT_EQ(held.serverID, u"srv-1");
    // The Message-ID kept with the send is the one inside the uploaded message, so the two can be
    // matched later.
    ASSERT_TRUE(held.serverMessageID);
    EXPECT_TRUE(mime.contains(held.serverMessageID->toUtf8()));

    // Due: the service still holds it, then reports it sent.
    status = QStringLiteral("queued");
    // For a send the service holds, deliver asks for its state and doesn't send it from here.
    runTask(s.scheduler().deliver(held));
    EXPECT_EQ(asked, QStringList{QStringLiteral("ids=srv-1")});
    // While it is queued, the next question is set about a minute ahead; the 5 seconds allow for
    // the time the test takes.
    EXPECT_NEAR(s.laterTimer().retries().value(held.rowID()).secondsSince(Date::now()), 60, 5);
    status = QStringLiteral("sent");
    runTask(s.scheduler().deliver(held));
    // Once reported sent it leaves the list, and the send that was never handed over is the one
    // left.
    EXPECT_EQ(s.scheduler().sends().size(), 1);
    EXPECT_EQ(s.scheduler().sends().first().draft.subject, u"Soon");
    EXPECT_EQ(s.notices().notice()->text, u"Sent");
    EXPECT_EQ(received().size(), receivedBefore);   // nothing went from here
}

TEST_F(SendLaterTest, EditingTakesTheCopyBackAndAFailedWithdrawalChangesNothing)
{
    MailStore &s = laterStore(true);
    s.scheduler().schedule(draftTo(QStringLiteral("bob@example.com"), QStringLiteral("Edit me")), Date::now().addingSeconds(3600));
    ASSERT_TRUE(waitUntil([&] { return s.scheduler().sends().first().serverID.has_value(); }, 10s));
    // Taken once and used for both attempts, which works because the failed one leaves the send as
    // it was.
    const ScheduledSend held = s.scheduler().sends().first();

    removal = Status::InternalServerError;
    // No draft comes back while the service may still hold its copy. Otherwise the user could send
    // the edited message and the service the old one as well.
    EXPECT_FALSE(runTask(s.scheduler().change(held)).has_value());
    EXPECT_EQ(s.scheduler().sends().size(), 1);
    EXPECT_EQ(s.notices().notice()->text,
              u"Couldn't change the scheduled message: Quillbox's server can't be reached. Try again in a moment.");

    removal = Status::NoContent;
    // Only after the service confirms the removal does the draft come back and the send leave the
    // list.
    const auto draft = runTask(s.scheduler().change(held));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->subject, u"Edit me");
    // Both attempts reached the service, the refused one included.
    EXPECT_EQ(removed, (QStringList{QStringLiteral("srv-1"), QStringLiteral("srv-1")}));
    EXPECT_TRUE(s.scheduler().sends().isEmpty());
}

TEST_F(SendLaterTest, UploadsKeepTheServicesKeyOrderAndAnswersAreReadStrictly)
{
    LaterServer::Upload upload;
    upload.sendAt = 100;
    upload.secret = QStringLiteral("pw");
    upload.from = QStringLiteral("ann@example.com");
    upload.rcpts = {QStringLiteral("bob@example.com")};
    upload.mime = "Subject: x\r\n\r\nHi";
    // Compared as bytes, because a parsed QJsonObject sorts its keys and the order would be lost.
    const QByteArray body = LaterServer::uploadBody(upload);
    EXPECT_TRUE(body.startsWith("{\"sendAt\":100,\"account\":{")) << body.constData();
    EXPECT_LT(body.indexOf("\"secret\""), body.indexOf("\"from\""));
    EXPECT_LT(body.indexOf("\"rcpts\""), body.indexOf("\"mime\""));
    EXPECT_FALSE(body.contains("sentPath"));   // left out, not null

    LaterServer later = client();
    struct Answer {
        const char *name;
        QByteArray body;
        Status status;
        qint64 failureStatus;   // -1: the id comes back
        QString message;
    };
    // A 201 isn't enough: without an id it is a failure that carries status 201. The message is
    // filled only from an error that is a string, so HTML or the number 5 leaves it empty.
    const QList<Answer> uploadsTable = {
        {"201 with an id", R"({"id":"x-1"})", Status::Created, -1, {}},
        {"201 without an id", "{}", Status::Created, 201, {}},
        {"400 with the service's words", R"({"error":"Bad account"})", Status::BadRequest, 400, "Bad account"},
        {"500 that isn't JSON", "<html>", Status::InternalServerError, 500, {}},
        {"an error that is a number", R"({"error":5})", Status::BadRequest, 400, {}},
    };
    for (const Answer &a : uploadsTable) {
        SCOPED_TRACE(a.name);
        // Set before each call, as the handler reads it when the request arrives.
        uploadAnswer = std::pair{a.body, a.status};
        if (a.failureStatus < 0) {
            EXPECT_EQ(runTask(later.upload(upload)), u"x-1");
            continue;
        }
        const auto e = expectThrow<LaterServer::Failure>([&] { runTask(later.upload(upload)); });
        EXPECT_EQ(e.status(), a.failureStatus);
        EXPECT_EQ(e.message(), a.message);
    }

    // Has to come before the other questions, while the record of what was asked is still empty.
    EXPECT_TRUE(runTask(later.states({})).isEmpty());
    EXPECT_TRUE(asked.isEmpty());   // nothing asked for no ids
    statesAnswer = std::pair{QByteArray("{}"), Status::Ok};
    // An answer without the "later" member reads as no states, not as an error.
    EXPECT_TRUE(runTask(later.states({"a"})).isEmpty());
    statesAnswer = std::pair{QByteArray(R"({"later":[{"id":"a","status":"queued"}]})"), Status::Ok};
    // Three ids are asked for and one is reported: the result holds just that one, with nothing
    // filled in for b and c.
    EXPECT_EQ(runTask(later.states({"a", "b", "c"})),
              (QList<LaterServer::State>{{QStringLiteral("a"), QStringLiteral("queued"), std::nullopt}}));
    EXPECT_EQ(asked.last(), u"ids=a,b,c");
    statesAnswer = std::pair{QByteArray(R"({"later":[{"id":"a"}]})"), Status::Ok};
    // An entry without its status fails the whole answer; it isn't skipped.
    EXPECT_THROW(runTask(later.states({"a"})), std::exception);
    // The body alone would read as a valid empty list, so this shows that the HTTP status decides.
    statesAnswer = std::pair{QByteArray(R"({"later":[]})"), Status::Unauthorized};
    const auto e = expectThrow<LaterServer::Failure>([&] { runTask(later.states({"a"})); });
    EXPECT_EQ(e.status(), 401);
    EXPECT_TRUE(e.message().isEmpty());

    // cancel returns its outcome and doesn't throw, so a caller can tell a copy that is already
    // gone (404) from one the service won't give up (409) and from a plain failure.
    const QList<std::pair<Status, LaterServer::CancelOutcome>> withdrawals = {
        {Status::NoContent, LaterServer::CancelOutcome::removed},
        {Status::NotFound, LaterServer::CancelOutcome::notFound},
        {Status::Conflict, LaterServer::CancelOutcome::conflict},
        {Status::InternalServerError, LaterServer::CancelOutcome::failed},
    };
    for (const auto &[answer, outcome] : withdrawals) {
        removal = answer;
        EXPECT_EQ(runTask(later.cancel(QStringLiteral("x"))), outcome);
    }
    // Covers uploads, questions and withdrawals alike, since all three handlers add to this list.
    for (const QString &bearer : std::as_const(bearers))
        EXPECT_EQ(bearer, u"Bearer device-secret");

    // Without an identity nothing is sent at all.
    hasCaller = false;
    // The count is taken first because the withdrawals above are already in the list.
    const qsizetype before = removed.size();
    EXPECT_EQ(runTask(later.cancel(QStringLiteral("x"))), LaterServer::CancelOutcome::failed);
    EXPECT_EQ(removed.size(), before);
    // The same missing identity shows in two ways: cancel answers failed, while upload throws.
    EXPECT_EQ(expectThrow<LaterServer::Failure>([&] { runTask(later.upload(upload)); }).message(), u"No caller");
}

TEST_F(SendLaterTest, SecretsTravelOnlyOverHTTPSToACertificateThatChecksOut)
{
    LaterServer::Upload upload;
    upload.secret = QStringLiteral("secret");
    const qsizetype before = bodies.size();
    // Plain HTTP: refused before anything is sent.
    LaterServer plain = client(base("http"));
    // Status 0 stands for no HTTP answer at all, as no request was made.
    EXPECT_EQ(expectThrow<LaterServer::Failure>([&] { runTask(plain.upload(upload)); }).status(), 0);
    EXPECT_EQ(runTask(plain.cancel(QStringLiteral("x"))), LaterServer::CancelOutcome::failed);

    // A server whose certificate nobody vouches for gets no request.
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out", "cert.pem",
                              "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    QFile c(dir.filePath("cert.pem")), k(dir.filePath("key.pem"));
    ASSERT_TRUE(c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly));
    QHttpServer stranger;
    bool reached = false;
    // No method is given, so a request to this path sets the flag whatever its kind.
    stranger.route("/v1/devices/<arg>/later", [&](const QString &) {
        reached = true;
        return QHttpServerResponse(QJsonObject{{"id", "x"}}, Status::Created);
    });
    stranger.sslSetup(QSslCertificate(c.readAll()), QSslKey(k.readAll(), QSsl::Rsa));
    const quint16 strangerPort = stranger.listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(strangerPort, 0);
    LaterServer untrusted = client(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(strangerPort)));
    // A transport error and not a Failure, because the connection ends in the TLS handshake,
    // before there is any HTTP status to report.
    EXPECT_THROW(runTask(untrusted.upload(upload)), HTTPTransportError);
    EXPECT_FALSE(reached);
    // The plain HTTP attempt didn't reach the fixture's own server either.
    EXPECT_EQ(bodies.size(), before);
}

} // namespace
} // namespace qb::test
