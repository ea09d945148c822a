#pragma once

#include <QHash>
#include <QObject>
#include <functional>

class QTimer;

namespace qb {

// Cancellable one-shot work on the GUI thread's event loop. The panel's
// controller arms all its timers through one, so tests can step time.
class NotchScheduler {
public:
    using Handle = quint64;
    virtual ~NotchScheduler() = default;
    // Runs `work` once after `seconds` (0: on the next turn of the loop).
    virtual Handle after(double seconds, std::function<void()> work) = 0;
    // Nothing when already run or cancelled.
    virtual void cancel(Handle handle) = 0;
    // Seconds on a steady clock.
    virtual double now() const = 0;
};

// Qt timers on the event loop.
class QtNotchScheduler : public QObject, public NotchScheduler {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QtNotchScheduler() override;
    Handle after(double seconds, std::function<void()> work) override;
    void cancel(Handle handle) override;
    double now() const override;

private:
    QHash<Handle, QTimer *> m_timers;
    Handle m_next = 0;
};

} // namespace qb
