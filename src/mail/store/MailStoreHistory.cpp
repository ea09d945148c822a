#include "mail/store/MailStore.h"
#include "StoreHosts.h"


namespace qb {

template<>
HistoryBackfill::Host MailStore::hostFor<HistoryBackfill>()
{
    HistoryBackfill::Host host;
    host.reload = [this](QString folderID) { return m_folderListing->reload(std::move(folderID), true); };
    host.loadOlder = [this](QString folderID, int limit) { return m_olderMail->loadOlder(std::move(folderID), limit, true); };
    host.cacheBody = [this](const RemoteBody &body, const MailMessage &message) { m_bodies->cacheBody(body, message); };
    return host;
}

} // namespace qb
