/*
 * Makes the default VoiceSleep, which naps on the continuous clock for the given duration.
 */
#include "voice/VoiceClock.h"

#include "platform/base/Clocks.h"

namespace qb {

VoiceSleep dictationSleep()
{
    return [](std::chrono::nanoseconds duration, CancellationToken token) -> QCoro::Task<void> {
        co_await napOn(ClockKind::Continuous, duration, token);
    };
}

} // namespace qb
