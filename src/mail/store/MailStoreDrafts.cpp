// The store's side of saved drafts (SavedDrafts) and of drafts kept on
// this device (KeptDrafts): committing changes and telling them.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
SavedDrafts::Host MailStore::hostFor<SavedDrafts>()
{
    SavedDrafts::Host host;
    host.changeMessages = [this](ChangeHints hints, const SavedDrafts::Change &change) { changeMessages(hints, change); };
    return host;
}

template<>
KeptDrafts::Host MailStore::hostFor<KeptDrafts>()
{
    KeptDrafts::Host host;
    host.tellChanged = [this] { tell(Property::keptDrafts); };
    return host;
}

} // namespace qb
