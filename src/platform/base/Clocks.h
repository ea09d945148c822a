#pragma once

#include "platform/base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <cstddef>
#include <memory>

class QSocketNotifier;

namespace qb {

// Keeps counting while the system is suspended (CLOCK_BOOTTIME): for waits
// measured in wall time, such as "check again in 15 minutes".
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

// Stops while the system is suspended (CLOCK_MONOTONIC): for time spent
// working, such as a command's time limit.
struct MonotonicClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonotonicClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

enum class ClockKind { Continuous, Monotonic };

// A one-shot or repeating timer on either clock, through timerfd, so a
// continuous timer that fell due during suspend fires at wake-up.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(ClockKind kind, QObject *parent = nullptr);
    ~ClockTimer() override;

    ClockKind kind() const { return m_kind; }
    void start(std::chrono::nanoseconds interval, bool repeating = false);
    void stop();
    bool isActive() const { return m_active; }
    // Time until the next expiry; zero when stopped or already due.
    std::chrono::nanoseconds remainingTime() const;
    bool isRepeating() const { return m_repeating; }

signals:
    // For a repeating timer that missed ticks, fires once with their count.
    void timeout(quint64 expirations);

private:
    void onReadable();

    ClockKind m_kind;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active = false;
    bool m_repeating = false;
};

// Sleeps on the chosen clock; throws CancelledError on cancellation.
QCoro::Task<void> sleepOn(ClockKind kind, std::chrono::nanoseconds duration, CancellationToken token = {});

// Sleeps on the chosen clock; a cancelled sleep only ends early.
QCoro::Task<void> napOn(ClockKind kind, std::chrono::nanoseconds duration, CancellationToken token = {});

// The sleeps of this thread, on both clocks, neither due nor called off yet.
std::size_t sleepsPending();

// A duration given in seconds, as settings and tunings hold them.
inline std::chrono::nanoseconds secondsOf(double s)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

} // namespace qb
