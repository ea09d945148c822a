/*
 * Runs SmtpClient against a configurable test server on loopback and checks both what the server
 * received and which error the caller gets. runTask drives each coroutine to its end, and
 * expectThrow hands back the exception for a closer look. The usual path is connect, sign in,
 * send, then wait until the server has recorded the message. Ordinary tests share one TLS server
 * and look only at messages added since their own start; tests that need unusual behaviour start a
 * server with extra configuration. The last two use bare TCP sockets for peers that refuse or do
 * not speak SMTP.
 */
#include "platform/base/Async.h"
#include "platform/mime/MessageWriter.h"
#include "platform/mime/MimeMessage.h"
#include "platform/smtp/SmtpClient.h"
#include "support/TestSupport.h"
#include "support/servers/SmtpTestServer.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::smtp;
using qb::test::expectThrow;
using qb::test::runTask;
using qb::test::SmtpTestServer;
using namespace std::chrono_literals;

namespace {

// The accounts known to the test servers: one password and one token. Other credentials are used
// to provoke a 535 refusal.
QJsonObject baseConfig(const QString &mode)
{
    return QJsonObject{
        {QStringLiteral("mode"), mode},
        {QStringLiteral("users"), QJsonObject{{QStringLiteral("ann"), QStringLiteral("s3cret")}}},
        {QStringLiteral("tokens"), QJsonObject{{QStringLiteral("ann@example.com"), QStringLiteral("good-token")}}},
    };
}

// The limits of five seconds make a hanging exchange fail soon. Tests about time limits replace
// them with shorter ones, and certificate tests set verifyCertificate themselves.
SmtpSettings settingsFor(const SmtpTestServer &server, SmtpSecurity security = SmtpSecurity::Tls)
{
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.security = security;
    s.verifyCertificate = false; // self-signed, loopback
    s.greetingTimeout = 5s;
    s.commandTimeout = 5s;
    return s;
}

// One server lives for the whole suite, so its messages pile up from test to test. Tests therefore
// count from m_before and never from zero.
class SmtpServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new SmtpTestServer(baseConfig(QStringLiteral("tls")));
        QString error;
        // A failed start is kept as text and the pointer is cleared, so that each test's SetUp can
        // fail with the reason instead of using a dead server.
        if (!s_server->start(&error)) {
            s_startError = error;
            delete s_server;
            s_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use
        // s_server without checking it.
        ASSERT_NE(s_server, nullptr) << s_startError.toStdString();
        m_before = s_server->messages().size();
    }

    // Returns a client that is ready to send. Tests about signing in itself build their own client
    // instead.
    std::unique_ptr<SmtpClient> connectedClient()
    {
        auto client = std::make_unique<SmtpClient>(settingsFor(*s_server));
        runTask(client->connectToServer());
        runTask(client->login(QStringLiteral("ann"), QStringLiteral("s3cret")));
        return client;
    }

    // If earlier tests left three messages, m_before is 3 and mid(3) begins with the first one of
    // this test.
    QList<SmtpTestServer::Message> newMessages() { return s_server->messages().mid(m_before); }

    static inline SmtpTestServer *s_server = nullptr;
    static inline QString s_startError;
    qsizetype m_before = 0;
};

TEST_F(SmtpServerTest, SendsOverImplicitTlsWithExactBytes)
{
    auto client = connectedClient();
    EXPECT_TRUE(client->isEncrypted());
    EXPECT_TRUE(client->supports8BitMime());
    const QByteArray message = "From: ann@example.com\r\nTo: bob@example.com\r\nSubject: hi\r\n\r\nHello Bob\r\n";
    runTask(client->sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}}, message));
    // The argument is a total, not a number of new messages, hence the mark plus one.
    ASSERT_TRUE(s_server->waitForMessages(m_before + 1));
    const auto got = newMessages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].from, u"ann@example.com");
    EXPECT_EQ(got[0].to, QStringList{QStringLiteral("bob@example.com")});
    EXPECT_EQ(got[0].user, u"ann");
    EXPECT_TRUE(got[0].secure);
    // The message already has CRLF line ends and no line starting with a dot, so it must arrive
    // byte for byte.
    EXPECT_EQ(got[0].data, message);
    runTask(client->quit());
    EXPECT_FALSE(client->isConnected());
}

