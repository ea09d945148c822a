// The access-token caches against local token endpoints, the sign-in methods
// and token sources the service makes, and the one-at-a-time gates.

#include "ServiceTestSupport.h"
#include "mail/model/TurnGivenUp.h"
#include "mail/service/GoogleOAuth.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::expectThrow;
using qb::test::LocalWebServer;
using qb::test::runTask;
using qb::test::ScopedAddresses;

namespace {

// Checks how OAuth access tokens are cached, refreshed and shared between callers. The fixture
// points the Microsoft and Google token addresses at one local web server and gives the cache a
// clock that the tests move by hand, so tokens run out without waiting. The number of requests the
// server saw tells a reused token from a new one. Later tests reach the same cache through the
// sign-ins and token sources of ImapMailService. The last two leave the cache aside and check
// OneTokenAtATime and TurnOutcome, where several waiters get one result.
constexpr auto microsoftPath = "/common/oauth2/v2.0/token";
constexpr auto googlePath = "/token";

// A lifetime without a value leaves expires_in out. For the refresh token the test is isNull(),
// not isEmpty(), so a caller can still send the field with an empty value.
QByteArray tokenAnswer(const QString &access, std::optional<int> expiresIn = 3600, const QString &refresh = {})
{
    QJsonObject o{{"access_token", access}, {"token_type", "Bearer"}};
    if (expiresIn)
        o.insert("expires_in", *expiresIn);
    if (!refresh.isNull())
        o.insert("refresh_token", refresh);
    return QJsonDocument(o).toJson();
}

class TokenCacheTest : public ::testing::Test {
protected:
    TokenCacheTest() : addresses(qb::test::tokenEndpointsOn(web)) {}


    // Answers every refresh with "<refresh token>-<scope kind>-<n>".
    void answerByRequest(std::optional<int> expiresIn = 3600)
    {
        // The counter belongs to the fixture and runs on across purposes and repeated calls of
        // this method, so the number in a token tells which request made it: R-graph-2 came from
        // the second request.
        web.on(microsoftPath, [this, expiresIn](const LocalWebServer::Request &r) {
            const QString kind = r.field("scope").contains("graph.microsoft.com") ? "graph" : "mail";
            return LocalWebServer::Answer{200, tokenAnswer(QStringLiteral("%1-%2-%3").arg(r.field("refresh_token"), kind).arg(++issued), expiresIn)};
        });
    }

    // The purpose names the slot in which the cache keeps the token, while graph selects the
    // scopes sent. Both have to agree for a call to make sense. The rotation callback hears of a
    // new refresh token.
    QString msToken(const QString &refresh, const QString &purpose, bool graph, OAuthAccessTokens::Rotation rotation = {})
    {
        return runTask(cache->microsoftToken(refresh, purpose, rotation, "client-1", graph));
    }

    // Has to stay above addresses, which is initialised from it and must be gone before the server
    // is.
    LocalWebServer web;
    ScopedAddresses addresses;
    std::shared_ptr<OAuthAccessTokens> cache = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
    ContinuousClock::time_point now = ContinuousClock::now();
    int issued = 0;

    void SetUp() override
    {
        // The cache asks this lambda for the time, so adding to now ages its tokens at once. The
        // lambda holds the fixture's this pointer, so the cache must not be used after the fixture
        // is gone.
        cache->setClock([this] { return now; });
    }
};

} // namespace

TEST_F(TokenCacheTest, ReusesATokenUntilAMinuteBeforeItEnds)
{
    answerByRequest();
    EXPECT_EQ(msToken("R", "mail", false), u"R-mail-1");
    // A token of 3600 s is reused up to a minute before its end, that is for 3540 s. At 3539 s it
    // still serves; the 2 s added below make 3541 s, and a second request goes out.
    now += 3539s;
    EXPECT_EQ(msToken("R", "mail", false), u"R-mail-1");
    EXPECT_EQ(web.count(microsoftPath), 1);
    now += 2s;
    EXPECT_EQ(msToken("R", "mail", false), u"R-mail-2");

    const auto request = web.requests(microsoftPath).first();
    EXPECT_EQ(request.field("client_id"), u"client-1");
    EXPECT_EQ(request.field("grant_type"), u"refresh_token");
    EXPECT_EQ(request.field("scope"), MicrosoftOAuth::mailScopes());
    // A refresh has no browser step behind it, so no redirect URI is sent, unlike in the exchange
    // of a code.
    EXPECT_TRUE(request.field("redirect_uri").isEmpty());
}

