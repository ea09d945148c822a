// How deep sanitised mail nests: hostile nesting is flattened below a fixed
// depth with its text kept, ordinary mail keeps its tags, and a real browser
// never builds the output deeper than the limit.

#include "mail/text/HTMLSanitizer.h"

#include "support/TestSupport.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#ifdef QB_TEST_HAVE_WEBENGINE
#include <QWebEnginePage>
#endif

using namespace qb;
using namespace std::chrono_literals;

namespace {

QString u8(const char *s) { return QString::fromUtf8(s); }

// The deepest nesting of well-formed markup, by its tags alone.
int tagDepth(const QString &html, const QString &name)
{
    // The lazy middle part leaves a closing slash to the third group, so "<br/>" is seen as
    // self-closing and not counted. Names match in lower case only, so an upper-case tag in the
    // output would go uncounted.
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-z0-9]+)[^>]*?(/?)>"));
    int depth = 0, deepest = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(2) != name || !m.captured(3).isEmpty())
            continue;
        // There is no floor at zero: an end tag without its start tag would lower the count for
        // everything after it, which is why the markup has to be well formed.
        depth += m.captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// The words of the text, in order, without the markup.
QStringList words(const QString &html)
{
    QString text = html;
    // A tag becomes a blank, not nothing, so the words on either side of it do not run together.
    text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
    return text.split(u' ', Qt::SkipEmptyParts);
}

// With a word given, each piece is followed by a numbered one: "<div>", 2 and "d" make "<div>d0
// <div>d1 ". The numbers let a test see whether text was lost or moved.
QString repeated(const char *piece, int n, const char *word = nullptr)
{
    QString out;
    for (int i = 0; i < n; ++i) {
        out += u8(piece);
        if (word)
            out += u8(word) + QString::number(i) + u' ';
    }
    return out;
}

} // namespace

TEST(HTMLNestingTest, HostileNestingIsFlattenedBelowTheLimitWithItsTextKept)
{
    struct Case {
        const char *name;
        QString html;
        const char *tag;
        int words;
        int deepest; // how deep the tag nests in the output
    };
    // The inputs go far past the limits, some without a single end tag. Tables have a limit of
    // their own, and the svg element takes up one level itself, so the groups inside it reach one
    // less.
    const Case cases[] = {
        {"nested divisions", repeated("<div>", 100000, "d") + repeated("</div>", 100000), "div", 100000, kSanitizedNesting},
        {"unclosed quotes", repeated("<blockquote>", 50000, "q"), "blockquote", 50000, kSanitizedNesting},
        {"nested tables", repeated("<table><tr><td>", 5000, "t"), "table", 5000, kSanitizedTableNesting},
        {"nested bold", repeated("<b>", 20000, "b"), "b", 20000, kSanitizedNesting},
        {"nested svg groups", u8("<svg>") + repeated("<g>", 20000, "g") + u8("</svg>"), "g", 20000, kSanitizedNesting - 1},
    };
    for (const Case &c : cases) {
        const QString out = sanitizedHTML(c.html);
        EXPECT_EQ(tagDepth(out, u8(c.tag)), c.deepest) << c.name;
        const QStringList w = words(out);
        // This has to stop the test on failure, since first() and last() need a list that is not
        // empty. Dropping the one-letter prefix leaves the number: the last of 100000 divisions is
        // "d99999".
        ASSERT_EQ(w.size(), c.words) << c.name;
        EXPECT_EQ(w.first().mid(1), u8("0")) << c.name;
        EXPECT_EQ(w.last().mid(1), QString::number(c.words - 1)) << c.name;
    }
    // Below the limit nothing changes; past it, tags go and content stays.
    const QString deep = repeated("<div>", kSanitizedNesting + 2, "x") + repeated("</div>", kSanitizedNesting + 2) + u8("after");
    const QString out = sanitizedHTML(deep);
    EXPECT_EQ(out.count(u8("<div>")), kSanitizedNesting);
    // End tags have to go together with the start tags they belong to, so the two counts stay
    // equal.
    EXPECT_EQ(out.count(u8("</div>")), kSanitizedNesting);
    EXPECT_TRUE(out.endsWith(u8("</div>after"))) << out.right(40).toStdString();
    // Numbering starts at 0, so with a limit of 128 the innermost division kept holds x127, and
    // the words of the two removed ones, x128 and x129, land beside it. The literal has to change
    // if the limit does.
    EXPECT_TRUE(out.contains(u8("<div>x127 x128 x129 </div>"))) << out.right(120).toStdString();
}

