#pragma once

#include "platform/base/Wakeup.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

class QThread;

namespace qb {

// A thread of its own that runs jobs one at a time, in the order given: the
// database's serial queue, and heavy pure work kept off the GUI thread.
// Callers co_await a job's result on their own thread; a job's exception is
// rethrown there. Destroying the worker runs the jobs already queued first.
class SerialWorker {
public:
    // A background worker's thread runs at backgroundNice() (WorkPools.h),
    // below the GUI thread; only for one that nobody waits on while the
    // window paints.
    enum class Priority { asStarter, background };

    explicit SerialWorker(const QString &name, Priority priority = Priority::asStarter);
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // Runs `job()` on the worker thread; the caller resumes on its own thread,
    // woken through `done` (whose resumeQueued() takes a finished job's
    // result in at once).
    template<typename F>
    QCoro::Task<std::invoke_result_t<F &>> run(F job, std::shared_ptr<Wakeup> done = Wakeup::create())
    {
        using R = std::invoke_result_t<F &>;
        auto outcome = std::make_shared<Outcome<R>>();
        auto fn = std::make_shared<F>(std::move(job));
        post([fn, outcome, done] {
            try {
                if constexpr (std::is_void_v<R>)
                    (*fn)();
                else
                    outcome->value.emplace((*fn)());
            } catch (...) {
                outcome->error = std::current_exception();
            }
            done->wake();
        });
        co_await done->wait();
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<R>)
            co_return std::move(*outcome->value);
    }

    // Runs `job()` on the worker thread and blocks the caller until it is done.
    // Not from the worker thread itself.
    template<typename F>
    std::invoke_result_t<F &> runBlocking(F job)
    {
        using R = std::invoke_result_t<F &>;
        if (isWorkerThread()) // already in line: run it here rather than deadlock
            return job();
        Outcome<R> outcome;
        postAndWait([&] {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    outcome.value.emplace(job());
            } catch (...) {
                outcome.error = std::current_exception();
            }
        });
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*outcome.value);
    }

    // Queues `job` without waiting for it. An exception it throws is logged
    // and the worker goes on with the next job.
    void post(std::function<void()> job);
    // Jobs posted that have not started yet: long work in steps gives way to them.
    int waitingJobs() const;
    bool isWorkerThread() const;
    QThread *thread() const;

private:
    template<typename R>
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, std::monostate, std::optional<R>> value;
        std::exception_ptr error;
    };

    void postAndWait(const std::function<void()> &job);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qb
