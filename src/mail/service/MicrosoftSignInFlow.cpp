#include "mail/service/MicrosoftSignInFlow.h"

#include "mail/model/Localized.h"
#include "mail/service/LoopbackRedirect.h"

#include <QDesktopServices>
#include <QUuid>

namespace qb {

MicrosoftSignInFlow::Opener MicrosoftSignInFlow::systemBrowser()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

MicrosoftSignInFlow::MicrosoftSignInFlow(MicrosoftOAuth oauth, std::shared_ptr<HTTPClient> http, Opener opener)
    : m_oauth(std::move(oauth)), m_http(http ? std::move(http) : std::make_shared<URLSessionHTTPClient>()),
      m_opener(std::move(opener))
{
}

namespace {

QCoro::Task<MicrosoftSignInFlow::Result> run(MicrosoftOAuth oauth, std::shared_ptr<HTTPClient> http,
                                             MicrosoftSignInFlow::Opener opener, std::chrono::milliseconds limit,
                                             std::optional<QString> loginHint, CancellationToken token)
{
    if (oauth.clientID.isEmpty())
        throw MicrosoftOAuthError::notConfigured();
    const QString verifier = pkceVerifier();
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString challenge = pkceChallenge(verifier);

    const auto redirect = LoopbackRedirect::listen(QStringLiteral("/oauth/microsoft"));
    oauth.redirectURI = redirect->redirectURI();
    if (!opener || !opener(oauth.authorizationURL(challenge, state, loginHint)))
        throw Error(localized("The browser could not be opened for the sign-in."),
                    QStringLiteral("microsoft sign-in: the browser did not open"));

    std::optional<QUrl> callback;
    try {
        callback = co_await redirect->wait(limit, token);
    } catch (const CancelledError &) {
    }
    redirect->close();
    if (!callback)
        throw MicrosoftOAuthError::cancelled();

    const QString code = MicrosoftOAuth::authorizationCode(*callback, state);
    const HTTPResponse response = co_await http->send(oauth.codeExchangeRequest(code, verifier));
    const OAuthTokens tokens = MicrosoftOAuth::readTokens(response.body);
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
