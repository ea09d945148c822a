#include "platform/base/Wakeup.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <limits>

namespace qb {

namespace {

// The longest interval one QTimer run can take.
std::chrono::milliseconds timerStep(std::chrono::milliseconds left)
{
    return std::min(left, std::chrono::milliseconds(std::numeric_limits<int>::max()));
}

// Far enough to mean "never", near enough that steady_clock cannot overflow.
constexpr std::chrono::milliseconds maxTimeout = std::chrono::hours(24 * 365 * 100);

} // namespace

std::shared_ptr<Wakeup> Wakeup::create() { return std::shared_ptr<Wakeup>(new Wakeup()); }

Wakeup::Wakeup() : m_context(std::make_unique<QObject>()) {}

Wakeup::~Wakeup()
{
    m_cancelRegistration.reset();
    // The last owner may be a waker on another thread (a cancelling thread, a
    // worker): a timer may only be stopped and deleted on its own thread.
    if (m_timer) {
        if (m_timer->thread() == QThread::currentThread())
            m_timer.reset();
        else
            m_timer.release()->deleteLater();
    }
    // The last owner may be the queued call that is being delivered to the
    // context right now; let the event loop delete it afterwards.
    m_context.release()->deleteLater();
}

bool Wakeup::wake(Reason reason)
{
    if (m_claimed.exchange(true))
        return false;
    // Keep this object alive until the queued resume has run.
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        m_context.get(),
        [self, reason] {
            self->m_reason = reason;
            if (self->m_timer)
                self->m_timer->stop();
            self->resumeNow();
        },
        Qt::QueuedConnection);
    return true;
}

bool Wakeup::resumeQueued()
{
    // A wake claimed on another thread posts its resume just after: until
    // then there is nothing to deliver, and the loop resumes it as ever.
    if (m_claimed.load() && m_context && m_context->thread() == QThread::currentThread())
        QCoreApplication::sendPostedEvents(m_context.get(), QEvent::MetaCall);
    return isWoken();
}

void Wakeup::resumeNow()
{
    if (auto h = std::exchange(m_handle, {}))
        h.resume();
}

void Wakeup::armTimeout(std::chrono::milliseconds timeout)
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    // QTimer takes an int of milliseconds: a longer limit (a wait of weeks, a
    // "no limit" given as a huge duration) is covered in steps towards a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::min(timeout, maxTimeout);
    std::weak_ptr<Wakeup> weak = weak_from_this();
    QObject::connect(m_timer.get(), &QTimer::timeout, m_context.get(), [weak, deadline] {
        auto s = weak.lock();
        if (!s)
            return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() > 0 && !s->isWoken())
            s->m_timer->start(timerStep(left));
        else
            s->wake(Reason::TimedOut);
    });
    // A limit already past (a deadline computed late) ends the wait at once;
    // QTimer would refuse a negative interval and never fire.
    m_timer->start(timerStep(std::max(timeout, std::chrono::milliseconds(0))));
}

void Wakeup::armCancellation(const CancellationToken &token)
{
    std::weak_ptr<Wakeup> weak = weak_from_this();
    m_cancelRegistration = token.onCancel([weak] {
        if (auto s = weak.lock())
            s->wake(Reason::Cancelled);
    });
}

} // namespace qb
