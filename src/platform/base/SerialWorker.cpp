#include "platform/base/SerialWorker.h"

#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QMetaObject>
#include <QObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <atomic>

namespace qb {

struct SerialWorker::Private {
    QThread thread;
    QObject *target = nullptr; // lives in `thread`
    std::atomic<int> waiting{0};
};

SerialWorker::SerialWorker(const QString &name, Priority priority) : d(std::make_unique<Private>())
{
    d->thread.setObjectName(name);
    // Emitted on the new thread, before any job.
    if (priority == Priority::background) {
        QObject::connect(&d->thread, &QThread::started, [] { lowerThisThread(); });
    } else {
        // A job posted and not waited for (a save, a contact's update)
        // woke the worker, which took the poster's core at once.
        QObject::connect(&d->thread, &QThread::started, [] { runAsBatchThread(); });
    }
    d->target = new QObject;
    d->target->moveToThread(&d->thread);
    QObject::connect(&d->thread, &QThread::finished, d->target, &QObject::deleteLater);
    d->thread.start();
}

SerialWorker::~SerialWorker()
{
    // Queued after every job already posted, so those still run.
    QThread *thread = &d->thread;
    QMetaObject::invokeMethod(d->target, [thread] { thread->quit(); }, Qt::QueuedConnection);
    d->thread.wait();
}

void SerialWorker::post(std::function<void()> job)
{
    // An exception must not leave the thread's event loop (that ends the
    // process); a job nobody waits for has only the log to report to.
    ++d->waiting;
    QMetaObject::invokeMethod(
        d->target,
        [job = std::move(job), waiting = &d->waiting] {
            --*waiting;
            try {
                job();
            } catch (const std::exception &e) {
                qCCritical(lcApp).noquote() << QStringLiteral("worker %1: a job failed: %2")
                                                   .arg(QThread::currentThread()->objectName(), QString::fromLocal8Bit(e.what()));
            } catch (...) {
                qCCritical(lcApp).noquote()
                    << QStringLiteral("worker %1: a job failed with an unknown error").arg(QThread::currentThread()->objectName());
            }
        },
        Qt::QueuedConnection);
}

void SerialWorker::postAndWait(const std::function<void()> &job)
{
    QSemaphore done;
    post([&] {
        const auto release = qScopeGuard([&] { done.release(); });
        job();
    });
    done.acquire();
}

int SerialWorker::waitingJobs() const { return d->waiting.load(); }

bool SerialWorker::isWorkerThread() const { return QThread::currentThread() == &d->thread; }

QThread *SerialWorker::thread() const { return const_cast<QThread *>(&d->thread); }

} // namespace qb
