/*
 * Works out how large an attachment is once decoded, and converts, compares and hashes attachments
 * over the same five fields.
 */
#include "mail/model/MailAttachment.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

#include <algorithm>

namespace qb {

std::optional<qint64> MailAttachment::decodedSize() const
{
    // An unknown size stays unknown, and a part with another encoding or none keeps its size as
    // told.
    if (!size || !encoding || encoding->compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return size;
    // Lines of 76 characters and a CRLF; every four characters carry three bytes.
    const qint64 breaks = 2 * ((*size + 77) / 78);
    // The floor at zero matters for a negative size.
    return std::max<qint64>(0, (*size - breaks) / 4 * 3);
}

QJsonObject MailAttachment::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("section"), section);
    json::put(o, QStringLiteral("filename"), filename);
    json::put(o, QStringLiteral("mimeType"), mimeType);
    json::put(o, QStringLiteral("encoding"), encoding);
    json::put(o, QStringLiteral("size"), size);
    return o;
}

MailAttachment MailAttachment::fromJson(const QJsonObject &o)
{
    MailAttachment a;
    a.section = json::required<QString>(o, QStringLiteral("section"));
    a.filename = json::required<QString>(o, QStringLiteral("filename"));
    a.mimeType = json::required<QString>(o, QStringLiteral("mimeType"));
    a.encoding = json::optional<QString>(o, QStringLiteral("encoding"));
    a.size = json::optional<qint64>(o, QStringLiteral("size"));
    return a;
}

bool operator==(const MailAttachment &a, const MailAttachment &b)
{
    using value::eq;
    return eq(a.section, b.section) && eq(a.filename, b.filename) && eq(a.mimeType, b.mimeType)
        && eq(a.encoding, b.encoding) && eq(a.size, b.size);
}

size_t qHash(const MailAttachment &a, size_t seed)
{
    return value::hashAll(seed, a.section, a.filename, a.mimeType, a.encoding, a.size);
}

} // namespace qb
