/*
 * Keeps the state of an update, from a version found through its download to ready, and steers the
 * updater that does the work. Most updater events are queued onto the GUI thread, where handlers
 * change fields through set(), which signals each change; buttonStage() and menuTitle() derive
 * from those fields what the interface shows. A repeating timer looks for new versions, while a
 * quiet install is a background check with automatic downloads on. If that setting was off, it is
 * switched on for the one install, and a stored key marks this until it is undone.
 */
#include "ui/updates/UpdateManager.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

// Signals at once, and only on a real change. A method that sets several fields therefore signals
// several times, and listeners can see the states in between.
template<typename T>
void UpdateManager::set(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

UpdateManager::UpdateManager(bool isConfigured, Updater *updater, bool startsUpdater, UserDefaults *defaults, Hooks hooks,
                             QObject *parent)
    : QObject(parent), m_configured(isConfigured), m_defaults(defaults), m_hooks(std::move(hooks))
{
    // These two hooks are called without a test elsewhere, so they are filled before the
    // constructor can return early.
    if (!m_hooks.startTimer)
        m_hooks.startTimer = oneShotTimers();
    if (!m_hooks.now)
        m_hooks.now = [] { return QDateTime::currentDateTimeUtc(); };
    // On this return m_controller stays null. The methods below test for that, and
    // checkForUpdates() then shows an alert instead of checking.
    if (!startsUpdater || !m_configured || !updater)
        return;
    m_controller = updater;
    QPointer<UpdateManager> self(this);
    // Events handed to a task on the GUI thread run after the event returns.
    const auto later = [self](std::function<void(UpdateManager &)> run) {
        // The weak pointer is tested when the task runs, not when it is queued, as the manager may
        // be gone by then.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, run = std::move(run)] {
            if (self)
                run(*self);
        }, Qt::QueuedConnection);
    };
    UpdaterDelegate d;
    d.updateFound = [later](const QString &v) { later([v](UpdateManager &m) { m.onUpdateFound(v); }); };
    d.downloadBegins = [later](const QString &v) { later([v](UpdateManager &m) { m.onDownloadBegins(v); }); };
    d.downloadFailed = [later] { later([](UpdateManager &m) { m.stopInstalling(); }); };
    d.cycleFinished = [later](UpdateCheck kind) { later([kind](UpdateManager &m) { m.onCycleFinished(kind); }); };
    d.noUpdateFound = [later] { later([](UpdateManager &m) { m.onNoUpdateFound(); }); };
    // Not queued like the events above, since the updater needs the returned bool.
    d.willInstallAtQuit = [self](const QString &version, std::function<void()> installNow) {
        return self ? self->onWillInstallAtQuit(version, std::move(installNow)) : false;
    };
    // Checks by the user and for information pass. Because of this rule an install has to turn
    // automatic downloads on before it calls checkInBackground().
    d.mayCheck = [self](UpdateCheck kind) {
        // The updater's own background checks only while it may download.
        return !(kind == UpdateCheck::background && self && self->m_controller &&
                 !self->m_controller->automaticallyDownloads());
    };
    d.willShowUpdate = [self](bool userInitiated) {
        // Only showings the user didn't ask for are dated; onUpdateFound() spaces its tries by
        // that time.
        if (self && !userInitiated && self->m_defaults)
            self->m_defaults->set(QString::fromLatin1(alertShownKey), QVariant::fromValue(self->m_hooks.now()));
    };
    m_controller->setDelegate(d);
    // A key left from an earlier run means that its one-off install was never wound up. The
    // setting goes back to off before it is read below; otherwise m_installsByItself would take it
    // for the user's choice.
    if (m_defaults && m_defaults->boolLenient(QString::fromLatin1(installsOnceKey))) {
        m_defaults->remove(QString::fromLatin1(installsOnceKey));
        m_controller->setAutomaticallyDownloads(false);
    }
    m_installsByItself = m_controller->automaticallyDownloads();
    m_controller->setAutomaticallyChecks(true);
    startWatching();
}

UpdateManager::~UpdateManager()
{
    // Only the timer for the next look is cancelled; the others hold a QPointer and do nothing
    // once the manager is gone.
    if (auto cancel = std::exchange(m_cancelLook, nullptr))
        cancel();
}

std::function<void()> UpdateManager::startTimer(std::chrono::milliseconds wait, std::function<void()> fire)
{
    return m_hooks.startTimer(wait, std::move(fire));
}

void UpdateManager::startWatching()
{
    scheduleLook(std::chrono::seconds(30));
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                becameActive();
        });
}

// Chains itself: each firing books the next one an hour on, even if look() turned the call down.
void UpdateManager::scheduleLook(std::chrono::milliseconds wait)
{
    QPointer<UpdateManager> self(this);
    m_cancelLook = startTimer(wait, [self] {
        if (!self)
            return;
        self->look(false);
        self->scheduleLook(std::chrono::seconds(3600));
    });
}

