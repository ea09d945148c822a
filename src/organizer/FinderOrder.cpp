/*
 * Orders two names with one comparison used twice: first on case-folded copies, then, if those
 * tie, on the names as given. It walks both strings together, taking a run of digits as one number
 * and other characters by their UTF-16 code.
 */
#include "organizer/FinderOrder.h"

#include <QString>

namespace qb {

namespace {

int compareFolded(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar x = a[i], y = b[j];
        if (x.isDigit() && y.isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // By value: leading zeros aside, the longer run is larger.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si].digitValue() == 0)
                ++si;
            while (sj + 1 < ej && b[sj].digitValue() == 0)
                ++sj;
            // "file 10" against "file 9" sets 2 digits against 1, so 10 is larger, without an
            // integer that a long run could overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k].digitValue() != b[sj + k].digitValue())
                    return a[si + k].digitValue() < b[sj + k].digitValue() ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (x != y)
            return x.unicode() < y.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

int finderCompare(QStringView a, QStringView b)
{
    const QString fa = a.toString().toCaseFolded();
    const QString fb = b.toString().toCaseFolded();
    if (const int c = compareFolded(fa, fb))
        return c;
    // "a" and "A" tie above, and "A" comes first here. "a07" and "a7" tie both times, so 0 does
    // not mean identical text.
    return compareFolded(a, b);
}

} // namespace qb
