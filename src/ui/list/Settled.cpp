/*
 * Raises a version and emits fired() after a one-shot delay, which is longer the more recently
 * worked() was called.
 */
#include "ui/list/Settled.h"

#include <algorithm>

namespace qb {

SettleClock::SettleClock(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        ++m_version;
        emit fired();
    });
}

void SettleClock::worked()
{
    m_lastWorked.start();
}

int SettleClock::delay(qint64 sinceWorkedMs)
{
    return int(std::max<qint64>(leastMs, windowMs - sinceWorkedMs));
}

void SettleClock::observe(bool hasValue)
{
    // A delay already running is not restarted, so repeated calls cannot put it off.
    if (m_timer.isActive() || !hasValue)
        return;
    // Before any worked() call the whole window counts as elapsed, which leaves the shortest
    // delay.
    m_timer.start(delay(m_lastWorked.isValid() ? m_lastWorked.elapsed() : windowMs));
}

void SettleClock::cancel()
{
    m_timer.stop();
}

} // namespace qb
