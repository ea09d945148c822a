#pragma once

// Google sign-in's token refresh and its errors; the access tokens it gives
// are kept by the Google instance of OAuthAccessTokens.

#include "mail/service/OAuthTokens.h"
#include "mail/service/SignInError.h"
#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <map>
#include <memory>

namespace qb {

class OAuthAccessTokens;

enum class GoogleOAuthErrorCase { refused, notConfigured, cancelled, unexpectedRedirect, signInExpired };

class GoogleOAuthError : public SignInError<GoogleOAuthErrorCase> {
public:
    using Case = GoogleOAuthErrorCase;

    static GoogleOAuthError refused(const QString &reason) { return GoogleOAuthError(Case::refused, reason); }
    static GoogleOAuthError notConfigured() { return GoogleOAuthError(Case::notConfigured); }
    static GoogleOAuthError cancelled() { return GoogleOAuthError(Case::cancelled); }
    static GoogleOAuthError unexpectedRedirect() { return GoogleOAuthError(Case::unexpectedRedirect); }
    static GoogleOAuthError signInExpired() { return GoogleOAuthError(Case::signInExpired); }

    friend bool operator==(const GoogleOAuthError &a, const GoogleOAuthError &b) { return a.sameAs(b); }

private:
    explicit GoogleOAuthError(Case c, QString reason = {});
};

struct GoogleOAuth {
    static QUrl tokenEndpoint();

    // Posts "client_id", "refresh_token" and "grant_type" = "refresh_token"
    // (no scope), with "client_secret" when the build's client has one, and
    // reads the answer. "invalid_grant", and an "invalid_request" about the
    // refresh token, give signInExpired; other errors and an answer without
    // access token give refused. Transport and decoding failures are thrown
    // unchanged.
    static QCoro::Task<OAuthTokens> refresh(std::shared_ptr<HTTPClient> http, QString clientID, QString refreshToken,
                                            QString clientSecret = QString());
    // The client's fields of a token request: "client_id", and
    // "client_secret" unless it is empty. Google gives a "Desktop app"
    // client a secret and asks for it at the token endpoint, though an
    // installed application can't keep it secret.
    static std::map<QString, QString> clientFields(const QString &clientID, const QString &clientSecret);
    // A token answer as refresh() reads it (the sign-in's code exchange too).
    static OAuthTokens tokens(const QByteArray &body);

    // The process-wide cache of Google access tokens.
    static std::shared_ptr<OAuthAccessTokens> accessTokens();
};

} // namespace qb
