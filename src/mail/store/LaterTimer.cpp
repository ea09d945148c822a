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
    for (const Source &source : m_sources) {
        const std::optional<Date> moment = source.next ? source.next() : std::nullopt;
        if (moment && (!earliest || *moment < *earliest))
            earliest = moment;
    }
    return earliest;
}

Date LaterTimer::dueMoment(const QString &key, Date own) const
{
    const auto retry = m_retries.constFind(key);
    return retry == m_retries.constEnd() ? own : *retry;
}

void LaterTimer::arm()
{
    m_timer.cancel();
    const auto moment = nextMoment();
    if (!moment)
        return;
    const std::weak_ptr<LaterTimer *> alive = m_alive;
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
        if (!timer || token.isCancelled())
            co_return;
        co_await timer->runDue();
    });
}

QCoro::Task<void> LaterTimer::runDue()
{
    if (m_running)
        co_return;
    m_running = true;
    const std::weak_ptr<LaterTimer *> alive = m_alive;
    const Date at = now();
    const QList<Source> sources = m_sources;
    for (const Source &source : sources) {
        if (!source.runDue)
            continue;
        const bool stays = co_await source.runDue(at);
        if (!stays || alive.expired())
            co_return;
    }
    m_running = false;
    arm();
}

} // namespace qb
