/*
 * Checks the conversion of HTML mail to text, from single character references through flat and
 * structured text to the preview of a message. Tables of input and expected output fix the rules
 * by example. Random strings, pieced together from tokens with fixed seeds, then compare the same
 * functions with regular-expression counterparts in test::reference, so a change of behaviour has
 * to be made on both sides. Large malformed inputs and calls from several threads come last.
 */
#include "mail/model/MessagePreview.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/TextScan.h"

#include "ReferencePatterns.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrent>

#include <random>

using namespace qb;

namespace {

// The text ends at the first null character, so a table row cannot contain one.
QString q(const char *utf8) { return QString::fromUtf8(utf8); }

struct ConversionCase {
    const char *input;
    const char *expected;
};

// Takes a plain function pointer, so any converter from one string to another can be run through a
// table. A failed row prints its input and the remaining rows still run.
void expectTable(QString (*f)(const QString &), std::initializer_list<ConversionCase> cases)
{
    for (const auto &c : cases)
        EXPECT_EQ(f(q(c.input)), q(c.expected)) << "input: " << c.input;
}

} // namespace

// ---- character references ----

TEST(DecodeHTMLEntitiesTest, NamedAndNumericReferences)
{
    // Names match in either case, but the x of a hexadecimal reference must be small and the
    // semicolon must be there. A well-shaped number without a character gives one space: D800 is a
    // surrogate, 110000 lies just past the last code point, and 4294967296 is 2^32, which would
    // wrap to 0 in 32 bits. Names outside the supported set, such as &copy;, stay as written.
    expectTable(decodeHTMLEntities, {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"a&NBSP;b", "a b"},
        {"&lt;p&gt; &quot;q&quot; &#39;s&apos; &APOS;", "<p> \"q\" 's' '"},
        {"a&zwnj;b&zwj;c&shy;d", "abcd"},
        {"&mdash;&ndash;&hellip;&rsquo;&lsquo;&rdquo;&ldquo;", "—–…’‘”“"},
        {"&#65;&#x42;&#x6a;", "ABj"},
        {"&#x1F600;", "😀"},
        {"&#128512;", "😀"},
        // no character: a single space
        {"a&#xD800;b", "a b"},
        {"a&#x110000;b", "a b"},
        {"a&#12ab;b", "a b"},
        {"a&#4294967296;b", "a b"},
        {"a&#xFFFFFFFFF;b", "a b"},
        // not references
        {"&#X41;", "&#X41;"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#65", "&#65"},
        {"&copy; &unknown; & alone &", "&copy; &unknown; & alone &"},
        {"no ampersand here", "no ampersand here"},
        {"", ""},
        {"trailing &", "trailing &"},
        {"&", "&"},
        {"&#", "&#"},
    });
}

// The text that a reference yields is not read again: "&amp;lt;" gives "&" followed by "lt;",
// which stays "&lt;" and does not become "<".
TEST(DecodeHTMLEntitiesTest, DecodesEachReferenceOnce)
{
    // Escaped references stay references: HTML that shows markup as text.
    expectTable(decodeHTMLEntities, {
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"&amp;#65;", "&#65;"},
        {"&amp;amp;", "&amp;"},
        {"&#38;lt;", "&lt;"},
    });
}

// ---- flat text ----

