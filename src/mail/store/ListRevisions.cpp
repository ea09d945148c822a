#include "mail/store/ListRevisions.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/ListMemos.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreSignals.h"

#include <QMetaObject>

namespace qb {

ListRevisions::ListRevisions(StoreSignals &storeSignals, const store::ChangeHints &hints, const bool &restoring)
    : m_signals(storeSignals), m_hints(hints), m_restoring(restoring), m_memos(std::make_unique<ListMemos>()),
      m_alive(std::make_shared<ListRevisions *>(this))
{
}

ListRevisions::~ListRevisions() = default;

void ListRevisions::bumpList()
{
    advanceList();
    forgetLists();
}

void ListRevisions::forgetLists()
{
    m_memos->forget();
    // The restore's mail taken in quietly behind a shown list tells the
    // lists on the next turn, not in its own: the shown list made again
    // there held the take-in's turn twice as long at a million messages.
    // Told once for the forgettings of a turn; one told at once since has
    // already told.
    if (m_hints.quietly && m_restoring) {
        const std::weak_ptr<ListRevisions *> alive = m_alive;
        QMetaObject::invokeMethod(
            &m_signals,
            [alive, forgotten = m_memos->timesForgotten] {
                if (ListRevisions *const self = liveOwner(alive); self && self->m_memos->timesForgotten == forgotten)
                    emit self->m_signals.listsForgotten();
            },
            Qt::QueuedConnection);
        return;
    }
    emit m_signals.listsForgotten();
}

void ListRevisions::snoozesChanged()
{
    emit m_signals.changed(StoreProperties::Property::snoozes);
    bumpList();
}

} // namespace qb
