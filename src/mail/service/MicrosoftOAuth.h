#pragma once

// Microsoft's identity platform (v2.0 endpoints, "common" tenant) for a
// public client: authorization code with PKCE, no client secret. Builds the
// requests, reads the redirect and the token answers, and words every
// refusal as a MicrosoftOAuthError. Also the admin-consent request that some
// organisations need before their members can sign in.

#include "mail/model/SignInHelp.h"
#include "mail/service/OAuthTokens.h"
#include "mail/service/SignInError.h"
#include "platform/network/HTTPClient.h"

#include <QString>
#include <QUrl>
#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class OAuthAccessTokens;

enum class MicrosoftOAuthErrorCase { refused, notConfigured, cancelled, unexpectedRedirect, signInExpired, consentNeeded };

class MicrosoftOAuthError : public SignInError<MicrosoftOAuthErrorCase> {
public:
    using Case = MicrosoftOAuthErrorCase;

    static MicrosoftOAuthError refused(const QString &reason) { return MicrosoftOAuthError(Case::refused, reason); }
    static MicrosoftOAuthError notConfigured() { return MicrosoftOAuthError(Case::notConfigured); }
    static MicrosoftOAuthError cancelled() { return MicrosoftOAuthError(Case::cancelled); }
    static MicrosoftOAuthError unexpectedRedirect() { return MicrosoftOAuthError(Case::unexpectedRedirect); }
    static MicrosoftOAuthError signInExpired() { return MicrosoftOAuthError(Case::signInExpired); }
    static MicrosoftOAuthError consentNeeded() { return MicrosoftOAuthError(Case::consentNeeded); }

    friend bool operator==(const MicrosoftOAuthError &a, const MicrosoftOAuthError &b) { return a.sameAs(b); }

private:
    explicit MicrosoftOAuthError(Case c, QString reason = {});
};

struct MicrosoftOAuth {
    QString clientID;
    // Where the sign-in page sends the browser back: the loopback address the
    // sign-in flow listens on. Only the authorization and the code exchange
    // carry it; a refresh does not.
    QString redirectURI;
    // The scope of the authorization request.
    QString authorizeScopes = mailScopes();

    // IMAP and SMTP through Outlook, with a refresh token and the address.
    static const QString &mailScopes();
    // Reading and sending through Microsoft Graph, with a refresh token.
    static const QString &graphScopes();
    // What the account sheet asks for: the mail scopes and Graph's two mail
    // permissions, seven words in all.
    static const QString &signInScopes();

    static QUrl authorizeEndpoint();
    static QUrl tokenEndpoint();

    QUrl authorizationURL(const QString &codeChallenge, const QString &state,
                          const std::optional<QString> &loginHint = std::nullopt) const;
    // Always asks for the mail scopes, whatever `authorizeScopes` holds.
    HTTPRequest codeExchangeRequest(const QString &code, const QString &codeVerifier) const;
    HTTPRequest refreshRequest(const QString &refreshToken, const QString &scope) const;

    // A form POST (60 s, fields sorted by name, values percent-encoded).
    static HTTPRequest tokenRequest(const QUrl &endpoint, const std::map<QString, QString> &fields);
    // The code of a redirect; throws unexpectedRedirect for a missing or
    // different state (looked at first) or a missing code, refused for
    // Microsoft's error.
    static QString authorizationCode(const QUrl &redirect, const QString &expectedState);
    // A token answer; throws the decoder's error unchanged, or the
    // MicrosoftOAuthError the answer's error stands for.
    static OAuthTokens readTokens(const QByteArray &body);
    // "email", "preferred_username" or "upn", the first that holds an "@".
    static std::optional<QString> signedInAddress(const QString &idToken);

    // The process-wide cache of Microsoft access tokens.
    static std::shared_ptr<OAuthAccessTokens> accessTokens();

    // ---- admin consent ----
    static bool needsAdminConsent(const std::exception &error);
    static std::optional<QUrl> adminConsentURL(const QString &clientID, const QString &address);
    static std::optional<QUrl> adminConsentMail(const QString &clientID, const QString &address, const QString &appName);
    static std::optional<SignInFailure::Help> adminConsentOffer(const QString &clientID, const QString &address);
    static QString adminConsentExplanation();
};

} // namespace qb
