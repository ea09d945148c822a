#pragma once

#include "platform/base/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <memory>

namespace qb {

// One suspension that ends for the first of several reasons: something
// signalled it, its time ran out, or its token was cancelled. The coroutine is
// always resumed from its own thread's event loop, never from inside the
// code that woke it, so wakers may be signals, other threads or other
// coroutines without re-entrancy trouble.
class Wakeup : public std::enable_shared_from_this<Wakeup> {
public:
    enum class Reason { None, Signalled, TimedOut, Cancelled };

    static std::shared_ptr<Wakeup> create();
    ~Wakeup();

    // Any thread. The first call wins and returns true; later calls do nothing.
    bool wake(Reason reason = Reason::Signalled);
    bool isWoken() const { return m_reason != Reason::None; }
    Reason reason() const { return m_reason; }

    // From the waiting coroutine's thread: when it was woken and its resume
    // waits in the loop's queue, resumes it now, inside this call. True when
    // it has resumed.
    bool resumeQueued();

    // Arms the limits; call before awaiting.
    void armTimeout(std::chrono::milliseconds timeout);
    void armCancellation(const CancellationToken &token);

    struct Awaiter {
        std::shared_ptr<Wakeup> wakeup;
        bool await_ready() const noexcept { return wakeup->isWoken(); }
        void await_suspend(std::coroutine_handle<> h) { wakeup->m_handle = h; }
        Reason await_resume() const noexcept { return wakeup->m_reason; }
    };
    // Suspends until woken; returns the reason.
    Awaiter wait() { return Awaiter{shared_from_this()}; }

    // A QObject living in the creating thread, usable as a connection context
    // that dies with this wakeup.
    QObject *context() const { return m_context.get(); }

private:
    Wakeup();
    void resumeNow();

    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QTimer> m_timer;
    CancellationRegistration m_cancelRegistration;
    std::coroutine_handle<> m_handle;
    Reason m_reason = Reason::None;
    std::atomic<bool> m_claimed{false};
};

} // namespace qb
