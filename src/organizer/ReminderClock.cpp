/*
 * Finds the to-dos whose reminder time has come and says so through the due signal. One pass,
 * recheck, splits the waiting to-dos into those already due, which are marked, saved and then
 * announced, and the earliest still to come, for which the one-shot timer is armed. The timer's
 * firing and a change in the collection both lead back to that pass. The constructor arms nothing,
 * so the first pass needs a call of recheck or a change.
 */
#include "organizer/ReminderClock.h"

#include "organizer/LocalCollection.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"

#include <QTimer>

namespace qb {

namespace {

class ContinuousTimer : public ReminderClock::Timer {
public:
    ContinuousTimer() : m_timer(ClockKind::Continuous)
    {
        QObject::connect(&m_timer, &ClockTimer::timeout, &m_timer, [this] {
            if (fired)
                fired();
        });
    }
    void start(std::chrono::nanoseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }

private:
    ClockTimer m_timer;
};

} // namespace

ReminderClock::ReminderClock(LocalCollection<TodoItem> &todos, std::function<Date()> now, std::unique_ptr<Timer> timer,
                             QObject *parent)
    : QObject(parent), m_todos(todos), m_now(now ? std::move(now) : [] { return Date::now(); }),
      m_timer(timer ? std::move(timer) : std::make_unique<ContinuousTimer>())
{
    m_timer->fired = [this] {
        m_armed.reset();
        recheck();
    };
    // A changed to-do may have a new time: look again once the change is done.
    connect(&todos, &LocalCollectionBase::itemsChanged, this, [this] {
        // A change signalled while recheck stores its own marks asks for no further pass, and a
        // burst of changes shares the one already queued.
        if (m_checking || m_queued)
            return;
        m_queued = true;
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            recheck();
        });
    });
}

ReminderClock::~ReminderClock() = default;

void ReminderClock::recheck()
{
    m_checking = true;
    const Date now = m_now();
    QList<TodoItem> fallen;
    std::optional<Date> next;
    for (const TodoItem &t : m_todos.items()) {
        if (!t.awaitsReminder())
            continue;
        if (*t.dueAt <= now)
            fallen.append(t);
        else if (!next || *t.dueAt < *next)
            next = t.dueAt;
    }
    // Stored after the loop above, not within it, since put may change the list being walked.
    for (TodoItem t : fallen) {
        t.remindedAt = now;
        m_todos.put(t);
    }
    // Recorded on disk before anyone is told, so it is told once.
    if (!fallen.isEmpty())
        m_todos.saveNow();
    m_checking = false;
    m_timer->stop();
    m_armed.reset();
    if (next) {
        // A reminder 40 minutes off is waited for in steps of 15, 15 and 10 minutes: each early
        // firing finds nothing due and arms the rest. The floor of 1 ms keeps the wait above zero.
        const auto wait = std::min<std::chrono::nanoseconds>(secondsOf(next->secondsSince(now)), longestWait);
        m_armed = std::max<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(1));
        m_timer->start(*m_armed);
    }
    // Told last, with the flag and timer settled, so a slot may change to-dos and get a new pass.
    // These copies carry no remindedAt; the stored ones do.
    for (const TodoItem &t : std::as_const(fallen)) {
        qCInfo(lcApp).noquote() << "reminders: one fell due";
        emit due(t);
    }
}

} // namespace qb
