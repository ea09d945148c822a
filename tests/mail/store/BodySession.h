#pragma once

#include "StoreFixture.h"

#include "mail/model/BackendError.h"
#include "mail/model/MailServiceError.h"
#include "platform/base/Async.h"

#include <QHash>
#include <QList>
#include <exception>

namespace qb::test {

// A scripted session for body work: bodies and list headers per folder path
// and UID, failures served in turn per operation, and a record of every ask.
class BodySession : public FakeSession {
public:
    using FakeSession::attachment;
    QHash<QString, QHash<quint32, RemoteBody>> stored;   // path -> UID -> body
    QList<QList<quint32>> bodiesAsked;                   // one entry per bodies() request
    QList<quint32> bodyAsked;                            // body() requests
    QStringList bodyAskedAt;                             // the same, as "path|uid"
    QList<QList<quint32>> prefetchAsked;
    QList<std::exception_ptr> bodiesFailures;            // served in turn, null for an answer
    QList<std::exception_ptr> bodyFailures;
    QList<std::exception_ptr> prefetchFailures;
    std::chrono::milliseconds bodiesDelay{0};
    std::function<void()> whileAsking;                   // runs inside each bodies() request
    int resets = 0;

    // Attachments: data per "path|uid|section"; each fetch goes on from the
    // download's count. A break ends a fetch with a dropped connection once
    // the count has reached its mark (served in turn).
    QHash<QString, QByteArray> attachmentData;
    QList<qint64> attachmentBreaks;
    QList<qint64> attachmentStarts;                      // the offset each fetch began at
    std::chrono::milliseconds attachmentDelay{0};

    QHash<QString, std::map<UID, ListHeaders>> headers;   // path ->
    QStringList headersAsked;                             // paths
    QSet<QString> headerFailures;                         // paths
    QList<QPair<QString, QList<quint32>>> seenWrites;

    std::map<UID, RemoteBody> held(const UIDs &uids, const QString &path) const
    {
        std::map<UID, RemoteBody> out;
        for (const UID uid : uids)
            if (stored.value(path).contains(uid))
                out.emplace(uid, stored.value(path).value(uid));
        return out;
    }

    static std::exception_ptr dropped() { return std::make_exception_ptr(MailServiceError::timedOut()); }
    static std::exception_ptr permanent() { return std::make_exception_ptr(MailServiceError::invalidFolderName()); }
    static std::exception_ptr unreadable()
    {
        BackendError::Failure f;
        f.kind = BackendError::Kind::undecodableAnswer;
        return std::make_exception_ptr(BackendError(f));
    }

    QCoro::Task<std::map<UID, RemoteBody>> bodies(UIDs uids, QString path) override
    {
        bodiesAsked.append(uids);
        if (whileAsking)
            whileAsking();
        if (bodiesDelay.count() > 0)
            co_await sleepFor(bodiesDelay);
        if (!bodiesFailures.isEmpty())
            if (auto failure = bodiesFailures.takeFirst())
                std::rethrow_exception(failure);
        co_return held(uids, path);
    }
    QCoro::Task<RemoteBody> body(UID uid, QString path) override
    {
        bodyAsked.append(uid);
        bodyAskedAt.append(path + u'|' + QString::number(uid));
        if (!bodyFailures.isEmpty())
            if (auto failure = bodyFailures.takeFirst())
                std::rethrow_exception(failure);
        if (!stored.value(path).contains(uid))
            throw MailServiceError::messageNotFound();
        co_return stored.value(path).value(uid);
    }
    QCoro::Task<std::map<UID, RemoteBody>> prefetchBodies(UIDs uids, QString path, qint64) override
    {
        prefetchAsked.append(uids);
        if (!prefetchFailures.isEmpty())
            if (auto failure = prefetchFailures.takeFirst())
                std::rethrow_exception(failure);
        co_return held(uids, path);
    }
    QCoro::Task<QByteArray> attachment(MailAttachment attachment, UID uid, QString path,
                                       std::shared_ptr<AttachmentDownload> into) override
    {
        const QByteArray whole = attachmentData.value(path + u'|' + QString::number(uid) + u'|' + attachment.section);
        const qint64 from = into->received();
        attachmentStarts.append(from);
        if (attachmentDelay.count() > 0)
            co_await sleepFor(attachmentDelay);
        if (!attachmentBreaks.isEmpty()) {
            const qint64 mark = attachmentBreaks.takeFirst();
            into->setReceived(std::max(from, std::min<qint64>(mark, whole.size())));
            throw MailServiceError::timedOut();
        }
        into->setReceived(whole.size());
        co_return whole;
    }
    QCoro::Task<std::map<UID, ListHeaders>> listHeaders(UIDs, QString path) override
    {
        headersAsked.append(path);
        if (headerFailures.contains(path))
            throw MailServiceError::timedOut();
        co_return headers.value(path);
    }
    QCoro::Task<void> setSeen(bool, UIDs uids, QString path) override
    {
        seenWrites.append({path, uids});
        co_return;
    }
    QCoro::Task<void> reset() override
    {
        ++resets;
        co_return;
    }
};

inline RemoteBody textBody(const QString &text) { return RemoteBody{text, std::nullopt, {}}; }

} // namespace qb::test
