#pragma once

#include "platform/notifications/NotificationTypes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

namespace qb {

class NotificationServer;

// Decides how a notification shows while the program runs, and takes the
// user's clicks on delivered ones.
class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    virtual QCoro::Task<PresentationOptions> willPresent(DeliveredNotification notification) = 0;
    virtual QCoro::Task<void> didReceive(NotificationResponse response) = 0;
};

// Our record of the notifications we posted through the desktop's service:
// the service shows them, this keeps what it does not (string identifiers
// and their replacement, user info, the delivered list) and routes clicks
// back to the delegate. Posting is fire-and-forget. GUI thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    struct Identity {
        QString appName;
        QString appIcon;
        // The desktop file's name without ".desktop", which services use to
        // find the program's icon and settings.
        QString desktopEntry;
    };

    NotificationCenter(NotificationServer *server, Identity identity, QObject *parent = nullptr);
    ~NotificationCenter() override;

    void setDelegate(NotificationCenterDelegate *delegate) { m_delegate = delegate; }

    // The desktop's service asks nobody: posting is allowed while a service
    // runs, and never asked for.
    NotificationPermission permission() const;

    // Delivers at once, asking the delegate how; not reported when it fails.
    void add(NotificationRequest request);
    // What is on show (or in the service's list), oldest first.
    QList<DeliveredNotification> deliveredNotifications() const;
    void removeDeliveredNotifications(const QStringList &identifiers);

    // How many posts are on their way to the service (tests).
    int pendingPosts() const { return m_pendingPosts; }

signals:
    // A notification left the delivered list (closed, replaced or withdrawn).
    void notificationGone(const QString &identifier);
    void delivered(const QString &identifier);
    // A click on one of ours, told before the delegate hears of it.
    void responded(const qb::NotificationResponse &response);

private:
    struct Entry {
        DeliveredNotification notification;
        quint32 serverID = 0;   // 0 until the service answered
        bool withdrawn = false; // withdrawn before the service answered
        quint64 generation = 0;
    };

    QCoro::Task<void> post(NotificationRequest request);
    void forget(const QString &identifier, bool closeOnServer);
    void onActionInvoked(quint32 id, const QString &key);
    void onClosed(quint32 id);
    static void deleteAttachments(const NotificationContent &content);

    QPointer<NotificationServer> m_server;
    Identity m_identity;
    NotificationCenterDelegate *m_delegate = nullptr;
    QList<QString> m_order;
    QHash<QString, Entry> m_entries;
    int m_pendingPosts = 0;
    quint64 m_generation = 0;
    std::shared_ptr<NotificationCenter *> m_alive;
};

} // namespace qb
