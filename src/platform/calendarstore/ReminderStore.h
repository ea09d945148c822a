#pragma once

// The desktop's reminders: the task lists of Evolution Data Server, which
// Evolution, Endeavour (GNOME To Do) and the desktop's alarm notifier share.
// What reminders from mail need of them: whether the service lets us in,
// the default list for new tasks with its title, and a new task saved there
// at once. Blocking calls of a D-Bus service: the caller keeps them off the
// GUI thread, and calls one store from one thread at a time (but for
// stopCalls).

#include "platform/base/Date.h"
#include "platform/base/Error.h"

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace qb {

// A task list refused or failed; the sentence is for the user.
class ReminderStoreError : public Error {
public:
    enum class Kind {
        failed,  // the list refused the task, or the service failed
        refused, // the service doesn't let this program in
        noList,  // no list takes new tasks
    };
    ReminderStoreError(Kind kind, QString userMessage, QString detail = {});
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A new task of a list.
struct StoreReminder {
    QString title;
    QString notes;
    std::optional<QUrl> url;
    std::optional<Date> dueAt;
    // Whether the desktop announces it at `dueAt`.
    bool alarm = false;
    // The task's UID: a task saved under it before is replaced. Empty: a
    // new task of a UID of its own.
    QString uid;
    bool operator==(const StoreReminder &) const = default;
};

struct StoreTaskList {
    QString id;
    QString title;
    bool operator==(const StoreTaskList &) const = default;
};

class ReminderStore {
public:
    // Numbered as the platform's authorization statuses.
    enum class Authorization { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

    virtual ~ReminderStore();

    virtual QString name() const = 0;
    // Nothing is asked of the user here: the service lets a program of
    // theirs in unless a sandbox or the bus's policy keeps it out, which the
    // last call to it found.
    virtual Authorization authorization() const = 0;
    // Reaches the service again; whether it let us in.
    virtual bool requestFullAccess() = 0;
    // The list new tasks go to; none when it is off, gone or takes no
    // changes. Throws ReminderStoreError (refused) when the service keeps
    // us out.
    virtual std::optional<StoreTaskList> defaultList() = 0;
    // Saves a new task in that list (or replaces the one of the reminder's
    // UID), committed at once; its UID. Throws ReminderStoreError.
    virtual QString save(const StoreReminder &reminder, const QString &listID) = 0;
    // From any thread, for a program that quits: the calls under way end
    // (cancelled) and later ones fail at once.
    virtual void stopCalls() {}

    // The task lists of Evolution Data Server when its registry answers on
    // the session bus or the bus can start it; none (and why) otherwise.
    // QUILLBOX_CALENDAR_STORE=local keeps it out, as it keeps the calendars.
    static std::unique_ptr<ReminderStore> open(QString *why = nullptr);
};

} // namespace qb
