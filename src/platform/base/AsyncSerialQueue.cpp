#include "platform/base/AsyncSerialQueue.h"

namespace qb {

AsyncSerialQueue::~AsyncSerialQueue()
{
    // Jobs still in line would otherwise wait forever for a turn.
    m_state->closed = true;
    for (auto &w : std::exchange(m_state->waiters, {}))
        w->wake(Wakeup::Reason::Cancelled);
}

QCoro::Task<void> AsyncSerialQueue::acquire(std::shared_ptr<State> state, CancellationToken token)
{
    token.throwIfCancelled();
    if (state->closed)
        throw CancelledError();
    if (!state->busy) {
        state->busy = true;
        co_return;
    }
    auto wakeup = Wakeup::create();
    wakeup->armCancellation(token);
    state->waiters.push_back(wakeup);
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled) {
        // A cancelled waiter leaves the line without taking a turn.
        std::erase(state->waiters, wakeup);
        throw CancelledError();
    }
    // release() handed the turn over with `busy` still set. The owner may have
    // gone between the hand-over and this resumption: then the job must not run.
    if (state->closed) {
        release(*state);
        throw CancelledError();
    }
}

void AsyncSerialQueue::release(State &state)
{
    while (!state.waiters.empty()) {
        auto next = state.waiters.front();
        state.waiters.pop_front();
        if (next->wake(Wakeup::Reason::Signalled))
            return; // else it was cancelled while queued
    }
    state.busy = false;
}

} // namespace qb
