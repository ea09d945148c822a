// Checking outgoing sign-ins and sending, over SMTP against a real SMTP
// server on loopback and through a stand-in for Graph.

#include "ServiceTestSupport.h"
#include "mail/model/MailErrors.h"
#include "mail/service/GoogleOAuth.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "support/servers/SmtpTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::expectThrow;
using qb::test::LocalWebServer;
using qb::test::LogCapture;
using qb::test::runTask;
using qb::test::ScopedAddresses;
using qb::test::SmtpTestServer;
using qb::test::TcpRelay;
using C = MailServiceError::Case;
using U = MailServiceError::Unreachable;

namespace {

// Describes a test server that knows one password user and one token. Keys in extra replace the
// same keys of the base, so a test can swap the users as well as add options.
QJsonObject serverConfig(const char *mode, QJsonObject extra = {})
{
    QJsonObject o{{"mode", mode},
                  {"users", QJsonObject{{"ann", "s3cret"}}},
                  {"tokens", QJsonObject{{"ann@example.com", "good-token"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// Builds a message with one recipient in each of To, Cc and Bcc. The subject also becomes the left
// part of the Message-ID, so it should be a plain word without spaces, and different subjects let
// a test tell messages apart.
OutgoingMessage message(const QString &subject)
{
    OutgoingMessage m;
    m.from = MailAddress("Ann Example", "ann@example.com");
    m.to = {MailAddress("Bob", "bob@example.com")};
    m.cc = {MailAddress("", "carol@example.com")};
    m.bcc = {MailAddress("", "dave@example.com")};
    m.subject = subject;
    // The dots are deliberate. A line holding a single dot ends the content in SMTP, so the sender
    // must double leading dots and the receiver take one off: ".leading dot" travels as "..leading
    // dot". A slip on either side cuts the text short or changes it.
    m.body = QStringLiteral("Grüße aus Köln.\n.\n.leading dot\n..two dots\nEnd");
    m.messageID = QStringLiteral("<%1@example.com>").arg(subject);
    return m;
}

// Returns a null string both when the data does not parse and when the header is absent, so a
// comparison with the expected text fails in either case.
QString headerOf(const QByteArray &data, const char *name)
{
    const auto parsed = mime::MimeMessage::parse(data);
    if (!parsed)
        return {};
    const auto h = parsed->header(name);
    return h ? QString::fromUtf8(*h) : QString();
}

} // namespace

// The three SMTP servers are started once and shared by the tests of the suite, so their lists of
// messages and sign-ins keep growing. SetUp notes how long the lists are, and arrived and auths
// return just what came after that mark. The web server, the addresses and the service are new for
// each test.
class SendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_startTls = start(serverConfig("starttls"));
        // Offering just LOGIN and XOAUTH2 forces the client off PLAIN, which it uses with the
        // STARTTLS server.
        s_tls = start(serverConfig("tls", {{"authMethods", QJsonArray{"LOGIN", "XOAUTH2"}}}));
        // This server lets clients connect but never answers their sign-in, which separates a slow
        // sign-in from a slow connection.
        s_silent = start(serverConfig("starttls", {{"silentAuth", true}}));
    }
    // The caller owns the returned server. On failure it is deleted, the reason is kept in s_error
    // and null is returned, which SetUp turns into a failed test.
    static SmtpTestServer *start(QJsonObject config)
    {
        auto *server = new SmtpTestServer(std::move(config));
        QString error;
        if (!server->start(&error)) {
            s_error = error;
            delete server;
            return nullptr;
        }
        return server;
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, so a server that failed to start needs no special case.
        for (SmtpTestServer **s : {&s_startTls, &s_tls, &s_silent}) {
            delete *s;
            *s = nullptr;
        }
    }

    SendTest() : addresses(qb::test::tokenEndpointsOn(web)) {}

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // three pointers without checking them.
        ASSERT_TRUE(s_startTls && s_tls && s_silent) << s_error.toStdString();
        service.googleClientID = "google-client";
        service.microsoftClientID = "ms-client";
        // Each provider gets its own token store, made anew for every test, so a token obtained in
        // one test cannot satisfy another.
        service.microsoftTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service.googleTokens = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
        service.outgoingTimeout = 5s;
        service.outgoingGreetingTimeout = 10s;
        for (SmtpTestServer *s : {s_startTls, s_tls, s_silent}) {
            // Marks the current length of both lists. It must happen before the test sends
            // anything, or its own messages would be left out.
            before[s] = s->messages().size();
            authsBefore[s] = s->auths().size();
        }
    }

    // Makes an account whose outgoing server is one of the test servers. A null server gives port
    // 0, for tests in which no SMTP connection is expected. The user name "ann" differs from the
    // address on purpose, so tests can see which of the two was used to sign in.
    MailAccount account(SmtpTestServer *server, MailAccount::Security security,
                        std::optional<MailAccount::SignIn> signIn = MailAccount::SignIn::password)
    {
        MailAccount a;
        a.id = "acct-1";
        a.name = "Ann";
        a.address = "ann@example.com";
        a.signIn = signIn;
        // Names under .invalid are reserved and do not resolve, so a test that wrongly turned to
        // the incoming server would fail instead of reaching a real host.
        a.server = {"imap.invalid", 993, MailAccount::Security::tls, "ann"};
        a.outgoing = MailAccount::Server{"127.0.0.1", server ? server->port() : 0, security, "ann"};
        return a;
    }
    // Depends on the mark set in SetUp: with 4 messages before the test and 6 now, it returns the
    // last 2.
    QList<SmtpTestServer::Message> arrived(SmtpTestServer *s) { return s->messages().mid(before[s]); }
    QList<SmtpTestServer::Auth> auths(SmtpTestServer *s) { return s->auths().mid(authsBefore[s]); }
    // Google and Microsoft token endpoints that hand out the token the SMTP server takes.
    void serveTokens(const QByteArray &graphAnswer = R"({"access_token":"graph-token","expires_in":3600})")
    {
        web.serve("/token", R"({"access_token":"good-token","expires_in":3600})");
        // Both kinds of Microsoft token come from this one path, so the handler tells them apart
        // by the requested scope. It holds graphAnswer by value because it runs after serveTokens
        // has returned.
        web.on("/common/oauth2/v2.0/token", [graphAnswer](const LocalWebServer::Request &r) {
            // The status follows from the text: an answer that contains "error" goes out as 400,
            // anything else as 200. A test therefore switches Graph off by passing a refusal.
            if (r.field("scope").contains("graph.microsoft.com"))
                return LocalWebServer::Answer{graphAnswer.contains("error") ? 400 : 200, graphAnswer};
            return LocalWebServer::Answer{200, R"({"access_token":"good-token","expires_in":3600})"};
        });
    }

    static inline SmtpTestServer *s_startTls = nullptr;
    static inline SmtpTestServer *s_tls = nullptr;
    static inline SmtpTestServer *s_silent = nullptr;
    static inline QString s_error;
    // Must stay declared before addresses. Members are built in the order of declaration, and the
    // constructor passes web to tokenEndpointsOn to make addresses; they are also destroyed in
    // reverse, so web outlives addresses.
    LocalWebServer web;
    ScopedAddresses addresses;
    ImapMailService service;
    std::map<SmtpTestServer *, qsizetype> before, authsBefore;
};

TEST_F(SendTest, SendsOverStartTlsWithTheBytesIntact)
{
    OutgoingMessage m = message("starttls");
    m.html = QStringLiteral("<p>Grüße</p>");
    m.inReplyTo = "<parent@example.com>";
    m.references = {"<root@example.com>", "<parent@example.com>"};
    OutgoingAttachment file;
    file.filename = "notes.txt";
    file.mimeType = "text/plain";
    // Starts with a dot and ends its lines with CRLF, so both dot doubling and changes to line
    // ends would show when the attachment is compared at the end.
    file.data = ".dot line\r\nsecond\r\n";
    m.attachments = {file};
    runTask(service.send(m, account(s_startTls, MailAccount::Security::startTLS), "s3cret"));
    // The server counts from its own start, not from this test, hence the earlier count plus one.
    ASSERT_TRUE(s_startTls->waitForMessages(int(before[s_startTls]) + 1));
    const auto got = arrived(s_startTls);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].from, u"ann@example.com");
    // The envelope holds the recipients of all three fields. The Bcc one may appear here, but not
    // in the headers, which the other recipients can read.
    EXPECT_EQ(got[0].to, (QStringList{"bob@example.com", "carol@example.com", "dave@example.com"}));
    EXPECT_EQ(got[0].user, u"ann");
    EXPECT_TRUE(got[0].secure);
    // The sender has to declare 8BITMIME because the text goes out as raw UTF-8, as the check of
    // the data below confirms.
    EXPECT_EQ(got[0].bodyType.toUpper(), u"8BITMIME");
    ASSERT_EQ(auths(s_startTls).size(), 1);
    EXPECT_EQ(auths(s_startTls)[0].method, u"PLAIN");

