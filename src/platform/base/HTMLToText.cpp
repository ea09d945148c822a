#include "platform/base/HTMLToText.h"

#include "platform/base/Text.h"
#include "platform/base/TextScan.h"

#include <array>
#include <initializer_list>
#include <limits>

// Each rewriting step below reads one text and writes a new one in a single
// forward pass. Searches whose start only moves forward (the next ">", the
// next closing tag of a kind) go through ForwardFinder, so that malformed
// markup (thousands of unclosed tags, say) never makes a step quadratic.

namespace qb {

using namespace textscan;

namespace {

constexpr char16_t kLineMark = 0x0001;
constexpr char16_t kParagraphMark = 0x0002;

// ---- character references ----

struct NamedReference {
    QLatin1StringView name; // lower case, with "&" and ";"
    QStringView replacement;
};

const std::array<NamedReference, 17> &namedReferences()
{
    static const std::array<NamedReference, 17> table = {{
        {QLatin1StringView("&nbsp;"), u" "},
        {QLatin1StringView("&amp;"), u"&"},
        {QLatin1StringView("&lt;"), u"<"},
        {QLatin1StringView("&gt;"), u">"},
        {QLatin1StringView("&quot;"), u"\""},
        {QLatin1StringView("&#39;"), u"'"},
        {QLatin1StringView("&apos;"), u"'"},
        {QLatin1StringView("&zwnj;"), u""},
        {QLatin1StringView("&zwj;"), u""},
        {QLatin1StringView("&shy;"), u""},
        {QLatin1StringView("&mdash;"), u"\u2014"},
        {QLatin1StringView("&ndash;"), u"\u2013"},
        {QLatin1StringView("&hellip;"), u"\u2026"},
        {QLatin1StringView("&rsquo;"), u"\u2019"},
        {QLatin1StringView("&lsquo;"), u"\u2018"},
        {QLatin1StringView("&rdquo;"), u"\u201D"},
        {QLatin1StringView("&ldquo;"), u"\u201C"},
    }};
    return table;
}

bool isHexDigit(char16_t u) { return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'); }

// A numeric reference "&#digits;" or "&#xhex;" at `amp`: its length and
// what it stands for (a space when it names no character). 0 when none.
qsizetype numericReferenceAt(QStringView s, qsizetype amp, QString &decoded)
{
    qsizetype k = amp + 2;
    if (k > s.size() || s[amp + 1] != u'#')
        return 0;
    const bool hex = k < s.size() && s[k] == u'x';
    if (hex)
        ++k;
    const qsizetype digitsStart = k;
    while (k < s.size() && isHexDigit(s[k].unicode()))
        ++k;
    if (k == digitsStart || k >= s.size() || s[k] != u';')
        return 0;

    const quint64 base = hex ? 16 : 10;
    quint64 value = 0;
    bool valid = true;
    for (qsizetype i = digitsStart; i < k && valid; ++i) {
        const int d = text::hexDigitValue(s[i].unicode());
        if (d >= int(base))
            valid = false;
        value = value * base + quint64(d);
        if (value > std::numeric_limits<quint32>::max())
            valid = false;
    }
    if (!valid || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        decoded = QStringLiteral(" ");
    } else {
        const char32_t c = char32_t(value);
        decoded = QString::fromUcs4(&c, 1);
    }
    return k + 1 - amp;
}

// ---- tag names ----

// The index of the first of `names` that starts at `pos` (letter case
// ignored) and ends at a word boundary; -1 when none does.
template<std::size_t N>
int tagNameAt(QStringView s, qsizetype pos, const std::array<QLatin1StringView, N> &names)
{
    if (pos >= s.size())
        return -1;
    for (std::size_t i = 0; i < N; ++i)
        if (matchesAt(s, pos, names[i]) && isWordBoundary(s, pos + names[i].size()))
            return int(i);
    return -1;
}

// Code points in [from, to), counted only as far as `limit` + 1.
bool codePointsAtMost(QStringView s, qsizetype from, qsizetype to, qsizetype limit)
{
    const qsizetype units = to - from;
    if (units <= limit)
        return true;
    if (units > 2 * limit)
        return false;
    qsizetype count = 0;
    for (qsizetype i = from; i < to; i += codePointLength(s, i))
        if (++count > limit)
            return false;
    return true;
}

qsizetype skipSpaces(QStringView s, qsizetype k)
{
    while (k < s.size() && isSpace(codePointAt(s, k)))
        k += codePointLength(s, k);
    return k;
}

// A closing tag "</name" + white space + ">" at `pos`: its end, or -1.
qsizetype closingTagEnd(QStringView s, qsizetype pos, QLatin1StringView name)
{
    if (s[pos] != u'<' || pos + 1 >= s.size() || s[pos + 1] != u'/' || !matchesAt(s, pos + 2, name))
        return -1;
    const qsizetype k = skipSpaces(s, pos + 2 + name.size());
    return (k < s.size() && s[k] == u'>') ? k + 1 : -1;
}

auto greaterThanFinder(QStringView s)
{
    return makeFinder(s.size(), [s](qsizetype i) { return s[i] == u'>'; });
}

// Copies the unchanged stretches of a text and the replacements between them.
class Rewriter {
public:
    explicit Rewriter(QStringView s) : m_s(s) { m_out.reserve(s.size()); }
    void replace(qsizetype from, qsizetype to, QStringView with)
    {
        m_out.append(m_s.sliced(m_copied, from - m_copied));
        m_out.append(with);
        m_copied = to;
        m_changed = true;
    }
    QString finish(const QString &original)
    {
        if (!m_changed)
            return original;
        m_out.append(m_s.sliced(m_copied));
        return m_out;
    }

private:
    QStringView m_s;
    QString m_out;
    qsizetype m_copied = 0;
    bool m_changed = false;
};

// ---- steps shared by the flat and the structured conversion ----

// "<!--" up to the next "-->" becomes a space.
QString removeComments(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    qsizetype i = 0;
    while (true) {
        const qsizetype open = s.indexOf(u"<!--", i);
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(u"-->", open + 4);
        if (close < 0)
            break; // no later comment can close either
        out.replace(open, close + 3, u" ");
        i = close + 3;
    }
    return out.finish(text);
}

const std::array<QLatin1StringView, 4> kBlockElements = {QLatin1StringView("style"), QLatin1StringView("script"),
                                                         QLatin1StringView("head"), QLatin1StringView("title")};

// A style, script, head or title element with its content becomes a space.
QString removeBlockElements(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    auto gt = greaterThanFinder(s);
    auto closer = [s](QLatin1StringView name) {
        return makeFinder(s.size(), [s, name](qsizetype i) { return closingTagEnd(s, i, name) >= 0; });
    };
    auto c0 = closer(kBlockElements[0]);
    auto c1 = closer(kBlockElements[1]);
    auto c2 = closer(kBlockElements[2]);
    auto c3 = closer(kBlockElements[3]);

    qsizetype i = 0;
    while (true) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt + 1;
        const int which = tagNameAt(s, lt + 1, kBlockElements);
        if (which < 0)
            continue;
        const auto name = kBlockElements[std::size_t(which)];
        const qsizetype end = gt.find(lt + 1 + name.size());
        if (end < 0)
            continue;
        qsizetype close = -1;
        switch (which) {
        case 0: close = c0.find(end + 1); break;
        case 1: close = c1.find(end + 1); break;
        case 2: close = c2.find(end + 1); break;
        default: close = c3.find(end + 1); break;
        }
        if (close < 0)
            continue;
        const qsizetype closeEnd = closingTagEnd(s, close, name);
        out.replace(lt, closeEnd, u" ");
        i = closeEnd;
    }
    return out.finish(text);
}

// An unclosed style, script or head element takes the rest of the text.
QString removeUnclosedBlocks(const QString &text)
{
    static const std::array<QLatin1StringView, 3> names = {QLatin1StringView("style"), QLatin1StringView("script"),
                                                           QLatin1StringView("head")};
    const QStringView s(text);
    for (qsizetype lt = s.indexOf(u'<'); lt >= 0; lt = s.indexOf(u'<', lt + 1)) {
        if (tagNameAt(s, lt + 1, names) >= 0) {
            Rewriter out(s);
            out.replace(lt, s.size(), u" ");
            return out.finish(text);
        }
    }
    return text;
}

// Opening or closing tags of the named elements (up to the next ">")
// become `with`.
template<std::size_t N>
QString replaceTags(const QString &text, const std::array<QLatin1StringView, N> &names, QStringView with,
                    bool closingToo = true)
{
    const QStringView s(text);
    Rewriter out(s);
    auto gt = greaterThanFinder(s);
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt + 1;
        const qsizetype nameStart = (closingToo && lt + 1 < s.size() && s[lt + 1] == u'/') ? lt + 2 : lt + 1;
        const int which = tagNameAt(s, nameStart, names);
        if (which < 0)
            continue;
        const qsizetype end = gt.find(nameStart + names[std::size_t(which)].size());
        if (end < 0)
            continue;
        out.replace(lt, end + 1, with);
        i = end + 1;
    }
    return out.finish(text);
}

// Every remaining tag becomes a space; a "<" that no ">" follows takes
// the rest of the text.
QString replaceRemainingTags(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        const qsizetype gt = s.indexOf(u'>', lt + 1);
        if (gt < 0) {
            out.replace(lt, s.size(), u" ");
            break;
        }
        out.replace(lt, gt + 1, u" ");
        i = gt + 1;
    }
    return out.finish(text);
}

