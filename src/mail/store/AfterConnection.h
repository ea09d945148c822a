#pragma once

#include "mail/store/ConnectionLinks.h"

#include <memory>

namespace qb {

class BackgroundTasks;
class FolderReloads;
class FolderSyncState;
class InboxWatches;
class ListState;
class SentFills;
class ServerCounts;
class StoreDirectory;

// What follows a connection, over the owners built before the sessions:
// the folders in view and the inbox are listed first (`list`'s view,
// through `reloads`, those `syncState` has not loaded); after the folder
// list, the inbox counts (`counts`), then the inbox watch (`watches`), the
// Sent history (`sent`) and the Archive, one after another. Nothing
// continues once it is gone.
class AfterConnection final : public ConnectionSteps, public AddedAccounts {
public:
    AfterConnection(BackgroundTasks &background, const StoreDirectory &directory, const ListState &list,
                    const FolderSyncState &syncState, FolderReloads &reloads, ServerCounts &counts,
                    InboxWatches &watches, SentFills &sent);
    AfterConnection(const AfterConnection &) = delete;
    AfterConnection &operator=(const AfterConnection &) = delete;

    QCoro::Task<void> loadConnectedFirst(QString accountID) override;
    QCoro::Task<void> afterConnected(QString accountID) override;
    QCoro::Task<void> fillInConnection(QString accountID) override;

private:
    // The inbox watch, the Sent history and the Archive.
    QCoro::Task<void> watchAndFillIn(QString accountID);

    BackgroundTasks &m_background;
    const StoreDirectory &m_directory;
    const ListState &m_list;
    const FolderSyncState &m_syncState;
    FolderReloads &m_reloads;
    ServerCounts &m_counts;
    InboxWatches &m_watches;
    SentFills &m_sent;
    // Gone with the owner: work that resumes after an await checks this first.
    std::shared_ptr<AfterConnection *> m_alive;
};

} // namespace qb
