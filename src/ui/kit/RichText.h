#pragma once

#include "mail/text/FormattedParagraph.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <optional>

class QTextBlock;
class QTextCursor;
class QTextDocument;
class QTextList;

namespace qb {

// How formatting lives in a QTextDocument: bold and italic in the font,
// underline and strike-out as character properties, lists as the
// document's own lists (disc for bulleted, decimal for numbered) and
// alignment in the block format, where left is the natural alignment.
namespace RichText {

bool isBold(const QTextCharFormat &format);
std::optional<FormattedParagraph::List> listKind(const QTextBlock &block);
FormattedParagraph::Alignment alignment(const QTextBlock &block);
Qt::Alignment qtAlignment(FormattedParagraph::Alignment alignment);

// The document as formatted paragraphs. A last empty paragraph outside any
// list (what a text ending in a line break leaves) is not one.
QList<FormattedParagraph> paragraphs(const QTextDocument &document);
// The same, or none when the text is empty or carries no formatting at all.
std::optional<QList<FormattedParagraph>> paragraphsIfStyled(const QTextDocument &document);
// Replaces the whole document with the paragraphs, in `font` and `colour`
// (an invalid colour leaves the text to the palette).
void restore(QTextDocument &document, const QList<FormattedParagraph> &paragraphs, const QFont &font,
             const QColor &colour);

// The character formats of the runs a selection covers, in order.
QList<QTextCharFormat> selectionFormats(const QTextCursor &cursor);

// The blocks a selection covers: a selection ending exactly at the start of
// a block does not cover it; an empty one covers its own block.
QList<QTextBlock> coveredBlocks(const QTextCursor &cursor);

} // namespace RichText

} // namespace qb
