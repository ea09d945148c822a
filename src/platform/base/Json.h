#pragma once

// JSON coding shared by every stored and exchanged record.
//
// Rules: keys are the record's own; dates are seconds since 2001 with
// fraction; UUIDs are upper-case text; an absent optional is left out and a
// missing or null optional reads as absent; a missing required key or a value
// of the wrong type fails the whole record (DecodingError); unknown keys are
// ignored; integers are read exactly and must fit their type; a NaN or
// infinite number cannot be written (EncodingError).
//
// A record takes part by having
//     QJsonObject toJson() const;
//     static T fromJson(const QJsonObject &);
// An enumeration stored as text specializes EnumTable<E>.

#include "platform/base/Date.h"
#include "platform/base/Error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <array>
#include <concepts>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace qb::json {

// Specialize with `static constexpr std::array<std::pair<E, std::string_view>, N> entries`.
template<typename E>
struct EnumTable;

template<typename E>
concept TextEnum = std::is_enum_v<E> && requires { EnumTable<E>::entries; };

template<TextEnum E>
QString enumToString(E value)
{
    for (const auto &[v, name] : EnumTable<E>::entries)
        if (v == value)
            return QString::fromUtf8(name.data(), qsizetype(name.size()));
    return {};
}

template<TextEnum E>
std::optional<E> enumFromString(QStringView text)
{
    for (const auto &[v, name] : EnumTable<E>::entries)
        if (text == QLatin1String(name.data(), qsizetype(name.size())))
            return v;
    return std::nullopt;
}

template<typename T>
concept Record = requires(const T &t, const QJsonObject &o) {
    { t.toJson() } -> std::convertible_to<QJsonObject>;
    { T::fromJson(o) } -> std::same_as<T>;
};

[[noreturn]] void typeMismatch(const char *expected, const QJsonValue &got);

template<typename T, typename = void>
struct Coder;

template<typename T>
QJsonValue encode(const T &value) { return Coder<T>::encode(value); }

template<typename T>
T decode(const QJsonValue &value) { return Coder<T>::decode(value); }

template<>
struct Coder<bool> {
    static QJsonValue encode(bool v) { return v; }
    static bool decode(const QJsonValue &v);
};
template<>
struct Coder<QString> {
    static QJsonValue encode(const QString &v) { return v; }
    static QString decode(const QJsonValue &v);
};
// JSON has no NaN or infinity (Qt would write null, which no longer reads
// as a number): such a value fails the record's encoding (EncodingError).
QJsonValue encodeFinite(double v);

template<>
struct Coder<double> {
    static QJsonValue encode(double v) { return encodeFinite(v); }
    static double decode(const QJsonValue &v);
};
template<>
struct Coder<float> {
    static QJsonValue encode(float v) { return encodeFinite(double(v)); }
    static float decode(const QJsonValue &v) { return float(Coder<double>::decode(v)); }
};

// Exact integers of every width; a number with a fraction or out of range fails.
qint64 decodeInteger(const QJsonValue &v, qint64 min, qint64 max);
quint64 decodeUInt64(const QJsonValue &v);

template<std::integral I>
    requires(!std::same_as<I, bool>)
struct Coder<I> {
    static QJsonValue encode(I v)
    {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) == 8) {
            // Above the signed range QJsonValue only has doubles.
            if (v > quint64(std::numeric_limits<qint64>::max()))
                return double(v);
        }
        return qint64(v);
    }
    static I decode(const QJsonValue &v)
    {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) == 8)
            return decodeUInt64(v);
        else
            return I(decodeInteger(v, qint64(std::numeric_limits<I>::min()), qint64(std::numeric_limits<I>::max())));
    }
};

template<>
struct Coder<Date> {
    static QJsonValue encode(Date v) { return encodeFinite(v.secondsSinceReferenceDate()); }
    static Date decode(const QJsonValue &v) { return Date(Coder<double>::decode(v)); }
};
template<>
struct Coder<QUuid> {
    static QJsonValue encode(const QUuid &v);
    static QUuid decode(const QJsonValue &v);
};
// Bytes as base64 text.
template<>
struct Coder<QByteArray> {
    static QJsonValue encode(const QByteArray &v) { return QString::fromLatin1(v.toBase64()); }
    static QByteArray decode(const QJsonValue &v);
};
// URLs as their full text; text that is no URL fails.
template<>
struct Coder<QUrl> {
    static QJsonValue encode(const QUrl &v) { return v.toString(QUrl::FullyEncoded); }
    static QUrl decode(const QJsonValue &v);
};
template<>
struct Coder<QJsonObject> {
    static QJsonValue encode(const QJsonObject &v) { return v; }
    static QJsonObject decode(const QJsonValue &v);
};
template<>
struct Coder<QJsonValue> {
    static QJsonValue encode(const QJsonValue &v) { return v; }
    static QJsonValue decode(const QJsonValue &v) { return v; }
};