const std::array<QLatin1StringView, 15> kInlineElements = {
    QLatin1StringView("a"),     QLatin1StringView("b"),    QLatin1StringView("i"),      QLatin1StringView("u"),
    QLatin1StringView("em"),    QLatin1StringView("strong"), QLatin1StringView("span"), QLatin1StringView("font"),
    QLatin1StringView("small"), QLatin1StringView("big"),  QLatin1StringView("sup"),    QLatin1StringView("sub"),
    QLatin1StringView("code"),  QLatin1StringView("mark"), QLatin1StringView("abbr")};

const std::array<QLatin1StringView, 16> kInlineElementsAndOfficeParagraphs = {
    QLatin1StringView("a"),     QLatin1StringView("b"),    QLatin1StringView("i"),      QLatin1StringView("u"),
    QLatin1StringView("em"),    QLatin1StringView("strong"), QLatin1StringView("span"), QLatin1StringView("font"),
    QLatin1StringView("small"), QLatin1StringView("big"),  QLatin1StringView("sup"),    QLatin1StringView("sub"),
    QLatin1StringView("code"),  QLatin1StringView("mark"), QLatin1StringView("abbr"),   QLatin1StringView("o:p")};

// ---- steps of the structured conversion ----

// Line feeds inside <pre> ... </pre> become <br> so they outlive the
// collapsing of white space.
QString keepPreformattedLines(const QString &text)
{
    static const std::array<QLatin1StringView, 1> pre = {QLatin1StringView("pre")};
    const QStringView s(text);
    Rewriter out(s);
    auto gt = greaterThanFinder(s);
    auto closer = makeFinder(s.size(), [s](qsizetype i) { return closingTagEnd(s, i, pre[0]) >= 0; });
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt + 1;
        if (tagNameAt(s, lt + 1, pre) < 0)
            continue;
        const qsizetype end = gt.find(lt + 4);
        if (end < 0)
            continue;
        const qsizetype close = closer.find(end + 1);
        if (close < 0)
            continue;
        const qsizetype closeEnd = closingTagEnd(s, close, pre[0]);
        QString block = s.sliced(lt, closeEnd - lt).toString();
        block.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        out.replace(lt, closeEnd, block);
        i = closeEnd;
    }
    return out.finish(text);
}

