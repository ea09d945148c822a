// Whole messages: read as RFC 822 text, stored into a label from raw bytes or
// from an outgoing message, and drafts.

#include "mail/gmail/GmailSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/ImapMailService.h"
#include "platform/base/Logging.h"
#include "platform/mime/MessageWriter.h"

#include <QJsonArray>

namespace qb {

namespace {

// The stored copy's number; nothing when the store gave none.
std::optional<MailSession::UID> numbered(quint32 uid)
{
    if (uid == 0) {
        qCWarning(lcMail).noquote() << "gmail: a stored message got no local number";
        return std::nullopt;
    }
    return uid;
}

} // namespace

QCoro::Task<QByteArray> GmailSession::rawMessage(UID uid, QString folder)
{
    auto self = shared_from_this();
    const GmailMessage message = co_await self->messageByUID(uid, folder, QStringLiteral("raw"));
    if (!message.raw)
        throw MailServiceError::messageNotFound();
    const std::optional<QByteArray> bytes = gmail::fromBase64URL(*message.raw);
    if (!bytes)
        throw MailServiceError::messageNotFound();
    co_return *bytes;
}

QCoro::Task<std::optional<MailSession::UID>> GmailSession::appendRaw(QByteArray source, QString folder, bool seen,
                                                                     bool flagged, std::optional<Date>)
{
    auto self = shared_from_this();
    const QString key = self->labelKey(folder);
    QStringList labels;
    if (const std::optional<QString> id = self->labelID(folder))
        labels.append(*id);
    if (!seen)
        labels.append(QStringLiteral("UNREAD"));
    if (flagged)
        labels.append(QStringLiteral("STARRED"));
    const QJsonObject body{{QStringLiteral("raw"), gmail::toBase64URL(source)},
                           {QStringLiteral("labelIds"), QJsonArray::fromStringList(labels)}};
    // Gmail dates the message by its own Date header.
    const GmailQuery dated{{QStringLiteral("internalDateSource"), QStringLiteral("dateHeader")}};
    const std::optional<QJsonObject> payload = body;
    const GmailMessage stored = co_await self->m_client.request<GmailMessage>(QByteArrayLiteral("POST"),
                                                                              QStringLiteral("messages"), dated, payload);
    co_return numbered(self->m_ids->localID(self->m_accountID, key, stored.id));
}

QCoro::Task<std::optional<MailSession::UID>> GmailSession::append(OutgoingMessage message, QString folder, bool asDraft)
{
    auto self = shared_from_this();
    // A stored copy and a draft keep their Bcc recipients.
    mime::WriteOptions options;
    options.includeBcc = true;
    const QString raw = gmail::toBase64URL(mime::writeMessage(ImapMailService::outgoingEmail(message), options));
    const QString key = self->labelKey(folder);
    if (asDraft) {
        const QJsonObject body{{QStringLiteral("message"), QJsonObject{{QStringLiteral("raw"), raw}}}};
        const GmailDraft draft =
            co_await self->m_client.request<GmailDraft>(QByteArrayLiteral("POST"), QStringLiteral("drafts"), body);
        if (!draft.message)
            co_return std::nullopt;
        co_return numbered(self->m_ids->localID(self->m_accountID, key, draft.message->id));
    }
    QJsonObject body{{QStringLiteral("raw"), raw}};
    if (const std::optional<QString> id = self->labelID(folder))
        body.insert(QStringLiteral("labelIds"), QJsonArray{*id});
    const GmailQuery dated{{QStringLiteral("internalDateSource"), QStringLiteral("dateHeader")}};
    const std::optional<QJsonObject> payload = body;
    const GmailMessage stored = co_await self->m_client.request<GmailMessage>(QByteArrayLiteral("POST"),
                                                                              QStringLiteral("messages"), dated, payload);
    co_return numbered(self->m_ids->localID(self->m_accountID, key, stored.id));
}

} // namespace qb
