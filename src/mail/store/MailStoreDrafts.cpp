// The store's side of saved drafts (SavedDrafts) and of drafts kept on
// this device (KeptDrafts): committing changes and telling them.

#include "mail/store/KeptDrafts.h"
#include "mail/store/SavedDrafts.h"

namespace qb {

} // namespace qb
