/*
 * Writes and reads a folder's watermark as a JSON object of two numbers.
 */
#include "mail/model/NewMailMark.h"

#include "platform/base/Json.h"

namespace qb {

QJsonObject NewMailMark::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("uidValidity"), uidValidity);
    json::put(o, QStringLiteral("highestUID"), highestUID);
    return o;
}

NewMailMark NewMailMark::fromJson(const QJsonObject &o)
{
    // Filled by position: both members are quint32, so swapped lines would still compile.
    return NewMailMark{json::required<quint32>(o, QStringLiteral("uidValidity")),
                       json::required<quint32>(o, QStringLiteral("highestUID"))};
}

} // namespace qb