// Every run of white space becomes one space.
QString collapseSpaceRuns(const QString &text)
{
    const QStringView s(text);
    QString out;
    out.reserve(s.size());
    qsizetype copied = 0;
    bool inRun = false;
    for (qsizetype i = 0; i < s.size();) {
        const qsizetype n = codePointLength(s, i);
        const bool space = isSpace(codePointAt(s, i));
        if (space && !inRun) {
            out.append(s.sliced(copied, i - copied));
            out.append(QLatin1Char(' '));
        } else if (!space && inRun) {
            copied = i;
        }
        inRun = space;
        i += n;
    }
    if (!inRun)
        out.append(s.sliced(copied));
    return out;
}

// "class", white space, "=", white space, an optional quote and "Mso" at
// `pos`, starting at a word boundary.
bool officeClassAt(QStringView s, qsizetype pos)
{
    if (!matchesAt(s, pos, QLatin1StringView("class")) || !isWordBoundary(s, pos))
        return false;
    qsizetype k = skipSpaces(s, pos + 5);
    if (k >= s.size() || s[k] != u'=')
        return false;
    k = skipSpaces(s, k + 1);
    if (k < s.size() && (s[k] == u'"' || s[k] == u'\''))
        ++k;
    return matchesAt(s, k, QLatin1StringView("mso"));
}

