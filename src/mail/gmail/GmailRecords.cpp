/*
 * Reads the JSON answers of Gmail's interface into typed records and holds small readers for
 * history ids, error bodies and base64url text. Each fromJson() takes one object and builds nested
 * records through the templates at the top, which call the fromJson() of the inner type. A
 * DecodingError from any depth passes up through recordAt(), which hands it on with the key or
 * list position it came from; GmailClient::decoded() finally turns it into GmailError::badAnswer.
 * Once read, a part tree is searched with GmailPart::header() and GmailPart::allParts().
 */
#include "mail/gmail/GmailRecords.h"

#include "platform/base/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qb {

namespace {

using json::optional;
using json::required;

// Both steps stand inside the try, so a value that is not an object and an error within the object
// are reported with the same place.
template<typename T>
T recordAt(const QJsonValue &value, const QString &where)
{
    try {
        return T::fromJson(json::decode<QJsonObject>(value));
    } catch (const DecodingError &e) {
        // Nothing is returned after this call, so it must always throw. Nested records pass
        // through here once per level, each adding its own place.
        json::rethrowAt(e, where);
    }
}

template<typename T>
T requiredRecord(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    // Only an absent key is reported here. Unlike in optionalRecord(), a JSON null is not taken as
    // absence and goes on to recordAt().
    if (it == o.constEnd())
        throw DecodingError(QStringLiteral("missing key \"%1\"").arg(key));
    return recordAt<T>(*it, key);
}

template<typename T>
std::optional<T> optionalRecord(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull())
        return std::nullopt;
    // Optional covers absence only: a value that is present but malformed still throws.
    return recordAt<T>(*it, key);
}

template<typename T>
std::optional<QList<T>> optionalRecords(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    // An absent list stays distinct from an empty one: a missing key or null gives nothing, while
    // [] gives a list without elements.
    if (it == o.constEnd() || it->isNull())
        return std::nullopt;
    const QJsonArray array = json::arrayOf(*it);
    QList<T> out;
    out.reserve(array.size());
    // One unreadable element fails the whole list. The third entry of "messages" is reported at
    // "messages[2]", counted from zero.
    for (qsizetype i = 0; i < array.size(); ++i)
        out.append(recordAt<T>(array.at(i), QStringLiteral("%1[%2]").arg(key).arg(i)));
    return out;
}

const QString kId = QStringLiteral("id");

} // namespace

GmailLabel GmailLabel::fromJson(const QJsonObject &o)
{
    // The values are matched to the members by position, here and in the other records built with
    // braces. Neighbours of one type, such as the two counts, could be swapped without an error
    // from the compiler.
    return GmailLabel{required<QString>(o, kId), required<QString>(o, QStringLiteral("name")),
                      optional<QString>(o, QStringLiteral("type")), optional<qint64>(o, QStringLiteral("messagesTotal")),
                      optional<qint64>(o, QStringLiteral("messagesUnread"))};
}

GmailLabelList GmailLabelList::fromJson(const QJsonObject &o)
{
    return GmailLabelList{optionalRecords<GmailLabel>(o, QStringLiteral("labels"))};
}

GmailProfile GmailProfile::fromJson(const QJsonObject &o)
{
    return GmailProfile{optional<QString>(o, QStringLiteral("emailAddress")),
                        optional<qint64>(o, QStringLiteral("messagesTotal")),
                        optional<QString>(o, QStringLiteral("historyId"))};
}

GmailMessageList::Reference GmailMessageList::Reference::fromJson(const QJsonObject &o)
{
    return Reference{required<QString>(o, kId)};
}

GmailMessageList GmailMessageList::fromJson(const QJsonObject &o)
{
    return GmailMessageList{optionalRecords<Reference>(o, QStringLiteral("messages")),
                            optional<QString>(o, QStringLiteral("nextPageToken"))};
}

GmailHeader GmailHeader::fromJson(const QJsonObject &o)
{
    return GmailHeader{required<QString>(o, QStringLiteral("name")), required<QString>(o, QStringLiteral("value"))};
}

GmailBody GmailBody::fromJson(const QJsonObject &o)
{
    return GmailBody{optional<QString>(o, QStringLiteral("attachmentId")), optional<qint64>(o, QStringLiteral("size")),
                     optional<QString>(o, QStringLiteral("data"))};
}

GmailPart GmailPart::fromJson(const QJsonObject &o)
{
    GmailPart part;
    part.partId = optional<QString>(o, QStringLiteral("partId"));
    part.mimeType = optional<QString>(o, QStringLiteral("mimeType"));
    part.filename = optional<QString>(o, QStringLiteral("filename"));
    part.headers = optionalRecords<GmailHeader>(o, QStringLiteral("headers"));
    part.body = optionalRecord<GmailBody>(o, QStringLiteral("body"));
    // This recurses through recordAt() into this same function, one level for each level of
    // nesting. A part without the key keeps an empty container, so walks need no test for absence.
    if (auto children = optionalRecords<GmailPart>(o, QStringLiteral("parts")))
        part.parts.assign(children->begin(), children->end());
    return part;
}

