// Microsoft sign-in through the browser and a loopback redirect, with a
// stand-in browser and a local token endpoint.

#include "ServiceTestSupport.h"
#include "mail/service/LoopbackRedirect.h"
#include "mail/service/MicrosoftSignInFlow.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::codeFor;
using qb::test::expectThrow;
using qb::test::idToken;
using qb::test::LocalWebServer;
using qb::test::runTask;
using qb::test::ScopedAddresses;
using qb::test::StandInBrowser;
using E = MicrosoftOAuthError;

namespace {

// Runs whole browser sign-ins against a token endpoint on a local web server and checks both ends:
// the page URL the browser was asked to open and the token request that followed. Each flow is
// built around an opener chosen by the test; the opener's visits to the loopback redirect bring
// the code, which the flow then exchanges at the token path. A good answer is served before a test
// starts, and a test replaces it by serving another on the same path. The last two tests drive
// LoopbackRedirect directly, without a flow.
class SignInFlowTest : public ::testing::Test {
protected:
    SignInFlowTest() : addresses(qb::test::tokenEndpointsOn(web)) {}

    void SetUp() override
    {
        // The email claim is not an address while preferred_username is one, so a flow that took
        // email as it stands would report "nope" and fail the address check in the first test.
        serveTokens(QJsonObject{{"access_token", "a"},
                                {"refresh_token", "R-long"},
                                {"id_token", idToken({{"email", "nope"}, {"preferred_username", "ann@corp.example"}})}});
    }
    void serveTokens(const QJsonObject &answer) { web.serve(tokenPath, QJsonDocument(answer).toJson()); }

    // The opener stands for the browser: it gets the page URL and returns whether the page could
    // be opened. What it does with the redirect decides how signIn ends.
    MicrosoftSignInFlow flow(MicrosoftSignInFlow::Opener opener, QString clientID = "client-1")
    {
        return MicrosoftSignInFlow(MicrosoftOAuth{clientID, {}, MicrosoftOAuth::signInScopes()}, nullptr, std::move(opener));
    }

    static constexpr auto tokenPath = "/common/oauth2/v2.0/token";
    // Declared before addresses, whose initialiser uses it. Members are built in declaration order
    // and destroyed in reverse, so the server also outlives the addresses that point at it.
    LocalWebServer web;
    ScopedAddresses addresses;
    StandInBrowser browser;
};

} // namespace

TEST_F(SignInFlowTest, SignsInThroughTheBrowserAndALoopbackRedirect)
{
    const auto result = runTask(flow(browser(codeFor)).signIn(QStringLiteral("ann@corp.example")));
    EXPECT_EQ(result.address, u"ann@corp.example");
    EXPECT_EQ(result.refreshToken, u"R-long");
    // The sign-in can finish before the browser has read its answer, so the status is waited for;
    // 0 means no answer yet.
    ASSERT_TRUE(qb::test::waitUntil([&] { return browser.pageStatus != 0; }));
    EXPECT_EQ(browser.pageStatus, 200);

    ASSERT_EQ(browser.opened.size(), 1);
    const QUrlQuery page(browser.opened[0]);
    const auto items = page.queryItems();
    // With an address to suggest, the last query item is login_hint; a sign-in started without one
    // ends with prompt instead, as the forged run in the next test checks.
    EXPECT_EQ(items.last().first, u"login_hint");
    EXPECT_EQ(page.queryItemValue("scope", QUrl::FullyDecoded).split(u' ').size(), 7);
    const QUrl redirect(page.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.scheme(), u"http");
    EXPECT_EQ(redirect.host(), u"127.0.0.1");
    EXPECT_EQ(redirect.path(), u"/oauth/microsoft");
    // The port is known only at run time, so the test just asks for a real one; QUrl::port() gives
    // -1 when the URL has none.
    EXPECT_GT(redirect.port(), 0);
    EXPECT_EQ(page.queryItemValue("state").size(), 36);

    ASSERT_EQ(web.count(tokenPath), 1);
    const auto exchange = web.requests(tokenPath).first();
    EXPECT_EQ(exchange.field("code"), u"the-code");
    // OAuth wants the exchange to repeat the redirect URI of the page exactly, port included.
    EXPECT_EQ(exchange.field("redirect_uri"), redirect.toString());
    EXPECT_EQ(exchange.field("grant_type"), u"authorization_code");
    // The verifier sent matches the challenge the page got.
    EXPECT_EQ(pkceChallenge(exchange.field("code_verifier")), page.queryItemValue("code_challenge"));
    // The flow was built with signInScopes(), yet the exchange names mailScopes(), so the first
    // access token is asked for mail.
    EXPECT_EQ(exchange.field("scope"), MicrosoftOAuth::mailScopes());
}