// Paragraphs written by Microsoft Outlook (class "Mso...") become a line
// mark: Outlook writes every line as a paragraph.
QString markOfficeParagraphs(const QString &text)
{
    static const std::array<QLatin1StringView, 1> p = {QLatin1StringView("p")};
    const QStringView s(text);
    Rewriter out(s);
    auto gt = greaterThanFinder(s);
    auto office = makeFinder(s.size(), [s](qsizetype i) { return officeClassAt(s, i); });
    const QChar mark(kLineMark);
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        i = lt + 1;
        if (tagNameAt(s, lt + 1, p) < 0)
            continue;
        const qsizetype end = gt.find(lt + 2);
        if (end < 0)
            continue;
        const qsizetype cls = office.find(lt + 2);
        if (cls < 0 || cls >= end)
            continue;
        out.replace(lt, end + 1, QStringView(&mark, 1));
        i = end + 1;
    }
    return out.finish(text);
}

// Elements that start a new line where they open and where they close.
const std::array<QLatin1StringView, 37> kBlockTags = {
    QLatin1StringView("p"),          QLatin1StringView("div"),      QLatin1StringView("tr"),
    QLatin1StringView("li"),         QLatin1StringView("ul"),       QLatin1StringView("ol"),
    QLatin1StringView("dl"),         QLatin1StringView("dt"),       QLatin1StringView("dd"),
    QLatin1StringView("table"),      QLatin1StringView("tbody"),    QLatin1StringView("thead"),
    QLatin1StringView("tfoot"),      QLatin1StringView("blockquote"), QLatin1StringView("pre"),
    QLatin1StringView("hr"),         QLatin1StringView("h1"),       QLatin1StringView("h2"),
    QLatin1StringView("h3"),         QLatin1StringView("h4"),       QLatin1StringView("h5"),
    QLatin1StringView("h6"),         QLatin1StringView("section"),  QLatin1StringView("article"),
    QLatin1StringView("header"),     QLatin1StringView("footer"),   QLatin1StringView("main"),
    QLatin1StringView("nav"),        QLatin1StringView("aside"),    QLatin1StringView("center"),
    QLatin1StringView("address"),    QLatin1StringView("figure"),   QLatin1StringView("figcaption"),
    QLatin1StringView("form"),       QLatin1StringView("fieldset"), QLatin1StringView("details"),
    QLatin1StringView("summary")};

// "&nbsp;" in any letter case becomes U+00A0, which later steps keep.
QString noBreakSpaces(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    static const QChar nbsp(0xA0);
    for (qsizetype i = s.indexOf(u'&'); i >= 0; i = s.indexOf(u'&', i)) {
        if (matchesAt(s, i, QLatin1StringView("&nbsp;"))) {
            out.replace(i, i + 6, QStringView(&nbsp, 1));
            i += 6;
        } else {
            ++i;
        }
    }
    return out.finish(text);
}

void dropTrailingSpaces(QString &out)
{
    qsizetype n = out.size();
    while (n > 0 && out[n - 1] == u' ')
        --n;
    out.truncate(n);
}

// Turns the marks, line feeds and spaces into lines: no spaces at line
// ends, a paragraph leaves one empty line, spaces never start a line.
QString layOutLines(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const char16_t u = s[i].unicode();
        switch (u) {
        case kLineMark:
        case kParagraphMark:
            dropTrailingSpaces(out);
            if (!out.isEmpty() && !out.endsWith(u'\n'))
                out.append(u'\n');
            if (u == kParagraphMark && !out.isEmpty() && !out.endsWith(u"\n\n"))
                out.append(u'\n');
            ++i;
            break;
        case u'\n':
            dropTrailingSpaces(out);
            out.append(u'\n');
            ++i;
            break;
        case u' ':
            if (!out.isEmpty() && !out.endsWith(u' ') && !out.endsWith(u'\n'))
                out.append(u' ');
            ++i;
            break;
        default: {
            // A run of ordinary characters is copied at once.
            qsizetype j = i + 1;
            while (j < s.size() && s[j] != u' ' && s[j] != u'\n' && s[j] != QChar(kLineMark)
                   && s[j] != QChar(kParagraphMark))
                ++j;
            out.append(s.sliced(i, j - i));
            i = j;
        }
        }
    }
    return out;
}

