// The store side of the follow-up reminders (FollowUps).

#include "mail/store/MailStore.h"
#include "mail/store/MailNotifier.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
FollowUps::Host MailStore::hostFor<FollowUps>()
{
    FollowUps::Host host;
    host.urgent = [this] { bumpUrgentTick(); };
    host.changed = [this] { tell(Property::followUps); };
    host.forgetLists = [this] { forgetLists(); };
    return host;
}

} // namespace qb
