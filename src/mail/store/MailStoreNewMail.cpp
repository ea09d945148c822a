// The store side of new mail (NewMail).

#include "mail/store/MailStore.h"
#include "mail/store/ListState.h"
#include "mail/store/NewMail.h"
#include "mail/store/StoredMessages.h"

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

} // namespace qb
