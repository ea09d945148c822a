// The store's side of workspaces: what the Workspaces owner reads and changes of it.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
Workspaces::Host MailStore::hostFor<Workspaces>()
{
    Workspaces::Host host;
    host.workspaceAccountIDs = [this] { return workspaceAccountIDs(); };
    host.scopedAccounts = [this] { return scopedAccounts(); };
    host.scopedAccountIDs = [this] { return scopedAccountIDs(); };
    host.snoozes = [this]() -> const QList<Snooze> & { return m_snoozing->records(); };
    host.resetListNarrowing = [this] {
        m_listState->clearKeptWhileUnreadOnly();
        m_search->setSearchText(QString());
    };
    host.forgetLists = [this] { forgetLists(); };
    host.tellArrivedElsewhere = [this] { tell(Property::arrivedElsewhere); };
    return host;
}

} // namespace qb
