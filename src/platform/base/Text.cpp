#include "platform/base/Text.h"

#include <QRegularExpression>

#include <unicode/uchar.h>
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

} // namespace qb::text
