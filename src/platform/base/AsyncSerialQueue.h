#pragma once

#include "platform/base/Async.h"

#include <deque>

namespace qb {

// Runs coroutine jobs one at a time, in the order they were queued, on the
// caller's event loop: the "one command at a time" of actor-like objects.
// The queue's bookkeeping is shared with its jobs, so the owner may be
// destroyed while a job runs or waits: jobs that have not started (waiting,
// or handed their turn but not yet resumed) then end with CancelledError
// without running, and a running job releases its turn harmlessly.
class AsyncSerialQueue {
public:
    AsyncSerialQueue() = default;
    ~AsyncSerialQueue();
    AsyncSerialQueue(const AsyncSerialQueue &) = delete;
    AsyncSerialQueue &operator=(const AsyncSerialQueue &) = delete;

    // `make` returns QCoro::Task<T>; it is called when the job's turn comes.
    template<typename F>
    QCoro::Task<TaskResult<F>> run(F make, CancellationToken token = {})
    {
        // Only the shared state is touched after a suspension: `this` may be gone.
        auto state = m_state;
        co_await acquire(state, token);
        Turn turn(std::move(state));
        co_return co_await make();
    }

    bool isBusy() const { return m_state->busy; }
    std::size_t waiting() const { return m_state->waiters.size(); }

private:
    struct State {
        bool busy = false;
        bool closed = false;
        std::deque<std::shared_ptr<Wakeup>> waiters;
    };
    struct Turn {
        explicit Turn(std::shared_ptr<State> s) : state(std::move(s)) {}
        ~Turn() { release(*state); }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        std::shared_ptr<State> state;
    };

    static QCoro::Task<void> acquire(std::shared_ptr<State> state, CancellationToken token);
    static void release(State &state);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qb