// Trims every line of spaces and tabs (no-break spaces count as spaces
// here), allows at most one empty line in a row and trims the whole.
QString tidyLines(QStringView s)
{
    QString out;
    out.reserve(s.size());
    int pendingBreaks = 0;
    bool any = false;
    qsizetype start = 0;
    while (start <= s.size()) {
        qsizetype end = s.indexOf(u'\n', start);
        if (end < 0)
            end = s.size();
        qsizetype a = start, b = end;
        auto spaceOrTabAt = [&](qsizetype i) {
            const char32_t c = codePointAt(s, i);
            return c == 0xA0 || isSpaceOrTab(c);
        };
        while (a < b && spaceOrTabAt(a))
            a += codePointLength(s, a);
        while (b > a) {
            qsizetype last = b - 1;
            if (QChar::isLowSurrogate(s[last].unicode()) && last > a && QChar::isHighSurrogate(s[last - 1].unicode()))
                --last;
            if (!spaceOrTabAt(last))
                break;
            b = last;
        }
        if (a < b) {
            if (any)
                out.append(pendingBreaks >= 2 ? u"\n\n" : u"\n");
            QString line = s.sliced(a, b - a).toString();
            line.replace(QChar(0xA0), QLatin1Char(' '));
            out.append(line);
            any = true;
            pendingBreaks = 1;
        } else if (any) {
            ++pendingBreaks;
        }
        start = end + 1;
    }
    return out;
}

// ---- leftovers of converted text ----

bool isLineStart(QStringView s, qsizetype pos)
{
    if (pos >= s.size())
        return false;
    return pos == 0 || isNewline(s[pos - 1].unicode());
}

qsizetype leadingSpacesAndTabs(QStringView s, qsizetype k)
{
    while (k < s.size() && (s[k] == u' ' || s[k] == u'\t'))
        ++k;
    return k;
}

// A style-sheet rule at a line start: a selector of at most 160
// characters on that line, then a brace block holding a colon. With
// `atEnd`, a block that runs to the end of the text without closing.
// Returns the end of the rule, or -1.
template<typename Special, typename Brace, typename Colon>
qsizetype cssRuleAt(QStringView s, qsizetype lineStart, Special &special, Brace &brace, Colon &colon, bool atEnd)
{
    const qsizetype selector = leadingSpacesAndTabs(s, lineStart);
    const qsizetype open = special.find(lineStart);
    if (open < 0 || s[open] != u'{' || !codePointsAtMost(s, selector, open, 160))
        return -1;
    const qsizetype close = brace.find(open + 1);
    if (atEnd) {
        if (close >= 0)
            return -1;
        return colon.find(open + 1) >= 0 ? s.size() : -1;
    }
    if (close < 0 || s[close] != u'}')
        return -1;
    const qsizetype c = colon.find(open + 1);
    return (c >= 0 && c < close) ? close + 1 : -1;
}

QString removeCssRules(const QString &text, bool atEnd)
{
    const QStringView s(text);
    Rewriter out(s);
    auto special = makeFinder(s.size(), [s](qsizetype i) { return s[i] == u'{' || s[i] == u'}' || s[i] == u'\n'; });
    auto brace = makeFinder(s.size(), [s](qsizetype i) { return s[i] == u'{' || s[i] == u'}'; });
    auto colon = makeFinder(s.size(), [s](qsizetype i) { return s[i] == u':'; });
    // Brace and colon searches start after the selector's "{", which only
    // moves forward with the line start, so one finder of each kind serves.
    qsizetype pos = 0;
    while (pos < s.size()) {
        if (isLineStart(s, pos)) {
            const qsizetype end = cssRuleAt(s, pos, special, brace, colon, atEnd);
            if (end >= 0) {
                out.replace(pos, end, atEnd ? u"" : u" ");
                if (atEnd)
                    break;
                pos = end;
                continue;
            }
        }
        // On to the next line start.
        qsizetype k = pos;
        while (k < s.size() && !isNewline(s[k].unicode()))
            ++k;
        pos = k + 1;
    }
    return out.finish(text);
}

// An empty at-rule block ("@media print {}") at a line start.
QString removeEmptyAtRules(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    auto special = makeFinder(s.size(), [s](qsizetype i) { return s[i] == u'{' || s[i] == u'}' || s[i] == u'\n'; });
    qsizetype pos = 0;
    while (pos < s.size()) {
        if (isLineStart(s, pos)) {
            const qsizetype at = leadingSpacesAndTabs(s, pos);
            if (at < s.size() && s[at] == u'@') {
                const qsizetype open = special.find(at + 1);
                if (open >= 0 && s[open] == u'{' && codePointsAtMost(s, at + 1, open, 160)) {
                    const qsizetype k = skipSpaces(s, open + 1);
                    if (k < s.size() && s[k] == u'}') {
                        out.replace(pos, k + 1, u" ");
                        pos = k + 1;
                        continue;
                    }
                }
            }
        }
        qsizetype k = pos;
        while (k < s.size() && !isNewline(s[k].unicode()))
            ++k;
        pos = k + 1;
    }
    return out.finish(text);
}

