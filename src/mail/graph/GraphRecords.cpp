/*
 * Turns the bytes of a Graph answer into typed records and writes the sub-requests of a batch.
 * Bytes go through parseGraphJson to a JSON value, which a record's fromJson reads field by field,
 * handing nested objects and arrays to the readers of their own types. A DecodingError from a
 * nested reader is not caught on the way, so one bad element fails the record around it. The
 * functions in graphrecords are also used by the list and batch templates of the header; there
 * retryAfter and errorMessage answer with nothing instead of throwing, as they look at parts that
 * may have any shape.
 */
#include "mail/graph/GraphRecords.h"

#include "platform/base/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace qb {

namespace graphrecords {

// The check is needed because toObject() gives an empty object for any other value, which would
// make a wrong type look like an object with no fields.
QJsonObject objectOf(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodingError(QStringLiteral("expected an object"));
    return value.toObject();
}

// A missing key comes back as undefined, which is distinct from a JSON null; callers that treat
// both as absent must test for both.
QJsonValue member(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)); }

std::optional<qint64> retryAfter(const QJsonValue &headers)
{
    if (!headers.isObject())
        return std::nullopt;
    const QJsonObject o = headers.toObject();
    std::optional<QString> value;
    // The loop runs on after a match, since a later header that is not text still voids the
    // result. Of several spellings of the name, the first one met is kept.
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Headers that are not all text are not read at all.
        if (!it.value().isString())
            return std::nullopt;
        if (!value && it.key().toLower() == QLatin1String("retry-after"))
            value = it.value().toString();
    }
    if (!value)
        return std::nullopt;
    QStringView text(*value);
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.mid(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    // The sign is set aside for the digit check only; the conversion below reads the text with its
    // sign. So " +30 " gives 30 and "-5" gives -5, while "1.5", "+" and an HTTP date give nothing.
    QStringView digits = text;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    // With the form already checked, this catches numbers too large for 64 bits.
    if (!ok)
        return std::nullopt;
    return seconds;
}

