/*
 * Races an operation against a timer: both tasks hold the same wakeup, and the reason it reports
 * tells which came first.
 */
#include "core/FinishedWithin.h"

#include "platform/base/Clocks.h"
#include "platform/base/Wakeup.h"

namespace qb {

namespace {

// Takes the function by value, so its captures live in this coroutine until the operation ends,
// even after the caller has gone on.
QCoro::Task<void> runOperation(std::function<QCoro::Task<void>()> operation, std::shared_ptr<Wakeup> done)
{
    try {
        co_await operation();
    } catch (...) {
        // The operation counts as finished however it ended.
    }
    done->wake(Wakeup::Reason::Signalled);
}

QCoro::Task<void> runLimit(std::chrono::milliseconds duration, std::shared_ptr<Wakeup> done)
{
    try {
        co_await sleepOn(ClockKind::Continuous, duration);
    } catch (...) {
    }
    done->wake(Wakeup::Reason::TimedOut);
}

} // namespace

QCoro::Task<bool> finishedWithin(std::chrono::milliseconds duration, std::function<QCoro::Task<void>()> operation)
{
    auto done = Wakeup::create();
    // Neither task is awaited; a QCoro task starts at once and runs on alone.
    runOperation(std::move(operation), done);
    runLimit(duration, done);
    const auto reason = co_await done->wait();
    co_return reason == Wakeup::Reason::Signalled;
}

} // namespace qb
