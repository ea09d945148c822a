#pragma once

#include "mail/model/Draft.h"
#include "mail/model/MailAddress.h"
#include "ui/window/FrameTypes.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>

class QObject;
class QWidget;

namespace qb {

struct MessageLink;
struct WorkspaceEditing;

// What a part of the application asks of the windows: a composer for a
// draft, a screen or a settings pane shown, the main window brought
// forward, and the main window's notice. The application state answers;
// each part's install is handed these instead of the state.
class WindowCommands {
public:
    // Shows a composer for the draft: in a window of its own or inside the
    // main window, as the user composes.
    virtual void compose(const Draft &draft, bool startsUnsaved) = 0;
    // A new message on the account the mail store proposes, given to `fill`
    // and then shown in a composer; nothing without accounts.
    virtual QCoro::Task<void> composeNew(std::function<void(Draft &)> fill) = 0;
    // A composer for the draft the mail store makes: of that kind for a
    // stored message, or a new message when no message is given.
    virtual QCoro::Task<void> composeFor(Draft::Kind kind, std::optional<QString> messageID) = 0;
    // A new message to the person, when one is given, with the files
    // attached (those that can be read and fit the attachment limit).
    virtual QCoro::Task<void> composeFilesTo(std::optional<MailAddress> person, QStringList paths) = 0;
    // Shows the screen; one the frame has no views for says it isn't available.
    virtual void showScreen(Screen screen) = 0;
    // Brings the main window forward (made again when it was closed).
    virtual void presentMainWindow() = 0;
    // Shows the settings window at the tab.
    virtual void openSettings(const QString &tab) = 0;
    // The palettes and editors over the main window, each once the first run
    // is done and there is something to act on; one the frame has no view
    // for says it isn't available.
    virtual void toggleSearchPalette() = 0;
    virtual void openMovePalette(const QStringList &ids) = 0;
    virtual void editSidebar() = 0;
    virtual void editWorkspace(const WorkspaceEditing &editing) = 0;
    // The assistant in the mail screen (with AI on), and the activity of tracked mail.
    virtual void showQuillAI() = 0;
    virtual void showActivity() = 0;
    // The feedback window, or a mail to the support address without the
    // maker's service; and the notes of this version.
    virtual void openFeedback() = 0;
    virtual void showWhatsNew() = 0;

    // The main window's toast: something done, something to know, or a failure.
    enum class NoticeKind { done, info, failed };
    static constexpr std::chrono::milliseconds standardNoticeDuration{2200};
    virtual void showNotice(const QString &text, NoticeKind kind, std::chrono::milliseconds duration = standardNoticeDuration) = 0;
    // Tells the user that `what` ("Printing", "Settings"...) isn't available yet.
    virtual void tellNotAvailable(const QString &what) = 0;
    // Shows the message a link of the application's scheme names.
    virtual void openMessageLink(const MessageLink &link) = 0;
    // Quits the way the Quit command does.
    virtual void quit() = 0;
    // The main window; none until it is made.
    virtual QWidget *mainWindow() const = 0;
    // Calls `made` with each main window as it is made, while `context` lives.
    virtual void whenMainWindowMade(QObject *context, std::function<void(QWidget *window)> made) = 0;

    // The commands as a closure keeps them: none once their owner is gone.
    class Held {
    public:
        Held() = default;
        explicit operator bool() const { return !m_owner.isNull(); }
        WindowCommands *operator->() const { return m_owner ? m_commands : nullptr; }
        // Only while it holds them.
        WindowCommands &operator*() const { return *operator->(); }
        // A closure that runs the command, with its argument, while they are held.
        std::function<void()> command(void (WindowCommands::*run)()) const
        {
            return [held = *this, run] {
                if (held)
                    (held.m_commands->*run)();
            };
        }
        template <typename Arg>
        std::function<void()> command(void (WindowCommands::*run)(const Arg &), std::type_identity_t<Arg> arg) const
        {
            return [held = *this, run, arg = std::move(arg)] {
                if (held)
                    (held.m_commands->*run)(arg);
            };
        }

    private:
        friend class WindowCommands;
        Held(WindowCommands *commands, QObject *owner) : m_commands(commands), m_owner(owner) {}
        WindowCommands *m_commands = nullptr;
        QPointer<QObject> m_owner;
    };
    Held held() { return Held(this, m_owner); }

protected:
    // `owner`: the object whose end ends the commands.
    explicit WindowCommands(QObject *owner) : m_owner(owner) {}
    ~WindowCommands() = default;

private:
    QObject *m_owner;
};

} // namespace qb
