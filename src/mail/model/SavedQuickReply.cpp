/*
 * Stores a saved quick reply as JSON and restores it, field by field under matching keys.
 */
#include "mail/model/SavedQuickReply.h"

#include "platform/base/Json.h"

namespace qb {

QJsonObject SavedQuickReply::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("message"), message);
    json::put(o, QStringLiteral("answers"), answers);
    json::put(o, QStringLiteral("accountID"), accountID);
    json::put(o, QStringLiteral("savedAs"), savedAs);
    json::put(o, QStringLiteral("since"), since);
    return o;
}

// All five fields are read as required, the nested saved draft and date included, so toJson must
// go on writing each of them under the same key.
SavedQuickReply SavedQuickReply::fromJson(const QJsonObject &o)
{
    SavedQuickReply r;
    r.message = json::required<QString>(o, QStringLiteral("message"));
    r.answers = json::required<QString>(o, QStringLiteral("answers"));
    r.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    r.savedAs = json::required<SavedDraft>(o, QStringLiteral("savedAs"));
    r.since = json::required<Date>(o, QStringLiteral("since"));
    return r;
}

} // namespace qb
