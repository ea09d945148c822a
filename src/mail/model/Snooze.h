#pragma once

#include "platform/base/Date.h"

#include <QJsonObject>
#include <QString>

namespace qb {

// A message set aside until a time; kept in the "later" table under "snooze".
struct Snooze {
    QString accountID;
    QString messageID;    // how the message is found again on the server
    Date until;
    QString returnPath;   // the server path of the folder it goes back to
    QString subject;

    // accountID + "|" + messageID: also the row id.
    QString id() const { return accountID + QLatin1Char('|') + messageID; }

    QJsonObject toJson() const;
    static Snooze fromJson(const QJsonObject &o);
    friend bool operator==(const Snooze &a, const Snooze &b);
};

size_t qHash(const Snooze &s, size_t seed = 0);

} // namespace qb
