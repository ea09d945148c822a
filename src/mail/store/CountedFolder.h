#pragma once

#include "mail/model/FolderPage.h"
#include "platform/base/Date.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

namespace qb::store {

// A folder's counts as its server gave them, and which stored messages
// (and how many unread ones) they already include.
struct CountedFolder {
    FolderCounts server;
    Date askedAt;
    QSet<QString> covered;
    qint64 coveredUnread = 0;
    bool operator==(const CountedFolder &) const = default;
};

} // namespace qb::store
