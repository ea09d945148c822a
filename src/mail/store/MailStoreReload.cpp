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
    host.listPage = [this](MailFolder folder, std::shared_ptr<MailSession> session, bool retries) {
        return m_listing->listFolderPage(std::move(folder), std::move(session), retries);
    };
    host.watchListing = [this](const QString &folderID, ContinuousClock::time_point since) {
        QPointer<MailStore> self(this);
        // The watchdog holds the store weakly and acts only on this very listing.
        m_background.keep(TaskHandle::spawn([self, folderID, since](CancellationToken token) -> QCoro::Task<void> {
            if (self)
                co_await self->m_listing->guardListing(folderID, since, token);
        }));
    };
    host.listingStarted = [this](const QString &folderID, ContinuousClock::time_point since) {
        m_refreshes->noteListingStarted(folderID, since);
    };
    host.listingEnded = [this](const QString &folderID) { m_refreshes->noteListingEnded(folderID); };
    host.waitOutOpening = [this] { return waitOutOpening(); };
    host.takeFailure = [this](std::exception_ptr failure, MailFolder folder, bool quietly,
                              ContinuousClock::time_point start) {
        return m_loadTrouble->take(std::move(failure), std::move(folder), quietly, start);
    };
    host.cameThrough = [this](const MailFolder &folder) { m_loadTrouble->listed(folder); };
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
