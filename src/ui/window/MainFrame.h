#pragma once

#include "ui/window/FrameViews.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class CoverPasswordPrompt;
class DockIcon;
class FrameCounts;
class HTTPClient;
class LoginCodeBanner;
class MailWindow;
class MenuBarItem;
class MessageCommands;
class PlaceholderViews;
class ShortcutDispatcher;
class UserDefaults;
class WindowSurface;

// The main window frame as the application starts it: the main window's
// surface, the key-window watcher, the status item, the login-code banner,
// the service-status monitor and the rule that keeps Settings in front.
//
// The shell makes one at launch from the objects it owns and keeps it for
// the life of the process. The mail store gives the frame its mail, its
// unread counts and its undo history; the shell gives it navigation:
//
//     auto *prompt = new CoverPasswordPrompt(app);
//     auto *lock = new AppLock(prefs, std::make_shared<CoverOwnerAuthenticator>(prompt), app);
//     MainFrame frame({.store = .., .shell = .., .preferences = &prefs,
//                      .defaults = &UserDefaults::standard(), .appearance = .., .lock = lock,
//                      .passwordPrompt = prompt, .http = .., .siteHost = ..});
//     frame.start();
//     frame.showMainWindow();
//
// and calls announceLoginCode for each code found in arriving mail.
class MainFrame : public QObject {
    Q_OBJECT
public:
    struct Parts {
        MailStore *store = nullptr;              // required
        StoreSignals *storeSignals = nullptr;    // required: the store's
        const StoreDirectory *directory = nullptr; // required: the store's
        FrameShell *shell = nullptr;             // required
        PreferencesStore *preferences = nullptr; // required
        UserDefaults *defaults = nullptr;        // the saved window frame and the status address
        AppearanceController *appearance = nullptr;
        // The app lock, made over a CoverOwnerAuthenticator of `passwordPrompt`
        // so that its password is typed on the covers; none: never locked.
        AppLock *lock = nullptr;
        CoverPasswordPrompt *passwordPrompt = nullptr;   // none: the frame makes its own
        // Fetches the service status; none: no status is watched.
        HTTPClient *http = nullptr;
        // The host of the system's web site, for the default status address.
        QString siteHost;
        // The screens and sheets of the other parts; none: placeholders.
        FrameViews *views = nullptr;
    };

    explicit MainFrame(Parts parts, QObject *parent = nullptr);
    ~MainFrame() override;

    FrameContext &context() { return m_context; }

    // Shows the main window, making it on the first call.
    void showMainWindow();
    MailWindow *mainWindow() const;
    MessageCommands *messageCommands() const;
    WindowSurface &surface() { return *m_surface; }

    // Once the application has started: polls the service status, installs
    // the status item, follows the taskbar setting and keeps Settings in front.
    void start();
    // At quit: the status item goes and the window is dropped.
    void stop();

    MenuBarItem &statusItem() { return *m_statusItem; }
    // The mail windows' taskbar entry, as the settings ask once started.
    DockIcon &dockIcon() { return *m_dockIcon; }
    LoginCodeBanner &loginCodeBanner() { return *m_banner; }
    // The key monitor of the main window's shortcuts without Ctrl.
    ShortcutDispatcher &shortcuts() { return *m_shortcuts; }

    // A sign-in code arrived in mail. Nothing while the app is locked; the
    // code is copied when the user asked for that; the banner shows it while
    // the application is in the background and nothing else (the notch)
    // took it.
    void announceLoginCode(const store::LoginCodeArrival &arrival, bool applicationIsActive, bool takenElsewhere = false);

private:
    FrameContext m_context;
    UserDefaults *m_defaults;
    std::unique_ptr<FrameCounts> m_counts;
    std::unique_ptr<CoverPasswordPrompt> m_ownPrompt;
    std::unique_ptr<PlaceholderViews> m_placeholders;
    std::unique_ptr<ServiceStatusMonitor> m_monitor;
    std::unique_ptr<WindowSurface> m_surface;
    MenuBarItem *m_statusItem;
    DockIcon *m_dockIcon;
    LoginCodeBanner *m_banner;
    ShortcutDispatcher *m_shortcuts;
};

} // namespace qb
