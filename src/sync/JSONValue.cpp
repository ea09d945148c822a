/*
 * Three recursive walks over JSON trees do the work here: one turns numbers into doubles on the
 * way in, one compares two trees, and one looks for numbers that JSON text cannot hold. from()
 * runs the first, so what it builds needs no converting later; equality and isFinite() run the
 * other two on the held value. strings() and member() look one level down and return none when the
 * shape does not fit.
 */
#include "sync/JSONValue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

namespace qb {

namespace {

QJsonValue normalized(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return QJsonValue(v.toDouble());
    case QJsonValue::Array: {
        QJsonArray out;
        for (const auto &e : v.toArray())
            out.append(normalized(e));
        return out;
    }
    case QJsonValue::Object: {
        QJsonObject out;
        const auto o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            out.insert(it.key(), normalized(it.value()));
        return out;
    }
    case QJsonValue::Undefined:
        return QJsonValue::Null;
    default:
        return v;
    }
}

// Types must match before values count, so 1 differs from "1" and false from null; only Undefined
// is taken as null.
bool same(const QJsonValue &a, const QJsonValue &b)
{
    const auto ta = a.isUndefined() ? QJsonValue::Null : a.type();
    const auto tb = b.isUndefined() ? QJsonValue::Null : b.type();
    if (ta != tb)
        return false;
    switch (ta) {
    case QJsonValue::Null:
        return true;
    case QJsonValue::Bool:
        return a.toBool() == b.toBool();
    case QJsonValue::Double:
        return a.toDouble() == b.toDouble(); // 0 == -0; a NaN equals nothing
    case QJsonValue::String: {
        const auto sa = a.toString();
        const auto sb = b.toString();
        // An é stored as U+00E9 equals e followed by U+0301. The plain comparison comes first and
        // spares equal texts the normalizing.
        return sa == sb || sa.normalized(QString::NormalizationForm_C) == sb.normalized(QString::NormalizationForm_C);
    }
    case QJsonValue::Array: {
        const auto xa = a.toArray();
        const auto xb = b.toArray();
        if (xa.size() != xb.size())
            return false;
        for (qsizetype i = 0; i < xa.size(); ++i)
            if (!same(xa.at(i), xb.at(i)))
                return false;
        return true;
    }
    case QJsonValue::Object: {
        const auto oa = a.toObject();
        const auto ob = b.toObject();
        // With equal sizes and unique keys, finding each key of one object in the other is enough.
        // Key order plays no part.
        if (oa.size() != ob.size())
            return false;
        for (auto it = oa.begin(); it != oa.end(); ++it) {
            const auto other = ob.constFind(it.key());
            if (other == ob.constEnd() || !same(it.value(), other.value()))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool finite(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Double:
        return std::isfinite(v.toDouble());
    case QJsonValue::Array:
        for (const auto &e : v.toArray())
            if (!finite(e))
                return false;
        return true;
    case QJsonValue::Object: {
        const auto o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!finite(it.value()))
                return false;
        return true;
    }
    default:
        return true;
    }
}

} // namespace

JSONValue JSONValue::from(const QJsonValue &value)
{
    return JSONValue(normalized(value));
}

std::optional<QStringList> JSONValue::strings() const
{
    if (!m_value.isArray())
        return std::nullopt;
    QStringList out;
    for (const auto &e : m_value.toArray()) {
        // One other element rejects the whole array: ["a", 1] gives none, while [] gives an empty
        // list.
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<JSONValue> JSONValue::member(const QString &name) const
{
    if (!m_value.isObject())
        return std::nullopt;
    const auto o = m_value.toObject();
    // The lookup by iterator keeps a missing member (none) apart from one that holds null.
    const auto it = o.constFind(name);
    if (it == o.constEnd())
        return std::nullopt;
    return JSONValue(it.value());
}

bool JSONValue::isFinite() const
{
    return finite(m_value);
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    return same(a.m_value, b.m_value);
}

} // namespace qb
