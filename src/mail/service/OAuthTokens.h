#pragma once

// The pieces of OAuth 2.0 that Microsoft and Google sign-in share: a token
// endpoint's answer, the claims of an OpenID Connect id token, and PKCE
// (RFC 7636, method S256).

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace qb {

// A token endpoint's JSON answer. Every field is optional; a key that is
// absent or null leaves its field empty, unknown keys are ignored.
struct OAuthTokens {
    std::optional<QString> accessToken;      // "access_token"
    std::optional<qint64> expiresIn;         // "expires_in", seconds
    std::optional<QString> refreshToken;     // "refresh_token"
    std::optional<QString> idToken;          // "id_token"
    std::optional<QString> error;            // "error"
    std::optional<QString> errorDescription; // "error_description"

    // Throws DecodingError when the body is no JSON object or a known key
    // has a value of the wrong type ("expires_in" as text fails the whole).
    static OAuthTokens decode(const QByteArray &body);
};

// A provider's error code ("access_denied", "invalid_grant", "AADSTS50076")
// as it may go to the log. Codes are short words; anything else is left out,
// like every error description, which can name the account.
QString oauthErrorCodeForLog(const QString &code);

// The claims object of an id token (header and signature are not looked at
// and nothing is verified); nothing when the token cannot be read.
std::optional<QJsonObject> idTokenClaims(const QString &idToken);

// A new code verifier: 64 characters drawn uniformly from the 66 unreserved
// characters of RFC 3986 with the system's secure random source.
QString pkceVerifier();

// The S256 challenge of a verifier: base64url of its SHA-256, no padding.
QString pkceChallenge(const QString &verifier);

} // namespace qb
