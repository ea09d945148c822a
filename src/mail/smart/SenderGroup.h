#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailMessage.h"

#include <QList>
#include <QString>

namespace qb {

// The messages of one sender address or one domain, shown as one row.
struct SenderGroup {
    QString id;                  // "sender|" + key
    SenderFilter filter;         // the key, whether by domain, and the title
    QList<MailMessage> messages; // newest first; never empty

    // The groups of a list, in order of their newest message.
    static QList<SenderGroup> build(const QList<MailMessage> &messages, bool byDomain);
    // The newest message, unread, flagged or with attachments when any
    // message of the group is; a domain group shows the domain as sender.
    static MailMessage rowMessage(const SenderGroup &group);
};

} // namespace qb