TEST_F(TokenCacheTest, OneEntryHoldsATokenPerPurpose)
{
    answerByRequest();
    EXPECT_EQ(msToken("R", "mail", false), u"R-mail-1");
    EXPECT_EQ(msToken("R", "graph", true), u"R-graph-2");
    // Asking for both again shows that fetching the Graph token did not push out the mail token:
    // the numbers stay 1 and 2.
    EXPECT_EQ(msToken("R", "mail", false), u"R-mail-1");
    EXPECT_EQ(msToken("R", "graph", true), u"R-graph-2");
    EXPECT_EQ(web.requests(microsoftPath)[1].field("scope"), MicrosoftOAuth::graphScopes());
    const auto entry = cache->entry("R");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->accessTokens.size(), 2u);
}

TEST_F(TokenCacheTest, LifetimesAbsentOrShort)
{
    // Without expires_in the cache falls back on a lifetime of its own, long enough that the token
    // is still reused after 3539 s.
    answerByRequest(std::nullopt);
    msToken("A", "mail", false);
    now += 3539s;
    msToken("A", "mail", false);
    EXPECT_EQ(web.count(microsoftPath), 1);

    // A lifetime of 60 s less the one-minute margin leaves nothing, so B's second call asks again
    // although the clock has not moved. With A's single request that makes 3.
    answerByRequest(60);
    msToken("B", "mail", false);
    msToken("B", "mail", false);
    EXPECT_EQ(web.count(microsoftPath), 3);
}

TEST_F(TokenCacheTest, FollowsARotatedRefreshToken)
{
    int n = 0;
    web.on(microsoftPath, [&](const LocalWebServer::Request &r) {
        ++n;
        // The first answer rotates; the second repeats the token in use; the third sends an empty one.
        const QString next = n == 1 ? QStringLiteral("R2") : n == 2 ? r.field("refresh_token") : QString("");
        // The 60 s lifetime makes each call below a real refresh; with a longer one the second
        // call would be answered from the cache and the later answers never seen.
        return LocalWebServer::Answer{200, tokenAnswer(QStringLiteral("t%1").arg(n), 60, next)};
    });
    QStringList rotated;
    const auto rotation = [&](const QString &t) { rotated.append(t); };
    msToken("R1", "mail", false, rotation);
    EXPECT_EQ(rotated, QStringList{"R2"});
    msToken("R1", "mail", false, rotation);
    msToken("R1", "mail", false, rotation);
    // Still one report: neither a repeated token nor an empty one counts as a rotation, and the
    // empty one must not overwrite R2.
    EXPECT_EQ(rotated, QStringList{"R2"});
    const auto refreshes = web.requests(microsoftPath);
    EXPECT_EQ(refreshes[1].field("refresh_token"), u"R2");
    EXPECT_EQ(refreshes[2].field("refresh_token"), u"R2");
    // The entry stays under the token the caller first presented and holds the newest one to send.
    // That is why a caller that still passes R1 keeps working after the rotation.
    EXPECT_EQ(cache->entry("R1")->refreshToken, u"R2");

    // Presenting the rotated token starts an entry of its own.
    msToken("R2", "mail", false);
    EXPECT_EQ(web.requests(microsoftPath)[3].field("refresh_token"), u"R2");
    EXPECT_TRUE(cache->entry("R2"));
}

