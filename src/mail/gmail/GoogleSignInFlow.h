#pragma once

// Signs a person in with Google once, when a Gmail account is added or signed
// in again: Google's sign-in page opens in the system browser, which comes
// back to a loopback address of ours (RFC 8252) with the authorization code;
// the code is exchanged with PKCE for a refresh token, and the signed-in
// address comes from the id token. A "Desktop app" client's secret goes
// along when the build has one (Google asks for it, though an installed
// application can't keep it). Nothing is kept: access tokens are refreshed
// later through GoogleOAuth.

#include "mail/service/BrowserSignIn.h"
#include "mail/service/GoogleOAuth.h"
#include "platform/base/Cancellation.h"
#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace qb {

// The requests and answers of Google's authorization code flow.
struct GoogleSignIn {
    QString clientID;
    // Where the sign-in page sends the browser back: the loopback address
    // the flow listens on.
    QString redirectURI;
    // The build's client secret, sent at the code exchange when not empty.
    QString clientSecret;

    // Full access to the mailbox, and the address in the id token.
    static const QString &scope();
    // The path of the loopback address.
    static const QString &redirectPath();

    // Google's sign-in page: client_id, redirect_uri, response_type,
    // scope, code_challenge, code_challenge_method, state, access_type,
    // prompt, and login_hint last when one is given.
    QUrl authorizationURL(const QString &codeChallenge, const QString &state,
                          const std::optional<QString> &loginHint = std::nullopt) const;
    HTTPRequest codeExchangeRequest(const QString &code, const QString &codeVerifier) const;

    // The code of the address the browser came back to. Throws
    // unexpectedRedirect for a missing or different state (looked at first)
    // or a missing code, refused with Google's error.
    static QString code(const QUrl &redirect, const QString &expectedState);
    // The "email" claim of an id token.
    static std::optional<QString> email(const QString &idToken);
};

class GoogleSignInFlow {
public:
    using Opener = BrowserOpener;

    using Result = BrowserSignInResult;

    explicit GoogleSignInFlow(QString clientID, std::shared_ptr<HTTPClient> http = nullptr,
                              Opener opener = systemBrowser(), QString clientSecret = QString());

    // Throws GoogleOAuthError (notConfigured before anything opens; cancelled
    // when the caller cancels or the browser does not come back within
    // `browserLimit`; refused without a refresh token and an address),
    // transport errors of the exchange unchanged.
    QCoro::Task<Result> signIn(std::optional<QString> loginHint, CancellationToken token = {}) const;

    std::chrono::milliseconds browserLimit{15 * 60 * 1000};

private:
    QString m_clientID;
    QString m_clientSecret;
    std::shared_ptr<HTTPClient> m_http;
    Opener m_opener;
};

} // namespace qb
