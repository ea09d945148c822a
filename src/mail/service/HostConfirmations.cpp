/*
 * Keeps, for each address, the set of hosts that still wait for the user; an address without an
 * entry has none waiting. Detection adds hosts, confirmation takes them out, and the check before
 * a sign-in reads what is left, all under one mutex. Addresses and hosts are trimmed and
 * lower-cased alike, so ` IMAP.Example.org` and `imap.example.org` are one host.
 */
#include "mail/service/HostConfirmations.h"

#include "mail/model/Localized.h"

namespace qb {

namespace {

QString key(const QString &text) { return text.trimmed().toLower(); }

} // namespace

void HostConfirmations::awaitConfirmation(const QString &address, const QStringList &hosts)
{
    // Returning here keeps `m_waiting[...]` from creating an empty set for the address.
    if (hosts.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    QSet<QString> &waiting = m_waiting[key(address)];
    for (const QString &host : hosts)
        waiting.insert(key(host));
}

void HostConfirmations::confirm(const QString &address, const QStringList &hosts)
{
    QMutexLocker locker(&m_lock);
    const auto it = m_waiting.find(key(address));
    if (it == m_waiting.end())
        return;
    for (const QString &host : hosts)
        it->remove(key(host));
    if (it->isEmpty())
        m_waiting.erase(it);
}

QStringList HostConfirmations::unconfirmed(const QString &address, const QStringList &hosts) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_waiting.constFind(key(address));
    QStringList out;
    if (it == m_waiting.constEnd())
        return out;
    for (const QString &host : hosts)
        if (it->contains(key(host)) && !out.contains(key(host)))
            out.append(key(host));
    return out;
}

// The base class is built before `m_hosts`, so both joins read the list before it is moved.
HostsNotConfirmed::HostsNotConfirmed(QStringList hosts)
    : Error(localized("Only DNS or a guess named %@ as this address's mail server. Confirm the server before signing in "
                      "to it.",
                      {hosts.join(QStringLiteral(", "))}),
            QStringLiteral("sign-in to unconfirmed servers refused: ") + hosts.join(QStringLiteral(", "))),
      m_hosts(std::move(hosts))
{
}

} // namespace qb
