// What the selection's store side still answers: whether a message is
// unread, and removing stored messages.

#include "mail/store/MailStore.h"
#include "mail/store/StoredMessages.h"

namespace qb {

bool MailStore::isMessageUnread(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    return m && (*m)->isUnread;
}

void MailStore::removeStored(const QSet<QString> &ids)
{
    changeMessages({}, [&](StoredMessages &table) { table.removeIDs(ids); });
}

} // namespace qb
