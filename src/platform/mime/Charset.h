#pragma once

// Charset decoding of message text. Every function here is pure and safe to
// call from any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace qb::mime {

// Decodes `bytes` in `charset` (any name or alias a mailer writes: "latin1",
// "ks_c_5601-1987", "utf8", ...). Never fails: when the charset is unknown or
// the bytes are not valid in it, falls back to UTF-8, then Windows-1252, then
// ISO-8859-1, so no text is lost. An empty charset means UTF-8.
QString decodeCharset(QByteArrayView bytes, QByteArrayView charset);

// Strict form: nothing when the charset is unknown or any byte is invalid in it.
std::optional<QString> decodeCharsetStrict(QByteArrayView bytes, QByteArrayView charset);

// Whether `charset` names a character set we can decode.
bool isKnownCharset(QByteArrayView charset);

// True when no byte has the high bit set.
bool isAscii(QByteArrayView bytes);

// A blank or line break between the tokens of a header.
inline bool isHeaderSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Raw header bytes that may hold undeclared 8-bit text: UTF-8 when valid,
// else Windows-1252.
QString decodeUndeclared(QByteArrayView bytes);

} // namespace qb::mime
