/*
 * Shows notices over the session bus and turns a click on one back into the caller's tag. The call
 * to Notify does not block: its reply later brings the server's id, which is filed with the tag in
 * m_tags. The action signal looks the id up there and the closing signal drops it, so signals
 * about ids not filed here have no effect.
 */
#include "platform/notifications/DesktopNotifications.h"

#include "platform/base/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace qb {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QString appName, QObject *parent)
    : DesktopNotifications(parent), m_appName(std::move(appName))
{
}

void FreedesktopNotifications::show(const Notice &notice)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribed once, and before the first Notify goes out, so that no click can come ahead of
    // the subscription.
    if (!m_connected) {
        bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
        m_connected = true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    const QStringList actions{QStringLiteral("default"), tr("Open")};
    // D-Bus matches arguments by type and position, hence the explicit uint and int: 0 replaces no
    // earlier notification, and -1 leaves the expiry time to the server.
    call << m_appName << uint(0) << QString() << notice.title << notice.body << actions << QVariantMap() << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    QPointer<FreedesktopNotifications> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, tag = notice.tag] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qCInfo(lcApp).noquote() << QStringLiteral("reminders: no notification shown: %1").arg(reply.error().message());
            return;
        }
        if (self)
            self->m_tags.insert(reply.value(), tag);
    });
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    const auto it = m_tags.constFind(id);
    // The tag stays filed after a click; it is onClosed that removes it.
    if (it == m_tags.constEnd() || action != QLatin1String("default"))
        return;
    emit activated(*it);
}

void FreedesktopNotifications::onClosed(uint id, uint)
{
    m_tags.remove(id);
}

} // namespace qb
