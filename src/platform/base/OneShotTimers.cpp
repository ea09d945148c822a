/*
 * Each call arms a parentless single-shot QTimer, which deletes itself after firing or being
 * cancelled.
 */
#include "platform/base/OneShotTimers.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace qb {

TimerStarter oneShotTimers(Qt::TimerType type)
{
    return [type](std::chrono::milliseconds wait, std::function<void()> fire) -> std::function<void()> {
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(type);
        QPointer<QTimer> guard(timer);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fire = std::move(fire)] {
            // Deletion is deferred, so the captured `fire` outlives its own call.
            timer->deleteLater();
            fire();
        });
        // 30 days is 2,592,000,000 ms, past int's 2,147,483,647, so it is cut to that.
        timer->start(int(std::min<qint64>(wait.count(), std::numeric_limits<int>::max())));
        return [guard] {
            if (guard)
                guard->deleteLater();
        };
    };
}

} // namespace qb
