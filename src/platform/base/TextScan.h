#pragma once

// Small scanning primitives shared by the HTML-to-text rules. Each is
// written so that a pass over a text stays linear in its length.

#include <QString>
#include <QStringView>

namespace qb::textscan {

// The code point at `i` (a lone surrogate stands for itself).
char32_t codePointAt(QStringView s, qsizetype i);
// Code units taken by the code point at `i`.
inline qsizetype codePointLength(QStringView s, qsizetype i)
{
    return (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
}

// Unicode White_Space (also what a regular expression's \s matches).
bool isSpace(char32_t c);
// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029.
inline bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// Unicode space separators and tab.
bool isSpaceOrTab(char32_t c);
// Letters, marks, decimal digits, connector punctuation, ZWNJ and ZWJ.
bool isWordChar(char32_t c);
// A regular expression's \b at `pos`: combining and format characters
// never start a boundary and are skipped when looking back.
bool isWordBoundary(QStringView s, qsizetype pos);

// Compares code unit by code unit under simple case folding; `lower` is
// ASCII lower case.
inline bool matchesAt(QStringView s, qsizetype pos, QLatin1StringView lower)
{
    if (pos < 0 || pos + lower.size() > s.size())
        return false;
    const QChar *p = s.data() + pos;
    for (qsizetype k = 0; k < lower.size(); ++k) {
        char16_t u = p[k].unicode();
        const char16_t want = char16_t(uchar(lower.data()[k]));
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z')
                u = char16_t(u + ('a' - 'A'));
            if (u != want)
                return false;
        } else if (QChar::toCaseFolded(u) != want) {
            return false;
        }
    }
    return true;
}
// First position >= from where `lower` matches, letter case ignored; -1 when none.
qsizetype indexOfIgnoringCase(QStringView s, QLatin1StringView lower, qsizetype from = 0);
// Case-sensitive.
inline bool matchesExactlyAt(QStringView s, qsizetype pos, QLatin1StringView needle)
{
    return pos >= 0 && pos + needle.size() <= s.size() && s.sliced(pos, needle.size()) == needle;
}

// Code units of the first `clusters` user-perceived characters (extended
// grapheme clusters); the whole length when the text is shorter. Reads
// only as far as it counts.
qsizetype graphemePrefixLength(QStringView s, qsizetype clusters);
inline QString graphemePrefix(const QString &s, qsizetype clusters)
{
    const auto n = graphemePrefixLength(s, clusters);
    return n == s.size() ? s : s.left(n);
}

// Splits at white space, drops the empty pieces and joins with one space.
QString collapseWhiteSpace(QStringView s);

// First position >= from where `pred(pos)` holds, for queries whose
// `from` never decreases: each code unit is looked at once per finder.
template<typename Pred>
class ForwardFinder {
public:
    ForwardFinder(qsizetype size, Pred pred) : m_size(size), m_pred(pred) {}
    // -1 when there is none.
    qsizetype find(qsizetype from)
    {
        if (m_none && from >= m_noneFrom)
            return -1;
        if (m_found >= from)
            return m_found;
        for (qsizetype i = std::max(from, m_scanned); i < m_size; ++i) {
            if (m_pred(i)) {
                m_found = i;
                m_scanned = i + 1;
                return i;
            }
        }
        m_none = true;
        m_noneFrom = from;
        m_scanned = m_size;
        return -1;
    }

private:
    qsizetype m_size;
    Pred m_pred;
    qsizetype m_found = -1;
    qsizetype m_scanned = 0;
    bool m_none = false;
    qsizetype m_noneFrom = 0;
};

template<typename Pred>
ForwardFinder<Pred> makeFinder(qsizetype size, Pred pred) { return ForwardFinder<Pred>(size, pred); }

} // namespace qb::textscan
