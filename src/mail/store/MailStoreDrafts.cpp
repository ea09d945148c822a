// The store's side of saved drafts (SavedDrafts) and of drafts kept on
// this device (KeptDrafts): what they need of the accounts, the folders,
// the Drafts listing.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

// The folder is listed again from the server, off the caller's way.
void MailStore::relistInBackground(const QString &folderID)
{
    m_folderSyncState.forgetLoaded(folderID);
    QPointer<MailStore> self(this);
    m_background.keep(TaskHandle::spawn([self, folderID](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_folderListing->reload(folderID, true, true);
    }));
}

template<>
SavedDrafts::Host MailStore::hostFor<SavedDrafts>()
{
    SavedDrafts::Host host;
    host.changeMessages = [this](ChangeHints hints, const SavedDrafts::Change &change) { changeMessages(hints, change); };
    host.relist = [this](const QString &folderID) { relistInBackground(folderID); };
    return host;
}

template<>
KeptDrafts::Host MailStore::hostFor<KeptDrafts>()
{
    KeptDrafts::Host host;
    host.relist = [this](const QString &folderID) { relistInBackground(folderID); };
    host.tellChanged = [this] { tell(Property::keptDrafts); };
    return host;
}

} // namespace qb
