// The store's side of refreshing mailboxes (MailboxRefresh).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

template<>
MailboxRefresh::Host MailStore::hostFor<MailboxRefresh>()
{
    MailboxRefresh::Host host;
    host.storeFound = [this](const QList<MailMessage> &found) {
        changeMessages({}, [&](StoredMessages &table) {
            for (const MailMessage &m : found)
                table.append(m);
        });
    };
    return host;
}

} // namespace qb
