#include "mail/database/Parallel.h"

#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace qb {

namespace {

constexpr qsizetype maximumThreads = 8;

qsizetype usableThreads() { return std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, maximumThreads); }

QThreadPool &pool()
{
    static QThreadPool *threads = [] {
        auto *p = new QThreadPool; // lives as long as the process
        p->setMaxThreadCount(int(usableThreads()));
        return p;
    }();
    return *threads;
}

// Shared with the pool's tasks, which may start after the call returned
// (and then find nothing left to do).
struct Run {
    qsizetype count = 0;
    qsizetype slice = 1;
    const std::function<void(qsizetype, qsizetype)> *work = nullptr;
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable idle;
    qsizetype active = 0;
    std::exception_ptr failure;

    // Takes slices until none is left.
    void drain()
    {
        while (true) {
            {
                std::lock_guard lock(mutex);
                ++active;
            }
            const qsizetype begin = next.fetch_add(slice);
            if (begin < count) {
                try {
                    (*work)(begin, std::min(count, begin + slice));
                } catch (...) {
                    std::lock_guard lock(mutex);
                    if (!failure)
                        failure = std::current_exception();
                }
            }
            std::lock_guard lock(mutex);
            if (--active == 0)
                idle.notify_all();
            if (begin >= count)
                return;
        }
    }
};

} // namespace

void parallelFor(qsizetype count, qsizetype minimumPerThread, const std::function<void(qsizetype, qsizetype)> &work)
{
    if (count <= 0)
        return;
    const qsizetype threads = std::min(usableThreads(), count / std::max<qsizetype>(minimumPerThread, 1));
    if (threads <= 1) {
        work(0, count);
        return;
    }
    auto run = std::make_shared<Run>();
    run->count = count;
    // Several slices per thread, so that a few costly items even out.
    run->slice = std::max<qsizetype>(1, count / (threads * 4));
    run->work = &work;
    for (qsizetype t = 1; t < threads; ++t)
        pool().start([run] { run->drain(); });
    run->drain();
    std::unique_lock lock(run->mutex);
    run->idle.wait(lock, [&] { return run->active == 0; });
    if (run->failure)
        std::rethrow_exception(run->failure);
}

} // namespace qb
