#pragma once

#include "platform/base/Async.h"

#include <QList>
#include <algorithm>

namespace qb {

// Tasks that run on past the call that started them, kept until they end.
// The store owns one and cancels what still runs when it goes; the parts
// hand it their tasks.
class BackgroundTasks {
public:
    BackgroundTasks() = default;
    ~BackgroundTasks() { cancelAll(); }
    BackgroundTasks(const BackgroundTasks &) = delete;
    BackgroundTasks &operator=(const BackgroundTasks &) = delete;

    void keep(TaskHandle task)
    {
        m_running.removeIf([](const TaskHandle &t) { return t.isFinished(); });
        ++m_kept;
        if (!task.isFinished())
            m_running.append(std::move(task));
    }
    void cancelAll() const
    {
        for (const TaskHandle &t : m_running)
            t.cancel();
    }
    // How many tasks were handed over, ended or not.
    qsizetype keptCount() const { return m_kept; }
    bool allFinished() const
    {
        return std::all_of(m_running.cbegin(), m_running.cend(), [](const TaskHandle &t) { return t.isFinished(); });
    }

private:
    QList<TaskHandle> m_running;
    qsizetype m_kept = 0;
};

} // namespace qb
