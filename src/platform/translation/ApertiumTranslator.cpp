/*
 * Runs translations as chains of `apertium` processes on a thread of their own and brings the
 * answers back to the caller's thread. translate() registers a job in the shared channel, then
 * queues the whole input to the worker, which splits the last process's output at null characters
 * and posts each piece to the job. The job queues these events and emits them in short slices. The
 * channel outlives both sides through shared pointers, and its lock covers the worker pointer and
 * the job table, which either thread may touch.
 */
#include "platform/translation/ApertiumTranslator.h"

#include "platform/translation/ApertiumStream.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace qb {

namespace {

// What a command may have said last, for the log: its last line or two.
constexpr qsizetype kKeptErrorBytes = 600;
// Once every answer is in, the pipeline ends by itself as its input has
// closed; one that lingers is ended.
constexpr int kLingerMs = 5000;

// Ends a command with the stages it started. A negative pid addresses the process group, which
// carries the command's own pid because the child calls setpgid(0, 0).
void killGroup(QProcess *process)
{
    const qint64 pid = process->processId();
    // The pid is 0 when nothing runs, and kill() on 0 would signal the application's own group.
    if (pid > 0)
        ::kill(pid_t(-pid), SIGKILL);
    // Reaches the command itself even if its group doesn't exist yet.
    process->kill();
}

} // namespace

// The jobs the worker may still answer, behind a lock: a job takes itself
// out as it goes, so the worker never posts to one that is gone.
struct ApertiumJob::Channel {
    QMutex lock;
    QObject *worker = nullptr; // null once the translator has stopped
    QHash<quint64, ApertiumJob *> jobs;

    // Runs `deliver` on the job's thread, if the job is still there.
    template<typename F>
    void post(quint64 id, F deliver)
    {
        // Held until the call is queued: the job's destructor needs the same lock to take itself
        // out, so the pointer stays valid here. Once queued, the call is dropped by Qt if the job
        // is destroyed first.
        QMutexLocker locked(&lock);
        ApertiumJob *job = jobs.value(id);
        if (!job)
            return;
        QMetaObject::invokeMethod(
            job,
            [job, deliver = std::move(deliver)] {
                // Runs on the job's thread, where m_cancelled is also set; this stops calls that
                // were already queued when the job was cancelled.
                if (!job->m_cancelled)
                    deliver(job);
            },
            Qt::QueuedConnection);
    }
    void answer(quint64 id, int index, const QString &text)
    {
        post(id, [index, text](ApertiumJob *job) { job->deliver(Event{Event::answer, index, text, Failure::stopped, {}}); });
    }
    void end(quint64 id)
    {
        post(id, [](ApertiumJob *job) { job->deliver(Event{Event::end, 0, {}, Failure::stopped, {}}); });
    }
    void fail(quint64 id, ApertiumJob::Failure failure, const QString &detail, const QString &errorOutput)
    {
        post(id, [failure, detail, errorOutput](ApertiumJob *job) {
            job->deliver(Event{Event::stop, 0, detail, failure, errorOutput});
        });
    }
    using Event = ApertiumJob::Event;
    using Failure = ApertiumJob::Failure;

    // Runs `work` with the worker on its thread, unless it has stopped.
    template<typename F>
    void toWorker(F work)
    {
        QMutexLocker locked(&lock);
        if (worker)
            QMetaObject::invokeMethod(worker, [w = worker, work = std::move(work)] { work(w); }, Qt::QueuedConnection);
    }
};

namespace {

// Lives on the translator's thread and owns the processes there.
class ApertiumWorker : public QObject {
public:
    ApertiumWorker(QString program, std::shared_ptr<ApertiumJob::Channel> channel)
        : m_program(std::move(program)), m_channel(std::move(channel))
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        // The stages read and write UTF-8 whatever the user's locale.
        m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }

    // Runs on the worker's thread as that thread finishes. Each process is disconnected first,
    // since waitForFinished() emits finished() and ended() would then change m_runs in the middle
    // of the loop.
    ~ApertiumWorker() override
    {
        for (auto it = m_runs.begin(); it != m_runs.end(); ++it)
            for (QProcess *p : std::as_const(it->processes)) {
                p->disconnect(this);
                killGroup(p);
                p->waitForFinished(2000);
                delete p;
            }
    }

