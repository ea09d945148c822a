/*
 * Notices when the GUI thread stalls and records the stall once it is over. beat() stores a time
 * from the GUI thread's timer; check(), on the watching thread, compares it with the clock, has
 * sampleStack() take the stack when the gap reaches the threshold, and calls writeRecord() when a
 * newer beat arrives. The signal handler fills global buffers, and a flag set last tells the
 * watching thread that they are ready. While the thread runs, m_stopping is read and changed under
 * the mutex, and the beat is atomic.
 */
#include "app/crash/HangWatch.h"

#include "platform/base/KeptFile.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <execinfo.h>
#include <pthread.h>

namespace qb {

namespace {

constexpr int maxHangFrames = 128;
// Globals, because a signal handler is handed no object. One sample at a time fits in them.
void *g_frames[maxHangFrames];
std::atomic<int> g_frameCount{0};
std::atomic<bool> g_sampled{false};

// A function and not a constant: SIGRTMIN is a value the C library gives at run time.
int sampleSignal()
{
    return SIGRTMIN + 3;
}

// Runs on the thread the signal was sent to, so the stack taken is that thread's. The flag is
// stored last: whoever sees it set also sees the count and the frames.
void onSample(int)
{
    // The first use of backtrace() may load a library and allocate, which a signal handler must
    // not do. The constructor has made that first call already.
    const int n = ::backtrace(g_frames, maxHangFrames);
    g_frameCount.store(n);
    g_sampled.store(true);
}

} // namespace

HangWatch::HangWatch(QString folder, QString run, QString build, std::chrono::milliseconds threshold, Clock clock,
                     QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_run(std::move(run)), m_build(std::move(build)),
      m_threshold(threshold), m_clock(std::move(clock)), m_guiThread(::pthread_self())
{
    if (!m_clock)
        m_clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
        };
    m_lastBeat.store(m_clock().count());
    m_heartbeat.setInterval(250);
    connect(&m_heartbeat, &QTimer::timeout, this, &HangWatch::beat);
    // Ready before the first sample; it only records addresses.
    void *warm[2];
    ::backtrace(warm, 2);
    struct sigaction action {};
    action.sa_handler = onSample;
    // System calls the sample interrupts are restarted where the system allows it, instead of
    // failing with EINTR in unrelated code.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(sampleSignal(), &action, nullptr);
}

HangWatch::~HangWatch()
{
    stop();
}

void HangWatch::start()
{
    if (m_thread.joinable())
        return;
    // Without a fresh beat, the time since construction or the last stop() would look like a hang.
    beat();
    m_heartbeat.start();
    m_stopping = false;
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            m_wake.wait_for(lock, std::chrono::milliseconds(250));
            if (m_stopping)
                break;
            // check() may wait for a sample and write a file. Unlocked meanwhile, stop() can set
            // its flag without waiting for that.
            lock.unlock();
            check();
            lock.lock();
        }
    });
}

void HangWatch::stop()
{
    m_heartbeat.stop();
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the change can't slip between the thread's test and its wait and
        // leave stop() waiting out another 250 ms.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void HangWatch::beat()
{
    m_lastBeat.store(m_clock().count());
}

void HangWatch::sampleStack()
{
    // Cleared before the signal is sent, or the sample of an earlier hang would pass for this one.
    g_sampled.store(false);
    ::pthread_kill(pthread_t(m_guiThread), sampleSignal());
    // The GUI thread is stuck in its work, not in a system call that holds
    // signals: the sample comes at once. Waited for only briefly.
    for (int i = 0; i < 200 && !g_sampled.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool HangWatch::check()
{
    // The clock is read before the beat: a beat landing in between makes the gap smaller, not
    // larger.
    const qint64 now = m_clock().count();
    const qint64 last = m_lastBeat.load();
    if (!m_inHang) {
        // With a threshold of 2000 ms and the last beat at 10000, a look at 12100 opens a hang
        // dated from 10000. A next beat at 15000 then gives a duration of 5000. The stack is taken
        // once, at the opening.
        if (now - last >= m_threshold.count()) {
            m_inHang = true;
            m_hangFrom = last;
            sampleStack();
        }
        return false;
    }
    if (last <= m_hangFrom)
        return false;
    // The loop beats again: the hang lasted until this beat.
    m_inHang = false;
    return writeRecord(std::chrono::milliseconds(last - m_hangFrom));
}

bool HangWatch::writeRecord(std::chrono::milliseconds duration)
{
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray out = "quillbox-hang 1\nrun " + m_run.toUtf8() + "\nbuild " + m_build.toUtf8() + "\nduration " +
                     QByteArray::number(duration.count()) + "\n";
    // Without a sample the record has no frames but still tells the run and the duration.
    const int n = g_sampled.load() ? g_frameCount.load() : 0;
    // The first two frames are the sampling handler's own.
    for (int i = n > 2 ? 2 : 0; i < n; ++i)
        out += "frame " + QByteArray::number(quintptr(g_frames[i]), 16) + "\n";
    out += "maps\n";
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // The file's size reads as 0: it is read until its end.
        char buffer[4096];
        qint64 got;
        while ((got = maps.read(buffer, sizeof buffer)) > 0)
            out.append(buffer, got);
    }
    if (!writeKeptFile(QDir(m_folder).filePath(QStringLiteral("hang-%1-%2.txt").arg(m_run).arg(m_written + 1)), out))
        return false;
    // Counted after a successful write only, so a number whose write failed is used again.
    ++m_written;
    return true;
}

} // namespace qb