TEST_F(TokenCacheTest, ARefusedRefreshChangesNothing)
{
    // Short-lived again, so the next call has to go to the server and meet the refusal.
    answerByRequest(60);
    msToken("R", "mail", false);
    const auto before = cache->entry("R");
    web.serve(microsoftPath, R"({"error":"invalid_grant","error_description":"AADSTS50173: expired"})", 400);
    EXPECT_EQ(expectThrow<MicrosoftOAuthError>([&] { msToken("R", "mail", false); }), MicrosoftOAuthError::signInExpired());
    // The error is invalid_grant as before. Only the AADSTS number in the description tells
    // missing consent from an expired sign-in.
    web.serve(microsoftPath, R"({"error":"invalid_grant","error_description":"AADSTS65001 no consent"})", 400);
    EXPECT_EQ(expectThrow<MicrosoftOAuthError>([&] { msToken("R", "graph", true); }), MicrosoftOAuthError::consentNeeded());
    EXPECT_EQ(cache->entry("R")->refreshToken, before->refreshToken);
    // The one token is the mail token from the start; the refused Graph request added none.
    EXPECT_EQ(cache->entry("R")->accessTokens.size(), 1u);
}

TEST_F(TokenCacheTest, GoogleRefreshesAndRefusals)
{
    web.serve(googlePath, tokenAnswer("g1"));
    EXPECT_EQ(runTask(cache->googleToken("G", "", {}, "google-client")), u"g1");
    EXPECT_EQ(runTask(cache->googleToken("G", "", {}, "google-client")), u"g1");
    ASSERT_EQ(web.count(googlePath), 1);
    const auto r = web.requests(googlePath).first();
    // The whole body is compared, so an added field such as client_secret or a scope would fail
    // here.
    EXPECT_EQ(r.body, "client_id=google-client&grant_type=refresh_token&refresh_token=G");

    using E = GoogleOAuthError;
    struct Case {
        const char *body;
        E expected;
    };
    // invalid_grant and a missing refresh_token both mean signing in again. Other errors are
    // refusals that carry the description, or the error code where there is no description, and an
    // answer with neither error nor token gets a text of its own.
    const Case cases[] = {
        {R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})", E::signInExpired()},
        {R"({"error":"invalid_request","error_description":"Missing required parameter: refresh_token"})", E::signInExpired()},
        {R"({"error":"invalid_client","error_description":"The OAuth client was not found."})",
         E::refused("The OAuth client was not found.")},
        {R"({"error":"unauthorized_client"})", E::refused("unauthorized_client")},
        {R"({"token_type":"Bearer"})", E::refused("no access token")},
    };
    int i = 0;
    for (const auto &c : cases) {
        web.serve(googlePath, c.body, 400);
        // A key of its own for each case, so that no token cached under another key can answer in
        // place of the server.
        const QString key = QStringLiteral("G-%1").arg(++i);
        EXPECT_EQ(expectThrow<E>([&] { runTask(cache->googleToken(key, "", {}, "google-client")); }), c.expected) << c.body;
    }
    EXPECT_EQ(E::signInExpired().userMessage(), u"Google's sign-in has expired. Use Edit Account → Sign In Again.");
}

// ---------------------------------------------------------------- sign-in methods

namespace {

MailAccount account(std::optional<MailAccount::SignIn> signIn, MailAccount::Kind kind = MailAccount::Kind::imap)
{
    MailAccount a;
    a.id = "acct-1";
    a.address = "ann@example.com";
    a.kind = kind;
    a.signIn = signIn;
    a.server = {"imap.example.com", 993, MailAccount::Security::tls, "ann"};
    return a;
}

} // namespace

