/*
 * Checks how a connection to a real Dovecot is opened, authenticated, refused, closed and
 * reopened. The tests share one server but add users of their own, so mailboxes and passwords
 * don't mix. Tests usually build settings, create an ImapServer from them, connect, and only then
 * sign in, with asynchronous calls driven to their end by runTask(). Failures are checked by
 * exception type and often by message text, because callers tell a bad password, a bad token and a
 * broken connection apart by type.
 */
#include "ImapTestHelpers.h"

#include "platform/imap/ImapErrors.h"

#include <QTcpServer>

using namespace qb::imap;
using namespace qb::imap::test;
using qb::test::DovecotServer;

namespace {

class DovecotSession : public ::testing::Test {
protected:
    DovecotServer &dovecot = DovecotServer::shared();
    void SetUp() override { QB_NEED_DOVECOT(dovecot); }
};

TEST_F(DovecotSession, ConnectsWithImplicitTlsAndStartTlsAndSignsIn)
{
    for (bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "implicit TLS" : "STARTTLS");
        auto a = signedIn(dovecot, QStringLiteral("conn"), tls);
        EXPECT_TRUE(a.server->main()->isChannelActive());
        EXPECT_TRUE(a.server->main()->wasGreeted());
        EXPECT_TRUE(a.server->main()->isAuthenticated());
        EXPECT_TRUE(a.server->main()->hasCapability("IMAP4rev1"));
        EXPECT_TRUE(a.server->main()->hasCapability("MOVE"));
        runTask(a.server->main()->logout());
        EXPECT_FALSE(a.server->main()->isChannelActive());
    }
}

TEST_F(DovecotSession, WrongPasswordIsLoginFailedWithServerText)
{
    const QString user = dovecot.addUser(QStringLiteral("badpw"));
    auto server = ImapServer::create(dovecotSettings(dovecot));
    runTask(server->main()->connectToServer());
    try {
        runTask(server->main()->login(user, QStringLiteral("wrong")));
        // FAIL() records the failure and returns from the test, so it does not pass through the
        // catch below.
        FAIL() << "login succeeded";
    } catch (const ImapLoginFailedError &e) {
        EXPECT_TRUE(e.serverText().contains(QLatin1String("Authentication failed"), Qt::CaseInsensitive))
            << e.serverText().toStdString();
    }
}

} // namespace

namespace {

TEST_F(DovecotSession, Xoauth2SignsInAndNamedConnectionsReuseTheTokenSource)
{
    const QString user = dovecot.addUser(QStringLiteral("oauth"));
    auto server = ImapServer::create(dovecotSettings(dovecot));
    // Counts how often a token is asked for. The lambda outlives this statement inside the server,
    // so the count is shared by pointer rather than referenced.
    auto asked = std::make_shared<int>(0);
    DovecotServer *d = &dovecot;
    server->setXOAuth2(user, [asked, d, user]() -> QCoro::Task<QString> {
        ++*asked;
        co_return d->oauthToken(user);
    });
    runTask(server->main()->connectToServer());
    runTask(server->main()->signIn());
    EXPECT_TRUE(server->main()->isAuthenticated());
    EXPECT_EQ(*asked, 1);

    auto background = runTask(server->openConnection(QStringLiteral("background")));
    EXPECT_TRUE(background->isAuthenticated());
    // The named connection signs in by itself while it opens, which costs a second token: one for
    // the main connection, one for this.
    EXPECT_EQ(*asked, 2);
    EXPECT_EQ(server->connection(QStringLiteral("background")), background);

    // Closing the main connection closes only that one; disconnectAll() closes them all.
    server->main()->disconnectFromServer();
    EXPECT_FALSE(server->main()->isChannelActive());
    EXPECT_TRUE(background->isChannelActive());
    // connectToServer() opens the channel without signing in, so it asks for no token. That is why
    // the count is 3 and not 4 after the reconnect below.
    runTask(server->main()->connectToServer());
    server->disconnectAll();
    EXPECT_FALSE(server->main()->isChannelActive());
    EXPECT_FALSE(background->isChannelActive());

    // A reconnect signs in again on its own.
    runTask(background->reconnect());
    EXPECT_TRUE(background->isChannelActive());
    EXPECT_EQ(*asked, 3);
}

TEST_F(DovecotSession, Xoauth2WithBadTokenIsAuthenticationFailed)
{
    const QString user = dovecot.addUser(QStringLiteral("oauthbad"));
    auto server = ImapServer::create(dovecotSettings(dovecot));
    runTask(server->main()->connectToServer());
    EXPECT_THROW(runTask(server->main()->authenticateXOAuth2(user, QStringLiteral("not-a-valid-token"))),
                 ImapAuthenticationFailedError);
    // The connection is still usable after the refusal.
    EXPECT_TRUE(server->main()->isChannelActive());
    runTask(server->main()->authenticateXOAuth2(user, dovecot.oauthToken(user)));
    EXPECT_TRUE(server->main()->isAuthenticated());
}

TEST_F(DovecotSession, UntrustedCertificateIsRefusedUnlessVerificationIsOff)
{
    auto settings = dovecotSettings(dovecot);
    // The test server's certificate is verified only through this list, so emptying it is enough
    // to make the handshake fail.
    settings.trustedCertificates.clear();
    auto strict = ImapServer::create(settings);
    try {
        runTask(strict->main()->connectToServer());
        FAIL() << "connected to an untrusted server";
    } catch (const ImapConnectionError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("certificate verify failed")));
    }
    // Only this switch differs from the strict attempt; the trusted list is still empty, so
    // success shows that the switch alone lets the connection through.
    settings.verifyCertificates = false;
    auto loose = ImapServer::create(settings);
    runTask(loose->main()->connectToServer());
    EXPECT_TRUE(loose->main()->isChannelActive());
    // The short form 127.1 reaches this machine too but is not a loopback name:
    // turning verification off is not honoured for it.
    settings.host = QStringLiteral("127.1");
    auto remote = ImapServer::create(settings);
    try {
        runTask(remote->main()->connectToServer());
        FAIL() << "unchecked certificate accepted";
    } catch (const ImapConnectionError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("certificate verify failed")));
    }
}

TEST_F(DovecotSession, ConnectionRefusedIsAConnectionError)
{
    auto settings = dovecotSettings(dovecot);
    QTcpServer probe;
    // Port 0 lets the system choose a free port. The number must be read while the probe still
    // listens, and the probe closed before the client connects, so that nothing answers there.
    probe.listen(QHostAddress::LocalHost, 0);
    settings.port = probe.serverPort();
    probe.close();
    auto server = ImapServer::create(settings);
    try {
        runTask(server->main()->connectToServer());
        FAIL();
    } catch (const ImapConnectionError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("Connection refused")));
    }
}

} // namespace
