// The store side of asking a folder's listing of its server (ServerListing).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
ServerListing::Host MailStore::hostFor<ServerListing>()
{
    ServerListing::Host host;
    host.listedThisLaunch = [this](const QString &folderID) {
        return m_folderListing->listedThisLaunch().contains(folderID);
    };
    host.isFetchedAhead = [this](const QString &id) { return m_folderListing->fetchedAhead().contains(id); };
    host.removeVanished = [this](const QSet<QString> &ids) {
        ChangeHints hints;
        hints.quietly = !m_listState->changeTouchesSelection(ids);
        changeMessages(hints, [&](StoredMessages &messages) { messages.removeIDs(ids); });
    };
    host.listingSince = [this](const QString &folderID) -> std::optional<ContinuousClock::time_point> {
        const auto running = m_refreshes->loadingSince().constFind(folderID);
        if (running == m_refreshes->loadingSince().constEnd())
            return std::nullopt;
        return *running;
    };
    return host;
}

} // namespace qb
