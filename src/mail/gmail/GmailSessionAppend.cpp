// Whole messages: read as RFC 822 text, stored into a label from raw bytes or
// from an outgoing message, and drafts.

#include "mail/gmail/GmailSession.h"

#include "mail/database/RemoteIDStore.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/ImapMailService.h"
#include "platform/base/Logging.h"
#include "platform/mime/MessageWriter.h"
#include "platform/mime/MimeMessage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qb {

namespace {

// The stored copy's number; nothing when the store gave none.
std::optional<MailSession::UID> numbered(quint32 uid)
{
    // Both append paths reach this only after Gmail has accepted the message, so a missing number
    // is logged and reported as an empty result, not thrown: an exception would make a finished
    // store look failed. Callers therefore never receive 0 as a UID.
    if (uid == 0) {
        qCWarning(lcMail).noquote() << "gmail: a stored message got no local number";
        return std::nullopt;
    }
    return uid;
}

// The Message-ID of a message's source, without angle brackets; empty when
// it has none. Only the header block is read.
QString messageIDOf(const QByteArray &source)
{
    // The header block ends at the first blank line, looked for with CRLF first and with bare LF
    // otherwise. Two characters past the match are kept so that the last header line stays
    // terminated: "A: b\r\n\r\nbody" gives end = 4, and left(6) is "A: b\r\n". With no blank line
    // at all the whole source is parsed.
    qsizetype end = source.indexOf("\r\n\r\n");
    if (end < 0)
        end = source.indexOf("\n\n");
    const std::optional<mime::MimeMessage> head = mime::MimeMessage::parse(end < 0 ? source : source.left(end + 2));
    return head ? head->messageId().trimmed() : QString();
}

// Shared by findMessage() and findDraft(). Gmail's rfc822msgid: search operator matches the
// Message-ID header, which is the one thing a lost answer leaves us to recognise a stored copy by.
GmailQuery byMessageID(const QString &messageID)
{
    return GmailQuery{{QStringLiteral("maxResults"), QStringLiteral("10")},
                      {QStringLiteral("q"), QStringLiteral("rfc822msgid:") + messageID}};
}

} // namespace

// Gives back a callback, not a result: no search is made until the callback is run. It holds the
// session by shared pointer, so the session lives as long as the callback does, and it passes its
// captures by value into the coroutine, whose frame then owns them.
GmailExisting GmailSession::storedMessage(std::optional<QString> labelID, QString messageID)
{
    // Without a Message-ID there is nothing to find the copy by: it is sent again.
    if (messageID.isEmpty())
        return nullptr;
    return [self = shared_from_this(), labelID, messageID] { return findMessage(self, labelID, messageID); };
}

// Same contract as storedMessage(), null callback included. Drafts need their own lookup because
// append() decodes the answer as a draft with a message inside it, not as a bare message.
GmailExisting GmailSession::storedDraft(QString messageID)
{
    if (messageID.isEmpty())
        return nullptr;
    return [self = shared_from_this(), messageID] { return findDraft(self, messageID); };
}

// Answers with JSON in the shape an insert would have returned, cut down to the id, since that is
// the only field appendRaw() and append() read from the stored message. An empty result means no
// copy was found.
QCoro::Task<std::optional<QByteArray>> GmailSession::findMessage(std::shared_ptr<GmailSession> self,
                                                                 std::optional<QString> labelID, QString messageID)
{
    GmailQuery query = byMessageID(messageID);
    // With a label the search is narrowed to the folder being stored into, so a copy filed only
    // elsewhere does not count as this one. Without a label the whole mailbox is searched.
    if (labelID)
        query.append({QStringLiteral("labelIds"), *labelID});
    // A copy stored in Trash or Spam is found too.
    query.append({QStringLiteral("includeSpamTrash"), QStringLiteral("true")});
    const GmailMessageList list = co_await self->m_client.get<GmailMessageList>(QStringLiteral("messages"), query);
    const auto found = list.messages.value_or(QList<GmailMessageList::Reference>());
    if (found.isEmpty())
        co_return std::nullopt;
    qCInfo(lcMail) << "gmail: a message Google stored despite a server error is kept, not stored again";
    co_return QJsonDocument(QJsonObject{{QStringLiteral("id"), found.first().id}}).toJson(QJsonDocument::Compact);
}

QCoro::Task<std::optional<QByteArray>> GmailSession::findDraft(std::shared_ptr<GmailSession> self, QString messageID)
{
    const GmailQuery query = byMessageID(messageID);
    const std::optional<QJsonObject> noBody;
    // Fetched as plain bytes, because the draft object is handed on as Gmail wrote it and not
    // through a decoded type.
    const QByteArray answer = co_await self->m_client.send(QByteArrayLiteral("GET"), QStringLiteral("drafts"), query, noBody);
    QJsonArray drafts;
    try {
        drafts = json::parseObject(answer).value(QLatin1String("drafts")).toArray();
    } catch (const DecodingError &) {
        throw GmailError::badAnswer();
    }
    // The first draft is returned whole: append() needs the message nested in it, whose id it
    // turns into a local number.
    if (drafts.isEmpty() || !drafts.first().isObject())
        co_return std::nullopt;
    qCInfo(lcMail) << "gmail: a draft Google stored despite a server error is kept, not stored again";
    co_return QJsonDocument(drafts.first().toObject()).toJson(QJsonDocument::Compact);
}

