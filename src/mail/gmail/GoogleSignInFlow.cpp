/*
 * Signs a Google account in through the browser and yields its address and refresh token.
 * GoogleSignIn builds the two requests and reads the redirect, while run() takes them in order:
 * open the authorization page, wait for the callback, check it, and exchange the code for tokens.
 * One BrowserSignIn supplies the redirect address, state, challenge and verifier, so the values in
 * both requests belong together. Each way of failing ends in an exception.
 */
#include "mail/gmail/GoogleSignInFlow.h"

#include "mail/gmail/GmailAddresses.h"
#include "mail/model/Localized.h"
#include "mail/service/BrowserSignIn.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthTokens.h"
#include "platform/base/Logging.h"

#include <QUrlQuery>

namespace qb {

namespace {

// Also encodes the characters that separate parts of a URL: "/oauth2redirect" becomes
// "%2Foauth2redirect".
QString percentEncoded(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// The value of the first query item of that name, or nothing.
std::optional<QString> queryItem(const QUrlQuery &query, const QString &name)
{
    // The items are split while still encoded and decoded only afterwards, so an encoded "&" or
    // "=" inside a value stays part of it: "a%26b" comes out as "a&b".
    for (const auto &[key, value] : query.queryItems(QUrl::FullyEncoded))
        if (QUrl::fromPercentEncoding(key.toUtf8()) == name)
            return QUrl::fromPercentEncoding(value.toUtf8());
    return std::nullopt;
}

} // namespace

const QString &GoogleSignIn::scope()
{
    static const QString value = QStringLiteral("https://mail.google.com/ email");
    return value;
}

const QString &GoogleSignIn::redirectPath()
{
    static const QString value = QStringLiteral("/oauth2redirect");
    return value;
}

QUrl GoogleSignIn::authorizationURL(const QString &codeChallenge, const QString &state,
                                    const std::optional<QString> &loginHint) const
{
    // Offline access together with the consent prompt asks Google for a refresh token, even from a
    // user who has agreed before. run() cannot succeed without one.
    QList<std::pair<QString, QString>> items{
        {QStringLiteral("client_id"), clientID},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("scope"), scope()},
        {QStringLiteral("code_challenge"), codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), state},
        {QStringLiteral("access_type"), QStringLiteral("offline")},
        {QStringLiteral("prompt"), QStringLiteral("consent")},
    };
    if (loginHint)
        items.append({QStringLiteral("login_hint"), *loginHint});
    QStringList query;
    for (const auto &[name, value] : items)
        query.append(name + QLatin1Char('=') + percentEncoded(value));
    // The values are encoded already, so the URL is parsed strictly and QUrl does not try to
    // repair it.
    return QUrl(GmailAddresses::current().authorization + QLatin1Char('?') + query.join(QLatin1Char('&')),
                QUrl::StrictMode);
}

// Google compares these fields with the first request: the verifier must match the challenge sent
// there, and the redirect address must be the same one. clientFields() goes in first, and emplace
// does not replace a field it has already set.
HTTPRequest GoogleSignIn::codeExchangeRequest(const QString &code, const QString &codeVerifier) const
{
    std::map<QString, QString> fields = GoogleOAuth::clientFields(clientID, clientSecret);
    fields.emplace(QStringLiteral("code"), code);
    fields.emplace(QStringLiteral("code_verifier"), codeVerifier);
    fields.emplace(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    fields.emplace(QStringLiteral("redirect_uri"), redirectURI);
    return MicrosoftOAuth::tokenRequest(GoogleOAuth::tokenEndpoint(), fields);
}

QString GoogleSignIn::code(const QUrl &redirect, const QString &expectedState)
{
    const QUrlQuery query(redirect);
    // The state first: only then is an error Google's and its text fit to show.
    const auto state = queryItem(query, QStringLiteral("state"));
    if (!state || *state != expectedState)
        throw GoogleOAuthError::unexpectedRedirect();
    // An empty error item does not count as a refusal; the code below then decides.
    if (const auto error = queryItem(query, QStringLiteral("error")); error && !error->isEmpty()) {
        qCInfo(lcMail).noquote() << "google sign-in: refused:" << oauthErrorCodeForLog(*error);
        throw GoogleOAuthError::refused(*error);
    }
    // A redirect with the right state but neither an error nor a code is treated like one that was
    // not expected.
    const auto code = queryItem(query, QStringLiteral("code"));
    if (!code || code->isEmpty())
        throw GoogleOAuthError::unexpectedRedirect();
    return *code;
}

// Gives nothing if the token's claims cannot be read or the email claim is not a string, which
// run() treats as a failed sign-in.
std::optional<QString> GoogleSignIn::email(const QString &idToken)
{
    const auto claims = idTokenClaims(idToken);
    if (!claims)
        return std::nullopt;
    const QJsonValue value = claims->value(QLatin1String("email"));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

GoogleSignInFlow::GoogleSignInFlow(QString clientID, std::shared_ptr<HTTPClient> http, Opener opener,
                                   QString clientSecret)
    : m_clientID(std::move(clientID)), m_clientSecret(std::move(clientSecret)),
      m_http(http ? std::move(http) : std::make_shared<URLSessionHTTPClient>()), m_opener(std::move(opener))
{
}

namespace {

// A free function that takes everything by value, so the sign-in can go on in its own coroutine
// frame even if the GoogleSignInFlow that started it is gone.
QCoro::Task<GoogleSignInFlow::Result> run(QString clientID, QString clientSecret, std::shared_ptr<HTTPClient> http,
                                          GoogleSignInFlow::Opener opener, std::chrono::milliseconds limit,
                                          std::optional<QString> loginHint, CancellationToken token)
{
    if (clientID.isEmpty())
        throw GoogleOAuthError::notConfigured();
    // Has to live until the code exchange: its state is compared with the callback, and its
    // verifier is sent with the code.
    BrowserSignIn browser(GoogleSignIn::redirectPath());
    const GoogleSignIn signIn{clientID, browser.redirectURI(), clientSecret};
    const QUrl page = signIn.authorizationURL(browser.codeChallenge(), browser.state, loginHint);
    const auto callback = co_await browser.callback(page, opener, limit, token, "google");
    if (!callback)
        throw GoogleOAuthError::cancelled();

    const QString code = GoogleSignIn::code(*callback, browser.state);
    const HTTPResponse response = co_await http->send(signIn.codeExchangeRequest(code, browser.verifier));
    const OAuthTokens tokens = GoogleOAuth::tokens(response.body);
    // A result needs all three: a refresh token, an id token and an address in it. If one is
    // absent, control falls through to the refusal below, so no account is returned without an
    // address or a lasting sign-in.
    if (tokens.refreshToken && tokens.idToken) {
        if (const auto address = GoogleSignIn::email(*tokens.idToken))
            co_return GoogleSignInFlow::Result{*address, *tokens.refreshToken};
    }
    throw GoogleOAuthError::refused(localized("Google did not return a long-lived sign-in"));
}

} // namespace

QCoro::Task<GoogleSignInFlow::Result> GoogleSignInFlow::signIn(std::optional<QString> loginHint,
                                                               CancellationToken token) const
{
    return run(m_clientID, m_clientSecret, m_http, m_opener, browserLimit, std::move(loginHint), std::move(token));
}

} // namespace qb
