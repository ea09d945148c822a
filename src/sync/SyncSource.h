#pragma once

#include "sync/SyncItem.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QStringList>

namespace qb {

// What the engine reads of the application as items, and how it hands
// merged items back. GUI thread.
class SyncSource {
public:
    virtual ~SyncSource() = default;

    // The application's current items; the same data gives the same map.
    virtual SyncSnapshot items() = 0;
    // Makes the application's data match `state` for `keys` (a missing item
    // or one without a value removes the thing). Never throws.
    virtual QCoro::Task<void> apply(QSet<QString> keys, SyncItems state) = 0;
    // False for an item that should not reach a group it joins (an untouched
    // built-in thing).
    virtual bool isWorthSending(const QString &key, const JSONValue &value) const
    {
        Q_UNUSED(key);
        Q_UNUSED(value);
        return true;
    }
    // Key prefixes of kinds not loaded yet: their absence from items() is
    // no deletion, and nothing is applied to them until they load.
    virtual QStringList unavailablePrefixes() const { return {}; }
    // Key prefixes of kinds whose stored data did not read whole, at this
    // start or an earlier one, since the group's copies were last taken
    // back: an item of theirs missing from items() was lost, not deleted,
    // and the group's copy is applied.
    virtual QStringList lostPrefixes() const { return {}; }
    // A round took the group's copies of these lost kinds back, and the
    // state that says so was kept: they may count as whole again.
    virtual void lostCameBack(const QStringList &prefixes) { Q_UNUSED(prefixes); }
    // Rises whenever what items() gives may have changed: the engine's
    // frequent check compares counters, not whole maps.
    virtual quint64 revision() const = 0;
};

} // namespace qb
