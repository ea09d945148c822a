// The store's side of making drafts from stored mail (DraftMaking).

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "StoreHosts.h"

namespace qb {

template<>
DraftMaking::Host MailStore::hostFor<DraftMaking>()
{
    DraftMaking::Host host;
    host.orderedMessages = [this](const Mailbox &mailbox) { return orderedMessages(mailbox); };
    host.loadBodies = [this](QStringList ids) { return m_bodies->loadBodies(std::move(ids), false); };
    host.loadBody = [this](QString id) { return m_bodies->loadBody(std::move(id), false); };
    host.download = [this](MailAttachment attachment, QString id) -> QCoro::Task<QByteArray> {
        QByteArray data;
        auto body = [&]() -> QCoro::Task<void> { data = co_await m_attachments->download(attachment, id); };
        co_await m_writes->persisting(false, std::nullopt, std::move(body));
        co_return data;
    };
    host.fetchFrom = [this](MailAttachment attachment, BodyTarget source, std::shared_ptr<AttachmentDownload> download) {
        return m_attachments->fetchFrom(std::move(attachment), std::move(source), std::move(download));
    };
    host.relocateByMessageID = [this](QString id) { return relocateByMessageID(std::move(id)); };
    return host;
}

} // namespace qb
