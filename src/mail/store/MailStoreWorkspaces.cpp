// The store's side of workspaces: what the Workspaces owner reads and changes of it.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
Workspaces::Host MailStore::hostFor<Workspaces>()
{
    Workspaces::Host host;
    host.forgetLists = [this] { forgetLists(); };
    host.tellArrivedElsewhere = [this] { tell(Property::arrivedElsewhere); };
    return host;
}

} // namespace qb
