/*
 * Hands out access tokens from memory and refreshes one when it is missing or close to expiry. The
 * Microsoft and Google entry points differ only in the refresh function they build; the shared
 * coroutine does the lookup, the request and the storing. Entries stay under the refresh token the
 * caller passed in, even after the provider has replaced it. Nothing here locks, so calls must not
 * run on several threads at once.
 */
#include "mail/service/OAuthAccessTokens.h"

#include "mail/service/GoogleOAuth.h"
#include "mail/service/MicrosoftOAuth.h"

namespace qb {

// Held by shared pointer so that a running refresh keeps it alive after the cache object is
// destroyed.
struct OAuthAccessTokens::State {
    std::shared_ptr<HTTPClient> http;
    std::map<QString, Entry> entries;
    std::function<ContinuousClock::time_point()> now = [] { return ContinuousClock::now(); };
};

OAuthAccessTokens::OAuthAccessTokens(std::shared_ptr<HTTPClient> http) : m_state(std::make_shared<State>())
{
    m_state->http = std::move(http);
}

void OAuthAccessTokens::setClock(std::function<ContinuousClock::time_point()> now) { m_state->now = std::move(now); }

std::optional<OAuthAccessTokens::Entry> OAuthAccessTokens::entry(const QString &refreshToken) const
{
    const auto it = m_state->entries.find(refreshToken);
    if (it == m_state->entries.end())
        return std::nullopt;
    return it->second;
}

void OAuthAccessTokens::forget(const QString &accessToken)
{
    // Drops the access token but keeps the entry, so the next request for that purpose refreshes
    // with the latest refresh token.
    for (auto &[refreshToken, entry] : m_state->entries)
        std::erase_if(entry.accessTokens, [&](const auto &slot) { return slot.second.token == accessToken; });
}

namespace {

QCoro::Task<OAuthTokens> refreshMicrosoft(std::shared_ptr<HTTPClient> http, QString clientID, bool forGraph,
                                          QString refreshToken)
{
    MicrosoftOAuth oauth;
    oauth.clientID = clientID;
    HTTPRequest request =
        oauth.refreshRequest(refreshToken, forGraph ? MicrosoftOAuth::graphScopes() : MicrosoftOAuth::mailScopes());
    const HTTPResponse response = co_await http->send(std::move(request));
    co_return MicrosoftOAuth::readTokens(response.body);
}

} // namespace

QCoro::Task<QString> OAuthAccessTokens::microsoftToken(QString refreshToken, QString purpose, Rotation rotation,
                                                       QString clientID, bool forGraph)
{
    // Captures copies, because the refresh can still be running after this function has returned
    // its task.
    Refresh refresh = [clientID, forGraph](std::shared_ptr<HTTPClient> http, QString current) {
        return refreshMicrosoft(std::move(http), clientID, forGraph, std::move(current));
    };
    return token(m_state, std::move(refreshToken), std::move(purpose), std::move(rotation), std::move(refresh));
}

QCoro::Task<QString> OAuthAccessTokens::googleToken(QString refreshToken, QString purpose, Rotation rotation,
                                                    QString clientID, QString clientSecret)
{
    Refresh refresh = [clientID, clientSecret](std::shared_ptr<HTTPClient> http, QString current) {
        return GoogleOAuth::refresh(std::move(http), clientID, std::move(current), clientSecret);
    };
    return token(m_state, std::move(refreshToken), std::move(purpose), std::move(rotation), std::move(refresh));
}

QCoro::Task<QString> OAuthAccessTokens::token(std::shared_ptr<State> state, QString refreshToken, QString purpose,
                                              Rotation rotation, Refresh refresh)
{
    QString current = refreshToken;
    // Copies, not references into the map, since other calls may change the entry while the
    // request is awaited.
    std::map<QString, AccessToken> tokens;
    if (const auto it = state->entries.find(refreshToken); it != state->entries.end()) {
        current = it->second.refreshToken;
        tokens = it->second.accessTokens;
    }
    if (const auto it = tokens.find(purpose); it != tokens.end() && it->second.expires > state->now())
        co_return it->second.token;

    // If this throws, the stored entry stays as it was and `rotation` is not called.
    const OAuthTokens answer = co_await refresh(state->http, current);
    const QString accessToken = answer.accessToken.value_or(QString());
    const qint64 lifetime = answer.expiresIn.value_or(3600);
    // The minute taken off keeps a token from running out on its way to the server: 3600 seconds
    // are used for 3540. A lifetime of 60 or less still serves this caller, but the next call
    // refreshes again.
    const auto expires = state->now() + std::chrono::seconds(lifetime) - std::chrono::seconds(60);
    tokens[purpose] = AccessToken{accessToken, expires};
    // Only a new, non-empty refresh token is reported. If the caller holds R1 and the answer
    // brings R2, the entry under R1 stores R2, and the next refresh for R1 sends R2.
    if (answer.refreshToken && !answer.refreshToken->isEmpty() && *answer.refreshToken != current) {
        current = *answer.refreshToken;
        if (rotation)
            rotation(current);
    }
    // Built from what was read before the request: a concurrent refresh for
    // another purpose may be overwritten and is fetched again on its next use.
    state->entries[refreshToken] = Entry{current, std::move(tokens)};
    co_return accessToken;
}

} // namespace qb