    // Builds one process per mode, pipes each into the next, and writes the input to the first.
    // For the chain "spa-eng", "eng-cat" that is two processes, and the second one's output is
    // what read() sees. `expected` is the number of null-closed texts in `input`; with none, or
    // with no modes, the job ends at once and nothing is started.
    void start(quint64 id, const QList<ApertiumMode> &chain, const QByteArray &input, int expected)
    {
        Run &run = m_runs[id];
        run.expected = expected;
        if (expected == 0 || chain.isEmpty()) {
            m_runs.remove(id);
            m_channel->end(id);
            return;
        }
        // The command's script makes a file in TMPDIR and removes it on its
        // way out, which a killed one never takes: each run gets a folder
        // of its own, removed once its processes are gone.
        auto scratch = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillbox-apertium-XXXXXX"));
        QProcessEnvironment environment = m_environment;
        if (scratch->isValid())
            environment.insert(QStringLiteral("TMPDIR"), scratch->path());
        run.scratch = std::move(scratch);
        for (const ApertiumMode &mode : chain) {
            auto *p = new QProcess(this);
            p->setProgram(m_program);
            // The input is already in stream format, hence no format handling (-f none); -u leaves
            // out the marks on unknown words, and -z makes the stages flush at each null.
            p->setArguments({QStringLiteral("-d"), mode.dataDirectory, QStringLiteral("-f"), QStringLiteral("none"),
                             QStringLiteral("-u"), QStringLiteral("-z"), mode.name});
            p->setProcessEnvironment(environment);
            // A group of its own: the command is a script that starts a
            // process for each stage, and cancelling ends them all.
            p->setChildProcessModifier([] { ::setpgid(0, 0); });
            // The pipe has to be set up before either process starts.
            if (!run.processes.isEmpty())
                run.processes.last()->setStandardOutputProcess(p);
            run.processes.append(p);
        }
        // A copy, because a failure erases the run and its own list along with it.
        const QList<QProcess *> processes = run.processes;
        QProcess *last = processes.last();
        for (QProcess *p : processes) {
            connect(p, &QProcess::readyReadStandardError, this, [this, id, p] { keepError(id, p); });
            connect(p, &QProcess::finished, this, [this, id] { ended(id); });
            connect(p, &QProcess::errorOccurred, this, [this, id, p](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    fail(id, ApertiumJob::Failure::couldNotStart, p->errorString(), {});
            });
        }
        connect(last, &QProcess::readyReadStandardOutput, this, [this, id] { read(id); });
        for (QProcess *p : processes) {
            p->start(QIODevice::ReadWrite);
            // fail() has then erased the run and let go of every process, so neither the rest of
            // the chain nor the input may be touched.
            if (!m_runs.contains(id))
                return; // it failed to start
        }
        QProcess *first = processes.first();
        first->write(input);
        // Takes effect once the buffered input is written; the end of input is what lets the
        // pipeline finish by itself.
        first->closeWriteChannel();
    }

    // Also called by the linger timer, so a run that is already gone is no error.
    void cancel(quint64 id)
    {
        auto it = m_runs.find(id);
        if (it == m_runs.end())
            return;
        const QList<QProcess *> processes = it->processes;
        const auto scratch = it->scratch;
        m_runs.erase(it);
        letGo(processes, scratch);
    }

private:
    // What the worker knows of one job, keyed by the job's id. Erasing it is what makes late
    // signals and timers for that id do nothing.
    struct Run {
        QList<QProcess *> processes;
        // Bytes of an answer whose closing null hasn't come yet.
        QByteArray output;
        QByteArray errors;
        int expected = 0;
        int delivered = 0;
        // Set once the end has been posted, so that it is posted a single time.
        bool answeredAll = false;
        std::shared_ptr<QTemporaryDir> scratch;
    };

    // Gives up processes whose run has been erased, without waiting for them. Those still running
    // are killed and delete themselves when they finish; the lambda's copy of `scratch` keeps the
    // folder until then.
    void letGo(const QList<QProcess *> &processes, const std::shared_ptr<QTemporaryDir> &scratch)
    {
        for (QProcess *p : processes) {
            p->disconnect(this);
            if (p->state() == QProcess::NotRunning) {
                p->deleteLater();
                continue;
            }
            // The run's folder goes with the last of its processes.
            connect(p, &QProcess::finished, p, [p, scratch] { p->deleteLater(); });
            killGroup(p);
        }
    }

