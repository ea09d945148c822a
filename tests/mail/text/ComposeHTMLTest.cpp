/*
 * Checks the string functions behind the compose window and the sanitiser, without a browser.
 * Paragraphs and plain text are turned into HTML, foreign HTML is cut down to a body fragment, and
 * the compose wrapper, embedded pictures, typed links and editor state are converted. The
 * sanitiser's tests are tables of input and exact output, so they fix what must be kept as firmly
 * as what must go. bodyFragmentOfHTML is held to the same refusals as sanitizedHTML, which ties
 * the two groups together.
 */
#include "mail/text/ComposeHTML.h"
#include "mail/text/HTMLSanitizer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;
using namespace qb::ComposeHTML;

namespace {

// A paragraph with one unformatted run, left aligned and outside a list unless told otherwise.
FormattedParagraph para(const QString &text, std::optional<FormattedParagraph::List> list = std::nullopt,
                        FormattedParagraph::Alignment alignment = FormattedParagraph::Alignment::left)
{
    return FormattedParagraph{{FormattedRun{text}}, list, alignment};
}

} // namespace

TEST(ComposeHTMLTest, ParagraphsToHTMLAndPlainText)
{
    using L = FormattedParagraph::List;
    // Neighbouring paragraphs of the same list kind share one list. A change of kind closes it and
    // opens the next, and a paragraph without a list ends it.
    EXPECT_EQ(htmlFromParagraphs({para("a", L::bulleted), para("b", L::bulleted), para("c", L::numbered), para("d")}),
              u8("<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol><div>d</div>"));
    // Alignment goes on the item itself, not on the list. Left is the default and writes no style.
    EXPECT_EQ(htmlFromParagraphs({para("x", L::numbered, FormattedParagraph::Alignment::center)}),
              u8("<ol><li style=\"text-align: center\">x</li></ol>"));
    // An empty paragraph becomes an empty div here, without the <br> that htmlFromPlainText puts
    // into an empty line.
    EXPECT_EQ(htmlFromParagraphs({para(""), para("r", std::nullopt, FormattedParagraph::Alignment::right)}),
              u8("<div></div><div style=\"text-align: right\">r</div>"));
    EXPECT_EQ(htmlFromParagraphs({}), QString());

    // Covers three things at once: text is escaped inside its tags, an empty run writes no tags at
    // all, and a run with all four styles nests them as b, i, u, s and closes them in reverse.
    FormattedParagraph runs{{FormattedRun{u8("a<b & c>"), true}, FormattedRun{QString(), true},
                             FormattedRun{u8("all"), true, true, true, true}},
                            std::nullopt, FormattedParagraph::Alignment::left};
    EXPECT_EQ(htmlFromParagraphs({runs}), u8("<div><b>a&lt;b &amp; c&gt;</b><b><i><u><s>all</s></u></i></b></div>"));

    // Numbers count within an unbroken stretch of numbered paragraphs: a and b get 1 and 2, the
    // bullet c breaks the stretch, and d starts at 1 again.
    EXPECT_EQ(plainTextFromParagraphs({para("a", L::numbered), para("b", L::numbered), para("c", L::bulleted),
                                       para("d", L::numbered), para("e")}),
              u8("1. a\n2. b\n- c\n1. d\ne"));
}

TEST(ComposeHTMLTest, PlainTextToHTML)
{
    // Neighbouring quoted lines share one blockquote. A lone ">" is an empty line inside the quote
    // and must not split it in two.
    EXPECT_EQ(htmlFromPlainText(u8("Hi\n\n> quoted\n>\n> more\nBye")),
              u8("<div>Hi</div><div><br></div><blockquote><div>quoted</div><div><br></div><div>more</div>"
                 "</blockquote><div>Bye</div>"));
    // CR LF counts as one line end, and CR, U+2028 and LF as one each. The line feed at the end
    // opens a fifth, empty line, which gets a <br> because an empty div would have no height.
    EXPECT_EQ(htmlFromPlainText(u8("a\r\nb\rc\u2028d\n")),
              u8("<div>a</div><div>b</div><div>c</div><div>d</div><div><br></div>"));
    // Empty input still gives one empty line, so there is a place for the caret.
    EXPECT_EQ(htmlFromPlainText(QString()), u8("<div><br></div>"));
    // Only the first ">" makes a quote; the second stays in the text and is escaped.
    EXPECT_EQ(htmlFromPlainText(u8(">> x & <y>")), u8("<blockquote><div>&gt; x &amp; &lt;y&gt;</div></blockquote>"));
}