template<TextEnum E>
struct Coder<E> {
    static QJsonValue encode(E v) { return enumToString(v); }
    static E decode(const QJsonValue &v)
    {
        const auto text = Coder<QString>::decode(v);
        if (auto e = enumFromString<E>(text))
            return *e;
        throw DecodingError(QStringLiteral("unknown value \"%1\"").arg(text));
    }
};

template<Record T>
struct Coder<T> {
    static QJsonValue encode(const T &v) { return v.toJson(); }
    static T decode(const QJsonValue &v) { return T::fromJson(Coder<QJsonObject>::decode(v)); }
};

QJsonArray arrayOf(const QJsonValue &v);
[[noreturn]] void rethrowAt(const DecodingError &e, const QString &where);

template<typename T>
struct Coder<std::vector<T>> {
    static QJsonValue encode(const std::vector<T> &v)
    {
        QJsonArray a;
        for (const auto &e : v)
            a.append(Coder<T>::encode(e));
        return a;
    }
    static std::vector<T> decode(const QJsonValue &v)
    {
        const auto a = arrayOf(v);
        std::vector<T> out;
        out.reserve(std::size_t(a.size()));
        for (qsizetype i = 0; i < a.size(); ++i) {
            try {
                out.push_back(Coder<T>::decode(a.at(i)));
            } catch (const DecodingError &e) {
                rethrowAt(e, QStringLiteral("[%1]").arg(i));
            }
        }
        return out;
    }
};

template<typename T>
struct Coder<QList<T>> {
    static QJsonValue encode(const QList<T> &v)
    {
        QJsonArray a;
        for (const auto &e : v)
            a.append(Coder<T>::encode(e));
        return a;
    }
    static QList<T> decode(const QJsonValue &v)
    {
        const auto a = arrayOf(v);
        QList<T> out;
        out.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            try {
                out.append(Coder<T>::decode(a.at(i)));
            } catch (const DecodingError &e) {
                rethrowAt(e, QStringLiteral("[%1]").arg(i));
            }
        }
        return out;
    }
};

// Sets are written as arrays in ascending order.
template<typename T>
struct Coder<std::set<T>> {
    static QJsonValue encode(const std::set<T> &v)
    {
        QJsonArray a;
        for (const auto &e : v)
            a.append(Coder<T>::encode(e));
        return a;
    }
    static std::set<T> decode(const QJsonValue &v)
    {
        std::set<T> out;
        for (auto &e : Coder<std::vector<T>>::decode(v))
            out.insert(std::move(e));
        return out;
    }
};

// Dictionaries keyed by text are JSON objects.
template<typename T>
struct Coder<std::map<QString, T>> {
    static QJsonValue encode(const std::map<QString, T> &v)
    {
        QJsonObject o;
        for (const auto &[k, e] : v)
            o.insert(k, Coder<T>::encode(e));
        return o;
    }
    static std::map<QString, T> decode(const QJsonValue &v)
    {
        const auto o = Coder<QJsonObject>::decode(v);
        std::map<QString, T> out;
        for (auto it = o.begin(); it != o.end(); ++it) {
            try {
                out.emplace(it.key(), Coder<T>::decode(it.value()));
            } catch (const DecodingError &e) {
                rethrowAt(e, it.key());
            }
        }
        return out;
    }
};

// An optional inside an array or as a value: null when absent.
template<typename T>
struct Coder<std::optional<T>> {
    static QJsonValue encode(const std::optional<T> &v) { return v ? Coder<T>::encode(*v) : QJsonValue(); }
    static std::optional<T> decode(const QJsonValue &v)
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        return Coder<T>::decode(v);
    }
};

// ---- reading and writing record fields ----

template<typename T>
T required(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        throw DecodingError(QStringLiteral("missing key \"%1\"").arg(key));
    try {
        return Coder<T>::decode(*it);
    } catch (const DecodingError &e) {
        rethrowAt(e, key);
    }
}

template<typename T>
std::optional<T> optional(const QJsonObject &o, const QString &key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd() || it->isNull())
        return std::nullopt;
    try {
        return Coder<T>::decode(*it);
    } catch (const DecodingError &e) {
        rethrowAt(e, key);
    }
}

[[noreturn]] void rethrowAt(const EncodingError &e, const QString &where);

template<typename T>
void put(QJsonObject &o, const QString &key, const T &value)
{
    try {
        o.insert(key, Coder<T>::encode(value));
    } catch (const EncodingError &e) {
        rethrowAt(e, key);
    }
}

template<typename T>
void put(QJsonObject &o, const QString &key, const std::optional<T> &value)
{
    if (value)
        put(o, key, *value);
}

// Whole documents. Parsing failures are DecodingError.
QJsonValue parse(const QByteArray &data);
QJsonObject parseObject(const QByteArray &data);
QByteArray serialize(const QJsonValue &value, bool indented = false);

template<typename T>
T decodeBytes(const QByteArray &data) { return Coder<T>::decode(parse(data)); }

template<typename T>
QByteArray encodeBytes(const T &value) { return serialize(Coder<T>::encode(value)); }

} // namespace qb::json