TEST_F(SmtpServerTest, DotStuffingAndLineEndsSurviveTheTrip)
{
    auto client = connectedClient();
    // Lines that are or begin with dots, bare LF and CR, and no final line end.
    const QByteArray message = "Subject: dots\n\n.\n..\n.hidden\r\nmiddle . dot\rlast line .";
    runTask(client->sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}}, message));
    ASSERT_TRUE(s_server->waitForMessages(m_before + 1));
    // A lone dot ends the message in SMTP, so the client doubles leading dots and the server takes
    // the extra one off again. Without that, the third line here would cut the message short. The
    // bare LF and CR each become CRLF, and the missing last line end is added.
    EXPECT_EQ(newMessages().at(0).data, QByteArray("Subject: dots\r\n\r\n.\r\n..\r\n.hidden\r\nmiddle . dot\r\nlast line .\r\n"));
}

TEST_F(SmtpServerTest, SendsWrittenMessageToEveryRecipientWithoutBccField)
{
    auto client = connectedClient();
    mime::OutgoingEmail email;
    email.from = {QStringLiteral("Ann Example"), QStringLiteral("ann@example.com")};
    email.to = {{QStringLiteral("Bob"), QStringLiteral("bob@example.com")}};
    // The second Cc address is Bob's again, differing only in case. It must not lead to a second
    // delivery.
    email.cc = {{QString(), QStringLiteral("carol@example.com")}, {QString(), QStringLiteral("BOB@example.com")}};
    email.bcc = {{QStringLiteral("Secret"), QStringLiteral("dave@example.com")}};
    email.subject = QStringLiteral("Grüße aus Köln");
    email.text = QStringLiteral("Schöne Grüße\n.\nAnn");
    runTask(client->send(email));
    ASSERT_TRUE(s_server->waitForMessages(m_before + 1));
    const auto msg = newMessages().at(0);
    // The envelope is gathered from To, Cc and Bcc in that order: bob, carol, dave. The repeated
    // address is dropped and the first spelling stays. Dave appears here but nowhere in the
    // message itself.
    EXPECT_EQ(msg.to, (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com"),
                                   QStringLiteral("dave@example.com")}));
    EXPECT_EQ(msg.bodyType.toUpper(), u"8BITMIME"); // 8-bit text because the server offers it
    EXPECT_FALSE(msg.data.contains("dave@example.com"));
    EXPECT_FALSE(msg.data.contains("Bcc:"));
    const auto parsed = mime::MimeMessage::parse(msg.data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->subject(), email.subject);
    // The writer ends the text with a line end, so the parsed body is one newline longer than
    // email.text. The lone dot inside it survives as well.
    EXPECT_EQ(parsed->textBody.value_or(QString()), QStringLiteral("Schöne Grüße\n.\nAnn\n"));
}

TEST_F(SmtpServerTest, RefusedRecipientSendsNothingAndLeavesConnectionUsable)
{
    auto client = connectedClient();
    // One refused recipient fails the whole send: Bob would have been accepted, yet gets nothing
    // either. The error names just the refused address.
    const auto err = expectThrow<SmtpRecipientRefusedError>([&] {
        runTask(client->sendMail({QStringLiteral("ann@example.com"),
                                  {QStringLiteral("bob@example.com"), QStringLiteral("refuse-me@example.com")}},
                                 "Subject: x\r\n\r\nbody\r\n"));
    });
    EXPECT_EQ(err.code(), 550);
    EXPECT_EQ(err.enhancedStatus(), u"5.1.1");
    EXPECT_EQ(err.recipients(), QStringList{QStringLiteral("refuse-me@example.com")});
    EXPECT_TRUE(err.serverText().contains(u"No such user"));
    EXPECT_FALSE(err.isTemporary());

    // The transaction was reset: the next message goes through alone.
    runTask(client->sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}},
                             "Subject: second\r\n\r\nbody\r\n"));
    ASSERT_TRUE(s_server->waitForMessages(m_before + 1));
    // Lets the server catch up before counting, so a message left over from the refused send would
    // show as a second one.
    ASSERT_TRUE(s_server->sync());
    const auto got = newMessages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].data.contains("Subject: second"));
}

