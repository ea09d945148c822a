// The store's side of making drafts from stored mail (DraftMaking).

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
DraftMaking::Host MailStore::hostFor<DraftMaking>()
{
    DraftMaking::Host host;
    host.orderedMessages = [this](const Mailbox &mailbox) { return orderedMessages(mailbox); };
    return host;
}

} // namespace qb
