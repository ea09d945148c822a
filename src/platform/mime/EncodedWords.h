#pragma once

// RFC 2047 encoded words in header fields. Pure functions, any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qb::mime {

// Decodes a header value (unstructured text such as Subject, or a display
// name) into text: encoded words in any charset ("=?utf-8?B?...?=", also with
// an RFC 2231 language "=?utf-8*en?Q?...?="), white space between adjacent
// encoded words dropped, a multi-byte character split over two words joined
// again. Words that are malformed stay as written; an unknown charset decodes
// with the fallbacks of decodeCharset; undeclared 8-bit bytes are read as
// UTF-8 or Windows-1252. Folding line breaks are unfolded. Never fails.
QString decodeEncodedWords(QByteArrayView value);

// Encodes text for an unstructured header field (Subject): ASCII text stays
// as is, otherwise UTF-8 encoded words; folded to lines of at most 78
// characters assuming the value starts after `fieldName` and ": ".
QByteArray encodeUnstructured(const QString &text, QByteArrayView fieldName);

// Encodes a display name as a phrase (RFC 5322): an atom sequence or quoted
// string when ASCII, else UTF-8 encoded words.
QByteArray encodePhrase(const QString &name);

} // namespace qb::mime
