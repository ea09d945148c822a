#pragma once

#include "mail/model/Mailbox.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace qb {

class MailStore;

// The unread counts the rail, the status item and the Message menu show,
// read from the store's mailbox counts, which keep them up to date as
// messages arrive, change and leave: reading one does not walk the stored
// messages, as the rail and the status item read them on every redraw.
// `changed` tells that any of them may have changed.
class FrameCounts : public QObject {
    Q_OBJECT
public:
    explicit FrameCounts(MailStore &store, QObject *parent = nullptr);

    // The unread count of a mailbox as the sidebar shows it.
    qint64 unreadCount(const Mailbox &mailbox) const;
    // A folder's unread count: the stored unread messages, raised to the
    // server's count where that covers more.
    qint64 serverCount(const QString &folderID) const;
    // Unread messages in the account's inbox sent from or to `address`
    // (compared without regard to case), worked out once per change of the
    // stored messages.
    qint64 addressUnread(const QString &accountID, const QString &address) const;

    // How many counts have been read since the last reset: a redraw of the
    // rail reads one per account.
    int reads() const { return m_reads; }
    void resetReads() { m_reads = 0; }

signals:
    void changed();

private:
    QPointer<MailStore> m_store;
    mutable QHash<QString, qint64> m_addressCounts;
    mutable int m_reads = 0;
};

} // namespace qb
