/*
 * Turns JSON values into typed values and back, refusing a wrong type or range by exception. The
 * scalar decoders check the value's type first, since Qt's own conversions quietly return a
 * default on a mismatch, and then the content. Errors gain their place while they travel outward:
 * each rethrowAt call puts one more key or index in front of the detail. Whole documents may also
 * be a bare scalar at the top.
 */
#include "platform/base/Json.h"

#include <cmath>
#include <limits>

namespace qb::json {

namespace {

const char *typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "a boolean";
    case QJsonValue::Double: return "a number";
    case QJsonValue::String: return "a string";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    case QJsonValue::Undefined: return "nothing";
    }
    return "?";
}

} // namespace

// Does not return: the decoders call it without an else and read the value right after.
void typeMismatch(const char *expected, const QJsonValue &got)
{
    throw DecodingError(QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), QLatin1String(typeName(got))));
}

void rethrowAt(const DecodingError &e, const QString &where)
{
    // Builds a path such as `accounts[2]: imap: missing key "host"`.
    const auto inner = e.detail();
    // An index joins its key directly: "accounts" before "[2]: imap" gives "accounts[2]: imap",
    // while any other detail is set off by a colon.
    throw DecodingError(where + (inner.startsWith(QLatin1Char('[')) ? QString() : QStringLiteral(": ")) + inner);
}

void rethrowAt(const EncodingError &e, const QString &where)
{
    throw EncodingError(where + QStringLiteral(": ") + e.detail());
}

QJsonValue encodeFinite(double v)
{
    if (!std::isfinite(v))
        throw EncodingError(QStringLiteral("%1 is not a number JSON can hold").arg(v));
    return v;
}

bool Coder<bool>::decode(const QJsonValue &v)
{
    if (!v.isBool())
        typeMismatch("a boolean", v);
    return v.toBool();
}

QString Coder<QString>::decode(const QJsonValue &v)
{
    if (!v.isString())
        typeMismatch("a string", v);
    return v.toString();
}

double Coder<double>::decode(const QJsonValue &v)
{
    if (!v.isDouble())
        typeMismatch("a number", v);
    return v.toDouble();
}

qint64 decodeInteger(const QJsonValue &v, qint64 min, qint64 max)
{
    if (!v.isDouble())
        typeMismatch("an integer", v);
    // Qt keeps integral JSON numbers that fit in 64 bits as exact integers.
    const auto variant = v.toVariant();
    qint64 n = 0;
    if (variant.typeId() == QMetaType::LongLong) {
        n = variant.toLongLong();
    } else {
        const double d = v.toDouble();
        // The upper bound is excluded because 2^63 does not fit qint64, while -2^63 does. The
        // check has to precede the cast, which is undefined outside that range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw DecodingError(QStringLiteral("number %1 is not an integer of the expected size").arg(d));
        n = qint64(d);
    }
    // The caller passes the limits of its own type, so 200 for a signed 8-bit field stops here
    // rather than wrapping to -56 in the caller's cast.
    if (n < min || n > max)
        throw DecodingError(QStringLiteral("integer %1 out of range").arg(n));
    return n;
}

quint64 decodeUInt64(const QJsonValue &v)
{
    if (!v.isDouble())
        typeMismatch("an integer", v);
    const auto variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        const auto n = variant.toLongLong();
        // The cast below would turn a negative into a huge value: -1 would become
        // 18446744073709551615.
        if (n < 0)
            throw DecodingError(QStringLiteral("integer %1 out of range").arg(n));
        return quint64(n);
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d) || d < 0 || d > 18446744073709551616.0)
        throw DecodingError(QStringLiteral("number %1 is not an unsigned 64-bit integer").arg(d));
    // Above the signed range Qt keeps only a double; the largest value (a
    // common "no limit" marker) rounds up to 2^64 and must still read back.
    if (d == 18446744073709551616.0)
        return std::numeric_limits<quint64>::max();
    return quint64(d);
}

QJsonValue Coder<QUuid>::encode(const QUuid &v) { return v.toString(QUuid::WithoutBraces).toUpper(); }

QUuid Coder<QUuid>::decode(const QJsonValue &v)
{
    const auto text = Coder<QString>::decode(v);
    // Only the plain 8-4-4-4-12 form, as the records write it. QUuid reads
    // bad text as the nil UUID, which is itself a valid value.
    static const QString nil = QStringLiteral("00000000-0000-0000-0000-000000000000");
    const QUuid id = QUuid::fromString(text);
    // A nil result counts as genuine only if the text is the nil UUID itself. The length check
    // turns away the braced form, which has 38 characters. Lower-case digits are accepted although
    // encode writes upper case.
    if (text.size() != 36 || (id.isNull() && text != nil))
        throw DecodingError(QStringLiteral("invalid UUID \"%1\"").arg(text));
    return id;
}

QByteArray Coder<QByteArray>::decode(const QJsonValue &v)
{
    const auto text = Coder<QString>::decode(v).toLatin1();
    // Without the abort option Qt skips characters outside the alphabet, and damaged text would
    // decode to wrong bytes.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw DecodingError(QStringLiteral("invalid base64 data"));
    return *result;
}

QUrl Coder<QUrl>::decode(const QJsonValue &v)
{
    const auto text = Coder<QString>::decode(v);
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        throw DecodingError(QStringLiteral("invalid URL"));
    return url;
}

QJsonObject Coder<QJsonObject>::decode(const QJsonValue &v)
{
    if (!v.isObject())
        typeMismatch("an object", v);
    return v.toObject();
}

QJsonArray arrayOf(const QJsonValue &v)
{
    if (!v.isArray())
        typeMismatch("an array", v);
    return v.toArray();
}

QJsonValue parse(const QByteArray &data)
{
    // QJsonDocument only takes objects and arrays at the top; wrap to allow any value.
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson("[" + data + "]", &error);
    // The size check catches text that is valid only inside the added brackets: empty input gives
    // no element and "1,2" gives two.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw DecodingError(QStringLiteral("malformed JSON: %1").arg(error.errorString()));
    return doc.array().at(0);
}

QJsonObject parseObject(const QByteArray &data) { return Coder<QJsonObject>::decode(parse(data)); }

QByteArray serialize(const QJsonValue &value, bool indented)
{
    const auto format = indented ? QJsonDocument::Indented : QJsonDocument::Compact;
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(format);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(format);
    // A scalar is written as a one-element array and then loses the brackets. This needs the
    // compact form, whatever the caller asked for, as indentation would leave line breaks around
    // the value.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace qb::json
