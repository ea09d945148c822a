/*
 * Downloads attachments, shares a running download between callers and saves the result as a file.
 * The first caller for a key creates a Load and a progress object, spawns the task and removes
 * both entries when it ends; later callers wait on the same Load. The task calls fetchFrom, which
 * goes through the pacer and starts another round as long as bytes keep arriving between network
 * failures. Code that needs a member after an await checks m_alive first.
 */
#include "mail/store/AttachmentLoads.h"
#include "mail/store/StoreSignals.h"

#include "mail/model/MailErrors.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/AttachmentFiles.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"

namespace qb {

// Shared by the task and its waiters. The task fills either data or error, and each waiter's own
// pointer keeps the result readable after finish has dropped the map entry.
struct AttachmentLoads::Load {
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

AttachmentLoads::AttachmentLoads(StoreSignals &storeSignals, const BodyLoader &bodies, ActionWrites &writes,
                                 const StoredMessages &messages, const FolderSyncState &syncState)
    : m_signals(storeSignals), m_bodies(bodies), m_writes(writes), m_messages(messages), m_syncState(syncState), m_alive(std::make_shared<AttachmentLoads *>(this))
{
}

AttachmentLoads::~AttachmentLoads() = default;

QCoro::Task<QByteArray> AttachmentLoads::download(MailAttachment attachment, QString messageID)
{
    const std::weak_ptr<AttachmentLoads *> alive = m_alive;
    const QString key = downloadKey(messageID, attachment);
    if (const auto running = m_loads.value(key)) {
        // Join the download under way; its first caller cleans up.
        co_await running->task.join();
        // From here on only the shared load is read, no member, so this branch needs no check that
        // the owner still lives.
        if (running->error)
            std::rethrow_exception(running->error);
        const QByteArray joined = running->data;   // a copy: the load is shared
        co_return joined;
    }
    // Found before anything is registered, so a message without a source throws and leaves no
    // entry to clean up.
    const auto source = m_bodies.bodyTarget(messageID);
    if (!source)
        throw MailServiceError::messageNotFound();
    auto progress = std::make_shared<AttachmentDownload>(attachment.size);
    auto load = std::make_shared<Load>();
    m_loads.insert(key, load);
    m_downloads.insert(key, progress);
    emit m_signals.changed(StoreProperties::Property::attachmentDownloads);
    load->task = TaskHandle::spawn([alive, load, attachment, source = *source, progress](CancellationToken) -> QCoro::Task<void> {
        try {
            AttachmentLoads *loads = liveOwner(alive);
            if (!loads)
                throw CancelledError();
            load->data = co_await loads->fetchFrom(attachment, source, progress);
        } catch (...) {
            // Stored instead of thrown, so the first caller and every joined one can rethrow the
            // same failure.
            load->error = std::current_exception();
        }
    });
    co_await load->task.join();
    // Runs before the error is rethrown, so a failed download leaves no entry behind and the next
    // call starts a new one.
    if (const auto loads = alive.lock())
        (*loads)->finish(key);
    if (load->error)
        std::rethrow_exception(load->error);
    const QByteArray data = load->data;   // a copy: joined callers read it too
    co_return data;
}

QCoro::Task<QByteArray> AttachmentLoads::fetchFrom(MailAttachment attachment, BodyTarget source,
                                                   std::shared_ptr<AttachmentDownload> download)
{
    const std::weak_ptr<AttachmentLoads *> alive = m_alive;
    // Bytes already in the passed progress object do not count as headway; only what arrives after
    // this point does.
    qint64 mark = download->received();
    while (true) {
        QByteArray data;
        std::exception_ptr failure;
        // Captures locals by reference, which holds because this coroutine's frame stays suspended
        // until the pacer is done with the body.
        auto fetching = [&]() -> QCoro::Task<void> {
            data = co_await source.session->attachment(attachment, source.uid, source.path, download);
        };
        try {
            co_await m_writes.persisting(false, std::nullopt, std::move(fetching));
            co_return data;
        } catch (...) {
            failure = std::current_exception();
        }
        // Another round would use m_writes, so once the owner is gone the failure ends the loop.
        if (alive.expired())
            std::rethrow_exception(failure);
        const qint64 received = download->received();
        // Goes on only after a network error that is no cancellation and only if bytes came in.
        // With a mark of 0, a break at 300 bytes allows another round; a second break still at 300
        // is rethrown, so a dead connection cannot loop forever.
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

void AttachmentLoads::finish(const QString &key)
{
    m_loads.remove(key);
    if (m_downloads.remove(key))
        emit m_signals.changed(StoreProperties::Property::attachmentDownloads);
}

QString AttachmentLoads::filePath(const MailAttachment &attachment, const QString &messageID) const
{
    // A message no longer stored is named by its id's folder.
    const MailMessage *m = m_messages.find(messageID);
    // Drops the last part of the id: "a|INBOX|42" gives "a|INBOX".
    const QString folderID = m ? (*m)->folderID : messageID.section(u'|', 0, -2);
    return AttachmentFiles::filePath(attachment, messageID, m_syncState.uidValidity(folderID));
}

QCoro::Task<QString> AttachmentLoads::asFile(MailAttachment attachment, QString messageID)
{
    // Fixed before the download, so the file goes under the UIDVALIDITY known at the request even
    // if the folder gets a new one meanwhile.
    const QString path = filePath(attachment, messageID);
    if (AttachmentFiles::isPresent(path))
        co_return path;
    const QByteArray bytes = co_await download(attachment, messageID);
    AttachmentFiles::write(path, bytes);
    co_return path;
}

} // namespace qb
