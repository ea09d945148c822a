// The store's side of saved drafts (SavedDrafts) and of drafts kept on
// this device (KeptDrafts): committing changes and telling them.

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

} // namespace qb
