#pragma once

// Coroutine helpers: cancellable sleeps and signal waits, time limits that
// leave abandoned work running safely, and detached tasks with a handle.

#include "platform/base/Cancellation.h"
#include "platform/base/Error.h"
#include "platform/base/Wakeup.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace qb {

using namespace std::chrono_literals;

template<typename T>
struct TaskResultOf;
template<typename T>
struct TaskResultOf<QCoro::Task<T>> {
    using type = T;
};
template<typename F>
using TaskResult = typename TaskResultOf<std::invoke_result_t<F &>>::type;

// Sleeps for `duration`; throws CancelledError as soon as `token` is cancelled.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

// A task called off ends at the event loop's next turn, and one that closes a
// connection as it ends (an inbox watch's IDLE) a few turns later: at exit,
// once their owners are gone, this thread's loop runs until it has had
// nothing to do for a moment or `limit` is up, so that none is left suspended.
void finishCalledOffTasks(std::chrono::milliseconds limit);

// Waits until `sender` emits `signal`. Returns false when `timeout` ran out
// first (a negative timeout waits without limit); throws CancelledError on
// cancellation, and also when the sender is destroyed while waited on.
template<typename Sender, typename Signal>
QCoro::Task<bool> waitForSignal(Sender *sender, Signal signal, std::chrono::milliseconds timeout,
                                CancellationToken token = {})
{
    token.throwIfCancelled();
    auto wakeup = Wakeup::create();
    std::weak_ptr<Wakeup> weak = wakeup;
    QObject::connect(sender, signal, wakeup->context(), [weak] {
        if (auto w = weak.lock())
            w->wake(Wakeup::Reason::Signalled);
    });
    QObject::connect(sender, &QObject::destroyed, wakeup->context(), [weak] {
        if (auto w = weak.lock())
            w->wake(Wakeup::Reason::Cancelled);
    });
    if (timeout.count() >= 0)
        wakeup->armTimeout(timeout);
    wakeup->armCancellation(token);
    const auto reason = co_await wakeup->wait();
    if (reason == Wakeup::Reason::Cancelled)
        throw CancelledError();
    co_return reason == Wakeup::Reason::Signalled;
}

namespace detail {

template<typename T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, std::monostate, std::optional<T>> value;
    std::exception_ptr error;
};

// Runs the work made by `make` and stores its outcome; owns `make` (and so
// whatever it captured) until the work is finished, even if nobody waits.
template<typename T, typename F>
QCoro::Task<void> runDetached(std::shared_ptr<F> make, std::shared_ptr<Outcome<T>> outcome,
                              std::shared_ptr<Wakeup> done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await (*make)();
        else
            outcome->value.emplace(co_await (*make)());
    } catch (...) {
        outcome->error = std::current_exception();
    }
    done->wake(Wakeup::Reason::Signalled);
}

} // namespace detail

// Runs `make()` (a callable returning QCoro::Task<T>) under a time limit. When
// time runs out first the caller gets TimeoutError(name) and the work goes on
// by itself: it keeps `make` and its own state alive and its late result is
// dropped. Cancelling `token` likewise ends the wait with CancelledError.
template<typename F>
QCoro::Task<TaskResult<F>> withTimeout(QString name, std::chrono::milliseconds duration, F make,
                                       CancellationToken token = {})
{
    using T = TaskResult<F>;
    token.throwIfCancelled();
    auto outcome = std::make_shared<detail::Outcome<T>>();
    auto done = Wakeup::create();
    done->armTimeout(duration);
    done->armCancellation(token);
    detail::runDetached<T, F>(std::make_shared<F>(std::move(make)), outcome, done);
    const auto reason = co_await done->wait();
    if (reason == Wakeup::Reason::TimedOut)
        throw TimeoutError(name);
    if (reason == Wakeup::Reason::Cancelled)
        throw CancelledError();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome->value);
}

// A detached task that can be cancelled and whose end can be awaited.
class TaskHandle {
public:
    TaskHandle() = default;

    // Starts `make(token)` (returning QCoro::Task<void>) at once.
    template<typename F>
    static TaskHandle spawn(F make)
    {
        TaskHandle handle;
        handle.m_state = std::make_shared<State>();
        auto state = handle.m_state;
        auto fn = std::make_shared<F>(std::move(make));
        run(fn, state);
        return handle;
    }

    void cancel() const
    {
        if (m_state)
            m_state->source.cancel();
    }
    bool isCancelled() const { return m_state && m_state->source.isCancelled(); }
    bool isFinished() const { return !m_state || m_state->finished; }
    // The error the task ended with, if any (CancelledError counts).
    std::exception_ptr error() const { return m_state ? m_state->error : nullptr; }

    // Waits for the task to end; never throws the task's error.
    QCoro::Task<void> join() const;

private:
    struct State {
        CancellationSource source;
        bool finished = false;
        std::exception_ptr error;
        std::vector<std::shared_ptr<Wakeup>> joiners;
    };

    template<typename F>
    static QCoro::Task<void> run(std::shared_ptr<F> fn, std::shared_ptr<State> state)
    {
        try {
            co_await (*fn)(state->source.token());
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        for (auto &j : std::exchange(state->joiners, {}))
            j->wake();
    }

    std::shared_ptr<State> m_state;
};

} // namespace qb
