// The store side of listing a folder (FolderListing).

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/FolderListing.h"

namespace qb {


} // namespace qb
