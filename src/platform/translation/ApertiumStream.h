#pragma once

#include <QString>

namespace qb::ApertiumStream {

// Plain text as Apertium's stream format carries it, as its text
// deformatter writes it: the format's own characters escaped, every blank
// but a single space kept aside in brackets (so that line breaks come back
// where they were), and a sentence end marked before paragraph breaks and
// at the end, which the way back takes out again.
QString fromText(const QString &text);

// What the pipeline gives back, as plain text again: the marks taken out,
// the blanks put back, the escapes undone. Never markup: the caller gets
// characters to show as they are.
QString toText(const QString &stream);

} // namespace qb::ApertiumStream
