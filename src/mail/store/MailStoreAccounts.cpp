// The store's side of changing accounts: what the AccountChanges owner reads
// and changes of it, and what a removed or paused account leaves behind.

#include "mail/store/MailStore.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/StoredMessages.h"

namespace qb {

// Drops the account's folders, then its messages, then the sync state, and last mends the
// selection. Folders and messages are matched by account, but totals and listed windows go by
// folderIDs, so the caller has to name the folders. Pruning comes last because it keeps only the
// IDs still in the shrunken message table.
void MailStore::forgetAccount(const QString &accountID, const QSet<QString> &folderIDs)
{
    QList<MailFolder> folders = m_directory.folderIndex().folders();
    folders.removeIf([&](const MailFolder &f) { return f.accountID() == accountID; });
    setFolders(std::move(folders));
    QSet<QString> gone;
    // IDs are gathered first, so the table isn't changed while it is being walked.
    m_messages.forEach([&](Slot, const MailMessage &m) {
        if (m.accountID() == accountID)
            gone.insert(m.id());
    });
    if (!gone.isEmpty())
        changeMessages({}, [&](StoredMessages &table) { table.removeIDs(gone); });
    m_folderSyncState.setStatus(accountID, std::nullopt);
    for (const QString &folderID : folderIDs) {
        m_folderSyncState.setTotal(folderID, std::nullopt);
        m_folderSyncState.setListedWindow(folderID, std::nullopt);
    }
    if (m_listState->selectedMailbox().kind() == Mailbox::Kind::folder
        && folderIDs.contains(m_listState->selectedMailbox().id()))
        m_listState->setSelectedMailbox(Mailbox::allInboxes());
    m_listState->pruneSelection([this](const QString &id) { return m_messages.contains(id); });
}

} // namespace qb