    const QByteArray &data = got[0].data;
    EXPECT_FALSE(data.contains("\nBcc:"));
    EXPECT_TRUE(data.contains("Grüße aus Köln.")) << "8-bit text goes as it is";
    const auto parsed = mime::MimeMessage::parse(data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->subject(), u"starttls");
    // The parser takes off the angle brackets of message IDs, here and in references(), while
    // headerOf returns the raw header with them.
    EXPECT_EQ(parsed->messageId(), u"starttls@example.com");
    EXPECT_EQ(headerOf(data, "In-Reply-To"), u"<parent@example.com>");
    EXPECT_EQ(parsed->references(), (QStringList{"root@example.com", "parent@example.com"}));
    EXPECT_EQ(parsed->textBody, u"Grüße aus Köln.\n.\n.leading dot\n..two dots\nEnd");
    EXPECT_EQ(parsed->htmlBody, u"<p>Grüße</p>");
    ASSERT_FALSE(parsed->parts.isEmpty());
    // The first part is the outermost one. The attachment makes it multipart/mixed, with the plain
    // and HTML texts further inside.
    EXPECT_EQ(parsed->parts[0].mimeType, u"multipart/mixed");
    ASSERT_EQ(parsed->attachments().size(), 1);
    EXPECT_EQ(parsed->attachments()[0].decodedData(), ".dot line\r\nsecond\r\n");
}

