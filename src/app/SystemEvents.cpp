/*
 * Turns D-Bus signals from logind and the desktop's screen savers into the Qt signals of
 * SystemEventSource. start() subscribes on the system bus and the session bus, one not depending
 * on the other, and takes a delay inhibitor that is kept in m_delay. When logind announces a
 * sleep, that inhibitor moves into a shared hold sent out with willSleep; after the wake a new one
 * is taken before didWake. Lock news from logind and from both screen savers meets in one slot,
 * which passes on changes only.
 */
#include "app/SystemEvents.h"

#include "platform/base/Logging.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <unistd.h>

namespace qb {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// Lets logind go on with sleeping once the last holder is done.
class InhibitorRelease : public SleepDelay {
public:
    explicit InhibitorRelease(QDBusUnixFileDescriptor fd) : m_fd(std::move(fd)) {}
    // logind ties the inhibitor to the open descriptor, so closing its last copy is what ends the
    // delay.
    ~InhibitorRelease() override { m_fd = QDBusUnixFileDescriptor(); }

private:
    QDBusUnixFileDescriptor m_fd;
};

} // namespace

LogindSystemEvents::LogindSystemEvents(QObject *parent) : SystemEventSource(parent) {}

void LogindSystemEvents::start()
{
    auto system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // Qt finds the slot by this string at run time: a renamed slot or changed arguments would
        // still compile, but the events would stop coming.
        system.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)));
        QDBusInterface manager(login1, managerPath, managerInterface, system);
        QDBusReply<QDBusObjectPath> session = manager.call(QStringLiteral("GetSessionByPID"), quint32(::getpid()));
        // Without a session for this process its Lock, Unlock and Active go unfollowed, while
        // sleep and the screen savers still work.
        if (session.isValid()) {
            m_sessionPath = session.value().path();
            system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
            system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Unlock"), this,
                           SLOT(onSessionUnlock()));
            system.connect(login1, m_sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("PropertiesChanged"), this,
                           SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
        }
        takeSleepDelay();
    } else {
        qCInfo(lcApp) << "app: no system bus; sleep and session events are not followed";
    }
    auto session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // The empty service name accepts the signal from whichever sender uses this path and
        // interface.
        session.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
        session.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                        QStringLiteral("ActiveChanged"), this, SLOT(onScreenSaverActiveChanged(bool)));
    }
}

void LogindSystemEvents::takeSleepDelay()
{
    // A valid descriptor means the delay is still held, so a repeated wake event takes no second
    // one.
    if (m_delay.isValid())
        return;
    QDBusInterface manager(login1, managerPath, managerInterface, QDBusConnection::systemBus());
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), QStringLiteral("sleep"), QStringLiteral("Quillbox"),
                     QStringLiteral("Putting mail connections away before sleep"), QStringLiteral("delay"));
    if (reply.isValid())
        m_delay = reply.value();
    else
        qCInfo(lcApp) << "app: no sleep delay from logind:" << reply.error().message();
}

void LogindSystemEvents::onPrepareForSleep(bool sleeping)
{
    // The exchange leaves m_delay empty. A copy left there would keep the inhibitor open after the
    // last holder let go, and the sleep would wait for logind's own limit.
    if (sleeping) {
        // The inhibitor goes with the last holder of the hold.
        auto hold = std::make_shared<InhibitorRelease>(std::exchange(m_delay, QDBusUnixFileDescriptor()));
        emit willSleep(hold);
    } else {
        // The old inhibitor was given away before the sleep, so the next sleep needs a new one.
        takeSleepDelay();
        emit didWake();
    }
}

void LogindSystemEvents::onSessionLock()
{
    onScreenSaverActiveChanged(true);
}

void LogindSystemEvents::onSessionUnlock()
{
    onScreenSaverActiveChanged(false);
}

void LogindSystemEvents::onScreenSaverActiveChanged(bool active)
{
    // Several services may tell the same change.
    if (active == m_screenLocked)
        return;
    // Set before the signal goes out, so a second service telling the same lock, even during the
    // emit, is dropped above.
    m_screenLocked = active;
    if (active)
        emit screenLocked();
    else
        emit screenUnlocked();
}

void LogindSystemEvents::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                    const QStringList &)
{
    // The signal tells of changes to other properties too; without a new Active value there is
    // nothing to pass on.
    if (interface != sessionInterface || !changed.contains(QStringLiteral("Active")))
        return;
    if (changed.value(QStringLiteral("Active")).toBool())
        emit sessionBecameActive();
    else
        emit sessionResignedActive();
}

} // namespace qb
