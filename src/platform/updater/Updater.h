#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace qb {

// The three kinds of check an updater runs.
enum class UpdateCheck { userInitiated, background, information };

// What an updater tells and asks the one who owns it. Every call comes on
// the GUI thread; an absent one is skipped (a question is answered yes).
struct UpdaterDelegate {
    std::function<void(const QString &version)> updateFound;
    std::function<void()> noUpdateFound;
    std::function<void(const QString &version)> downloadBegins;
    std::function<void()> downloadFailed;
    std::function<void(UpdateCheck kind)> cycleFinished;
    // The update is downloaded and staged; `installNow` installs it and
    // starts the application again. True: the owner takes care of it.
    std::function<bool(const QString &version, std::function<void()> installNow)> willInstallAtQuit;
    // Before a check of that kind; false refuses it.
    std::function<bool(UpdateCheck kind)> mayCheck;
    // The updater's own interface is about to show an update.
    std::function<void(bool userInitiated)> willShowUpdate;
};

// What the updater's own interface shows when the user asks for a check.
class UpdaterInterface {
public:
    virtual ~UpdaterInterface() = default;
    virtual void upToDate(const QString &runningVersion) = 0;
    // `answer(true)`: install it.
    virtual void offer(const QString &version, std::function<void(bool install)> answer) = 0;
    virtual void failed(const QString &reason) = 0;
    // This copy came from a package: the system's package manager updates it.
    virtual void managedByPackageManager() = 0;
};

// The software-update framework as the update manager uses it.
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setDelegate(UpdaterDelegate delegate) { m_delegate = std::move(delegate); }
    const UpdaterDelegate &delegate() const { return m_delegate; }
    void setInterface(UpdaterInterface *ui) { m_interface = ui; }

    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    // Scheduled background checks of its own, each asking mayCheck first.
    virtual void setAutomaticallyChecks(bool on) = 0;
    // A check, download or installation is under way.
    virtual bool isBusy() const = 0;
    // With automatic download on, a found update is downloaded and staged.
    virtual void checkInBackground() = 0;
    // Whether an update is out, without interface or download.
    virtual void checkForInformation() = 0;
    // The user asked: the updater's own interface leads through it.
    virtual void checkByUser() = 0;

protected:
    UpdaterDelegate m_delegate;
    UpdaterInterface *m_interface = nullptr;
};

} // namespace qb
