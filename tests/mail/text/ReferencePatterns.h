/*
 * Turns mail bodies, HTML or plain, into short snippets and readable text, and cuts attributed
 * quotes out of HTML. Text crosses between QString and ICU in replaceAll, found and allMatches,
 * which share the compiled patterns kept by pattern. On top of these, display picks a source and
 * hands it to snippet, flattened first if it is markup; plain builds multi-line text, and
 * withoutAttributedQuotes asks attributionStart where each cut begins. The rules run as ordered
 * passes, each working on what the last one left, so moving a pass can change the result.
 */
#pragma once

// Straightforward versions of the text rules written with ICU regular
// expressions, step by step. The library's own versions are hand-written
// scanners (linear on any input); the tests check that both agree on many
// generated inputs. Slow, and quadratic on hostile input: tests only.

#include "mail/text/QuotedText.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"

#include <QString>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <stdexcept>

namespace qb::test::reference {

// Both types hold UTF-16, so an offset in one is the same offset in the other; plain and
// allMatches rely on this when ICU positions are used on a QString.
inline icu::UnicodeString toICU(const QString &s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

inline QString fromICU(const icu::UnicodeString &u)
{
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

// Compiles each pair of source and case flag once, on first use. The reference stays valid between
// calls because entries are never removed and the map owns each pattern through a pointer.
inline icu::RegexPattern &pattern(const char16_t *source, bool ignoringCase)
{
    static std::map<std::pair<std::u16string, bool>, std::unique_ptr<icu::RegexPattern>> cache;
    auto &slot = cache[{std::u16string(source), ignoringCase}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        slot.reset(icu::RegexPattern::compile(icu::UnicodeString(source), ignoringCase ? UREGEX_CASE_INSENSITIVE : 0,
                                              parseError, status));
        if (U_FAILURE(status))
            throw std::runtime_error("bad pattern");
    }
    return *slot;
}

// The replacement is an ICU template, so a dollar sign or backslash in it is special; clean uses
// this to put group 1 back.
inline QString replaceAll(const QString &text, const char16_t *source, const QString &with, bool ignoringCase)
{
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must be a named local that
    // outlives the matcher.
    const icu::UnicodeString input = toICU(text);
    std::unique_ptr<icu::RegexMatcher> m(pattern(source, ignoringCase).matcher(input, status));
    const icu::UnicodeString out = m->replaceAll(toICU(with), status);
    if (U_FAILURE(status))
        throw std::runtime_error("replace failed");
    return fromICU(out);
}

inline bool found(const QString &text, const char16_t *source, bool ignoringCase)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toICU(text);
    std::unique_ptr<icu::RegexMatcher> m(pattern(source, ignoringCase).matcher(input, status));
    return m->find();
}

// Counts grapheme clusters, not UTF-16 units, so a cut does not part a letter from its accent.
// Running out of boundaries before n returns the whole text: "abc" with n 2 stops at offset 2 and
// gives "ab", with n 5 it counts 3 and gives "abc".
inline QString graphemes(const QString &s, qsizetype n)
{
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (count < n && f.toNextBoundary() >= 0)
        ++count;
    return count < n ? s : s.left(f.position());
}

// Splits on the Unicode White_Space property, which includes the no-break space, and drops empty
// pieces, so blanks at either end vanish.
inline QString collapse(const QString &s)
{
    QStringList pieces;
    QString current;
    for (const char32_t c : s.toUcs4()) {
        if (u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE)) {
            if (!current.isEmpty())
                pieces << current;
            current.clear();
        } else {
            current += QString::fromUcs4(&c, 1);
        }
    }
    if (!current.isEmpty())
        pieces << current;
    return pieces.join(QLatin1Char(' '));
}

inline QString flat(const QString &html)
{
    QString s = replaceAll(html, u"<!--[\\s\\S]*?-->", " ", true);
    s = replaceAll(s, u"<(style|script|head|title)\\b[^>]*>[\\s\\S]*?</\\1\\s*>", " ", true);
    // What is still open after the paired pass runs to the end of the text. An unclosed title is
    // not listed, so it loses its tag but keeps its words.
    s = replaceAll(s, u"<(style|script|head)\\b[\\s\\S]*$", " ", true);
    // Inline tags leave no space because they can sit inside a word: "<b>H</b>ello" must give
    // "Hello", not "H ello".
    s = replaceAll(s, u"</?(a|b|i|u|em|strong|span|font|small|big|sup|sub|code|mark|abbr)\\b[^>]*>", "", true);
    s = replaceAll(s, u"<[^>]*>?", " ", false);
    // Decoding follows the tag passes, so an escaped "&lt;b&gt;" stays as visible text instead of
    // being removed as a tag.
    s = qb::decodeHTMLEntities(s);
    return collapse(s);
}

inline QString plain(const QString &html)
{
    QString s = replaceAll(html, u"<!--[\\s\\S]*?-->", " ", true);
    s = replaceAll(s, u"<(style|script|head|title)\\b[^>]*>[\\s\\S]*?</\\1\\s*>", " ", true);
    s = replaceAll(s, u"<(style|script|head)\\b[\\s\\S]*$", " ", true);
    {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input = toICU(s);
        std::unique_ptr<icu::RegexMatcher> m(
            pattern(u"<pre\\b[^>]*>[\\s\\S]*?</pre\\s*>", true).matcher(input, status));
        QString out;
        int32_t last = 0;
        while (m->find()) {
            const int32_t a = m->start(status), b = m->end(status);
            out += s.mid(last, a - last);
            // Without this the blank pass below would flatten the line feeds of preformatted text
            // to spaces.
            out += s.mid(a, b - a).replace(QLatin1Char('\n'), QLatin1String("<br>"));
            last = b;
        }
        out += s.mid(last);
        s = out;
    }
    // Has to run before br tags become line feeds, which it would swallow.
    s = replaceAll(s, u"\\s+", " ", false);
    s = replaceAll(s, u"<br\\b[^>]*>", "\n", true);
    // Must precede the general p pass: these paragraphs get marker 1, a new line, while other
    // opening p tags get marker 2, an empty line.
    s = replaceAll(s, u"<p\\b[^>]*\\bclass\\s*=\\s*[\"']?Mso[^>]*>", QString(QChar(1)), true);
    s = replaceAll(s, u"<p\\b[^>]*>", QString(QChar(2)), true);
    s = replaceAll(s, u"<li\\b[^>]*>", QString(QChar(1)) + QStringLiteral("\u2022 "), true);
    s = replaceAll(s,
                   u"</?(p|div|tr|li|ul|ol|dl|dt|dd|table|tbody|thead|tfoot|blockquote|pre|hr|h[1-6]|section|article|"
                   u"header|footer|main|nav|aside|center|address|figure|figcaption|form|fieldset|details|summary)\\b[^>]*>",
                   QString(QChar(1)), true);
    s = replaceAll(s, u"</?(td|th)\\b[^>]*>", " ", true);
    s = replaceAll(s, u"</?(a|b|i|u|em|strong|span|font|small|big|sup|sub|code|mark|abbr|o:p)\\b[^>]*>", "", true);
    s = replaceAll(s, u"<[^>]*>?", " ", true);
    // Comes after the blank pass, so spaces written as this entity are not merged:
    // "a&nbsp;&nbsp;b" keeps both.
    s.replace(QLatin1String("&nbsp;"), QString(QChar(0xA0)), Qt::CaseInsensitive);
    s = qb::decodeHTMLEntities(s);

    QString out;
    auto dropSpaces = [&] {
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
    };
    // Markers add only the line feeds still lacking, and none at the start. "<p>a</p><p>b</p>"
    // arrives as 2 a 1 2 b 1: the first 2 does nothing, 1 gives "a\n", the next 2 makes it
    // "a\n\n", and the final trim leaves "a\n\nb".
    for (const QChar ch : s) {
        if (ch == QChar(1) || ch == QChar(2)) {
            dropSpaces();
            if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
                out += QLatin1Char('\n');
            if (ch == QChar(2) && !out.isEmpty() && !out.endsWith(QLatin1String("\n\n")))
                out += QLatin1Char('\n');
        } else if (ch == QLatin1Char('\n')) {
            dropSpaces();
            out += QLatin1Char('\n');
        } else if (ch == QLatin1Char(' ')) {
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')) && !out.endsWith(QLatin1Char('\n')))
                out += ch;
        } else {
            out += ch;
        }
    }
    // No-break spaces turn plain before trimming, so a line of nothing else becomes empty and its
    // line feeds join the run that is cut to two below.
    QStringList lines = out.split(QLatin1Char('\n'));
    for (auto &line : lines)
        line = qb::text::trimmedSpacesAndTabs(line.replace(QChar(0xA0), QLatin1Char(' ')));
    QString joined = lines.join(QLatin1Char('\n'));
    joined = replaceAll(joined, u"\\n{3,}", "\n\n", false);
    return qb::text::trimmedWhitespaceAndNewlines(joined);
}

inline QString clean(const QString &text)
{
    // Each pattern below needs a brace, a square bracket or the word "image", so other text can
    // return untouched.
    if (!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('['))
        && !text.contains(QLatin1String("image"), Qt::CaseInsensitive))
        return text;
    QString s = replaceAll(text, u"(?m)^[ \\t]*[^{}\\n]{0,160}\\{[^{}]*:[^{}]*\\}", " ", false);
    // The pattern is tied to the line start, so one pass takes only the first rule on a line.
    // After "a{x:y} b{x:y}" loses its first rule, this pass takes the second.
    s = replaceAll(s, u"(?m)^[ \\t]*[^{}\\n]{0,160}\\{[^{}]*:[^{}]*\\}", " ", false);
    // Removes an at-rule whose inner rules the passes above have emptied.
    s = replaceAll(s, u"(?m)^[ \\t]*@[^{}\\n]{0,160}\\{\\s*\\}", " ", false);
    // A rule without its closing brace goes up to the end of the text, as when the clip in snippet
    // cuts through one.
    s = replaceAll(s, u"(?m)^[ \\t]*[^{}\\n]{0,160}\\{[^{}]*:[^{}]*\\z", "", false);
    s = replaceAll(s, u"(?i)(view image|follow image link)\\s*:?\\s*\\(\\s*https?://[^)\\s]*\\s*\\)", " ", false);
    // Images go before links; otherwise "![logo](a:b)" would be read as a link and leave "!logo".
    s = replaceAll(s, u"!\\[[^\\]\\n]{0,200}\\]\\(\\s*[a-z]+:[^)\\s]*\\s*\\)", " ", false);
    s = replaceAll(s, u"\\[[^\\]\\n]{1,120}\\]\\s*\\[\\s*https?://[^\\]\\s]*\\s*\\]?", " ", false);
    s = replaceAll(s, u"\\[([^\\]\\n]{1,200})\\]\\(\\s*[a-z]+:[^)\\s]*\\s*\\)", "$1", false);
    s = replaceAll(s, u"\\[\\s*https?://[^\\]\\s]*\\s*\\]?", " ", false);
    s = replaceAll(s, u"\\[\\s*\\]", " ", false);
    return s;
}

