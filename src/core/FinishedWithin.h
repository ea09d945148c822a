#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

namespace qb {

// Runs `operation` and waits for it at most `duration` (on the continuous
// clock). True when it finished first, false when time ran out first; in
// that case it goes on running and its end is ignored. Used on the way out,
// so quitting never hangs on the network.
QCoro::Task<bool> finishedWithin(std::chrono::milliseconds duration, std::function<QCoro::Task<void>()> operation);

} // namespace qb
