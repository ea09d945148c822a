#include "mail/text/HTMLSanitizer.h"

#include "mail/text/HTMLTag.h"
#include "platform/base/Text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <optional>

namespace qb {

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Elements that go with everything inside them.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> s{"script",  "iframe",   "frameset", "object",
                                 "applet",  "portal",   "button",  "select",   "textarea",     "noembed",
                                 "template", "animate", "set",     "animatemotion", "animatetransform", "handler",
                                 "listener"};
    return s;
}

// Elements whose tags go while their content stays, or that have no content.
const QSet<QString> &droppedTags()
{
    static const QSet<QString> s{"form", "input", "keygen", "embed", "frame", "meta", "link", "base", "isindex", "option", "optgroup",
                                 "datalist", "output", "fieldset", "legend", "label"};
    return s;
}

// Attributes that hold an address.
const QSet<QString> &addressAttributes()
{
    static const QSet<QString> s{"href",  "src",      "action", "formaction", "background", "poster",
                                 "cite",  "longdesc", "data",   "codebase",   "lowsrc",     "dynsrc",
                                 "ping",  "usemap",   "manifest", "profile",  "icon",       "xlink:href",
                                 "srcset", "archive", "classid", "xml:base",  "itemtype",   "formtarget"};
    return s;
}

// A character reference at a "&" of an attribute value, as a browser
// reads it: how long it is (0: the "&" stands for itself) and the text it
// stands for. `known` is false for a named reference this doesn't list;
// those listed are every one that stands for ASCII text.
struct Reference {
    qsizetype length = 0;
    QString text;
    bool known = true;
};

Reference referenceAt(QStringView value, qsizetype at)
{
    const qsizetype n = value.size();
    qsizetype k = at + 1;
    if (k < n && value[k] == u'#') {
        ++k;
        const bool hex = k < n && (value[k] == u'x' || value[k] == u'X');
        if (hex)
            ++k;
        const qsizetype start = k;
        quint32 code = 0;
        for (; k < n && (hex ? text::hexDigitValue(value[k].unicode()) >= 0 : value[k].isDigit()); ++k)
            code = std::min<quint32>(code * (hex ? 16 : 10) + quint32(text::hexDigitValue(value[k].unicode())), 0x110000);
        if (k == start)
            return {};
        if (k < n && value[k] == u';')
            ++k;
        const bool character = code != 0 && code < 0x110000 && (code < 0xD800 || code > 0xDFFF);
        const char32_t cp = character ? char32_t(code) : char32_t(0xFFFD);
        return {k - at, QString::fromUcs4(&cp, 1)};
    }
    while (k < n && value[k].unicode() < 0x80 && value[k].isLetterOrNumber())
        ++k;
    if (k == at + 1)
        return {};
    const QString name = value.sliced(at + 1, k - at - 1).toString().toLower();
    if (k < n && value[k] == u';') {
        static const QHash<QString, QString> named{
            {"tab", "\t"}, {"newline", "\n"}, {"excl", "!"}, {"quot", "\""}, {"num", "#"}, {"dollar", "$"},
            {"percnt", "%"}, {"amp", "&"}, {"apos", "'"}, {"lpar", "("}, {"rpar", ")"}, {"ast", "*"},
            {"midast", "*"}, {"plus", "+"}, {"comma", ","}, {"period", "."}, {"sol", "/"}, {"colon", ":"},
            {"semi", ";"}, {"lt", "<"}, {"equals", "="}, {"gt", ">"}, {"quest", "?"}, {"commat", "@"},
            {"lsqb", "["}, {"lbrack", "["}, {"bsol", "\\"}, {"rsqb", "]"}, {"rbrack", "]"}, {"hat", "^"},
            {"lowbar", "_"}, {"underbar", "_"}, {"grave", "`"}, {"diacriticalgrave", "`"}, {"lcub", "{"},
            {"lbrace", "{"}, {"verbar", "|"}, {"vert", "|"}, {"verticalline", "|"}, {"rcub", "}"}, {"rbrace", "}"},
            {"fjlig", "fj"}, {"nbsp", " "}, {"nonbreakingspace", " "}, {"hyphen", "-"}, {"dash", "-"}};
        const auto it = named.constFind(name);
        if (it == named.constEnd())
            return {k + 1 - at, value.sliced(at, k + 1 - at).toString(), false};
        return {k + 1 - at, *it};
    }
    // Without its semicolon a reference still counts when its name is one
    // of the old ones; of those only these stand for ASCII. Any other
    // stands for itself or for a letter that is no ASCII.
    static const std::pair<QLatin1String, QLatin1String> legacy[] = {
        {QLatin1String("amp"), QLatin1String("&")},
        {QLatin1String("lt"), QLatin1String("<")},
        {QLatin1String("gt"), QLatin1String(">")},
        {QLatin1String("quot"), QLatin1String("\"")}};
    for (const auto &[word, stands] : legacy)
        if (name.startsWith(word))
            return {1 + word.size(), stands};
    return {};
}

