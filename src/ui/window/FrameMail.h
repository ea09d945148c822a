#pragma once

// What the main window frame reads beyond the store it takes itself: the
// unread counts kept for the rail and the status item. The application's
// adapter over the store implements them; the frame's tests use a fake.

#include "mail/model/Mailbox.h"

#include <QObject>
#include <QString>

namespace qb {

// Unread counts the store keeps up to date as messages arrive, change and
// leave. Reading one must not scan the stored messages: the rail and the
// status item read them on every redraw. `countsChanged` tells that any of
// them may have changed.
class UnreadCounters : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The unread count of a mailbox as the sidebar shows it.
    virtual qint64 unreadCount(const Mailbox &mailbox) const = 0;
    // A folder's unread count: the stored unread messages, raised to the
    // server's count where that covers more.
    virtual qint64 serverCount(const QString &folderID) const = 0;
    // Unread messages in the account's inbox sent from or to `address`
    // (compared without regard to case).
    virtual qint64 addressUnread(const QString &accountID, const QString &address) const = 0;

signals:
    void countsChanged();
};

} // namespace qb
