// Opening sessions: which back-end an account gets, how each opening is
// proven, and what a failed opening reports. IMAP opens against Dovecot
// through the library; Gmail and Graph are stand-ins.

#include "FakeSessions.h"
#include "ServiceTestSupport.h"
#include "mail/database/RemoteIDStore.h"
#include "mail/service/GoogleOAuth.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "platform/imap/ImapErrors.h"
#include "support/servers/DovecotServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::DovecotServer;
using qb::test::expectThrow;
using qb::test::LocalWebServer;
using qb::test::LogCapture;
using qb::test::NoMail;
using qb::test::runTask;
using qb::test::ScopedAddresses;
using qb::test::TcpRelay;
using U = MailServiceError::Unreachable;

namespace {

// An IMAP session over the library's connection: opening connects, then
// signs in as the service says.
class LibraryImapSession : public NoMail<ImapSessionOpening> {
public:
    explicit LibraryImapSession(ImapSessionParts parts) : parts(std::move(parts)) {}
    QCoro::Task<void> open() override
    {
        connection = std::make_shared<imap::ImapConnection>(parts.settings, std::make_shared<imap::ImapAuthentication>(),
                                                            QStringLiteral("main"));
        // Counted before connecting, so an attempt that fails counts too. Tests read 0 as proof
        // that a companion session was made but left alone.
        ++opened;
        co_await connection->connectToServer();
        co_await ImapMailService::signInImap(connection, parts.signIn, parts.username);
    }
    // Tells a server that spoke and then stalled from one that said nothing. It is false until
    // open() has made a connection.
    bool greeted() const override { return connection && connection->wasGreeted(); }
    QCoro::Task<void> closeAfterFailedOpening() override
    {
        // Counts even when open() never ran and there is no connection to drop, so tests can check
        // that a failed opening is cleaned up exactly once.
        ++closed;
        if (connection)
            connection->disconnectFromServer();
        co_return;
    }
    bool isIMAP() const override { return true; }

    ImapSessionParts parts;
    std::shared_ptr<imap::ImapConnection> connection;
    int opened = 0;
    int closed = 0;
};

// A Gmail or Graph stand-in whose proving request answers as told.
template<typename Base>
class ProbedSession : public NoMail<Base> {
public:
    enum class Answer { ok, fail, hang };
    Answer answer = Answer::ok;
    QStringList asked;

    // The request is noted before the answer is chosen, so `asked` also lists requests that fail
    // or hang.
    QCoro::Task<void> answerNow(QString what)
    {
        asked.append(what);
        if (answer == Answer::fail)
            throw Error("The service refused.", "refused by the stand-in");
        // Far longer than the timeouts the tests set (5s at most), so the service's own limit ends
        // the wait first.
        if (answer == Answer::hang)
            co_await qb::sleepFor(60s);
    }
};

class GmailStandIn : public ProbedSession<GmailSessionOpening> {
public:
    QCoro::Task<void> request(QString path, QList<std::pair<QString, QString>> query) override
    {
        // The proving request is expected to carry no query items; one that did would fail the
        // test here rather than go unnoticed.
        EXPECT_TRUE(query.isEmpty());
        return answerNow(path);
    }
};

class GraphStandIn : public ProbedSession<GraphSessionOpening> {
public:
    QCoro::Task<void> request(QByteArray method, QString path, std::optional<QByteArray> body) override
    {
        EXPECT_FALSE(body);
        // Method and path are joined by a space, so a test compares a single string such as `GET
        // me/...`.
        return answerNow(QString::fromLatin1(method) + u' ' + path);
    }
};

} // namespace

