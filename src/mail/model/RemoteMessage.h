/*
 * Carries a message's listed header data, flags and labels as a plain value, without any body.
 */
#pragma once

#include "mail/model/MailAddress.h"
#include "mail/model/MailTraits.h"
#include "mail/model/MailUnsubscribe.h"
#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// One message as a back-end lists it.
struct RemoteMessage {
    // Starts at 0, which IMAP never assigns to a message.
    quint32 uid = 0;
    MailAddress from;
    QList<MailAddress> to;
    QString subject;
    Date date;
    bool isUnread = false;
    bool isFlagged = false;
    QList<MailAddress> cc;
    QList<MailAddress> bcc;
    QList<MailAddress> replyTo;
    std::optional<QString> messageID;
    std::optional<QString> inReplyTo;
    QStringList keywords;                  // as the server gave them, label keywords included
    // Unset is distinct from an empty list: the first carries no label information, the second
    // says there are none.
    std::optional<QStringList> gmailLabels;
    std::optional<MailTraits> traits;
    std::optional<MailUnsubscribe> unsubscribe;

    friend bool operator==(const RemoteMessage &a, const RemoteMessage &b);
};

size_t qHash(const RemoteMessage &m, size_t seed = 0);

} // namespace qb