// The value with its character references decoded, up to the first of
// `stops` written plainly; nothing when it holds a named reference this
// cannot read.
std::optional<QString> decodedUpTo(QStringView value, QStringView stops)
{
    QString decoded;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (stops.contains(c))
            break;
        if (c != u'&') {
            decoded += c;
            continue;
        }
        const Reference r = referenceAt(value, i);
        if (r.length == 0) {
            decoded += c;
            continue;
        }
        if (!r.known)
            return std::nullopt;
        decoded += r.text;
        i += r.length - 1;
    }
    return decoded;
}

// The scheme an address attribute names once the browser has decoded it,
// in lower case; empty for a relative address; nothing when the part where
// a scheme would stand holds a reference this cannot read.
std::optional<QString> schemeOf(const QString &value)
{
    const auto decoded = decodedUpTo(value, u"/?#");
    if (!decoded)
        return std::nullopt;
    // Browsers skip control characters and white space in a scheme.
    QString compact;
    for (const QChar c : *decoded)
        if (c.unicode() > 0x20)
            compact += c;
    const qsizetype colon = compact.indexOf(u':');
    if (colon <= 0)
        return QString();
    const QString scheme = compact.first(colon).toLower();
    for (const QChar c : scheme)
        if (!isAsciiLetter(c) && !c.isDigit() && c != u'+' && c != u'-' && c != u'.')
            return QString(); // no scheme: the colon belongs to a path
    if (scheme == QLatin1String("data")) {
        // Pictures only, read as the browser reads the media type.
        const auto head = decodedUpTo(value, u",");
        if (!head)
            return std::nullopt;
        QString type;
        for (const QChar c : *head)
            if (c.unicode() > 0x20)
                type += c.toLower();
        if (type.startsWith(QLatin1String("data:image/")) && !type.startsWith(QLatin1String("data:image/svg")))
            return QStringLiteral("data-image");
    }
    return scheme;
}

bool isSafeAddress(const QString &value)
{
    const auto scheme = schemeOf(value);
    if (!scheme)
        return false;
    static const QSet<QString> allowed{"", "http", "https", "mailto", "tel", "cid", "ftp", "data-image"};
    return allowed.contains(*scheme);
}

// A source set's candidates are split at commas and white space, written
// plainly or as references: every piece between them must be a safe
// address. That holds each candidate's address, whatever its descriptors.
bool isSafeSourceSet(const QString &value)
{
    QString piece;
    const auto pieceIsSafe = [&piece] {
        const bool safe = piece.isEmpty() || isSafeAddress(piece);
        piece.clear();
        return safe;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c.unicode() <= 0x20 || c == u',') {
            if (!pieceIsSafe())
                return false;
            continue;
        }
        if (c == u'&') {
            const Reference r = referenceAt(value, i);
            if (r.length > 0 && r.text.size() == 1 && (r.text[0].unicode() <= 0x20 || r.text[0] == u',')) {
                if (!pieceIsSafe())
                    return false;
                i += r.length - 1;
                continue;
            }
        }
        piece += c;
    }
    return pieceIsSafe();
}

