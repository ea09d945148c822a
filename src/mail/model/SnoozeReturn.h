#pragma once

#include "platform/base/Date.h"

#include <QJsonObject>
#include <QString>

namespace qb {

// A snoozed message that came back, kept a few days so that the list can
// mark it; kept in the "later" table under "woke", by its Message-ID.
struct SnoozeReturn {
    QString messageID;
    Date at; // when it came back

    QJsonObject toJson() const;
    static SnoozeReturn fromJson(const QJsonObject &o);
    friend bool operator==(const SnoozeReturn &a, const SnoozeReturn &b);
};

size_t qHash(const SnoozeReturn &r, size_t seed = 0);

} // namespace qb
