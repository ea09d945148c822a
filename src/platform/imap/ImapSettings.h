#pragma once

#include "platform/base/Hosts.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace qb::imap {

using namespace std::chrono_literals;

using qb::isLoopbackHost;

// How to reach a server. Certificate checks are on unless the caller turns
// them off, which is honoured only for a loopback host (isLoopbackHost).
struct ImapServerSettings {
    // Tls: TLS from the start. StartTls: plain, then STARTTLS before anything
    // else; the connection fails (and closes) when that does. None: no
    // encryption at all, only for a loopback host (a local bridge or test
    // server; refused for any other): the one case where credentials go
    // unencrypted.
    enum class Security { Tls, StartTls, None };
    QString host;
    quint16 port = 993;
    Security security = Security::Tls;
    bool verifyCertificates = true;
    // Extra trusted roots (tests use a self-signed one).
    QList<QSslCertificate> trustedCertificates;
    qint64 responseLimit = 1024 * 1024;
    std::chrono::milliseconds connectTimeout = 30s;
    std::chrono::milliseconds commandTimeout = 30s;
};

// The sign-in a server object keeps for its own connections to sign in again.
struct ImapAuthentication {
    enum class Method { None, Login, XOAuth2 };
    Method method = Method::None;
    QString user;
    QString password;
    std::function<QCoro::Task<QString>()> tokenSource;
};

// IDLE settings of a watch.
struct ImapIdleSettings {
    std::chrono::milliseconds renewInterval = 285s;
    std::chrono::milliseconds noopInterval = 120s; // polling when the server lacks IDLE
    bool noopAfterIdle = true;
    std::chrono::milliseconds noopDelay = 500ms;
    std::chrono::milliseconds doneTimeout = 15s;
    std::chrono::milliseconds reconnectFirstDelay = 1s;
    std::chrono::milliseconds reconnectLongestDelay = 120s;
    // While the watch has been away less than `reconnectEarlyFor`, the pauses
    // grow no longer than `reconnectEarlyLongestDelay`: a server back from a
    // restart is found within seconds.
    std::chrono::milliseconds reconnectEarlyLongestDelay = 10s;
    std::chrono::milliseconds reconnectEarlyFor = 600s;
    double reconnectJitter = 0.2;
    // News of the mailbox heard on another connection while the watch said
    // nothing within `heardGrace` of it renews the watch, at most once per
    // `heardRenewGap`: some servers (Courier) tell an idling connection
    // nothing more after a flood of changes.
    std::chrono::milliseconds heardGrace = 5s;
    std::chrono::milliseconds heardRenewGap = 60s;
};

} // namespace qb::imap
