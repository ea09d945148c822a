/*
 * Converts the synced map to and from JSON and merges one map into another. Reading is strict: the
 * first bad item throws, and as the map being filled is local, a caller gets all items or none.
 * Merging goes key by key through the wins rule, which looks at stamps and device ids, not at
 * values.
 */
#include "sync/SyncItem.h"

#include "platform/base/Error.h"

#include <cmath>

namespace qb {

namespace {

// A stamp must be a whole number of milliseconds that fits 64 bits.
qint64 readStamp(const QJsonValue &v, const char *what)
{
    if (!v.isDouble())
        throw DecodingError(QStringLiteral("sync: %1 is not a number").arg(QLatin1String(what)));
    // The smallest qint64 doubles as the "not whole" answer, so the second test tells a real one
    // apart: 1.5 yields the smallest value, differs from it as a double and throws.
    const auto asInteger = v.toInteger(std::numeric_limits<qint64>::min());
    if (asInteger != std::numeric_limits<qint64>::min() || v.toDouble() == double(asInteger))
        return asInteger;
    throw DecodingError(QStringLiteral("sync: %1 is not a whole stamp").arg(QLatin1String(what)));
}

} // namespace

QJsonObject SyncClock::toJson() const
{
    return QJsonObject{{QStringLiteral("last"), last}};
}

SyncClock SyncClock::fromJson(const QJsonObject &o)
{
    return SyncClock{readStamp(o.value(QStringLiteral("last")), "last")};
}

QJsonObject SyncItem::toJson() const
{
    QJsonObject o{{QStringLiteral("t"), t}, {QStringLiteral("d"), d}};
    if (v) {
        // Qt writes NaN and infinity as null, and fromJson takes a null "v" for a deletion, so
        // such a value must stop here.
        if (!v->isFinite())
            throw EncodingError(QStringLiteral("sync: a value holds a number JSON cannot write"));
        o.insert(QStringLiteral("v"), v->json());
    }
    return o;
}

SyncItem SyncItem::fromJson(const QJsonObject &o)
{
    SyncItem item;
    item.t = readStamp(o.value(QStringLiteral("t")), "t");
    const auto d = o.value(QStringLiteral("d"));
    if (!d.isString())
        throw DecodingError(QStringLiteral("sync: an item has no device"));
    item.d = d.toString();
    const auto v = o.value(QStringLiteral("v"));
    if (!v.isUndefined() && !v.isNull())
        item.v = JSONValue::from(v);
    return item;
}

bool SyncItem::wins(const SyncItem &incoming, const SyncItem &held)
{
    // U+1F600 sorts after U+FF5E by code point but before it by UTF-16 unit, since its first unit
    // is D83D.
    if (incoming.t != held.t)
        return incoming.t > held.t;
    // QString's operator< compares UTF-16 units; by code points is what all
    // devices must agree on.
    return held.d.toUcs4() < incoming.d.toUcs4();
}

void mergeSyncItems(const SyncItems &incoming, SyncItems &target)
{
    for (auto it = incoming.begin(); it != incoming.end(); ++it) {
        auto held = target.find(it.key());
        if (held == target.end()) {
            target.insert(it.key(), it.value());
            continue;
        }
        // Equal stamp and device do not win, even with another value, so merging the same document
        // twice changes nothing.
        if (!SyncItem::wins(it.value(), held.value()) || held.value() == it.value())
            continue;
        held.value() = it.value();
    }
}

QJsonObject syncItemsToJson(const SyncItems &items)
{
    QJsonObject o;
    for (auto it = items.begin(); it != items.end(); ++it)
        o.insert(it.key(), it.value().toJson());
    return o;
}

SyncItems syncItemsFromJson(const QJsonObject &o)
{
    SyncItems items;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isObject())
            throw DecodingError(QStringLiteral("sync: an item is not an object"));
        items.insert(it.key(), SyncItem::fromJson(it.value().toObject()));
    }
    return items;
}

} // namespace qb