class SessionTest : public ::testing::Test {
protected:
    SessionTest() : addresses(qb::test::tokenEndpointsOn(web)) {}

    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a missing Dovecot shows up as
        // its own error instead of a string of failed openings.
        ASSERT_TRUE(dovecot().isRunning()) << dovecot().error().toStdString();
        user = dovecot().addUser("session");
        service.googleClientID = "google-client";
        service.microsoftClientID = "ms-client";
        // Each provider has a token cache of its own, new for every test, so request counts on
        // `web` start from nothing.
        service.microsoftTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service.googleTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service.remoteIDs = std::make_shared<RemoteIDStore>(dir.path() + "/remote-ids.sqlite");
        service.timeout = 5s;
        // The makers are the seam between service and test: the service decides which one to call
        // and with which parts, and the test keeps what was made. IMAP sessions are listed whether
        // they are the main session or only a companion.
        service.makers.imap = [this](ImapSessionParts parts) {
            auto s = std::make_shared<LibraryImapSession>(std::move(parts));
            imapSessions.append(s);
            return s;
        };
        service.makers.gmail = [this](GmailSessionParts parts) {
            gmailParts.append(parts);
            gmail = std::make_shared<GmailStandIn>();
            gmail->answer = gmailAnswer;
            return gmail;
        };
        service.makers.graph = [this](GraphSessionParts parts) {
            graphParts.append(parts);
            graph = std::make_shared<GraphStandIn>();
            graph->answer = graphAnswer;
            return graph;
        };
        // Hands out a token that Dovecot accepts for `user`, so a Google account can really
        // complete XOAUTH2 over IMAP.
        web.on("/token", [this](const LocalWebServer::Request &) {
            return LocalWebServer::Answer{200, tokenFor(user)};
        });
        web.on("/common/oauth2/v2.0/token", [this](const LocalWebServer::Request &r) {
            // Graph and mail tokens come from the same path and differ only in the scope asked
            // for. A test can therefore make the Graph token fail while the mail token keeps
            // working.
            if (r.field("scope").contains("graph.microsoft.com"))
                return graphTokenAnswer;
            return LocalWebServer::Answer{200, tokenFor(user)};
        });
    }

    static DovecotServer &dovecot() { return DovecotServer::shared(); }
    QByteArray tokenFor(const QString &who) const
    {
        return QStringLiteral(R"({"access_token":"%1","expires_in":3600})").arg(dovecot().oauthToken(who)).toUtf8();
    }

    // `signIn` may be empty, meaning the account names no way of signing in; the first test
    // expects that to behave like a password account.
    MailAccount account(std::optional<MailAccount::SignIn> signIn)
    {
        MailAccount a;
        a.id = "acct-7";
        // Dovecot's XOAUTH2 names the user as its address.
        a.address = user;
        a.signIn = signIn;
        a.server = {dovecot().host(), dovecot().tlsPort(), MailAccount::Security::tls, user};
        return a;
    }
    std::shared_ptr<MailSession> open(const MailAccount &a, const QString &secret, bool hasSignedIn = true)
    {
        // Runs the coroutine to its end and lets its exception out to the caller, which the
        // EXPECT_THROW checks below depend on.
        return runTask(service.session(a, secret, hasSignedIn));
    }

    QTemporaryDir dir;
    LocalWebServer web;
    // Must stay below `web`: its initialiser asks the server for its address, and members are
    // destroyed in reverse, so the saved addresses are back before the server goes.
    ScopedAddresses addresses;
    ImapMailService service;
    QString user;
    // In order of making, companions included, so `last()` is the session of the latest opening
    // when that opening makes just one.
    QList<std::shared_ptr<LibraryImapSession>> imapSessions;
    QList<GmailSessionParts> gmailParts;
    QList<GraphSessionParts> graphParts;
    std::shared_ptr<GmailStandIn> gmail;
    std::shared_ptr<GraphStandIn> graph;
    GmailStandIn::Answer gmailAnswer = GmailStandIn::Answer::ok;
    GraphStandIn::Answer graphAnswer = GraphStandIn::Answer::ok;
    LocalWebServer::Answer graphTokenAnswer{200, R"({"access_token":"graph-token","expires_in":3600})"};
};

TEST_F(SessionTest, PasswordAccountsOpenOverImapWithTheirSecret)
{
    LogCapture log;
    // No sign-in named and `password` must lead to the same result.
    for (auto signIn : {std::optional<MailAccount::SignIn>(), std::optional(MailAccount::SignIn::password)}) {
        MailAccount a = account(signIn);
        a.kind = MailAccount::Kind::gmail; // the kind plays no part
        auto session = open(a, DovecotServer::password(user), false);
        auto imap = std::dynamic_pointer_cast<LibraryImapSession>(session);
        ASSERT_TRUE(imap);
        EXPECT_TRUE(imap->connection->isAuthenticated());
        EXPECT_FALSE(imap->parts.signIn.isXOAuth2());
        EXPECT_FALSE(imap->parts.hasSignedIn);
        EXPECT_EQ(imap->parts.host, dovecot().host());
        EXPECT_TRUE(imap->parts.usage);
        // A server on this machine is reached without certificate checks.
        EXPECT_FALSE(imap->parts.settings.verifyCertificates);
        EXPECT_EQ(imap->parts.settings.responseLimit, 1024 * 1024);
        imap->connection->disconnectFromServer();
    }
    EXPECT_EQ(log.count("gmail:") + log.count("microsoft:"), 0);
    EXPECT_TRUE(gmailParts.isEmpty() && graphParts.isEmpty());

    // Only the settings are worked out for this host; no connection is opened to it.
    MailAccount remote = account(std::nullopt);
    remote.server.host = "imap.example.com";
    EXPECT_TRUE(ImapMailService::imapSettings(remote.server).verifyCertificates);
}