TEST(HTMLNestingTest, OrdinaryMailKeepsEveryTag)
{
    // Elements a browser closes by itself never count as nesting.
    struct Case {
        const char *name;
        QString html;
        // Counted as plain text; "<a " ends in a blank because the links carry an attribute.
        const char *tag;
        int count;
    };
    // Each count is far above the limit, so tags wrongly taken as nested would go missing. A piece
    // may hold its tag twice: 1000 rows of two cells give 2000. In the closed divisions the
    // replacement turns "<div><span>s0 " into "<div><span></span></div>s0 ".
    const Case cases[] = {
        {"paragraphs left open", repeated("<p>", 1000, "p"), "<p>", 1000},
        {"list items left open", u8("<ul>") + repeated("<li>", 1000, "l") + u8("</ul>"), "<li>", 1000},
        {"definitions left open", u8("<dl>") + repeated("<dt>t<dd>", 500, "d") + u8("</dl>"), "<dd>", 500},
        {"rows and cells left open", u8("<table>") + repeated("<tr><td>a<td>", 1000, "c") + u8("</table>"), "<td>", 2000},
        {"row groups", u8("<table>") + repeated("<tbody><tr><td>", 500, "g") + u8("</table>"), "<tbody>", 500},
        {"links left open", repeated("<a href=\"https://x.example/\">", 1000, "a"), "<a ", 1000},
        {"headings left open", repeated("<h2>", 1000, "h"), "<h2>", 1000},
        {"closed divisions", repeated("<div><span>", 1000, "s") .replace(u8("<span>"), u8("<span></span></div>")),
         "<div>", 1000},
        {"closed quotes in a paragraph", repeated("<p><blockquote>q</blockquote></p>", 1000), "<blockquote>", 1000},
        {"paragraphs in cells", u8("<table>") + repeated("<tr><td><p>a</td>", 1000) + u8("</table>"), "<p>", 1000},
        {"open paragraphs before blocks", repeated("<p>a<div>b</div>", 1000), "<div>", 1000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitizedHTML(c.html).count(u8(c.tag)), c.count) << c.name;
}

#ifdef QB_TEST_HAVE_WEBENGINE

TEST(HTMLNestingTest, ABrowserNeverBuildsTheOutputDeeperThanTheLimit)
{
    // Markup whose end tags a browser reads otherwise than they look, so
    // that counting tags would let nesting through.
    struct Case {
        const char *name;
        const char *piece;
    };
    // Each piece is repeated 3000 times, so a gain of even one level per piece would pass the
    // limit by far.
    const Case cases[] = {
        {"end tags a browser ignores", "<span><div></span>x"},
        {"items inside quotes", "<li><blockquote>x"},
        {"bold around paragraphs", "<b><p></b>x"},
        {"links around blocks", "<a href=x><div></a>x"},
        {"cells outside tables", "<td><div></td>x"},
        {"divisions in svg", "<div><svg></div>x"},
        {"raw text around end tags", "<div><xmp></div></xmp>x"},
        {"formatting in formatting", "<i><b><u>x"},
        {"lists in items", "<ul><li><ol><li>x"},
        {"headings around divisions", "<h1><div><h2>x"},
        {"definitions around divisions", "<dl><dt><div><dd>x"},
        {"tables in cells", "<table><tr><td>x"},
        {"fonts around tables", "<font><table><td>x"},
        {"noscript around divisions", "<noscript><div>x"},
        {"mathematics", "<math><mi><div>x"},
        {"paragraphs in buttons", "<p><button><p><div>x"},
        {"cells straight in tables", "<table><td>x"},
        {"rows straight in tables", "<table><tr>x"},
        {"row groups in cells", "<table><tr><td><tbody><tr><td><div>x"},
        {"tables in quotes", "<blockquote><table><tr><td>x"},
        {"captions", "<table><caption><div>x"},
        {"bold around divisions", "<b><div></b>x"},
        {"links around bold", "<a href=x><b><a href=y>x"},
        {"paragraphs in items", "<li><p><li>x"},
        {"svg holding html", "<svg><foreignObject><div>x"},
        {"mathematics holding html", "<math><annotation-xml encoding=text/html><div>x"},
        {"lists of definitions", "<dl><dd><dl><dd>x"},
    };
    QWebEnginePage page;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The doctype keeps the browser out of quirks mode, where a table does not close an open
        // paragraph and the tree would come out differently.
        const QString html = u8("<!doctype html><body>") + sanitizedHTML(repeated(c.piece, 3000));
        bool loaded = false;
        // Connected before setHtml() so that the signal cannot be missed. The handler writes to a
        // variable of this iteration, so it is disconnected before the next case loads its page.
        const auto link = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
        page.setHtml(html, QUrl(u8("https://nesting.invalid/")));
        ASSERT_TRUE(test::waitUntil([&] { return loaded; }, 60s));
        QObject::disconnect(link);
        // runJavaScript() returns at once and passes the result to the callback later, so the
        // value may be read only after done is set. The script counts an element directly in the
        // body as depth 1.
        bool done = false;
        QVariant deepest;
        // Elements inside the body, those the browser adds included.
        page.runJavaScript(u8("(function(){var m=0,all=document.body.getElementsByTagName('*');"
                              "for(var i=0;i<all.length;i++){var d=0;"
                              "for(var e=all[i];e&&e!==document.body;e=e.parentNode)d++;"
                              "if(d>m)m=d;}return m;})()"),
                           [&](const QVariant &v) {
                               deepest = v;
                               done = true;
                           });
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 60s));
        // An upper bound, not an equality: the browser may close elements early and end up
        // shallower.
        EXPECT_LE(deepest.toInt(), kSanitizedNesting) << c.name;
        // An invalid result converts to 0, so this also catches a script that failed and a body
        // without elements.
        EXPECT_GT(deepest.toInt(), 0) << c.name;
    }
}

#endif
