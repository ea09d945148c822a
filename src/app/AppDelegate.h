#pragma once

#include "app/AppState.h"
#include "app/SystemEvents.h"
#include "platform/network/NetworkPathSource.h"

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

namespace qb {

class AppMenus;
class CalendarEditor;
class NetworkWatcher;
class TerminationSignal;

// The application's delegate: it builds the application's state, brings it
// into service once the event loop runs (launch), answers opened links and
// reopening, and quits in order: open drafts are kept and waiting sends go
// out before the process ends. GUI thread.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { now, later };
    // Who asked: a person can be asked about an event being edited; a signal
    // (the session ending) can't, and the event is kept.
    enum class QuitCause { person, signal };

    struct QuitLimits {
        std::chrono::milliseconds composers{8000};
        std::chrono::milliseconds flush{20000};
    };

    // The system's events and network paths: none takes the real ones (logind, the network).
    explicit AppDelegate(AppState::Environment environment, std::unique_ptr<SystemEventSource> events = {},
                         std::unique_ptr<NetworkPathSource> network = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppState &appState() { return *m_state; }
    AppMenus &menus() { return *m_menus; }

    // Brings everything into service, in order; once.
    void launch();
    // Links handed to the application (by a later start or the desktop).
    void openURLs(const QList<QUrl> &urls);
    // The application was started again without links: the main window comes forward.
    void reopen();

    // Every request to quit comes here: the Quit command, SIGTERM, the end
    // of the session. Ends the program at once, or after the quit task.
    void requestQuit(QuitCause cause = QuitCause::person);
    // Whether quitting may go on now; "later" starts the quit task.
    TerminateReply shouldTerminate();
    // The clean-up just before the process ends.
    void willTerminate();
    bool isQuitting() const { return m_quitting; }

    void setQuitLimits(QuitLimits limits) { m_limits = limits; }
    // What ends the event loop (tests put a recorder here).
    void setExit(std::function<void()> exit) { m_exit = std::move(exit); }
    // What starts the web engine at launch, before the main window shows
    // (tests put a recorder here).
    void setWebEngineStart(std::function<void()> start) { m_startWebEngine = std::move(start); }
    bool isScreenLocked() const { return m_screenLocked; }

signals:
    void launched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Events being edited at quit: true when quitting may go on now.
    bool settleEventEditors(QuitCause cause);
    void actOnEventQuestion(QMessageBox::StandardButton answer, const QList<QPointer<CalendarEditor>> &editing);
    QCoro::Task<void> quitTask(bool composerOpen, QStringList replies);
    void finishTermination();
    void watchTermination();
    void watchSystemEvents();
    void watchScreenLock();
    void watchLock();
    void onWillSleep(std::shared_ptr<void> hold);
    void onDidWake();
    void onBecameActive();
    void lockApp();
    void unlockPrompt();

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<SystemEventSource> m_events;
    std::unique_ptr<NetworkPathSource> m_networkSource;
    std::unique_ptr<NetworkWatcher> m_networkWatcher;
    std::unique_ptr<TerminationSignal> m_termination;
    AppMenus *m_menus = nullptr;
    QuitLimits m_limits;
    std::function<void()> m_exit;
    std::function<void()> m_startWebEngine;
    bool m_launched = false;
    bool m_quitting = false;
    bool m_terminated = false;
    bool m_screenLocked = false;
    QPointer<QMessageBox> m_eventQuestion;
};

} // namespace qb