TEST_F(SendTest, ImplicitTlsWithLoginAndGoogleWithXOAuth2)
{
    runTask(service.send(message("login"), account(s_tls, MailAccount::Security::tls), "s3cret"));
    serveTokens();
    runTask(service.send(message("xoauth2"), account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::google),
                         "google-refresh"));
    ASSERT_TRUE(s_tls->waitForMessages(int(before[s_tls]) + 2));
    const auto got = arrived(s_tls);
    EXPECT_EQ(got[0].user, u"ann");
    // XOAUTH2 signs in with the account's address, while the password sign-in before it used the
    // outgoing server's user name.
    EXPECT_EQ(got[1].user, u"ann@example.com");
    const auto a = auths(s_tls);
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].method, u"LOGIN");
    EXPECT_EQ(a[1].method, u"XOAUTH2");
    EXPECT_EQ(a[1].username, u"ann@example.com");
    EXPECT_EQ(web.requests("/token").first().field("refresh_token"), u"google-refresh");
}

TEST_F(SendTest, RefusalsThatNoRetryCuresArePermanent)
{
    // A wrong password: refused at once, one sign-in, no retry.
    const auto wrong = expectThrow<MailServiceError>(
        [&] { runTask(service.send(message("wrong"), account(s_startTls, MailAccount::Security::startTLS), "nope")); });
    EXPECT_EQ(wrong.errorCase(), C::outgoingRefused);
    // A refused sign-in gives the server's text without the three-digit reply code; the refused
    // content below keeps its 554 in front.
    EXPECT_EQ(wrong.reason(), u"5.7.8 Username and Password not accepted");
    EXPECT_TRUE(isPermanentFailure(wrong));
    EXPECT_EQ(auths(s_startTls).size(), 1);

    // The server refuses the content after it arrived: 554 is final too.
    OutgoingMessage rejected = message("rejected");
    // The test server refuses a message with this header after taking its content, and still
    // records it. That is why it counts among the arrived messages at the end.
    rejected.headers = {{"X-Test-Reject", "yes"}};
    const auto content = expectThrow<MailServiceError>(
        [&] { runTask(service.send(rejected, account(s_startTls, MailAccount::Security::startTLS), "s3cret")); });
    EXPECT_EQ(content.errorCase(), C::sendFailed);
    EXPECT_TRUE(content.reason().startsWith("554 5.6.0")) << content.reason().toStdString();
    EXPECT_TRUE(isPermanentFailure(content));

    // A refused recipient ends the transaction before any content.
    OutgoingMessage unknown = message("unknown");
    unknown.to = {MailAddress("", "refuse@example.com")};
    const auto recipient = expectThrow<MailServiceError>(
        [&] { runTask(service.send(unknown, account(s_startTls, MailAccount::Security::startTLS), "s3cret")); });
    EXPECT_EQ(recipient.errorCase(), C::sendFailed);
    EXPECT_TRUE(isPermanentFailure(recipient));

    // A busy mailbox (4xx) is worth another try later.
    OutgoingMessage busy = message("busy");
    busy.to = {MailAddress("", "later@example.com")};
    const auto temporary = expectThrow<MailServiceError>(
        [&] { runTask(service.send(busy, account(s_startTls, MailAccount::Security::startTLS), "s3cret")); });
    // The same error case as the two permanent refusals above. Callers cannot tell them apart by
    // errorCase and have to ask isPermanentFailure whether a later try makes sense.
    EXPECT_EQ(temporary.errorCase(), C::sendFailed);
    EXPECT_FALSE(isPermanentFailure(temporary));

    // A good message last: before it, only the rejected content arrived; nothing was sent twice.
    runTask(service.send(message("good"), account(s_startTls, MailAccount::Security::startTLS), "s3cret"));
    ASSERT_TRUE(s_startTls->waitForMessages(int(before[s_startTls]) + 2));
    const auto got = arrived(s_startTls);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(headerOf(got[0].data, "Subject"), u"rejected");
    EXPECT_EQ(headerOf(got[1].data, "Subject"), u"good");
}

