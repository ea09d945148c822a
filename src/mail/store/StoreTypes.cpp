/*
 * Converts follow-ups and snooze returns to JSON objects and back, and gives move hints their
 * display text. Each toJson and its fromJson share literal key names, so a key renamed on one side
 * alone would no longer be found by the other.
 */
#include "mail/store/StoreTypes.h"

#include "mail/model/Localized.h"
#include "platform/base/Json.h"

namespace qb::store {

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
    FollowUp f;
    f.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    f.messageID = json::required<QString>(o, QStringLiteral("messageID"));
    f.subject = json::required<QString>(o, QStringLiteral("subject"));
    f.to = json::required<QList<MailAddress>>(o, QStringLiteral("to"));
    f.sentAt = json::required<Date>(o, QStringLiteral("sentAt"));
    f.remindAt = json::required<Date>(o, QStringLiteral("remindAt"));
    // Read back as it was written, not worked out again from remindAt and the present time.
    f.isDue = json::required<bool>(o, QStringLiteral("isDue"));
    return f;
}

QJsonObject SnoozeReturn::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("messageID"), messageID);
    json::put(o, QStringLiteral("at"), at);
    return o;
}

SnoozeReturn SnoozeReturn::fromJson(const QJsonObject &o)
{
    // Values go in by position, and a braced list is evaluated left to right: messageID is read
    // before at.
    return SnoozeReturn{json::required<QString>(o, QStringLiteral("messageID")),
                        json::required<Date>(o, QStringLiteral("at"))};
}

QString title(MoveHint hint)
{
    switch (hint) {
    case MoveHint::usual:
        return localized("Usually", "Usually", "Beside a folder in Move To: where this sender's mail was moved last.");
    case MoveHint::recent:
        return localized("Recent", "Recent", "Beside a folder in Move To: one used lately.");
    }
    // Reached only by a value that is neither enumerator; the result is then an empty string.
    return {};
}

} // namespace qb::store
