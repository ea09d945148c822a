// The store side of the list state (ListState): the window's requests, and the accounts in use. Also what the selection
// still asks of the store: whether a message is unread, and removing stored
// messages.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/StoredMessages.h"

namespace qb {

void MailStore::tellRequest(WindowRequestKind kind)
{
    switch (kind) {
    case WindowRequests::Kind::searchFocus: tell(Property::searchFocusRequest); break;
    case WindowRequests::Kind::newLabel: tell(Property::newLabelRequest); break;
    case WindowRequests::Kind::snoozeTime: tell(Property::snoozeTimeRequest); break;
    case WindowRequests::Kind::moveFolders: tell(Property::moveFoldersRequest); break;
    case WindowRequests::Kind::editAccount: tell(Property::editAccountRequest); break;
    }
}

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
