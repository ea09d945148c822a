/*
 * Folds text for search and finds a query at word starts; the match test folds its text by the
 * same steps as the query, so the two can be compared directly.
 */
#include "mail/store/SearchFolding.h"

#include <QChar>

namespace qb {

namespace {

void appendFolded(QString &out, QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80) {
        out.append(u >= 'A' && u <= 'Z' ? QChar(u + ('a' - 'A')) : c);
        return;
    }
    // Taken apart recursively: "é" becomes "e" plus an accent, which the mark check below then
    // drops.
    if (c.decompositionTag() == QChar::Canonical) {
        for (QChar d : c.decomposition())
            appendFolded(out, d);
        return;
    }
    if (c.category() == QChar::Mark_NonSpacing)
        return;
    out.append(c.toCaseFolded());
}

} // namespace

QString foldForSearch(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        appendFolded(out, c);
    return out;
}

bool containsFoldedWord(const QString &foldedQuery, QStringView text)
{
    if (foldedQuery.isEmpty())
        return false;
    const QString folded = foldForSearch(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = folded.indexOf(foldedQuery, from);
        if (at < 0)
            return false;
        if (at == 0 || !folded.at(at - 1).isLetterOrNumber())
            return true;
        // A hit inside a word isn't the end: "art" in "cart art" is refused at 1 and accepted at
        // 5.
        from = at + 1;
    }
}

} // namespace qb
