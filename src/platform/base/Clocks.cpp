#include "platform/base/Clocks.h"

#include "platform/base/Error.h"
#include "platform/base/Wakeup.h"

#include <QSocketNotifier>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <sys/timerfd.h>
#include <unistd.h>

namespace qb {

namespace {

std::chrono::nanoseconds read(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

timespec toTimespec(std::chrono::nanoseconds d)
{
    timespec ts{};
    ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    ts.tv_nsec = (d - std::chrono::seconds(ts.tv_sec)).count();
    return ts;
}

} // namespace

ContinuousClock::time_point ContinuousClock::now() noexcept { return time_point(read(CLOCK_BOOTTIME)); }

MonotonicClock::time_point MonotonicClock::now() noexcept { return time_point(read(CLOCK_MONOTONIC)); }

ClockTimer::ClockTimer(ClockKind kind, QObject *parent) : QObject(parent), m_kind(kind)
{
    m_fd = timerfd_create(kind == ClockKind::Continuous ? CLOCK_BOOTTIME : CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        throw Error(QStringLiteral("A timer could not be created."), QStringLiteral("timerfd_create failed"));
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ClockTimer::onReadable);
}

ClockTimer::~ClockTimer()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void ClockTimer::start(std::chrono::nanoseconds interval, bool repeating)
{
    // A zero it_value would disarm the timer; the shortest wait is 1 ns.
    if (interval.count() <= 0)
        interval = std::chrono::nanoseconds(1);
    itimerspec timing{};
    timing.it_value = toTimespec(interval);
    if (repeating)
        timing.it_interval = toTimespec(interval);
    timerfd_settime(m_fd, 0, &timing, nullptr);
    m_active = true;
    m_repeating = repeating;
}

void ClockTimer::stop()
{
    itimerspec timing{};
    timerfd_settime(m_fd, 0, &timing, nullptr);
    m_active = false;
}

std::chrono::nanoseconds ClockTimer::remainingTime() const
{
    itimerspec timing{};
    if (!m_active || timerfd_gettime(m_fd, &timing) != 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::seconds(timing.it_value.tv_sec) + std::chrono::nanoseconds(timing.it_value.tv_nsec);
}

void ClockTimer::onReadable()
{
    quint64 count = 0;
    if (::read(m_fd, &count, sizeof count) != sizeof count || count == 0)
        return;
    if (!m_repeating)
        m_active = false;
    emit timeout(count);
}

QCoro::Task<void> sleepOn(ClockKind kind, std::chrono::nanoseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    auto wakeup = Wakeup::create();
    auto timer = std::make_shared<ClockTimer>(kind);
    std::weak_ptr<Wakeup> weak = wakeup;
    QObject::connect(timer.get(), &ClockTimer::timeout, wakeup->context(), [weak] {
        if (auto w = weak.lock())
            w->wake(Wakeup::Reason::Signalled);
    });
    wakeup->armCancellation(token);
    timer->start(duration);
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled)
        throw CancelledError();
}

QCoro::Task<void> napOn(ClockKind kind, std::chrono::nanoseconds duration, CancellationToken token)
{
    try {
        co_await sleepOn(kind, duration, token);
    } catch (const CancelledError &) {
    }
}

} // namespace qb
