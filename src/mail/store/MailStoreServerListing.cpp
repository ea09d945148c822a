// The store side of asking a folder's listing of its server (ServerListing).

#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/ServerListing.h"
#include "mail/store/StoredMessages.h"

namespace qb {

void MailStore::removeVanished(const QSet<QString> &ids)
{
    ChangeHints hints;
    hints.quietly = !m_listState->changeTouchesSelection(ids);
    changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(ids); });
}

} // namespace qb
