#pragma once

// Turns a refresh token into a current access token: answers from memory
// while the token it has is good (until 60 s before its stated lifetime
// ends), refreshes otherwise, and follows a rotation of the refresh token by
// telling its caller the new one. One instance per provider, for the life of
// the process; nothing is written to disk.

#include "mail/service/OAuthTokens.h"
#include "platform/base/Clocks.h"
#include "platform/network/HTTPClient.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qb {

class OAuthAccessTokens {
public:
    using Rotation = std::function<void(const QString &newRefreshToken)>;

    explicit OAuthAccessTokens(std::shared_ptr<HTTPClient> http);

    // `purpose` names the slot ("mail", "graph"); `forGraph` alone chooses the scope.
    QCoro::Task<QString> microsoftToken(QString refreshToken, QString purpose, Rotation rotation, QString clientID,
                                        bool forGraph);
    // `clientSecret`: the build's Google client secret, sent when not empty.
    QCoro::Task<QString> googleToken(QString refreshToken, QString purpose, Rotation rotation, QString clientID,
                                     QString clientSecret = QString());

    // The clock tokens expire on (tests move it).
    void setClock(std::function<ContinuousClock::time_point()> now);

    struct AccessToken {
        QString token;
        ContinuousClock::time_point expires;
    };
    struct Entry {
        QString refreshToken; // the newest one known; differs from the key after a rotation
        std::map<QString, AccessToken> accessTokens;
    };
    // The entry kept for a refresh token, as callers presented it.
    std::optional<Entry> entry(const QString &refreshToken) const;
    // Drops a cached access token that a server refused, so that the next
    // request for it refreshes.
    void forget(const QString &accessToken);

private:
    struct State;
    using Refresh = std::function<QCoro::Task<OAuthTokens>(std::shared_ptr<HTTPClient>, QString currentRefreshToken)>;
    static QCoro::Task<QString> token(std::shared_ptr<State> state, QString refreshToken, QString purpose,
                                      Rotation rotation, Refresh refresh);
    std::shared_ptr<State> m_state;
};

} // namespace qb