// Three refusals in a row on one connection, for the recipient, the sender and the content. Each
// attempt also shows that the refusal before it left the session usable.
TEST_F(SmtpServerTest, RefusalsCarryCodesAndEnhancedStatus)
{
    auto client = connectedClient();
    const auto later = expectThrow<SmtpRecipientRefusedError>([&] {
        runTask(client->sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("later@example.com")}}, "x\r\n"));
    });
    EXPECT_EQ(later.code(), 450);
    EXPECT_EQ(later.enhancedStatus(), u"4.2.1");
    // Codes from 400 to 499 mean that a later try may succeed, so 450 is temporary where the 550
    // of the test above is not.
    EXPECT_TRUE(later.isTemporary());

    const auto sender = expectThrow<SmtpMessageRefusedError>([&] {
        runTask(client->sendMail({QStringLiteral("blocked@example.com"), {QStringLiteral("bob@example.com")}}, "x\r\n"));
    });
    EXPECT_EQ(sender.code(), 553);
    EXPECT_EQ(sender.enhancedStatus(), u"5.7.1");

    // The recipient and sender are fine here. The X-Test-Reject header makes the test server turn
    // down the content, which is reported as a refused message and not as a refused recipient.
    const auto content = expectThrow<SmtpMessageRefusedError>([&] {
        runTask(client->sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}},
                                 "X-Test-Reject: yes\r\n\r\nbody\r\n"));
    });
    EXPECT_EQ(content.code(), 554);
    EXPECT_EQ(content.enhancedStatus(), u"5.6.0");
    EXPECT_TRUE(content.userMessage().contains(u"Message content rejected"));
}

TEST_F(SmtpServerTest, AddressesThatWouldInjectCommandsAreRefusedLocally)
{
    auto client = connectedClient();
    const auto err = expectThrow<SmtpRecipientRefusedError>([&] {
        runTask(client->sendMail({QStringLiteral("ann@example.com"),
                                  {QStringLiteral("bob@example.com>\r\nRCPT TO:<eve@example.com")}},
                                 "x\r\n"));
    });
    // Zero stands for no server reply at all: the client refused the address itself. Put into a
    // RCPT command as it is, its line break would start a second command naming eve.
    EXPECT_EQ(err.code(), 0);
    ASSERT_TRUE(s_server->sync());
    EXPECT_TRUE(newMessages().isEmpty());
}

TEST_F(SmtpServerTest, WrongPasswordIsRefusedSignIn)
{
    // Built by hand because connectedClient() would already have signed in with the right
    // password.
    SmtpClient client(settingsFor(*s_server));
    runTask(client.connectToServer());
    const auto err = expectThrow<SmtpAuthenticationError>(
        [&] { runTask(client.login(QStringLiteral("ann"), QStringLiteral("wrong"))); });
    EXPECT_EQ(err.code(), 535);
    EXPECT_EQ(err.enhancedStatus(), u"5.7.8");
    EXPECT_FALSE(QString::fromUtf8(err.what()).contains(u"wrong")); // the password never shows
}

