/*
 * Keeps one process-wide map behind a mutex; setNames swaps in a finished replacement, and the
 * readers copy a name or the map out, so no reference into it outlives the lock.
 */
#include "mail/text/ContactNames.h"

#include <QMutex>

namespace qb {

namespace {

struct Shared {
    QMutex mutex;
    QHash<QString, QString> names;
};

Shared &shared()
{
    static Shared s;
    return s;
}

} // namespace

std::optional<QString> ContactNames::name(const QString &address)
{
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    if (s.names.isEmpty())
        return std::nullopt;
    const auto it = s.names.constFind(address.toLower());
    if (it == s.names.constEnd())
        return std::nullopt;
    return *it;
}

void ContactNames::setNames(const QHash<QString, QString> &names)
{
    // Built before locking, so readers wait just for the move. Addresses that differ only in case
    // collapse into one entry, the last one iterated winning.
    QHash<QString, QString> lowered;
    lowered.reserve(names.size());
    for (auto it = names.begin(); it != names.end(); ++it)
        lowered.insert(it.key().toLower(), it.value());
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    s.names = std::move(lowered);
}

QHash<QString, QString> ContactNames::snapshot()
{
    Shared &s = shared();
    QMutexLocker lock(&s.mutex);
    return s.names;
}

} // namespace qb
