// The store's side of refreshing mailboxes (MailboxRefresh).

#include "mail/store/MailboxRefresh.h"

#include "mail/model/Localized.h"

namespace qb {

} // namespace qb
