#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

#include "platform/userdefaults/UserDefaults.h"

namespace qb {

template<>
HistoryBackfill::Host MailStore::hostFor<HistoryBackfill>()
{
    HistoryBackfill::Host host;
    host.choice = [this]() -> std::optional<QString> {
        if (!m_preferences)
            return std::nullopt;
        return m_preferences->mailHistory();
    };
    host.isChosen = [this] {
        return m_preferences && m_preferences->defaults().contains(QStringLiteral("mailHistory"));
    };
    host.mayWork = [this] {
        return !m_inboxWatches->isAway() && !(m_hooks.isNetworkCostly && m_hooks.isNetworkCostly());
    };
    host.isReady = [this](const QString &accountID) {
        if (m_preferences && m_preferences->pausedAccounts().contains(accountID))
            return false;
        const auto status = m_folderSyncState.status().constFind(accountID);
        return status != m_folderSyncState.status().constEnd() && status->kind == AccountStatus::Kind::ready
            && !m_notices->isCrowded(accountID);
    };
    host.isShownAnyway = [this](const MailMessage &m) {
        return m_listState->selection().contains(m.id()) || m_listState->pins().contains(messageKey(m));
    };
    host.reload = [this](QString folderID) { return m_folderListing->reload(std::move(folderID), true); };
    host.loadOlder = [this](QString folderID, int limit) { return m_olderMail->loadOlder(std::move(folderID), limit, true); };
    host.cacheBody = [this](const RemoteBody &body, const MailMessage &message) { m_bodies->cacheBody(body, message); };
    return host;
}

} // namespace qb
