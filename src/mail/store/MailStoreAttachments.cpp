// The store side of attachment downloads and files (AttachmentLoads).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

} // namespace qb
