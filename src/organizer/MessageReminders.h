#pragma once

#include "organizer/TodoItem.h"
#include "platform/base/Date.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace qb {

class MailMessage;
class ListShown;
class ListState;
class Notices;
class StoreDirectory;
class StoredMessages;

template<typename T>
class LocalCollection;

// A reminder about to be made.
struct ReminderDraft {
    QString title;
    QString notes;               // lines joined by line feeds
    std::optional<QUrl> link;    // the message link
    // The message it is about, as the to-do keeps it.
    std::optional<TodoItem::MessageLink> message;
    // When to remind the user; none: a plain to-do.
    std::optional<Date> dueAt;
    // Whether the message gets the "Tasks" label; none: it can't be labelled.
    std::optional<bool> labelsMessage;

    friend bool operator==(const ReminderDraft &, const ReminderDraft &) = default;
};

// Reminders made from mail and the message links that lead back to it.
// There is no system store of reminders here: a reminder is a to-do of the
// to-dos collection, announced at its time by the reminder clock.
namespace MessageReminders {

// "<scheme>://message?account=…&id=…[&mid=…]"; none without a scheme.
std::optional<QUrl> link(const MailMessage &message, const QString &scheme);
// "<scheme>://message?mid=…" for a message with a Message-ID, else the
// message link: what still finds the message when the local copy is gone.
std::optional<QUrl> shareLink(const MailMessage &message, const QString &scheme);
// The message link a to-do's link stands for.
std::optional<QUrl> link(const TodoItem::MessageLink &link, const QString &scheme);

// The sender as the drafts name them: the contacts' name for the address,
// else the From name, else the address.
QString senderName(const MailMessage &message);

// A reminder about a message, with the user's note (first line: the title).
ReminderDraft draft(const MailMessage &message, const std::optional<QString> &note, const QString &scheme);
ReminderDraft draft(const TodoItem &todo, const QString &scheme);

// The message a link of the application's scheme names; none for any
// other link.
std::optional<TodoItem::MessageLink> messageLink(const QUrl &url, const QString &scheme);

// Where reminders go, as the notice names it.
QString listTitle();
// Keeps the reminder as an open to-do; returns the list's title.
QString add(const ReminderDraft &draft, LocalCollection<TodoItem> &todos, Date now = Date::now());

// What showing a linked message reads and moves of the mail store: its
// messages and folders, the lists it shows, the list state and the notice
// line. The caller hands in the store's own.
struct LinkedMessageStore {
    const StoredMessages &stored;
    const StoreDirectory &directory;
    ListShown &lists;
    ListState &list;
    Notices &notices;
};

// Shows the linked message in the mail list, or tells the user it is gone.
void openLinkedMessage(const LinkedMessageStore &store, const TodoItem::MessageLink &link);

} // namespace MessageReminders

} // namespace qb