// Lets a look through once 3600 s have passed since the last, or 900 s when quick: 1000 s after a
// look, a quick one runs and an ordinary one is skipped. A call turned down leaves m_lastLook
// alone, so it doesn't push the next one back.
void UpdateManager::look(bool quick)
{
    if (!m_controller || m_controller->isBusy())
        return;
    const qint64 threshold = quick ? 900 : 3600;
    const QDateTime now = m_hooks.now();
    if (m_lastLook && m_lastLook->secsTo(now) < threshold)
        return;
    m_lastLook = now;
    m_controller->checkForInformation();
}

// The order ranks the states: ready beats installing, which beats available. With automatic
// installs on, a found version stays silent unless its quiet download failed.
std::optional<UpdateManager::ButtonStage> UpdateManager::buttonStage() const
{
    if (m_readyToInstall)
        return ButtonStage::ready;
    if (m_isInstalling)
        return ButtonStage::installing;
    if (m_installsByItself)
        return m_updateAvailable && m_quietDownloadFailed ? std::optional(ButtonStage::available) : std::nullopt;
    return m_updateAvailable ? std::optional(ButtonStage::available) : std::nullopt;
}

QString UpdateManager::menuTitle() const
{
    if (m_readyToInstall)
        return tr("Restart to Update");
    if (m_updateAvailable)
        return tr("Update Available…");
    return tr("Check for Updates…");
}

void UpdateManager::checkForUpdates()
{
    // Once an update is ready, the same command runs its install callback instead of a check.
    if (m_readyToInstall) {
        if (m_installNow)
            m_installNow();
        return;
    }
    if (m_hooks.bringToFront)
        m_hooks.bringToFront();
    if (m_controller) {
        m_controller->checkByUser();
        return;
    }
    // Said as a person who got this copy needs it: there is nothing they
    // could set up themselves.
    if (m_hooks.alert)
        m_hooks.alert(tr("This copy of Quillbox doesn't update itself"),
                      tr("It was made without an update key, so it can't check for new versions. New versions come "
                         "from wherever you got this copy."));
}

void UpdateManager::installAvailableUpdate()
{
    if (!m_controller || m_isInstalling || m_readyToInstall)
        return;
    const bool quietly = m_hooks.canInstallQuietly ? m_hooks.canInstallQuietly()
                                                   : canInstallQuietly(QCoreApplication::applicationFilePath());
    // Where the program can't be replaced quietly, the click becomes an ordinary check by the
    // user.
    if (!quietly) {
        checkForUpdates();
        return;
    }
    set(m_quietDownloadFailed, false);
    beginInstalling();
    // Set before the busy test. If another cycle is running the flag stays set, which keeps
    // onCycleFinished() from taking that cycle's end for a failed install and makes it start this
    // one afterwards.
    m_installWaits = true;
    if (m_controller->isBusy())
        return;
    m_installWaits = false;
    if (!m_controller->automaticallyDownloads()) {
        // The key is written before the switch, so a run that ends in between still leaves its
        // mark for the next start.
        if (m_defaults)
            m_defaults->set(QString::fromLatin1(installsOnceKey), true);
        m_controller->setAutomaticallyDownloads(true);
    }
    m_controller->checkInBackground();
}

// An explicit choice replaces a one-off install: with the key gone, undoInstallsOnce() can't turn
// the setting back later.
void UpdateManager::setInstallsByItself(bool on)
{
    set(m_installsByItself, on);
    if (m_defaults)
        m_defaults->remove(QString::fromLatin1(installsOnceKey));
    if (m_controller)
        m_controller->setAutomaticallyDownloads(on);
    // Forgetting the last alert lifts the one-day wait in onUpdateFound().
    if (on && m_defaults)
        m_defaults->remove(QString::fromLatin1(alertShownKey));
}

