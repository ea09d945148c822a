// The store side of attachment downloads and files (AttachmentLoads).

#include "mail/store/MailStore.h"
#include "StoreHosts.h"

namespace qb {

template<>
AttachmentLoads::Host MailStore::hostFor<AttachmentLoads>()
{
    AttachmentLoads::Host host;
    host.bodyTarget = [this](const QString &messageID) { return m_bodies->bodyTarget(messageID); };
    host.persisting = [this](WritePacer::Body fetch) { return m_writes->persisting(false, std::nullopt, std::move(fetch)); };
    host.tellDownloads = [this] { tell(Property::attachmentDownloads); };
    return host;
}

} // namespace qb
