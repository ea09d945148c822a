#pragma once

#include "platform/base/OneShotTimers.h"
#include "platform/updater/Updater.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace qb {

class UserDefaults;

// The owner of the software-update state: it answers the updater's events
// and turns them into what the interface shows (the title strip's update
// button and its stage, the update menu item, the rail's update sign). It
// looks for updates 30 s after start, then hourly, and when the
// application comes to the front after 15 minutes without a look; it lets
// the updater's own background checks run only while automatic download
// is on; and it installs an update the user asks for quietly when the
// program can be replaced without asking. GUI thread.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    enum class ButtonStage { available, installing, ready };

    using TimerStarter = qb::TimerStarter;
    struct Hooks {
        TimerStarter startTimer;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Whether the program can be replaced without asking (default: canInstallQuietly(program)).
        std::function<bool()> canInstallQuietly;
        std::function<void()> bringToFront;
        // A modal alert with one button.
        std::function<void(const QString &message, const QString &informative)> alert;
    };

    // `updater` (not owned, outlives the manager) is used only when the
    // configuration has an update key and `startsUpdater` holds.
    UpdateManager(bool isConfigured, Updater *updater, bool startsUpdater, UserDefaults *defaults, Hooks hooks,
                  QObject *parent = nullptr);
    ~UpdateManager() override;

    bool isConfigured() const { return m_configured; }
    bool hasController() const { return m_controller != nullptr; }
    bool updateAvailable() const { return m_updateAvailable; }
    std::optional<QString> availableVersion() const { return m_availableVersion; }
    bool readyToInstall() const { return m_readyToInstall; }
    bool isInstalling() const { return m_isInstalling; }
    bool installsByItself() const { return m_installsByItself; }
    bool quietDownloadFailed() const { return m_quietDownloadFailed; }
    bool installWaits() const { return m_installWaits; }
    bool downloadsAfterLook() const { return m_downloadsAfterLook; }
    const std::function<void()> &installNow() const { return m_installNow; }

    std::optional<ButtonStage> buttonStage() const;
    QString menuTitle() const;
    void checkForUpdates();
    void installAvailableUpdate();
    void setInstallsByItself(bool on);
    // A look for update information; a quick one after 15 minutes, else an hour.
    void look(bool quick);
    // The application came to the front.
    void becameActive() { look(true); }

    // Whether a program at `path` can be replaced without asking the user.
    static bool canInstallQuietly(const QString &path);

    static constexpr const char *installsOnceKey = "updateInstallsOnce";
    static constexpr const char *alertShownKey = "updateAlertShownAt";

signals:
    void changed();

private:
    void startWatching();
    void scheduleLook(std::chrono::milliseconds wait);
    void onUpdateFound(const QString &version);
    void onDownloadBegins(const QString &version);
    void onCycleFinished(UpdateCheck kind);
    bool onWillInstallAtQuit(const QString &version, std::function<void()> installNow);
    void onNoUpdateFound();
    void beginInstalling();
    void undoInstallsOnce();
    void stopInstalling();
    void markReady(const QString &version, std::function<void()> installNow);
    void afterCycleWait();
    std::function<void()> startTimer(std::chrono::milliseconds wait, std::function<void()> fire);
    template<typename T>
    void set(T &field, const T &value);

    bool m_configured = false;
    QPointer<Updater> m_controller;
    QPointer<UserDefaults> m_defaults;
    Hooks m_hooks;
    bool m_updateAvailable = false;
    std::optional<QString> m_availableVersion;
    bool m_readyToInstall = false;
    std::function<void()> m_installNow;
    bool m_isInstalling = false;
    std::optional<QDateTime> m_installingSince;
    bool m_installsByItself = false;
    bool m_quietDownloadFailed = false;
    bool m_installWaits = false;
    std::optional<QDateTime> m_lastLook;
    bool m_downloadsAfterLook = false;
    std::function<void()> m_cancelLook;
};

} // namespace qb
