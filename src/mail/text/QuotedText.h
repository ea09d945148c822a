#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

class TextPattern;

// A message's new text: what the sender wrote, without quoted history,
// forwarded headers and signatures. Pure functions on strings; any thread.
namespace QuotedText {

// The new text of a message from its HTML body (nothing for a plain
// message) and its plain body. Holds link marks where the HTML had links.
// Empty only when nothing but blank lines and rules is left anywhere.
QString messageNewText(const std::optional<QString> &html, const QString &text);

// Removes every element of `tag` (with its content, nested ones of the same
// tag counted) whose opening tag meets `condition`, a pattern fragment put
// right after the tag name. An element left open runs to the end.
QString removingHTMLElements(const QString &html, const QString &tag, const QString &condition = {});

// The index of the line where quoted or forwarded text begins, if any.
std::optional<qsizetype> quoteHeaderLine(const QStringList &lines);
// Trailing spaces off each line, blank and rule lines off the end, blank
// lines off the start, at most one empty line in a row.
QString tidyText(const QString &text);
// Blank, or more than three of "_", "-" and "=" only.
bool isBlankOrRuleLine(QStringView line);

QString removingHiddenElements(const QString &html);
QString newTextFromHTML(const QString &html);
QString newTextFromPlainText(const QString &text);

// Whether one of the attribution patterns ("On … wrote:") matches `text`.
bool isAttribution(const QString &text);
// The Outlook reply container pattern (case-insensitive).
const TextPattern &outlookReplyContainer();

// Carriage returns to line feeds, no-break spaces to spaces.
QString normalisedLineBreaks(QString text);

} // namespace QuotedText

} // namespace qb
