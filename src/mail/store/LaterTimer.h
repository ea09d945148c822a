#pragma once

#include "platform/base/Async.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// The one timer of the store's later items: it sleeps, on the clock that
// goes on counting while the computer sleeps, until the earliest moment any
// source names, then runs each source's due items, the sources side by side
// (a send never waits for a wake-up on a slow server), and arms itself again
// as each run ends. Scheduled sends, snoozes and follow-up reminders are its
// sources. A failed item may be given a retry moment by its key; that moment
// stands in for the item's own until it is forgotten.
class LaterTimer {
public:
    struct Source {
        // The source's earliest moment (retry moments taken into account).
        std::function<std::optional<Date>()> next;
        // Runs the source's items due by `now`; false when their owner went
        // away meanwhile (nothing is touched after that).
        std::function<QCoro::Task<bool>(Date now)> runDue;
    };

    LaterTimer();
    ~LaterTimer();
    LaterTimer(const LaterTimer &) = delete;
    LaterTimer &operator=(const LaterTimer &) = delete;

    void addSource(Source source) { m_sources.append(std::move(source)); }

    // The earliest moment of the sources not running now (one that runs
    // arms the timer again as it ends).
    std::optional<Date> nextMoment() const;
    // Sleeps until the next moment and runs what is due then, always through
    // the event loop; with nothing to wait for it stays unarmed.
    void arm();
    // Runs each source's due items now, one run of a source at a time (a
    // source whose run is under way is left to it), and ends when they have.
    QCoro::Task<void> runDue();
    // Asleep until a moment (a run it began is not counted: see isRunning).
    bool isArmed() const { return m_sleeping; }
    bool isRunning() const { return !m_running.isEmpty(); }

    // The moment an item is due: its retry moment when it has one, else `own`.
    Date dueMoment(const QString &key, Date own) const;
    void retryAt(const QString &key, Date at) { m_retries.insert(key, at); }
    void forgetRetry(const QString &key) { m_retries.remove(key); }
    void clearRetries() { m_retries.clear(); }
    const QHash<QString, Date> &retries() const { return m_retries; }

    // The wall clock the due moments are read against: the store's own
    // (StoreClock); a timer tested alone is given its own.
    std::function<Date()> clock;
    Date now() const { return clock ? clock() : Date::now(); }

private:
    QList<Source> m_sources;
    QHash<QString, Date> m_retries;
    TaskHandle m_timer;
    bool m_sleeping = false;
    // The sources whose run is under way, by their place.
    QSet<qsizetype> m_running;
    // Gone with the timer: a run that resumes after it checks this first.
    std::shared_ptr<LaterTimer *> m_alive;
};

} // namespace qb
