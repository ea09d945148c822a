/*
 * Classifies code points and, on top of that, tests word boundaries, searches without regard to
 * case, counts grapheme clusters and collapses white space. ASCII is mostly settled by plain
 * comparisons and the rest by ICU properties. Positions are UTF-16 code-unit offsets, and
 * surrogate pairs are decoded through codePointAt. Cluster counting also uses a break iterator
 * kept per thread, which it attaches to the text when first needed and detaches before it returns.
 */
#include "platform/base/TextScan.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>

namespace qb::textscan {

// `i` must be below the size; there is no check. D83D DE00 gives U+1F600 when read at its first
// unit, but the lone DE00 when read at its second.
char32_t codePointAt(QStringView s, qsizetype i)
{
    const char16_t u = s[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
        return QChar::surrogateToUcs4(u, s[i + 1].unicode());
    return u;
}

bool isSpace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    // Between ASCII and U+2000 these three are the only white space, so other letters skip the ICU
    // lookup.
    if (c < 0x2000 && c != 0x85 && c != 0xA0 && c != 0x1680)
        return false;
    return u_isUWhiteSpace(UChar32(c));
}

bool isSpaceOrTab(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || c == '\t';
    // The line and paragraph separators have categories of their own and so do not count; U+00A0
    // does.
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool isWordChar(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // The joiners are format characters, which the property tests below would miss.
    if (c == 0x200C || c == 0x200D)
        return true;
    const auto mask = U_GET_GC_MASK(UChar32(c));
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)
           || (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

namespace {

bool isCombiningOrFormat(char32_t c)
{
    if (c < 0x80)
        return false;
    return u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR;
}

} // namespace

// True when exactly one side is a word character; both ends of the text count as non-word. In
// "ab", position 2 has 'b' before and nothing after, so it is a boundary. An empty text has none.
bool isWordBoundary(QStringView s, qsizetype pos)
{
    bool here = false;
    if (pos < s.size()) {
        const char32_t c = codePointAt(s, pos);
        if (isCombiningOrFormat(c))
            return false;
        here = isWordChar(c);
    }
    bool before = false;
    qsizetype i = pos;
    while (i > 0) {
        --i;
        // Moves to the first half of a pair, so that the whole code point is decoded.
        if (QChar::isLowSurrogate(s[i].unicode()) && i > 0 && QChar::isHighSurrogate(s[i - 1].unicode()))
            --i;
        const char32_t c = codePointAt(s, i);
        // The base character decides: after "e" and U+0301 the mark is skipped and "e" makes
        // `before` true.
        if (!isCombiningOrFormat(c)) {
            before = isWordChar(c);
            break;
        }
    }
    return here != before;
}

qsizetype indexOfIgnoringCase(QStringView s, QLatin1StringView lower, qsizetype from)
{
    if (lower.isEmpty())
        return from <= s.size() ? from : -1;
    const char16_t first = char16_t(uchar(lower.data()[0]));
    for (qsizetype i = std::max<qsizetype>(from, 0); i + lower.size() <= s.size(); ++i) {
        const char16_t u = s[i].unicode();
        // A cheap test of the first unit before the full comparison. Units from 0x80 up pass
        // because some fold to ASCII, as the Kelvin sign U+212A folds to "k".
        if ((u == first || u >= 0x80 || (u >= 'A' && u <= 'Z' && u + ('a' - 'A') == first)) && matchesAt(s, i, lower))
            return i;
    }
    return -1;
}

namespace {

struct BreakIteratorDeleter {
    void operator()(UBreakIterator *b) const { ubrk_close(b); }
};

// An iterator holds a text and a position, so threads cannot share one. It stays owned here and
// callers must not close it. Null when opening failed; the next call tries again.
UBreakIterator *characterBreaks()
{
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorDeleter> iterator;
    if (!iterator) {
        UErrorCode status = U_ZERO_ERROR;
        iterator.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status))
            iterator.reset();
    }
    return iterator.get();
}

// A code unit that forms a cluster boundary on both sides wherever its
// neighbour is of the same kind (CR LF aside): no joining, extending or
// prepending property, and not part of a surrogate pair.
bool isSimpleUnit(char16_t u)
{
    // The combining marks start at U+0300 and nothing below them extends or joins, so plain Latin
    // text needs no lookup.
    if (u < 0x300)
        return true;
    if (QChar::isSurrogate(u))
        return false;
    const auto gcb = u_getIntPropertyValue(UChar32(u), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF;
}

} // namespace

// Steps over simple units directly and asks ICU only where a cluster may be longer. For "ae",
// U+0301, "b" and 2 clusters, "a" is stepped over to position 1, then the iterator finds the
// boundary after the accent, and the result is 3.
qsizetype graphemePrefixLength(QStringView s, qsizetype clusters)
{
    const qsizetype len = s.size();
    if (clusters <= 0)
        return 0;
    if (len <= clusters)
        return len; // every cluster takes at least one code unit
    UBreakIterator *breaks = nullptr;
    bool breaksAt = false; // the iterator stands at `pos`
    qsizetype pos = 0;
    qsizetype count = 0;
    while (count < clusters && pos < len) {
        const char16_t u = s[pos].unicode();
        // The next unit must be simple too, since a combining mark there would belong to this
        // cluster.
        if (isSimpleUnit(u) && (pos + 1 == len || isSimpleUnit(s[pos + 1].unicode()))) {
            pos += (u == u'\r' && pos + 1 < len && s[pos + 1] == u'\n') ? 2 : 1;
            ++count;
            // `pos` has moved without the iterator, so the next use must seek again with
            // ubrk_following.
            breaksAt = false;
            continue;
        }
        if (!breaks) {
            breaks = characterBreaks();
            if (!breaks)
                return std::min(len, pos + (clusters - count)); // no ICU data: count code units
            UErrorCode status = U_ZERO_ERROR;
            ubrk_setText(breaks, reinterpret_cast<const UChar *>(s.utf16()), int32_t(std::min<qsizetype>(len, INT32_MAX)), &status);
            if (U_FAILURE(status))
                return std::min(len, pos + (clusters - count));
        }
        const int32_t next = breaksAt ? ubrk_next(breaks) : ubrk_following(breaks, int32_t(pos));
        breaksAt = true;
        pos = next == UBRK_DONE ? len : qsizetype(next);
        ++count;
    }
    if (breaks) {
        // The iterator outlives this call but the text may not. The buffer is static because the
        // iterator goes on pointing to it.
        static const UChar empty[1] = {0};
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(breaks, empty, 0, &status); // drop the reference to our text
    }
    return pos;
}

QString collapseWhiteSpace(QStringView s)
{
    QString out;
    out.reserve(s.size());
    qsizetype word = -1; // start of the current run of non-space characters
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = codePointLength(s, i);
        const bool space = isSpace(codePointAt(s, i));
        if (space && word >= 0) {
            // The separator goes before each word but the first, so no space is left at either
            // end: " a  b " gives "a b".
            if (!out.isEmpty())
                out.append(QLatin1Char(' '));
            out.append(s.sliced(word, i - word));
            word = -1;
        } else if (!space && word < 0) {
            word = i;
        }
        i += n;
    }
    // A word that runs to the end has no space after it to trigger the append above.
    if (word >= 0) {
        if (!out.isEmpty())
            out.append(QLatin1Char(' '));
        out.append(s.sliced(word));
    }
    return out;
}

} // namespace qb::textscan
