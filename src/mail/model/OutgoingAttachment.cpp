/*
 * Gives an attachment its JSON form, equality and hash. The same five fields run through all of
 * them, so a new field has to be added in each place, and its JSON key must match in both
 * directions.
 */
#include "mail/model/OutgoingAttachment.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

QJsonObject OutgoingAttachment::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("filename"), filename);
    json::put(o, QStringLiteral("mimeType"), mimeType);
    json::put(o, QStringLiteral("data"), data);
    json::put(o, QStringLiteral("contentID"), contentID);
    return o;
}

OutgoingAttachment OutgoingAttachment::fromJson(const QJsonObject &o)
{
    // The default member initialiser draws a random id here; the stored one then replaces it, so
    // an attachment keeps its identity across a save.
    OutgoingAttachment a;
    a.id = json::required<QUuid>(o, QStringLiteral("id"));
    a.filename = json::required<QString>(o, QStringLiteral("filename"));
    a.mimeType = json::required<QString>(o, QStringLiteral("mimeType"));
    a.data = json::required<QByteArray>(o, QStringLiteral("data"));
    a.contentID = json::optional<QString>(o, QStringLiteral("contentID"));
    return a;
}

// The id counts too: two attachments of the same file with different ids are unequal.
bool operator==(const OutgoingAttachment &a, const OutgoingAttachment &b)
{
    using value::eq;
    return a.id == b.id && eq(a.filename, b.filename) && eq(a.mimeType, b.mimeType) && a.data == b.data
        && eq(a.contentID, b.contentID);
}

size_t qHash(const OutgoingAttachment &a, size_t seed)
{
    return value::hashAll(seed, a.id, a.filename, a.mimeType, a.data, a.contentID);
}

} // namespace qb
