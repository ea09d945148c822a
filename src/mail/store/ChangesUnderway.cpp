// Changes on the servers while they run: the folders they touch stay marked
// until the last overlapping change lands, so listings, counts and rings
// taken meanwhile can be told apart from the state after the change. Rings
// held meanwhile are answered once the last lands.

#include "mail/store/ChangesUnderway.h"
#include "mail/store/LiveOwner.h"
#include "platform/base/Wakeup.h"

#include <exception>
#include <utility>

namespace qb {

QCoro::Task<void> ChangesUnderway::whileUnderway(QStringList folderIDs, std::function<QCoro::Task<void>()> operation)
{
    const QSet<QString> touched(folderIDs.cbegin(), folderIDs.cend());
    begin(touched);

    const std::weak_ptr<ChangesUnderway *> alive = m_alive;
    std::exception_ptr failure;
    if (operation) {
        try {
            co_await operation();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    ChangesUnderway *const self = liveOwner(alive);
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }

    for (const QString &id : touched)
        // The ring that came while the change ran is answered now, once.
        if (self->land(id) && self->m_landings)
            self->m_landings->answerHeldRing(id);
    if (self->m_landings)
        self->m_landings->countTouchedAgain(touched);
    if (failure)
        std::rethrow_exception(failure);
}

ChangesUnderway::~ChangesUnderway()
{
    // The waits end without touching what went.
    for (const auto &w : std::exchange(m_waiting, {}))
        w->wake(Wakeup::Reason::Cancelled);
}

QCoro::Task<bool> ChangesUnderway::untilLanded(std::function<bool()> landed) const
{
    const std::weak_ptr<ChangesUnderway *> alive = m_alive;
    while (!landed()) {
        auto wakeup = Wakeup::create();
        m_waiting.push_back(wakeup);
        // Resumed from the event loop, after the landing that woke it ran to its end.
        if (co_await wakeup->wait() == Wakeup::Reason::Cancelled || alive.expired())
            co_return false;
    }
    co_return true;
}

void ChangesUnderway::wakeWaiting()
{
    for (const auto &w : std::exchange(m_waiting, {}))
        w->wake();
}

void ChangesUnderway::drop(const QString &folderID)
{
    m_inFlight.remove(folderID);
    wakeWaiting();
}

void ChangesUnderway::clear()
{
    m_inFlight.clear();
    wakeWaiting();
}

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
    wakeWaiting();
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
