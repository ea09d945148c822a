/*
 * Watches one mailbox over its own connection and reports what the server announces as a stream of
 * events. start() connects, selects and enters the first IDLE, so early failures reach its caller;
 * loop() then takes over that IDLE and keeps renewing, polling and reconnecting. Each IDLE runs as
 * a separate coroutine that reports through a shared Phase, while `m_stopWake` ends the loop's
 * current wait for a renewal, a stop or a lost command. done() must be awaited for an orderly end.
 */
#include "platform/imap/ImapIdle.h"

#include "platform/base/Logging.h"
#include "platform/imap/ImapErrors.h"

#include <QRandomGenerator>

namespace qb::imap {

// One IDLE command in flight.
struct ImapIdle::Phase {
    // A wake here does not prove that IDLE began; waiters check `error` and `idling` afterwards.
    std::shared_ptr<Wakeup> started = Wakeup::create(); // "+ idling" or the command's end
    std::shared_ptr<Wakeup> ended = Wakeup::create();   // the command's end
    bool idling = false;
    bool finished = false;
    std::exception_ptr error;
};

ImapIdle::ImapIdle(std::shared_ptr<ImapConnection> c, QString mailbox, ImapIdleSettings s)
    : m_connection(std::move(c)), m_mailbox(std::move(mailbox)), m_settings(s)
{
}

ImapIdle::~ImapIdle()
{
    m_loop.cancel();
    m_heardLook.cancel();
    m_events.finish();
}

void ImapIdle::forward(ImapResponse &r)
{
    if (auto e = eventFor(r, m_mailbox)) {
        // heardElsewhere() compares this time with other connections' news to judge whether the
        // watch still hears.
        m_toldAt = ContinuousClock::now();
        m_events.send(std::move(*e));
    }
}

QCoro::Task<void> ImapIdle::enterIdle(std::shared_ptr<Phase> phase)
{
    // Runs the IDLE command to its end; `phase` tells the loop how it goes.
    std::weak_ptr<ImapIdle> weak = weak_from_this();
    // This coroutine can outlive the watch, so after the wait it uses only its own connection
    // pointer, `phase` and the weak pointer, not `this`.
    auto conn = m_connection;
    ImapCommand cmd(QStringLiteral("IDLE"));
    cmd.raw("IDLE");
    // Must outlast a planned renewal and the wait after DONE. A renewal of 25 min and a DONE limit
    // of 10 s give 26 min 10 s.
    cmd.timeout = m_settings.renewInterval + m_settings.doneTimeout + 60s;
    // Named, not temporaries: g++ 12 destroys temporaries in co_await expressions twice.
    std::function<void(ImapResponse &)> onUntagged = [weak](ImapResponse &r) {
        if (auto self = weak.lock())
            self->forward(r);
    };
    std::function<void(const ImapResponse &, ImapConnection &)> onContinuation =
        [phase](const ImapResponse &, ImapConnection &) {
            phase->idling = true;
            phase->started->wake();
        };
    try {
        co_await conn->execute(std::move(cmd), {}, std::move(onUntagged), std::move(onContinuation));
    } catch (...) {
        // The callers do not await this task, so the exception is stored for start() or loop() to
        // rethrow. It is set before the wakes below, so that a woken waiter sees it.
        phase->error = std::current_exception();
    }
    phase->finished = true;
    phase->started->wake();
    phase->ended->wake();
    // The server may end IDLE on its own: the loop must not wait for the renewal.
    if (auto self = weak.lock(); self && self->m_stopWake)
        self->m_stopWake->wake();
}

QCoro::Task<void> ImapIdle::leaveIdle(std::shared_ptr<Phase> phase)
{
    // DONE is valid only inside a running IDLE; after its end the server would read the line as a
    // new command.
    if (phase->finished)
        co_return;
    m_connection->writeLine("DONE");
    phase->ended->armTimeout(m_settings.doneTimeout);
    if (co_await phase->ended->wait() == Wakeup::Reason::TimedOut) {
        qCInfo(lcNetwork) << "imap: the server did not end IDLE in time; reconnecting";
        // A connection stuck in IDLE can take no further command, so it is given up.
        m_connection->disconnectFromServer();
    }
}

// NOOP gives the server an occasion to send pending changes, which go through forward() like those
// heard in IDLE.
QCoro::Task<void> ImapIdle::pollOnce()
{
    std::weak_ptr<ImapIdle> weak = weak_from_this();
    ImapCommand cmd(QStringLiteral("NOOP"));
    cmd.raw("NOOP");
    std::function<void(ImapResponse &)> onUntagged = [weak](ImapResponse &r) {
        if (auto self = weak.lock())
            self->forward(r);
    };
    co_await m_connection->execute(std::move(cmd), {}, std::move(onUntagged));
}

QCoro::Task<std::shared_ptr<ImapIdle>> ImapIdle::start(std::shared_ptr<ImapConnection> connection, QString mailbox,
                                                        ImapIdleSettings settings, CancellationToken token)
{
    // Owned by a shared_ptr before enterIdle() runs; otherwise weak_from_this() would be empty and
    // the events dropped.
    std::shared_ptr<ImapIdle> idle(new ImapIdle(connection, mailbox, settings));
    if (!connection->isChannelActive()) {
        co_await connection->connectToServer(token);
    }
    if (!connection->isAuthenticated())
        co_await connection->signIn(token);
    ImapSelectOptions opts;
    opts.readOnly = true;
    co_await connection->select(mailbox, opts, token);
    if (connection->hasCapability("IDLE")) {
        auto phase = std::make_shared<Phase>();
        // Hands the running IDLE to loop(), which takes it in its first round instead of sending a
        // second one.
        idle->m_phase = phase;
        idle->enterIdle(phase);
        phase->started->armTimeout(connection->settings().commandTimeout);
        phase->started->armCancellation(token);
        const auto reason = co_await phase->started->wait();
        // Checked before `reason`, because a refused IDLE also wakes `started` with an ordinary
        // signal.
        if (phase->error)
            std::rethrow_exception(phase->error);
        // Signalled without `idling` means the command ended before the server's continuation; it
        // is reported like a timeout.
        if (reason != Wakeup::Reason::Signalled || !phase->idling) {
            connection->disconnectFromServer();
            if (reason == Wakeup::Reason::Cancelled)
                throw CancelledError();
            throw ImapTimeoutError(QStringLiteral("IDLE"));
        }
    }
    std::weak_ptr<ImapIdle> weak = idle;
    idle->m_loop = TaskHandle::spawn([weak](CancellationToken t) -> QCoro::Task<void> {
        if (auto self = weak.lock())
            co_await self->loop(t);
    });
    co_return idle;
}

QCoro::Task<void> ImapIdle::loop(CancellationToken token)
{
    // Keeps the watch alive across every wait, so dropping the last outside reference does not end
    // a running loop.
    auto self = shared_from_this();
    auto delay = m_settings.reconnectFirstDelay;
    bool failed = false;
    // Since when the watch has been away, while it is.
    std::optional<ContinuousClock::time_point> awaySince;
    while (!m_stopping && !token.isCancelled()) {
        try {
            if (!m_connection->isChannelActive()) {
                co_await m_connection->reconnect(token);
                ImapSelectOptions opts;
                opts.readOnly = true;
                const ImapSelectInfo info = co_await m_connection->select(m_mailbox, opts, token);
                m_phase.reset();
                delay = m_settings.reconnectFirstDelay;
                awaySince.reset();
                // Mail that came or went while the watch was away was announced to nobody.
                ImapEvent back;
                back.kind = ImapEvent::Kind::Reconnected;
                back.mailbox = m_mailbox;
                back.number = info.exists;
                back.uidNext = info.uidNext;
                m_events.send(std::move(back));
            }
            // Made anew each round and before enterIdle(), whose end wakes it.
            m_stopWake = Wakeup::create();
            if (m_connection->hasCapability("IDLE")) {
                auto phase = m_phase;
                // An empty `m_phase` tells done() that the loop owns the IDLE, so that only one of
                // them sends DONE.
                m_phase.reset();
                if (!phase) {
                    phase = std::make_shared<Phase>();
                    enterIdle(phase);
                }
                // Until renewal, stop, or the command's end (a loss, a BYE).
                auto wake = m_stopWake;
                std::weak_ptr<Wakeup> weakWake = wake;
                auto ended = phase->ended;
                QObject::connect(m_connection.get(), &ImapConnection::closed, wake->context(), [weakWake] {
                    if (auto w = weakWake.lock())
                        w->wake(Wakeup::Reason::Cancelled);
                });
                wake->armTimeout(m_settings.renewInterval);
                wake->armCancellation(token);
                // The first IDLE may have ended before this round's `m_stopWake` existed; its wake
                // would then be missed and the wait would last until renewal.
                if (!phase->finished)
                    co_await wake->wait();
                co_await leaveIdle(phase);
                if (phase->error && !m_stopping)
                    std::rethrow_exception(phase->error);
            } else {
                m_stopWake->armTimeout(m_settings.noopInterval);
                m_stopWake->armCancellation(token);
                co_await m_stopWake->wait();
            }
            // The waits above return on cancellation instead of throwing, so it has to be tested
            // here.
            if (m_stopping || token.isCancelled())
                break;
            if (m_settings.noopAfterIdle || !m_connection->hasCapability("IDLE")) {
                // Without IDLE the round has already waited `noopInterval`, so the extra delay
                // applies only after an IDLE.
                if (m_connection->hasCapability("IDLE"))
                    co_await sleepFor(m_settings.noopDelay, token);
                co_await pollOnce();
            }
        } catch (const CancelledError &) {
            break;
        } catch (const std::exception &e) {
            if (m_stopping)
                break;
            qCInfo(lcNetwork) << "imap: watching stopped:" << e.what() << "; again in" << delay.count() << "ms";
            // C++ forbids co_await in a catch handler, so the pause is left to the block below.
            failed = true;
            // Keeps the first failure's time through repeated attempts, so the early period covers
            // the whole absence.
            if (!awaySince)
                awaySince = ContinuousClock::now();
            ImapEvent lost;
            lost.kind = ImapEvent::Kind::Lost;
            lost.mailbox = m_mailbox;
            lost.text = QString::fromUtf8(e.what());
            m_events.send(std::move(lost));
        }
        if (failed) {
            failed = false;
            // Forces the next round through the reconnect branch even if the channel still looked
            // active.
            m_connection->disconnectFromServer();
            // The random part lies between -1 and 1: with a jitter of 0.2, a delay of 1000 ms
            // becomes 800 to 1200 ms.
            const double jitter = 1.0 + m_settings.reconnectJitter * (QRandomGenerator::global()->generateDouble() * 2 - 1);
            bool cancelled = false;
            try {
                co_await sleepFor(std::chrono::milliseconds(qint64(double(delay.count()) * jitter)), token);
            } catch (const CancelledError &) {
                cancelled = true;
            }
            if (cancelled)
                break;
            const bool early = awaySince && ContinuousClock::now() - *awaySince < m_settings.reconnectEarlyFor;
            // Doubles up to a cap that is lower early on. After 4 s, with caps of 5 s and 60 s,
            // the next delay is 5 s while early and 8 s later.
            delay = std::min(delay * 2, early ? std::min(m_settings.reconnectEarlyLongestDelay,
                                                         m_settings.reconnectLongestDelay)
                                              : m_settings.reconnectLongestDelay);
        }
    }
    m_events.finish();
}

// Ends the current wait as its timer would: the loop leaves IDLE and starts another round.
void ImapIdle::renew()
{
    // The loop takes a wake of its wait that is no stop as the renewal's.
    if (!m_stopping && m_stopWake)
        m_stopWake->wake(Wakeup::Reason::TimedOut);
}

void ImapIdle::heardElsewhere()
{
    // One look at a time: news arriving while a look is pending is covered by it.
    if (m_stopping || !m_heardLook.isFinished())
        return;
    const auto heardAt = ContinuousClock::now();
    const auto grace = m_settings.heardGrace;
    std::weak_ptr<ImapIdle> weak = weak_from_this();
    m_heardLook = TaskHandle::spawn([weak, heardAt, grace](CancellationToken token) -> QCoro::Task<void> {
        co_await sleepFor(grace, token);
        const auto self = weak.lock();
        if (!self || self->m_stopping)
            co_return;
        // Told of a change about when it was heard: the watch hears.
        if (self->m_toldAt && *self->m_toldAt >= heardAt - grace)
            co_return;
        const auto now = ContinuousClock::now();
        // Limits how often such news can force a renewal.
        if (self->m_renewedForNewsAt && now - *self->m_renewedForNewsAt < self->m_settings.heardRenewGap)
            co_return;
        self->m_renewedForNewsAt = now;
        qCInfo(lcNetwork) << "imap: another connection heard of a change the watch did not tell; renewing it";
        self->renew();
    });
}

QCoro::Task<void> ImapIdle::done()
{
    auto self = shared_from_this();
    // A second call returns at once, possibly before the first has finished closing.
    if (m_stopping)
        co_return;
    // Set before the wake, so the loop takes it as a stop and not as a renewal.
    m_stopping = true;
    if (m_stopWake)
        m_stopWake->wake();
    if (!m_connection->isChannelActive())
        m_loop.cancel(); // waiting to reconnect: nothing to end politely
    if (m_phase) { // still in the first IDLE, the loop has not taken it
        co_await leaveIdle(m_phase);
    }
    // The loop must be over before LOGOUT, since both use the same connection.
    co_await m_loop.join();
    try {
        co_await m_connection->logout();
    } catch (...) {
    }
    m_connection->disconnectFromServer();
    m_events.finish();
}

} // namespace qb::imap
