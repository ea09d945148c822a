/*
 * Finds the addresses a browser would fetch for a piece of HTML. forEach runs forEachTag over the
 * text, which hands tags to forEachInTag and the text of style elements to forEachInStyleSheet;
 * forEachInTag in turn decodes attribute values and passes srcset and style values to their own
 * scanners. A visitor's false is carried back through these layers in small flags and ends the
 * scan. No state is kept between calls beyond constant name sets, and positions are plain indexes,
 * so views are cut in ways that keep them convertible to the caller's text.
 */
#include "mail/text/HTMLLoads.h"

#include "platform/base/HTMLToText.h"
#include "platform/base/Text.h"
#include "platform/base/TextScan.h"

#include <QSet>

namespace qb::HTMLLoads {

namespace {

using textscan::matchesAt;

using TagVisitor = std::function<bool(const HTMLTag &)>;

// Elements whose content a browser reads as text in HTML, up to their end tag.
const QSet<QString> &rawTextElements()
{
    static const QSet<QString> s{"style",    "script",   "xmp",   "iframe",   "noembed",
                                 "noframes", "noscript", "title", "textarea", "plaintext"};
    return s;
}

// Elements that fetch what their href names (an a or area only links to it).
bool fetchesHref(const QString &tag)
{
    // The lookup is case-sensitive, so the tag name must come in lower case, feimage included.
    static const QSet<QString> s{"link", "image", "feimage", "use", "script"};
    return s.contains(tag);
}

// Decides where a CSS word begins or ends. Everything from U+0080 up counts as part of a name, as
// in CSS, so a "url(" straight after such a letter is the tail of a longer name.
bool isCssNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_'
        || u >= 0x80;
}

bool isCssSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

// An address without the blanks and control characters a URL parser drops
// around it.
QString stripped(QStringView address)
{
    qsizetype a = 0;
    qsizetype b = address.size();
    while (a < b && address[a].unicode() <= 0x20)
        ++a;
    while (b > a && address[b - 1].unicode() <= 0x20)
        --b;
    QString out;
    out.reserve(b - a);
    for (qsizetype k = a; k < b; ++k) {
        const char16_t u = address[k].unicode();
        if (u != '\t' && u != '\n' && u != '\r')
            out += address[k];
    }
    return out;
}

// CSS escapes undone: "\" and up to six hexadecimal digits (and one blank
// after them), or "\" and the character it keeps.
QString cssUnescaped(QStringView s)
{
    if (!s.contains(u'\\'))
        return s.toString();
    QString out;
    for (qsizetype k = 0; k < s.size(); ++k) {
        // A backslash with nothing after it has nothing to escape and is kept.
        if (s[k] != u'\\' || k + 1 >= s.size()) {
            out += s[k];
            continue;
        }
        qsizetype j = k + 1;
        char32_t code = 0;
        // At most six digits are read, so the code stays within 0xFFFFFF and cannot overflow. In
        // "\75rl" the digits 7 and 5 give 0x75, "u"; the "r" is no digit and stops the loop, and
        // the result is "url".
        while (j < s.size() && j < k + 7 && text::hexDigitValue(s[j].unicode()) >= 0)
            code = code * 16 + char32_t(text::hexDigitValue(s[j++].unicode()));
        if (j == k + 1) {
            // An escaped line break continues the line: both characters vanish.
            if (s[j] != u'\n')
                out += s[j];
            k = j;
            continue;
        }
        if (j < s.size() && isCssSpace(s[j]))
            ++j;
        // Zero, surrogates and values beyond Unicode are no characters; they become U+FFFD, as in
        // CSS.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        out += QString::fromUcs4(&code, 1);
        // j is already on the next unread character, and the loop's own step adds one.
        k = j - 1;
    }
    return out;
}

// Where the CSS string that opens at `at` stops: its closing quote, a line
// break, or the end of the text.
qsizetype stringStop(QStringView css, qsizetype at)
{
    const QChar quote = css[at];
    for (qsizetype k = at + 1; k < css.size(); ++k) {
        // The character after a backslash is never a stop, so an escaped quote or line break stays
        // inside the string. A backslash at the very end pushes k past the text, and the size is
        // returned.
        if (css[k] == u'\\')
            ++k;
        else if (css[k] == quote || css[k] == u'\n')
            return k;
    }
    return css.size();
}

// Just past the CSS string that opens at `at`.
qsizetype stringEnd(QStringView css, qsizetype at)
{
    const qsizetype stop = stringStop(css, at);
    // Steps over a real closing quote only; a line break that cut the string short is left for the
    // caller to read as ordinary text.
    return stop < css.size() && css[stop] == css[at] ? stop + 1 : stop;
}

// The text of the CSS string that opens at `at`, escapes undone.
QString stringText(QStringView css, qsizetype at)
{
    const qsizetype stop = stringStop(css, at);
    return cssUnescaped(css.sliced(at + 1, stop - at - 1));
}

qsizetype skipCssSpaces(QStringView css, qsizetype k)
{
    while (k < css.size() && isCssSpace(css[k]))
        ++k;
    return k;
}

// The address of the url() whose "(" is just before `open`, and the end
// just past its ")" (or the end of the text).
std::pair<QString, qsizetype> urlAt(QStringView css, qsizetype open)
{
    const qsizetype k = skipCssSpaces(css, open);
    if (k < css.size() && (css[k] == u'"' || css[k] == u'\'')) {
        // The search for ")" starts after the string, so the one inside url("a)b") does not end
        // the function.
        const qsizetype close = css.indexOf(u')', stringEnd(css, k));
        return {stringText(css, k), close < 0 ? css.size() : close + 1};
    }
    const qsizetype close = css.indexOf(u')', k);
    const qsizetype to = close < 0 ? css.size() : close;
    // An unquoted address keeps the blanks before its ")": "url( a.png )" gives "a.png ", which
    // the callers pass through stripped.
    return {cssUnescaped(css.sliced(k, to - k)), close < 0 ? css.size() : close + 1};
}

// The end of the function whose "(" is at `open` (just past its ")"),
// strings passed over.
qsizetype functionEnd(QStringView css, qsizetype open)
{
    // The scan starts on the "(" itself, so the depth is 1 from the first step and returns to 0 at
    // the matching ")", past nested ones such as url(). A function never closed runs to the end of
    // the text.
    int depth = 0;
    for (qsizetype k = open; k < css.size();) {
        const QChar c = css[k];
        if (c == u'"' || c == u'\'') {
            k = stringEnd(css, k);
            continue;
        }
        if (c == u'(')
            ++depth;
        else if (c == u')' && --depth == 0)
            return k + 1;
        ++k;
    }
    return css.size();
}

// Where the comment that opens at `lt` ("<!--") ends, as a browser ends it.
qsizetype commentEnd(QStringView s, qsizetype lt)
{
    // "<!-->" and "<!--->" are complete comments to a browser. Searching on for "-->" would
    // swallow the markup after them, with its loads.
    if (matchesAt(s, lt + 4, QLatin1StringView(">")))
        return lt + 5;
    if (matchesAt(s, lt + 4, QLatin1StringView("->")))
        return lt + 6;
    for (qsizetype k = lt + 4; k + 2 < s.size(); ++k) {
        if (s[k] != u'-' || s[k + 1] != u'-')
            continue;
        if (s[k + 2] == u'>')
            return k + 3;
        // A browser also accepts "--!>" as the end.
        if (s[k + 2] == u'!' && k + 3 < s.size() && s[k + 3] == u'>')
            return k + 4;
    }
    return s.size();
}

// Visits the tags of `s` (a view that ends where the scan must end) from
// `from`. At the top, comments are passed over and the content of raw-text
// elements is handed to `rawText` and then read as markup without comments.
bool forEachTag(QStringView s, qsizetype from, bool top, const TagVisitor &visit,
                const std::function<bool(const HTMLTag &, qsizetype, qsizetype)> &rawText)
{
    // The result is false only when a callback asked to stop; running out of text gives true. The
    // nested scan below relies on this to tell the two apart.
    qsizetype i = from;
    while (i < s.size()) {
        const qsizetype lt = s.indexOf(u'<', i);
        if (lt < 0)
            break;
        if (top && s.sliced(lt).startsWith(u"<!--")) {
            i = commentEnd(s, lt);
            continue;
        }
        // Doctypes, "<?" and a "</" that begins no end tag are bogus comments to a browser, which
        // end at the first ">" whatever stands inside.
        if (top && lt + 1 < s.size()
            && (s[lt + 1] == u'!' || s[lt + 1] == u'?' || (s[lt + 1] == u'/' && !HTMLTag::startsAt(s, lt)))) {
            const qsizetype gt = s.indexOf(u'>', lt);
            i = gt < 0 ? s.size() : gt + 1;
            continue;
        }
        // This "<" is plain text. Moving on by one character lets "a < <img src=x>" still yield
        // its img.
        if (!HTMLTag::startsAt(s, lt)) {
            i = lt + 1;
            continue;
        }
        const HTMLTag tag = HTMLTag::read(s, lt);
        // A tag cut off by the end of the view is no tag. Inside a raw-text element this ends just
        // the nested scan, and the outer one goes on from that element's end.
        if (!tag.complete)
            break;
        if (!visit(tag))
            return false;
        i = tag.end;
        if (top && !tag.closing && rawTextElements().contains(tag.name)) {
            // plaintext has no end tag and takes the rest. The view for the nested scan is
            // shortened at its end alone, so its indexes still count from the start of the same
            // text; with top false, that scan goes no level deeper.
            const qsizetype end = tag.name == QLatin1String("plaintext") ? s.size() : rawTextEnd(s, i, tag.name);
            // The callback may be empty: baseAddress wants tags alone.
            if (rawText && !rawText(tag, i, end))
                return false;
            // Under svg or math the same text is markup.
            if (!forEachTag(s.first(end), i, false, visit, rawText))
                return false;
            // Continues where the content stopped, so the end tag is read next as an ordinary
            // closing tag.
            i = end;
        }
    }
    return true;
}

void forEachSrcsetAddress(const QString &value, const std::function<bool(const QString &)> &visit)
{
    // For "a.png, b.png 2x" the first word is "a.png,": its comma is cut off and ends the
    // candidate. The second is "b.png", and " 2x" is passed over as its descriptor.
    qsizetype k = 0;
    while (k < value.size()) {
        while (k < value.size() && (isCssSpace(value[k]) || value[k] == u','))
            ++k;
        const qsizetype start = k;
        // An address runs to the next blank, so a comma within it belongs to it: "a,b.png 1x" is
        // one address.
        while (k < value.size() && !isCssSpace(value[k]))
            ++k;
        qsizetype end = k;
        const bool endsWithComma = end > start && value[end - 1] == u',';
        while (end > start && value[end - 1] == u',')
            --end;
        if (end > start && !visit(stripped(QStringView(value).sliced(start, end - start))))
            return;
        if (endsWithComma)
            continue;
        // The descriptors, up to the next comma outside parentheses.
        int depth = 0;
        // Stops on the comma without consuming it; the next turn skips it with the leading blanks.
        // A ")" without its "(" leaves the depth at 0.
        while (k < value.size() && !(value[k] == u',' && depth == 0)) {
            if (value[k] == u'(')
                ++depth;
            else if (value[k] == u')' && depth > 0)
                --depth;
            ++k;
        }
    }
}

} // namespace

