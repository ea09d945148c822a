// Google sign-in through the system browser and a loopback redirect, with a
// stand-in browser and the token endpoint on the local Gmail; and the Gmail
// signature lookup.

#include "GmailTestSupport.h"
#include "mail/gmail/GoogleSignInFlow.h"
#include "mail/service/OAuthTokens.h"

#include <QJsonDocument>

using namespace qb;
using namespace qb::test;

namespace {

using E = GoogleOAuthError;

class GoogleSignInTest : public GmailTest {
protected:
    void SetUp() override
    {
        GmailTest::SetUp();
        ServiceAddresses addresses = ServiceAddresses::current();
        addresses.googleToken = gmail.base() + "/token";
        m_addresses.emplace(addresses);
        answerTokens(200, QJsonObject{{"access_token", "a"},
                                      {"refresh_token", "R-long"},
                                      {"id_token", idToken({{"email", "ann@gmail.com"}})}});
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the token address goes first, then what the base
        // fixture set.
        m_addresses.reset();
        GmailTest::TearDown();
    }
    void answerTokens(int status, const QJsonObject &answer)
    {
        // The handler runs long after this call has returned, so it keeps its own copies of the
        // status and the answer.
        gmail.on("/token", [status, answer](const FakeGmail::Request &) {
            return FakeGmail::Answer{status, QJsonDocument(answer).toJson(), {}};
        });
    }

    StandInBrowser browser;

private:
    // Optional because the override can only be made in SetUp, once the fake's address is known,
    // and has to end in TearDown rather than with the object.
    std::optional<ScopedAddresses> m_addresses;
};

} // namespace

TEST_F(GoogleSignInTest, TheSignInPageAsksForOfflineMailAccess)
{
    // No listener runs at this address; the test only builds the page's URL and reads it back.
    const GoogleSignIn signIn{"client-1", "http://127.0.0.1:5555/oauth2redirect"};
    const QUrl page = signIn.authorizationURL("challenge", "state-1");
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), gmail.base() + "/o/oauth2/v2/auth");
    const QUrlQuery query(page);
    QStringList names;
    for (const auto &[name, value] : query.queryItems())
        names.append(name);
    // The whole list is compared, so a missing, an added or a reordered parameter fails here.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                  "code_challenge_method", "state", "access_type", "prompt"}));
    // Read fully decoded, so the check does not depend on how the space between the two scopes was
    // escaped.
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "https://mail.google.com/ email");
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), "http://127.0.0.1:5555/oauth2redirect");
    EXPECT_EQ(query.queryItemValue("access_type"), "offline");
    EXPECT_EQ(query.queryItemValue("prompt"), "consent");
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "S256");
    const QUrlQuery hinted(signIn.authorizationURL("challenge", "state-1", QStringLiteral("ann+x@gmail.com")));
    // The hint is the tenth parameter, after the nine named above, and is there only when an
    // address is passed. The plus sign in the address has to survive the encoding.
    EXPECT_EQ(hinted.queryItems().size(), 10);
    EXPECT_EQ(hinted.queryItems().last().first, "login_hint");
    EXPECT_EQ(hinted.queryItemValue("login_hint", QUrl::FullyDecoded), "ann+x@gmail.com");
}

TEST_F(GoogleSignInTest, TheRedirectIsReadCarefully)
{
    const QUrl base("http://127.0.0.1:5555/oauth2redirect");
    const auto at = [&](const QString &query) { return QUrl(base.toString() + "?" + query); };
    EXPECT_EQ(GoogleSignIn::code(at("state=s&code=4/abc"), "s"), "4/abc");
    // Set up after the accepted redirect, so the capture holds just what the refusal below writes.
    LogCapture log;
    // This redirect carries the right state and both an error and a code. The error wins, and the
    // code beside it is not used.
    EXPECT_EQ(expectThrow<E>([&] { GoogleSignIn::code(at("error=access_denied&code=c&state=s"), "s"); }),
              E::refused("access_denied"));
    EXPECT_EQ(log.lines(), QStringList{"google sign-in: refused: access_denied"});
    // The state is read first: an error without it is not Google's, whatever its text.
    EXPECT_EQ(expectThrow<E>([&] { GoogleSignIn::code(at("error=Call+0900+now"), "s"); }), E::unexpectedRedirect());
    EXPECT_EQ(expectThrow<E>([&] { GoogleSignIn::code(at("error=Call+0900+now&state=other"), "s"); }),
              E::unexpectedRedirect());
    // A code alone is not enough: with the state "other" where "s" is expected, it is turned away
    // like the errors above.
    EXPECT_EQ(expectThrow<E>([&] { GoogleSignIn::code(at("code=c&state=other"), "s"); }), E::unexpectedRedirect());
    // The state fits, but there is neither a code nor an error to act on.
    EXPECT_EQ(expectThrow<E>([&] { GoogleSignIn::code(at("state=s"), "s"); }), E::unexpectedRedirect());

    EXPECT_EQ(GoogleSignIn::email(idToken({{"email", "ann@gmail.com"}})), "ann@gmail.com");
    // An address that is not a string gives no value instead of an error, and so does text that is
    // no token at all.
    EXPECT_FALSE(GoogleSignIn::email(idToken({{"email", 5}})));
    EXPECT_FALSE(GoogleSignIn::email("not-a-token"));
}

