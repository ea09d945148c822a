#pragma once

#include "platform/base/Date.h"
#include "platform/base/Json.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

namespace qb {

// A short task, perhaps made from a message. Where no task-list service
// runs, the to-dos are also the user's reminders: one with `dueAt` is
// announced at that time, once, and `remindedAt` records that it was.
// Otherwise they move into the desktop's task list (MessageReminders).
struct TodoItem {
    // A pointer at a message from outside the mail store.
    struct MessageLink {
        QString accountID;                 // empty: any account
        std::optional<QString> messageID;  // the Message-ID header
        QString appID;                     // the local message id when the link was made
        QString subject;
        QString from;

        QJsonObject toJson() const;
        static MessageLink fromJson(const QJsonObject &o);
        friend bool operator==(const MessageLink &, const MessageLink &) = default;
    };

    QString id;
    QString title;
    QString notes;
    bool isDone = false;
    Date createdAt;
    Date updatedAt;
    std::optional<Date> doneAt;
    std::optional<MessageLink> message;
    // When to remind the user, and when that was done.
    std::optional<Date> dueAt;
    std::optional<Date> remindedAt;

    static TodoItem make(Date now = Date::now());

    // Waiting to be announced: open, due, and not announced yet.
    bool awaitsReminder() const { return !isDone && dueAt && !remindedAt; }

    QJsonObject toJson() const;
    static TodoItem fromJson(const QJsonObject &o);
    friend bool operator==(const TodoItem &, const TodoItem &) = default;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::TodoItem)
