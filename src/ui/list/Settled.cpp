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

void SettleClock::observe(bool hasValue)
{
    if (m_timer.isActive() || !hasValue)
        return;
    const qint64 since = m_lastWorked.isValid() ? m_lastWorked.elapsed() : windowMs;
    m_timer.start(int(std::max<qint64>(leastMs, windowMs - since)));
}

void SettleClock::cancel()
{
    m_timer.stop();
}

} // namespace qb
