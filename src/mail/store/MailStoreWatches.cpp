// The store's side of the inbox watches (InboxWatches): what they are
// handed of the sessions, the accounts and the listing, the folders a check
// counts and lists beyond the inbox.

#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/FolderListing.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/ServerCounts.h"

#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <algorithm>

namespace qb {

namespace {

// nextUIDs holds what was known before the counts were refreshed; the folder state now holds the
// new counts. Folders are listed one after another, each reload awaited before the next folder is
// judged.
QCoro::Task<void> relistChangedFolders(QPointer<MailStore> store, QStringList folderIDs,
                                       QHash<QString, quint32> nextUIDs)
{
    for (const QString &folderID : std::as_const(folderIDs)) {
        if (!store)
            co_return;
        // Counts taken while a change runs may show it half done; whileUnderway asks for them
        // again once it lands.
        if (store->underway().isUnderway(folderID))
            continue;
        const FolderSyncState &state = store->folderSyncState();
        // Looked up anew for each folder, because the reload awaited in the round before may have
        // changed these tables and left old iterators dangling.
        const auto counted = state.folderCounts().constFind(folderID);
        bool relist = false;
        if (counted != state.folderCounts().constEnd()) {
            const auto noted = nextUIDs.constFind(folderID);
            // A next UID that went from 120 to 123 means new mail arrived. Without an earlier
            // value there is nothing to compare, so this test alone asks for no listing.
            relist = counted->server.nextUID && noted != nextUIDs.constEnd() && *noted != *counted->server.nextUID;
            const auto f = store->directory().folder(folderID);
            const bool isInbox = f && f->role == MailFolder::Role::inbox;
            const auto listed = state.totals().constFind(folderID);
            // Catches mail removed elsewhere, which leaves the next UID as it was: 40 listed
            // against 38 on the server. The inbox is left out of this test.
            if (!isInbox && listed != state.totals().constEnd() && *listed != counted->server.total)
                relist = true;
        }
        if (relist)
            co_await store->folderListing().reload(folderID, true);
    }
}

// A check beyond the inbox: the counts of the folders in view and Sent,
// then a listing of those whose counts moved.
QCoro::Task<void> countAndListBeyondInbox(QPointer<MailStore> store, QString id)
{
    if (!store)
        co_return;
    QStringList inView = store->foldersToRefresh(id);
    if (const auto sent = store->directory().roleFolder(MailFolder::Role::sent, id); sent && !inView.contains(sent->id()))
        inView.append(sent->id());
    // Noted before refreshCounts replaces them; read afterwards, old and new would be equal and
    // new mail would go unseen.
    QHash<QString, quint32> nextUIDs;
    const FolderSyncState &state = store->folderSyncState();
    for (const QString &folderID : std::as_const(inView)) {
        const auto c = state.folderCounts().constFind(folderID);
        if (c != state.folderCounts().constEnd() && c->server.nextUID)
            nextUIDs.insert(folderID, *c->server.nextUID);
    }
    // A missing value is passed on as it is. A list is widened by the folders in view, as
    // relistChangedFolders judges them by their fresh counts.
    std::optional<QStringList> counting = store->serverCounts().foldersToCount(id, ContinuousClock::now());
    if (counting)
        for (const QString &folderID : std::as_const(inView))
            if (!counting->contains(folderID))
                counting->append(folderID);
    const QSet<QString> including(inView.cbegin(), inView.cend());
    co_await store->serverCounts().refreshCounts(id, counting, including);
    if (!store)
        co_return;
    co_await relistChangedFolders(store, inView, nextUIDs);
}

} // namespace

// Not a coroutine itself: the task it returns holds a QPointer instead of this, so it can tell
// when the store is gone.
QCoro::Task<void> MailStore::checkBeyondInbox(QString accountID)
{
    return countAndListBeyondInbox(QPointer<MailStore>(this), std::move(accountID));
}

// Gives the account's folders that are on show and were loaded before, without the inbox, in the
// order shown and without repeats. Ids the directory doesn't know are dropped.
QStringList MailStore::foldersToRefresh(const QString &accountID) const
{
    QStringList out;
    for (const QString &id : m_listState->shownFolders()) {
        const MailFolder *f = m_directory.folderIndex().byID(id);
        if (f && f->accountID() == accountID && f->role != MailFolder::Role::inbox && m_folderSyncState.loadedFolders().contains(id)
            && !out.contains(id))
            out.append(id);
    }
    return out;
}

} // namespace qb
