// Setting the accounts and folders, taking an account's listed folders, and
// what a removed account leaves behind.

#include "mail/store/DirectoryChanges.h"
#include "mail/database/MailCache.h"
#include "mail/model/RemoteFolder.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/ChangeHints.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

#include <vector>

namespace qb {

// Applies changes of accounts and folders to the directory and carries them on to the cache, the
// stored messages, the sync state and the list's selection. Taking a server's listing and
// forgetting an account both go through the setter of the whole folder list, which moves the
// revisions on and saves. Stored messages are removed after that, and the selection is pruned
// last, because it asks the store which messages are still there. The collaborators are held by
// reference and must outlive this object; the restoring flag is too, so each save reads its
// current value.
DirectoryChanges::DirectoryChanges(StoreDirectory &directory, StoreSignals &storeSignals, ListRevisions &revisions,
                                   MessageCommits &changes, const StoredMessages &messages,
                                   FolderSyncState &syncState, ListState &list, MailCache *cache,
                                   const bool &restoring)
    : m_directory(directory), m_signals(storeSignals), m_revisions(revisions), m_changes(changes),
      m_messages(messages), m_syncState(syncState), m_list(list), m_cache(cache), m_restoring(restoring)
{
}

// The lists are forgotten even when the accounts compare equal; only the signal depends on a real
// difference.
void DirectoryChanges::setAccounts(QList<MailAccount> accounts)
{
    const bool differs = m_directory.setAccounts(std::move(accounts));
    if (differs)
        emit m_signals.changed(StoreProperties::Property::accounts);
    m_revisions.forgetLists();
}

// The directory takes the list first, so the signal's listeners and the save read the new folders.
void DirectoryChanges::setFolders(QList<MailFolder> folders)
{
    const bool differs = m_directory.setFolders(std::move(folders));
    m_revisions.advanceList();
    m_revisions.advanceGrouping();
    m_revisions.forgetLists();
    if (differs)
        emit m_signals.changed(StoreProperties::Property::folders);
    saveFolders();
}

void DirectoryChanges::saveFolders()
{
    if (!m_cache || m_restoring)
        return;
    QHash<QString, QList<MailFolder>> byAccount;
    for (const MailFolder &f : m_directory.folderIndex().folders())
        byAccount[f.accountID()].append(f);
    // Accounts without folders are skipped, so an empty list is not written for them: with
    // accounts A and B and folders only in A, one save runs, for A.
    for (const MailAccount &a : m_directory.accounts())
        if (auto it = byAccount.constFind(a.id); it != byAccount.constEnd() && !it->isEmpty())
            m_cache->saveFolders(a.id, *it);
}

void DirectoryChanges::forgetAccount(const QString &accountID, const QSet<QString> &folderIDs)
{
    QList<MailFolder> folders = m_directory.folderIndex().folders();
    folders.removeIf([&](const MailFolder &f) { return f.accountID() == accountID; });
    setFolders(std::move(folders));
    QSet<QString> gone;
    // The ids are gathered before the removal, so the table is not changed while it is being
    // walked.
    m_messages.forEach([&](StoredMessages::Slot, const MailMessage &m) {
        if (m.accountID() == accountID)
            gone.insert(m.id());
    });
    if (!gone.isEmpty())
        m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeIDs(gone); });
    m_syncState.setStatus(accountID, std::nullopt);
    for (const QString &folderID : folderIDs) {
        m_syncState.setTotal(folderID, std::nullopt);
        m_syncState.setListedWindow(folderID, std::nullopt);
    }
    if (m_list.selectedMailbox().kind() == Mailbox::Kind::folder && folderIDs.contains(m_list.selectedMailbox().id()))
        m_list.setSelectedMailbox(Mailbox::allInboxes());
    m_list.pruneSelection([this](const QString &id) { return m_messages.contains(id); });
}

// The account's folders become the server's listing (an empty listing keeps
// the ones there were); what was only in the old list leaves the cache, the
// store, the loaded folders and the selection, so no message outlives its folder.
void DirectoryChanges::takeListedFolders(const QList<RemoteFolder> &listed, const QString &accountID)
{
    // Kept from before the change: it shows below which cached folders have to go.
    const QList<MailFolder> before = m_directory.folderIndex().ofAccount(accountID);
    if (listed.isEmpty() && !before.isEmpty()) {
        qCInfo(lcMail) << "folders: the server listed none for an account; the ones there were stay";
        return;
    }
    QList<MailFolder> made;
    made.reserve(listed.size());
    // A folder's id is built from its account and path, so path INBOX of account a1 becomes
    // a1|INBOX, and a path that changes on the server makes a different folder.
    for (const RemoteFolder &r : listed)
        made.append(MailFolder(accountID + QLatin1Char('|') + r.path, accountID, r.name, r.role, r.path, r.delimiter));
    const StorePreferences *preferences = m_directory.preferences();
    made = applyChosenRoleFolders(std::move(made),
                                  preferences ? preferences->chosenRoleFolders() : std::map<QString, QString>(),
                                  accountID);
    // Compared after the chosen roles are applied, so a changed choice counts as a change even
    // under the same listing.
    if (made == before)
        return;
    QList<MailFolder> all;
    all.reserve(m_directory.folderIndex().folders().size() - before.size() + made.size());
    for (const MailFolder &f : m_directory.folderIndex().folders())
        if (f.accountID() != accountID)
            all.append(f);
    all.append(made);
    setFolders(std::move(all));

    QSet<QString> known;
    for (const MailFolder &f : m_directory.folderIndex().folders())
        known.insert(f.id());
    if (m_cache)
        for (const MailFolder &f : before)
            if (!known.contains(f.id()))
                m_cache->removeFolder(f.id(), accountID);

    // Messages of folders that are gone leave the store; views are told even
    // when none left.
    std::vector<StoredMessages::Slot> gone;
    // Checked against the folders of all accounts, so messages in any folder the directory doesn't
    // know leave, not just this account's.
    for (const QString &folderID : m_messages.folderIDs())
        if (!known.contains(folderID)) {
            const auto &members = m_messages.inFolder(folderID);
            gone.insert(gone.end(), members.begin(), members.end());
        }
    m_changes.changeMessages({}, [&](StoredMessages &table) { table.removeSlots(gone); });

    QSet<QString> loaded;
    for (const QString &id : std::as_const(m_syncState.loadedFolders()))
        if (known.contains(id))
            loaded.insert(id);
    m_syncState.setLoadedFolders(std::move(loaded));

    if (m_list.selectedMailbox().kind() == Mailbox::Kind::folder && !known.contains(m_list.selectedMailbox().id()))
        m_list.selectMailbox(Mailbox::allInboxes());

    // Must follow the removal above, or ids of messages about to leave would still count as
    // present.
    m_list.pruneSelection([this](const QString &id) { return m_messages.contains(id); });
}

} // namespace qb
