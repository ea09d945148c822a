/*
 * Stores a snooze as JSON, reads it back, and compares and hashes it. Comparison and hash both use
 * the helpers of ValueSupport.h, so texts that differ only in their Unicode composition count as
 * the same.
 */
#include "mail/model/Snooze.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

QJsonObject Snooze::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("until"), until);
    json::put(o, QStringLiteral("returnPath"), returnPath);
    json::put(o, QStringLiteral("subject"), subject);
    return o;
}

Snooze Snooze::fromJson(const QJsonObject &o)
{
    // The values are assigned by position, in the order the struct declares its fields. Four of
    // the five are strings, so a swapped pair would still compile.
    return Snooze{json::required<QString>(o, QStringLiteral("accountID")),
                  json::required<QString>(o, QStringLiteral("messageID")),
                  json::required<Date>(o, QStringLiteral("until")),
                  json::required<QString>(o, QStringLiteral("returnPath")),
                  json::required<QString>(o, QStringLiteral("subject"))};
}

bool operator==(const Snooze &a, const Snooze &b)
{
    using value::eq;
    return eq(a.accountID, b.accountID) && eq(a.messageID, b.messageID) && a.until == b.until
        && eq(a.returnPath, b.returnPath) && eq(a.subject, b.subject);
}

size_t qHash(const Snooze &s, size_t seed)
{
    // Covers the same fields as the comparison; a field added to one belongs in the other.
    return value::hashAll(seed, s.accountID, s.messageID, s.until.secondsSinceReferenceDate(), s.returnPath, s.subject);
}

} // namespace qb
