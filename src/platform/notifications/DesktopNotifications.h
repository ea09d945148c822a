#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace qb {

class NotificationCenter;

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

// Notices posted through the program's one notification centre, each under
// an identifier of its tag (a second notice of a tag replaces the first).
// Without a notification service nothing shows and nothing fails.
class CenterNotifications : public DesktopNotifications {
    Q_OBJECT
public:
    // `kind` keeps these notices apart from the centre's other posts.
    CenterNotifications(NotificationCenter *center, QString kind, QObject *parent = nullptr);
    void show(const Notice &notice) override;

private:
    QPointer<NotificationCenter> m_center;
    QString m_kind;
};

} // namespace qb
