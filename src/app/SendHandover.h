#pragma once

#include <QHash>
#include <QList>
#include <QUuid>
#include <optional>

namespace qb {

// Who may send a queued message at quit. The flush of the undo-send queue
// owns every send it was given until it hands one to its account; a flush
// that ran out of time gives the rest to the scheduled sends. Each hand-over
// is one step on the GUI thread, so a message has exactly one owner and can
// never go out both from the flush and as a scheduled send.
class SendHandover {
public:
    enum class Owner { flush, account, scheduled };

    // The flush takes the send.
    void add(const QUuid &ticket)
    {
        if (!m_owners.contains(ticket))
            m_order.append(ticket);
        m_owners.insert(ticket, Owner::flush);
    }
    // The flush is about to hand the send to its account: true when it still
    // owns it (and from now on the account does), false when it must drop it.
    bool claimForSending(const QUuid &ticket)
    {
        auto it = m_owners.find(ticket);
        if (it == m_owners.end() || *it != Owner::flush)
            return false;
        *it = Owner::account;
        return true;
    }
    // Everything the flush still owns goes to the scheduled sends, in the
    // order it was added.
    QList<QUuid> takeUnclaimed()
    {
        QList<QUuid> taken;
        for (const auto &t : std::as_const(m_order)) {
            auto it = m_owners.find(t);
            if (it != m_owners.end() && *it == Owner::flush) {
                *it = Owner::scheduled;
                taken.append(t);
            }
        }
        return taken;
    }
    std::optional<Owner> owner(const QUuid &ticket) const
    {
        const auto it = m_owners.constFind(ticket);
        return it == m_owners.cend() ? std::nullopt : std::optional<Owner>(*it);
    }

private:
    QHash<QUuid, Owner> m_owners;
    QList<QUuid> m_order;
};

} // namespace qb