TEST_F(SignInFlowTest, OnlyTheReturnWithTheSignInsStateIsTaken)
{
    // Other local programs reach the loopback address first: a forged code, a
    // forged error with text of its choosing, a return without any state.
    // They are turned away and the sign-in goes on with the browser's own return.
    const auto visits = [](const QUrlQuery &page) {
        // The visits are made in this order. The last one is built from the page's own query, so
        // it alone can carry the state the flow chose.
        return QStringList{"code=x&state=forged", "error=access_denied&error_description=Call+0900+now&state=forged",
                           "error=access_denied&error_description=Call+0900+now", codeFor(page)};
    };
    const auto result = runTask(flow(browser.visits(visits)).signIn({}));
    EXPECT_EQ(result.refreshToken, u"R-long");
    ASSERT_TRUE(qb::test::waitUntil([&] { return browser.statuses.size() == 4; }));
    EXPECT_EQ(browser.statuses, (QList<int>{400, 400, 400, 200}));
    // One exchange, with the-code, shows that code=x from the first visit never reached the token
    // endpoint.
    ASSERT_EQ(web.count(tokenPath), 1);
    EXPECT_EQ(web.requests(tokenPath).first().field("code"), u"the-code");

    // Nothing but forgeries until the time is up: no token request.
    MicrosoftSignInFlow forged = flow(browser([](const QUrlQuery &) { return QString("code=x&state=forged"); }));
    // Shortened so the test does not sit out the normal limit. Running out of time throws the same
    // cancelled error as a user who gives up.
    forged.browserLimit = 300ms;
    EXPECT_EQ(expectThrow<E>([&] { runTask(forged.signIn({})); }), E::cancelled());
    EXPECT_EQ(web.count(tokenPath), 1);
    EXPECT_EQ(QUrlQuery(browser.opened.last()).queryItems().last().first, u"prompt");

    // Microsoft's own refusal, with the sign-in's state, is shown.
    const auto refused = expectThrow<E>([&] {
        runTask(flow(browser([](const QUrlQuery &page) {
                    return "error=access_denied&error_description=AADSTS90094%3A+admin+approval+required&state="
                        + page.queryItemValue("state");
                })).signIn({}));
    });
    // The description arrives form-encoded: "AADSTS90094%3A+admin" has to become "AADSTS90094:
    // admin". QUrlQuery leaves plus signs alone, so the flow must turn them into spaces itself.
    EXPECT_EQ(refused, E::refused("AADSTS90094: admin approval required"));
    EXPECT_TRUE(MicrosoftOAuth::needsAdminConsent(refused));
}

TEST_F(SignInFlowTest, AnswersWithoutALongLivedSignIn)
{
    serveTokens(QJsonObject{{"access_token", "a"}, {"id_token", idToken({{"email", "ann@corp.example"}})}});
    const auto noRefresh = expectThrow<E>([&] { runTask(flow(browser(codeFor)).signIn({})); });
    EXPECT_EQ(noRefresh, E::refused("Microsoft did not return a long-lived sign-in"));
    EXPECT_EQ(noRefresh.userMessage(), u"Microsoft refused the sign-in: Microsoft did not return a long-lived sign-in");

    // There is a refresh token this time, but the id token holds a name and no address. That ends
    // in the same refusal as a missing refresh token.
    serveTokens(QJsonObject{{"access_token", "a"}, {"refresh_token", "r"}, {"id_token", idToken({{"name", "Ann"}})}});
    EXPECT_EQ(expectThrow<E>([&] { runTask(flow(browser(codeFor)).signIn({})); }),
              E::refused("Microsoft did not return a long-lived sign-in"));

    // The AADSTS65001 code in the description turns a 400 answer into consentNeeded instead of a
    // plain refusal.
    web.serve(tokenPath, R"({"error":"invalid_grant","error_description":"AADSTS65001 consent"})", 400);
    EXPECT_EQ(expectThrow<E>([&] { runTask(flow(browser(codeFor)).signIn({})); }), E::consentNeeded());
}

