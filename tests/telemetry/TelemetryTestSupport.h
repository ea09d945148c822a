/*
 * Lets a test stand in for the clock: the function made by starter() files a request as a shared
 * record instead of waiting, and the test picks one from pending() and runs it with fire().
 * Cancelling just marks the record, so it stays in the list but drops out of pending(). batchOf()
 * unpacks the events of a request.
 */
#pragma once

#include "telemetry/Analytics.h"

#include <QJsonArray>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qb::test {

// Timers the test fires by hand: what was asked to wait how long.
struct ManualTimers {
    struct Timer {
        std::chrono::milliseconds wait;
        std::function<void()> fire;
        bool cancelled = false;
        bool fired = false;
    };
    std::vector<std::shared_ptr<Timer>> timers;

    Analytics::TimerStarter starter()
    {
        // The returned function keeps a pointer to this object, which must outlive it and stay
        // where it is.
        return [this](std::chrono::milliseconds wait, std::function<void()> fire) -> std::function<void()> {
            auto t = std::make_shared<Timer>(Timer{wait, std::move(fire)});
            timers.push_back(t);
            return [t] { t->cancelled = true; };
        };
    }
    std::vector<std::shared_ptr<Timer>> pending() const
    {
        std::vector<std::shared_ptr<Timer>> out;
        for (const auto &t : timers)
            if (!t->cancelled && !t->fired)
                out.push_back(t);
        return out;
    }
    void fire(const std::shared_ptr<Timer> &t)
    {
        // Marked before the callback runs, so a callback that looks at pending() no longer finds
        // its own timer.
        t->fired = true;
        t->fire();
    }
};

// The events of a batch request's body.
inline QJsonArray batchOf(const QJsonObject &body)
{
    // A missing or non-array "batch" gives an empty array.
    return body.value(QStringLiteral("batch")).toArray();
}

} // namespace qb::test
