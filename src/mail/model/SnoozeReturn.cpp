/*
 * Stores the return of a snoozed message as JSON, reads it back, and compares and hashes it by
 * Message-ID and time.
 */
#include "mail/model/SnoozeReturn.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

QJsonObject SnoozeReturn::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("at"), at);
    return o;
}

SnoozeReturn SnoozeReturn::fromJson(const QJsonObject &o)
{
    return SnoozeReturn{json::required<QString>(o, QStringLiteral("messageID")),
                        json::required<Date>(o, QStringLiteral("at"))};
}

bool operator==(const SnoozeReturn &a, const SnoozeReturn &b)
{
    return value::eq(a.messageID, b.messageID) && a.at == b.at;
}

size_t qHash(const SnoozeReturn &r, size_t seed)
{
    // The time enters as its number of seconds, and the text by its composed form to agree with
    // value::eq.
    return value::hashAll(seed, r.messageID, r.at.secondsSinceReferenceDate());
}

} // namespace qb
