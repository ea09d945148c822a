#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>

namespace qb {

// Runs `fire` once after `wait` on the event loop; the returned action
// cancels it (harmless once it has fired). Tests hand in a clock of their own.
using TimerStarter = std::function<std::function<void()>(std::chrono::milliseconds wait, std::function<void()> fire)>;

// Timers of the event loop of that precision. A wait past what a QTimer
// holds (about 24 days) fires at that limit.
TimerStarter oneShotTimers(Qt::TimerType type = Qt::CoarseTimer);

} // namespace qb
