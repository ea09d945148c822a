#include "platform/base/WorkPools.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace qb;

// The pools follow the cores the process may use, not the machine's count.
TEST(WorkPools, UsableCoresFollowTheAffinity)
{
    cpu_set_t was;
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    EXPECT_EQ(usableCores(), CPU_COUNT(&was));
    int first = 0;
    while (!CPU_ISSET(first, &was))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof was, &was), 0);
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(longJobs().maxThreadCount(), CPU_COUNT(&was));
    EXPECT_EQ(lettingGo().maxThreadCount(), 1);
    EXPECT_EQ(writingInOrder().maxThreadCount(), 1);
    EXPECT_GE(waitingJobs().maxThreadCount(), CPU_COUNT(&was));
}

namespace {

int niceOf(pid_t thread)
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(thread));
    EXPECT_EQ(errno, 0);
    return nice;
}

int policyOf(pid_t thread)
{
    const int policy = sched_getscheduler(thread);
    EXPECT_GE(policy, 0);
    return policy;
}

// What a lowered thread runs under: a batch thread never takes the core
// from the thread that wakes it.
int loweredPolicy(int own) { return own == SCHED_OTHER ? SCHED_BATCH : own; }

struct Scheduling {
    int policy = 0;
    int nice = 0;
    std::uint64_t slice = 0; // ns; 0 where the kernel keeps no slice of a thread's own
};

// The calling thread's, as the kernel's sched_attr gives it.
std::optional<Scheduling> ownScheduling()
{
    struct {
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } attributes{};
    if (syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0) != 0)
        return std::nullopt;
    return Scheduling{int(attributes.policy), attributes.nice, attributes.runtime};
}

} // namespace

// Every thread of the long jobs runs below the thread that uses them, as a
// batch thread, and a job run on the caller's own thread leaves it where it
// was: on Linux the nice and the policy are each thread's own, and a lowered
// nice can't be raised back.
TEST(WorkPools, LongJobsRunBelowTheirCallerWhoseOwnPriorityStays)
{
    const int own = niceOf(gettid());
    const int ownPolicy = policyOf(gettid());
    if (own < 19) {
        EXPECT_GT(backgroundNice(), own);
    }
    EXPECT_EQ(backgroundNice(), std::min(19, niceOf(getpid()) + 10));

    const int threads = longJobs().maxThreadCount();
    std::latch together(threads), finished(threads);
    std::mutex mutex;
    std::map<pid_t, std::pair<int, int>> seen;
    for (int i = 0; i < threads; ++i)
        longJobs().start([&] {
            {
                std::lock_guard lock(mutex);
                seen[gettid()] = {niceOf(gettid()), policyOf(gettid())};
            }
            together.arrive_and_wait(); // each on a thread of its own
            finished.count_down();
        });
    finished.wait();
    EXPECT_EQ(int(seen.size()), threads);
    for (const auto &[thread, priority] : seen) {
        EXPECT_EQ(priority.first, backgroundNice()) << "thread " << thread;
        EXPECT_EQ(priority.second, loweredPolicy(ownPolicy)) << "thread " << thread;
    }

    std::vector<std::function<void()>> jobs;
    std::map<pid_t, std::pair<int, int>> ran;
    for (int j = 0; j < 4 * threads; ++j)
        jobs.emplace_back([&] {
            std::lock_guard lock(mutex);
            ran[gettid()] = {niceOf(gettid()), policyOf(gettid())};
        });
    runTogether(jobs);
    for (const auto &[thread, priority] : ran) {
        const bool caller = thread == gettid();
        EXPECT_EQ(priority.first, caller ? own : backgroundNice()) << "thread " << thread;
        EXPECT_EQ(priority.second, caller ? ownPolicy : loweredPolicy(ownPolicy)) << "thread " << thread;
    }
    EXPECT_EQ(niceOf(gettid()), own);
    EXPECT_EQ(policyOf(gettid()), ownPolicy);
}

