#include "platform/base/Async.h"

namespace qb {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    auto wakeup = Wakeup::create();
    wakeup->armTimeout(duration);
    wakeup->armCancellation(token);
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled)
        throw CancelledError();
}

QCoro::Task<void> TaskHandle::join() const
{
    if (!m_state || m_state->finished)
        co_return;
    auto state = m_state;
    auto wakeup = Wakeup::create();
    state->joiners.push_back(wakeup);
    co_await wakeup->wait();
}

} // namespace qb
