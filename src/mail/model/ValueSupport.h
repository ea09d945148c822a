/*
 * Lets a record compare and hash itself field by field. The overloads of eq() and hash() are
 * picked by the field's type and call themselves for the contents of containers, down to a text or
 * a plain value. hashAll() folds the hashes of a record's fields into one seed.
 */
#pragma once

// Equality and hashing for plain value records: texts compare as canonically
// equivalent (and hash by their NFC form), optionals are equal when both are
// absent or both present and equal, lists element by element.

#include "platform/base/Text.h"

#include <QHash>
#include <QList>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qb::value {

inline bool eq(const QString &a, const QString &b) { return text::equal(a, b); }
// Declared ahead of the bodies so that nested types work: a list of optionals needs the optional
// overload to be visible where the list's body is defined.
template<typename T> bool eq(const T &a, const T &b);
template<typename T> bool eq(const std::optional<T> &a, const std::optional<T> &b);
template<typename T> bool eq(const QList<T> &a, const QList<T> &b);
template<typename T> bool eq(const std::vector<T> &a, const std::vector<T> &b);
template<typename K, typename V> bool eq(const std::map<K, V> &a, const std::map<K, V> &b);

template<typename T>
bool eq(const T &a, const T &b) { return a == b; }

template<typename T>
bool eq(const std::optional<T> &a, const std::optional<T> &b)
{
    // Once both flags agree, an empty a means that b is empty too, so the values are only read
    // when both are there.
    return a.has_value() == b.has_value() && (!a || eq(*a, *b));
}

template<typename Range>
bool eqRange(const Range &a, const Range &b)
{
    // With equal sizes the loop can watch the end of a alone without running j past the end of b.
    if (a.size() != b.size())
        return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (!eq(*i, *j))
            return false;
    return true;
}

template<typename T>
bool eq(const QList<T> &a, const QList<T> &b) { return eqRange(a, b); }
template<typename T>
bool eq(const std::vector<T> &a, const std::vector<T> &b) { return eqRange(a, b); }
template<typename K, typename V>
bool eq(const std::map<K, V> &a, const std::map<K, V> &b)
{
    if (a.size() != b.size())
        return false;
    // Both maps are walked in key order, so entries are paired by position.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!eq(i->first, j->first) || !eq(i->second, j->second))
            return false;
    return true;
}

// The shifts mix the earlier seed into each step, which makes the result depend on the order of
// the values.
inline size_t combine(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b9 + (seed << 6) + (seed >> 2)); }

// Must give equal hashes for texts that eq() calls equal. A composed é (U+00E9) is hashed as it
// is; e followed by U+0301 reaches the limit, is composed to U+00E9 first and gets the same hash.
inline size_t hash(const QString &s)
{
    // Text without combining marks or later scripts is already in NFC: most
    // ids and addresses skip the normalisation.
    for (QChar c : s)
        if (c.unicode() >= 0x300)
            return ::qHash(text::nfc(s));
    return ::qHash(s);
}
template<typename T> size_t hash(const T &v);
template<typename T> size_t hash(const std::optional<T> &v);
template<typename T> size_t hash(const QList<T> &v);
template<typename T> size_t hash(const std::vector<T> &v);
template<typename T> size_t hash(const std::set<T> &v);
template<typename K, typename V> size_t hash(const std::map<K, V> &v);

template<typename T>
size_t hash(const T &v)
{
    using ::qHash;
    // Enums are hashed by their number and so need no qHash of their own.
    if constexpr (std::is_enum_v<T>)
        return qHash(int(v));
    else
        return qHash(v);
}

// An absent value gives 0. A present one starts from 1, so even a content hash of 0 gives 1 ^
// (0x9e3779b9 + 64), which is not 0.
template<typename T>
size_t hash(const std::optional<T> &v) { return v ? combine(1, hash(*v)) : 0; }

template<typename Range>
size_t hashRange(const Range &r)
{
    size_t seed = size_t(r.size());
    for (const auto &e : r)
        seed = combine(seed, hash(e));
    return seed;
}

template<typename T>
size_t hash(const QList<T> &v) { return hashRange(v); }
template<typename T>
size_t hash(const std::vector<T> &v) { return hashRange(v); }
template<typename T>
size_t hash(const std::set<T> &v) { return hashRange(v); }
template<typename K, typename V>
size_t hash(const std::map<K, V> &v)
{
    size_t seed = v.size();
    for (const auto &[k, e] : v)
        seed = combine(combine(seed, hash(k)), hash(e));
    return seed;
}

// Folds from left to right: for two fields a and b the result is combine(combine(seed, hash(a)),
// hash(b)). Reordering the arguments changes the hash.
template<typename... Fields>
size_t hashAll(size_t seed, const Fields &...fields)
{
    ((seed = combine(seed, hash(fields))), ...);
    return seed;
}

} // namespace qb::value
