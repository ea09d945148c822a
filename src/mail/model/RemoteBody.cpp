/*
 * Turns a fetched body into JSON and back, and compares and hashes bodies and list previews. Both
 * hashes use the very fields their equality compares.
 */
#include "mail/model/RemoteBody.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

QJsonObject RemoteBody::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("text"), text);
    json::put(o, QStringLiteral("html"), html);
    json::put(o, QStringLiteral("attachments"), attachments);
    return o;
}

// Text and HTML may each be missing and then stay unset, while the attachment list is read as
// required.
RemoteBody RemoteBody::fromJson(const QJsonObject &o)
{
    RemoteBody b;
    b.text = json::optional<QString>(o, QStringLiteral("text"));
    b.html = json::optional<QString>(o, QStringLiteral("html"));
    b.attachments = json::required<QList<MailAttachment>>(o, QStringLiteral("attachments"));
    return b;
}

bool operator==(const RemoteBody &a, const RemoteBody &b)
{
    using value::eq;
    return eq(a.text, b.text) && eq(a.html, b.html) && eq(a.attachments, b.attachments);
}

size_t qHash(const RemoteBody &b, size_t seed) { return value::hashAll(seed, b.text, b.html, b.attachments); }

// The attachment flag takes part, so two previews with the same text differ if just one has
// attachments.
bool operator==(const RemotePreview &a, const RemotePreview &b)
{
    return value::eq(a.text, b.text) && a.hasAttachments == b.hasAttachments;
}

size_t qHash(const RemotePreview &p, size_t seed) { return value::hashAll(seed, p.text, p.hasAttachments); }

} // namespace qb
