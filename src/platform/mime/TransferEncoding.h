#pragma once

// Content-Transfer-Encoding (RFC 2045). Pure functions, any thread.

#include <QByteArray>
#include <QByteArrayView>

namespace qb::mime {

// Undoes a transfer encoding named as in a header or BODYSTRUCTURE
// ("base64", "Quoted-Printable", "7bit", "8bit", "binary", "x-uuencode"; case
// ignored). Unknown or empty names return the bytes unchanged. Damaged input
// decodes as far as it can; it never throws.
QByteArray decodeTransfer(QByteArrayView bytes, QByteArrayView encoding);

// Base64 with CRLF line breaks every 76 characters.
QByteArray encodeBase64Lines(QByteArrayView bytes);

// Quoted-printable (RFC 2045 6.7) with CRLF line breaks; input line breaks
// (LF or CRLF) become CRLF hard breaks.
QByteArray encodeQuotedPrintable(QByteArrayView bytes);

} // namespace qb::mime