TEST(ComposeHTMLTest, BodyFragmentDropsTheDocumentAndEverythingActive)
{
    // Only what is inside the body is left. The head, the style element and the blanks around the
    // content are gone.
    EXPECT_EQ(bodyFragmentOfHTML(u8("<!DOCTYPE html><html><head><title>t</title><meta charset=utf-8></head>"
                                    "<body class=x>\n<p>Hello</p><STYLE>p{}</STYLE>\n</body></html>")),
              u8("<p>Hello</p>"));
    // Active parts go while harmless ones stay: the first link keeps its text but loses its
    // address, the form's own text remains, the button goes together with its label, and the svg
    // stays behind empty.
    const QString hostile = bodyFragmentOfHTML(u8(
        "<p onclick=\"steal()\">Hi <a href=\"javascript:alert(1)\">x</a> <a href=\"https://ok.example/\">ok</a></p>"
        "<img src=x onerror=alert(1)><iframe src=\"https://evil.example\"></iframe>"
        "<form action=\"https://evil.example\"><input name=p><button>Go</button>text</form>"
        "<svg><animate attributeName=href values=javascript:alert(1) /></svg>"));
    EXPECT_EQ(hostile, u8("<p>Hi <a>x</a> <a href=\"https://ok.example/\">ok</a></p><img src=\"x\">text<svg></svg>"));
    // A style element that MathML makes markup of holds no live picture.
    EXPECT_EQ(bodyFragmentOfHTML(u8("<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>")),
              u8("<math><mtext><mglyph></math><img src>"));
}

