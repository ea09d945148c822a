// The later timer: one task that sleeps until the earliest due item
// (scheduled sends, snoozes, follow-up reminders) on the clock that goes on
// counting while the computer sleeps, then runs every due item in that
// order and arms itself again.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

namespace qb {

namespace {

Date dueMoment(const QHash<QString, Date> &retries, const QString &key, Date own)
{
    const auto retry = retries.constFind(key);
    return retry == retries.constEnd() ? own : *retry;
}

} // namespace

std::optional<Date> MailStore::nextLaterMoment() const
{
    std::optional<Date> earliest;
    const auto consider = [&](Date d) {
        if (!earliest || d < *earliest)
            earliest = d;
    };
    for (const ScheduledSend &s : m_scheduledSends)
        if (!s.failedForGood.value_or(false))
            consider(dueMoment(laterRetries, s.rowID(), s.sendAt));
    for (const Snooze &s : m_snoozes)
        consider(dueMoment(laterRetries, s.id(), s.until));
    for (const FollowUp &f : m_followUps)
        if (!f.isDue)
            consider(f.remindAt);
    return earliest;
}

void MailStore::armLaterTimer()
{
    m_laterTimer.cancel();
    const auto moment = nextLaterMoment();
    if (!moment)
        return;
    QPointer<MailStore> self(this);
    const Date at = *moment;
    m_laterTimer = TaskHandle::spawn([self, at](CancellationToken token) -> QCoro::Task<void> {
        // Always through the event loop, also for a moment already past, so
        // that arming never runs the due items inside its caller.
        const double wait = std::max(0.0, at.secondsSince(Date::now()));
        try {
            co_await sleepOn(ClockKind::Continuous, std::chrono::nanoseconds(qint64(wait * 1e9)), token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (!self || token.isCancelled())
            co_return;
        co_await self->runDueLater();
    });
}

QCoro::Task<void> MailStore::runDueLater()
{
    if (m_isRunningLater)
        co_return;
    m_isRunningLater = true;
    QPointer<MailStore> self(this);
    const Date now = Date::now();
    const QList<ScheduledSend> sends = m_scheduledSends;
    for (const ScheduledSend &s : sends) {
        if (s.failedForGood.value_or(false) || dueMoment(laterRetries, s.rowID(), s.sendAt) > now)
            continue;
        co_await deliver(s);
        if (!self)
            co_return;
    }
    const QList<Snooze> snoozes = m_snoozes;
    for (const Snooze &s : snoozes) {
        if (dueMoment(laterRetries, s.id(), s.until) > now)
            continue;
        co_await wakeSnooze(s);
        if (!self)
            co_return;
    }
    const QList<FollowUp> followUps = m_followUps;
    for (const FollowUp &f : followUps) {
        if (f.isDue || f.remindAt > now)
            continue;
        co_await remindFollowUp(f);
        if (!self)
            co_return;
    }
    m_isRunningLater = false;
    armLaterTimer();
}

QCoro::Task<void> MailStore::handOverLocalSends()
{
    QPointer<MailStore> self(this);
    const QList<ScheduledSend> sends = m_scheduledSends;
    for (const ScheduledSend &s : sends) {
        if (s.serverID)
            continue;
        co_await handOver(s);
        if (!self)
            co_return;
    }
}

} // namespace qb
