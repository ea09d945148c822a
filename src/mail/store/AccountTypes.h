#pragma once

#include "mail/model/MailAccount.h"

#include <QString>
#include <QStringList>

namespace qb::store {

// An account with its secret, as sync brings it and the phone transfer takes it.
struct TransferItem {
    MailAccount account;
    QString secret;
    bool operator==(const TransferItem &) const = default;
};

// Where iCloud's mail lives: the host its refused sign-ins are recognised
// by, and the mail domains whose usernames it takes in another form.
struct ICloudNames {
    QString imapHost = QStringLiteral("imap.mail.me.com");
    QString currentDomain = QStringLiteral("icloud.com");
    QStringList olderDomains = {QStringLiteral("me.com"), QStringLiteral("mac.com")};
};

} // namespace qb::store
