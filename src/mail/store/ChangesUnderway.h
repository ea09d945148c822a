#pragma once

#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace qb {

class Wakeup;

// What follows once our changes landed: a ring held meanwhile is answered,
// and the servers' counts of the touched folders are asked again. The
// folder listing implements it and registers on the marks: it lists through
// the read state, whose writes hold folders underway, so it is built after.
class UnderwayLandings {
public:
    virtual void answerHeldRing(const QString &folderID) = 0;
    virtual void countTouchedAgain(const QSet<QString> &folderIDs) = 0;

protected:
    ~UnderwayLandings() = default;
};

// Our own changes on the servers while they run: each folder they touch stays
// marked until the last overlapping change lands, so that listings, counts
// and rings taken meanwhile can be told apart from the state after the
// change. A ring that comes meanwhile is held and answered once, when the
// last change lands.
class ChangesUnderway final {
public:
    ChangesUnderway() = default;
    ~ChangesUnderway();
    ChangesUnderway(const ChangesUnderway &) = delete;
    ChangesUnderway &operator=(const ChangesUnderway &) = delete;

    // Marks the folders for the while of `operation`, so that listings
    // meanwhile leave the local change be; when they land, what the landings
    // were told follows. A failed change lands all the same: a mark left
    // behind would hold the folder's rings for good.
    QCoro::Task<void> whileUnderway(QStringList folderIDs, std::function<QCoro::Task<void>()> operation);
    void tellLandings(UnderwayLandings *landings) { m_landings = landings; }
    UnderwayLandings *landingsTold() const { return m_landings; }

    void begin(const QSet<QString> &folderIDs);
    // One change of the folder landed: true when it was the last one and a
    // ring was held meanwhile (the caller answers it now).
    bool land(const QString &folderID);
    // Forgets the folder's mark without a landing.
    void drop(const QString &folderID);
    void clear();

    // Waits until `landed` holds: at once when it does, else it is asked
    // again each time a change of ours lands (or a mark is forgotten), as
    // long as that takes; nothing else ends the wait. `landed` is asked only
    // while these marks are here, so it may read them; false when they went
    // first.
    QCoro::Task<bool> untilLanded(std::function<bool()> landed) const;

    bool isUnderway(const QString &folderID) const { return m_inFlight.contains(folderID); }
    int inFlight(const QString &folderID) const { return m_inFlight.value(folderID, 0); }
    // Changes landed in the folder; only grows.
    qint64 landed(const QString &folderID) const { return m_landed.value(folderID, 0); }

    // Holds the folder's ring until its changes land; true when the folder
    // may be listed meanwhile all the same (once a minute).
    bool holdRing(const QString &folderID, ContinuousClock::time_point now);
    const QSet<QString> &heldRings() const { return m_heldRings; }

private:
    QHash<QString, int> m_inFlight;                              // folder id -> changes in flight
    QHash<QString, qint64> m_landed;                             // folder id -> changes landed
    QSet<QString> m_heldRings;
    QHash<QString, ContinuousClock::time_point> m_listedWhileHeld;   // folder id -> when a held ring was listed
    UnderwayLandings *m_landings = nullptr;
    // The waits of untilLanded, woken at the next landing.
    mutable std::vector<std::shared_ptr<Wakeup>> m_waiting;
    void wakeWaiting();
    // Gone with the marks: a change that lands after checks this first.
    std::shared_ptr<ChangesUnderway *> m_alive = std::make_shared<ChangesUnderway *>(this);
};

} // namespace qb
