// The folders behind a mailbox for the window (the list state's rule), the
// base test of whether a message belongs to one, withdrawing notifications of mail read elsewhere, and the store
// sides of ServerCounts and MailboxCounts.

#include "mail/store/MailStore.h"
#include "mail/store/Workspaces.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MailNotifier.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/StoredMessages.h"

#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

namespace qb {

void MailStore::cleanUpNotifications()
{
    if (!m_notifier)
        return;
    QHash<QString, QString> unread;
    for (const QString &folderID : m_folderSyncState.loadedFolders()) {
        if (m_messages.tally(folderID).unread == 0)
            continue;
        for (Slot s : m_messages.inFolder(folderID))
            if (const MailMessage &m = m_messages.at(s); m->isUnread)
                unread.insert(m.id(), folderID);
    }
    m_notifier->withdraw(unread, m_folderSyncState.loadedFolders());
}

// ---- unread counts, badges and names (MailboxCounts) ----

} // namespace qb
