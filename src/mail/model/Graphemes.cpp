/*
 * Splits or cuts text at grapheme boundaries, so that a surrogate pair or a letter with its
 * combining accent stays whole.
 */
#include "mail/model/Graphemes.h"

#include <QTextBoundaryFinder>

namespace qb {

std::vector<QStringView> graphemes(QStringView text)
{
    std::vector<QStringView> out;
    if (text.isEmpty())
        return out;
    // A cluster has at least one code unit, so this is room enough.
    out.reserve(std::size_t(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= start)
            break;
        out.push_back(text.mid(start, next - start));
        start = next;
        if (start >= text.size())
            break;
    }
    if (start < text.size())
        out.push_back(text.mid(start));
    return out;
}

QString firstGraphemes(const QString &text, qsizetype count)
{
    // No more code units than count means no more clusters either, so the finder isn't needed.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0, end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // The text ran out before count clusters were seen.
        if (next < 0)
            return text;
        end = next;
        ++seen;
    }
    return text.left(end);
}

} // namespace qb
