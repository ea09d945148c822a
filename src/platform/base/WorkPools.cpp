#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qb {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void limitAllocatorArenas()
{
    // A few per core rather than glibc's eight: what a worker frees still
    // goes back to use by others, while the restore's readers and the long
    // jobs beside them each allocate under a lock of their own. With two,
    // the three readers at a million messages waited on one arena's lock
    // for a third of their time, and the whole restore took ~0.9 s longer.
    // No fewer than 32, whatever the cores: a thread takes an arena when it
    // first allocates and keeps it, and the process has some forty threads
    // (the web engine's among them). With eight on three cores the readers
    // and decoders still shared arenas: ~17,000 waits on their locks in one
    // restore at a million messages, against a few hundred with 32.
    mallopt(M_ARENA_MAX, std::max(2 * usableCores() + 2, 32));
    // Large blocks (a list's arrays over every stored message) are mapped
    // on their own and go back to the system when freed. Left to itself the
    // allocator raises this bound to the largest block freed so far, and
    // later ones of that size then come from the heap and stay resident.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

namespace {

// Weight 110 against the GUI thread's 1024: a core both want goes about
// nine parts in ten to the GUI thread.
constexpr int backgroundStep = 10;

// Qt's pool has no hook for its threads' start, so every thread it may
// have is started at once with a job that lowers it; each waits until all
// have begun, so that no thread takes two of them. Kept threads never
// expire, so none is started later at the starter's priority.
void lowerThreadsOf(QThreadPool &pool)
{
    pool.setExpiryTimeout(-1);
    const int threads = pool.maxThreadCount();
    auto begun = std::make_shared<std::latch>(threads);
    for (int i = 0; i < threads; ++i)
        pool.start([begun] {
            lowerThisThread();
            begun->arrive_and_wait();
        });
}

QThreadPool *makePool(const QString &name, int threads, void (*waitAtExit)())
{
    auto *p = new QThreadPool; // lives as long as the process
    p->setObjectName(name);
    p->setMaxThreadCount(threads);
    // As Qt's own pool does, the application's end waits for what runs
    // there, so that no job outlives the objects it uses.
    qAddPostRoutine(waitAtExit);
    return p;
}

// Threads of the waiting pool: lookups and file reads block without using
// a core, and a few of them at once is the common case.
constexpr int waitingThreads = 8;

} // namespace

int backgroundNice()
{
    // The main thread's nice: the process's, as it was started.
    static const int nice = [] {
        errno = 0;
        const int own = getpriority(PRIO_PROCESS, id_t(getpid()));
        return std::min(19, (errno == 0 ? own : 0) + backgroundStep);
    }();
    return nice;
}

// QThread priorities other than idle do nothing on Linux, where the nice
// is each thread's own. A thread may raise its own nice but never lower it
// back without privilege, so it is set once, at the thread's start.
void lowerThisThread()
{
    const pid_t self = gettid();
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0 && now < backgroundNice())
        setpriority(PRIO_PROCESS, id_t(self), backgroundNice());
    // Even lowered, a thread the GUI thread wakes (a long job it starts)
    // would take its core from it at once.
    runAsBatchThread();
}

void runAsBatchThread()
{
    if (sched_getscheduler(0) == SCHED_OTHER) {
        const sched_param none{};
        sched_setscheduler(0, SCHED_BATCH, &none);
    }
}

namespace {

// Starts every thread `pool` may have from the calling thread, at its nice,
// and keeps them for the process's life.
void keepThreadsOf(QThreadPool &pool)
{
    pool.setExpiryTimeout(-1);
    const int threads = pool.maxThreadCount() - pool.activeThreadCount();
    if (threads <= 0)
        return;
    auto begun = std::make_shared<std::latch>(threads);
    for (int i = 0; i < threads; ++i)
        pool.start([begun] { begun->arrive_and_wait(); });
}

// The kernel's sched_attr, which glibc does not declare.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};

constexpr std::uint64_t resetOnFork = 0x01; // SCHED_FLAG_RESET_ON_FORK

// A woken thread takes the core at once only when its slice is shorter
// than the running one's; else it waits out that slice, 3-5 ms, often
// more than once in a paint. The web engine's compositor, the letting-go
// pool and the lowered threads all run beside the window's thread with the
// default slice. Threads it starts later get the default again; its nice
// and policy stay. Kernels without slices of a thread's own ignore it.
void wakeAheadOfTheOthers()
{
#if defined(SYS_sched_getattr) && defined(SYS_sched_setattr)
    SchedulingAttributes now;
    if (syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) != 0 || now.policy != SCHED_OTHER)
        return;
    SchedulingAttributes shorter;
    shorter.policy = now.policy;
    shorter.nice = now.nice;
    shorter.flags = resetOnFork;
    shorter.runtime = 1'000'000; // ns
    syscall(SYS_sched_setattr, 0, &shorter, 0);
#endif
}

} // namespace

void keepUnloweredThreads()
{
    static bool kept = false;
    if (std::exchange(kept, true))
        return;
    keepThreadsOf(*QThreadPool::globalInstance());
    keepThreadsOf(lettingGo());
    keepThreadsOf(waitingJobs());
    keepThreadsOf(writingInOrder());
    // The caller is the window's thread.
    wakeAheadOfTheOthers();
}

QThreadPool &longJobs()
{
    static QThreadPool *pool = [] {
        QThreadPool *p = makePool(QStringLiteral("long jobs"), usableCores(), [] { longJobs().waitForDone(); });
        lowerThreadsOf(*p);
        return p;
    }();
    return *pool;
}

QThreadPool &lettingGo()
{
    static QThreadPool *pool = makePool(QStringLiteral("letting go"), 1, [] { lettingGo().waitForDone(); });
    return *pool;
}