std::optional<QString> GmailPart::header(QStringView name) const
{
    if (!headers)
        return std::nullopt;
    // Header names ignore case. When a name occurs more than once, the first in the message's
    // order wins.
    for (const GmailHeader &h : *headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return std::nullopt;
}

// Gives this part first, then each child followed by its own descendants. The pointers lead into
// this tree and hold only while it lives and its parts are not changed.
QList<const GmailPart *> GmailPart::allParts() const
{
    QList<const GmailPart *> out;
    // Depth-first with an explicit stack: a hostile answer may nest deeply.
    QList<const GmailPart *> stack{this};
    while (!stack.isEmpty()) {
        const GmailPart *part = stack.takeLast();
        out.append(part);
        // The last entry is taken first, so the children go on in reverse to come off in order. A
        // root with parts A (holding A1) and B gives root, A, A1, B.
        for (auto it = part->parts.rbegin(); it != part->parts.rend(); ++it)
            stack.append(&*it);
    }
    return out;
}

GmailMessage GmailMessage::fromJson(const QJsonObject &o)
{
    GmailMessage m;
    // Only the id must be there, because how much else Gmail sends depends on the format asked
    // for; whoever reads the other fields has to handle their absence.
    m.id = required<QString>(o, kId);
    m.threadId = optional<QString>(o, QStringLiteral("threadId"));
    m.labelIds = optional<QStringList>(o, QStringLiteral("labelIds"));
    m.snippet = optional<QString>(o, QStringLiteral("snippet"));
    m.internalDate = optional<QString>(o, QStringLiteral("internalDate"));
    m.payload = optionalRecord<GmailPart>(o, QStringLiteral("payload"));
    m.raw = optional<QString>(o, QStringLiteral("raw"));
    return m;
}

GmailAttachment GmailAttachment::fromJson(const QJsonObject &o)
{
    return GmailAttachment{optional<qint64>(o, QStringLiteral("size")), optional<QString>(o, QStringLiteral("data"))};
}

GmailDraft GmailDraft::fromJson(const QJsonObject &o)
{
    return GmailDraft{required<QString>(o, kId), optionalRecord<GmailMessage>(o, QStringLiteral("message"))};
}

GmailHistory::Reference GmailHistory::Reference::fromJson(const QJsonObject &o)
{
    return Reference{required<QString>(o, kId), optional<QStringList>(o, QStringLiteral("labelIds"))};
}

GmailHistory::Change GmailHistory::Change::fromJson(const QJsonObject &o)
{
    // A change without its message would name nothing to update, so that key is required, while
    // the labels are not.
    return Change{requiredRecord<Reference>(o, QStringLiteral("message")),
                  optional<QStringList>(o, QStringLiteral("labelIds"))};
}

GmailHistory GmailHistory::fromJson(const QJsonObject &o)
{
    // All four kinds of change share one record type, so their order here alone tells an addition
    // from a removal.
    return GmailHistory{optional<QString>(o, kId), optionalRecords<Change>(o, QStringLiteral("messagesAdded")),
                        optionalRecords<Change>(o, QStringLiteral("messagesDeleted")),
                        optionalRecords<Change>(o, QStringLiteral("labelsAdded")),
                        optionalRecords<Change>(o, QStringLiteral("labelsRemoved"))};
}

GmailHistoryList GmailHistoryList::fromJson(const QJsonObject &o)
{
    return GmailHistoryList{optionalRecords<GmailHistory>(o, QStringLiteral("history")),
                            optional<QString>(o, QStringLiteral("nextPageToken")),
                            optional<QString>(o, QStringLiteral("historyId"))};
}

GmailSendAs GmailSendAs::fromJson(const QJsonObject &o)
{
    return GmailSendAs{optional<QString>(o, QStringLiteral("sendAsEmail")),
                       optional<QString>(o, QStringLiteral("displayName")),
                       optional<QString>(o, QStringLiteral("signature")), optional<bool>(o, QStringLiteral("isPrimary")),
                       optional<bool>(o, QStringLiteral("isDefault"))};
}

GmailSendAsList GmailSendAsList::fromJson(const QJsonObject &o)
{
    return GmailSendAsList{optionalRecords<GmailSendAs>(o, QStringLiteral("sendAs"))};
}

namespace gmail {

std::optional<quint64> historyID(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // toULongLong() ignores white space around a number, so the characters are checked first: "
    // 42" gives nothing instead of 42.
    for (QChar c : *text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const quint64 value = text->toULongLong(&ok);
    // The conversion fails beyond 64 bits: 18446744073709551615 is the largest id that is read,
    // and one more gives nothing.
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<QString> errorMessage(const QByteArray &body)
{
    // Text that is not JSON, such as an HTML error page, gives a null document, which is no
    // object. Each later step likewise ends in nothing instead of throwing, so this can be used
    // while another error is being handled.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

std::optional<QByteArray> fromBase64URL(const QString &text)
{
    QByteArray b64 = text.toLatin1();
    // toLatin1() cannot hold characters beyond Latin-1 and replaces them, so text that does not
    // come back unchanged is refused.
    if (QString::fromLatin1(b64) != text)
        return std::nullopt;
    // After this the standard alphabet is in use, so text written in either alphabet is accepted.
    b64.replace('-', '+').replace('_', '/');
    // Gmail may leave out the padding, and the length is filled up to a multiple of four: "-_8"
    // becomes "+/8=", the bytes FB FF.
    while (b64.size() % 4 != 0)
        b64.append('=');
    // Without the abort flag Qt skips characters outside the alphabet and returns altered bytes.
    // Empty text is no error and gives empty bytes.
    auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString toBase64URL(const QByteArray &bytes)
{
    // The padding is left out, and fromBase64URL() adds it again: the bytes FB FF become "-_8" and
    // read back the same.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace gmail

} // namespace qb