TEST_F(GoogleSignInTest, SignsInThroughTheBrowserAndALoopbackRedirect)
{
    const GoogleSignInFlow flow("client-1", nullptr, browser(codeFor));
    const auto result = runTask(flow.signIn(QStringLiteral("ann@gmail.com")));
    EXPECT_EQ(result.address, "ann@gmail.com");
    EXPECT_EQ(result.refreshToken, "R-long");

    ASSERT_EQ(browser.opened.size(), 1);
    const QUrlQuery page(browser.opened.first());
    // The redirect address is taken from the page that was opened. The exchange further down has
    // to repeat it exactly, port included, since OAuth ties a code to the address it was issued
    // for.
    const QUrl redirect(page.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_EQ(redirect.path(), "/oauth2redirect");
    const auto exchange = gmail.requests("POST", "/token");
    ASSERT_EQ(exchange.size(), 1);
    QUrlQuery form(QString::fromUtf8(exchange.first().body));
    EXPECT_EQ(form.queryItemValue("grant_type"), "authorization_code");
    EXPECT_EQ(form.queryItemValue("code", QUrl::FullyDecoded), "the-code");
    // 64 characters lie within the 43 to 128 that PKCE allows for a verifier.
    EXPECT_EQ(form.queryItemValue("code_verifier").size(), 64);
    // Hashing the verifier from the exchange has to give the challenge shown earlier on the page;
    // otherwise the token endpoint could not match the two halves of one sign-in.
    EXPECT_EQ(pkceChallenge(form.queryItemValue("code_verifier")), page.queryItemValue("code_challenge"));
    EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirect.toString());
    // This flow was made without a secret, so the field is left out altogether instead of being
    // sent empty.
    EXPECT_FALSE(form.hasQueryItem("client_secret"));

    // Google asks a "Desktop app" client for its secret at the exchange:
    // the build's goes along, and never on the sign-in page.
    const GoogleSignInFlow desktop("client-1", nullptr, browser(codeFor), QStringLiteral("desktop-secret"));
    runTask(desktop.signIn(std::nullopt));
    // The fake keeps the requests of both sign-ins, so the list now holds two and the last one
    // belongs to the desktop flow.
    const auto exchanges = gmail.requests("POST", "/token");
    ASSERT_EQ(exchanges.size(), 2);
    const QUrlQuery withSecret(QString::fromUtf8(exchanges.last().body));
    EXPECT_EQ(withSecret.queryItemValue("client_secret", QUrl::FullyDecoded), "desktop-secret");
    EXPECT_EQ(withSecret.queryItemValue("client_id"), "client-1");
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_FALSE(QUrlQuery(browser.opened.last()).hasQueryItem("client_secret"));
}

TEST_F(GoogleSignInTest, OnlyTheReturnWithTheSignInsStateIsTaken)
{
    // The browser returns three times in this order: a code with a foreign state, an error with no
    // state, then the genuine answer built from the page. The first two get status 400 and leave
    // the flow waiting; the third gets 200 and ends it.
    const auto visits = [](const QUrlQuery &page) {
        return QStringList{"code=forged&state=other", "error=Call+0900+now", codeFor(page)};
    };
    const auto result = runTask(GoogleSignInFlow("client-1", nullptr, browser.visits(visits)).signIn(std::nullopt));
    EXPECT_EQ(result.address, "ann@gmail.com");
    // Waited for, because the sign-in may return before the browser has noted the status of its
    // last visit.
    ASSERT_TRUE(waitUntil([&] { return browser.statuses.size() == 3; }));
    EXPECT_EQ(browser.statuses, (QList<int>{400, 400, 200}));
    const auto exchange = gmail.requests("POST", "/token");
    // A single exchange, made with the genuine code, shows that the forged one never reached the
    // token endpoint.
    ASSERT_EQ(exchange.size(), 1);
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(exchange.first().body)).queryItemValue("code"), "the-code");
}

