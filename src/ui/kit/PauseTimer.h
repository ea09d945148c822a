#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

namespace qb {

class PauseTimer;

// The time a view's pauses (a typing pause, a blur check) are counted in.
// Views run on real time; a test gives them a clock of its own and moves it
// on, so a pause ends when the test says and never by waiting for time.
class PauseClock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PauseClock() override;

    std::chrono::milliseconds now() const { return m_now; }
    // Moves on by `by`, ending every pause that falls due on the way,
    // earliest first (those started at the same due time in start order).
    void advance(std::chrono::milliseconds by);
    // The pauses running on this clock now.
    int running() const;

private:
    friend class PauseTimer;
    std::chrono::milliseconds m_now{0};
    QList<QPointer<PauseTimer>> m_timers;
    quint64 m_started = 0;
};

// A one-shot pause; starting it again starts it afresh. On real time, or on
// a pause clock when one is set. A timer whose clock goes away while it
// runs ends at once on real time.
class PauseTimer : public QObject {
    Q_OBJECT
public:
    explicit PauseTimer(QObject *parent = nullptr);
    ~PauseTimer() override;

    void setClock(PauseClock *clock);
    PauseClock *clock() const { return m_clock; }
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds interval() const { return m_interval; }
    void start();
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    friend class PauseClock;
    void fire();

    QTimer m_timer;
    QPointer<PauseClock> m_clock;
    QMetaObject::Connection m_clockGone;
    std::chrono::milliseconds m_interval{0};
    // While running on a clock: when it falls due there, and its start number.
    std::optional<std::chrono::milliseconds> m_due;
    quint64 m_order = 0;
};

// Waits out one pause of `interval` on `clock` (on real time without one).
QCoro::Task<void> pauseFor(std::chrono::milliseconds interval, QPointer<PauseClock> clock);

} // namespace qb
