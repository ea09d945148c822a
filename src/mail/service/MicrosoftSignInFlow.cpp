/*
 * Runs one browser sign-in from start to end as a coroutine: it opens the page, waits for the
 * redirect, exchanges the code and reduces the tokens to an address and a refresh token. Each run
 * works on its own copies, so sign-ins share no OAuth settings.
 */
#include "mail/service/MicrosoftSignInFlow.h"

#include "mail/model/Localized.h"

namespace qb {

MicrosoftSignInFlow::MicrosoftSignInFlow(MicrosoftOAuth oauth, std::shared_ptr<HTTPClient> http, Opener opener)
    : m_oauth(std::move(oauth)), m_http(http ? std::move(http) : std::make_shared<URLSessionHTTPClient>()),
      m_opener(std::move(opener))
{
}

namespace {

// Parameters are taken by value because they must outlive each suspension, even if the flow object
// is gone by then.
QCoro::Task<MicrosoftSignInFlow::Result> run(MicrosoftOAuth oauth, std::shared_ptr<HTTPClient> http,
                                             MicrosoftSignInFlow::Opener opener, std::chrono::milliseconds limit,
                                             std::optional<QString> loginHint, CancellationToken token)
{
    if (oauth.clientID.isEmpty())
        throw MicrosoftOAuthError::notConfigured();
    BrowserSignIn browser(QStringLiteral("/oauth/microsoft"));
    // Must be set before the page is built; the exchange below sends the same address.
    oauth.redirectURI = browser.redirectURI();
    const QUrl page = oauth.authorizationURL(browser.codeChallenge(), browser.state, loginHint);
    const auto callback = co_await browser.callback(page, opener, limit, token, "microsoft");
    if (!callback)
        throw MicrosoftOAuthError::cancelled();

    const QString code = MicrosoftOAuth::authorizationCode(*callback, browser.state);
    const HTTPResponse response = co_await http->send(oauth.codeExchangeRequest(code, browser.verifier));
    const OAuthTokens tokens = MicrosoftOAuth::readTokens(response.body);
    // Both are needed: the refresh token to stay signed in, the ID token to learn the address.
    if (tokens.refreshToken && tokens.idToken) {
        if (const auto address = MicrosoftOAuth::signedInAddress(*tokens.idToken))
            co_return MicrosoftSignInFlow::Result{*address, *tokens.refreshToken};
    }
    throw MicrosoftOAuthError::refused(localized("Microsoft did not return a long-lived sign-in"));
}

} // namespace

QCoro::Task<MicrosoftSignInFlow::Result> MicrosoftSignInFlow::signIn(std::optional<QString> loginHint,
                                                                     CancellationToken token) const
{
    return run(m_oauth, m_http, m_opener, browserLimit, std::move(loginHint), std::move(token));
}

} // namespace qb
