#pragma once

#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

namespace qb::test {

// A real notification service on a private session bus of its own
// (PrivateBus) with python3-dbusmock's notification daemon, which answers
// Notify and CloseNotification as a desktop's service does and records
// every call. The test's notifications go there and nowhere else.
class NotificationTestServer {
public:
    explicit NotificationTestServer(QStringList capabilities = {"body", "body-markup", "actions", "sound",
                                                                "persistence"});
    ~NotificationTestServer();
    NotificationTestServer(const NotificationTestServer &) = delete;
    NotificationTestServer &operator=(const NotificationTestServer &) = delete;

    // Starts the bus and the service; false with the reason when a tool is missing.
    bool start(QString *why);
    QString busAddress() const { return m_address; }
    // A connection to the private bus.
    QDBusConnection connection() const;

    // One Notify call as the service received it.
    struct Notification {
        QString appName;
        quint32 replacesID = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        qint32 timeout = 0;
    };
    QList<Notification> notifyCalls() const;
    // The ids passed to CloseNotification, in order.
    QList<quint32> closeCalls() const;
    void clearCalls();

    // What the service sends when the user clicks or closes a notification.
    void emitActionInvoked(quint32 id, const QString &key);
    void emitClosed(quint32 id, quint32 reason);

private:
    struct Call {
        QString method;
        QVariantList args;
    };
    QList<Call> calls() const;

    QStringList m_capabilities;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_service;
    QString m_address;
    QString m_connectionName;
};

} // namespace qb::test
