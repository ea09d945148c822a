// The store's side of refreshing mailboxes (MailboxRefresh).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

#include "mail/model/Localized.h"

namespace qb {

} // namespace qb
