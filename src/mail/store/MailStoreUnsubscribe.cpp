// The store's side of leaving mailing lists.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

// The callbacks capture this, so the host must not outlive the store. The poster is read at each
// call, so a hook set later still counts.
template<>
Unsubscribes::Host MailStore::hostFor<Unsubscribes>()
{
    Unsubscribes::Host host;
    host.message = [this](const QString &id) -> std::optional<MailMessage> {
        if (const MailMessage *stored = m_messages.find(id))
            return *stored;
        return std::nullopt;
    };
    host.poster = [this] { return m_hooks.unsubscribePoster; };
    return host;
}

} // namespace qb