TEST_F(TokenCacheTest, SignInMethodsNeedTheirConfiguration)
{
    ImapMailService service;
    // The error comes from makeSignIn itself; no token has been asked for yet. A missing client ID
    // thus shows when the sign-in is made, not at the first connection.
    EXPECT_EQ(expectThrow<GoogleOAuthError>([&] { service.makeSignIn(account(MailAccount::SignIn::google), "r"); }),
              GoogleOAuthError::notConfigured());
    EXPECT_EQ(expectThrow<MicrosoftOAuthError>([&] { service.makeSignIn(account(MailAccount::SignIn::microsoft), "r"); }),
              MicrosoftOAuthError::notConfigured());
    EXPECT_EQ(expectThrow<MicrosoftOAuthError>([&] { service.graphToken(account(MailAccount::SignIn::microsoft), "r"); }),
              MicrosoftOAuthError::notConfigured());
    // No sign-in, whatever the kind, is the password; others have no Graph token.
    const MailSignIn plain = service.makeSignIn(account(std::nullopt, MailAccount::Kind::gmail), "secret");
    // The account is of the gmail kind but has no sign-in method, so the secret is taken as a
    // password. The method decides, not the kind.
    EXPECT_FALSE(plain.isXOAuth2());
    EXPECT_EQ(plain.password, u"secret");
    EXPECT_FALSE(service.graphToken(account(MailAccount::SignIn::google), "r"));
    EXPECT_FALSE(service.graphToken(account(MailAccount::SignIn::password), "r"));
    EXPECT_FALSE(service.graphToken(account(std::nullopt), "r"));
}

TEST_F(TokenCacheTest, TokenSourcesShareTheCacheAndReportRotations)
{
    answerByRequest();
    ImapMailService service;
    service.microsoftClientID = "client-1";
    service.googleClientID = "google-client";
    // Both providers use the fixture's cache, so the test clock applies to them and the entries
    // can be looked up afterwards.
    service.microsoftTokens = cache;
    service.googleTokens = cache;
    QList<std::pair<QString, QString>> rotations;
    service.secretRotated = [&](const QString &id, const QString &secret) { rotations.append({id, secret}); };

    const MailSignIn mail = service.makeSignIn(account(MailAccount::SignIn::microsoft), "R");
    ASSERT_TRUE(mail.isXOAuth2());
    EXPECT_EQ(mail.email, u"ann@example.com");
    EXPECT_EQ(runTask(mail.accessToken()), u"R-mail-1");
    EXPECT_EQ(runTask(mail.accessToken()), u"R-mail-1");
    const auto graph = service.graphToken(account(MailAccount::SignIn::microsoft), "R");
    ASSERT_TRUE(graph);
    EXPECT_EQ(runTask((*graph)()), u"R-graph-2");
    // Three tokens were handed out for two requests: the second mail token came from the cache,
    // and the Graph source found R's entry but no token for its own purpose.
    EXPECT_EQ(web.count(microsoftPath), 2);

    // The answer to G1 brings the new refresh token G2, which the listener must get together with
    // the account's id.
    web.serve(googlePath, tokenAnswer("g1", 3600, "G2"));
    const MailSignIn google = service.makeSignIn(account(MailAccount::SignIn::google), "G1");
    EXPECT_EQ(runTask(google.accessToken()), u"g1");
    EXPECT_EQ(rotations, (QList<std::pair<QString, QString>>{{"acct-1", "G2"}}));

    // No client secret has been set on the service so far, so the field must be missing
    // altogether.
    EXPECT_FALSE(web.requests(googlePath).last().body.contains("client_secret"));

    // Without a listener the cache still moves on to the new token; the
    // build's client secret goes with the refresh.
    service.secretRotated = nullptr;
    service.googleClientSecret = "desktop-secret";
    web.serve(googlePath, tokenAnswer("g2", 60, "G3"));
    // A key not used before. With G1 the cached g1 would come back and no refresh would happen.
    const MailSignIn quiet = service.makeSignIn(account(MailAccount::SignIn::google), "G9");
    EXPECT_EQ(runTask(quiet.accessToken()), u"g2");
    EXPECT_EQ(cache->entry("G9")->refreshToken, u"G3");
    // The only report is still the one from G1; G3 went into the cache unannounced.
    EXPECT_EQ(rotations.size(), 1);
    EXPECT_EQ(web.requests(googlePath).last().field("client_secret"), u"desktop-secret");
    EXPECT_EQ(web.requests(googlePath).last().field("client_id"), u"google-client");
}

// ---------------------------------------------------------------- one at a time

