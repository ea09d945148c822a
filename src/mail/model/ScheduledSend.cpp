/*
 * Gives a scheduled send its row id, JSON form, equality and hash. Id, draft and send time are the
 * fixed core; the other seven fields record how sending has gone and may be unset. All ten pass
 * through each function, so a new field has to be added to all of them.
 */
#include "mail/model/ScheduledSend.h"

#include "mail/model/ValueSupport.h"
#include "platform/base/Json.h"

namespace qb {

namespace {
// QUuid prints lower-case hex, hence the conversion; row ids compared as text depend on this one
// spelling.
QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
// Makes an optional date hashable by its seconds; an unset date stays unset rather than becoming
// 0, which is a real moment.
std::optional<double> seconds(const std::optional<Date> &d)
{
    return d ? std::optional<double>(d->secondsSinceReferenceDate()) : std::nullopt;
}
} // namespace

QString ScheduledSend::rowID() const { return uuidText(id); }

QJsonObject ScheduledSend::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("draft"), draft);
    json::put(o, QStringLiteral("sendAt"), sendAt);
    json::put(o, QStringLiteral("failure"), failure);
    json::put(o, QStringLiteral("waitingSince"), waitingSince);
    json::put(o, QStringLiteral("toldWaiting"), toldWaiting);
    json::put(o, QStringLiteral("serverID"), serverID);
    json::put(o, QStringLiteral("serverMessageID"), serverMessageID);
    json::put(o, QStringLiteral("failedForGood"), failedForGood);
    json::put(o, QStringLiteral("failingSince"), failingSince);
    return o;
}

ScheduledSend ScheduledSend::fromJson(const QJsonObject &o)
{
    // Uses the constructor that takes an id. The two-argument one would draw a new UUID, and the
    // restored send would no longer match its row.
    ScheduledSend s(json::required<QUuid>(o, QStringLiteral("id")), json::required<Draft>(o, QStringLiteral("draft")),
                    json::required<Date>(o, QStringLiteral("sendAt")));
    s.failure = json::optional<QString>(o, QStringLiteral("failure"));
    s.waitingSince = json::optional<Date>(o, QStringLiteral("waitingSince"));
    s.toldWaiting = json::optional<bool>(o, QStringLiteral("toldWaiting"));
    s.serverID = json::optional<QString>(o, QStringLiteral("serverID"));
    s.serverMessageID = json::optional<QString>(o, QStringLiteral("serverMessageID"));
    s.failedForGood = json::optional<bool>(o, QStringLiteral("failedForGood"));
    s.failingSince = json::optional<Date>(o, QStringLiteral("failingSince"));
    return s;
}

// Progress counts as well: the same send before and after a failed attempt is unequal, though its
// row id is unchanged.
bool operator==(const ScheduledSend &a, const ScheduledSend &b)
{
    using value::eq;
    return a.id == b.id && a.draft == b.draft && a.sendAt == b.sendAt && eq(a.failure, b.failure)
        && a.waitingSince == b.waitingSince && a.toldWaiting == b.toldWaiting && eq(a.serverID, b.serverID)
        && eq(a.serverMessageID, b.serverMessageID) && a.failedForGood == b.failedForGood
        && a.failingSince == b.failingSince;
}

// Dates are reduced to seconds, and the fields are the ones equality compares.
size_t qHash(const ScheduledSend &s, size_t seed)
{
    return value::hashAll(seed, s.id, s.draft, s.sendAt.secondsSinceReferenceDate(), s.failure, seconds(s.waitingSince),
                          s.toldWaiting, s.serverID, s.serverMessageID, s.failedForGood, seconds(s.failingSince));
}

} // namespace qb
