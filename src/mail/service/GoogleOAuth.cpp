/*
 * Trades a Google refresh token for new access tokens and turns failures into errors with a text
 * for the user. refresh() builds the form fields, has MicrosoftOAuth shape the request and passes
 * the answer's body to tokens(), which either returns usable tokens or throws. The cache from
 * accessTokens() is separate: refresh() does not write to it.
 */
#include "mail/service/GoogleOAuth.h"

#include "mail/model/Localized.h"
#include "mail/service/MicrosoftOAuth.h"
#include "mail/service/OAuthAccessTokens.h"
#include "mail/service/ServiceAddresses.h"

namespace qb {

namespace {

QString googleErrorText(GoogleOAuthError::Case c, const QString &reason)
{
    using C = GoogleOAuthError::Case;
    switch (c) {
    case C::refused:
        return localized("Google refused the sign-in: %1", "Google refused the sign-in: %1",
                         "The placeholder is the reason Google gave, often in English.")
            .arg(reason);
    case C::notConfigured: return localized("Sign in with Google is not set up in this build.");
    case C::cancelled: return localized("Sign-in was cancelled.");
    case C::unexpectedRedirect: return localized("Google's answer could not be read. Try again.");
    case C::signInExpired: return localized("Google's sign-in has expired. Use Edit Account → Sign In Again.");
    }
    return {};
}

} // namespace

// The reason is passed on twice, raw and worked into the localized sentence; only the text for
// "refused" uses it.
GoogleOAuthError::GoogleOAuthError(Case c, QString reason)
    : SignInError(c, reason, googleErrorText(c, reason), QStringLiteral("GoogleOAuthError"))
{
}

QUrl GoogleOAuth::tokenEndpoint() { return QUrl(ServiceAddresses::current().googleToken); }

std::map<QString, QString> GoogleOAuth::clientFields(const QString &clientID, const QString &clientSecret)
{
    std::map<QString, QString> fields{{QStringLiteral("client_id"), clientID}};
    if (!clientSecret.isEmpty())
        fields.emplace(QStringLiteral("client_secret"), clientSecret);
    return fields;
}

QCoro::Task<OAuthTokens> GoogleOAuth::refresh(std::shared_ptr<HTTPClient> http, QString clientID, QString refreshToken,
                                              QString clientSecret)
{
    std::map<QString, QString> fields = clientFields(clientID, clientSecret);
    fields.emplace(QStringLiteral("refresh_token"), refreshToken);
    fields.emplace(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    HTTPRequest request = MicrosoftOAuth::tokenRequest(tokenEndpoint(), fields);
    const HTTPResponse response = co_await http->send(std::move(request));
    // The HTTP status is not looked at, since OAuth reports its errors in the body.
    co_return GoogleOAuth::tokens(response.body);
}

OAuthTokens GoogleOAuth::tokens(const QByteArray &body)
{
    OAuthTokens tokens = OAuthTokens::decode(body);
    if (tokens.error) {
        const QString &error = *tokens.error;
        if (error == u"invalid_grant")
            throw GoogleOAuthError::signInExpired();
        // Falls back to the error code, so the user sees some reason even without a description: a
        // bare "invalid_request" does not mention the refresh token and ends as
        // refused("invalid_request").
        const QString description = tokens.errorDescription.value_or(error);
        if (error == u"invalid_request" && description.contains(QLatin1String("refresh_token")))
            throw GoogleOAuthError::signInExpired();
        throw GoogleOAuthError::refused(description);
    }
    if (!tokens.accessToken)
        throw GoogleOAuthError::refused(
            localized("no access token", "no access token", "The reason shown after “refused the sign-in:”."));
    return tokens;
}

std::shared_ptr<OAuthAccessTokens> GoogleOAuth::accessTokens()
{
    // A function-local static is created on first use, once even with several threads, and all
    // callers share it.
    static const auto cache = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());
    return cache;
}

} // namespace qb
