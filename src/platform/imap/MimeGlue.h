#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace qb::imap::mime {

// RFC 2047 words in a header text decoded; raw 8-bit text read as UTF-8
// (else Windows-1252).
QString decodeHeaderText(QByteArrayView raw);
// RFC 5322 date; nothing when unreadable.
std::optional<QDateTime> parseDate(QByteArrayView raw);
// Bytes in a named charset; nothing when the charset is unknown or the bytes don't fit it.
std::optional<QString> decodeCharset(QByteArrayView bytes, const QString &charset);

} // namespace qb::imap::mime
