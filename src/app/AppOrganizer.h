#pragma once

#include "ui/window/FrameTypes.h"
#include "ui/window/FrameViews.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qb {

class AppServices;
class DesktopNotes;
class DesktopNotifications;
class MessageReminders;
class NotificationCenter;
class OrganizerViews;
class ReminderStore;
class WindowCommands;
struct MailTemplate;
struct QuickReplyHooks;
struct ReminderDraft;
enum class Keepsake;

// The organiser in the windows, one for the process: the Notes and
// Templates screens, notes pinned to the desktop, the templates of the quick
// reply, a message's text kept as a note, a template or a reminder, and the
// reminders, told through the notifications and the window's notice and
// kept in the desktop's task lists, else as the application's to-dos.
class AppOrganizer : public QObject {
    Q_OBJECT
public:
    // What the organiser is wired to; all of it outlives it.
    struct Parts {
        WindowCommands *windows = nullptr;
        AppServices *services = nullptr;
        NotificationCenter *center = nullptr;
        // The notes pinned to the desktop; none: no desktop notes.
        DesktopNotes *desktopNotes = nullptr;
        // Where reminders go: the task lists it opens; none: the desktop's.
        std::function<std::unique_ptr<ReminderStore>()> openReminderStore;
    };
    explicit AppOrganizer(Parts parts, QObject *parent = nullptr);
    ~AppOrganizer() override;

    // Keeps a message's selected text as a note, a template or a reminder.
    void keep(const QString &text, Keepsake what, const std::optional<QString> &messageID);
    // Asks when to remind the user of the message, then keeps it as a to-do.
    void addToReminders(const QString &messageID);
    // A new message from the template, on the account it names (else the
    // one in view, else the default), with its files; nothing without accounts.
    QCoro::Task<void> composeFromTemplate(MailTemplate t);
    // Adds the reminder to the desktop's task list (else keeps it as a
    // to-do) and says so, or shows why it couldn't; a message added from the
    // toolbar or the list also gets the "Tasks" label. Then moves the
    // waiting to-dos.
    QCoro::Task<void> addReminder(ReminderDraft draft, std::optional<QString> messageID);
    // Moves the application's to-dos into the desktop's task list and says
    // how many moved; at launch and after every reminder added.
    QCoro::Task<void> moveTodosToReminders();
    // Where reminders go: the desktop's task lists, else the to-dos.
    MessageReminders &messageReminders() const { return *m_messageReminders; }
    // Shows the to-do (a reminder that was clicked) in the Notes screen.
    void showTodo(const QString &id);
    // The Notes and Templates screens' columns; none for other slots.
    QWidget *makeView(FrameViews::Slot slot, Screen screen, QWidget *parent);
    OrganizerViews &views() const { return *m_views; }

private:
    Parts m_parts;
    std::unique_ptr<MessageReminders> m_messageReminders;
    std::unique_ptr<OrganizerViews> m_views;
    std::unique_ptr<DesktopNotifications> m_reminders;
};

} // namespace qb
