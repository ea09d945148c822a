#include "mail/store/ChangesUnderway.h"

namespace qb {

void ChangesUnderway::begin(const QSet<QString> &folderIDs)
{
    for (const QString &id : folderIDs)
        m_inFlight[id] = m_inFlight.value(id, 0) + 1;
}

bool ChangesUnderway::land(const QString &folderID)
{
    const int remaining = m_inFlight.value(folderID, 1) - 1;
    if (remaining <= 0)
        m_inFlight.remove(folderID);
    else
        m_inFlight.insert(folderID, remaining);
    ++m_landed[folderID];
    if (remaining > 0)
        return false;
    m_listedWhileHeld.remove(folderID);
    return m_heldRings.remove(folderID);
}

bool ChangesUnderway::holdRing(const QString &folderID, ContinuousClock::time_point now)
{
    m_heldRings.insert(folderID);
    const auto listed = m_listedWhileHeld.constFind(folderID);
    if (listed != m_listedWhileHeld.constEnd() && now - *listed < std::chrono::seconds(60))
        return false;
    m_listedWhileHeld.insert(folderID, now);
    return true;
}

} // namespace qb
