// What the folder owners need of the store, and taking an account's listed folders.

#include "mail/store/MailStore.h"
#include "mail/store/FolderSyncState.h"
#include "mail/model/RemoteFolder.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/ListState.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

namespace qb {

// The account's folders become the server's listing (an empty listing keeps
// the ones there were); what was only in the old list leaves the cache, the
// store, the loaded folders and the selection, so no message outlives its folder.
void MailStore::takeListedFolders(const QList<RemoteFolder> &listed, const QString &accountID)
{
    const QList<MailFolder> before = m_directory.folderIndex().ofAccount(accountID);
    if (listed.isEmpty() && !before.isEmpty()) {
        qCInfo(lcMail) << "folders: the server listed none for an account; the ones there were stay";
        return;
    }
    QList<MailFolder> made;
    made.reserve(listed.size());
    for (const RemoteFolder &r : listed)
        made.append(MailFolder(accountID + QLatin1Char('|') + r.path, accountID, r.name, r.role, r.path, r.delimiter));
    made = applyChosenRoleFolders(std::move(made),
                                  m_preferences ? m_preferences->chosenRoleFolders() : std::map<QString, QString>(),
                                  accountID);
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
    std::vector<Slot> gone;
    for (const QString &folderID : m_messages.folderIDs())
        if (!known.contains(folderID)) {
            const auto &members = m_messages.inFolder(folderID);
            gone.insert(gone.end(), members.begin(), members.end());
        }
    changeMessages({}, [&](StoredMessages &table) { table.removeSlots(gone); });

    QSet<QString> loaded;
    for (const QString &id : std::as_const(m_folderSyncState.loadedFolders()))
        if (known.contains(id))
            loaded.insert(id);
    m_folderSyncState.setLoadedFolders(std::move(loaded));

    if (m_listState->selectedMailbox().kind() == Mailbox::Kind::folder && !known.contains(m_listState->selectedMailbox().id()))
        m_listState->selectMailbox(Mailbox::allInboxes());

    m_listState->pruneSelection([this](const QString &id) { return m_messages.contains(id); });
}

} // namespace qb