bool isRemote(QStringView address)
{
    // The scheme alone decides, with no slashes required after it, since browsers read "http:host"
    // as a web address too.
    const QString a = stripped(address).toLower();
    if (a.startsWith(QLatin1String("http:")) || a.startsWith(QLatin1String("https:")))
        return true;
    // Browsers treat a backslash as a slash in web addresses, so "\\host" and "/\host" count like
    // "//host".
    return a.size() >= 2 && (a[0] == u'/' || a[0] == u'\\') && (a[1] == u'/' || a[1] == u'\\');
}

bool isRelative(QStringView address)
{
    const QString a = stripped(address);
    if (a.isEmpty() || a.startsWith(u'#'))
        return false;
    // A scheme is a letter, then letters, digits, "+", "-" or ".", then ":".
    for (qsizetype k = 0; k < a.size(); ++k) {
        // "cid:x" meets its ":" after three letters and is absolute; "img/a.png" meets "/" first
        // and is relative; "logo" ends without either and is relative. A ":" in front names no
        // scheme. "//host" is relative here as well as remote by isRemote.
        const char16_t u = a[k].unicode();
        const bool letter = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (u == ':')
            return k == 0;
        if (!letter && (k == 0 || !((u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.')))
            return true;
    }
    return true;
}

void forEachInStyleSheet(QStringView css, qsizetype offset, const std::function<bool(const Load &)> &visit)
{
    qsizetype i = 0;
    while (i < css.size()) {
        const QChar c = css[i];
        if (c == u'"' || c == u'\'') {
            i = stringEnd(css, i);
            continue;
        }
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            i = end < 0 ? css.size() : end + 2;
            continue;
        }
        // Looks at the character before, so the "url(" in "myurl(" is not taken for the function.
        const bool wordStart = i == 0 || !isCssNameChar(css[i - 1]);
        // The at sign and "import" are seven characters; a name character after them makes it
        // another rule, such as "@imported".
        if (c == u'@' && matchesAt(css, i + 1, QLatin1StringView("import")) && !(i + 7 < css.size() && isCssNameChar(css[i + 7]))) {
            const qsizetype k = skipCssSpaces(css, i + 7);
            Load load;
            load.isImport = true;
            qsizetype after = k;
            if (matchesAt(css, k, QLatin1StringView("url("))) {
                const auto [address, end] = urlAt(css, k + 4);
                load.address = stripped(address);
                after = end;
            } else if (k < css.size() && (css[k] == u'"' || css[k] == u'\'')) {
                load.address = stripped(stringText(css, k));
                after = stringEnd(css, k);
            }
            // The range covers the whole rule with its media conditions, up to and including the
            // ";". Strings are stepped over so that a ";" inside one does not cut it short.
            qsizetype ruleEnd = after;
            while (ruleEnd < css.size() && css[ruleEnd] != u';') {
                if (css[ruleEnd] == u'"' || css[ruleEnd] == u'\'')
                    ruleEnd = stringEnd(css, ruleEnd);
                else
                    ++ruleEnd;
            }
            // Adds the ";" to the range, or stays at the end of the text when there is none.
            ruleEnd = std::min(css.size(), ruleEnd + 1);
            load.cssFrom = offset + i;
            load.cssTo = offset + ruleEnd;
            if (!load.address.isEmpty() && !visit(load))
                return;
            // Resumes after the address, not after the rule, so a url() further on is still found
            // when the ";" is missing. Without an address it moves at least past the name.
            i = after > i + 7 ? after : i + 7;
            continue;
        }
        if (wordStart && (c == u'u' || c == u'U') && matchesAt(css, i, QLatin1StringView("url("))) {
            const auto [address, end] = urlAt(css, i + 4);
            Load load;
            load.address = stripped(address);
            load.cssFrom = offset + i;
            load.cssTo = offset + end;
            if (!load.address.isEmpty() && !visit(load))
                return;
            i = end;
            continue;
        }
        // The length of the function's name, so i + name is its "(". In "-webkit-image-set(" the
        // shorter name does not match on its own, since the "-" before it makes it no word start.
        qsizetype name = 0;
        if (wordStart && matchesAt(css, i, QLatin1StringView("image-set(")))
            name = 9;
        else if (wordStart && matchesAt(css, i, QLatin1StringView("-webkit-image-set(")))
            name = 17;
        if (name > 0) {
            // Its strings are addresses; a url() in it is found on its own.
            const qsizetype end = functionEnd(css, i + name);
            // Strings found here share the range of the whole function: image-set("a.png" 1x,
            // "b.png" 2x) gives two loads with equal cssFrom and cssTo. A quoted url() inside is
            // reported here and again with its own range.
            for (qsizetype k = i + name + 1; k < end;) {
                if (css[k] == u'"' || css[k] == u'\'') {
                    Load load;
                    load.address = stripped(stringText(css, k));
                    load.cssFrom = offset + i;
                    load.cssTo = offset + end;
                    if (!load.address.isEmpty() && !visit(load))
                        return;
                    k = stringEnd(css, k);
                } else {
                    ++k;
                }
            }
            // Enters the function instead of skipping it, so the main loop meets the url() calls
            // inside; it passes over the bare strings already reported.
            i += name + 1;
            continue;
        }
        ++i;
    }
}

void forEachInTag(const HTMLTag &tag, const std::function<bool(const Load &)> &visit)
{
    if (tag.closing)
        return;
    QSet<QString> seen;
    for (qsizetype k = 0; k < tag.attributes.size(); ++k) {
        const auto &a = tag.attributes[k];
        // A browser takes the first of repeated attributes.
        if (seen.contains(a.name))
            continue;
        // Recorded before the value is checked: a first src without a value still hides a later
        // src that has one.
        seen.insert(a.name);
        if (!a.hasValue)
            continue;
        const QString &n = a.name;
        // src, poster and background count on whatever tag they stand; data and href depend on the
        // tag, since href on a link merely points somewhere.
        const bool address = n == QLatin1String("src") || n == QLatin1String("poster")
            || n == QLatin1String("background") || (n == QLatin1String("data") && tag.name == QLatin1String("object"))
            || ((n == QLatin1String("href") || n == QLatin1String("xlink:href")) && fetchesHref(tag.name));
        if (address) {
            Load load;
            // References are decoded before trimming, so a blank or line break written as a
            // reference is dropped like a plain one.
            load.address = stripped(decodeHTMLEntities(a.value));
            load.attribute = k;
            if (!load.address.isEmpty() && !visit(load))
                return;
        } else if (n == QLatin1String("srcset") || n == QLatin1String("imagesrcset")) {
            // The scanner returns nothing, so the visitor's wish to stop is kept in this flag;
            // without it the loop would go on to the next attribute.
            bool go = true;
            forEachSrcsetAddress(decodeHTMLEntities(a.value), [&](const QString &each) {
                Load load;
                load.address = each;
                load.attribute = k;
                go = visit(load);
                return go;
            });
            if (!go)
                return;
        } else if (n == QLatin1String("style")) {
            bool go = true;
            // The scanner knows nothing of attributes, so it hands over a copy of the load and the
            // index is filled in here.
            forEachInStyleSheet(decodeHTMLEntities(a.value), 0, [&](Load load) {
                load.attribute = k;
                go = visit(load);
                return go;
            });
            if (!go)
                return;
        }
    }
}

void forEach(QStringView html, const std::function<bool(const HTMLTag &, const Load &)> &visit)
{
    const TagVisitor inTag = [&](const HTMLTag &tag) {
        bool go = true;
        forEachInTag(tag, [&](const Load &load) {
            go = visit(tag, load);
            return go;
        });
        return go;
    };
    forEachTag(html, 0, true, inTag, [&](const HTMLTag &tag, qsizetype from, qsizetype to) {
        // Other raw text, such as a title's, is no style sheet; true lets the scan go on to read
        // it as markup.
        if (tag.name != QLatin1String("style"))
            return true;
        bool go = true;
        // Passing `from` as the offset turns positions in the slice into positions in the HTML. In
        // "<style>a{b:url(x)}" the text starts at 7 and url(x) at 4 within it, so cssFrom is 11
        // and cssTo 17.
        forEachInStyleSheet(html.sliced(from, to - from), from, [&](const Load &load) {
            go = visit(tag, load);
            return go;
        });
        return go;
    });
}

std::optional<QString> baseAddress(QStringView html)
{
    std::optional<QString> found;
    forEachTag(html, 0, true,
               [&](const HTMLTag &tag) {
                   if (tag.closing || tag.name != QLatin1String("base"))
                       return true;
                   const auto *href = tag.attribute(u"href");
                   if (!href || !href->hasValue)
                       return true;
                   // Even a blank href settles the matter: the result is then an empty string, not
                   // none, and later base tags are not looked at.
                   found = stripped(decodeHTMLEntities(href->value));
                   return false;
               },
               {});
    return found;
}

} // namespace qb::HTMLLoads
