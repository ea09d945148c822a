#include "platform/base/AsyncSerialQueue.h"

namespace qb {

QCoro::Task<void> AsyncSerialQueue::acquire(CancellationToken token)
{
    token.throwIfCancelled();
    if (!m_busy) {
        m_busy = true;
        co_return;
    }
    auto wakeup = Wakeup::create();
    wakeup->armCancellation(token);
    m_waiters.push_back(wakeup);
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled) {
        // A cancelled waiter leaves the line without taking a turn.
        std::erase(m_waiters, wakeup);
        throw CancelledError();
    }
    // release() handed the turn over with m_busy still set.
}

void AsyncSerialQueue::release()
{
    while (!m_waiters.empty()) {
        auto next = m_waiters.front();
        m_waiters.pop_front();
        if (next->wake(Wakeup::Reason::Signalled))
            return; // else it was cancelled while queued
    }
    m_busy = false;
}

} // namespace qb