// "http://" or "https://" at `pos`: its end, or -1.
qsizetype webSchemeEnd(QStringView s, qsizetype pos, bool ignoringCase)
{
    auto at = [&](qsizetype p, QLatin1StringView w) {
        return ignoringCase ? matchesAt(s, p, w) : matchesExactlyAt(s, p, w);
    };
    if (!at(pos, QLatin1StringView("http")))
        return -1;
    qsizetype k = pos + 4;
    if (at(k, QLatin1StringView("s")))
        ++k;
    return at(k, QLatin1StringView("://")) ? k + 3 : -1;
}

// Skips characters that are neither white space nor `stop`.
qsizetype skipUntilSpaceOr(QStringView s, qsizetype k, char16_t stop)
{
    while (k < s.size() && s[k] != stop && !isSpace(codePointAt(s, k)))
        k += codePointLength(s, k);
    return k;
}

// "(" + spaces + letters ":" + address + spaces + ")" at `pos`: its end, or -1.
qsizetype addressInParenthesesEnd(QStringView s, qsizetype pos)
{
    if (pos >= s.size() || s[pos] != u'(')
        return -1;
    qsizetype k = skipSpaces(s, pos + 1);
    const qsizetype letters = k;
    while (k < s.size() && s[k] >= u'a' && s[k] <= u'z')
        ++k;
    if (k == letters || k >= s.size() || s[k] != u':')
        return -1;
    k = skipSpaces(s, skipUntilSpaceOr(s, k + 1, u')'));
    return (k < s.size() && s[k] == u')') ? k + 1 : -1;
}

// "view image" or "follow image link", an optional colon and a web
// address in parentheses.
qsizetype pictureMarkerEnd(QStringView s, qsizetype pos)
{
    qsizetype k;
    if (matchesAt(s, pos, QLatin1StringView("view image")))
        k = pos + 10;
    else if (matchesAt(s, pos, QLatin1StringView("follow image link")))
        k = pos + 17;
    else
        return -1;
    k = skipSpaces(s, k);
    if (k < s.size() && s[k] == u':')
        ++k;
    k = skipSpaces(s, k);
    if (k >= s.size() || s[k] != u'(')
        return -1;
    k = webSchemeEnd(s, skipSpaces(s, k + 1), true);
    if (k < 0)
        return -1;
    k = skipSpaces(s, skipUntilSpaceOr(s, k, u')'));
    return (k < s.size() && s[k] == u')') ? k + 1 : -1;
}

QString removePictureMarkers(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    for (qsizetype i = 0; i < s.size();) {
        const char16_t f = QChar::toCaseFolded(s[i].unicode());
        const qsizetype end = (f == u'v' || f == u'f') ? pictureMarkerEnd(s, i) : -1;
        if (end >= 0) {
            out.replace(i, end, u" ");
            i = end;
        } else {
            ++i;
        }
    }
    return out.finish(text);
}

// The bracketed label starting at `open` ("["): the position of its "]"
// when the label holds `min` to `max` characters and no line break.
template<typename Finder>
qsizetype labelClose(QStringView s, qsizetype open, Finder &closeOrBreak, qsizetype min, qsizetype max)
{
    const qsizetype close = closeOrBreak.find(open + 1);
    if (close < 0 || s[close] != u']' || close - (open + 1) < min)
        return -1;
    return codePointsAtMost(s, open + 1, close, max) ? close : -1;
}

auto closeOrBreakFinder(QStringView s)
{
    return makeFinder(s.size(), [s](qsizetype i) { return s[i] == u']' || s[i] == u'\n'; });
}