TEST_F(GoogleSignInTest, RefusalsAreWordedForTheUser)
{
    // The status is not looked at: the body decides.
    answerTokens(400, QJsonObject{{"access_token", "a"}, {"refresh_token", "R"}, {"id_token", idToken({{"email", "b@gmail.com"}})}});
    EXPECT_EQ(runTask(GoogleSignInFlow("client-1", nullptr, browser(codeFor)).signIn(std::nullopt)).address, "b@gmail.com");

    // The same answer without a refresh token: the access token alone would soon run out, so the
    // sign-in is refused despite status 200.
    answerTokens(200, QJsonObject{{"access_token", "a"}, {"id_token", idToken({{"email", "b@gmail.com"}})}});
    EXPECT_EQ(expectThrow<E>([&] { runTask(GoogleSignInFlow("client-1", nullptr, browser(codeFor)).signIn(std::nullopt)); }),
              E::refused("Google did not return a long-lived sign-in"));

    // Cleared because the sign-ins above opened pages of their own. An empty list afterwards then
    // proves that a blank client ID is refused before the browser is started.
    browser.opened.clear();
    EXPECT_EQ(expectThrow<E>([&] { runTask(GoogleSignInFlow("", nullptr, browser(codeFor)).signIn(std::nullopt)); }),
              E::notConfigured());
    EXPECT_TRUE(browser.opened.isEmpty());

    // The refusal has to carry the page's own state, or it would be turned away as a stray return
    // and the flow would go on waiting.
    const auto denied = [](const QUrlQuery &page) { return "error=access_denied&state=" + page.queryItemValue("state"); };
    EXPECT_EQ(expectThrow<E>([&] { runTask(GoogleSignInFlow("client-1", nullptr, browser(denied)).signIn(std::nullopt)); }),
              E::refused("access_denied"));

    struct Case {
        QJsonObject answer;
        E expected;
    };
    // An invalid_request counts as an expired sign-in when its description names the refresh
    // token; with "Bad code" it is an ordinary refusal in those words. Without a description the
    // error code is shown, and an answer with a description but no error is reported as lacking an
    // access token.
    const QList<Case> cases{
        {{{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}}, E::signInExpired()},
        {{{"error", "invalid_request"}, {"error_description", "Missing required parameter: refresh_token"}}, E::signInExpired()},
        {{{"error", "invalid_request"}, {"error_description", "Bad code"}}, E::refused("Bad code")},
        {{{"error", "invalid_client"}}, E::refused("invalid_client")},
        {{{"error_description", "odd"}}, E::refused("no access token")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(expectThrow<E>([&] { GoogleOAuth::tokens(QJsonDocument(c.answer).toJson()); }), c.expected);
    // An access token that is present wins over a stray error description.
    EXPECT_EQ(GoogleOAuth::tokens(R"({"access_token":"a","error_description":"odd"})").accessToken, "a");
    EXPECT_EQ(E::signInExpired().userMessage(), "Google's sign-in has expired. Use Edit Account → Sign In Again.");
}

TEST_F(GoogleSignInTest, TheSignatureIsThePrimaryAddresss)
{
    struct Case {
        const char *name;
        QJsonArray sendAs;
        std::optional<QString> signature;
    };
    // The choice goes by rank, not by place in the list: primary, then default, then the first
    // entry. In the first case the primary address stands second and still wins, and the white
    // space around its signature is trimmed while the markup inside is kept.
    const QList<Case> cases{
        {"primary over default",
         {QJsonObject{{"sendAsEmail", "a@x"}, {"isDefault", true}, {"signature", "Default"}},
          QJsonObject{{"sendAsEmail", "b@x"}, {"isPrimary", true}, {"signature", "\n Primary <b>sig</b> \n"}}},
         QStringLiteral("Primary <b>sig</b>")},
        {"default over the first",
         {QJsonObject{{"signature", "First"}}, QJsonObject{{"isDefault", true}, {"signature", "Second"}}},
         QStringLiteral("Second")},
        {"else the first", {QJsonObject{{"signature", "First"}}, QJsonObject{{"signature", "Second"}}}, QStringLiteral("First")},
        {"blank is none", {QJsonObject{{"isPrimary", true}, {"signature", " \r\n "}}}, std::nullopt},
        {"no addresses", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        gmail.sendAs = c.sendAs;
        EXPECT_EQ(runTask(GmailSession::gmailSignature("tok")), c.signature) << c.name;
    }
    EXPECT_EQ(gmail.requests("GET", "settings/sendAs").first().token, "tok");

    // One request, no retries, no sign-in refusal: only Google's status.
    gmail.clearRequests();
    gmail.script("GET", "settings/sendAs", FakeGmail::error(403, "Insufficient Permission"));
    EXPECT_EQ(expectThrow<GmailError>([&] { runTask(GmailSession::gmailSignature("tok")); }),
              GmailError::status(403, "Insufficient Permission"));
    gmail.script("GET", "settings/sendAs", FakeGmail::error(503, "busy"));
    EXPECT_THROW(runTask(GmailSession::gmailSignature("tok")), GmailError);
    // One request for the 403 and one for the 503 make two; a retry of the busy answer would make
    // more.
    EXPECT_EQ(gmail.count("GET", "settings/sendAs"), 2);
    // Status 200 with a body that is not JSON has to surface as a bad answer, not as a missing
    // signature.
    gmail.script("GET", "settings/sendAs", FakeGmail::Answer{200, "<html/>", {}});
    EXPECT_EQ(expectThrow<GmailError>([&] { runTask(GmailSession::gmailSignature("tok")); }), GmailError::badAnswer());
}
