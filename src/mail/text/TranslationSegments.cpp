/*
 * Picks the pieces of a text that are worth translating and puts the translations back in their
 * places. items() records each chosen piece under its index in the list, and merged() looks
 * translations up by that index, so both must be given the same list in the same order.
 */
#include "mail/text/TranslationSegments.h"

#include "platform/base/Text.h"
#include "platform/base/TextScan.h"

#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

namespace qb::TranslationSegments {

namespace {

// Whether some user-perceived character begins with an alphabetic scalar.
bool hasLetter(const QString &s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    while (start < s.size()) {
        if (u_hasBinaryProperty(UChar32(textscan::codePointAt(s, start)), UCHAR_ALPHABETIC))
            return true;
        finder.setPosition(start);
        const qsizetype next = finder.toNextBoundary();
        // toNextBoundary() gives -1 when there is no further boundary; without this test the loop
        // would not end.
        if (next <= start)
            break;
        start = next;
    }
    return false;
}

bool isWhiteSpaceAt(QStringView s, qsizetype i) { return u_isUWhiteSpace(UChar32(textscan::codePointAt(s, i))); }

} // namespace

QList<Item> items(const QStringList &pieces)
{
    QList<Item> out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString text = text::trimmedWhitespaceAndNewlines(pieces[i]);
        if (hasLetter(text))
            out.append(Item{i, text});
    }
    return out;
}

QStringList merged(const QStringList &pieces, const QHash<qint64, QString> &translations)
{
    QStringList out;
    out.reserve(pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const auto it = translations.constFind(i);
        if (it == translations.constEnd()) {
            out.append(pieces[i]);
            continue;
        }
        const QStringView p(pieces[i]);
        qsizetype lead = 0;
        while (lead < p.size() && isWhiteSpaceAt(p, lead))
            lead += textscan::codePointLength(p, lead);
        qsizetype trail = p.size();
        // Stops at `lead`, so a piece of nothing but white space isn't copied twice. For " Hi\n"
        // lead is 1 and trail 3, and "Hallo" becomes " Hallo\n".
        while (trail > lead) {
            qsizetype start = trail - 1;
            // Steps over a whole surrogate pair, so that the test sees a full code point.
            if (start > lead && p[start].isLowSurrogate() && p[start - 1].isHighSurrogate())
                --start;
            if (!isWhiteSpaceAt(p, start))
                break;
            trail = start;
        }
        out.append(p.first(lead).toString() + *it + p.sliced(trail).toString());
    }
    return out;
}

} // namespace qb::TranslationSegments
