#pragma once

#include "mail/model/Mailbox.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace qb::store {

// The conversations of the selected mailbox's list, by position.
struct ThreadIndex {
    QHash<QString, int> index;     // message id -> its conversation's position
    QList<QStringList> members;    // each conversation's message ids
};
// The thread index kept until one of what it was built from changes.
struct ThreadIndexMemo {
    quint64 revision = 0;
    Mailbox mailbox = Mailbox::allInboxes();
    QString search;
    bool unreadOnly = false;
    bool attachmentsOnly = false;
    QStringList pins;
    quint64 reads = 0;
    std::optional<QSet<QString>> scope;
    ThreadIndex value;
};

} // namespace qb::store