// Each label in brackets after `marker` (whose last character is the "["),
// `minLabel` to `maxLabel` long and followed by what `targetEnd` finds an end
// for at the "]"'s next position: from the marker to that end becomes what
// `with` makes of the label.
template<typename TargetEnd, typename With>
QString rewriteLabelled(const QString &text, QStringView marker, qsizetype minLabel, qsizetype maxLabel,
                        TargetEnd targetEnd, With with)
{
    const QStringView s(text);
    Rewriter out(s);
    auto closeOrBreak = closeOrBreakFinder(s);
    qsizetype i = 0;
    while (true) {
        const qsizetype start = s.indexOf(marker, i);
        if (start < 0)
            break;
        i = start + 1;
        const qsizetype open = start + marker.size() - 1;
        const qsizetype close = labelClose(s, open, closeOrBreak, minLabel, maxLabel);
        if (close < 0)
            continue;
        const qsizetype end = targetEnd(s, close + 1);
        if (end < 0)
            continue;
        out.replace(start, end, with(s.sliced(open + 1, close - open - 1)));
        i = end;
    }
    return out.finish(text);
}

QStringView aSpace(QStringView) { return u" "; }

// "![label](scheme:address)" becomes a space.
QString removeMarkdownPictures(const QString &text)
{
    return rewriteLabelled(text, u"![", 0, 200, addressInParenthesesEnd, aSpace);
}

// "[" + spaces + web address + spaces + optional "]": its end, or -1.
qsizetype bracketedAddressEnd(QStringView s, qsizetype open)
{
    if (open >= s.size() || s[open] != u'[')
        return -1;
    qsizetype k = webSchemeEnd(s, skipSpaces(s, open + 1), false);
    if (k < 0)
        return -1;
    k = skipSpaces(s, skipUntilSpaceOr(s, k, u']'));
    return (k < s.size() && s[k] == u']') ? k + 1 : k;
}

// "[label] [https://...]" becomes a space.
QString removeLabelledAddresses(const QString &text)
{
    const auto addressEnd = [](QStringView s, qsizetype pos) { return bracketedAddressEnd(s, skipSpaces(s, pos)); };
    return rewriteLabelled(text, u"[", 1, 120, addressEnd, aSpace);
}

// "[label](scheme:address)" keeps its label.
QString unwrapMarkdownLinks(const QString &text)
{
    return rewriteLabelled(text, u"[", 1, 200, addressInParenthesesEnd, [](QStringView label) { return label; });
}

// A bracketed web address, or empty brackets, becomes a space.
QString removeBracketedAddresses(const QString &text, bool emptyOnly)
{
    const QStringView s(text);
    Rewriter out(s);
    qsizetype i = 0;
    while (true) {
        const qsizetype open = s.indexOf(u'[', i);
        if (open < 0)
            break;
        i = open + 1;
        qsizetype end;
        if (emptyOnly) {
            const qsizetype k = skipSpaces(s, open + 1);
            end = (k < s.size() && s[k] == u']') ? k + 1 : -1;
        } else {
            end = bracketedAddressEnd(s, open);
        }
        if (end < 0)
            continue;
        out.replace(open, end, u" ");
        i = end;
    }
    return out.finish(text);
}

// ---- previews ----

// Removes "(https://...)" and "<https://...>" with the white space before them.
QString removeBracketedLinks(const QString &text)
{
    const QStringView s(text);
    Rewriter out(s);
    qsizetype lastEnd = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c != u'(' && c != u'<') {
            ++i;
            continue;
        }
        qsizetype k = webSchemeEnd(s, skipSpaces(s, i + 1), false);
        qsizetype end = -1;
        if (k >= 0) {
            const qsizetype run = k;
            while (k < s.size()) {
                const char16_t u = s[k].unicode();
                if (u == u'<' || u == u'>' || u == u'(' || u == u')' || isSpace(codePointAt(s, k)))
                    break;
                k += codePointLength(s, k);
            }
            if (k > run) {
                k = skipSpaces(s, k);
                if (k < s.size() && (s[k] == u')' || s[k] == u'>'))
                    end = k + 1;
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        // The match begins where the white space before the bracket does.
        qsizetype start = i;
        while (start > lastEnd) {
            qsizetype prev = start - 1;
            if (QChar::isLowSurrogate(s[prev].unicode()) && prev > lastEnd && QChar::isHighSurrogate(s[prev - 1].unicode()))
                --prev;
            if (!isSpace(codePointAt(s, prev)))
                break;
            start = prev;
        }
        out.replace(start, end, u"");
        lastEnd = i = end;
    }
    return out.finish(text);
}

} // namespace

