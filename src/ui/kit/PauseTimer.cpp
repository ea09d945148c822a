/*
 * Runs one-shot pauses on real time or on a clock moved by hand. On a clock, a started timer notes
 * its due time and start number and joins the clock's list; advance() then ends the due ones in
 * order. Both ways finish in fire(), so listeners see the same signal.
 */
#include "ui/kit/PauseTimer.h"

#include "platform/base/Async.h"

namespace qb {

PauseClock::~PauseClock() = default;

int PauseClock::running() const
{
    int n = 0;
    for (const QPointer<PauseTimer> &t : m_timers)
        if (t && t->m_due)
            ++n;
    return n;
}

// From 0 with pauses due at 10 and 30, advance(20) ends the first with now() at 10. If its
// listener starts one of 5, that falls due at 15 and ends too; the other keeps running. A negative
// `by` counts as zero.
void PauseClock::advance(std::chrono::milliseconds by)
{
    const std::chrono::milliseconds target = m_now + std::max(by, std::chrono::milliseconds(0));
    const QPointer<PauseClock> self(this);
    for (;;) {
        // A pause may start others as it ends: look again after each one.
        PauseTimer *next = nullptr;
        for (const QPointer<PauseTimer> &t : std::as_const(m_timers))
            if (t && t->m_due && *t->m_due <= target
                && (!next || *t->m_due < *next->m_due || (*t->m_due == *next->m_due && t->m_order < next->m_order)))
                next = t;
        if (!next)
            break;
        m_now = std::max(m_now, *next->m_due);
        // Cleared before the signal, so a listener can start the same timer again and keep its new
        // due time.
        next->m_due.reset();
        next->fire();
        // A listener may have deleted this clock, after which no member may be touched.
        if (!self)
            return;
    }
    // Stopped, ended and deleted timers stay listed until this point.
    m_timers.removeIf([](const QPointer<PauseTimer> &t) { return !t || !t->m_due; });
    m_now = target;
}

PauseTimer::PauseTimer(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PauseTimer::fire);
}

PauseTimer::~PauseTimer() = default;

void PauseTimer::setClock(PauseClock *clock)
{
    if (clock == m_clock)
        return;
    // A running pause is dropped without a timeout when the clock changes.
    stop();
    disconnect(m_clockGone);
    m_clock = clock;
    // The clock's end turns a running pause into a zero real-time one. The guarded pointer is null
    // by then, so later starts use real time.
    if (clock)
        m_clockGone = connect(clock, &QObject::destroyed, this, [this] {
            if (!m_due)
                return;
            m_due.reset();
            m_timer.start(0);
        });
}

void PauseTimer::start(std::chrono::milliseconds interval)
{
    m_interval = interval;
    start();
}

void PauseTimer::start()
{
    m_timer.stop();
    if (!m_clock) {
        m_timer.start(m_interval);
        return;
    }
    m_due = m_clock->m_now + m_interval;
    m_order = ++m_clock->m_started;
    // A stopped timer may still be listed, and must not be listed twice.
    if (!m_clock->m_timers.contains(this))
        m_clock->m_timers.append(this);
}

void PauseTimer::stop()
{
    m_timer.stop();
    m_due.reset();
}

bool PauseTimer::isActive() const { return m_timer.isActive() || m_due.has_value(); }

void PauseTimer::fire() { emit timeout(); }

QCoro::Task<void> pauseFor(std::chrono::milliseconds interval, QPointer<PauseClock> clock)
{
    if (!clock) {
        co_await sleepFor(interval);
        co_return;
    }
    // The timer lives in the coroutine's frame until the wait ends. On a clock, start() does not
    // emit by itself, so the signal cannot come before the wait is set up.
    PauseTimer timer;
    timer.setClock(clock);
    timer.start(interval);
    QCoro::Task<bool> ended = waitForSignal(&timer, &PauseTimer::timeout, std::chrono::milliseconds(-1));
    co_await ended;
}

} // namespace qb
