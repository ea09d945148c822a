#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace qb {

// What the program shows in the desktop's notifications, and the clicks on
// them. GUI thread.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    struct Notice {
        QString title;
        QString body;
        // Handed back when the user clicks the notification.
        QString tag;
    };

    using QObject::QObject;
    virtual void show(const Notice &notice) = 0;

signals:
    void activated(const QString &tag);
};

// org.freedesktop.Notifications on the session bus. Without a
// notification server nothing shows and nothing fails.
class FreedesktopNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    explicit FreedesktopNotifications(QString appName, QObject *parent = nullptr);
    void show(const Notice &notice) override;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QString m_appName;
    QHash<uint, QString> m_tags;
    bool m_connected = false;
};

} // namespace qb
