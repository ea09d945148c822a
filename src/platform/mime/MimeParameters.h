#pragma once

// Content-Type / Content-Disposition parameters with RFC 2231 continuations,
// charsets and languages, and the RFC 2047 words that many mailers put into
// quoted file names. Pure functions, any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

namespace qb::mime {

// Parameters as they stand on the wire, name and raw value (quotes removed,
// escapes undone), in order.
using RawParameters = QList<QPair<QByteArray, QByteArray>>;
// Decoded parameters keyed by lower-case name ("filename", "charset").
using Parameters = QMap<QByteArray, QString>;

// Joins "name*0*", "name*1", ... continuations in numeric order, decodes
// "name*=charset'lang'%xx" values in their charset and plain values with RFC
// 2047 words or undeclared 8-bit text. An extended value wins over a plain
// one of the same name. Never fails.
Parameters decodeParameters(const RawParameters &raw);

// Splits a header value such as `text/plain; charset="utf-8"; format=flowed`
// into its leading token (lower-cased, "text/plain") and raw parameters.
// Tolerates missing semicolons' neighbours, stray quotes and empty pieces.
struct HeaderValue {
    QByteArray token;
    RawParameters parameters;
};
HeaderValue parseHeaderValue(QByteArrayView value);

// Writes `name=value` for an outgoing header: a token or quoted string when
// ASCII, else RFC 2231 `name*=utf-8''%xx` (continued when long).
QByteArray encodeParameter(QByteArrayView name, const QString &value);

} // namespace qb::mime