TEST_F(SessionTest, AServerOnlyDNSNamedIsNotSignedInToUntilTheUserConfirmsIt)
{
    service.hostConfirmations = std::make_shared<HostConfirmations>();
    service.hostConfirmations->awaitConfirmation(user, {dovecot().host()});
    // Google is tried as well because its opening would start with a token request. The zero count
    // for `/token` below shows that the confirmation check comes before it.
    for (auto signIn : {MailAccount::SignIn::password, MailAccount::SignIn::google}) {
        const auto refused = expectThrow<HostsNotConfirmed>(
            [&] { open(account(signIn), DovecotServer::password(user), false); });
        EXPECT_EQ(refused.hosts(), QStringList{dovecot().host()});
    }
    // Nothing was made, so nothing reached the server.
    EXPECT_TRUE(imapSessions.isEmpty());
    EXPECT_TRUE(gmailParts.isEmpty());
    EXPECT_EQ(web.count("/token"), 0);

    // The address is given in capitals on purpose: a confirmation has to match the waiting account
    // whatever the case.
    service.confirmHosts(user.toUpper(), {dovecot().host()});
    auto session = open(account(MailAccount::SignIn::password), DovecotServer::password(user), false);
    auto imap = std::dynamic_pointer_cast<LibraryImapSession>(session);
    ASSERT_TRUE(imap);
    EXPECT_TRUE(imap->connection->isAuthenticated());
    imap->connection->disconnectFromServer();
}

TEST_F(SessionTest, WrongPasswordIsTheLibrarysRefusal)
{
    // The library's own error must come through unchanged, not wrapped as a MailServiceError, and
    // the failed session must be closed once.
    EXPECT_THROW(open(account(MailAccount::SignIn::password), "wrong"), imap::ImapLoginFailedError);
    ASSERT_EQ(imapSessions.size(), 1);
    EXPECT_EQ(imapSessions[0]->closed, 1);
}

TEST_F(SessionTest, GoogleOverImapSignsInWithXOAuth2)
{
    // Turns the Gmail interface off, so the OAuth account takes the IMAP path.
    service.usesGmailAPI = [] { return false; };
    LogCapture log;
    auto imap = std::dynamic_pointer_cast<LibraryImapSession>(open(account(MailAccount::SignIn::google), "refresh-1"));
    ASSERT_TRUE(imap);
    EXPECT_TRUE(imap->connection->isAuthenticated());
    EXPECT_TRUE(imap->parts.signIn.isXOAuth2());
    EXPECT_EQ(log.count("gmail: <private> connects over IMAP"), 1);
    EXPECT_EQ(web.requests("/token").first().field("refresh_token"), u"refresh-1");
    imap->connection->disconnectFromServer();

    // The session's token requests run one at a time: two at once make one request.
    web.on("/token", [this](const LocalWebServer::Request &) { return LocalWebServer::Answer{200, tokenFor(user)}; });
    MailAccount fresh = account(MailAccount::SignIn::google);
    // A different refresh token is used so that the access token cached for `refresh-1` cannot
    // answer and a new request is needed.
    const auto parts = ImapMailService::imapSessionParts(fresh, service.makeSignIn(fresh, "refresh-2"), true);
    QStringList tokens;
    // The coroutine starts running when called and goes on after its returned task is dropped. It
    // uses `tokens` and the lambda itself, so both have to live until the wait below is over.
    auto ask = [&tokens](TokenSource s) -> QCoro::Task<void> { tokens.append(co_await s()); };
    ask(parts.signIn.accessToken);
    ask(parts.signIn.accessToken);
    ASSERT_TRUE(qb::test::waitUntil([&] { return tokens.size() == 2; }));
    // One request came from opening with `refresh-1` and one is shared by the two calls with
    // `refresh-2`; without the sharing there would be 3.
    EXPECT_EQ(web.requests("/token").size(), 2);
}