// Qt's raster painting waits on its global pool's threads, and a thread
// takes the nice of the one that starts it: kept from the GUI thread, none
// is started by a lowered long job that asks the pool for work, even when
// it asks for every thread at once.
TEST(WorkPools, UnloweredPoolsRunAtTheirKeepersPriorityWhoeverAsksForThem)
{
    const int own = niceOf(gettid());
    const int ownPolicy = policyOf(gettid());
    keepUnloweredThreads();
    keepUnloweredThreads();
    const std::pair<const char *, QThreadPool *> pools[] = {{"Qt's global pool", QThreadPool::globalInstance()},
                                                            {"letting go", &lettingGo()},
                                                            {"waiting jobs", &waitingJobs()},
                                                            {"writing in order", &writingInOrder()}};
    for (const auto &[name, pool] : pools) {
        SCOPED_TRACE(name);
        EXPECT_EQ(pool->expiryTimeout(), -1);
        const int threads = pool->maxThreadCount();
        std::latch together(threads), finished(threads), asked(1);
        std::mutex mutex;
        std::map<pid_t, std::pair<int, int>> seen;
        int askerNice = -100;
        int askerPolicy = -1;
        // The asker is still in its loop when the jobs it started are done:
        // the turn waits for it too, or its last rounds read the next turn's
        // pool, count and latches and start jobs that wait there for ever.
        longJobs().start([&, target = pool, threads] {
            askerNice = niceOf(gettid());
            askerPolicy = policyOf(gettid());
            for (int i = 0; i < threads; ++i)
                target->start([&] {
                    {
                        std::lock_guard lock(mutex);
                        seen[gettid()] = {niceOf(gettid()), policyOf(gettid())};
                    }
                    together.arrive_and_wait(); // each on a thread of its own
                    finished.count_down();
                });
            asked.count_down();
        });
        finished.wait();
        asked.wait();
        EXPECT_EQ(askerNice, backgroundNice());
        EXPECT_EQ(askerPolicy, loweredPolicy(ownPolicy));
        EXPECT_EQ(int(seen.size()), threads);
        for (const auto &[thread, priority] : seen) {
            EXPECT_EQ(priority.first, own) << "thread " << thread;
            EXPECT_EQ(priority.second, ownPolicy) << "thread " << thread;
        }
    }
}

// The window's thread, which keeps the unlowered pools, wakes ahead of the
// threads beside it: its slice is shorter than theirs, at the same nice and
// policy, and a thread it starts afterwards has the default slice again.
TEST(WorkPools, TheKeeperWakesAheadOfTheThreadsBesideIt)
{
    keepUnloweredThreads();
    const std::optional<Scheduling> own = ownScheduling();
    ASSERT_TRUE(own);
    std::optional<Scheduling> started, kept;
    std::thread([&] { started = ownScheduling(); }).join();
    QSemaphore ran;
    lettingGo().start([&] {
        kept = ownScheduling();
        ran.release();
    });
    ran.acquire();
    ASSERT_TRUE(started);
    ASSERT_TRUE(kept);
    EXPECT_EQ(started->policy, own->policy);
    EXPECT_EQ(started->nice, own->nice);
    EXPECT_EQ(kept->slice, started->slice);
    if (started->slice == 0)
        return; // a kernel without slices of a thread's own
    EXPECT_LT(own->slice, started->slice);
}

