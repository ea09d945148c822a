#pragma once

#include "platform/base/Async.h"
#include "platform/base/AsyncChannel.h"
#include "platform/base/Clocks.h"
#include "platform/imap/ImapConnection.h"
#include "platform/imap/ImapEvent.h"

namespace qb::imap {

// IDLE (RFC 2177) on a connection of its own: renewed after a while, NOOP
// after each IDLE, polling with NOOP where the server has no IDLE, and
// reconnecting with back-off after a loss. Events (ImapEvent) arrive on
// `events()`, which ends after `done()`; after each reconnect comes one
// `Reconnected` event, since what changed in the gap went unannounced.
class ImapIdle : public std::enable_shared_from_this<ImapIdle> {
public:
    // Connects (the connection must be set up to sign in on its own), selects
    // `mailbox` read-only and enters IDLE; fails with the server's refusal.
    static QCoro::Task<std::shared_ptr<ImapIdle>> start(std::shared_ptr<ImapConnection> connection, QString mailbox,
                                                        ImapIdleSettings settings, CancellationToken token = {});
    ~ImapIdle();

    AsyncChannel<ImapIdleEvent> events() const { return m_events; }
    // Ends IDLE (DONE, then LOGOUT) and the event stream. Never throws.
    QCoro::Task<void> done();
    // Leaves IDLE and enters it again now (with the NOOP between them), as
    // the renewal does when its interval is up.
    void renew();
    // Another connection heard the mailbox change: unless this watch tells
    // of a change too within the settings' heardGrace, it is renewed.
    void heardElsewhere();
    bool isRunning() const { return !m_loop.isFinished(); }
    std::shared_ptr<ImapConnection> connection() const { return m_connection; }

private:
    struct Phase;
    ImapIdle(std::shared_ptr<ImapConnection> c, QString mailbox, ImapIdleSettings s);
    void forward(ImapResponse &r);
    QCoro::Task<void> enterIdle(std::shared_ptr<Phase> phase);
    QCoro::Task<void> leaveIdle(std::shared_ptr<Phase> phase);
    QCoro::Task<void> loop(CancellationToken token);
    QCoro::Task<void> pollOnce();

    std::shared_ptr<ImapConnection> m_connection;
    QString m_mailbox;
    ImapIdleSettings m_settings;
    AsyncChannel<ImapIdleEvent> m_events;
    std::shared_ptr<Phase> m_phase;
    std::shared_ptr<Wakeup> m_stopWake;
    bool m_stopping = false;
    TaskHandle m_loop;
    // When this watch last told of a change, and last renewed for news
    // heard elsewhere; the look that follows news heard elsewhere.
    std::optional<ContinuousClock::time_point> m_toldAt;
    std::optional<ContinuousClock::time_point> m_renewedForNewsAt;
    TaskHandle m_heardLook;
};

} // namespace qb::imap
