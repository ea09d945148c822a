// The store side of listing a folder (FolderListing).

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "StoreHosts.h"

namespace qb {

template<>
FolderListing::Host MailStore::hostFor<FolderListing>()
{
    FolderListing::Host host;
    host.changeMessages = [this](ChangeHints hints, const std::function<void(StoredMessages &)> &change) {
        changeMessages(hints, change);
    };
    host.holdTells = [this] { return m_tells.holdTells(); };
    host.releaseTells = [this](int hold) { m_tells.releaseHold(hold); };
    host.waitOutOpening = [this] { return waitOutOpening(); };
    host.noteArrivedElsewhere = [this](const QStringList &ids, const QString &accountID) {
        noteArrivedElsewhere(ids, accountID);
    };
    host.dropAnsweredFollowUps = [this] { m_followUps->dropAnswered(); };
    host.askTraits = [this](const MailFolder &folder) {
        QPointer<MailStore> self(this);
        m_background.keep(TaskHandle::spawn([self, folder](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_counts->askTraits(folder);
        }));
    };
    host.refreshCounts = [this](const QString &accountID, const QStringList &folderIDs) {
        QPointer<MailStore> self(this);
        m_background.keep(TaskHandle::spawn([self, accountID, folderIDs](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_counts->refreshCounts(accountID, folderIDs);
        }));
    };
    return host;
}

} // namespace qb