TEST_F(SmtpServerTest, XOAuth2SignsInWithTokenAndReportsRefusal)
{
    {
        SmtpClient client(settingsFor(*s_server));
        runTask(client.connectToServer());
        runTask(client.authenticateXOAuth2(QStringLiteral("ann@example.com"), QStringLiteral("good-token")));
        runTask(client.sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}}, "x\r\n"));
        ASSERT_TRUE(s_server->waitForMessages(m_before + 1));
        // With XOAUTH2 the server knows the user by the address given with the token, not by the
        // short name "ann".
        EXPECT_EQ(newMessages().at(0).user, u"ann@example.com");
    }
    SmtpClient client(settingsFor(*s_server));
    runTask(client.connectToServer());
    const auto err = expectThrow<SmtpAuthenticationError>(
        [&] { runTask(client.authenticateXOAuth2(QStringLiteral("ann@example.com"), QStringLiteral("stale-token"))); });
    EXPECT_EQ(err.code(), 535);
    EXPECT_TRUE(err.serverText().contains(u"401")); // the JSON status from the 334 challenge
    EXPECT_FALSE(QString::fromUtf8(err.what()).contains(u"stale-token"));
    // The server is shared, so this list also holds sign-ins of earlier tests. Only the last entry
    // is sure to belong to this one.
    const auto auths = s_server->auths();
    ASSERT_FALSE(auths.isEmpty());
    EXPECT_EQ(auths.last().method, u"XOAUTH2");
}

TEST_F(SmtpServerTest, InternationalAddressesUseSmtpUtf8)
{
    auto client = connectedClient();
    // A precondition: without the extension the non-ASCII local part could not be sent at all, as
    // a later test shows.
    ASSERT_TRUE(client->supportsSmtpUtf8());
    runTask(client->sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("josé@bücher.example")}},
                             "Subject: x\r\n\r\nbody\r\n"));
    ASSERT_TRUE(s_server->waitForMessages(m_before + 1));
    const auto msg = newMessages().at(0);
    EXPECT_TRUE(msg.smtpUtf8);
    EXPECT_EQ(msg.to, QStringList{QStringLiteral("josé@bücher.example")});
}

TEST_F(SmtpServerTest, AbandonedSignInEndsSafelyAfterDisconnect)
{
    // A time limit gives up on the sign-in; the client is then disconnected and
    // destroyed while the abandoned work still waits.
    SmtpTestServer silent([] {
        auto c = baseConfig(QStringLiteral("tls"));
        c.insert(QStringLiteral("silentAuth"), true);
        return c;
    }());
    ASSERT_TRUE(silent.start());
    // The abandoned command's own limit, which ends it, is short.
    SmtpSettings settings = settingsFor(silent);
    // Must stay longer than the 300 ms given to withTimeout below. The outer limit then strikes
    // first, and the login is still waiting when the client goes away.
    settings.commandTimeout = 1s;
    auto client = std::make_unique<SmtpClient>(settings);
    runTask(client->connectToServer());
    // The lambda gets a plain pointer so that it does not keep the client alive; reset() below
    // then really destroys it.
    SmtpClient *raw = client.get();
    EXPECT_THROW(runTask(withTimeout(QStringLiteral("sign-in"), 300ms,
                                     [raw] { return raw->login(QStringLiteral("ann"), QStringLiteral("s3cret")); })),
                 TimeoutError);
    // The order is the point of the test: disconnect, destroy, and then outlast the one-second
    // command limit, so that the abandoned login ends while the test is still watching.
    client->disconnect();
    client.reset();
    // The abandoned coroutine ends at its limit without touching freed memory.
    ASSERT_TRUE(qb::test::waitPastTimers(settings.commandTimeout));
}

// Each test here owns its server and declares it before its clients, so the clients are destroyed
// first. Messages can be counted from zero.
class SmtpSpecialServerTest : public ::testing::Test {
protected:
    // Keys in extra replace those of the base configuration, since insert() overwrites. A failed
    // start is reported with EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    std::unique_ptr<SmtpTestServer> startServer(QJsonObject extra, const QString &mode = QStringLiteral("tls"))
    {
        QJsonObject config = baseConfig(mode);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config.insert(it.key(), it.value());
        auto server = std::make_unique<SmtpTestServer>(config);
        QString error;
        EXPECT_TRUE(server->start(&error)) << error.toStdString();
        return server;
    }
};

