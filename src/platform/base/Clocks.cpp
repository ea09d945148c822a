#include "platform/base/Clocks.h"

#include "platform/base/Error.h"
#include "platform/base/Wakeup.h"

#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <map>
#include <utility>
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

namespace {

std::chrono::nanoseconds nowOn(ClockKind kind)
{
    return read(kind == ClockKind::Continuous ? CLOCK_BOOTTIME : CLOCK_MONOTONIC);
}

// The sleeps of one thread on one clock, on one timer between them: a
// thousand writes waiting out their pauses at once hold one descriptor, not
// a thousand. Each sleep holds the queue; it goes with the last of them.
class SleepQueue {
public:
    using Key = std::pair<std::chrono::nanoseconds, quint64>;   // due, then the order they came in

    explicit SleepQueue(ClockKind kind) : m_kind(kind), m_timer(kind)
    {
        QObject::connect(&m_timer, &ClockTimer::timeout, &m_timer, [this] { wakeDue(); });
    }

    // The queue of this thread and clock, made when none is held.
    static std::shared_ptr<SleepQueue> of(ClockKind kind)
    {
        std::weak_ptr<SleepQueue> &slot = slotOf(kind);
        std::shared_ptr<SleepQueue> queue = slot.lock();
        if (!queue) {
            queue = std::make_shared<SleepQueue>(kind);
            slot = queue;
        }
        return queue;
    }
    // The queue of this thread and clock, if one is held.
    static std::shared_ptr<SleepQueue> existing(ClockKind kind) { return slotOf(kind).lock(); }
    std::size_t size() const { return m_sleeps.size(); }

    Key add(std::chrono::nanoseconds duration, std::weak_ptr<Wakeup> wakeup)
    {
        const Key key{nowOn(m_kind) + std::max(duration, std::chrono::nanoseconds(0)), m_next++};
        m_sleeps.emplace(key, std::move(wakeup));
        if (m_sleeps.begin()->first == key)
            arm();
        return key;
    }
    // A sleep that ended or was called off; the timer is left for the next
    // one due (a timer that fires early only finds nothing due).
    void remove(const Key &key) { m_sleeps.erase(key); }

private:
    static std::weak_ptr<SleepQueue> &slotOf(ClockKind kind)
    {
        thread_local std::weak_ptr<SleepQueue> queues[2];
        return queues[kind == ClockKind::Continuous ? 0 : 1];
    }
    void arm()
    {
        if (m_sleeps.empty()) {
            m_timer.stop();
            return;
        }
        m_timer.start(m_sleeps.begin()->first.first - nowOn(m_kind));
    }
    void wakeDue()
    {
        const auto now = nowOn(m_kind);
        while (!m_sleeps.empty() && m_sleeps.begin()->first.first <= now) {
            const std::weak_ptr<Wakeup> wakeup = m_sleeps.begin()->second;
            m_sleeps.erase(m_sleeps.begin());
            if (const auto w = wakeup.lock())
                w->wake(Wakeup::Reason::Signalled);
        }
        arm();
    }

    ClockKind m_kind;
    ClockTimer m_timer;
    std::map<Key, std::weak_ptr<Wakeup>> m_sleeps;
    quint64 m_next = 0;
};

} // namespace

QCoro::Task<void> sleepOn(ClockKind kind, std::chrono::nanoseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    auto wakeup = Wakeup::create();
    const std::shared_ptr<SleepQueue> queue = SleepQueue::of(kind);
    const SleepQueue::Key key = queue->add(duration, wakeup);
    // Leaves the queue however the sleep ends, and at once when called off
    // on its own thread.
    struct Leave {
        std::weak_ptr<SleepQueue> queue;
        SleepQueue::Key key;
        ~Leave()
        {
            if (const auto q = queue.lock())
                q->remove(key);
        }
    };
    const Leave leave{queue, key};
    QThread *const home = QThread::currentThread();
    const std::weak_ptr<SleepQueue> weakQueue = queue;
    const CancellationRegistration calledOff = token.onCancel([weakQueue, key, home] {
        if (QThread::currentThread() != home)
            return;
        if (const auto q = weakQueue.lock())
            q->remove(key);
    });
    wakeup->armCancellation(token);
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled)
        throw CancelledError();
}

std::size_t sleepsPending()
{
    std::size_t n = 0;
    for (const ClockKind kind : {ClockKind::Continuous, ClockKind::Monotonic})
        if (const auto queue = SleepQueue::existing(kind))
            n += queue->size();
    return n;
}

QCoro::Task<void> napOn(ClockKind kind, std::chrono::nanoseconds duration, CancellationToken token)
{
    try {
        co_await sleepOn(kind, duration, token);
    } catch (const CancelledError &) {
    }
}

} // namespace qb