inline QString snippet(const QString &body)
{
    const QString s = clean(graphemes(body, 16384));
    QStringList kept;
    // Lines are split before blanks are collapsed, because a quoted line is known only by the ">"
    // at its start.
    for (QString line : s.split(QRegularExpression(QStringLiteral("\\r\\n|[\\n\\x0B\\f\\r\\x{85}\\x{2028}\\x{2029}]")))) {
        if (line.isEmpty())
            continue;
        line = qb::text::trimmedSpacesAndTabs(line);
        if (line.startsWith(QLatin1Char('>')))
            continue;
        kept << line;
    }
    QString joined = kept.join(QLatin1Char(' '));
    joined = replaceAll(joined, u"\\s*[(<]\\s*https?://[^\\s<>()]+\\s*[)>]", "", false);
    return graphemes(collapse(joined), 200);
}

inline bool markup(const QString &text)
{
    return found(text, u"<(div|br|p|span|table|html|body|!--)\\b|</(div|p|span|table|html|body)>", true);
}

// Keeps a stored snippet unless it is empty or looks like markup, and then rebuilds it from the
// body, or from the snippet itself if the body is empty. Only the first 4096 graphemes decide
// whether the source is HTML.
inline QString display(const QString &snippetText, const QString &body)
{
    if (!snippetText.isEmpty() && (!snippetText.contains(QLatin1Char('<')) || !markup(snippetText)))
        return snippetText;
    const QString source = body.isEmpty() ? snippetText : body;
    if (!markup(graphemes(source, 4096)))
        return snippet(source);
    return snippet(flat(graphemes(source, 65536)));
}

