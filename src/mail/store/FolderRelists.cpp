#include "mail/store/FolderRelists.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListingAsks.h"

namespace qb {

FolderRelists::FolderRelists(FolderReloads &reloads, FolderSyncState &state, BackgroundTasks &background)
    : m_reloads(reloads), m_state(state), m_background(background)
{
}

FolderRelists::~FolderRelists() = default;

void FolderRelists::relist(const QString &folderID)
{
    m_state.forgetLoaded(folderID);
    // The task starts at once, while the listing is surely there; the
    // listing looks after itself from then on.
    FolderReloads *reloads = &m_reloads;
    m_background.keep(TaskHandle::spawn([reloads, folderID](CancellationToken) -> QCoro::Task<void> {
        co_await reloads->reload(folderID, true, true);
    }));
}

void FolderRelists::holdOut(const QString &folderID, const QString &messageID)
{
    m_reloads.holdOut(folderID, messageID);
}

void FolderRelists::endHoldOut(const QString &folderID, const QString &messageID)
{
    m_reloads.endHoldOut(folderID, messageID);
}

} // namespace qb
