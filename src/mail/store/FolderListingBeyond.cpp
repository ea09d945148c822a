// What the folder listing does after an inbox's check: the account's other
// folders in view and Sent are counted, and those whose counts moved listed.

#include "mail/store/FolderListing.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListState.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreDirectory.h"

namespace qb {

// Each folder's next UID is noted before the count is refreshed, then compared afterwards, so a
// folder is listed again only when the server's numbers moved. The reloads are awaited one after
// another, quietly.
QCoro::Task<void> FolderListing::checkBeyondInbox(QString accountID)
{
    const std::weak_ptr<FolderListing *> alive = m_alive;
    QStringList inView = foldersToRefresh(accountID);
    if (const auto sent = m_ground.directory.roleFolder(MailFolder::Role::sent, accountID); sent && !inView.contains(sent->id()))
        inView.append(sent->id());
    QHash<QString, quint32> nextUIDs;
    for (const QString &folderID : std::as_const(inView)) {
        const auto c = m_ground.state.folderCounts().constFind(folderID);
        if (c != m_ground.state.folderCounts().constEnd() && c->server.nextUID)
            nextUIDs.insert(folderID, *c->server.nextUID);
    }
    std::optional<QStringList> counting = m_counts.foldersToCount(accountID, ContinuousClock::now());
    // With a list to count, the folders in view are added to it without duplicates; without one,
    // the empty optional is passed on as it is and `including` still names them.
    if (counting)
        for (const QString &folderID : std::as_const(inView))
            if (!counting->contains(folderID))
                counting->append(folderID);
    const QSet<QString> including(inView.cbegin(), inView.cend());
    co_await m_counts.refreshCounts(accountID, counting, including);
    for (const QString &folderID : std::as_const(inView)) {
        // Every turn asks anew, as the reload awaited in the turn before may have outlived the
        // listing; from here on members are reached through `self`.
        FolderListing *const self = liveOwner(alive);
        if (!self)
            co_return;
        // Counts taken while a change of ours is under way can't be told from news;
        // `countTouchedAgain` follows once it lands.
        if (self->m_ground.underway.isUnderway(folderID))
            continue;
        const FolderSyncState &state = self->m_ground.state;
        const auto counted = state.folderCounts().constFind(folderID);
        bool relist = false;
        if (counted != state.folderCounts().constEnd()) {
            const auto noted = nextUIDs.constFind(folderID);
            // Both values must be known: 120 noted and 123 counted lists the folder, while a first
            // count proves nothing.
            relist = counted->server.nextUID && noted != nextUIDs.constEnd() && *noted != *counted->server.nextUID;
            const auto f = self->m_ground.directory.folder(folderID);
            const bool isInbox = f && f->role == MailFolder::Role::inbox;
            const auto listed = state.totals().constFind(folderID);
            // A message removed elsewhere leaves the next UID alone, so the totals are compared
            // too: 40 listed against 39 counted lists the folder again.
            if (!isInbox && listed != state.totals().constEnd() && *listed != counted->server.total)
                relist = true;
        }
        if (relist)
            co_await self->reload(folderID, true);
    }
}

QStringList FolderListing::foldersToRefresh(const QString &accountID) const
{
    QStringList out;
    for (const QString &id : m_list.shownFolders()) {
        const MailFolder *f = m_ground.directory.folderIndex().byID(id);
        if (f && f->accountID() == accountID && f->role != MailFolder::Role::inbox && m_ground.state.loadedFolders().contains(id)
            && !out.contains(id))
            out.append(id);
    }
    return out;
}

} // namespace qb