// Checks the type at each level, so a body of another shape, including that of a successful
// answer, gives nothing.
std::optional<QString> errorMessage(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonValue error = body.toObject().value(QStringLiteral("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue message = error.toObject().value(QStringLiteral("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

} // namespace graphrecords

using graphrecords::member;
using graphrecords::objectOf;

namespace {

template<typename T>
std::optional<T> optionalField(const QJsonObject &o, const char *key)
{
    return json::optional<T>(o, QLatin1String(key));
}

// Keeps an absent list apart from an empty one: a missing key or null gives no value, while "[]"
// gives a list without elements. T needs a static fromJson, and an element it rejects fails the
// whole list.
template<typename T>
std::optional<QList<T>> optionalList(const QJsonObject &o, const char *key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray())
        throw DecodingError(QStringLiteral("%1: expected an array").arg(QLatin1String(key)));
    QList<T> out;
    for (const auto &e : v.toArray())
        out.append(T::fromJson(e));
    return out;
}

template<typename T>
std::optional<T> optionalRecord(const QJsonObject &o, const char *key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return T::fromJson(v);
}

// Flag, Body, Header and Removed have no fromJson of their own, so this struct and the three after
// it read them. Each returns the nested type, not itself, which is why GraphMessage::fromJson
// calls them directly and not through optionalRecord or optionalList.
struct FlagCoder {
    static GraphMessage::Flag fromJson(const QJsonValue &v)
    {
        return GraphMessage::Flag{optionalField<QString>(objectOf(v), "flagStatus")};
    }
};
struct BodyCoder {
    static GraphMessage::Body fromJson(const QJsonValue &v)
    {
        const QJsonObject o = objectOf(v);
        return GraphMessage::Body{optionalField<QString>(o, "contentType"), optionalField<QString>(o, "content")};
    }
};
// Unlike the other nested types, a header must have both its texts, so GraphMessage::header can
// compare names without checking for absent ones.
struct HeaderCoder {
    static GraphMessage::Header fromJson(const QJsonValue &v)
    {
        const QJsonObject o = objectOf(v);
        return GraphMessage::Header{json::required<QString>(o, QStringLiteral("name")),
                                    json::required<QString>(o, QStringLiteral("value"))};
    }
};
struct RemovedCoder {
    static GraphMessage::Removed fromJson(const QJsonValue &v)
    {
        return GraphMessage::Removed{optionalField<QString>(objectOf(v), "reason")};
    }
};
QString requiredText(const QJsonObject &o, const char *key)
{
    // A missing key, a null and a value of another type all fail this one test; an empty string
    // passes.
    const QJsonValue v = member(o, key);
    if (!v.isString())
        throw DecodingError(QStringLiteral("%1: expected a string").arg(QLatin1String(key)));
    return v.toString();
}

} // namespace

GraphFolder GraphFolder::fromJson(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    GraphFolder f;
    f.id = requiredText(o, "id");
    f.displayName = requiredText(o, "displayName");
    // folderPath follows this id upward; without it the folder's path is its own name alone.
    f.parentFolderId = optionalField<QString>(o, "parentFolderId");
    f.childFolderCount = optionalField<qint64>(o, "childFolderCount");
    f.totalItemCount = optionalField<qint64>(o, "totalItemCount");
    f.unreadItemCount = optionalField<qint64>(o, "unreadItemCount");
    return f;
}

GraphRecipient GraphRecipient::fromJson(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    GraphRecipient r;
    const QJsonValue address = o.value(QStringLiteral("emailAddress"));
    // A recipient without an address object is accepted and keeps emailAddress absent; one whose
    // emailAddress is not an object fails.
    if (!address.isUndefined() && !address.isNull()) {
        const QJsonObject a = objectOf(address);
        r.emailAddress = Address{optionalField<QString>(a, "name"), optionalField<QString>(a, "address")};
    }
    return r;
}

GraphUploadSession GraphUploadSession::fromJson(const QJsonValue &value)
{
    return GraphUploadSession{requiredText(objectOf(value), "uploadUrl")};
}

GraphAttachment GraphAttachment::fromJson(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    GraphAttachment a;
    a.id = requiredText(o, "id");
    a.name = optionalField<QString>(o, "name");
    a.contentType = optionalField<QString>(o, "contentType");
    a.size = optionalField<qint64>(o, "size");
    a.isInline = optionalField<bool>(o, "isInline");
    a.contentId = optionalField<QString>(o, "contentId");
    // Kept as the text Graph sent; nothing is decoded at this point.
    a.contentBytes = optionalField<QString>(o, "contentBytes");
    return a;
}

GraphMessage GraphMessage::fromJson(const QJsonValue &value)
{
    const QJsonObject o = objectOf(value);
    GraphMessage m;
    // The id is the one field a message must have, so an answer limited by $select or a delta
    // entry that carries little beside "@removed" can still be read.
    m.id = requiredText(o, "id");
    m.subject = optionalField<QString>(o, "subject");
    m.from = optionalRecord<GraphRecipient>(o, "from");
    m.toRecipients = optionalList<GraphRecipient>(o, "toRecipients");
    m.ccRecipients = optionalList<GraphRecipient>(o, "ccRecipients");
    m.bccRecipients = optionalList<GraphRecipient>(o, "bccRecipients");
    m.replyTo = optionalList<GraphRecipient>(o, "replyTo");
    m.receivedDateTime = optionalField<QString>(o, "receivedDateTime");
    m.isRead = optionalField<bool>(o, "isRead");
    if (const QJsonValue f = member(o, "flag"); !f.isUndefined() && !f.isNull())
        m.flag = FlagCoder::fromJson(f);
    m.internetMessageId = optionalField<QString>(o, "internetMessageId");
    m.bodyPreview = optionalField<QString>(o, "bodyPreview");
    m.hasAttachments = optionalField<bool>(o, "hasAttachments");
    m.isDraft = optionalField<bool>(o, "isDraft");
    m.categories = optionalField<QStringList>(o, "categories");
    if (const QJsonValue b = member(o, "body"); !b.isUndefined() && !b.isNull())
        m.body = BodyCoder::fromJson(b);
    m.attachments = optionalList<GraphAttachment>(o, "attachments");
    // Written out because optionalList would need the element type itself to have a fromJson. The
    // list is set only once each header has been read.
    if (const QJsonValue h = member(o, "internetMessageHeaders"); !h.isUndefined() && !h.isNull()) {
        if (!h.isArray())
            throw DecodingError(QStringLiteral("internetMessageHeaders: expected an array"));
        QList<Header> headers;
        for (const auto &e : h.toArray())
            headers.append(HeaderCoder::fromJson(e));
        m.internetMessageHeaders = std::move(headers);
    }
    if (const QJsonValue r = member(o, "@removed"); !r.isUndefined() && !r.isNull())
        m.removed = RemovedCoder::fromJson(r);
    m.odataType = optionalField<QString>(o, "@odata.type");
    return m;
}

std::optional<QString> GraphMessage::header(const QString &name) const
{
    // Nothing here means either that the answer carried no headers or, below, that none has this
    // name; callers can't tell the two apart.
    if (!internetMessageHeaders)
        return std::nullopt;
    for (const auto &h : *internetMessageHeaders)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return std::nullopt;
}

QJsonObject GraphBatchRequest::jsonObject() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("method"), method);
    o.insert(QStringLiteral("url"), url);
    QJsonObject headers;
    // Each sub-request of a batch carries its own headers, so the wish for immutable ids is
    // repeated in each one. Without it Graph answers with ids that change when a message moves to
    // another folder.
    headers.insert(QStringLiteral("Prefer"), QStringLiteral("IdType=\"ImmutableId\""));
    if (body) {
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        o.insert(QStringLiteral("body"), *body);
    }
    // Goes in after the body is handled, since insert stores the headers as they are at that
    // moment and a Content-Type added later would not reach the request.
    o.insert(QStringLiteral("headers"), headers);
    // Left out when empty, so that the sub-request waits for no other.
    if (!dependsOn.isEmpty())
        o.insert(QStringLiteral("dependsOn"), QJsonArray::fromStringList(dependsOn));
    return o;
}

QJsonValue parseGraphJson(const QByteArray &data)
{
    // Top-level scalars are JSON too (a batch body of GraphNothing may be one).
    QJsonParseError error;
    // QJsonDocument holds an array or an object at the top, so the data is wrapped in an array and
    // its single element is taken out again: "5" is parsed as "[5]" and gives 5. Empty data
    // becomes "[]" and "1,2" becomes two elements; the size check rejects both.
    const QByteArray wrapped = QByteArrayLiteral("[") + data + QByteArrayLiteral("]");
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        throw DecodingError(QStringLiteral("not JSON: %1").arg(error.errorString()));
    return document.array().at(0);
}

std::optional<QString> graphErrorMessage(const QByteArray &body)
{
    // The body of a failed request need not be JSON, for example an HTML page from a proxy, and
    // that must not replace the original failure with a decoding error.
    try {
        return graphrecords::errorMessage(parseGraphJson(body));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace qb