// Every job runs once, a failure comes back to the caller, and long jobs
// that each run jobs together finish even when they fill the pool
// themselves or Qt's global pool is held throughout.
TEST(WorkPools, JobsRunTogetherOnceEachWithoutTheGlobalPool)
{
    QThreadPool &global = *QThreadPool::globalInstance();
    QSemaphore started, held;
    const int globalThreads = global.maxThreadCount();
    for (int i = 0; i < globalThreads; ++i)
        global.start([&] {
            started.release();
            held.acquire();
        });
    started.acquire(globalThreads);

    const int outer = longJobs().maxThreadCount() + 2;
    std::vector<std::atomic<int>> runs(std::size_t(outer) * 10);
    QSemaphore finished;
    for (int o = 0; o < outer; ++o)
        longJobs().start([&, o] {
            std::vector<std::function<void()>> jobs;
            for (int j = 0; j < 10; ++j)
                jobs.emplace_back([&, o, j] { ++runs[std::size_t(o * 10 + j)]; });
            runTogether(jobs);
            finished.release();
        });
    const bool done = finished.tryAcquire(outer, 60000);
    held.release(globalThreads);
    // The held jobs wake on `held` after the release: it must outlive them.
    global.waitForDone();
    ASSERT_TRUE(done);
    for (const auto &r : runs)
        EXPECT_EQ(r.load(), 1);

    std::atomic<int> after{0};
    EXPECT_THROW(runTogether({[&] { ++after; }, [] { throw std::runtime_error("no"); }, [&] { ++after; }}),
                 std::runtime_error);
    EXPECT_EQ(after.load(), 2) << "the other jobs still ran";

    std::vector<std::atomic<int>> items(100000);
    forSlices(qsizetype(items.size()), 2048, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            ++items[std::size_t(i)];
    });
    for (const auto &item : items)
        ASSERT_EQ(item.load(), 1);
}

// Work run side by side under a limit runs every job once on no more
// threads than the limit, the caller among them; limits nest to the
// narrower, end with their scope and hold on their own thread only.
TEST(WorkPools, SideBySideWorkUnderALimitTakesNoMoreThreadsThanItAllows)
{
    const int cores = usableCores();
    for (const int limit : {1, 2, cores - 1}) {
        SCOPED_TRACE(limit);
        const ThreadsAtMost atMost(limit);
        const int allowed = std::max(1, std::min(limit, cores));
        EXPECT_EQ(sideBySideThreads(), allowed);
        {
            const ThreadsAtMost wider(limit + 5);
            EXPECT_EQ(sideBySideThreads(), allowed) << "a wider limit inside keeps the narrower";
        }
        std::atomic<int> elsewhere{0};
        QThreadPool::globalInstance()->start([&] { elsewhere = sideBySideThreads(); });
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(elsewhere.load(), cores) << "another thread has no limit";

        std::mutex mutex;
        std::map<std::thread::id, int> byThread;
        std::vector<std::atomic<int>> runs(64);
        std::vector<std::function<void()>> jobs;
        // The first jobs are held until as many threads as allowed hold one
        // each (so that many take part); the others run meanwhile on any
        // thread that came.
        std::latch allIn(allowed);
        for (std::size_t j = 0; j < runs.size(); ++j)
            jobs.emplace_back([&, j] {
                if (j < std::size_t(allowed))
                    allIn.arrive_and_wait();
                ++runs[j];
                std::lock_guard lock(mutex);
                ++byThread[std::this_thread::get_id()];
            });
        runTogether(jobs);
        for (const auto &r : runs)
            EXPECT_EQ(r.load(), 1);
        EXPECT_EQ(int(byThread.size()), allowed);

        byThread.clear();
        std::vector<std::atomic<int>> items(100000);
        forSlices(qsizetype(items.size()), 64, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                ++items[std::size_t(i)];
            std::lock_guard lock(mutex);
            ++byThread[std::this_thread::get_id()];
        });
        for (const auto &item : items)
            ASSERT_EQ(item.load(), 1);
        EXPECT_LE(int(byThread.size()), allowed);
    }
    EXPECT_EQ(sideBySideThreads(), cores) << "the limit ends with its scope";
}

// Once frees are left to the system, a letting-go job keeps what it was
// given until the exit instead of freeing it; before, it frees it. (In a
// child process: the setting is the process's for good.)
TEST(WorkPoolsDeathTest, FreesLeftToTheSystemAreKeptUntilTheExit)
{
    const auto freedOnThePool = [] {
        std::atomic<bool> freed{false};
        auto gone = std::shared_ptr<int>(new int(1), [&freed](int *p) {
            delete p;
            freed = true;
        });
        lettingGo().start([gone = std::move(gone)]() mutable {
            if (!leftToTheSystem(gone))
                gone.reset();
        });
        lettingGo().waitForDone();
        return freed.load();
    };
    EXPECT_EXIT(
        {
            const bool before = freedOnThePool();
            leaveFreesToTheSystem();
            const bool after = freedOnThePool();
            std::exit(before && !after ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
