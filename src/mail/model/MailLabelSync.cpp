/*
 * Builds the key under which a message's label state is filed, and converts the keyword
 * bookkeeping to and from JSON with the same three member names on both sides, so that a saved
 * value can be read back.
 */
#include "mail/model/MailLabelSync.h"

#include "platform/base/Json.h"

namespace qb {

QString labelMessageKey(const QString &accountID, const std::optional<QString> &messageID, const QString &localID)
{
    // An empty Message-ID header is no identity: it would join unrelated messages.
    const QString &part = (messageID && !messageID->isEmpty()) ? *messageID : localID;
    // Account "a1" with no Message-ID and local id "7" gives "a1|7".
    return accountID + QLatin1Char('|') + part;
}

QJsonObject MailLabelSync::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("pending"), pending);
    json::put(o, QStringLiteral("formerKeywords"), formerKeywords);
    json::put(o, QStringLiteral("retiredKeywords"), retiredKeywords);
    return o;
}

MailLabelSync MailLabelSync::fromJson(const QJsonObject &o)
{
    MailLabelSync s;
    s.pending = json::required<std::map<QString, std::map<QString, bool>>>(o, QStringLiteral("pending"));
    s.formerKeywords = json::required<std::map<QString, QString>>(o, QStringLiteral("formerKeywords"));
    s.retiredKeywords = json::required<std::map<QString, std::set<QString>>>(o, QStringLiteral("retiredKeywords"));
    return s;
}

} // namespace qb
