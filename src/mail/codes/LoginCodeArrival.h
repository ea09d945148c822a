#pragma once

#include "platform/base/Date.h"
#include "mail/codes/LoginCode.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// A code as it arrived: the message it came in, who sent it and when.
struct LoginCodeArrival {
    // The message's id; also the arrival's identity in lists.
    QString id;
    LoginCode code;
    // The sender as the producer chose to name them.
    QString sender;
    Date date;
    // The address as written in the header.
    QString senderAddress;

    // The registrable site of an address's domain, lower case: the last two
    // labels, or three under a two-letter country label after "co", "com"
    // and the like ("example.co.uk").
    static std::optional<QString> site(const QString &address);
    // The sender as shown beside a code: the name, then " · " and the site
    // of the address unless the name is that address.
    QString senderLine() const;
    // What may still be offered: under 900 s old and under 60 s ahead of
    // `now`, newest first, one arrival per distinct code.
    static QList<LoginCodeArrival> recent(const QList<LoginCodeArrival> &arrivals, Date now);

    bool operator==(const LoginCodeArrival &) const = default;
};

size_t qHash(const LoginCodeArrival &arrival, size_t seed = 0) noexcept;

} // namespace qb
