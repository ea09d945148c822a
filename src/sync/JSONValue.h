#pragma once

#include <QJsonValue>
#include <QStringList>
#include <optional>

namespace qb {

// A free JSON value as sync carries it. There is no integer case: every
// number reads as a double. Equality compares numbers as doubles and text by
// canonical equivalence, so two devices that wrote the same value agree.
class JSONValue {
public:
    JSONValue() = default; // null
    // Takes any JSON value, turning integers into doubles all the way down.
    static JSONValue from(const QJsonValue &value);

    const QJsonValue &json() const { return m_value; }
    bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }

    // The strings of an array made only of strings; none otherwise.
    std::optional<QStringList> strings() const;
    // The member of an object; none for a missing member or a non-object.
    std::optional<JSONValue> member(const QString &name) const;

    // A value holding a NaN or infinity cannot be written.
    bool isFinite() const;

    friend bool operator==(const JSONValue &a, const JSONValue &b);

private:
    explicit JSONValue(QJsonValue v) : m_value(std::move(v)) {}
    QJsonValue m_value = QJsonValue::Null;
};

} // namespace qb
