#pragma once

#include "organizer/TodoItem.h"
#include "platform/base/Date.h"
#include "platform/base/Error.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class ReminderStore;
class SerialWorker;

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
    // Whether the user is reminded at `dueAt` (not again for a to-do that was).
    bool alarms = true;

    friend bool operator==(const ReminderDraft &, const ReminderDraft &) = default;
};

// Reminders made from mail and the message links that lead back to it.
// The desktop's reminders are its task lists (ReminderStore): a reminder is
// a task of the default list, with the message link as its URL. Where no
// task-list service runs, a reminder is a to-do of the to-dos collection,
// announced at its time by the reminder clock. The static parts need no
// store; the instance holds the store, which it opens on first use and
// calls on a thread of its own. GUI thread.
class MessageReminders : public QObject {
    Q_OBJECT
public:
    // What keeps a reminder from the desktop's task lists, for the user.
    class Failure : public Error {
    public:
        enum class Kind { denied, noList };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // Opens the desktop's task lists, once, on the reminders' thread; none
    // where no task-list service runs.
    using OpenStore = std::function<std::unique_ptr<ReminderStore>()>;
    // None: ReminderStore::open.
    explicit MessageReminders(OpenStore openStore = {}, QObject *parent = nullptr);
    ~MessageReminders() override;

    // "<scheme>://message?account=…&id=…[&mid=…]"; none without a scheme.
    static std::optional<QUrl> link(const MailMessage &message, const QString &scheme);
    // "<scheme>://message?mid=…" for a message with a Message-ID, else the
    // message link: what still finds the message when the local copy is gone.
    static std::optional<QUrl> shareLink(const MailMessage &message, const QString &scheme);
    // The message link a to-do's link stands for.
    static std::optional<QUrl> link(const TodoItem::MessageLink &link, const QString &scheme);

    // The sender as the drafts name them: the contacts' name for the address,
    // else the From name, else the address.
    static QString senderName(const MailMessage &message);

    // A reminder about a message, with the user's note (first line: the title).
    static ReminderDraft draft(const MailMessage &message, const std::optional<QString> &note, const QString &scheme);
    static ReminderDraft draft(const TodoItem &todo, const QString &scheme);

    // The message a link of the application's scheme names; none for any
    // other link.
    static std::optional<TodoItem::MessageLink> messageLink(const QUrl &url, const QString &scheme);

    // The list of the application's own to-dos, as the notice names it.
    static QString listTitle();
    // Keeps the reminder as an open to-do; returns the list's title.
    static QString keepAsTodo(const ReminderDraft &draft, LocalCollection<TodoItem> &todos, Date now = Date::now());

    // Where a reminder added now goes: the desktop's default task list (its
    // title), or the application's own to-dos where no task-list service
    // runs; `problem`: what adding one would fail with.
    struct Destination {
        bool desktop = false;
        QString listTitle;
        std::optional<QString> problem;
    };
    QCoro::Task<Destination> destination();
    // Returns once the desktop's task lists let us in; throws
    // Failure(denied) otherwise. Nothing is asked of the user here.
    QCoro::Task<void> requestAccess();
    // Saves the draft as a task of the default list and returns the list's
    // title; where no task-list service runs, keeps it as an open to-do of
    // `todos`. Throws Failure, or the list's own ReminderStoreError.
    QCoro::Task<QString> add(ReminderDraft draft, LocalCollection<TodoItem> &todos, Date now = Date::now());
    // Moves the open to-dos into the default task list and drops the done
    // ones; how many moved. Nothing when no task-list service runs or it
    // keeps us out, or while another move runs. Never throws.
    QCoro::Task<int> moveTodos(LocalCollection<TodoItem> &todos, QString scheme);

private:
    struct Backend;
    // Adds to the store's default list, on the reminders' thread.
    // `uid`: the task's UID (one saved before is replaced); empty: a new one.
    QCoro::Task<QString> addToStore(ReminderDraft draft, QString uid = {});

    std::shared_ptr<Backend> m_backend; // touched only on m_worker
    std::unique_ptr<SerialWorker> m_worker;
    bool m_moving = false;
};

} // namespace qb