TEST(FlatTextFromHTMLTest, OneLineOfText)
{
    // Inline tags vanish, so "un<b>believ</b>able" stays one word, while other tags and comments
    // leave a space. Runs of white space, no-break spaces included, then shrink to one and the
    // ends are trimmed. Style, script, head and title go together with their content.
    expectTable(flatTextFromHTML, {
        {"<p>Hello<br>world</p>", "Hello world"},
        {"un<b>believ</b>able", "unbelievable"},
        {"<STRONG>Bold</STRONG> and <Span class=x>span</sPaN>", "Bold and span"},
        {"<style>p { color: red }</style>Text", "Text"},
        {"<head><title>T</title><style>x{}</style></head><body>Body</body>", "Body"},
        {"<script type=\"text/javascript\">var a = '<p>';</script>After", "After"},
        {"<title>Subject</title>Body", "Body"},
        {"A<!-- hidden <p>comment</p> -->B", "A B"},
        {"A<!--[if mso]><table><![endif]-->B", "A B"},
        {"<div>Caf&eacute; &amp; more&nbsp;&nbsp;text</div>", "Caf&eacute; & more text"},
        {"  \n\t<p>  spaced\u00a0\u00a0out \u2028 lines </p>\n", "spaced out lines"},
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
        {"", ""},
        {"plain text only", "plain text only"},
        // tags whose names merely begin like inline or block ones
        {"x<bold>y</bold>z", "x y z"},
        {"x<styles>y", "x y"},
        {"<header>H</header>text", "H text"},
    });
}

TEST(FlatTextFromHTMLTest, MalformedAndTruncatedMarkup)
{
    // A "<" reaches to the next ">" whatever lies between: "1 < 2 and 3 > 2" loses "< 2 and 3 >",
    // and "<<<>>>" loses its first four characters. In "<!-->b-->" the comment ends only at the
    // second "-->". "<p <b>x</b>" comes out empty, as it would if the inline tags went first and
    // left the unclosed "<p x".
    expectTable(flatTextFromHTML, {
        // an unclosed style or script takes the rest
        {"before<style>p{color:red} and everything after", "before"},
        {"before<SCRIPT src=x>", "before"},
        {"keep<head", "keep"},
        // an unclosed title does not
        {"a<title>b", "a b"},
        // a lone "<" takes the rest; a lone ">" stays
        {"1 < 2 and 3 > 2", "1 2"},
        {"1 < 2", "1"},
        {"3 > 2", "3 > 2"},
        {"cut off <a href=\"http://x", "cut off"},
        {"cut off <div class=", "cut off"},
        // an unclosed comment is no comment
        {"a<!-- b", "a"},
        {"a<!-->b-->c", "a c"},
        {"<<<>>>", ">>"},
        {"<p <b>x</b>", ""},
        {"text</", "text"},
        {"&#x1F600", "&#x1F600"},
    });
}

// ---- structured text ----

