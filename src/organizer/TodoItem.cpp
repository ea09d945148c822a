/*
 * Makes new to-dos and converts them, with their message link, to and from JSON. The two
 * directions mirror each other key by key: what is written unconditionally is read as required,
 * and what is written only when set is read as optional. A new field has to be added on both
 * sides, and read as optional if records without it are still to load.
 */
#include "organizer/TodoItem.h"

#include <QUuid>

namespace qb {

QJsonObject TodoItem::MessageLink::toJson() const
{
    QJsonObject o;
    // Written even when empty, which means any account, because fromJson requires the key.
    json::put(o, QStringLiteral("accountID"), accountID);
    if (messageID)
        json::put(o, QStringLiteral("messageID"), *messageID);
    json::put(o, QStringLiteral("appID"), appID);
    json::put(o, QStringLiteral("subject"), subject);
    json::put(o, QStringLiteral("from"), from);
    return o;
}

TodoItem::MessageLink TodoItem::MessageLink::fromJson(const QJsonObject &o)
{
    MessageLink l;
    l.accountID = json::required<QString>(o, QStringLiteral("accountID"));
    l.messageID = json::optional<QString>(o, QStringLiteral("messageID"));
    l.appID = json::required<QString>(o, QStringLiteral("appID"));
    l.subject = json::required<QString>(o, QStringLiteral("subject"));
    l.from = json::required<QString>(o, QStringLiteral("from"));
    return l;
}

TodoItem TodoItem::make(Date now)
{
    TodoItem t;
    t.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // Both times come from the one value, so a new to-do has equal ones. With no dueAt yet, it
    // awaits no reminder.
    t.createdAt = now;
    t.updatedAt = now;
    return t;
}

QJsonObject TodoItem::toJson() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("id"), id);
    json::put(o, QStringLiteral("title"), title);
    json::put(o, QStringLiteral("notes"), notes);
    json::put(o, QStringLiteral("isDone"), isDone);
    json::put(o, QStringLiteral("createdAt"), createdAt);
    json::put(o, QStringLiteral("updatedAt"), updatedAt);
    if (doneAt)
        json::put(o, QStringLiteral("doneAt"), *doneAt);
    if (message)
        json::put(o, QStringLiteral("message"), *message);
    if (dueAt)
        json::put(o, QStringLiteral("dueAt"), *dueAt);
    // This mark has to survive a restart: without it awaitsReminder would hold again and the
    // reminder would be announced a second time.
    if (remindedAt)
        json::put(o, QStringLiteral("remindedAt"), *remindedAt);
    return o;
}

TodoItem TodoItem::fromJson(const QJsonObject &o)
{
    TodoItem t;
    // Nothing is caught here, so an error raised while reading a key goes on to the caller and no
    // half-filled to-do is returned.
    t.id = json::required<QString>(o, QStringLiteral("id"));
    t.title = json::required<QString>(o, QStringLiteral("title"));
    t.notes = json::required<QString>(o, QStringLiteral("notes"));
    t.isDone = json::required<bool>(o, QStringLiteral("isDone"));
    t.createdAt = json::required<Date>(o, QStringLiteral("createdAt"));
    t.updatedAt = json::required<Date>(o, QStringLiteral("updatedAt"));
    t.doneAt = json::optional<Date>(o, QStringLiteral("doneAt"));
    t.message = json::optional<MessageLink>(o, QStringLiteral("message"));
    t.dueAt = json::optional<Date>(o, QStringLiteral("dueAt"));
    t.remindedAt = json::optional<Date>(o, QStringLiteral("remindedAt"));
    return t;
}

} // namespace qb
