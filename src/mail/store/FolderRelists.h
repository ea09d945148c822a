#pragma once

#include <QString>

namespace qb {

class BackgroundTasks;
class FolderReloads;
class FolderSyncState;

// Listing a folder again, whole, off the caller's way: what the drafts and
// the copies owed to Sent do once a folder took a copy of theirs, so its
// listing is out of date. The folder's loaded mark is forgotten first, so
// the listing takes the folder whole; it runs quietly, and a failed one is
// tried again by its kind of failure. While a copy of theirs is deleted
// there, the folder's listings leave it out (FolderReloads::holdOut).
class FolderRelists {
public:
    // `reloads` lists the folder; `state` keeps its loaded mark; the
    // listing runs among `background`'s tasks. All three outlive this.
    FolderRelists(FolderReloads &reloads, FolderSyncState &state, BackgroundTasks &background);
    ~FolderRelists();
    FolderRelists(const FolderRelists &) = delete;
    FolderRelists &operator=(const FolderRelists &) = delete;

    void relist(const QString &folderID);
    void holdOut(const QString &folderID, const QString &messageID);
    void endHoldOut(const QString &folderID, const QString &messageID);

private:
    FolderReloads &m_reloads;
    FolderSyncState &m_state;
    BackgroundTasks &m_background;
};

} // namespace qb