TEST(OneTokenAtATime, ConcurrentCallsShareOneRequest)
{
    auto gate = OneTokenAtATime::create();
    int calls = 0;
    // Holds the source in the middle of its request until the test wakes it, so that both callers
    // are sure to be waiting together.
    auto release = Wakeup::create();
    // A coroutine lambda reads its captures from the lambda object, not from its own frame, so
    // that object has to live until the coroutine has ended.
    TokenSource slow = [&calls, release]() -> QCoro::Task<QString> {
        ++calls;
        co_await release->wait();
        co_return QStringLiteral("tok-%1").arg(calls);
    };
    const TokenSource gated = OneTokenAtATime::wrap(gate, slow);
    QStringList got;
    auto collect = [&got](TokenSource s) -> QCoro::Task<void> { got.append(co_await s()); };
    // The tasks are not awaited. A QCoro task starts when it is called and runs to its first wait,
    // and dropping the returned object does not stop it. Both calls are therefore under way when
    // isAsking() is checked.
    collect(gated);
    collect(gated);
    EXPECT_TRUE(gate->isAsking());
    release->wake();
    ASSERT_TRUE(qb::test::waitUntil([&] { return got.size() == 2; }));
    // The number is read after the wait, so a second run of the source would have shown up as
    // tok-2.
    EXPECT_EQ(got, (QStringList{"tok-1", "tok-1"}));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(gate->isAsking());

    // A failure reaches every waiter; the next call asks again.
    TokenSource failing = []() -> QCoro::Task<QString> {
        // The pause lets the second caller join while the first request is still open. Thrown at
        // once, the error would end the first request before the second call came.
        co_await qb::sleepFor(10ms);
        throw MicrosoftOAuthError::signInExpired();
    };
    const TokenSource gatedFailing = OneTokenAtATime::wrap(gate, failing);
    int failures = 0;
    auto expectFailure = [&failures](TokenSource s) -> QCoro::Task<void> {
        try {
            co_await s();
        } catch (const MicrosoftOAuthError &) {
            ++failures;
        }
    };
    expectFailure(gatedFailing);
    expectFailure(gatedFailing);
    ASSERT_TRUE(qb::test::waitUntil([&] { return failures == 2; }));
    // The gate is shared with the failing source and must be free again. The slow source runs a
    // second time, raising calls from 1 to 2, and is not held up because release has already been
    // woken.
    EXPECT_EQ(runTask(gated()), u"tok-2");
}

TEST(TurnOutcome, TheFirstFinishCounts)
{
    auto valueFirst = TurnOutcome<int>::create();
    valueFirst->finish(7);
    valueFirst->fail(std::make_exception_ptr(TurnGivenUp()));
    EXPECT_EQ(runTask(valueFirst->wait()), 7);
    // A second wait gets the same 7: the outcome keeps its value instead of giving it away once,
    // and the failure that came after it changed nothing.
    EXPECT_EQ(runTask(valueFirst->wait()), 7);

    auto givenUpFirst = TurnOutcome<QString>::create();
    QString result;
    bool gaveUp = false;
    // Takes the shared pointer by value, so the coroutine's frame keeps the outcome alive while it
    // waits.
    auto waiter = [&](std::shared_ptr<TurnOutcome<QString>> o) -> QCoro::Task<void> {
        try {
            result = co_await o->wait();
        } catch (const TurnGivenUp &) {
            gaveUp = true;
        }
    };
    // Starts waiting before there is any result, the opposite order to the first case, where the
    // result was already there.
    waiter(givenUpFirst);
    EXPECT_FALSE(gaveUp);
    givenUpFirst->fail(std::make_exception_ptr(TurnGivenUp()));
    givenUpFirst->finish(QStringLiteral("late"));
    // The waiter may be resumed later from the event loop, so the flag is waited for and not read
    // straight after fail().
    ASSERT_TRUE(qb::test::waitUntil([&] { return gaveUp; }));
    EXPECT_TRUE(result.isEmpty());

    // The void form carries no value; waiting on it only tells that the turn has ended without an
    // error.
    auto empty = TurnOutcome<void>::create();
    empty->finish();
    EXPECT_NO_THROW(runTask(empty->wait()));
}