TEST_F(SmtpSpecialServerTest, StartTlsUpgradesBeforeSignIn)
{
    auto server = startServer({}, QStringLiteral("starttls"));
    SmtpClient client(settingsFor(*server, SmtpSecurity::StartTls));
    runTask(client.connectToServer());
    // Checked before the login: connectToServer() returns only after the upgrade, so the password
    // travels encrypted.
    EXPECT_TRUE(client.isEncrypted());
    runTask(client.login(QStringLiteral("ann"), QStringLiteral("s3cret")));
    runTask(client.sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}}, "x\r\n"));
    ASSERT_TRUE(server->waitForMessages(1));
    EXPECT_TRUE(server->messages().at(0).secure);
}

TEST_F(SmtpSpecialServerTest, StartTlsMissingNeverFallsBackToPlainText)
{
    // The server runs in STARTTLS mode but does not offer it. Connecting must fail there and then,
    // so that no caller gets an unencrypted session to sign in on.
    auto server = startServer({{QStringLiteral("hideStartTls"), true}}, QStringLiteral("starttls"));
    SmtpClient client(settingsFor(*server, SmtpSecurity::StartTls));
    const auto err = expectThrow<SmtpConnectionError>([&] { runTask(client.connectToServer()); });
    EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::TlsUnavailable);
    EXPECT_FALSE(client.isConnected());
}

TEST_F(SmtpSpecialServerTest, CertificateIsCheckedUnlessLoopbackAndAskedNotTo)
{
    auto server = startServer({});
    // One row each: the host to connect to, whether checking is asked for, and whether the
    // connection should succeed. The certificate is self-signed, so a row connects only where the
    // check is really left out.
    struct Case {
        const char *host;
        bool verify;
        bool connects;
    };
    // "127.1" and "2130706433" reach this machine as well, but are no loopback
    // name: asking not to check changes nothing for them.
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"127.1", false, false},
        {"2130706433", false, false},
        {"localhost", false, true},
        {"127.0.0.1", false, true},
    };
    for (const Case &c : cases) {
        SmtpSettings settings = settingsFor(*server);
        settings.host = QString::fromLatin1(c.host);
        settings.verifyCertificate = c.verify;
        SmtpClient client(settings);
        if (c.connects) {
            runTask(client.connectToServer());
            EXPECT_TRUE(client.isConnected()) << c.host;
            client.disconnect();
            continue;
        }
        const auto err = expectThrow<SmtpConnectionError>([&] { runTask(client.connectToServer()); });
        EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::Certificate) << c.host << " " << err.message().toStdString();
        EXPECT_TRUE(err.message().contains(u"certificate verify failed")) << c.host;
    }
}

TEST_F(SmtpSpecialServerTest, LateGreetingIsResponseTimeout)
{
    auto server = startServer({{QStringLiteral("greetingDelayMs"), 2000}});
    SmtpSettings s = settingsFor(*server);
    // The greeting comes after 2000 ms, well past this limit. commandTimeout stays at five
    // seconds, so only the greeting limit can end the wait, and the error has a kind of its own.
    s.greetingTimeout = 300ms;
    SmtpClient client(s);
    const auto err = expectThrow<SmtpConnectionError>([&] { runTask(client.connectToServer()); });
    EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::SlowGreeting);
    EXPECT_EQ(err.message(), u"Response timeout");
    EXPECT_FALSE(client.isConnected());
}

TEST_F(SmtpSpecialServerTest, UnansweredSignInTimesOut)
{
    auto server = startServer({{QStringLiteral("silentAuth"), true}});
    SmtpSettings s = settingsFor(*server);
    // Set before connecting, so it holds for the whole session. The server falls silent only at
    // the sign-in, which is why connectToServer() still succeeds and the kind is Timeout, not
    // SlowGreeting.
    s.commandTimeout = 300ms;
    SmtpClient client(s);
    runTask(client.connectToServer());
    const auto err = expectThrow<SmtpConnectionError>(
        [&] { runTask(client.login(QStringLiteral("ann"), QStringLiteral("s3cret"))); });
    EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::Timeout);
    EXPECT_TRUE(QString::fromUtf8(err.what()).toLower().contains(u"timed out"));
}