QString decodeHTMLEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    const QStringView s(text);
    Rewriter out(s);
    QString numeric;
    qsizetype i = 0;
    while (true) {
        const qsizetype amp = s.indexOf(u'&', i);
        if (amp < 0)
            break;
        i = amp + 1;
        bool done = false;
        for (const auto &ref : namedReferences()) {
            if (matchesAt(s, amp, ref.name)) {
                out.replace(amp, amp + ref.name.size(), ref.replacement);
                i = amp + ref.name.size();
                done = true;
                break;
            }
        }
        if (done)
            continue;
        if (const qsizetype n = numericReferenceAt(s, amp, numeric)) {
            out.replace(amp, amp + n, numeric);
            i = amp + n;
        }
    }
    return out.finish(text);
}

QString flatTextFromHTML(const QString &html)
{
    if (html.isEmpty())
        return html;
    QString s = removeComments(html);
    s = removeBlockElements(s);
    s = removeUnclosedBlocks(s);
    s = replaceTags(s, kInlineElements, u"");
    s = replaceRemainingTags(s);
    s = decodeHTMLEntities(s);
    return collapseWhiteSpace(s);
}

QString plainTextFromHTML(const QString &html)
{
    if (html.isEmpty())
        return html;
    static const std::array<QLatin1StringView, 1> br = {QLatin1StringView("br")};
    static const std::array<QLatin1StringView, 1> p = {QLatin1StringView("p")};
    static const std::array<QLatin1StringView, 1> li = {QLatin1StringView("li")};
    static const std::array<QLatin1StringView, 2> cells = {QLatin1StringView("td"), QLatin1StringView("th")};
    const QChar lineMark(kLineMark), paragraphMark(kParagraphMark);
    static const QString bullet = QString(QChar(kLineMark)) + QStringLiteral("\u2022 ");

    QString s = removeComments(html);
    s = removeBlockElements(s);
    s = removeUnclosedBlocks(s);
    s = keepPreformattedLines(s);
    s = collapseSpaceRuns(s);
    s = replaceTags(s, br, u"\n", false);
    s = markOfficeParagraphs(s);
    s = replaceTags(s, p, QStringView(&paragraphMark, 1), false);
    s = replaceTags(s, li, bullet, false);
    s = replaceTags(s, kBlockTags, QStringView(&lineMark, 1));
    s = replaceTags(s, cells, u" ");
    s = replaceTags(s, kInlineElementsAndOfficeParagraphs, u"");
    s = replaceRemainingTags(s);
    s = noBreakSpaces(s);
    s = decodeHTMLEntities(s);
    return text::trimmedWhitespaceAndNewlines(tidyLines(layOutLines(s)));
}

QString cleanConvertedText(const QString &text)
{
    if (!text.contains(u'{') && !text.contains(u'[') && indexOfIgnoringCase(text, QLatin1StringView("image")) < 0)
        return text;
    QString s = removeCssRules(text, false);
    s = removeCssRules(s, false);
    s = removeEmptyAtRules(s);
    s = removeCssRules(s, true);
    s = removePictureMarkers(s);
    s = removeMarkdownPictures(s);
    s = removeLabelledAddresses(s);
    s = unwrapMarkdownLinks(s);
    s = removeBracketedAddresses(s, false);
    s = removeBracketedAddresses(s, true);
    return s;
}

QString snippetFromBody(const QString &body)
{
    const QString head = cleanConvertedText(graphemePrefix(body, 16384));
    const QStringView s(head);

    // Lines without quoted ones, trimmed of spaces and tabs, one space apart.
    QString joined;
    joined.reserve(s.size());
    qsizetype start = 0;
    while (start < s.size()) {
        qsizetype end = start;
        while (end < s.size() && !isNewline(s[end].unicode()))
            ++end;
        qsizetype a = start, b = end;
        while (a < b && isSpaceOrTab(codePointAt(s, a)))
            a += codePointLength(s, a);
        while (b > a) {
            qsizetype last = b - 1;
            if (QChar::isLowSurrogate(s[last].unicode()) && last > a && QChar::isHighSurrogate(s[last - 1].unicode()))
                --last;
            if (!isSpaceOrTab(codePointAt(s, last)))
                break;
            b = last;
        }
        if (a < b && s[a] != u'>') {
            if (!joined.isEmpty())
                joined.append(u' ');
            joined.append(s.sliced(a, b - a));
        }
        start = end + 1;
    }
    const QString collapsed = collapseWhiteSpace(removeBracketedLinks(joined));
    return graphemePrefix(collapsed, 200);
}

} // namespace qb
