// The store side of the replies held until they are sent or emptied (HeldReplies).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

template<>
HeldReplies::Host MailStore::hostFor<HeldReplies>()
{
    HeldReplies::Host host;
    host.tellRestored = [this] { tell(Property::restoredQuickReply); };
    return host;
}

} // namespace qb
