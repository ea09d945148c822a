/*
 * Works out what the desktop lets the application do, and holds the texts of the first run's
 * permission step. Status is read without side effects: notifications depend on a service on the
 * session bus, the three folders stay unknown, and the remaining kinds count as granted. A request
 * settles a folder by trying to read it, and for other kinds it reads the status again. Bus calls
 * and folder checks are awaited in coroutines, so the caller's thread is not blocked.
 */
#include "ui/onboarding/Permissions.h"

#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace qb {

namespace {

// These texts are translated outside any QObject class, so the context is given by hand.
QString permissionsTr(const char *text)
{
    return QCoreApplication::translate("Permissions", text);
}

// One call to the bus daemon, waited for without blocking.
QCoro::Task<QStringList> busNames(const char *method)
{
    // Without a session bus the answer is an empty list, the same as a bus with no names on it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return QStringList();
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    // The call is given up after 3000 ms, so a silent bus cannot hold the coroutine forever.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    if (!watcher->isFinished())
        co_await qCoro(watcher, &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<QStringList> reply = *watcher;
    // The coroutine may be resumed from inside the watcher's own finished signal, so the watcher
    // is deleted later rather than here.
    watcher->deleteLater();
    // An error or a timeout also becomes an empty list; callers cannot tell it from a missing
    // name.
    co_return reply.isValid() ? reply.value() : QStringList();
}

} // namespace

QString PermissionKind::title() const
{
    using C = Case;
    switch (value) {
    case C::accessibility: return permissionsTr("Accessibility");
    case C::screenRecording: return permissionsTr("Screen Recording");
    case C::fullDiskAccess: return permissionsTr("Full Disk Access");
    case C::inputMonitoring: return permissionsTr("Input Monitoring");
    case C::automation: return permissionsTr("Automation");
    case C::notifications: return permissionsTr("Notifications");
    case C::microphone: return permissionsTr("Microphone");
    case C::camera: return permissionsTr("Camera");
    case C::downloadsFolder: return permissionsTr("Downloads Folder");
    case C::desktopFolder: return permissionsTr("Desktop Folder");
    case C::documentsFolder: return permissionsTr("Documents Folder");
    case C::calendars: return permissionsTr("Calendars");
    case C::contacts: return permissionsTr("Contacts");
    }
    // Reached only by a value outside the cases above, which gets an empty title.
    return {};
}

QString PermissionKind::name() const
{
    // Indexed by the enum's number with no range check, so the order has to match Case exactly: 0
    // gives "accessibility" and 5 gives "notifications". A new case needs its name at the same
    // position.
    static const char *const names[] = {"accessibility", "screenRecording", "fullDiskAccess", "inputMonitoring",
                                        "automation", "notifications", "microphone", "camera", "downloadsFolder",
                                        "desktopFolder", "documentsFolder", "calendars", "contacts"};
    return QString::fromLatin1(names[int(value)]);
}

std::optional<QUrl> PermissionKind::settingsURL() const
{
    // No kind has a settings page here, so the permission step shows no settings button and
    // openSettings does nothing.
    return std::nullopt;
}

void PermissionKind::openSettings() const
{
    if (const auto url = settingsURL())
        QDesktopServices::openUrl(*url);
}

size_t qHash(const PermissionKind &kind, size_t seed)
{
    // The global qHash is named in full because the overload in this namespace hides it.
    size_t h = ::qHash(int(kind.value), seed);
    // The target counts only for automation; for other kinds it is ignored, so a leftover target
    // does not change the hash.
    if (kind.value == PermissionKind::Case::automation)
        h = ::qHash(kind.targetBundleID, h);
    return h;
}

namespace Permissions {

QCoro::Task<bool> hasNotificationService()
{
    const QString service = QStringLiteral("org.freedesktop.Notifications");
    const QStringList running = co_await busNames("ListNames");
    if (running.contains(service))
        co_return true;
    // A service that is not running may still be one the bus can start on demand, and that counts
    // too. This second call is made only when the first finds nothing, so the wait is at most
    // about 6 seconds.
    const QStringList activatable = co_await busNames("ListActivatableNames");
    co_return activatable.contains(service);
}

QCoro::Task<bool> canList(PermissionKind::Case folder)
{
    // Documents is the fallback: any case other than downloads or desktop is checked there.
    QStandardPaths::StandardLocation location = QStandardPaths::DocumentsLocation;
    if (folder == PermissionKind::Case::downloadsFolder)
        location = QStandardPaths::DownloadLocation;
    else if (folder == PermissionKind::Case::desktopFolder)
        location = QStandardPaths::DesktopLocation;
    // Touching the disk can block, so the check runs on a worker pool.
    auto listing = QtConcurrent::run(&waitingJobs(), [location] {
        const QString path = QStandardPaths::writableLocation(location);
        // QDir takes an empty path as the current directory, which would test the wrong folder.
        if (path.isEmpty())
            return false;
        const QDir dir(path);
        return dir.exists() && dir.isReadable();
    });
    co_return co_await listing;
}

QCoro::Task<PermissionStatus> status(PermissionKind kind)
{
    using C = PermissionKind::Case;
    switch (kind.value) {
    case C::notifications: {
        const bool there = co_await hasNotificationService();
        co_return there ? PermissionStatus::granted : PermissionStatus::denied;
    }
    case C::downloadsFolder:
    case C::desktopFolder:
    // Reading a folder's state would mean touching it, so it is left to request, after the user
    // presses Allow.
    case C::documentsFolder: co_return PermissionStatus::unknown;
    default:
        // Nothing on this desktop holds these back from an application.
        co_return PermissionStatus::granted;
    }
}

QCoro::Task<PermissionStatus> request(PermissionKind kind)
{
    using C = PermissionKind::Case;
    if (kind.value == C::downloadsFolder || kind.value == C::desktopFolder || kind.value == C::documentsFolder) {
        const bool listed = co_await canList(kind.value);
        co_return listed ? PermissionStatus::granted : PermissionStatus::denied;
    }
    // No prompt to show: the state is what it is.
    co_return co_await status(kind);
}

} // namespace Permissions

const QList<PermissionRequest> &firstRunPermissions()
{
    // Built on the first call and kept, so the reason stays in the language loaded at that moment.
    // The false marks the permission as optional.
    static const QList<PermissionRequest> list{
        {PermissionKind::of(PermissionKind::Case::notifications),
         QCoreApplication::translate("FirstRun", "Shows new mail the moment it arrives, even with the window closed."), false},
    };
    return list;
}

const QString &welcomeTagline()
{
    // Also translated once, on first use; a translator installed later does not change it.
    static const QString text = QCoreApplication::translate(
        "FirstRun", "All your email accounts in one window, a notification the moment new mail arrives, and AI that "
                    "drafts and summarizes when you ask.");
    return text;
}

} // namespace qb
