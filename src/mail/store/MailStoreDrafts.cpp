// The store's side of saved drafts (SavedDrafts) and of drafts kept on
// this device (KeptDrafts): committing changes and telling them.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
KeptDrafts::Host MailStore::hostFor<KeptDrafts>()
{
    KeptDrafts::Host host;
    host.tellChanged = [this] { tell(Property::keptDrafts); };
    return host;
}

} // namespace qb