TEST(PlainTextFromHTMLTest, KeepsLinesAndParagraphs)
{
    // Paragraphs are set apart by an empty line, but by a single line break if their class begins
    // with Mso, in either case. No more than one empty line in a row survives, even if the breaks
    // come from "&#10;". Line breaks of the source count only inside pre, and even there runs of
    // blanks shrink. Three &nbsp; keep their width here, unlike in flat text.
    expectTable(plainTextFromHTML, {
        {"<div>One</div><div>Two</div>", "One\nTwo"},
        {"<p>A</p><p>B</p>", "A\n\nB"},
        {"<p class=MsoNormal>A</p><p class=\"MsoNormal\">B</p>", "A\nB"},
        {"<P CLASS='msoListParagraph'>A</P><p class = Mso>B</p>", "A\nB"},
        {"<ul><li>One</li><li>Two</li></ul>", "\u2022 One\n\u2022 Two"},
        {"<ol>\n  <li>First\n  <li>Second\n</ol>", "\u2022 First\n\u2022 Second"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td>d</td></tr></table>", "a b\nc d"},
        {"<pre>line 1\nline    2\n\nline 4</pre>", "line 1\nline 2\n\nline 4"},
        {"<br><br><br><br>word", "word"},
        {"one<br><br><br><br>two", "one\n\ntwo"},
        {"a&nbsp;&nbsp;&nbsp;b", "a   b"},
        {"<p>x</p><p>&nbsp;</p><p>y</p>", "x\n\ny"},
        {"<div>x<style>p{}</style></div>unclosed<style>.a{b:c}<p>gone</p>", "x\nunclosed"},
        {"<h1>Title</h1><p>Body <b>bold</b> <i>it</i>al<o:p></o:p></p>", "Title\n\nBody bold ital"},
        {"<blockquote>On Monday, A wrote:<br>&gt; quoted</blockquote>", "On Monday, A wrote:\n> quoted"},
        {"<div>   lots   of\n\n   space   </div>", "lots of space"},
        {"a<hr>b<section>c</section>d", "a\nb\nc\nd"},
        {"&#10;&#10;&#10;&#10;x&#10;&#10;&#10;&#10;y", "x\n\ny"},
        {"<br/>\u00a0<br/>x", "x"},
        {"", ""},
        {"just text", "just text"},
    });
}

// A tag cut off at the end takes nothing before it along. A pre without its end tag is not treated
// as preformatted, so its line break folds into a space like any other.
TEST(PlainTextFromHTMLTest, MalformedAndTruncatedMarkup)
{
    expectTable(plainTextFromHTML, {
        {"<div>cut<di", "cut"},
        {"<p>open paragraph<p>another", "open paragraph\n\nanother"},
        {"<li>a<li>b<li", "\u2022 a\n\u2022 b"},
        {"<pre>never\nclosed", "never closed"},
        {"<td>a<td", "a"},
        {"<br <p>x", "x"},
        {"<p class=\"Mso", ""},
        {"<!-- only a comment -->", ""},
        {"</p></div></li>", ""},
        {"text &", "text &"},
    });
}

// ---- leftovers of converters ----

TEST(CleanConvertedTextTest, RemovesConverterLeftovers)
{
    // What is removed leaves one space, so between two blanks three remain: "a [] b" gives "a
    // b". Two style rules in a row still leave a single space, and a rule or bracketed address
    // without its end runs to the end of the text. An at-rule goes even without a colon in its
    // braces. A link keeps its label, an image loses it.
    expectTable(cleanConvertedText, {
        {".header { color: red; }\nHello", " \nHello"},
        {"  td.x, p { margin: 0 } body { a: b }\nHi", " \nHi"},
        {"@media print {  }\nText", " \nText"},
        {"Hello\np { color: red", "Hello\n"},
        {"See [the docs](https://example.com/docs) now", "See the docs now"},
        {"a View Image: ( https://img.example/x.png ) b", "a   b"},
        {"a follow image link (http://x) b", "a   b"},
        {"a ![logo](cid:abc) b", "a   b"},
        {"a [Shop now] [https://shop.example/x] b", "a   b"},
        {"a [ https://x.example ] b", "a   b"},
        {"a [] b [   ] c", "a   b   c"},
        {"a [https://cut.example", "a  "},
        {"no braces or brackets", "no braces or brackets"},
        {"an image without markers", "an image without markers"},
        // braces without a colon, or a rule after other text, stay
        {"set {a, b}\nx", "set {a, b}\nx"},
        {"f(x) = {y}", "f(x) = {y}"},
        // labels across lines or too long are no labels
        {"[a\nb](http://x)", "[a\nb](http://x)"},
    });
}

// ---- previews ----

TEST(SnippetFromBodyTest, PreviewLines)
{
    // Quoted lines are dropped whole, and a bracketed web address goes with the blanks before it;
    // brackets without an address stay. The last row shows that style rules and square-bracket
    // links are cleaned away here as well.
    expectTable(snippetFromBody, {
        {"> quoted line\nReply", "Reply"},
        {"  > indented quote\n\tReply\n", "Reply"},
        {"Read this (https://example.com/a?b=c) now", "Read this now"},
        {"Link: < https://example.com/x > end", "Link: end"},
        {"Both(http://a.example)", "Both"},
        {"Not a link (see above)", "Not a link (see above)"},
        {"Hi,\r\n\r\nthanks   for\u00a0the\u2028note.\r\n-- \r\nAnna", "Hi, thanks for the note. -- Anna"},
        {"", ""},
        {"\n\n\n", ""},
        {".x { color: red }\nHello [https://t.example/1] world", "Hello world"},
    });
}

TEST(SnippetFromBodyTest, AtMostTwoHundredCharacters)
{
    EXPECT_EQ(snippetFromBody(QString(500, QLatin1Char('a'))), QString(200, QLatin1Char('a')));
    // Characters are counted as the user sees them.
    const QString accented = QStringLiteral("e\u0301");
    // Each accented letter is two code units but one character, so the 200 characters kept are 400
    // units long.
    const auto out = snippetFromBody(accented.repeated(300));
    EXPECT_EQ(out, accented.repeated(200));
    const QString family = QStringLiteral("👩‍👩‍👧 ");
    // The joined family is one character and the blank after it another, so 200 characters are 100
    // repeats.
    const auto families = snippetFromBody(family.repeated(150));
    EXPECT_EQ(families, family.repeated(100)); // cut after a space: it stays
}

TEST(SnippetFromBodyTest, ReadsOnlyTheHeadOfLongBodies)
{
    // Everything after the first 16384 characters is ignored: a quote
    // marker there cannot drop the visible line, a link there is kept whole.
    QString body = QString(16383, QLatin1Char('x')) + QStringLiteral("\n> later");
    // The line break is character 16384, so the quote marker begins just past the part that is
    // read.
    EXPECT_EQ(snippetFromBody(body), QString(200, QLatin1Char('x')));
    QString spaced = QString(16380, QLatin1Char(' ')) + QStringLiteral("abcdefgh");
    // 16380 blanks leave room for four letters before the limit, and the blanks are then trimmed
    // away.
    EXPECT_EQ(snippetFromBody(spaced), QStringLiteral("abcd"));
}

// A snippet without known markup is used as it is, even with stray angle brackets or an unknown
// tag. One with markup gives way to the body if there is one, and is converted itself if the body
// is empty. A lone end tag or a comment is enough to count as markup, and the body may be HTML
// too.
TEST(MessagePreviewTest, ChoosesBetweenSnippetAndBody)
{
    struct Row {
        const char *snippet, *body, *expected;
    } rows[] = {
        {"Plain words", "Body text", "Plain words"},
        {"Price < 20 and > 10", "Body text", "Price < 20 and > 10"},
        {"<preview> unknown tag", "", "<preview> unknown tag"},
        {"<div>Some <b>words</b></div>", "", "Some words"},
        {"<DIV>Some words</DIV>", "The plain body", "The plain body"},
        {"words</P>", "", "words"},
        {"", "", ""},
        {"", "> quote\nFresh text", "Fresh text"},
        {"", "<html><body><p>Hello</p><p>there</p></body></html>", "Hello there"},
        {"<br>", "<span>x</span> y", "x y"},
        {"<!--x-->text", "", "text"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(messagePreview(q(r.snippet), q(r.body)), q(r.expected)) << r.snippet << " / " << r.body;
}

TEST(MessagePreviewTest, LooksForMarkupOnlyInTheHead)
{
    const QString late = QString(4096, QLatin1Char('a')) + QStringLiteral("<div>tail</div>");
    const auto out = messagePreview(QString(), late);
    EXPECT_EQ(out, QString(200, QLatin1Char('a')));
    // The blank and the tag take up characters 4091 to 4096, whereas in the text above the tag
    // starts at 4097.
    const QString early = QString(4090, QLatin1Char('a')) + QStringLiteral(" <div>tail</div>");
    EXPECT_EQ(messagePreview(QString(), early), QString(200, QLatin1Char('a')));
    // Tag names match in either case but only as a whole, so "<bra>" is not taken for "<b>" or
    // "<br>". An end tag with a blank before its bracket does not count.
    EXPECT_TRUE(looksLikeHTML(u"<Br/>"));
    EXPECT_FALSE(looksLikeHTML(u"<bra>"));
    EXPECT_FALSE(looksLikeHTML(u"</div >"));
}

// ---- character counting ----

TEST(GraphemePrefixTest, CountsUserPerceivedCharacters)
{
    // The samples cover what makes counting hard: combining marks, CR LF pairs beside single CR
    // and LF, flags made of two code points, joined emoji and skin tones, Hangul, Devanagari,
    // invisible characters and controls.
    const char *samples[] = {
        "plain ascii text",
        "e\u0301a\u0308\u0323x",
        "\r\n\r\n\ra\n\r",
        "🇩🇪🇫🇷🇮🇹x",
        "👩‍👩‍👧👍🏽x",
        "한국어 텍스트 ᄀᄀᄀ각",
        "हिन्दी पाठ",
        "日本語のテキスト",
        "a\u200db\u00adc\u0300",
        "\xef\xbb\xbf\x01\x02\x7f\xc2\x85",
    };
    for (const char *sample : samples) {
        const QString s = q(sample);
        // A character takes at least one code unit, so running n to one past the size also covers
        // limits larger than the text, and 0 covers the empty prefix.
        for (qsizetype n = 0; n <= s.size() + 1; ++n)
            EXPECT_EQ(textscan::graphemePrefix(s, n), test::reference::graphemes(s, n)) << sample << " n=" << n;
    }
}

// ---- agreement with the patterns written as regular expressions ----

namespace {

// Joins 0 to maxTokens tokens, so the empty string turns up too. The token list must not be empty,
// or size() - 1 would wrap around. The generator is passed by reference and moves on with each
// call: an added draw changes every later input, and another standard library may pick different
// tokens from the same seed.
QString randomText(std::mt19937 &rng, const std::vector<QString> &tokens, int maxTokens)
{
    std::uniform_int_distribution<int> count(0, maxTokens);
    std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
    QString s;
    for (int n = count(rng); n > 0; --n)
        s += tokens[pick(rng)];
    return s;
}

std::vector<QString> tokens(std::initializer_list<const char *> list)
{
    std::vector<QString> out;
    for (const char *t : list)
        out.push_back(QString::fromUtf8(t));
    return out;
}

const std::vector<QString> &htmlTokens()
{
    // Built once, on first use. The loose pieces also make broken and near-miss tags: "<", "p", "
    // class=", "Mso" and ">" may meet as a Word paragraph, or the last piece may be absent and
    // leave the tag open.
    static const auto t = tokens({
        "<", ">", "/", "</", "<!--", "-->", "-", "!", "=", "\"", "'", " ", "  ", "\n", "\t", "\r\n", "\u00a0",
        "\u2028", "style", "STYLE", "script", "head", "title", "pre", "PRE", "p", "P", "br", "li", "td", "th", "div",
        "tr", "b", "i", "a", "span", "o:p", "h1", "h7", "summary", "class", " class=", "Mso", "mso", "x", "word",
        "é", "\u0301", "\u200b", "_", "1", "😀", "&nbsp;", "&NBSP;", "&amp;", "&lt;", "&#65;", "&#x1F600;", "&",
        "#", ";", "\u0001", "\u0002", "&#10;", "&#1;",
        // whole tags, so that matches are common
        "<style>", "</style>", "</STYLE >", "<script>", "</script>", "<title>", "</title>", "<head>", "</head>",
        "<pre>", "</pre>", "<p>", "</p>", "<p class=\"MsoNormal\">", "<p class=Mso>", "<br>", "<br/>", "<li>",
        "</li>", "<td>", "</td>", "<b>", "</b>", "<div>", "</div>", "<o:p>", "</o:p>", "<table>", "<!-- c -->"});
    return t;
}

const std::vector<QString> &textTokens()
{
    // Picks are uniform over the entries, so a token listed twice, as ">" is, comes up twice as
    // often.
    static const auto t = tokens({
        "{", "}", ":", ";", "@", "[", "]", "(", ")", "<", ">", "!", " ", "  ", "\t", "\n", "\r", "\r\n", "\u2028",
        "\u00a0", "a", "b", "x", "color", "red", "image", "IMAGE", "view image", "View Image", "follow image link",
        "http://", "https://", "HTTP://", "mailto", "cid", "ex.com/p", ">", "> ", "é", "\u0301", "😀", "-", ".",
        // pieces of the shapes the rules look for, so that matches are common
        "](", "](cid:", "](http://x.example)", "] [", "] [https://", "[label]", "![", "{color:red}", "{ }", "@media ",
        "\n.x {", "\n  p{a:b}", "(https://", "(http://e.example/x)", "<https://", "view image: (", "\n> "});
    return t;
}

} // namespace

TEST(ReferenceAgreementTest, FlatAndPlainTextMatchTheirPatterns)
{
    std::mt19937 rng(20261216);
    for (int n = 0; n < 4000; ++n) {
        const QString html = randomText(rng, htmlTokens(), 30);
        // Stops at the first disagreement and prints the input, which can then be added to the
        // tables above as a case of its own.
        ASSERT_EQ(flatTextFromHTML(html), test::reference::flat(html)) << html.toStdString();
        ASSERT_EQ(plainTextFromHTML(html), test::reference::plain(html)) << html.toStdString();
        ASSERT_EQ(looksLikeHTML(html), test::reference::markup(html)) << html.toStdString();
    }
}

TEST(ReferenceAgreementTest, CleaningAndPreviewsMatchTheirPatterns)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 4000; ++n) {
        const QString text = randomText(rng, textTokens(), 40);
        ASSERT_EQ(cleanConvertedText(text), test::reference::clean(text)) << text.toStdString();
        ASSERT_EQ(snippetFromBody(text), test::reference::snippet(text)) << text.toStdString();
    }
    for (int n = 0; n < 1000; ++n) {
        // The two texts are drawn in separate statements, which fixes the order of the draws; as
        // arguments of one call their order would be left to the compiler.
        const QString a = randomText(rng, htmlTokens(), 20);
        // Every third body is empty, so that the snippet has to stand alone often enough.
        const QString b = n % 3 ? randomText(rng, htmlTokens(), 20) : QString();
        ASSERT_EQ(messagePreview(a, b), test::reference::display(a, b)) << a.toStdString() << " / " << b.toStdString();
    }
}

TEST(ReferenceAgreementTest, LimitsOfLabelsAndSelectors)
{
    // Lengths right at the limits of the bracket and selector rules.
    for (const int n : {0, 1, 119, 120, 121, 159, 160, 161, 199, 200, 201}) {
        // The emoji is one character but two code units, so a limit of 120 counted in units would
        // already be reached at n = 60. Running both units through the same lengths shows up a
        // mix-up of the two.
        for (const QString &unit : {QStringLiteral("a"), QStringLiteral("😀")}) {
            const QString label = unit.repeated(n);
            // The label is tried in a link, an image, a label with a separate address, and as the
            // selector of a closed, an unclosed and an at-rule. With n = 0 the label or selector
            // is empty.
            const QString texts[] = {
                QStringLiteral("[") + label + QStringLiteral("](http://x)"),
                QStringLiteral("![") + label + QStringLiteral("](cid:y)"),
                QStringLiteral("[") + label + QStringLiteral("] [http://x]"),
                label + QStringLiteral("{a:b}"),
                QStringLiteral("\t ") + label + QStringLiteral("{a:b"),
                QStringLiteral("@") + label + QStringLiteral("{ }"),
            };
            for (const auto &t : texts)
                EXPECT_EQ(cleanConvertedText(t), test::reference::clean(t)) << t.toStdString();
        }
    }
}

// ---- hostile input ----

TEST(HostileInputTest, HugeAndMalformedInputStaysLinear)
{
    // Each of these makes a backtracking or rescanning implementation take
    // quadratic time; two megabytes of them would not finish in minutes.
    const qsizetype size = 2 * 1024 * 1024;
    const std::pair<const char *, const char *> shapes[] = {
        {"<style", "flat"},    {"<style>", "flat"},  {"<!--", "flat"},   {"<b ", "flat"},
        {"<p <p ", "plain"},   {"<pre>", "plain"},   {"<p class=", "plain"}, {"<script>x", "plain"},
        {"{a:", "clean"},      {"\n{:", "clean"},    {"[x](", "clean"},  {"![", "clean"},
        {"[http://", "clean"}, {"view image (http://x ", "clean"}, {"&#x", "flat"}, {"&", "flat"},
    };
    for (const auto &[unit, kind] : shapes) {
        const QString piece = QString::fromUtf8(unit);
        // The division rounds down: "<style" has 6 code units and is repeated 349525 times, just
        // under the full size.
        const QString input = piece.repeated(size / piece.size());
        QString out;
        if (QByteArray(kind) == "flat")
            out = flatTextFromHTML(input);
        else if (QByteArray(kind) == "plain")
            out = plainTextFromHTML(input);
        else
            out = cleanConvertedText(input);
        // The converters may only shorten these inputs. No time is measured; a quadratic
        // implementation shows itself by not finishing.
        EXPECT_LE(out.size(), input.size()) << unit;
    }
    // White space runs before a bracket, many times over.
    const QString spaces = QStringLiteral("a") + QString(16000, QLatin1Char(' ')) + QStringLiteral("(");
    // The text is 16002 characters long, so the bracket still lies within the part that a snippet
    // reads. A search that starts anew at each blank and runs on to the bracket would take
    // quadratic time.
    EXPECT_EQ(snippetFromBody(spaces), QStringLiteral("a ("));
    // One character made of a million combining marks.
    const QString marks = QStringLiteral("a") + QString(1000000, QChar(0x0301));
    // The whole text comes back although it is far longer than 16384 code units: both that limit
    // and the 200 count characters as the user sees them, and this is a single one.
    EXPECT_EQ(snippetFromBody(marks), marks);
}

TEST(HostileInputTest, LongRealisticMessage)
{
    // Word paragraphs are parted by one line break, so 20000 of them give 19999 breaks; ordinary
    // paragraphs would give about twice as many.
    QString html = QStringLiteral("<html><head><style>p{margin:0}</style></head><body>");
    for (int i = 0; i < 20000; ++i)
        html += QStringLiteral("<p class=MsoNormal>Line %1 &amp; more <a href=\"https://x.example/%1\">link</a></p>\n").arg(i);
    html += QStringLiteral("</body></html>");
    const auto flat = flatTextFromHTML(html);
    EXPECT_TRUE(flat.startsWith(QStringLiteral("Line 0 & more link Line 1")));
    const auto plain = plainTextFromHTML(html);
    EXPECT_EQ(plain.count(QLatin1Char('\n')), 19999);
    // The size in code units equals the number of characters here because the text is plain ASCII.
    EXPECT_EQ(messagePreview(QString(), html).size(), 200);
}

TEST(HostileInputTest, SafeOnManyThreadsAtOnce)
{
    QStringList inputs;
    // The number is filled in before the text is repeated, so the inputs all differ and a result
    // mixed up between threads would not match.
    for (int i = 0; i < 64; ++i)
        inputs << QStringLiteral("<div>e\u0301 %1 한국어 👩‍👩‍👧</div>").arg(i).repeated(200);
    // blockingMapped() returns the results in the order of the inputs, so they can be compared by
    // index with a second run on this thread alone.
    const auto results = QtConcurrent::blockingMapped(inputs, [](const QString &s) { return messagePreview(QString(), s); });
    for (int i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(results[i], messagePreview(QString(), inputs[i]));
}
