#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace qb {

// The cores this process may run on (its CPU affinity, which a container or
// `taskset` narrows below the machine's count), at least one.
int usableCores();

// Before any thread starts: workers restore, group and free the store's
// messages, and glibc's arena per thread would keep what they freed; a few
// arenas per core still let the workers allocate side by side.
void limitAllocatorArenas();

// The pool for the app's long jobs (grouping, index builds, restores),
// sized by usableCores(). Never Qt's global pool: Qt's raster painting
// splits image work over that one and waits for it, so a busy global pool
// holds the GUI thread. Its threads run at backgroundNice() and are kept
// for the process's life (a waitForDone() ends them, and threads started
// after it take the priority of the thread that starts them).
QThreadPool &longJobs();

// The nice the background pools' threads run at: the process's own plus a
// step, so that a core the GUI thread shares with them goes mostly to it
// while the window paints, and wholly to them while it rests.
int backgroundNice();

// Lowers the calling thread to backgroundNice(), as the long jobs' threads
// are. For a thread that works behind the window, called once as it
// starts: a lowered nice can't be raised back. It runs as a batch thread
// too (below).
void lowerThisThread();

// Makes the calling thread a batch thread, at its nice: woken by the GUI
// thread (a job posted to it), it never takes that thread's core at once
// for a whole slice of 4-5 ms in the middle of the window's turn; a job
// waited for still starts at once, the waiter's core being free, and the
// tick shares a core by the nices as before.
void runAsBatchThread();

// Starts every thread of the pools that work at the window's priority
// (Qt's global pool, and the letting-go, waiting and in-order pools) from
// the calling thread, at its nice, and keeps them for the process's life.
// A thread a pool starts takes the nice of the thread that asks for it, so
// one first asked for by a long job would run lowered: under the window's
// paint (Qt's raster painting splits image work over its global pool and
// the GUI thread waits for it), or holding the allocator's locks, or
// behind a write the window waits for. Called from the GUI thread before
// long jobs run; a later call does nothing. The caller's own time slice is
// shortened too, so that it wakes ahead of the threads working beside it.
void keepUnloweredThreads();

// One thread for letting go of large structures: frees, malloc_trim and
// pages given back, in the order asked, never in a long job's way.
QThreadPool &lettingGo();

// Once the application has ended (its loop has returned and nothing is
// shown), what the letting-go pool would only free is left to the system,
// which takes it back at once as the process exits: freeing a million
// messages would hold the exit for most of a second. What must be written
// or closed still is; this is for memory alone.
void leaveFreesToTheSystem();
bool freesLeftToTheSystem();
// Kept reachable until the exit (so no leak check counts it as lost).
void keepUntilExit(std::shared_ptr<void> gone);
// For a letting-go job: keeps `gone` until the exit when frees are left to
// the system (true), else leaves it to the job to free (false).
template<typename T>
bool leftToTheSystem(std::shared_ptr<T> &gone)
{
    if (!freesLeftToTheSystem())
        return false;
    keepUntilExit(std::move(gone));
    return true;
}

// The pool for short jobs that mostly wait on the system (name lookups,
// reading and writing the user's files, an owner's password check): more
// threads than cores, so that a slow lookup never holds a long job back.
QThreadPool &waitingJobs();

// One thread for writing files in the order asked, so that an older
// content never lands over a newer one.
QThreadPool &writingInOrder();

// While one is alive, the side-by-side work its thread starts (runTogether,
// forSlices) runs on at most `threads` threads at once, the caller among
// them, fewer when fewer cores are usable. A long job that the
// window waits on never sets it; one that runs while a person works in the
// window leaves a core free for the GUI thread.
class ThreadsAtMost {
public:
    explicit ThreadsAtMost(int threads);
    ~ThreadsAtMost();
    ThreadsAtMost(const ThreadsAtMost &) = delete;
    ThreadsAtMost &operator=(const ThreadsAtMost &) = delete;

private:
    int m_before;
};

// The threads side-by-side work started on this thread may take now:
// usableCores(), or fewer under a ThreadsAtMost.
int sideBySideThreads();

// Runs the jobs side by side on longJobs() and returns once all are done.
// The calling thread takes jobs too, so a caller that is itself a long job
// never waits on a pool its own kind has filled.
void runTogether(const std::vector<std::function<void()>> &jobs);

// Runs `work(begin, end)` over slices of [0, count) the same way, each
// thread that takes part given at least `minimumPerThread` items; a small
// count runs on the calling thread alone.
void forSlices(qsizetype count, qsizetype minimumPerThread, const std::function<void(qsizetype, qsizetype)> &work);

// The same slices started on longJobs() without waiting for them, so that
// the caller does other work meanwhile (reads the next rows while these
// decode). wait() takes the slices no thread has begun and returns once all
// are done, throwing again the first exception one threw; the destructor
// waits too. `work` is kept until then.
class SlicesUnderway {
public:
    SlicesUnderway() = default;
    SlicesUnderway(qsizetype count, qsizetype minimumPerThread, std::function<void(qsizetype, qsizetype)> work);
    SlicesUnderway(SlicesUnderway &&) noexcept = default;
    SlicesUnderway &operator=(SlicesUnderway &&other) noexcept;
    ~SlicesUnderway();
    void wait();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace qb