// CSS text as the browser's tokenizer reads it: comments gone, escapes
// decoded. A comment splits a word for the browser; gone, it joins the
// halves, so that the check below sees what a lenient engine would.
QString cssRead(QStringView css)
{
    QString out;
    out.reserve(css.size());
    const qsizetype n = css.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = css[k];
        if (c == u'/' && k + 1 < n && css[k + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", k + 2);
            if (end < 0)
                break;
            k = end + 1;
            continue;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (k + 1 >= n)
            break;
        const QChar next = css[k + 1];
        if (next == u'\n' || next == u'\r' || next == u'\f') {
            // A line continued: nothing.
            k += (next == u'\r' && k + 2 < n && css[k + 2] == u'\n') ? 2 : 1;
            continue;
        }
        if (text::hexDigitValue(next.unicode()) < 0) {
            out += next;
            ++k;
            continue;
        }
        quint32 code = 0;
        qsizetype m = k + 1;
        for (; m < n && m < k + 7 && text::hexDigitValue(css[m].unicode()) >= 0; ++m)
            code = code * 16 + quint32(text::hexDigitValue(css[m].unicode()));
        // One white space after the digits belongs to the escape.
        if (m < n && css[m] == u'\r' && m + 1 < n && css[m + 1] == u'\n')
            m += 2;
        else if (m < n && (css[m] == u' ' || css[m] == u'\t' || css[m] == u'\n' || css[m] == u'\r' || css[m] == u'\f'))
            ++m;
        const bool character = code != 0 && code < 0x110000 && (code < 0xD800 || code > 0xDFFF);
        const char32_t cp = character ? char32_t(code) : char32_t(0xFFFD);
        out += QString::fromUcs4(&cp, 1);
        k = m - 1;
    }
    return out;
}

// CSS as an engine reads it (comments and escapes gone), in small letters,
// without white space or backslashes, so that no spelling hides a word.
QString compactCSS(QStringView css)
{
    const QString lower = cssRead(css).toLower();
    QString compact;
    compact.reserve(lower.size());
    for (const QChar c : lower)
        if (!c.isSpace() && c != u'\\')
            compact += c;
    return compact;
}

// CSS that runs script or binds behaviour in some engine.
bool isScriptedCSS(const QString &compact)
{
    return compact.contains(QLatin1String("expression(")) || compact.contains(QLatin1String("javascript:"))
        || compact.contains(QLatin1String("vbscript:")) || compact.contains(QLatin1String("behavior:"))
        || compact.contains(QLatin1String("-moz-binding"));
}

bool isSafeStyle(const QString &value)
{
    const auto decoded = decodedUpTo(value, {});
    if (!decoded)
        return false;
    // An import would load a sheet from wherever the mail names, where the
    // attribute's text is read as a sheet (the print page).
    const QString compact = compactCSS(*decoded);
    return !isScriptedCSS(compact) && !compact.contains(QLatin1String("@import"));
}

QString quotedValue(const QString &value)
{
    QString v = value;
    v.replace(u'"', QLatin1String("&quot;"));
    v.replace(u'<', QLatin1String("&lt;"));
    v.replace(u'>', QLatin1String("&gt;"));
    return v;
}

// Style sheet text without a "<", so that it reads the same wherever a
// browser puts it: the comment opening "<!--" that old mail wraps sheets in
// goes (style sheets skip it anyway), any other "<" becomes the CSS escape.
QString styleText(QStringView css)
{
    QString out;
    out.reserve(css.size());
    for (qsizetype k = 0; k < css.size(); ++k) {
        if (css[k] != u'<') {
            out += css[k];
        } else if (css.sliced(k).startsWith(u"<!--")) {
            k += 3;
        } else {
            out += QLatin1String("\\3c ");
        }
    }
    return out;
}

bool isCSSLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\f';
}

bool isCSSNameChar(QChar c)
{
    return isAsciiLetter(c) || c.isDigit() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
}

// Past the string that opens at `k`: at its closing quote, or at a line
// break or the end where the browser ends it unclosed.
qsizetype pastCSSString(QStringView css, qsizetype k)
{
    const QChar quote = css[k];
    for (++k; k < css.size(); ++k) {
        if (css[k] == u'\\')
            ++k;
        else if (css[k] == quote)
            return k + 1;
        else if (isCSSLineBreak(css[k]))
            return k;
    }
    return css.size();
}

