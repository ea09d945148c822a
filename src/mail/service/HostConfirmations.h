#pragma once

// The servers that account detection found only through DNS (which anyone on
// the network path can forge) or by a guess, outside the address's own
// domain, and whether the user has agreed to sign in to them. The detector
// records them for the address it looked up; the mail service refuses to sign
// in to such a server with that address until the user has confirmed it.

#include "platform/base/Error.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace qb {

class HostConfirmations {
public:
    // A detection for `address` named these hosts: they wait for the user.
    void awaitConfirmation(const QString &address, const QStringList &hosts);
    // The user agreed to sign in to these hosts with the address.
    void confirm(const QString &address, const QStringList &hosts);
    // Those of `hosts` still waiting for the user for the address, lower case, in order.
    QStringList unconfirmed(const QString &address, const QStringList &hosts) const;

private:
    mutable QMutex m_lock;
    QHash<QString, QSet<QString>> m_waiting; // lower-case address -> lower-case hosts
};

// A sign-in the user has not confirmed yet: to servers only DNS or a guess named.
class HostsNotConfirmed : public Error {
public:
    explicit HostsNotConfirmed(QStringList hosts);
    const QStringList &hosts() const { return m_hosts; }

private:
    QStringList m_hosts;
};

} // namespace qb