// Offsets are in UTF-16 units, with end just past the match.
struct Found {
    qsizetype start = 0;
    qsizetype end = 0;
    bool group1 = false; // group 1 took part and is not empty
};

inline std::vector<Found> allMatches(const QString &text, const char16_t *source, bool ignoringCase, qsizetype from = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toICU(text);
    std::unique_ptr<icu::RegexMatcher> m(pattern(source, ignoringCase).matcher(input, status));
    std::vector<Found> out;
    if (!m->find(int64_t(from), status))
        return out;
    do {
        Found f{m->start(status), m->end(status), false};
        // A group that took no part starts at -1. In the tag patterns group 1 is the slash, so
        // group1 marks a closing tag.
        if (m->groupCount() >= 1 && m->start(1, status) >= 0)
            f.group1 = m->end(1, status) > m->start(1, status);
        out.push_back(f);
    } while (m->find());
    return out;
}

// Quoted history left out for printing as the rules put it: each blockquote
// opening tag from the start; the attribution walked back over the line
// separators before it; the element and its attribution deleted, and the
// search begun again where they began.
inline std::optional<qsizetype> attributionStart(const QString &html, qsizetype position)
{
    auto segment = [&](qsizetype from, qsizetype to) {
        return qb::text::trimmedWhitespaceAndNewlines(qb::plainTextFromHTML(html.sliced(from, to - from)));
    };
    auto attribution = [](const QStringList &texts) {
        const QString joined = texts.join(QLatin1Char(' '));
        return joined.endsWith(QLatin1Char(':')) && qb::QuotedText::isAttribution(joined);
    };
    std::vector<Found> separators;
    for (const Found &m : allMatches(html, u"<br\\b[^>]*>|<(/?)(div|p)\\b[^>]*>", true))
        if (m.start < position)
            separators.push_back(m);
    QStringList recorded;
    qsizetype end = position;
    for (auto it = separators.rbegin(); it != separators.rend(); ++it) {
        // An unfinished tag can match past the quote's opening; the limit keeps the slice length
        // from going negative.
        const qsizetype from = std::min(it->end, end);
        const QString text = segment(from, end);
        end = it->start;
        if (text.isEmpty())
            continue;
        // A br leaves group1 false like an opening tag, so it is told apart by its text. An
        // opening tag is cut along with the attribution, while a br or closing tag stays with what
        // precedes it.
        const bool opensBlock = !it->group1 && !html.sliced(it->start).startsWith(QLatin1String("<br"), Qt::CaseInsensitive);
        recorded.prepend(text);
        if (attribution(recorded))
            return opensBlock ? it->start : it->end;
        // An attribution may be spread over at most three non-empty pieces, tried together after
        // each one is added.
        if (recorded.size() >= 3)
            return std::nullopt;
    }
    const QString text = segment(0, end);
    if (text.isEmpty())
        return std::nullopt;
    recorded.prepend(text);
    return attribution(recorded) ? std::optional<qsizetype>(0) : std::nullopt;
}

inline QString withoutAttributedQuotes(const QString &html)
{
    QString s = html;
    qsizetype pos = 0;
    while (true) {
        const auto open = allMatches(s, u"<blockquote\\b[^>]*>", true, pos);
        if (open.empty())
            return s;
        const auto start = attributionStart(s, open.front().start);
        if (!start) {
            // Moves past the opening tag only, so quotes nested in an unattributed one are still
            // examined.
            pos = open.front().end;
            continue;
        }
        // A quote that is never closed runs to the end. Otherwise depth starts at 1 for the tag
        // already found: with one nested quote it goes 2, 1, 0, and the outer closing tag ends the
        // cut.
        qsizetype end = s.size();
        int depth = 1;
        for (const Found &m : allMatches(s, u"<(/?)blockquote\\b[^>]*>", true, open.front().end)) {
            depth += m.group1 ? -1 : 1;
            if (depth == 0) {
                end = m.end;
                break;
            }
        }
        s.remove(*start, end - *start);
        pos = *start;
    }
}

} // namespace qb::test::reference
