#pragma once

#include "platform/base/Async.h"

#include <deque>

namespace qb {

// Runs coroutine jobs one at a time, in the order they were queued, on the
// caller's event loop: the "one command at a time" of actor-like objects.
// The queue must outlive its jobs (its owner awaits them or keeps it alive).
class AsyncSerialQueue {
public:
    AsyncSerialQueue() = default;
    AsyncSerialQueue(const AsyncSerialQueue &) = delete;
    AsyncSerialQueue &operator=(const AsyncSerialQueue &) = delete;

    // `make` returns QCoro::Task<T>; it is called when the job's turn comes.
    template<typename F>
    QCoro::Task<TaskResult<F>> run(F make, CancellationToken token = {})
    {
        co_await acquire(token);
        Turn turn(this);
        co_return co_await make();
    }

    bool isBusy() const { return m_busy; }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    struct Turn {
        explicit Turn(AsyncSerialQueue *q) : queue(q) {}
        ~Turn() { queue->release(); }
        AsyncSerialQueue *queue;
    };

    QCoro::Task<void> acquire(CancellationToken token);
    void release();

    bool m_busy = false;
    std::deque<std::shared_ptr<Wakeup>> m_waiters;
};

} // namespace qb
