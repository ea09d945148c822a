#pragma once

// Receives the browser's return from an OAuth sign-in on a loopback address
// (RFC 8252): a listener on 127.0.0.1 with a port the system picks, which
// takes the first GET of its path that carries the sign-in's state and
// answers it with a page that tells the user to go back to the app. Any
// local process can reach the port: requests without that state are turned
// away and the listener waits on. The redirect carries no secret but the
// one-time code, which is useless without the verifier that never leaves
// the app.

#include "platform/base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace qb {

class LoopbackRedirect {
public:
    // Listens at once for a GET of `path` whose first "state" query item is
    // `state`; throws qb::Error when no loopback port can be had.
    static std::shared_ptr<LoopbackRedirect> listen(const QString &path, const QString &state);
    ~LoopbackRedirect();

    // "http://127.0.0.1:<port><path>"
    QString redirectURI() const;
    quint16 port() const;

    // The address the browser came back to with the state, query included;
    // nothing when the time ran out. Throws CancelledError when cancelled.
    QCoro::Task<std::optional<QUrl>> wait(std::chrono::milliseconds limit, CancellationToken token = {});
    void close();

    struct State;

private:
    LoopbackRedirect() = default;
    std::shared_ptr<State> m_state;
};

} // namespace qb
