/*
 * Stores a follow-up reminder as JSON, reads it back, and compares and hashes it by value. toJson
 * and fromJson share the same seven keys, and operator== and qHash the same seven fields, so a new
 * field has to go into all four.
 */
#include "mail/model/FollowUp.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

QJsonObject FollowUp::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("subject"), subject);
    json::put(o, QStringLiteral("to"), to);
    json::put(o, QStringLiteral("sentAt"), sentAt);
    json::put(o, QStringLiteral("remindAt"), remindAt);
    json::put(o, QStringLiteral("isDue"), isDue);
    return o;
}

FollowUp FollowUp::fromJson(const QJsonObject &o)
{
    // Filled by position: the order must be that of the members in the header. Swapping two of the
    // same type, such as sentAt and remindAt, would still compile.
    return FollowUp{json::required<QString>(o, QStringLiteral("accountID")),
                    json::required<QString>(o, QStringLiteral("messageID")),
                    json::required<QString>(o, QStringLiteral("subject")),
                    json::required<QList<MailAddress>>(o, QStringLiteral("to")),
                    json::required<Date>(o, QStringLiteral("sentAt")),
                    json::required<Date>(o, QStringLiteral("remindAt")),
                    json::required<bool>(o, QStringLiteral("isDue"))};
}

bool operator==(const FollowUp &a, const FollowUp &b)
{
    using value::eq;
    // isDue counts, so a reminder that has fired no longer equals its earlier self, though its
    // id() is the same.
    return eq(a.accountID, b.accountID) && eq(a.messageID, b.messageID) && eq(a.subject, b.subject) && eq(a.to, b.to)
        && a.sentAt == b.sentAt && a.remindAt == b.remindAt && a.isDue == b.isDue;
}

size_t qHash(const FollowUp &f, size_t seed)
{
    return value::hashAll(seed, f.accountID, f.messageID, f.subject, f.to, f.sentAt.secondsSinceReferenceDate(),
                          f.remindAt.secondsSinceReferenceDate(), f.isDue);
}

} // namespace qb
