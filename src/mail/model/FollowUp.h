#pragma once

#include "mail/model/MailAddress.h"
#include "platform/base/Date.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace qb {

// A reminder to follow up a sent message nobody has answered yet; kept in
// the "later" table under "followup".
struct FollowUp {
    QString accountID;
    QString messageID;      // the sent message's Message-ID
    QString subject;
    QList<MailAddress> to;  // its To addresses, then its Cc addresses
    Date sentAt;
    Date remindAt;
    bool isDue = false;     // true once the reminder has fired

    // accountID + "|" + messageID: also the row id.
    QString id() const { return accountID + QLatin1Char('|') + messageID; }

    QJsonObject toJson() const;
    static FollowUp fromJson(const QJsonObject &o);
    friend bool operator==(const FollowUp &a, const FollowUp &b);
};

size_t qHash(const FollowUp &f, size_t seed = 0);

} // namespace qb