namespace {

std::atomic<bool> freesLeft{false};

struct KeptUntilExit {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> kept;
};

// Never destroyed: what it holds stays reachable to the end.
KeptUntilExit &keptUntilExit()
{
    static auto *kept = new KeptUntilExit;
    return *kept;
}

} // namespace

void leaveFreesToTheSystem() { freesLeft = true; }

bool freesLeftToTheSystem() { return freesLeft.load(std::memory_order_relaxed); }

void keepUntilExit(std::shared_ptr<void> gone)
{
    KeptUntilExit &k = keptUntilExit();
    const std::lock_guard lock(k.mutex);
    k.kept.push_back(std::move(gone));
}

QThreadPool &waitingJobs()
{
    static QThreadPool *pool =
        makePool(QStringLiteral("waiting jobs"), std::max(waitingThreads, usableCores()), [] { waitingJobs().waitForDone(); });
    return *pool;
}

QThreadPool &writingInOrder()
{
    static QThreadPool *pool = makePool(QStringLiteral("writing in order"), 1, [] { writingInOrder().waitForDone(); });
    return *pool;
}

namespace {

// The limit of ThreadsAtMost on this thread; 0 for none.
thread_local int threadsAtMost = 0;

} // namespace

ThreadsAtMost::ThreadsAtMost(int threads) : m_before(threadsAtMost)
{
    const int bound = std::max(1, threads);
    threadsAtMost = m_before > 0 ? std::min(m_before, bound) : bound;
}

ThreadsAtMost::~ThreadsAtMost() { threadsAtMost = m_before; }

int sideBySideThreads()
{
    const int cores = usableCores();
    return threadsAtMost > 0 ? std::min(cores, threadsAtMost) : cores;
}

namespace {

// Shared with the pool's tasks, which may start after the call returned
// (and then find nothing left to take).
struct Together {
    // Read only while a job is left: the caller's vector lives until then.
    const std::vector<std::function<void()>> *jobs = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::exception_ptr failure;

    void take()
    {
        while (true) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            std::exception_ptr failed;
            try {
                (*jobs)[i]();
            } catch (...) {
                failed = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (failed && !failure)
                failure = failed;
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

void runTogether(const std::vector<std::function<void()>> &jobs)
{
    if (jobs.empty())
        return;
    auto together = std::make_shared<Together>();
    together->jobs = &jobs;
    together->count = jobs.size();
    const std::size_t helpers = std::min(jobs.size(), std::size_t(sideBySideThreads())) - 1;
    for (std::size_t i = 0; i < helpers; ++i)
        longJobs().start([together] { together->take(); });
    together->take();
    std::unique_lock lock(together->mutex);
    together->finished.wait(lock, [&] { return together->done == jobs.size(); });
    if (together->failure)
        std::rethrow_exception(together->failure);
}

void forSlices(qsizetype count, qsizetype minimumPerThread, const std::function<void(qsizetype, qsizetype)> &work)
{
    if (count <= 0)
        return;
    const qsizetype threads = std::min<qsizetype>(sideBySideThreads(), count / std::max<qsizetype>(minimumPerThread, 1));
    if (threads <= 1) {
        work(0, count);
        return;
    }
    // Several slices per thread, so that a few costly items even out.
    const qsizetype slice = std::max<qsizetype>(1, count / (threads * 4));
    std::vector<std::function<void()>> jobs;
    for (qsizetype begin = 0; begin < count; begin += slice)
        jobs.emplace_back([&work, begin, end = std::min(count, begin + slice)] { work(begin, end); });
    runTogether(jobs);
}

struct SlicesUnderway::Shared {
    std::function<void(qsizetype, qsizetype)> work;
    std::vector<std::function<void()>> jobs;
    Together together;
};

SlicesUnderway::SlicesUnderway(qsizetype count, qsizetype minimumPerThread, std::function<void(qsizetype, qsizetype)> work)
{
    if (count <= 0)
        return;
    m_shared = std::make_shared<Shared>();
    Shared &s = *m_shared;
    s.work = std::move(work);
    const qsizetype threads = std::max<qsizetype>(
        1, std::min<qsizetype>(usableCores(), count / std::max<qsizetype>(minimumPerThread, 1)));
    const qsizetype slice = std::max<qsizetype>(1, count / (threads * 4));
    for (qsizetype begin = 0; begin < count; begin += slice)
        s.jobs.emplace_back([&work = s.work, begin, end = std::min(count, begin + slice)] { work(begin, end); });
    s.together.jobs = &s.jobs;
    s.together.count = s.jobs.size();
    // Every thread helps: the caller is busy elsewhere until it waits.
    for (qsizetype i = 0; i < std::min<qsizetype>(threads, qsizetype(s.jobs.size())); ++i)
        longJobs().start([shared = m_shared] { shared->together.take(); });
}

SlicesUnderway &SlicesUnderway::operator=(SlicesUnderway &&other) noexcept
{
    if (this != &other) {
        try {
            wait();
        } catch (...) {
        }
        m_shared = std::move(other.m_shared);
    }
    return *this;
}

SlicesUnderway::~SlicesUnderway()
{
    try {
        wait();
    } catch (...) {
    }
}

void SlicesUnderway::wait()
{
    if (!m_shared)
        return;
    const std::shared_ptr<Shared> shared = std::exchange(m_shared, nullptr);
    Together &t = shared->together;
    t.take();
    std::unique_lock lock(t.mutex);
    t.finished.wait(lock, [&] { return t.done == t.count; });
    if (t.failure)
        std::rethrow_exception(t.failure);
}

} // namespace qb