TEST_F(SmtpSpecialServerTest, CancellingEndsTheWaitAndTheConnection)
{
    auto server = startServer({{QStringLiteral("silentAuth"), true}});
    SmtpClient client(settingsFor(*server));
    runTask(client.connectToServer());
    CancellationSource source;
    // Fires while the login waits. 200 ms is far below the command limit of five seconds, so the
    // wait ends by cancelling and not by a timeout.
    QTimer::singleShot(200ms, [&source] { source.cancel(); });
    EXPECT_THROW(runTask(client.login(QStringLiteral("ann"), QStringLiteral("s3cret"), source.token())), CancelledError);
    EXPECT_FALSE(client.isConnected());
    // A closed client refuses further work with a connection error.
    EXPECT_THROW(runTask(client.sendMail({QStringLiteral("a@example.com"), {QStringLiteral("b@example.com")}}, "x")),
                 SmtpConnectionError);
}

TEST_F(SmtpSpecialServerTest, BusyServerClosingTheSessionIsConnectionTrouble)
{
    auto server = startServer({{QStringLiteral("maxClients"), 1}});
    // Holds the only place the server has, so it must stay connected while the second client
    // tries.
    SmtpClient first(settingsFor(*server));
    runTask(first.connectToServer());
    SmtpClient second(settingsFor(*server));
    const auto err = expectThrow<SmtpConnectionError>([&] { runTask(second.connectToServer()); });
    EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::Closed);
    // The server turns the second client away with 421 instead of a greeting. The code is kept,
    // but the kind is Closed: this is a connection problem, not a refused message.
    EXPECT_EQ(err.code(), 421);
    EXPECT_FALSE(second.isConnected());
    EXPECT_TRUE(first.isConnected());
}

TEST_F(SmtpSpecialServerTest, LoginOnlyServerGetsAuthLogin)
{
    auto server = startServer({{QStringLiteral("authMethods"), QJsonArray{QStringLiteral("LOGIN")}}});
    SmtpClient client(settingsFor(*server));
    runTask(client.connectToServer());
    EXPECT_EQ(client.authMechanisms(), QStringList{QStringLiteral("LOGIN")});
    // login() takes no mechanism from the caller; it has to pick one the server offers, here the
    // only one.
    runTask(client.login(QStringLiteral("ann"), QStringLiteral("s3cret")));
    ASSERT_FALSE(server->auths().isEmpty());
    EXPECT_EQ(server->auths().last().method, u"LOGIN");
}

TEST_F(SmtpSpecialServerTest, SizeLimitRefusesBeforeUpload)
{
    auto server = startServer({{QStringLiteral("size"), 1000}});
    SmtpClient client(settingsFor(*server));
    runTask(client.connectToServer());
    runTask(client.login(QStringLiteral("ann"), QStringLiteral("s3cret")));
    EXPECT_EQ(client.maxMessageSize(), 1000);
    // The message is 5018 bytes long: 16 for the header and blank line, 5000 for the body and 2
    // for the last line end. The announced limit is 1000.
    const auto err = expectThrow<SmtpMessageRefusedError>([&] {
        runTask(client.sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}},
                                "Subject: big\r\n\r\n" + QByteArray(5000, 'x') + "\r\n"));
    });
    EXPECT_EQ(err.code(), 552);
    EXPECT_EQ(err.enhancedStatus(), u"5.3.4");
    ASSERT_TRUE(server->sync());
    EXPECT_TRUE(server->messages().isEmpty());
}