// Compares the output character for character, so a change in quoting or spacing fails here as
// well.
TEST(HTMLSanitizerTest, TableOfHostileMarkup)
{
    // html is what goes in, safe the exact text that must come out.
    struct Case {
        const char *html;
        const char *safe;
    };
    // Addresses are judged after character references are decoded, with or without the semicolon,
    // and without regard to case, leading blanks or a tab inside the scheme: "&#106;avascript:"
    // counts as "javascript:". A refused address costs the attribute, not the element. Attributes
    // that stay are written in double quotes, so title='a"b' becomes "a&quot;b", and of a repeated
    // attribute the first counts. Raster data pictures pass, SVG ones don't. An unclosed script
    // takes the rest of the text with it, and a tag cut off at the end is dropped.
    const Case cases[] = {
        {"<IMG SRC=\"jav&#x09;ascript:alert(1)\">", "<img>"},
        {"<a href=\"&#106;avascript:alert(1)\">a</a>", "<a>a</a>"},
        {"<a href=\"&#106avascript:alert(1)\">a</a>", "<a>a</a>"},
        {"<a href=\"javascript&colon;alert(1)\">a</a>", "<a>a</a>"},
        {"<a href=\"java&unknown;script:x\">a</a>", "<a>a</a>"},
        {"<a href=' JaVaScRiPt:alert(1)'>a</a>", "<a>a</a>"},
        {"<a href=\"vbscript:x\">a</a><a href=\"data:text/html,<script>\">b</a>", "<a>a</a><a>b</a>"},
        {"<img src=\"data:image/png;base64,AAAA\"><img src=\"data:image/svg+xml,<svg/onload=x>\">",
         "<img src=\"data:image/png;base64,AAAA\"><img>"},
        {"<a href=\"mailto:a@b.org\">m</a><img src=\"cid:x@y\"><a href=\"page.html?a=1&b=2\">r</a>",
         "<a href=\"mailto:a@b.org\">m</a><img src=\"cid:x@y\"><a href=\"page.html?a=1&b=2\">r</a>"},
        {"<img/src=x/onerror=alert(1)>", "<img src=\"x/onerror=alert(1)\">"},
        {"<img src=x\nonerror=alert(1)>", "<img src=\"x\">"},
        {"<img src='x'onerror=alert(1)>", "<img src=\"x\">"},
        {"<div style=\"width:expression(alert(1))\" title='a\"b'>x</div>", "<div title=\"a&quot;b\">x</div>"},
        {"<!--><img src=x onerror=alert(1)>-->after", "after"},
        {"<!x><?php x ?></ x>text", "text"},
        {"<script>alert(1)</script >after<script>unclosed", "after"},
        {"<SCRIPT SRC=//evil></SCRIPT>a", "a"},
        {"a < b > c", "a &lt; b &gt; c"},
        {"<style>a > b { color: red }</style>", "<style>a > b { color: red }</style>"},
        {"<style>x</style ><img src=1 onload=y>", "<style>x</style><img src=\"1\">"},
        {"<base href=\"https://evil/\"><meta http-equiv=refresh content=0><link rel=stylesheet href=x>t", "t"},
        {"<p>unterminated <img src=x onerror=alert(1)", "<p>unterminated "},
        {"<object data=x></object><embed src=y><frameset><frame src=z></frameset>k", "k"},
        {"<math><maction xlink:href=\"javascript:x\">m</maction></math>", "<math><maction>m</maction></math>"},
        {"<iframe srcdoc=\"<script>x</script>\"></iframe><div srcdoc=1 ONMOUSEOVER=x>d</div>", "<div>d</div>"},
        {"<p class=a class=b>dup</p>", "<p class=\"a\">dup</p>"},
        {"<br/><hr />", "<br/><hr/>"},
        {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>x", "<!doctype html><p>x"},
        // A style element is markup under svg and math, and text inside
        // xmp, title, noframes and noscript: its tags go there.
        {"<svg><style><img src=x onerror=alert(1)></style></svg>", "<svg><img src=\"x\"></svg>"},
        {"<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>",
         "<math><mtext><mglyph></math><img src>"},
        {"<xmp><style></xmp><img src=x onerror=alert(1)></style>", "<xmp></xmp><img src=\"x\">"},
        {"<title><style></title><img src=x onerror=alert(1)></style>", "<title></title><img src=\"x\">"},
        {"<noframes><style></noframes><img src=x onerror=alert(1)></style>", "<noframes></noframes><img src=\"x\">"},
        {"<noscript><style></noscript><img src=x onerror=alert(1)></style>", "<noscript></noscript><img src=\"x\">"},
        {"<svg/><style>p{}</style>", "<svg/><style>p{}</style>"},
        // Style text never holds a "<", whatever a browser takes it for.
        {"<svg><desc><div></svg></div></desc><style><img src=x onerror=alert(1)></style>",
         "<svg><desc><div></svg></div></desc><style>\\3c img src=x onerror=alert(1)></style>"},
        {"<style><!-- p{content:\"<b>\"} --></style>", "<style> p{content:\"\\3c b>\"} --></style>"},
        {"<style/>p{}</style><p>", "<style>p{}</style><p>"},
        {"</style><p>", "<p>"},
    };
    // EXPECT goes on after a mismatch, and the input is printed, so one run lists each row that
    // fails.
    for (const auto &c : cases)
        EXPECT_EQ(sanitizedHTML(u8(c.html)), u8(c.safe)) << c.html;
}

// What the browser's policy stopped until now, which the sanitiser itself
// refuses: character references in a picture's media type, CSS words split
// by comments or written with escapes, a hostile candidate of a source set
// after the first, and a style sheet that imports another.
struct SanitizerCase {
    // Rows whose two strings are equal guard against refusing too much: ordinary styles, source
    // sets and sheets must come through unchanged.
    const char *html;
    const char *safe;
};

// How much is dropped depends on the place. A style attribute or a source set goes as a whole if
// one part of it is refused, while in a style sheet only the declaration or the import gives way
// to a blank. That blank matters: taking "@import x;" out of "@im@import x;port" must not join the
// halves into a new import. Words are compared after escapes and comments are resolved, so "\65
// xpression" reads as "expression". An @import inside a string or comment is left alone, but a
// declaration is dropped even when the refused word stands in its string.
const SanitizerCase kSelfRefusedCases[] = {
    {"<img src=\"data:image/&#115;vg+xml,<svg onload=alert(1)>\">", "<img>"},
    {"<img src=\"data:image/&#115vg+xml;base64,PHN2Zz4=\">", "<img>"},
    {"<img src=\"data:image/svg&#43;xml;base64,PHN2Zz4=\">", "<img>"},
    {"<img src=\"data:image&sol;svg+xml;base64,PHN2Zz4=\">", "<img>"},
    {"<img src=\"&#100;ata:image/&#x53;VG+xml;base64,PHN2Zz4=\">", "<img>"},
    {"<img src=\"data:image/&unknown;;base64,PHN2Zz4=\">", "<img>"},
    {"<img src=\"data:image/p&#110;g;base64,AAAA\">", "<img src=\"data:image/p&#110;g;base64,AAAA\">"},
    {"<p style=\"width:expr/**/ession(alert(1))\">x</p>", "<p>x</p>"},
    {"<p style=\"width:exp/* a */ression (alert(1))\">x</p>", "<p>x</p>"},
    {"<p style=\"width:\\65 xpression(alert(1))\">x</p>", "<p>x</p>"},
    {"<p style=\"background:url(j\\61vascript:alert(1))\">x</p>", "<p>x</p>"},
    {"<p style=\"background:url(&quot;\\6a\\000061vascript:alert(1)&quot;)\">x</p>", "<p>x</p>"},
    {"<p style=\"background:url('java\\\nscript:alert(1)')\">x</p>", "<p>x</p>"},
    {"<p style=\"background:url(javascript&colon;alert(1))\">x</p>", "<p>x</p>"},
    {"<p style=\"background:url(java/**/script:alert(1))\">x</p>", "<p>x</p>"},
    {"<p style=\"-moz-b\\69nding:url(x)\">x</p>", "<p>x</p>"},
    {"<p style=\"background:url(https://a.example/b.png?w=1&h=2&copy)\">x</p>",
     "<p style=\"background:url(https://a.example/b.png?w=1&h=2&copy)\">x</p>"},
    {"<p style=\"color:red; font-family:&quot;A &amp; B&quot;; content:'\\2014'\">x</p>",
     "<p style=\"color:red; font-family:&quot;A &amp; B&quot;; content:'\\2014'\">x</p>"},
    {"<img srcset=\"a.png 1x, javascript:alert(1) 2x\">", "<img>"},
    {"<img srcset=\"a.png 1x,javascript:alert(1) 2x\">", "<img>"},
    {"<img srcset=\"a.png&#44;javascript:alert(1)\">", "<img>"},
    {"<img srcset=\"a.png 1x&comma; &#106;avascript:alert(1) 2x\">", "<img>"},
    {"<img srcset=\"a.png&#9;1x,&Tab;data:image/svg+xml;base64,PHN2Zz4= 2x\">", "<img>"},
    {"<picture><source srcset=\"x.png, vbscript:x\"></picture>", "<picture><source></picture>"},
    {"<img srcset=\"https://a.example/a.png?w=1&amp;h=2 1x, data:image/png;base64,AAAA 2x, b,c.png 100w\">",
     "<img srcset=\"https://a.example/a.png?w=1&amp;h=2 1x, data:image/png;base64,AAAA 2x, b,c.png 100w\">"},
    {"<style>@import url(https://evil.example/x.css); p{color:red}</style>", "<style>  p{color:red}</style>"},
    {"<style>@IMPORT \"https://evil.example/x.css\";p{}</style>", "<style> p{}</style>"},
    {"<style>@\\69mport url(//evil.example/x.css);p{}</style>", "<style> p{}</style>"},
    {"<style>@im\\70 ort 'https://evil.example/x.css' screen;</style>", "<style> </style>"},
    {"<style>@import url(\"a;b.css\") print;p{}</style>", "<style> p{}</style>"},
    {"<style>@import url(https://evil.example/x.css)</style>", "<style> </style>"},
    {"<style>@import url(https://evil.example/x.css) {p{}} q{}</style>", "<style>  q{}</style>"},
    {"<style>@media screen{@import url(https://evil.example/x.css);p{}}</style>", "<style>@media screen{ p{}}</style>"},
    {"<style>@im@import x;port url(https://evil.example/y.css);p{}</style>",
     "<style>@im port url(https://evil.example/y.css);p{}</style>"},
    {"<style>@im<!--port url(https://evil.example/y.css);p{}</style>", "<style> p{}</style>"},
    {"<style>p{content:\"@import url(x)\"}/* @import url(y) */</style>",
     "<style>p{content:\"@import url(x)\"}/* @import url(y) */</style>"},
    // Inside a style sheet as inside a style attribute: the declaration goes.
    {"<style>p{width:expression(alert(1));color:red}</style>", "<style>p{ ;color:red}</style>"},
    {"<style>p{color:red;width:expr/**/ession(alert(1))}</style>", "<style>p{color:red; }</style>"},
    {"<style>p{width:\\65 xpression(alert(1))}</style>", "<style>p{ }</style>"},
    {"<style>v\\:*{behavior:url(#default#VML);}q{}</style>", "<style>v\\:*{ ;}q{}</style>"},
    {"<style>p{BEHAVIOR : url(x.htc)}</style>", "<style>p{ }</style>"},
    {"<style>p{background:url(j\\61vascript:alert(1))}</style>", "<style>p{ }</style>"},
    {"<style>p{-moz-binding:url(x)}</style>", "<style>p{ }</style>"},
    {"<style>@media screen{p{width:expression(x);margin:0}}</style>", "<style>@media screen{p{ ;margin:0}}</style>"},
    {"<style>p{width:expression(a;b);color:red}</style>", "<style>p{ ;color:red}</style>"},
    {"<style>p{content:\";expression(\";color:red}</style>", "<style>p{ ;color:red}</style>"},
    {"<style>p{color:red}a{font:12px x}</style>", "<style>p{color:red}a{font:12px x}</style>"},
    // An import inside a style attribute, where the print page keeps it.
    {"<p style=\"@import url(https://evil.example/x.css); color:red\">x</p>", "<p>x</p>"},
    {"<p style=\"@\\69mport url(https://evil.example/x.css)\">x</p>", "<p>x</p>"},
};

// Runs the sanitiser itself over the table, so these refusals hold without a browser policy behind
// it.
TEST(HTMLSanitizerTest, RefusesWhatOnlyTheBrowsersPolicyStopped)
{
    for (const auto &c : kSelfRefusedCases)
        EXPECT_EQ(sanitizedHTML(u8(c.html)), u8(c.safe)) << c.html;
}

// A quoted body goes through bodyFragmentOfHTML, so a few of the same cases are repeated on that
// way in.
TEST(ComposeHTMLTest, AQuotedBodyRefusesWhatOnlyTheBrowsersPolicyStopped)
{
    // One sample each of a split word in a style, a media type written with a reference, an
    // escaped scheme in a url() and a source set whose second candidate is refused.
    const QString hostile = u8("<p style=\"width:expr/**/ession(alert(1))\">a</p><img src=\"data:image/&#115;vg+xml,x\">"
                               "<p style=\"background:url(j\\61vascript:alert(1))\">b</p>"
                               "<img srcset=\"a.png 1x, javascript:alert(2) 2x\">");
    // Elements and their text stay; only the attributes at fault are missing.
    EXPECT_EQ(bodyFragmentOfHTML(hostile), u8("<p>a</p><img><p>b</p><img>"));
}

TEST(ComposeHTMLTest, FontStackAndWrapper)
{
    // The fallbacks follow the kind of font: serif for Times New Roman and Georgia, monospace for
    // Courier New, and sans-serif for others such as Inter. The chosen font is put first even
    // where the fallbacks name it again.
    EXPECT_EQ(composeFontStack(std::nullopt),
              u8("-apple-system, BlinkMacSystemFont, 'Helvetica Neue', Helvetica, Arial, sans-serif"));
    EXPECT_EQ(composeFontStack(u8("Times New Roman")), u8("'Times New Roman', Georgia, 'Times New Roman', serif"));
    EXPECT_EQ(composeFontStack(u8("Courier New")), u8("'Courier New', Courier, monospace"));
    EXPECT_EQ(composeFontStack(u8("Inter")), u8("'Inter', Helvetica, Arial, sans-serif"));
    // The result is only the opening tag, so the caller has to add the body and the closing
    // </div>, as the checks below do.
    const QString wrapper = wrappedInComposeStyle(u8("Georgia"), 14);
    EXPECT_EQ(wrapper, u8("<div style=\"font-family: 'Georgia', Georgia, 'Times New Roman', serif; font-size: 14px; "
                          "line-height: 1.4; color: #171717;\">"));
    const QString body = u8("<div>Hi <b>there</b></div><div>a > b</div>");
    // Unwrapping must give back exactly the body that was wrapped. The body has a ">" in its text,
    // so the end of the wrapper's tag can't be found by taking the last one.
    EXPECT_EQ(unwrappedComposeStyle(wrapper + body + u8("</div>")), body);
    // A wrapper with nothing in it gives an empty body.
    EXPECT_EQ(unwrappedComposeStyle(wrappedInComposeStyle(std::nullopt, 15) + u8("</div>")), QString());
    // The wrapper's closing words stand in the text here, after the first tag has already ended.
    // That is no wrapper, so the HTML comes back untouched.
    const QString early = u8("<div style=\"font-family: x\">line-height: 1.4; color: #171717;\">y</div>");
    EXPECT_EQ(unwrappedComposeStyle(early), early);
    EXPECT_EQ(unwrappedComposeStyle(body), body);
}

// Embedded pictures are taken out of the HTML and replaced by cid: references to attachments; what
// can't be taken out stays in place.
TEST(ComposeHTMLTest, DataPicturesBecomeInlineAttachments)
{
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QString b64 = QString::fromLatin1(png.toBase64());
    // Four pictures. The first has a line feed inside its base64, as wrapped mail text may, and
    // the second uses single quotes and capitals in its type. Both must be taken. The third holds
    // characters outside the base64 alphabet and the fourth is an SVG; both must stay.
    const QString html = u8("<img src=\"data:image/png;base64,") + b64.left(4) + u8("\n") + b64.mid(4)
        + u8("\"><img src='data:IMAGE/JPEG;base64,") + QString::fromLatin1(QByteArray("jpg").toBase64())
        + u8("'><img src=\"data:image/png;base64,@@@@\"><img src=\"data:image/svg+xml;base64,PHN2Zz4=\">");
    const auto result = extractingDataPictures(html);
    ASSERT_EQ(result.pictures.size(), 2);
    // Names count the pictures taken, from 1, with the ending that suits the type: image/jpeg
    // gives .jpg. The second picture's data is just the letters "jpg", so the content isn't
    // checked against the type.
    EXPECT_EQ(result.pictures[0].filename, u8("Image 1.png"));
    EXPECT_EQ(result.pictures[0].mimeType, u8("image/png"));
    EXPECT_EQ(result.pictures[0].data, png);
    EXPECT_EQ(result.pictures[1].filename, u8("Image 2.jpg"));
    EXPECT_EQ(result.pictures[1].mimeType, u8("image/jpeg"));
    EXPECT_TRUE(result.pictures[0].contentID.endsWith(u8("@quillbox")));
    // Each picture needs an id of its own, since two with the same one would make both references
    // point to a single attachment.
    EXPECT_NE(result.pictures[0].contentID, result.pictures[1].contentID);
    // Only the address between the quotes changes: the first picture keeps its double quotes, the
    // second its single ones.
    EXPECT_EQ(result.html, u8("<img src=\"cid:") + result.pictures[0].contentID + u8("\"><img src='cid:")
                               + result.pictures[1].contentID
                               + u8("'><img src=\"data:image/png;base64,@@@@\"><img src=\"data:image/svg+xml;base64,"
                                    "PHN2Zz4=\">"));
    // HTML without pictures must come back unchanged.
    const QString none = u8("<p>no pictures</p>");
    EXPECT_EQ(extractingDataPictures(none).html, none);
}

TEST(ComposeHTMLTest, LinkAddressForTyped)
{
    // Blanks and tabs at both ends are cut off, and a bare host name gets https.
    EXPECT_EQ(linkAddressForTyped(u8("  example.org \t")), u8("https://example.org"));
    EXPECT_EQ(linkAddressForTyped(u8("ann@example.org")), u8("mailto:ann@example.org"));
    // An address that already has a scheme is left as typed, capitals included, and gets no second
    // prefix.
    EXPECT_EQ(linkAddressForTyped(u8("MAILTO:ann@example.org")), u8("MAILTO:ann@example.org"));
    EXPECT_EQ(linkAddressForTyped(u8("ftp://x")), u8("ftp://x"));
    // An "@" alone doesn't make a mail address: with a slash in it the text is taken as a web
    // address.
    EXPECT_EQ(linkAddressForTyped(u8("a@b/c")), u8("https://a@b/c"));
    // Blanks only means no link at all, told apart from an empty address by the empty optional.
    EXPECT_EQ(linkAddressForTyped(u8("   ")), std::nullopt);
}

TEST(ComposeHTMLTest, EditorFormatState)
{
    // The keys are the browser's editing command names. Those not listed count as off, and one the
    // format doesn't know is ignored.
    const QVariantMap state{{"bold", true}, {"strikeThrough", true}, {"insertOrderedList", true}, {"unknown", true}};
    // The fields are given by position: the three known keys switch on the first, fourth and
    // sixth, so a new or moved field in RichTextFormat has to be followed here.
    EXPECT_EQ(RichTextFormat::fromEditorState(state), (RichTextFormat{true, false, false, true, false, true}));
    // An empty state equals a default format, with everything off.
    EXPECT_EQ(RichTextFormat::fromEditorState({}), RichTextFormat{});
}