TEST_F(SendTest, NoOutgoingServerAndAnExpiredGoogleSignIn)
{
    MailAccount none = account(s_startTls, MailAccount::Security::startTLS);
    none.outgoing.reset();
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(service.send(message("none"), none, "s3cret")); }).errorCase(),
              C::noOutgoingServer);

    // Refused by the token endpoint, so the send ends before any SMTP sign-in. The user gets
    // advice on what to do instead of Google's own description.
    web.serve("/token", R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", 400);
    const auto expired = expectThrow<MailServiceError>([&] {
        runTask(service.send(message("expired"), account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::google),
                             "old-refresh"));
    });
    EXPECT_EQ(expired.errorCase(), C::outgoingRefused);
    EXPECT_EQ(expired.reason(), u"Google's sign-in has expired. Use Edit Account → Sign In Again.");

    // Without a client ID no token can be requested, so the send has to fail; the test leaves open
    // with which error.
    service.googleClientID.clear();
    EXPECT_ANY_THROW(runTask(service.send(message("x"), account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::google), "r")));
}

TEST_F(SendTest, SlowConnectionsAreTriedUpToThreeTimes)
{
    // Each silent connection uses up this whole time, so a short value keeps the test to a few
    // seconds.
    service.outgoingTimeout = 1s;
    TcpRelay relay(s_startTls->port());
    // One entry for each connection, in order: the first two get no answer and the third is passed
    // on to the real server, so the message arrives on the last permitted try.
    relay.setPlan({TcpRelay::Behaviour::Silent, TcpRelay::Behaviour::Silent, TcpRelay::Behaviour::Relay});
    MailAccount a = account(s_startTls, MailAccount::Security::startTLS);
    a.outgoing->port = relay.port();
    LogCapture log;
    runTask(service.send(message("third"), a, "s3cret"));
    EXPECT_EQ(relay.connections(), 3);
    // The number in brackets is the try about to begin. Three tries therefore leave two lines, (2)
    // and (3), and the first leaves none.
    EXPECT_EQ(log.lines().filter("send:"), (QStringList{"send: 127.0.0.1 did not answer in time, trying again (2)",
                                                        "send: 127.0.0.1 did not answer in time, trying again (3)"}));
    EXPECT_TRUE(s_startTls->waitForMessages(int(before[s_startTls]) + 1));

    // Three silent connections end the call.
    TcpRelay silent;
    // This relay was given no server to pass connections on to, so no try can succeed.
    a.outgoing->port = silent.port();
    const auto e = expectThrow<MailServiceError>([&] { runTask(service.send(message("never"), a, "s3cret")); });
    EXPECT_EQ(e.errorCase(), C::sendFailed);
    EXPECT_EQ(silent.connections(), 3);
}

