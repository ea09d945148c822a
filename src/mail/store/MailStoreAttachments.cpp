// The store side of attachment downloads and files (AttachmentLoads).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
AttachmentLoads::Host MailStore::hostFor<AttachmentLoads>()
{
    AttachmentLoads::Host host;
    host.tellDownloads = [this] { tell(Property::attachmentDownloads); };
    return host;
}

} // namespace qb
