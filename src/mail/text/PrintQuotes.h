#pragma once

#include <QString>
#include <optional>

namespace qb {

// Quoted history left out of a message for printing and the screenshot
// page, keeping the form of the rest.
namespace PrintQuotes {

// The HTML without its quoted history: from an Outlook reply block on,
// cited blockquotes, the quote containers mailers wrap history in, and
// quotes an attribution line introduces. The HTML as given when nothing
// but quotes would be left.
QString removingQuotedHistory(const QString &html);
// The HTML without every blockquote that an attribution line introduces,
// and without that attribution; unchanged when there is none.
QString removingAttributedQuotes(const QString &html);
// Where the attribution that ends just before `position` begins.
std::optional<qsizetype> attributionStart(const QString &html, qsizetype position);
// A plain body without its quote header block and ">" lines; the whole text
// when nothing would be left.
QString removingPlainQuotes(const QString &text);

} // namespace PrintQuotes

} // namespace qb
