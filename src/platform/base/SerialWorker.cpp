#include "platform/base/SerialWorker.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

namespace qb {

struct SerialWorker::Private {
    QThread thread;
    QObject *target = nullptr; // lives in `thread`
};

SerialWorker::SerialWorker(const QString &name) : d(std::make_unique<Private>())
{
    d->thread.setObjectName(name);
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
    QMetaObject::invokeMethod(d->target, std::move(job), Qt::QueuedConnection);
}

void SerialWorker::postAndWait(const std::function<void()> &job)
{
    QSemaphore done;
    post([&] {
        job();
        done.release();
    });
    done.acquire();
}

bool SerialWorker::isWorkerThread() const { return QThread::currentThread() == &d->thread; }

QThread *SerialWorker::thread() const { return const_cast<QThread *>(&d->thread); }

} // namespace qb
