/*
 * Splits a plain-text body into runs of lines with the same quote depth and writes such blocks
 * back with their markers. The same text always gives the same blocks, which lets a caller replace
 * texts by position between the two calls.
 */
#include "mail/text/PlainTextBody.h"

namespace qb::PlainTextBody {

namespace {

bool isLineBreak(QChar c)
{
    // The range takes in the carriage return that "\r\n" leaves at the end of a line.
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedLineBreaks(const QString &s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isLineBreak(s[from]))
        ++from;
    while (to > from && isLineBreak(s[to - 1]))
        --to;
    return s.sliced(from, to - from);
}

} // namespace

QList<Block> blocks(const QString &text)
{
    QList<Block> merged;
    for (const auto &line : QStringView(text).split(u'\n')) {
        int depth = 0;
        QStringView content = line;
        // One space after each marker belongs to it, so ">> a" and "> > a" both give depth 2 and
        // "a".
        while (content.startsWith(u'>')) {
            ++depth;
            content = content.sliced(1);
            if (content.startsWith(u' '))
                content = content.sliced(1);
        }
        if (!merged.isEmpty() && merged.last().depth == depth) {
            merged.last().text += u'\n';
            merged.last().text += content;
        } else {
            merged.append(Block{depth, content.toString()});
        }
    }
    QList<Block> out;
    out.reserve(merged.size());
    for (auto &block : merged) {
        // Only quotes lose blank edges or vanish when empty; unquoted text keeps its spacing.
        if (block.depth > 0) {
            block.text = trimmedLineBreaks(block.text);
            if (block.text.isEmpty())
                continue;
        }
        out.append(std::move(block));
    }
    return out;
}

QString quotedText(const QList<Block> &blocks)
{
    QStringList parts;
    parts.reserve(blocks.size());
    for (const auto &block : blocks) {
        // Depth 2 gives "> > ", on empty lines too.
        const QString prefix = QStringLiteral("> ").repeated(block.depth);
        QStringList lines;
        for (const auto &line : QStringView(block.text).split(u'\n'))
            lines.append(prefix + line.toString());
        parts.append(lines.join(u'\n'));
    }
    return parts.join(u'\n');
}

} // namespace qb::PlainTextBody