// Past the comment that opens at `k`.
qsizetype pastCSSComment(QStringView css, qsizetype k)
{
    const qsizetype end = css.indexOf(u"*/", k + 2);
    return end < 0 ? css.size() : end + 2;
}

// Past the string, comment or escape that opens at `k`; `k` where none does.
qsizetype pastCSSQuoted(QStringView css, qsizetype k)
{
    const QChar c = css[k];
    if (c == u'"' || c == u'\'')
        return pastCSSString(css, k);
    if (c == u'/' && k + 1 < css.size() && css[k + 1] == u'*')
        return pastCSSComment(css, k);
    if (c == u'\\')
        return std::min(k + 2, css.size());
    return k;
}

// A style sheet without its @import rules: an imported sheet would be
// loaded from wherever the mail names. The rule's name may be written
// with escapes ("@\69mport"); the rule ends at its ";" or with its block.
QString withoutImports(QStringView css)
{
    QString out;
    out.reserve(css.size());
    const qsizetype n = css.size();
    qsizetype k = 0;
    while (k < n) {
        const QChar c = css[k];
        if (const qsizetype end = pastCSSQuoted(css, k); end != k) {
            out += css.sliced(k, end - k);
            k = end;
            continue;
        }
        if (c != u'@') {
            out += c;
            ++k;
            continue;
        }
        // The at-rule's name, with its escapes: a backslash and a
        // character, or up to six hex digits and one white space.
        qsizetype m = k + 1;
        while (m < n) {
            if (isCSSNameChar(css[m])) {
                ++m;
                continue;
            }
            if (css[m] != u'\\' || m + 1 >= n || isCSSLineBreak(css[m + 1]))
                break;
            ++m;
            if (text::hexDigitValue(css[m].unicode()) < 0) {
                ++m;
                continue;
            }
            for (const qsizetype digits = m; m < n && m < digits + 6 && text::hexDigitValue(css[m].unicode()) >= 0;)
                ++m;
            if (m + 1 < n && css[m] == u'\r' && css[m + 1] == u'\n')
                m += 2;
            else if (m < n && (css[m] == u' ' || css[m] == u'\t' || isCSSLineBreak(css[m])))
                ++m;
        }
        if (cssRead(css.sliced(k + 1, m - k - 1)).toLower() != QLatin1String("import")) {
            out += css.sliced(k, m - k);
            k = m;
            continue;
        }
        // Past the rule: its ";" outside brackets, or the end of its block
        // (a "}" of a block around it ends it too, and stays).
        int depth = 0;
        bool block = false;
        while (m < n) {
            const QChar d = css[m];
            if (d == u'"' || d == u'\'') {
                m = pastCSSString(css, m);
            } else if (d == u'/' && m + 1 < n && css[m + 1] == u'*') {
                m = pastCSSComment(css, m);
            } else if (d == u'\\') {
                m += 2;
            } else if (d == u'(' || d == u'[' || d == u'{') {
                block = block || (d == u'{' && depth == 0);
                ++depth;
                ++m;
            } else if (d == u')' || d == u']' || d == u'}') {
                if (depth == 0 && d == u'}')
                    break;
                ++m;
                depth = std::max(depth - 1, 0);
                if (depth == 0 && block)
                    break;
            } else {
                ++m;
                if (d == u';' && depth == 0)
                    break;
            }
        }
        // A space where it stood, so that what was before and after it
        // cannot join into a new rule ("@im@import x;port").
        out += u' ';
        k = std::min(m, n);
    }
    return out;
}

// A style sheet without the declarations that run script or bind
// behaviour, refused as they are in a style attribute: each piece between
// ";", "{" and "}" (outside strings, comments and brackets) that holds one
// becomes a space.
QString withoutScriptedDeclarations(QStringView css)
{
    QString out;
    out.reserve(css.size());
    const qsizetype n = css.size();
    qsizetype start = 0;
    qsizetype k = 0;
    int brackets = 0;
    const auto piece = [&](qsizetype end) {
        const QStringView text = css.sliced(start, end - start);
        if (isScriptedCSS(compactCSS(text)))
            out += u' ';
        else
            out += text;
    };
    while (k < n) {
        const QChar c = css[k];
        if (const qsizetype end = pastCSSQuoted(css, k); end != k) {
            k = end;
        } else {
            if (c == u'(' || c == u'[')
                ++brackets;
            else if (c == u')' || c == u']')
                brackets = std::max(brackets - 1, 0);
            else if (brackets == 0 && (c == u';' || c == u'{' || c == u'}')) {
                piece(k);
                out += c;
                start = k + 1;
            }
            ++k;
        }
    }
    piece(n);
    return out;
}

