/*
 * Converts between a QTextDocument and a list of FormattedParagraph, and tells which formats and
 * blocks a selection touches. paragraphs reads each block's list kind, alignment and text runs;
 * restore builds a document from such a list. The two mirror each other: a line break inside a
 * paragraph is '\n' in a run and a line separator in the document, and left alignment is written
 * by setting none. The functions share no state; what they need comes from the document or cursor
 * passed in.
 */
#include "ui/kit/RichText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace qb::RichText {

bool isBold(const QTextCharFormat &format)
{
    // Demi-bold counts as bold, but restore writes plain Bold, so a demi-bold run comes back a
    // little heavier.
    return format.fontWeight() >= QFont::DemiBold;
}

std::optional<FormattedParagraph::List> listKind(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return std::nullopt;
    // Any style other than the disc, circles and squares included, is read as numbered.
    return list->format().style() == QTextListFormat::ListDisc ? FormattedParagraph::List::bulleted
                                                               : FormattedParagraph::List::numbered;
}

FormattedParagraph::Alignment alignment(const QTextBlock &block)
{
    // Only the horizontal part matters. Justified text matches neither test below and is read as
    // left.
    const Qt::Alignment a = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        return FormattedParagraph::Alignment::center;
    if ((a & Qt::AlignRight) || (a & Qt::AlignTrailing && !(a & Qt::AlignLeft)))
        return FormattedParagraph::Alignment::right;
    return FormattedParagraph::Alignment::left;
}

Qt::Alignment qtAlignment(FormattedParagraph::Alignment alignment)
{
    switch (alignment) {
    case FormattedParagraph::Alignment::center: return Qt::AlignHCenter;
    case FormattedParagraph::Alignment::right: return Qt::AlignRight;
    case FormattedParagraph::Alignment::left: break;
    }
    return Qt::AlignLeading;
}

namespace {

FormattedRun runOf(const QTextCharFormat &f, const QString &text)
{
    return FormattedRun{text, isBold(f), f.fontItalic(), f.fontUnderline(), f.fontStrikeOut()};
}

FormattedParagraph paragraphOf(const QTextBlock &block)
{
    FormattedParagraph p;
    p.list = listKind(block);
    p.alignment = alignment(block);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        QString text = fragment.text();
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        FormattedRun run = runOf(fragment.charFormat(), text);
        // Qt starts a new fragment at any change of format, even one a run does not carry, such as
        // colour. Neighbours that look the same to sameLook are joined into one run.
        if (!p.runs.isEmpty() && p.runs.last().sameLook(run))
            p.runs.last().text += run.text;
        else
            p.runs.append(run);
    }
    // The paragraph's own line breaks at its end are not text.
    while (!p.runs.isEmpty()) {
        // Works backwards across runs: "Hi\n" followed by "\n" first loses the emptied second run,
        // then becomes "Hi". A paragraph of nothing but line breaks ends up with no runs.
        QString &last = p.runs.last().text;
        while (last.endsWith(QLatin1Char('\n')))
            last.chop(1);
        if (!last.isEmpty())
            break;
        p.runs.removeLast();
    }
    return p;
}

} // namespace

QList<FormattedParagraph> paragraphs(const QTextDocument &document)
{
    QList<FormattedParagraph> out;
    if (document.isEmpty())
        return out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        out.append(paragraphOf(block));
    const QTextBlock last = document.lastBlock();
    // Drops one paragraph at most: "a", "" and "" become "a" and "". An empty item in a list
    // stays, since its bullet or number shows.
    if (out.size() > 1 && last.text().isEmpty() && !last.textList())
        out.removeLast();
    return out;
}

std::optional<QList<FormattedParagraph>> paragraphsIfStyled(const QTextDocument &document)
{
    if (document.isEmpty())
        return std::nullopt;
    const QList<FormattedParagraph> all = paragraphs(document);
    // The first list, alignment or styled run decides, and the whole list is returned, plain
    // paragraphs included.
    for (const auto &p : all) {
        if (p.list || p.alignment != FormattedParagraph::Alignment::left)
            return all;
        for (const auto &run : p.runs) {
            if (!run.isPlain())
                return all;
        }
    }
    return std::nullopt;
}

void restore(QTextDocument &document, const QList<FormattedParagraph> &paragraphs, const QFont &font,
             const QColor &colour)
{
    document.clear();
    QTextCursor cursor(&document);
    // The inserts form a single undo step, and the layout catches up once at the end. The clear()
    // before it has already emptied the undo history.
    cursor.beginEditBlock();
    QTextCharFormat base;
    base.setFont(font);
    if (colour.isValid())
        base.setForeground(colour);
    QTextList *current = nullptr;
    std::optional<FormattedParagraph::List> previousKind;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const FormattedParagraph &p = paragraphs[i];
        QTextBlockFormat blockFormat;
        if (p.alignment != FormattedParagraph::Alignment::left)
            blockFormat.setAlignment(qtAlignment(p.alignment));
        // A cleared document still has one empty block. The first paragraph takes that one over;
        // inserting a block for it would leave a blank line on top.
        if (i == 0)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat, base);
        // Gives a paragraph without runs the right font too, and with it its line height.
        cursor.setBlockCharFormat(base);
        if (p.list) {
            // Neighbours of one kind share a list, so numbering runs on. Bulleted, bulleted,
            // numbered, plain, numbered makes three lists, and the last one starts again at 1.
            if (current && i > 0 && previousKind == p.list) {
                current->add(cursor.block());
            } else {
                QTextListFormat lf;
                lf.setStyle(*p.list == FormattedParagraph::List::bulleted ? QTextListFormat::ListDisc
                                                                          : QTextListFormat::ListDecimal);
                current = cursor.createList(lf);
            }
        } else {
            current = nullptr;
        }
        previousKind = p.list;
        for (const FormattedRun &run : p.runs) {
            // Each run starts from the base format, so nothing carries over from the run before.
            // Weight and slant are set either way, so a bold `font` does not make plain runs bold.
            QTextCharFormat f = base;
            f.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(run.italic);
            f.setFontUnderline(run.underline);
            f.setFontStrikeOut(run.strikethrough);
            QString text = run.text;
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            cursor.insertText(text, f);
        }
    }
    cursor.endEditBlock();
}

QList<QTextCharFormat> selectionFormats(const QTextCursor &cursor)
{
    QList<QTextCharFormat> formats;
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    for (QTextBlock b = cursor.document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            // Both ranges exclude their end. For a selection from 5 to 8, a fragment covering 0 to
            // 5 is left out and one covering 5 to 10 is taken. An empty selection inside a
            // fragment yields that fragment's format; at the start of a block it yields nothing.
            if (frag.position() + frag.length() > start && frag.position() < end)
                formats.append(frag.charFormat());
        }
    }
    return formats;
}

QList<QTextBlock> coveredBlocks(const QTextCursor &cursor)
{
    QTextDocument *doc = cursor.document();
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    QList<QTextBlock> blocks;
    QTextBlock block = doc->findBlock(start);
    // The first block is added before the end is tested, which is how an empty selection gets its
    // own block. With blocks at 0 and 6, a selection from 0 to 6 covers just the first.
    while (block.isValid()) {
        blocks.append(block);
        block = block.next();
        if (!block.isValid() || block.position() >= end)
            break;
    }
    return blocks;
}

} // namespace qb::RichText