TEST_F(SendTest, ASignInThatNeverAnswersIsTriedThreeTimes)
{
    // The connect has all the time a loaded machine needs: only the sign-in is silent.
    service.outgoingTimeout = 60s;
    // The sign-in has its own limit, separate from the one for connecting. Three tries at 700 ms
    // take a little over two seconds, far below the 60 seconds set above, and the log says which
    // of the two limits ran out.
    service.outgoingSignInTimeout = 700ms;
    LogCapture log;
    const auto e = expectThrow<MailServiceError>(
        [&] { runTask(service.send(message("silent"), account(s_silent, MailAccount::Security::startTLS), "s3cret")); });
    EXPECT_EQ(e.errorCase(), C::sendFailed);
    // Silence is no verdict on the message or the password, so it may be sent again later.
    EXPECT_FALSE(isPermanentFailure(e));
    EXPECT_EQ(log.lines().filter("send:"), (QStringList{"send: 127.0.0.1 did not answer the sign-in in time, trying again (2)",
                                                        "send: 127.0.0.1 did not answer the sign-in in time, trying again (3)"}));
    // Three sign-ins on the server show that each try opened a new one; waiting allows for the
    // server noting the last one late.
    EXPECT_TRUE(qb::test::waitUntil([&] { return auths(s_silent).size() == 3; }));
}