    void keepError(quint64 id, QProcess *p)
    {
        auto it = m_runs.find(id);
        const QByteArray said = p->readAllStandardError();
        if (it == m_runs.end())
            return;
        it->errors += said;
        if (it->errors.size() > kKeptErrorBytes)
            it->errors = it->errors.right(kKeptErrorBytes);
    }

    // Hands on every complete answer received so far. With "a", null, "b", null, "c" in the
    // buffer, two answers go out and "c" waits for more. Decoding whole answers also keeps a UTF-8
    // character from being cut between two reads.
    void read(quint64 id)
    {
        auto it = m_runs.find(id);
        if (it == m_runs.end())
            return;
        Run &run = *it;
        run.output += run.processes.last()->readAllStandardOutput();
        qsizetype from = 0;
        for (;;) {
            const qsizetype end = run.output.indexOf('\0', from);
            if (end < 0)
                break;
            // Answers are matched to texts by count alone; any beyond the expected number are
            // dropped.
            if (run.delivered < run.expected) {
                const int index = run.delivered++;
                const QString text =
                    ApertiumStream::toText(QString::fromUtf8(run.output.constData() + from, end - from));
                m_channel->answer(id, index, text);
            }
            from = end + 1;
        }
        run.output.remove(0, from);
        if (run.delivered == run.expected && !run.answeredAll) {
            run.answeredAll = true;
            m_channel->end(id);
            // Ids aren't reused, so a timer that fires after the run has ended finds nothing to
            // cancel.
            QTimer::singleShot(kLingerMs, this, [this, id] { cancel(id); });
        }
    }

    // Called as each process finishes, but acts when the last one has. It reads what is left in
    // the pipe before judging: if all answers are in, the run is just cleared away, whatever the
    // exit code, otherwise the job fails.
    void ended(quint64 id)
    {
        auto it = m_runs.find(id);
        if (it == m_runs.end())
            return;
        for (QProcess *p : std::as_const(it->processes))
            if (p->state() != QProcess::NotRunning)
                return;
        read(id);
        it = m_runs.find(id);
        if (it == m_runs.end())
            return;
        if (!it->answeredAll) {
            QProcess *last = it->processes.last();
            const QString detail = QStringLiteral("%1 of %2 answers, exit %3")
                                       .arg(it->delivered)
                                       .arg(it->expected)
                                       .arg(last->exitStatus() == QProcess::CrashExit
                                                ? QStringLiteral("by a signal")
                                                : QString::number(last->exitCode()));
            fail(id, ApertiumJob::Failure::stopped, detail, QString::fromUtf8(it->errors).trimmed());
            return;
        }
        const QList<QProcess *> processes = it->processes;
        const auto scratch = it->scratch;
        m_runs.erase(it);
        letGo(processes, scratch);
    }

    // The run is erased before the failure is posted, so a second error or a later finish of the
    // same chain can't report again.
    void fail(quint64 id, ApertiumJob::Failure failure, const QString &detail, const QString &errorOutput)
    {
        auto it = m_runs.find(id);
        if (it == m_runs.end())
            return;
        const QList<QProcess *> processes = it->processes;
        const auto scratch = it->scratch;
        m_runs.erase(it);
        letGo(processes, scratch);
        m_channel->fail(id, failure, detail, errorOutput);
    }

    QString m_program;
    std::shared_ptr<ApertiumJob::Channel> m_channel;
    QProcessEnvironment m_environment;
    QHash<quint64, Run> m_runs;
};

} // namespace

ApertiumJob::ApertiumJob(quint64 id, std::shared_ptr<Channel> channel) : m_id(id), m_channel(std::move(channel))
{
    QMutexLocker locked(&m_channel->lock);
    m_channel->jobs.insert(m_id, this);
}

// Queues an event on the job's own thread. m_over is set as the end arrives, before it is emitted,
// so a job destroyed from then on doesn't ask the worker to cancel.
void ApertiumJob::deliver(Event event)
{
    if (event.kind != Event::answer)
        m_over = true;
    m_pending.append(std::move(event));
    // One drain at a time: while it is pending or emitting, new events just join the list.
    if (m_draining)
        return;
    m_draining = true;
    QTimer::singleShot(0, this, &ApertiumJob::drain);
}

