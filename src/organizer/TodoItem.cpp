#include "organizer/TodoItem.h"

#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"

#include <QUuid>

namespace qb {

std::optional<MailMessage> TodoItem::MessageLink::findMessage(const StoredMessages &stored, const StoreDirectory &directory) const
{
    if (messageID) {
        auto isInbox = [&directory](const MailMessage &m) {
            const auto folder = directory.folder(m->folderID);
            return folder && folder->role == MailFolder::Role::inbox;
        };
        const MailMessage *pick = nullptr;
        for (const auto slot : stored.withMessageID(*messageID)) {
            const MailMessage &m = stored.at(slot);
            if (m->messageID != messageID || (!accountID.isEmpty() && m.accountID() != accountID))
                continue;
            // A copy in an inbox wins over copies in Archive, a label or Sent.
            if (!pick || (isInbox(m) && !isInbox(*pick)))
                pick = &m;
        }
        if (pick)
            return *pick;
    }
    if (const MailMessage *m = stored.find(appID))
        return *m;
    return std::nullopt;
}

QJsonObject TodoItem::MessageLink::toJson() const
{
    QJsonObject o;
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
    if (remindedAt)
        json::put(o, QStringLiteral("remindedAt"), *remindedAt);
    return o;
}

TodoItem TodoItem::fromJson(const QJsonObject &o)
{
    TodoItem t;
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
