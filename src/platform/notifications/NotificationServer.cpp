/*
 * Talks to the desktop's notification service over D-Bus. The constructor subscribes to the
 * service's two signals, which the private slots pass on as Qt signals; the two coroutines suspend
 * until the service replies or five seconds pass. An error reply is logged and becomes an empty
 * result. The id that notify() returns is the one close() takes and both signals carry.
 */
#include "platform/notifications/NotificationServer.h"

#include "platform/base/Logging.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

namespace qb {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int callTimeoutMs = 5000;

} // namespace

NotificationServer::NotificationServer(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    // The slots are matched by signature at run time, so they must stay declared as slots with
    // these argument types; a mismatch still compiles.
    m_bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(quint32, QString)));
    m_bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(quint32, quint32)));
}

NotificationServer::~NotificationServer() = default;

bool NotificationServer::isAvailable() const
{
    // A blocking question to the bus. interface() is null without a connection, hence the order of
    // the checks.
    return m_bus.isConnected() && m_bus.interface() && m_bus.interface()->isServiceRegistered(service).value();
}

QCoro::Task<QStringList> NotificationServer::capabilities()
{
    if (m_capabilities)
        co_return QStringList(*m_capabilities);
    if (!m_bus.isConnected())
        co_return QStringList();
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    QDBusPendingReply<QStringList> reply = co_await m_bus.asyncCall(call, callTimeoutMs);
    if (reply.isError()) {
        qCInfo(lcApp) << "notifications: the desktop's service did not say what it can do:" << reply.error().name();
        // A failure is not kept, so the next call asks again.
        co_return QStringList();
    }
    m_capabilities = reply.value();
    co_return QStringList(*m_capabilities);
}

QCoro::Task<std::optional<quint32>> NotificationServer::notify(ServerNotification n)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Order and types form the D-Bus signature of Notify; a replacesID of 0 asks for a new
    // notification.
    call << n.appName << n.replacesID << n.appIcon << n.summary << n.body << n.actions << n.hints << n.expireTimeout;
    QDBusPendingReply<quint32> reply = co_await m_bus.asyncCall(call, callTimeoutMs);
    if (reply.isError()) {
        qCInfo(lcApp) << "notifications: not shown:" << reply.error().name();
        co_return std::nullopt;
    }
    co_return reply.value();
}

void NotificationServer::close(quint32 id)
{
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"));
    call << id;
    // The reply is dropped, so a failed close goes unnoticed here.
    m_bus.asyncCall(call, callTimeoutMs);
}

void NotificationServer::onActionInvoked(quint32 id, const QString &actionKey)
{
    emit actionInvoked(id, actionKey);
}

void NotificationServer::onClosed(quint32 id, quint32 reason)
{
    emit closed(id, reason);
}

} // namespace qb
