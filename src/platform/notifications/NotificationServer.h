#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace qb {

// One org.freedesktop.Notifications call's worth of notification.
struct ServerNotification {
    QString appName;
    quint32 replacesID = 0;
    QString appIcon;
    QString summary;
    QString body;
    // Pairs of key and label.
    QStringList actions;
    QVariantMap hints;
    qint32 expireTimeout = -1;
};

// The desktop's notification service, org.freedesktop.Notifications on the
// session bus: Notify, CloseNotification, GetCapabilities and the two
// signals. It shows notifications; it keeps no record we can read back.
class NotificationServer : public QObject {
    Q_OBJECT
public:
    explicit NotificationServer(QDBusConnection bus, QObject *parent = nullptr);
    ~NotificationServer() override;

    // Whether a service owns the name now.
    bool isAvailable() const;
    // The service's capabilities ("actions", "body-markup", "sound"...),
    // asked once and kept; empty when there is no service.
    QCoro::Task<QStringList> capabilities();
    // The service's id of the notification, none when the call failed.
    QCoro::Task<std::optional<quint32>> notify(ServerNotification notification);
    void close(quint32 id);

signals:
    void actionInvoked(quint32 id, const QString &actionKey);
    // Reasons: 1 expired, 2 dismissed, 3 closed by a call, 4 other.
    void closed(quint32 id, quint32 reason);

private slots:
    void onActionInvoked(quint32 id, const QString &actionKey);
    void onClosed(quint32 id, quint32 reason);

private:
    QDBusConnection m_bus;
    std::optional<QStringList> m_capabilities;
};

} // namespace qb
