#pragma once

#include "mail/model/AttachmentDownload.h"
#include "mail/model/MailAttachment.h"
#include "mail/store/BodyLoading.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class StoreSignals;

class ActionWrites;
class BodyLoader;
class FolderSyncState;
class StoredMessages;

// Attachment downloads: one per attachment at a time (later callers join
// it and get the same bytes or the same failure), going on from the bytes
// received after connection trouble, with the progress the views show; and
// attachments as files in the private temporary folder.
class AttachmentLoads {
public:

    // A message is fetched where `bodies` finds it, each fetch through the
    // pacing of `writes`. The files are named under the UIDVALIDITY the sync
    // state holds for the message's folder. All of them outlive the loads.
    AttachmentLoads(StoreSignals &storeSignals, const BodyLoader &bodies, ActionWrites &writes, const StoredMessages &messages,
                    const FolderSyncState &syncState);
    ~AttachmentLoads();
    AttachmentLoads(const AttachmentLoads &) = delete;
    AttachmentLoads &operator=(const AttachmentLoads &) = delete;

    QCoro::Task<QByteArray> download(MailAttachment attachment, QString messageID);
    // The downloads under way, by message id + "|" + section.
    const QHash<QString, std::shared_ptr<AttachmentDownload>> &downloads() const { return m_downloads; }
    // The attachment as a file, downloaded unless a non-empty file is already there.
    QCoro::Task<QString> asFile(MailAttachment attachment, QString messageID);
    QString filePath(const MailAttachment &attachment, const QString &messageID) const;
    // Fetches from `source` outside the shared downloads (a message found
    // at another place), going on after connection trouble as they do.
    QCoro::Task<QByteArray> fetchFrom(MailAttachment attachment, BodyTarget source,
                                      std::shared_ptr<AttachmentDownload> download);

private:
    struct Load;
    void finish(const QString &key);

    StoreSignals &m_signals;
    const BodyLoader &m_bodies;
    ActionWrites &m_writes;
    const StoredMessages &m_messages;
    const FolderSyncState &m_syncState;
    QHash<QString, std::shared_ptr<Load>> m_loads;
    QHash<QString, std::shared_ptr<AttachmentDownload>> m_downloads;
    // Gone with the loads: a download that resumes after an await checks this first.
    std::shared_ptr<AttachmentLoads *> m_alive;
};

} // namespace qb
