/*
 * Writes a LeftDraft to JSON and reads it back under the same keys. accountID and messageID, which
 * together form the row ID, are required, while kept is optional.
 */
#include "mail/model/LeftDraft.h"

#include "platform/base/Json.h"

namespace qb {

QJsonObject LeftDraft::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("kept"), kept);
    return o;
}

LeftDraft LeftDraft::fromJson(const QJsonObject &o)
{
    LeftDraft d;
    d.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    d.messageID = json::required<QString>(o, QStringLiteral("messageID"));
    d.kept = json::optional<QUuid>(o, QStringLiteral("kept"));
    return d;
}

} // namespace qb