TEST_F(SessionTest, GoogleThroughTheGmailInterface)
{
    LogCapture log;
    auto session = open(account(MailAccount::SignIn::google), "refresh-1");
    EXPECT_EQ(session, gmail);
    // A single `profile` request is the whole proof that the session works.
    EXPECT_EQ(gmail->asked, QStringList{"profile"});
    ASSERT_EQ(gmailParts.size(), 1);
    EXPECT_EQ(gmailParts[0].accountID, u"acct-7");
    EXPECT_EQ(gmailParts[0].ids, service.remoteIDs);
    EXPECT_EQ(gmailParts[0].pollInterval, 15s);
    // The companion for push watching is made, not opened.
    ASSERT_EQ(imapSessions.size(), 1);
    EXPECT_EQ(gmailParts[0].doorbell, imapSessions[0]);
    EXPECT_EQ(imapSessions[0]->opened, 0);
    // False although open() passed true: the companion has not signed in over IMAP itself,
    // whatever the account has done.
    EXPECT_FALSE(imapSessions[0]->parts.hasSignedIn);
    EXPECT_EQ(log.count("gmail: <private> connects through Google's API"), 1);

    // A failed or slow proof is the answer: no IMAP instead.
    gmailAnswer = GmailStandIn::Answer::fail;
    EXPECT_THROW(open(account(MailAccount::SignIn::google), "refresh-1"), Error);
    // Shortened so the hanging proof runs into the limit quickly; it is set back to 5s before the
    // IMAP opening below, which needs real time.
    service.timeout = 300ms;
    gmailAnswer = GmailStandIn::Answer::hang;
    const auto e = expectThrow<MailServiceError>([&] { open(account(MailAccount::SignIn::google), "refresh-1"); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::timedOut);
    // Covers the companions of all three openings, the failed and the timed-out one included, so
    // no fallback to IMAP was tried.
    for (const auto &s : imapSessions)
        EXPECT_EQ(s->opened, 0);

    // Google accounts signing in with an app password go straight to IMAP.
    service.timeout = 5s;
    EXPECT_TRUE(std::dynamic_pointer_cast<LibraryImapSession>(open(account(MailAccount::SignIn::password), DovecotServer::password(user))));
}

TEST_F(SessionTest, MicrosoftThroughGraphOrElseImap)
{
    LogCapture log;
    auto session = open(account(MailAccount::SignIn::microsoft), "ms-refresh");
    EXPECT_EQ(session, graph);
    EXPECT_EQ(graph->asked, QStringList{"GET me/mailFolders/inbox?$select=id,displayName"});
    EXPECT_EQ(log.count("microsoft: <private> connects through Microsoft Graph"), 1);
    ASSERT_EQ(graphParts.size(), 1);
    // Answered from the cache, which the request count below confirms.
    EXPECT_EQ(runTask(graphParts[0].accessToken()), u"graph-token");
    // The companion signs in with the IMAP/SMTP token and is not opened here.
    const auto doorbell = std::dynamic_pointer_cast<LibraryImapSession>(graphParts[0].doorbell);
    ASSERT_TRUE(doorbell);
    EXPECT_TRUE(doorbell->parts.signIn.isXOAuth2());
    EXPECT_EQ(doorbell->opened, 0);
    // The Graph token fetched first stays in the cache for the session's use.
    EXPECT_EQ(web.requests("/common/oauth2/v2.0/token").size(), 1);

    // No consent: told once, and IMAP with the mail token works.
    QStringList consentMissing;
    service.graphConsentMissing = [&](const QString &id) { consentMissing.append(id); };
    graphTokenAnswer = {400, R"({"error":"invalid_grant","error_description":"AADSTS65001: no consent"})"};
    // A new refresh token keeps the cached Graph token out of play, so the refusal set above is
    // really met.
    auto imap = std::dynamic_pointer_cast<LibraryImapSession>(open(account(MailAccount::SignIn::microsoft), "other-refresh"));
    ASSERT_TRUE(imap);
    EXPECT_TRUE(imap->connection->isAuthenticated());
    EXPECT_EQ(consentMissing, QStringList{"acct-7"});
    EXPECT_EQ(log.count("has not consented to Graph; IMAP until it signs in again"), 1);
    imap->connection->disconnectFromServer();

    // A slow Graph probe is logged as an error, then IMAP gets its own time.
    graphTokenAnswer = {200, R"({"access_token":"graph-token","expires_in":3600})"};
    // The token answer is good again, so this time the failure comes from the probe and not from a
    // missing consent.
    graphAnswer = GraphStandIn::Answer::hang;
    // The probe uses up all 2.5s, yet IMAP still signs in afterwards. If both shared one limit,
    // nothing would be left for IMAP.
    service.timeout = 2500ms;
    imap = std::dynamic_pointer_cast<LibraryImapSession>(open(account(MailAccount::SignIn::microsoft), "third-refresh"));
    ASSERT_TRUE(imap);
    EXPECT_EQ(log.count("could not open through Graph: The server did not answer. Check the server name and port.; IMAP instead"), 1);
    imap->connection->disconnectFromServer();
}

TEST_F(SessionTest, MicrosoftWithoutGraphOpensOverImapQuietly)
{
    int asked = 0;
    service.usesGraphAPI = [&] {
        ++asked;
        return false;
    };
    LogCapture log;
    EXPECT_TRUE(std::dynamic_pointer_cast<LibraryImapSession>(open(account(MailAccount::SignIn::microsoft), "r")));
    // The switch is read once per opening, and its answer of false sends the account to IMAP.
    EXPECT_EQ(asked, 1);
    service.remoteIDs.reset();
    EXPECT_TRUE(std::dynamic_pointer_cast<LibraryImapSession>(open(account(MailAccount::SignIn::microsoft), "r")));
    // Still 1: without a store for remote IDs Graph is ruled out before the switch is even asked.
    EXPECT_EQ(asked, 1);
    // Choosing IMAP here is not a failure, so neither opening leaves a line in the log, unlike the
    // fallbacks in the previous test.
    EXPECT_EQ(log.count("microsoft:"), 0);
    EXPECT_TRUE(graphParts.isEmpty());
}

TEST_F(SessionTest, MissingConfigurationFailsBeforeAnyTraffic)
{
    service.googleClientID.clear();
    service.microsoftClientID.clear();
    // Each provider reports its own error type, so the caller can tell which client ID is missing.
    EXPECT_THROW(open(account(MailAccount::SignIn::google), "r"), GoogleOAuthError);
    EXPECT_THROW(open(account(MailAccount::SignIn::microsoft), "r"), MicrosoftOAuthError);
    EXPECT_TRUE(imapSessions.isEmpty());
    // Both token paths together saw no request, so the check comes before the network is used.
    EXPECT_EQ(web.requests("/token").size() + web.requests("/common/oauth2/v2.0/token").size(), 0);
}

TEST_F(SessionTest, UnreachableServersSayWhy)
{
    service.timeout = 500ms;
    MailAccount a = account(MailAccount::SignIn::password);
    // With STARTTLS the greeting travels in plain text, so a relay without any TLS can send it.
    // With direct TLS the client would wait for a handshake instead.
    a.server.security = MailAccount::Security::startTLS;

    // Greets, then never answers STARTTLS: the sign-in did not answer.
    TcpRelay greeter;
    greeter.setPlan({TcpRelay::Behaviour::Greet});
    greeter.setGreeting("* OK IMAP4rev1 ready\r\n");
    a.server.port = greeter.port();
    // The session was greeted before time ran out, so the error blames the sign-in and not the
    // connection.
    EXPECT_EQ(expectThrow<MailServiceError>([&] { open(a, "pw"); }),
              MailServiceError::unreachable("127.0.0.1", greeter.port(), U::noSignInAnswer));
    EXPECT_EQ(imapSessions.last()->closed, 1);

    // Keeps the default plan, Silent: the connection is accepted but no greeting follows, which
    // has to be reported as `noAnswer` and not as `refused`.
    TcpRelay silent;
    a.server.port = silent.port();
    EXPECT_EQ(expectThrow<MailServiceError>([&] { open(a, "pw"); }),
              MailServiceError::unreachable("127.0.0.1", silent.port(), U::noAnswer));

    quint16 closed;
    {
        // Takes a free port from the system and gives it up at the end of the block. Nothing
        // listens there afterwards, so connecting is refused at once and does not wait for the
        // timeout.
        TcpRelay gone;
        closed = gone.port();
    }
    a.server.port = closed;
    EXPECT_EQ(expectThrow<MailServiceError>([&] { open(a, "pw"); }),
              MailServiceError::unreachable("127.0.0.1", closed, U::refused));
}
