#include "platform/base/Text.h"

#include <QRegularExpression>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

namespace qb::text {

namespace {

bool isWhitespaceOrNewline(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }

bool isSpaceOrTab(char32_t c) { return c == U'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR; }

template<typename Pred>
QString trimmed(const QString &s, Pred pred)
{
    // Steps over whole code points, so that surrogate pairs are never cut,
    // and looks only at the ends: long texts are trimmed too.
    const QChar *text = s.constData();
    qsizetype begin = 0, end = s.size();
    while (begin < end) {
        const bool pair = text[begin].isHighSurrogate() && begin + 1 < end && text[begin + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[begin], text[begin + 1]) : text[begin].unicode();
        if (!pred(c))
            break;
        begin += pair ? 2 : 1;
    }
    while (end > begin) {
        const bool pair = text[end - 1].isLowSurrogate() && end - 2 >= begin && text[end - 2].isHighSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[end - 2], text[end - 1]) : text[end - 1].unicode();
        if (!pred(c))
            break;
        end -= pair ? 2 : 1;
    }
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

} // namespace

QString nfc(const QString &s) { return s.normalized(QString::NormalizationForm_C); }

bool equal(const QString &a, const QString &b) { return a == b || nfc(a) == nfc(b); }

QString trimmedWhitespaceAndNewlines(const QString &s) { return trimmed(s, isWhitespaceOrNewline); }

QString trimmedSpacesAndTabs(const QString &s) { return trimmed(s, isSpaceOrTab); }

QString trimmedAsciiSpacesAndTabs(const QString &s)
{
    return trimmed(s, [](char32_t c) { return c == U' ' || c == U'\t'; });
}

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

namespace {
constexpr char16_t dotlessI = u'\u0131';
} // namespace

bool hasDotlessI(QStringView s) { return s.contains(QChar(dotlessI)); }

QString foldDotlessI(const QString &s)
{
    if (!hasDotlessI(s))
        return s;
    return QString(s).replace(QChar(dotlessI), QLatin1Char('i'));
}

namespace {

// The length of a length modifier and conversion at `at` ("@", "d", "ld",
// "lld"), or 0.
qsizetype conversionLength(QStringView f, qsizetype at)
{
    for (const QStringView c : {u"@", u"d", u"ld", u"lld"})
        if (f.sliced(at).startsWith(c))
            return c.size();
    return 0;
}

// One or two decimal digits at `at`, not starting with 0: the number and how
// many digits, or 0 digits.
std::pair<int, qsizetype> placeNumber(QStringView f, qsizetype at)
{
    if (at >= f.size() || f[at] < u'1' || f[at] > u'9')
        return {0, 0};
    int n = f[at].unicode() - u'0';
    if (at + 1 < f.size() && f[at + 1] >= u'0' && f[at + 1] <= u'9')
        return {n * 10 + (f[at + 1].unicode() - u'0'), 2};
    return {n, 1};
}

} // namespace

QString fillPlaceholders(QStringView format, const QStringList &values)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0; // the value the next "%@" takes
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        if (const qsizetype n = conversionLength(format, i + 1)) {
            if (next < values.size()) {
                out += values[next++];
                i += n;
                continue;
            }
            out += format[i];
            continue;
        }
        const auto [number, digits] = placeNumber(format, i + 1);
        if (digits == 0 || number > values.size()) {
            out += format[i];
            continue;
        }
        qsizetype end = i + 1 + digits;
        if (end < format.size() && format[end] == u'$') {
            const qsizetype n = conversionLength(format, end + 1);
            if (n == 0) {
                out += format[i];
                continue;
            }
            end += 1 + n;
        }
        out += values[number - 1];
        i = end - 1;
    }
    return out;
}

QString shortTime(const QLocale &locale, QTime time)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Seconds come after a separator: "HH:mm:ss", "h.mm.ss AP".
    static const QRegularExpression seconds(QStringLiteral("[^hHmaApP ]?s{1,2}(\\.z+)?"));
    format.remove(seconds);
    return locale.toString(time, format.trimmed());
}

bool isBidiControl(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Scripts whose letters join or reorder and use ZWJ and ZWNJ to say how.
bool usesJoiners(char32_t c)
{
    if (!(u_isalpha(UChar32(c)) || (U_GET_GC_MASK(UChar32(c)) & U_GC_M_MASK)))
        return false;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(c), &error);
    return U_SUCCESS(error) && script != USCRIPT_LATIN && script != USCRIPT_GREEK && script != USCRIPT_CYRILLIC
        && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN;
}

bool isPictographic(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0xFE0F;
}

// Whether an invisible character at `i` does the work it is made for
// between its neighbours, where it changes how they are drawn.
bool hasWork(const QList<uint> &cs, qsizetype i)
{
    const char32_t c = cs[i];
    const char32_t before = i > 0 ? cs[i - 1] : 0;
    const char32_t after = i + 1 < cs.size() ? cs[i + 1] : 0;
    if (c == 0x200D) // a joiner: emoji sequences, and joining scripts
        return (isPictographic(before) && isPictographic(after)) || (usesJoiners(before) && usesJoiners(after));
    if (c == 0x200C)
        return usesJoiners(before) && usesJoiners(after);
    if (c == 0xFE0E || c == 0xFE0F)
        return before && u_hasBinaryProperty(UChar32(before), UCHAR_EMOJI);
    // Other variation selectors choose a glyph of a symbol, an ideograph or
    // a letter of a joining script; after a Latin, Greek or Cyrillic letter
    // or an invisible character they do nothing.
    if ((c >= 0xFE00 && c <= 0xFE0D) || (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x180B && c <= 0x180F && c != 0x180E)) {
        const bool visible = before && !(U_GET_GC_MASK(UChar32(before)) & (U_GC_C_MASK | U_GC_Z_MASK))
            && !u_hasBinaryProperty(UChar32(before), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
        return visible && (!u_isalpha(UChar32(before)) || usesJoiners(before));
    }
    // Tags spell a subdivision's flag after the black flag.
    if (c >= 0xE0020 && c <= 0xE007F)
        return before == 0x1F3F4 || (before >= 0xE0020 && before <= 0xE007E);
    return false;
}

} // namespace

QString shownInLine(QStringView text, BidiControls controls)
{
    const QList<uint> cs = text.toUcs4();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < cs.size(); ++i) {
        const char32_t c = cs[i];
        if (isBidiControl(c)) {
            if (controls == BidiControls::marked)
                out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        const auto gc = U_GET_GC_MASK(UChar32(c));
        if ((gc & U_GC_CC_MASK) || c == 0x2028 || c == 0x2029)
            out += QLatin1Char(' ');
        else if (u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) && !hasWork(cs, i))
            out += QChar(QChar::ReplacementCharacter);
        else
            out += QChar::fromUcs4(c);
    }
    return out;
}

} // namespace qb::text
