#include "platform/base/Async.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace qb {

void finishCalledOffTasks(std::chrono::milliseconds limit)
{
    QAbstractEventDispatcher *const dispatcher = QAbstractEventDispatcher::instance();
    if (!QCoreApplication::instance() || !dispatcher)
        return;
    const QDeadlineTimer deadline(limit);
    // Nothing for ten turns five milliseconds apart: what still waits, waits on a far peer.
    int idle = 0;
    while (idle < 10 && !deadline.hasExpired()) {
        // Objects their tasks let go of later go too (outside a running loop
        // only an explicit send deletes them).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (dispatcher->processEvents(QEventLoop::AllEvents)) {
            idle = 0;
        } else {
            ++idle;
            QThread::msleep(5);
        }
    }
}

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    auto wakeup = Wakeup::create();
    wakeup->armTimeout(duration);
    wakeup->armCancellation(token);
    if (co_await wakeup->wait() == Wakeup::Reason::Cancelled)
        throw CancelledError();
}

QCoro::Task<void> TaskHandle::join() const
{
    if (!m_state || m_state->finished)
        co_return;
    auto state = m_state;
    auto wakeup = Wakeup::create();
    state->joiners.push_back(wakeup);
    co_await wakeup->wait();
}

} // namespace qb
