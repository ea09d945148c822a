#pragma once

#include "ui/window/FrameMail.h"

#include <QHash>
#include <QPointer>

namespace qb {

class MailStore;

// The store's unread counts. The address counts are worked out once per
// change of the stored messages and kept until the next one.
class StoreUnreadCounters : public UnreadCounters {
    Q_OBJECT
public:
    explicit StoreUnreadCounters(MailStore *store, QObject *parent = nullptr);

    qint64 unreadCount(const Mailbox &mailbox) const override;
    qint64 serverCount(const QString &folderID) const override;
    qint64 addressUnread(const QString &accountID, const QString &address) const override;

private:
    QPointer<MailStore> m_store;
    mutable QHash<QString, qint64> m_addressCounts;
};

} // namespace qb
