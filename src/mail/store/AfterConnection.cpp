// What follows an account's connection and an added account's new one.

#include "mail/store/AfterConnection.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/ListState.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/NewMailLinks.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreDirectory.h"

namespace qb {

AfterConnection::AfterConnection(BackgroundTasks &background, const StoreDirectory &directory, const ListState &list,
                                 const FolderSyncState &syncState, FolderReloads &reloads, ServerCounts &counts,
                                 InboxWatches &watches, SentFills &sent)
    : m_background(background), m_directory(directory), m_list(list), m_syncState(syncState), m_reloads(reloads),
      m_counts(counts), m_watches(watches), m_sent(sent), m_alive(std::make_shared<AfterConnection *>(this))
{
}

// Reloads the account's folders in view one after another, whether loaded or not, then the inbox.
// The inbox test comes after the loop, so an inbox that the loop has just loaded is not listed
// twice.
QCoro::Task<void> AfterConnection::loadConnectedFirst(QString accountID)
{
    const std::weak_ptr<AfterConnection *> alive = m_alive;
    // A copy taken before the first await, so a view that changes during a reload does not alter
    // the list being walked.
    const QStringList inView = m_list.shownFolders();
    for (const QString &folderID : inView) {
        AfterConnection *const self = liveOwner(alive);
        if (!self)
            co_return;
        // Looked up on each turn: a folder that has left the directory is skipped, as are those of
        // other accounts.
        const auto f = self->m_directory.folder(folderID);
        if (!f || f->accountID() != accountID)
            continue;
        co_await self->m_reloads.reload(folderID, false, true);
    }
    AfterConnection *const self = liveOwner(alive);
    if (!self)
        co_return;
    if (const auto inbox = self->m_directory.inbox(accountID);
        inbox && !self->m_syncState.loadedFolders().contains(inbox->id()))
        co_await self->m_reloads.reload(inbox->id(), false, true);
}

QCoro::Task<void> AfterConnection::afterConnected(QString accountID)
{
    const std::weak_ptr<AfterConnection *> alive = m_alive;
    // The counts run as a kept task of their own, so the watch does not wait for them and the
    // caller awaits only the steps below.
    m_background.keep(TaskHandle::spawn([alive, accountID](CancellationToken) -> QCoro::Task<void> {
        if (AfterConnection *const self = liveOwner(alive))
            co_await self->m_counts.refreshInboxCounts(accountID);
    }));
    co_await watchAndFillIn(accountID);
}

QCoro::Task<void> AfterConnection::fillInConnection(QString accountID)
{
    // Hands back the inner task directly, without the counts that afterConnected starts.
    return watchAndFillIn(std::move(accountID));
}

QCoro::Task<void> AfterConnection::watchAndFillIn(QString accountID)
{
    const std::weak_ptr<AfterConnection *> alive = m_alive;
    co_await m_watches.watchInbox(accountID);
    // The owner may go during any await, so it is fetched again through the weak pointer after
    // each one; members must not be reached through this from here on.
    AfterConnection *self = liveOwner(alive);
    if (!self)
        co_return;
    co_await self->m_sent.fillSent(accountID);
    self = liveOwner(alive);
    if (!self)
        co_return;
    if (const auto archive = self->m_directory.roleFolder(MailFolder::Role::archive, accountID);
        archive && !self->m_syncState.loadedFolders().contains(archive->id()))
        co_await self->m_reloads.reload(archive->id(), false, true);
}

} // namespace qb
