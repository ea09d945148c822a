/*
 * Runs delayed work on single-shot Qt timers, each found by a handle that counts up from 1. A
 * timer leaves the table when it fires or is cancelled, so cancelling a spent handle finds
 * nothing.
 */
#include "notch/NotchScheduler.h"

#include <QTimer>
#include <chrono>
#include <cmath>

namespace qb {

QtNotchScheduler::~QtNotchScheduler()
{
    qDeleteAll(m_timers);
}

NotchScheduler::Handle QtNotchScheduler::after(double seconds, std::function<void()> work)
{
    const Handle handle = ++m_next;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, handle, work = std::move(work)] {
        // Taken out before the work runs, so the work may cancel its own handle harmlessly;
        // deleteLater, because this timer is still emitting.
        if (QTimer *t = m_timers.take(handle))
            t->deleteLater();
        work();
    });
    m_timers.insert(handle, timer);
    timer->start(int(std::lround(std::max(seconds, 0.0) * 1000)));
    return handle;
}

void QtNotchScheduler::cancel(Handle handle)
{
    if (QTimer *t = m_timers.take(handle)) {
        t->stop();
        t->deleteLater();
    }
}

} // namespace qb

namespace qb {

double QtNotchScheduler::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace qb
