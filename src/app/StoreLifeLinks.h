#pragma once

// What the delegate asks of the mail store as the system starts the program,
// puts it to sleep, wakes it and as the user quits, where the store goes to
// its servers. The store's link (StoreLink) implements both over the store's
// watches, sessions and send queue, and the state hands it to the delegate:
// the delegate is handed these rather than asking the store, so that its
// tests give fakes that note the calls and hold sleeps and sends at gates.
// Whether the store is away the delegate reads and sets on the store itself.
// Everything runs on the GUI thread.

#include <QCoro/QCoroTask>
#include <chrono>

namespace qb {

// The start, a sleep and a wake.
class StoreWaking {
public:
    // The store's checks and watches, once it is restored.
    virtual QCoro::Task<void> start() = 0;
    // Before a sleep, once the store is away: its sessions are put away.
    virtual QCoro::Task<void> resetSessionsForSleep() = 0;
    // The watches and checks go on, once the store is back or the network changed.
    virtual QCoro::Task<void> resume() = 0;
    virtual QCoro::Task<void> checkIfStale(std::chrono::seconds age) = 0;

protected:
    ~StoreWaking() = default;
};

// The sends still waiting when the user quits, and the last save.
class QuitSends {
public:
    virtual bool hasPendingOrGoingSends() const = 0;
    // Sends every waiting send at once and waits until those under way settle.
    virtual QCoro::Task<void> flushPendingSends() = 0;
    // After a flush that ran out of time: every send the flush has not handed
    // to its account yet becomes a scheduled send due now, in one step; the
    // flush hands none of those over afterwards (see SendHandover).
    virtual void keepUnflushedSends() = 0;
    virtual void saveToCache() = 0;

protected:
    ~QuitSends() = default;
};

} // namespace qb
