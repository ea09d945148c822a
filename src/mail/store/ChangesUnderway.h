#pragma once

#include "platform/base/Clocks.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace qb {

// Our own changes on the servers while they run: each folder they touch stays
// marked until the last overlapping change lands, so that listings, counts
// and rings taken meanwhile can be told apart from the state after the
// change. A ring that comes meanwhile is held and answered once, when the
// last change lands.
class ChangesUnderway {
public:
    void begin(const QSet<QString> &folderIDs);
    // One change of the folder landed: true when it was the last one and a
    // ring was held meanwhile (the caller answers it now).
    bool land(const QString &folderID);
    // Forgets the folder's mark without a landing.
    void drop(const QString &folderID) { m_inFlight.remove(folderID); }
    void clear() { m_inFlight.clear(); }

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
};

} // namespace qb
