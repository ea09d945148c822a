#pragma once

#include "organizer/TodoItem.h"
#include "platform/base/Date.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

namespace qb {

template<typename T>
class LocalCollection;

// Announces the reminders of the to-dos at their time, once each: a due
// to-do is marked reminded and saved before it is announced, so a restart
// never announces it again. It waits on the continuous clock, which counts
// on while the machine sleeps, and looks again at start, after every wake
// and whenever the to-dos change. GUI thread.
class ReminderClock : public QObject {
    Q_OBJECT
public:
    // The one-shot timer it waits with; a continuous-clock timer unless a
    // test gives another.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void start(std::chrono::nanoseconds interval) = 0;
        virtual void stop() = 0;
        std::function<void()> fired;
    };

    // The longest single wait: a wall clock set forward is noticed by then.
    static constexpr std::chrono::minutes longestWait{15};

    ReminderClock(LocalCollection<TodoItem> &todos, std::function<Date()> now = {}, std::unique_ptr<Timer> timer = {},
                  QObject *parent = nullptr);
    ~ReminderClock() override;

    // Announces what fell due (also while the program was closed) and waits
    // for the next one.
    void recheck();
    // The wait armed now, if any.
    std::optional<std::chrono::nanoseconds> armedWait() const { return m_armed; }

signals:
    void due(const qb::TodoItem &todo);

private:
    LocalCollection<TodoItem> &m_todos;
    std::function<Date()> m_now;
    std::unique_ptr<Timer> m_timer;
    std::optional<std::chrono::nanoseconds> m_armed;
    bool m_checking = false;
    bool m_queued = false;
};

} // namespace qb
