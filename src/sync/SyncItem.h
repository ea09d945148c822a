#pragma once

#include "sync/JSONValue.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace qb {

// The device's logical clock: the greatest stamp it has made or received.
struct SyncClock {
    qint64 last = 0;

    QJsonObject toJson() const;
    static SyncClock fromJson(const QJsonObject &o);
    friend bool operator==(const SyncClock &, const SyncClock &) = default;
};

// One entry of the synced map: a stamp (milliseconds since 1970), the device
// that made it and the value; no value is a deletion, which travels too.
struct SyncItem {
    qint64 t = 0;
    QString d;
    std::optional<JSONValue> v;

    bool hasValue() const { return v.has_value(); }

    // "t" and "d" always, "v" only with a value. Throws EncodingError for a
    // value that holds a number JSON cannot write.
    QJsonObject toJson() const;
    // Throws DecodingError without "t" or "d" or with one of another type;
    // "v" null or absent gives no value.
    static SyncItem fromJson(const QJsonObject &o);

    friend bool operator==(const SyncItem &, const SyncItem &) = default;

    // Whether `incoming` wins over `held`: the greater stamp, on equal stamps
    // the device id that sorts last.
    static bool wins(const SyncItem &incoming, const SyncItem &held);
};

using SyncItems = QMap<QString, SyncItem>;
using SyncSnapshot = QMap<QString, JSONValue>;

// Merges `incoming` into `target` by the stamp rule, whatever the order in
// which documents arrive.
void mergeSyncItems(const SyncItems &incoming, SyncItems &target);

QJsonObject syncItemsToJson(const SyncItems &items);
SyncItems syncItemsFromJson(const QJsonObject &o);

} // namespace qb