// ---- how deep the browser nests what is written ----

// Elements that never hold others, and those that never nest (the browser
// keeps one html, head and body).
const QSet<QString> &flatElements()
{
    static const QSet<QString> s{"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                                 "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr",
                                 "html", "head", "body"};
    return s;
}

// The browser's "special" elements, with the foreign ones that bound a
// scope: an end tag of another element never closes past them.
const QSet<QString> &specialElements()
{
    static const QSet<QString> s{
        "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body", "br",
        "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt", "embed",
        "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
        "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main",
        "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext",
        "pre", "script", "search", "section", "select", "source", "style", "summary", "table", "tbody", "td",
        "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp", "mi", "mo", "mn",
        "ms", "mtext", "annotation-xml", "foreignobject", "desc", "svg", "math"};
    return s;
}

// Where a search for an element "in scope" stops.
const QSet<QString> &scopeBounds()
{
    static const QSet<QString> s{"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template",
                                 "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title",
                                 "svg", "math"};
    return s;
}

// Start tags that end an open paragraph.
const QSet<QString> &paragraphEnders()
{
    static const QSet<QString> s{"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
                                 "div", "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
                                 "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre",
                                 "listing", "search", "section", "summary", "ul", "li", "dd", "dt", "plaintext", "xmp"};
    return s;
}

// End tags that close their element and everything inside it when it is in scope.
const QSet<QString> &blockEnders()
{
    static const QSet<QString> s{"address", "article", "aside", "blockquote", "button", "center", "details", "dialog",
                                 "dir", "div", "dl", "dd", "dt", "fieldset", "figcaption", "figure", "footer", "header",
                                 "hgroup", "listing", "main", "menu", "nav", "ol", "pre", "search", "section",
                                 "summary", "ul", "form"};
    return s;
}