// Tests whether this process could put a new file in the program's place under the same owner.
// Write access to file and folder isn't enough: an ordinary Linux user can't give a file to root,
// so a root-owned program fails at chown() even where its permissions let that user write.
bool UpdateManager::canInstallQuietly(const QString &path)
{
    const QFileInfo program(path);
    if (!program.exists() || !QFileInfo(program.absolutePath()).isWritable() || !program.isWritable())
        return false;
    struct stat owner {};
    if (::stat(QFile::encodeName(path).constData(), &owner) != 0)
        return false;
    const QString probe = QDir(AppPaths::privateTemp()).filePath(QStringLiteral("update-owner-") +
                                                                  QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QByteArray probePath = QFile::encodeName(probe);
    // O_EXCL makes the call fail if the name is taken, so the probe can't touch a file that was
    // there before.
    const int fd = ::open(probePath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    const bool ok = ::chown(probePath.constData(), owner.st_uid, owner.st_gid) == 0;
    ::unlink(probePath.constData());
    return ok;
}

void UpdateManager::onUpdateFound(const QString &version)
{
    set(m_availableVersion, std::optional<QString>(version));
    set(m_updateAvailable, true);
    if (!m_installsByItself || m_readyToInstall || m_isInstalling)
        return;
    const bool quietly = m_hooks.canInstallQuietly ? m_hooks.canInstallQuietly()
                                                   : canInstallQuietly(QCoreApplication::applicationFilePath());
    if (quietly) {
        // The download is only noted here; onCycleFinished() sees the flag and starts it after a
        // short wait.
        m_downloadsAfterLook = true;
        return;
    }
    const auto shown = m_defaults ? m_defaults->date(QString::fromLatin1(alertShownKey)) : std::nullopt;
    // Without a quiet install, a recent alert holds the next try back for a day: 86399 s after it
    // is too soon, 86400 is enough. No recorded alert means no wait.
    if (!shown || shown->toDateTime().secsTo(m_hooks.now()) >= 86400)
        m_downloadsAfterLook = true;
}

void UpdateManager::onDownloadBegins(const QString &version)
{
    set(m_availableVersion, std::optional<QString>(version));
    set(m_updateAvailable, true);
    if (!m_isInstalling)
        beginInstalling();
}

void UpdateManager::beginInstalling()
{
    // onWillInstallAtQuit() measures from this moment how long the installing stage has shown.
    m_installingSince = m_hooks.now();
    set(m_isInstalling, true);
}

// Does nothing unless the key is there, so a setting the user turned on stays on.
void UpdateManager::undoInstallsOnce()
{
    if (!m_defaults || !m_defaults->boolLenient(QString::fromLatin1(installsOnceKey)))
        return;
    m_defaults->remove(QString::fromLatin1(installsOnceKey));
    if (m_controller)
        m_controller->setAutomaticallyDownloads(false);
}

void UpdateManager::stopInstalling()
{
    undoInstallsOnce();
    m_installingSince.reset();
    set(m_isInstalling, false);
    // Brings the button back as available even with automatic installs on, so the user can try
    // again.
    if (m_updateAvailable)
        set(m_quietDownloadFailed, true);
}

void UpdateManager::markReady(const QString &version, std::function<void()> installNow)
{
    set(m_availableVersion, std::optional<QString>(version));
    set(m_updateAvailable, true);
    // Stored before the ready flag is set, since a listener may ask for it as soon as that is
    // signalled.
    m_installNow = std::move(installNow);
    set(m_isInstalling, false);
    m_installingSince.reset();
    set(m_quietDownloadFailed, false);
    set(m_readyToInstall, true);
}

void UpdateManager::onCycleFinished(UpdateCheck kind)
{
    if (kind != UpdateCheck::information && m_isInstalling && !m_installWaits && !m_readyToInstall)
        stopInstalling();
    if (!m_installWaits && !m_downloadsAfterLook)
        return;
    QPointer<UpdateManager> self(this);
    startTimer(std::chrono::seconds(2), [self] {
        if (self)
            self->afterCycleWait();
    });
}

// A waiting install goes before a noted download. If the updater is busy again, the flags stay set
// and the end of that cycle starts the wait anew.
void UpdateManager::afterCycleWait()
{
    if (!m_controller || m_controller->isBusy())
        return;
    if (m_installWaits) {
        m_installWaits = false;
        if (!m_controller->automaticallyDownloads()) {
            if (m_defaults)
                m_defaults->set(QString::fromLatin1(installsOnceKey), true);
            m_controller->setAutomaticallyDownloads(true);
        }
        m_controller->checkInBackground();
    } else if (m_downloadsAfterLook) {
        m_downloadsAfterLook = false;
        m_controller->checkInBackground();
    }
}

bool UpdateManager::onWillInstallAtQuit(const QString &version, std::function<void()> installNow)
{
    qCInfo(lcApp).noquote() << QStringLiteral("update: %1 is downloaded, installed at quit").arg(version);
    undoInstallsOnce();
    const QDateTime now = m_hooks.now();
    // An install begun 400 ms ago waits another 1100 ms. With no start time, 1500 stands in and
    // ready comes at once.
    const qint64 shown = m_installingSince ? m_installingSince->msecsTo(now) : 1500;
    if (m_installingSince && shown < 1500) {
        // The installing stage shows for at least 1.5 s.
        QPointer<UpdateManager> self(this);
        startTimer(std::chrono::milliseconds(1500 - shown), [self, version, installNow] {
            if (self)
                self->markReady(version, installNow);
        });
    } else {
        markReady(version, std::move(installNow));
    }
    return true;
}

// The ready and installing flags are left as they are, so an update already downloaded keeps its
// button.
void UpdateManager::onNoUpdateFound()
{
    set(m_updateAvailable, false);
    set(m_availableVersion, std::optional<QString>());
    set(m_quietDownloadFailed, false);
}

} // namespace qb
