/*
 * Turns the sources' moments into one cancellable sleep and a separate task for each source's run.
 * arm() sleeps until nextMoment(), the woken task calls runDue(), and a run that ends calls arm()
 * again. m_running keeps a source under way out of both the choice of moment and a second run.
 * Tasks hold the timer weakly and look it up again before touching it after a wait.
 */
#include "mail/store/LaterTimer.h"

#include "mail/store/LiveOwner.h"
#include "platform/base/Clocks.h"

namespace qb {

LaterTimer::LaterTimer()
    : m_alive(std::make_shared<LaterTimer *>(this))
{
}

LaterTimer::~LaterTimer()
{
    m_timer.cancel();
}

std::optional<Date> LaterTimer::nextMoment() const
{
    std::optional<Date> earliest;
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        const Source &source = m_sources[i];
        if (m_running.contains(i))
            continue;
        const std::optional<Date> moment = source.next ? source.next() : std::nullopt;
        if (moment && (!earliest || *moment < *earliest))
            earliest = moment;
    }
    return earliest;
}

Date LaterTimer::dueMoment(const QString &key, Date own) const
{
    // The retry moment wins even when it is the earlier: own 10:00 with a retry at 10:05 gives
    // 10:05.
    const auto retry = m_retries.constFind(key);
    return retry == m_retries.constEnd() ? own : *retry;
}

void LaterTimer::arm()
{
    m_timer.cancel();
    m_sleeping = false;
    const auto moment = nextMoment();
    if (!moment)
        return;
    m_sleeping = true;
    const std::weak_ptr<LaterTimer *> alive = m_alive;
    // A moment 2.5 s ahead waits 2,500,000,000 ns; one 10 s past is clamped to 0.
    const double wait = std::max(0.0, moment->secondsSince(now()));
    m_timer = TaskHandle::spawn([alive, wait](CancellationToken token) -> QCoro::Task<void> {
        // Always through the event loop, also for a moment already past, so
        // that arming never runs the due items inside its caller.
        try {
            co_await sleepOn(ClockKind::Continuous, std::chrono::nanoseconds(qint64(wait * 1e9)), token);
        } catch (const CancelledError &) {
            co_return;
        }
        LaterTimer *timer = liveOwner(alive);
        // A sleeper replaced by a later arm() must stop here, or it would clear the m_sleeping
        // that now belongs to its successor.
        if (!timer || token.isCancelled())
            co_return;
        timer->m_sleeping = false;
        co_await timer->runDue();
    });
}

QCoro::Task<void> LaterTimer::runDue()
{
    const std::weak_ptr<LaterTimer *> alive = m_alive;
    const Date at = now();
    QList<TaskHandle> runs;
    for (qsizetype i = 0; i < m_sources.size(); ++i) {
        if (!m_sources[i].runDue || m_running.contains(i))
            continue;
        // Marked before the task is spawned, so that an arm() or runDue() coming meanwhile already
        // passes this source over.
        m_running.insert(i);
        auto run = m_sources[i].runDue;
        runs.append(TaskHandle::spawn([alive, i, run, at](CancellationToken) -> QCoro::Task<void> {
            const bool stays = co_await run(at);
            // Its owner gone: nothing is touched any more.
            LaterTimer *const timer = liveOwner(alive);
            if (!stays || !timer)
                co_return;
            // Unmarked before arming, since nextMoment() would otherwise skip this source's next
            // item.
            timer->m_running.remove(i);
            timer->arm();
        }));
    }
    // Only local handles are used from here on, so the wait needs nothing of the timer itself.
    for (const TaskHandle &run : std::as_const(runs))
        co_await run.join();
}

} // namespace qb
