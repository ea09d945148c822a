#include "platform/base/Text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace qb::text {

namespace {

bool isWhitespaceOrNewline(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }

bool isSpaceOrTab(char32_t c) { return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

template<typename Pred>
QString trimmed(const QString &s, Pred pred)
{
    // Work on code points so that surrogate pairs are never cut.
    const auto cps = s.toUcs4();
    qsizetype begin = 0, end = cps.size();
    while (begin < end && pred(cps[begin]))
        ++begin;
    while (end > begin && pred(cps[end - 1]))
        --end;
    if (begin == 0 && end == cps.size())
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()) + begin, end - begin);
}

} // namespace

QString nfc(const QString &s) { return s.normalized(QString::NormalizationForm_C); }

bool equal(const QString &a, const QString &b) { return a == b || nfc(a) == nfc(b); }

QString trimmedWhitespaceAndNewlines(const QString &s) { return trimmed(s, isWhitespaceOrNewline); }

QString trimmedSpacesAndTabs(const QString &s) { return trimmed(s, isSpaceOrTab); }

QString caseFolded(const QString &s)
{
    const QString in = nfc(s);
    if (in.isEmpty())
        return in;
    QString out(in.size() * 3 + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                    reinterpret_cast<const UChar *>(in.constData()), int32_t(in.size()),
                                    U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return in.toCaseFolded();
    out.truncate(n);
    return nfc(out);
}

int compareIgnoringCase(const QString &a, const QString &b)
{
    const int c = caseFolded(a).compare(caseFolded(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool equalIgnoringCase(const QString &a, const QString &b) { return caseFolded(a) == caseFolded(b); }

bool containsIgnoringCase(const QString &haystack, const QString &needle)
{
    return caseFolded(haystack).contains(caseFolded(needle));
}

} // namespace qb::text
