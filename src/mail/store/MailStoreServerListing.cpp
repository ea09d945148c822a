// The store side of asking a folder's listing of its server (ServerListing).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
ServerListing::Host MailStore::hostFor<ServerListing>()
{
    ServerListing::Host host;
    host.removeVanished = [this](const QSet<QString> &ids) {
        ChangeHints hints;
        hints.quietly = !m_listState->changeTouchesSelection(ids);
        changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(ids); });
    };
    return host;
}

} // namespace qb