void ApertiumJob::drain()
{
    // Up to a few milliseconds a turn, then the window paints and takes
    // its input before the rest.
    constexpr qint64 kSliceMs = 6;
    QElapsedTimer slice;
    slice.start();
    QPointer<ApertiumJob> self(this);
    while (m_next < m_pending.size()) {
        if (m_cancelled)
            break;
        // A copy: a slot may let go of the job or, by running an event loop, make the list grow
        // and move.
        const Event event = m_pending[m_next++];
        switch (event.kind) {
        case Event::answer:
            emit answered(event.index, event.text);
            break;
        case Event::end:
            emit finished();
            break;
        case Event::stop:
            emit failed(event.failure, event.text, event.errorOutput);
            break;
        }
        if (!self)
            return;
        if (m_next < m_pending.size() && slice.elapsed() >= kSliceMs) {
            // m_draining stays set across the pause, so deliver() doesn't schedule a second drain.
            QTimer::singleShot(0, this, &ApertiumJob::drain);
            return;
        }
    }
    m_pending.clear();
    m_next = 0;
    m_draining = false;
}

ApertiumJob::~ApertiumJob()
{
    if (!m_over)
        cancel();
    QMutexLocker locked(&m_channel->lock);
    m_channel->jobs.remove(m_id);
}

// Out of the table first, so the worker can post nothing more. The lock is released before
// toWorker() takes it again, as QMutex isn't recursive.
void ApertiumJob::cancel()
{
    {
        QMutexLocker locked(&m_channel->lock);
        m_channel->jobs.remove(m_id);
    }
    m_over = true;
    m_cancelled = true;
    const quint64 id = m_id;
    m_channel->toWorker([id](QObject *worker) { static_cast<ApertiumWorker *>(worker)->cancel(id); });
}

ApertiumTranslator::ApertiumTranslator(QString program)
    : m_path(QStandardPaths::findExecutable(program)), m_channel(std::make_shared<ApertiumJob::Channel>())
{
}

// Clearing the worker under the lock stops jobs that outlive the translator from posting to it.
// The worker is then deleted as its thread finishes, killing what still runs, and wait() returns
// after that.
ApertiumTranslator::~ApertiumTranslator()
{
    if (!m_thread)
        return;
    {
        QMutexLocker locked(&m_channel->lock);
        m_channel->worker = nullptr;
    }
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

std::shared_ptr<ApertiumJob> ApertiumTranslator::translate(const QList<ApertiumMode> &chain, const QStringList &texts)
{
    const quint64 id = ++m_nextID;
    auto job = std::shared_ptr<ApertiumJob>(new ApertiumJob(id, m_channel));
    if (m_path.isEmpty()) {
        // Queued rather than delivered here, so the caller has the job and can connect to it
        // first.
        QMetaObject::invokeMethod(
            job.get(),
            [raw = job.get()] {
                raw->deliver(ApertiumJob::Event{ApertiumJob::Event::stop, 0, QStringLiteral("no apertium command"),
                                                ApertiumJob::Failure::couldNotStart, {}});
            },
            Qt::QueuedConnection);
        return job;
    }
    // Started with the first translation and kept for later ones. The worker has no parent, which
    // moveToThread() requires.
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("apertium"));
        auto *worker = new ApertiumWorker(m_path, m_channel);
        worker->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
        m_channel->worker = worker;
        m_thread->start(QThread::LowPriority);
    }
    // The stream is made here: a message's worth of text is quick to escape.
    QByteArray input;
    for (const QString &text : texts) {
        input += ApertiumStream::fromText(text).toUtf8();
        // "uno" and "dos" go in as "uno.[]", null, "dos.[]", null, with two answers expected.
        // fromText() drops nulls from the text itself, so the count holds.
        input += '\0';
    }
    const int expected = int(texts.size());
    m_channel->toWorker([id, chain, input, expected](QObject *worker) {
        static_cast<ApertiumWorker *>(worker)->start(id, chain, input, expected);
    });
    return job;
}

} // namespace qb
