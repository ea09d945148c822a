// Attachment downloads (one per attachment at a time, going on from the
// bytes received after connection trouble) and attachments as files.

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/store/AttachmentFiles.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Logging.h"

namespace qb {

struct MailStore::AttachmentLoad {
    TaskHandle task;
    QByteArray data;
    std::exception_ptr error;
};

namespace {

QString downloadKey(const QString &messageID, const MailAttachment &attachment)
{
    return messageID + u'|' + attachment.section;
}

} // namespace

QCoro::Task<QByteArray> MailStore::downloadAttachment(MailAttachment attachment, QString messageID)
{
    QPointer<MailStore> self(this);
    const QString key = downloadKey(messageID, attachment);
    if (const auto running = m_attachmentLoads.value(key)) {
        // Join the download under way; its first caller cleans up.
        co_await running->task.join();
        if (running->error)
            std::rethrow_exception(running->error);
        const QByteArray joined = running->data;   // a copy: the load is shared
        co_return joined;
    }
    const auto source = m_bodies.bodyTarget(messageID);
    if (!source)
        throw MailServiceError::messageNotFound();
    auto download = std::make_shared<AttachmentDownload>(attachment.size);
    auto load = std::make_shared<AttachmentLoad>();
    m_attachmentLoads.insert(key, load);
    m_attachmentDownloads.insert(key, download);
    tell(Property::attachmentDownloads);
    load->task = TaskHandle::spawn([self, load, attachment, source = *source, download](CancellationToken) -> QCoro::Task<void> {
        try {
            if (!self)
                throw CancelledError();
            load->data = co_await self->fetchAttachment(attachment, source, download);
        } catch (...) {
            load->error = std::current_exception();
        }
    });
    co_await load->task.join();
    if (self)
        finishDownload(key);
    if (load->error)
        std::rethrow_exception(load->error);
    const QByteArray data = load->data;   // a copy: joined callers read it too
    co_return data;
}

QCoro::Task<QByteArray> MailStore::fetchAttachment(MailAttachment attachment, BodyTarget source,
                                                   std::shared_ptr<AttachmentDownload> download)
{
    QPointer<MailStore> self(this);
    qint64 mark = download->received();
    while (true) {
        QByteArray data;
        std::exception_ptr failure;
        auto fetch = [&]() -> QCoro::Task<void> {
            data = co_await source.session->attachment(attachment, source.uid, source.path, download);
        };
        try {
            co_await persisting(false, std::nullopt, std::move(fetch));
            co_return data;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            std::rethrow_exception(failure);
        const qint64 received = download->received();
        const bool onward = received > mark && store::withFailure(failure, [&](const std::exception &e) {
            if (!isNetworkError(e) || isCancellation(e))
                return false;
            qCInfo(lcMail).noquote() << QStringLiteral("attachment: %1 at %2 of %3 bytes; on from there")
                                            .arg(describeMailError(e))
                                            .arg(received)
                                            .arg(attachment.size.value_or(0));
            return true;
        });
        if (!onward)
            std::rethrow_exception(failure);
        mark = received;
    }
}

void MailStore::finishDownload(const QString &key)
{
    m_attachmentLoads.remove(key);
    if (m_attachmentDownloads.remove(key))
        tell(Property::attachmentDownloads);
}

QString MailStore::attachmentFilePath(const MailAttachment &attachment, const QString &messageID) const
{
    const MailMessage *m = m_messages.find(messageID);
    const QString folderID = m ? (*m)->folderID : messageID.section(u'|', 0, -2);
    return AttachmentFiles::filePath(attachment, messageID, uidValidity(folderID));
}

QCoro::Task<QString> MailStore::attachmentsFolder(MailAttachment attachment, QString messageID)
{
    const QString path = attachmentFilePath(attachment, messageID);
    if (AttachmentFiles::isPresent(path))
        co_return path;
    const QByteArray bytes = co_await downloadAttachment(attachment, messageID);
    AttachmentFiles::write(path, bytes);
    co_return path;
}

} // namespace qb