bool isHeadingName(const QString &name)
{
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

bool isRowGroup(const QString &name)
{
    return name == QLatin1String("tbody") || name == QLatin1String("thead") || name == QLatin1String("tfoot");
}

// Elements that are elements only inside a table.
bool isTablePart(const QString &name)
{
    return name == QLatin1String("td") || name == QLatin1String("th") || name == QLatin1String("tr") || isRowGroup(name)
        || name == QLatin1String("caption") || name == QLatin1String("colgroup");
}

// The elements written and still open, as the browser will build them, for
// their depth alone. Wherever its rules are not followed exactly, it keeps
// an element open that the browser may close, never the other way round:
// the depth it counts is never below the browser's.
class OpenElements {
public:
    int depth() const { return int(m_names.size()); }
    int tables() const { return int(m_names.count(QStringLiteral("table"))); }
    void open(const QString &name) { m_names.append(name); }

    // What a start tag closes first, outside foreign and raw-text content,
    // and the elements the browser adds around it (a cell put straight into
    // a table gets a row group and a row), which `opened` adds.
    QStringList startTag(const QString &name)
    {
        if (paragraphEnders().contains(name))
            closeFound([](const QString &n) { return n == QLatin1String("p"); }, &buttonBound());
        if (name == QLatin1String("li"))
            closeListItem([](const QString &n) { return n == QLatin1String("li"); });
        else if (name == QLatin1String("dd") || name == QLatin1String("dt"))
            closeListItem([](const QString &n) { return n == QLatin1String("dd") || n == QLatin1String("dt"); });
        else if (isHeadingName(name) && !m_names.isEmpty() && isHeadingName(m_names.last()))
            m_names.removeLast();
        else if (name == QLatin1String("a") && !m_names.isEmpty() && m_names.last() == QLatin1String("a"))
            m_names.removeLast();
        else if (name == QLatin1String("td") || name == QLatin1String("th"))
            closeWithinTable([](const QString &n) { return n == QLatin1String("td") || n == QLatin1String("th"); });
        else if (name == QLatin1String("tr"))
            closeWithinTable([](const QString &n) { return n == QLatin1String("tr"); });
        else if (isRowGroup(name))
            closeWithinTable(isRowGroup);
        if (!isTablePart(name))
            return {};
        // The nearest table structure decides what the browser adds.
        QString around;
        for (qsizetype k = m_names.size() - 1; k >= 0 && around.isEmpty(); --k)
            if (m_names[k] == QLatin1String("table") || m_names[k] == QLatin1String("tr") || isRowGroup(m_names[k]))
                around = m_names[k];
        if (around.isEmpty())
            return {QString()}; // no table: the browser makes no element of it
        const bool cell = name == QLatin1String("td") || name == QLatin1String("th");
        if (cell && around == QLatin1String("table"))
            return {QStringLiteral("tbody"), QStringLiteral("tr")};
        if (cell && isRowGroup(around))
            return {QStringLiteral("tr")};
        if (name == QLatin1String("tr") && around == QLatin1String("table"))
            return {QStringLiteral("tbody")};
        return {};
    }

    // An end tag outside raw-text content; `foreign` inside svg or math.
    void endTag(const QString &name, bool foreign)
    {
        if (foreign) {
            // Within the foreign element only: what lies outside it follows
            // rules this does not follow.
            for (qsizetype k = m_names.size() - 1; k >= 0; --k) {
                if (m_names[k] == name) {
                    m_names.resize(k);
                    return;
                }
                if (m_names[k] == QLatin1String("svg") || m_names[k] == QLatin1String("math"))
                    return;
            }
            return;
        }
        const auto same = [&name](const QString &n) { return n == name; };
        if (blockEnders().contains(name)) {
            closeFound(same);
        } else if (name == QLatin1String("li")) {
            closeFound(same, &listBound());
        } else if (name == QLatin1String("p")) {
            closeFound(same, &buttonBound());
        } else if (isHeadingName(name)) {
            closeFound(isHeadingName);
        } else if (name == QLatin1String("table")) {
            closeFound(same, nullptr, &tableBounds());
        } else if (name == QLatin1String("td") || name == QLatin1String("th") || name == QLatin1String("tr")
                   || name == QLatin1String("tbody") || name == QLatin1String("thead") || name == QLatin1String("tfoot")
                   || name == QLatin1String("caption") || name == QLatin1String("colgroup")) {
            closeWithinTable(same);
        } else {
            // Any other element, a formatting one included, closes plainly
            // only with nothing special inside it (the browser then ignores
            // the tag, or moves elements about), else it is kept open.
            for (qsizetype k = m_names.size() - 1; k >= 0; --k) {
                if (m_names[k] == name) {
                    m_names.resize(k);
                    return;
                }
                if (specialElements().contains(m_names[k]))
                    return;
            }
        }
    }

    // The end of a raw-text element: everything written inside it was text.
    void endRawText(const QString &name)
    {
        for (qsizetype k = m_names.size() - 1; k >= 0; --k)
            if (m_names[k] == name) {
                m_names.resize(k);
                return;
            }
    }

private:
    // Closes the nearest element `found` accepts, with all inside it, unless a
    // scope bound (or one of `extra`) comes first; `bounds` replaces the
    // usual bounds when given.
    template<typename Found>
    void closeFound(Found found, const QSet<QString> *extra = nullptr, const QSet<QString> *bounds = nullptr)
    {
        const QSet<QString> &stops = bounds ? *bounds : scopeBounds();
        for (qsizetype k = m_names.size() - 1; k >= 0; --k) {
            if (found(m_names[k])) {
                m_names.resize(k);
                return;
            }
            if (stops.contains(m_names[k]) || (extra && extra->contains(m_names[k])))
                return;
        }
    }

    static const QSet<QString> &buttonBound()
    {
        static const QSet<QString> s{"button"};
        return s;
    }
    static const QSet<QString> &listBound()
    {
        static const QSet<QString> s{"ol", "ul"};
        return s;
    }
    static const QSet<QString> &tableBounds()
    {
        static const QSet<QString> s{"html", "template"};
        return s;
    }

    // A new list item closes the open one unless something special other
    // than address, div or p stands between.
    template<typename Found>
    void closeListItem(Found found)
    {
        for (qsizetype k = m_names.size() - 1; k >= 0; --k) {
            if (found(m_names[k])) {
                m_names.resize(k);
                return;
            }
            if (specialElements().contains(m_names[k]) && m_names[k] != QLatin1String("address")
                && m_names[k] != QLatin1String("div") && m_names[k] != QLatin1String("p"))
                return;
        }
    }

    template<typename Found>
    void closeWithinTable(Found found)
    {
        for (qsizetype k = m_names.size() - 1; k >= 0; --k) {
            if (found(m_names[k])) {
                m_names.resize(k);
                return;
            }
            if (m_names[k] == QLatin1String("table") || m_names[k] == QLatin1String("html")
                || m_names[k] == QLatin1String("template"))
                return;
        }
    }

    QList<QString> m_names;
};

class Sanitizer {
public:
    explicit Sanitizer(const QString &html) : s(html) {}

    QString run()
    {
        out.reserve(s.size());
        while (i < s.size()) {
            const QChar c = s[i];
            if (c != u'<') {
                out += c == u'>' ? QStringLiteral("&gt;") : QString(c);
                ++i;
                continue;
            }
            if (i + 1 >= s.size()) {
                out += QLatin1String("&lt;");
                ++i;
                continue;
            }
            const QChar next = s[i + 1];
            if (next == u'!' || next == u'?' || (next == u'/' && (i + 2 >= s.size() || !isAsciiLetter(s[i + 2])))) {
                skipMarkupDeclaration();
            } else if (next == u'/' || isAsciiLetter(next)) {
                tag();
            } else {
                out += QLatin1String("&lt;");
                ++i;
            }
        }
        return out;
    }

private:
    // Comments, doctypes, processing instructions and bogus comments: dropped
    // whole, however the browser would have ended them.
    void skipMarkupDeclaration()
    {
        // A doctype stays, in the one plain form.
        if (QStringView(s).sliced(i).startsWith(u"<!doctype", Qt::CaseInsensitive)) {
            out += QLatin1String("<!doctype html>");
            const qsizetype end = s.indexOf(u'>', i);
            i = end < 0 ? s.size() : end + 1;
            return;
        }
        if (QStringView(s).sliced(i).startsWith(u"<!--")) {
            const qsizetype end = s.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? s.size() : end + 3;
            return;
        }
        const qsizetype end = s.indexOf(u'>', i);
        i = end < 0 ? s.size() : end + 1;
    }

    void tag()
    {
        const HTMLTag t = HTMLTag::read(s, i);
        i = t.end;
        // A tag cut off by the end of the text is no tag to a browser.
        if (!t.complete)
            return;
        const QString &name = t.name;

        if (droppedWithContent().contains(name)) {
            if (!t.closing && !t.selfClosing)
                skipPast(name);
            return;
        }
        if (droppedTags().contains(name))
            return;

        if (t.closing) {
            if (name == QLatin1String("style")) {
                // Only the end of a style sheet copied just before.
                if (!styleOpen)
                    return;
                styleOpen = false;
            } else if (!closesElement(name)) {
                return;
            }
            track(name, true);
            out += QLatin1String("</") + name + u'>';
            return;
        }
        const bool style = name == QLatin1String("style");
        // A style element is a style sheet only in HTML content: under svg or
        // math its text is markup, and in xmp, title, noframes or noscript
        // it is text that ends at their end tag. It goes, and what it held is
        // read as markup like everything else.
        if (style && (foreignDepth > 0 || rawTextParents > 0))
            return;
        if (!style && !opensElement(name, t.selfClosing))
            return;
        track(name, false, t.selfClosing);
        out += u'<';
        out += name;
        QSet<QString> written;
        for (const auto &a : t.attributes) {
            if (a.name.startsWith(QLatin1String("on")) || a.name == QLatin1String("srcdoc")
                || a.name == QLatin1String("formaction") || written.contains(a.name))
                continue;
            if (a.name == QLatin1String("srcset") ? !isSafeSourceSet(a.value)
                                                  : addressAttributes().contains(a.name) && !isSafeAddress(a.value))
                continue;
            if (a.name == QLatin1String("style") && !isSafeStyle(a.value))
                continue;
            bool plainName = !a.name.isEmpty();
            for (const QChar c : a.name)
                if (c == u'"' || c == u'\'' || c == u'<' || c == u'=' || c == u'`' || c.unicode() < 0x20)
                    plainName = false;
            if (!plainName)
                continue;
            written.insert(a.name);
            out += u' ';
            out += a.name;
            if (a.hasValue)
                out += QLatin1String("=\"") + quotedValue(a.value) + u'"';
        }
        if (style) {
            // Raw text to the browser up to its end tag (a "/>" does not end
            // it): copied with its ">" for the selectors, never with a "<".
            out += u'>';
            const qsizetype end = rawTextEnd(s, i, name);
            out += withoutScriptedDeclarations(withoutImports(styleText(QStringView(s).sliced(i, end - i))));
            i = end;
            styleOpen = end < s.size();
            return;
        }
        out += t.selfClosing ? QLatin1String("/>") : QLatin1String(">");
    }

    // Whether the start tag is written: past the deepest nesting the tag
    // goes and its content stays, so that no page nests deeper.
    bool opensElement(const QString &name, bool selfClosing)
    {
        QStringList added;
        if (rawTextParents == 0 && foreignDepth == 0)
            added = nesting.startTag(name);
        // "<rect/>" holds nothing under svg, nor "<svg/>"; "<div/>" opens a
        // division in HTML; a cell outside a table is no element.
        const bool foreign = foreignDepth > 0 || name == QLatin1String("svg") || name == QLatin1String("math");
        if (flatElements().contains(name) || (selfClosing && foreign) || added == QStringList{QString()})
            return true;
        // Tables nested in tables cost a browser far more than their
        // depth, so they have a lower limit of their own.
        if (nesting.depth() + added.size() >= kSanitizedNesting
            || (name == QLatin1String("table") && nesting.tables() >= kSanitizedTableNesting)) {
            ++leftOut[name];
            return false;
        }
        for (const QString &around : added)
            nesting.open(around);
        nesting.open(name);
        return true;
    }

    // Whether the end tag is written: not for a start tag left out.
    bool closesElement(const QString &name)
    {
        if (auto it = leftOut.find(name); it != leftOut.end() && *it > 0) {
            --*it;
            return false;
        }
        static const QSet<QString> rawText{"xmp", "title", "noframes", "noscript", "plaintext"};
        if (rawText.contains(name) && openRawText.value(name) > 0)
            nesting.endRawText(name);
        else if (rawTextParents == 0)
            nesting.endTag(name, foreignDepth > 0);
        return true;
    }

    // Keeps count of the open svg and math elements and of the open
    // elements whose content a browser reads as text.
    void track(const QString &name, bool closing, bool selfClosing = false)
    {
        if (name == QLatin1String("svg") || name == QLatin1String("math")) {
            // "<svg/>" closes itself: svg and math are foreign elements.
            if (!closing && !selfClosing)
                ++foreignDepth;
            else if (closing && foreignDepth > 0)
                --foreignDepth;
            return;
        }
        static const QSet<QString> rawText{"xmp", "title", "noframes", "noscript", "plaintext"};
        if (!rawText.contains(name))
            return;
        // "<title/>" opens a title all the same in HTML.
        int &open = openRawText[name];
        if (!closing) {
            ++open;
            ++rawTextParents;
        } else if (open > 0) {
            --open;
            --rawTextParents;
        }
    }

    // Past the end tag of `name` (or to the end of the text).
    void skipPast(const QString &name)
    {
        const qsizetype at = rawTextEnd(s, i, name);
        const qsizetype gt = at >= s.size() ? -1 : s.indexOf(u'>', at);
        i = gt < 0 ? s.size() : gt + 1;
    }

    const QString &s;
    qsizetype i = 0;
    QString out;
    int foreignDepth = 0;
    int rawTextParents = 0;
    QHash<QString, int> openRawText;
    bool styleOpen = false;
    OpenElements nesting;
    QHash<QString, int> leftOut; // start tags not written for their depth
};

} // namespace

QString sanitizedHTML(const QString &html)
{
    return Sanitizer(html).run();
}

} // namespace qb