TEST_F(SendTest, MicrosoftSendsThroughGraphWhileItCan)
{
    QList<std::pair<QByteArray, QString>> graphSends;
    bool graphFails = false;
    // Takes the place of the real Graph call. It records the message and token before it throws,
    // so a failed send is counted as well.
    service.makers.graphSendMIME = [&](QByteArray mime, TokenSource tokens, std::function<void(const QString &)> refused,
                                       int tries) -> QCoro::Task<void> {
        EXPECT_EQ(tries, 3);
        EXPECT_TRUE(refused);
        // The token is fetched through the source passed in, so this also checks that the service
        // asks for a token with the Graph scope and not for the mail one.
        const QString token = co_await tokens();
        graphSends.append({mime, token});
        if (graphFails)
            throw MailServiceError::sendFailed("Microsoft answered 400");
        co_return;
    };
    serveTokens();
    const MailAccount ms = account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::microsoft);
    runTask(service.send(message("graph"), ms, "ms-refresh"));
    ASSERT_EQ(graphSends.size(), 1);
    EXPECT_EQ(graphSends[0].second, u"graph-token");
    EXPECT_TRUE(graphSends[0].first.contains("Grüße aus Köln.")) << "8-bit allowed for Graph";
    EXPECT_TRUE(graphSends[0].first.contains("\nBcc: dave@example.com")) << "Graph finds Bcc recipients only in the MIME";

    // A failed Graph send is the answer: no SMTP afterwards.
    graphFails = true;
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(service.send(message("graph2"), ms, "ms-refresh")); }).reason(),
              u"Microsoft answered 400");

    // Graph off, or no Graph token: SMTP with the mail token, as the address.
    service.usesGraphAPI = [] { return false; };
    runTask(service.send(message("smtp-1"), ms, "ms-refresh"));
    service.usesGraphAPI = [] { return true; };
    // From now on a request for a Graph token gets a 400, while the mail scope still gets
    // "good-token". That leaves SMTP as the one way to send.
    serveTokens(R"({"error":"invalid_grant","error_description":"AADSTS65001 consent"})");
    // Uses another refresh token, so that the Graph token already handed out for "ms-refresh",
    // good for an hour, cannot be used again.
    runTask(service.send(message("smtp-2"), account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::microsoft), "other-refresh"));
    ASSERT_TRUE(s_tls->waitForMessages(int(before[s_tls]) + 2));
    const auto got = arrived(s_tls);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(headerOf(got[0].data, "Subject"), u"smtp-1");
    EXPECT_EQ(got[1].user, u"ann@example.com");
    // The two are the successful send and the failed one; neither SMTP message went through Graph
    // as well.
    EXPECT_EQ(graphSends.size(), 2);
}

// ---------------------------------------------------------------- checking a sign-in

TEST_F(SendTest, CheckingASignIn)
{
    MailAccount none = account(nullptr, MailAccount::Security::tls);
    none.outgoing.reset();
    // An account without an outgoing server has nothing to check, so the call returns normally
    // whatever the password is.
    runTask(service.checkSignIn(none, "x"));

    runTask(service.checkSignIn(account(s_startTls, MailAccount::Security::startTLS), "s3cret"));
    EXPECT_EQ(auths(s_startTls).size(), 1);
    // Checking stops after the sign-in: the server saw one, but no message.
    EXPECT_TRUE(arrived(s_startTls).isEmpty());

    const auto refused = expectThrow<MailServiceError>(
        [&] { runTask(service.checkSignIn(account(s_startTls, MailAccount::Security::startTLS), "bad")); });
    EXPECT_EQ(refused.errorCase(), C::outgoingRefused);
    EXPECT_EQ(refused.reason(), u"5.7.8 Username and Password not accepted");

    // The user name of the outgoing server, not the address.
    MailAccount other = account(s_startTls, MailAccount::Security::startTLS);
    other.outgoing->username = "someone-else";
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(service.checkSignIn(other, "s3cret")); }).errorCase(),
              C::outgoingRefused);
    EXPECT_EQ(auths(s_startTls).last().username, u"someone-else");

    service.outgoingTimeout = 1s;
    const auto silent = expectThrow<MailServiceError>(
        [&] { runTask(service.checkSignIn(account(s_silent, MailAccount::Security::startTLS), "s3cret")); });
    // The connection itself works and just the answer to the sign-in stays away, so the error is
    // noSignInAnswer and not refused. It carries host and port, which the comparison covers.
    EXPECT_EQ(silent, MailServiceError::outgoingUnreachable("127.0.0.1", s_silent->port(), U::noSignInAnswer));

    quint16 closed;
    {
        // The relay lives just long enough to be given a port. Once the block ends nothing listens
        // there, and connecting is refused at once instead of timing out.
        TcpRelay r;
        closed = r.port();
    }
    MailAccount nowhere = account(s_startTls, MailAccount::Security::startTLS);
    nowhere.outgoing->port = closed;
    EXPECT_EQ(expectThrow<MailServiceError>([&] { runTask(service.checkSignIn(nowhere, "s3cret")); }),
              MailServiceError::outgoingUnreachable("127.0.0.1", closed, U::refused));
}