TEST_F(SmtpSpecialServerTest, WithoutSmtpUtf8DomainsGoAsAceAndLocalPartsAreRefused)
{
    auto server = startServer({{QStringLiteral("hideSmtpUtf8"), true}, {QStringLiteral("hide8BitMime"), true}});
    SmtpClient client(settingsFor(*server));
    runTask(client.connectToServer());
    runTask(client.login(QStringLiteral("ann"), QStringLiteral("s3cret")));
    EXPECT_FALSE(client.supportsSmtpUtf8());
    EXPECT_FALSE(client.supports8BitMime());
    // A domain can be rewritten in ASCII, but a local part such as "josé" has no such form.
    // Without SMTPUTF8 the recipient is refused, and the error shows the address as the caller
    // wrote it.
    const auto err = expectThrow<SmtpRecipientRefusedError>([&] {
        runTask(client.sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("josé@example.com")}}, "x\r\n"));
    });
    EXPECT_EQ(err.recipients(), QStringList{QStringLiteral("josé@example.com")});

    mime::OutgoingEmail email;
    email.from = {QString(), QStringLiteral("ann@example.com")};
    email.to = {{QString(), QStringLiteral("user@bücher.example")}};
    email.subject = QStringLiteral("7-bit only");
    email.text = QStringLiteral("Grüße");
    // Here only the domain is non-ASCII, so the send succeeds: "bücher" travels as
    // "xn--bcher-kva". The connection is the one that just refused the other recipient.
    runTask(client.send(email));
    ASSERT_TRUE(server->waitForMessages(1));
    const auto msg = server->messages().at(0);
    // The server shows the domain in Unicode again; the header carries its ACE form.
    EXPECT_EQ(msg.to, QStringList{QStringLiteral("user@bücher.example")});
    EXPECT_TRUE(msg.data.contains("To: user@xn--bcher-kva.example\r\n"));
    EXPECT_NE(msg.bodyType.toUpper(), u"8BITMIME");
    // Without 8BITMIME each byte must stay below 0x80, so the umlauts have to be encoded for the
    // trip. The fatal assertion stops at the first bad byte instead of reporting each one.
    for (const char c : msg.data)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "8-bit byte sent to a 7-bit server";
    // Parsing undoes the encoding and gives the umlauts back; trimmed() drops the line end that
    // the writer adds.
    EXPECT_EQ(mime::MimeMessage::parse(msg.data)->textBody.value_or(QString()).trimmed(), QStringLiteral("Grüße"));
}

TEST_F(SmtpSpecialServerTest, HeloFallbackWhenEhloIsUnknown)
{
    // HELO brings no list of extensions, so no sign-in method is announced either. authOptional
    // lets the server take mail without one, which the send below needs.
    auto server = startServer({{QStringLiteral("disabledCommands"), QJsonArray{QStringLiteral("EHLO")}},
                               {QStringLiteral("authOptional"), true}});
    SmtpClient client(settingsFor(*server));
    runTask(client.connectToServer());
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(client.capabilities().isEmpty());
    runTask(client.sendMail({QStringLiteral("ann@example.com"), {QStringLiteral("bob@example.com")}}, "x\r\n"));
    ASSERT_TRUE(server->waitForMessages(1));
}

TEST(SmtpConnectionFailures, RefusedPortIsConnectionRefused)
{
    // Listening without a port number makes the system choose a free one. Closing the socket again
    // leaves a port on which a connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close(); // nobody listens there now
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.verifyCertificate = false;
    SmtpClient client(s);
    const auto err = expectThrow<SmtpConnectionError>([&] { runTask(client.connectToServer()); });
    EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::Refused);
    EXPECT_TRUE(err.message().contains(u"Connection refused"));
}

TEST(SmtpConnectionFailures, NonSmtpPeerIsProtocolError)
{
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    // The peer speaks first, so the client reads this HTTP line where it expects the greeting. The
    // socket needs no delete, as it is a child of the QTcpServer.
    QObject::connect(&peer, &QTcpServer::newConnection, [&peer] {
        QTcpSocket *s = peer.nextPendingConnection();
        s->write("HTTP/1.1 400 Bad Request\r\n\r\n");
    });
    SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = peer.serverPort();
    // With STARTTLS the greeting is read in plain text, so the wrong protocol is noticed there.
    // With TLS from the start, the handshake would fail before any greeting was read.
    s.security = SmtpSecurity::StartTls;
    SmtpClient client(s);
    const auto err = expectThrow<SmtpConnectionError>([&] { runTask(client.connectToServer()); });
    EXPECT_EQ(err.kind(), SmtpConnectionError::Kind::Protocol);
}

} // namespace