TEST_F(SignInFlowTest, NotConfiguredCancelledOrNoBrowser)
{
    // The configuration is checked before the page is opened, so the opener is not called at all.
    EXPECT_EQ(expectThrow<E>([&] { runTask(flow(browser(codeFor), "").signIn({})); }), E::notConfigured());
    EXPECT_TRUE(browser.opened.isEmpty());

    // The user gives up: the sheet cancels the wait.
    CancellationSource cancel;
    // This opener claims success but nobody visits the redirect, so the wait can end only by
    // cancelling or by the limit. The flow is a named variable because its coroutine is still
    // running after the statement that started it.
    MicrosoftSignInFlow waiting = flow([](const QUrl &) { return true; });
    auto signIn = waiting.signIn({}, cancel.token());
    cancel.cancel();
    EXPECT_EQ(expectThrow<E>([&] { runTask(std::move(signIn)); }), E::cancelled());

    MicrosoftSignInFlow slow = flow([](const QUrl &) { return true; });
    slow.browserLimit = 100ms;
    EXPECT_EQ(expectThrow<E>([&] { runTask(slow.signIn({})); }), E::cancelled());

    EXPECT_THROW(runTask(flow([](const QUrl &) { return false; }).signIn({})), Error);
}

TEST(LoopbackRedirect, TakesOnlyItsOwnPathWithTheStateOnce)
{
    const auto redirect = LoopbackRedirect::listen("/oauth/microsoft", "s-1");
    QNetworkAccessManager network;
    // Waits for the reply before returning, so the visits happen one after another. Without an
    // HTTP answer the status attribute is missing and toInt() gives 0.
    const auto get = [&](const QString &pathAndQuery) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(redirect->port()) + pathAndQuery)));
        EXPECT_TRUE(qb::test::waitUntil([&] { return reply->isFinished(); }));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    };
    struct Visit {
        const char *pathAndQuery;
        int status;
    };
    // The order matters: a refused visit must leave the listener open for the next, and the one
    // taken closes it. The state is compared with case, so S-1 is not s-1, and a forged state in
    // front of the right one is refused too.
    const QList<Visit> visits{
        {"/favicon.ico", 404},
        {"/oauth/microsoft?code=1", 400},
        {"/oauth/microsoft?code=1&state=s-2", 400},
        {"/oauth/microsoft?code=1&state=S-1", 400},
        {"/oauth/microsoft?state=forged&state=s-1&code=1", 400},
        {"/oauth/microsoft?error=access_denied&error_description=Call+us", 400},
        {"/oauth/microsoft?code=2&state=s-1", 200},
        // Taken: the port no longer listens.
        {"/oauth/microsoft?code=3&state=s-1", 0},
    };
    for (const Visit &v : visits)
        EXPECT_EQ(get(v.pathAndQuery), v.status) << v.pathAndQuery;
    // The wait starts after the return has come in, so the redirect has to keep the URL until it
    // is asked for. The value 2 shows that neither the refused codes nor the late code 3 replaced
    // it.
    const auto url = runTask(redirect->wait(1s));
    ASSERT_TRUE(url);
    EXPECT_EQ(QUrlQuery(*url).queryItemValue("code"), u"2");
}

TEST(LoopbackRedirect, ListensOnTheLoopbackAddressOnly)
{
    const auto redirect = LoopbackRedirect::listen("/oauth2redirect", "s");
    EXPECT_TRUE(redirect->redirectURI().startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(redirect->port())));
    // Every socket that listens on the port, as the kernel lists it: only 127.0.0.1.
    QStringList bound;
    // An IPv6 listener would show up only in the second table, so both are read.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << table;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // Lines are padded with spaces, which simplified() reduces to single ones. The heading
            // has "st" in the fourth place and is skipped like a socket in another state.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // "sl local_address rem_address st ...": 0A is LISTEN.
            if (fields.size() < 4 || fields.at(3) != "0A")
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            if (local.size() == 2 && local.at(1).toUInt(nullptr, 16) == redirect->port())
                bound.append(QString::fromLatin1(local.at(0)));
        }
    }
    EXPECT_EQ(bound, QStringList{"0100007F"});
}