TEST_F(SendTest, AServerOnlyDNSNamedIsNotSignedInToUntilTheUserConfirmsIt)
{
    service.hostConfirmations = std::make_shared<HostConfirmations>();
    // What the detector records for an address whose servers DNS or a guess named.
    service.hostConfirmations->awaitConfirmation("Ann@Example.com", {"127.0.0.1", "imap.hoster.net"});
    const MailAccount a = account(s_startTls, MailAccount::Security::startTLS);
    const auto checking = expectThrow<HostsNotConfirmed>([&] { runTask(service.checkSignIn(a, "s3cret")); });
    EXPECT_EQ(checking.hosts(), QStringList{"127.0.0.1"});
    EXPECT_TRUE(checking.userMessage().contains(u"127.0.0.1"));
    EXPECT_THROW(runTask(service.send(message("held"), a, "s3cret")), HostsNotConfirmed);
    // The hold comes before the sign-in, so neither the check nor the send has shown the password
    // to the server.
    EXPECT_TRUE(auths(s_startTls).isEmpty());
    EXPECT_TRUE(arrived(s_startTls).isEmpty());

    // Another address signs in there as before.
    MailAccount other = a;
    // The hold belongs to the pair of address and host. The user name is still "ann", so the
    // server accepts the same password.
    other.address = "bob@example.com";
    runTask(service.checkSignIn(other, "s3cret"));

    // A copy of the service (as the store makes for a first sign-in) sees the confirmation.
    const ImapMailService copy = service;
    // Copying the service copies a shared pointer, so both use one HostConfirmations and the
    // original is released too. The incoming host stays unconfirmed, which does not hold up the
    // outgoing server.
    copy.confirmHosts("ann@example.com", {"127.0.0.1"});
    runTask(service.checkSignIn(a, "s3cret"));
    runTask(service.send(message("confirmed"), a, "s3cret"));
    // Just the confirmed message arrived: the one held earlier was dropped with its error, not
    // kept for later.
    EXPECT_EQ(arrived(s_startTls).size(), 1);
}

TEST_F(SendTest, CheckingMicrosoftAndGoogleSignIns)
{
    serveTokens();
    // A Graph token is enough: the SMTP server (none listens here) is not asked.
    MailAccount ms = account(nullptr, MailAccount::Security::tls, MailAccount::SignIn::microsoft);
    runTask(service.checkSignIn(ms, "ms-refresh"));

    // Google accounts are checked over SMTP itself: the token is fetched and then used to sign in,
    // with the address as the user name.
    runTask(service.checkSignIn(account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::google), "g"));
    ASSERT_EQ(auths(s_tls).size(), 1);
    EXPECT_EQ(auths(s_tls)[0].username, u"ann@example.com");

    web.serve("/token", R"({"error":"invalid_grant"})", 400);
    const auto e = expectThrow<MailServiceError>([&] {
        // A refresh token not used before in this test, so the access token obtained for "g"
        // cannot stand in for it and the endpoint has to be asked.
        runTask(service.checkSignIn(account(s_tls, MailAccount::Security::tls, MailAccount::SignIn::google), "expired"));
    });
    // The same refusal by Google is outgoingFailed when checking but outgoingRefused when sending,
    // so code that handles both must know the two cases; the text for the user is the same.
    EXPECT_EQ(e.errorCase(), C::outgoingFailed);
    EXPECT_EQ(e.reason(), u"Google's sign-in has expired. Use Edit Account → Sign In Again.");
}
