// The store side of new mail (NewMail) and of the messages a server
// listing found gone (ServerListing).

#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/NewMail.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/ServerListing.h"

namespace qb {

void MailStore::addListed(QList<MailMessage> fresh)
{
    QSet<QString> freshIDs;
    for (const MailMessage &m : std::as_const(fresh))
        freshIDs.insert(m.id());
    ChangeHints hints;
    hints.quietly = !m_listState->changeTouchesSelection(freshIDs);
    changeMessages(hints, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(fresh))
            table.append(m);
    });
}

void MailStore::loginCodesFound() { tell(Property::loginCodes); }

void MailStore::removeVanished(const QSet<QString> &ids)
{
    ChangeHints hints;
    hints.quietly = !m_listState->changeTouchesSelection(ids);
    changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(ids); });
}

} // namespace qb
