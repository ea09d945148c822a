#pragma once

#include "platform/base/Cancellation.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

namespace qb {

// A sleep on the continuous clock that a cancellation ends early without an
// error: the waits of dictation. Tests give one driven by hand.
using VoiceSleep = std::function<QCoro::Task<void>(std::chrono::nanoseconds, CancellationToken)>;

VoiceSleep dictationSleep();

} // namespace qb