QCoro::Task<QByteArray> GmailSession::rawMessage(UID uid, QString folder)
{
    // Taken before the first co_await, so the session cannot be destroyed while the coroutine is
    // suspended. The other coroutines of this class that start this way do it for the same reason.
    auto self = shared_from_this();
    const GmailMessage message = co_await self->messageByUID(uid, folder, QStringLiteral("raw"));
    if (!message.raw)
        throw MailServiceError::messageNotFound();
    // Source that is not valid base64url ends like a message without source: the caller gets "not
    // found" and never partial bytes.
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
    // Flags are expressed as labels, and "seen" is the absence of UNREAD. An unseen, flagged
    // message stored into a folder with label X gets [X, UNREAD, STARRED]; a seen, unflagged one
    // gets [X]. A folder without a label adds none of its own.
    QStringList labels;
    if (const std::optional<QString> id = self->labelID(folder))
        labels.append(*id);
    if (!seen)
        labels.append(QStringLiteral("UNREAD"));
    if (flagged)
        labels.append(QStringLiteral("STARRED"));
    const QJsonObject metadata{{QStringLiteral("labelIds"), QJsonArray::fromStringList(labels)}};
    // Gmail dates the message by its own Date header.
    const GmailQuery dated{{QStringLiteral("internalDateSource"), QStringLiteral("dateHeader")}};
    // Built before the insert, from the same bytes and the same label, so the lookup searches for
    // exactly what is about to be stored.
    GmailExisting existing = self->storedMessage(self->labelID(folder), messageIDOf(source));
    const GmailMessage stored = co_await self->insertMessage(source, metadata, dated, std::move(existing));
    co_return numbered(self->m_ids->localID(self->m_accountID, key, stored.id));
}

QCoro::Task<std::optional<MailSession::UID>> GmailSession::append(OutgoingMessage message, QString folder, bool asDraft)
{
    auto self = shared_from_this();
    // A stored copy and a draft keep their Bcc recipients.
    mime::WriteOptions options;
    options.includeBcc = true;
    const QByteArray source = mime::writeMessage(ImapMailService::outgoingEmail(message), options);
    // Read back from the written source, not from the outgoing message, so it is the Message-ID
    // that Gmail really receives.
    const QString messageID = messageIDOf(source);
    const QString key = self->labelKey(folder);
    if (asDraft) {
        GmailExisting existing = self->storedDraft(messageID);
        const GmailQuery noQuery;
        GmailDraft draft;
        // Base64 turns every 3 bytes into 4 characters, so a large draft is uploaded as it is
        // instead of being wrapped in JSON. The message id is found in the same place in either
        // answer.
        if (source.size() > GmailClient::largestMessageInJSON) {
            const std::optional<QJsonObject> noMetadata;
            draft = co_await self->m_client.upload<GmailDraft>(QStringLiteral("drafts"), noQuery, noMetadata, source,
                                                               std::move(existing));
        } else {
            const QJsonObject body{
                {QStringLiteral("message"), QJsonObject{{QStringLiteral("raw"), gmail::toBase64URL(source)}}}};
            const std::optional<QJsonObject> payload = body;
            draft = co_await self->m_client.request<GmailDraft>(QByteArrayLiteral("POST"), QStringLiteral("drafts"),
                                                                noQuery, payload, std::move(existing));
        }
        // The draft exists on the server even here; there is just no message id to number it by.
        if (!draft.message)
            co_return std::nullopt;
        // The number belongs to the message inside the draft. The draft's own id is a different
        // one and is not kept here.
        co_return numbered(self->m_ids->localID(self->m_accountID, key, draft.message->id));
    }
    QJsonObject metadata;
    const std::optional<QString> labelID = self->labelID(folder);
    // UNREAD is not among the labels, so unlike an unseen message in appendRaw() this copy is
    // stored as read.
    if (labelID)
        metadata.insert(QStringLiteral("labelIds"), QJsonArray{*labelID});
    const GmailQuery dated{{QStringLiteral("internalDateSource"), QStringLiteral("dateHeader")}};
    GmailExisting existing = self->storedMessage(labelID, messageID);
    const GmailMessage stored = co_await self->insertMessage(source, metadata, dated, std::move(existing));
    co_return numbered(self->m_ids->localID(self->m_accountID, key, stored.id));
}

QCoro::Task<GmailMessage> GmailSession::insertMessage(QByteArray source, QJsonObject metadata, GmailQuery query,
                                                      GmailExisting existing)
{
    auto self = shared_from_this();
    // A large message goes to the upload address as it is; a small one in
    // the JSON body, base64 inside it.
    if (source.size() > GmailClient::largestMessageInJSON) {
        const std::optional<QJsonObject> described = metadata;
        co_return co_await self->m_client.upload<GmailMessage>(QStringLiteral("messages"), std::move(query), described,
                                                               source, std::move(existing));
    }
    // Changes the coroutine's own copy of the metadata, so labels and source travel in one object
    // and the caller's value stays as it was.
    metadata.insert(QStringLiteral("raw"), gmail::toBase64URL(source));
    const std::optional<QJsonObject> payload = metadata;
    co_return co_await self->m_client.request<GmailMessage>(QByteArrayLiteral("POST"), QStringLiteral("messages"),
                                                            std::move(query), payload, std::move(existing));
}

} // namespace qb
