/*
 * Checks how a mail body is cut down to its newly written text, how links survive that as mark
 * characters, and how printing takes quotes out. The tests for bodies, links and quotes mostly run
 * tables of input and expected output. The plain and HTML paths meet in messageNewText, which
 * prefers the HTML and falls back to the plain body, then to fuller texts. The print code is also
 * compared with a reference implementation on random pages.
 */
#include "mail/text/LinkMarks.h"
#include "mail/text/PrintQuotes.h"
#include "mail/text/QuotedText.h"

#include "ReferencePatterns.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace qb;
using qb::test::u8;
using namespace qb::QuotedText;

namespace {

// Shared by the table tests. Both strings are narrow literals that pass through u8 at the
// comparison, so rows can hold accents and Cyrillic.
struct BodyCase {
    const char *input;
    const char *expected;
};

} // namespace

TEST(QuotedTextTest, NewTextOfPlainBodies)
{
    // Near misses show where a rule stops. Without its colon "On Monday Ann wrote" stays and just
    // the > line goes. From with Subject is no header block, but From with Sent is, and so is From
    // with To and Subject. A footer such as "Sent from my iPhone" goes at the end of the text and
    // stays at the top. CR LF counts as one line break and a lone CR as one, so "\r\r" leaves a
    // blank line.
    const BodyCase cases[] = {
        // attribution, one line and wrapped over two
        {"Thanks!\nSee you.\n\nOn Mon, 3 Jun 2024, Ann <ann@x.org> wrote:\n> old\n> older", "Thanks!\nSee you."},
        {"Yes.\n\nOn Mon, 3 Jun 2024 at 10:00, Ann Smith\n<ann@x.org> wrote:\n> old", "Yes."},
        {"Yes.\nOn Monday Ann wrote\n> old", "Yes.\nOn Monday Ann wrote"},
        {"Oui.\nLe lun. 3 juin 2024, Ann a écrit :\n> vieux", "Oui."},
        {"Ja.\nAm 03.06.2024 um 10:00 schrieb Ann <ann@x.org>:\n> alt", "Ja."},
        {"Tak.\nW dniu 3.06.2024 Ann napisał(a):\n> stare", "Tak."},
        {"Да.\n\n3 июня 2024 г., Анна написала:\n> старое", "Да."},
        // a name-first attribution takes the line above it along when no blank line parts them
        {"Да.\n3 июня 2024 г., Анна написала:\n> старое", ""},
        // Outlook header block: the rule and blank lines go with it
        {"New text\n\n________________________________\nFrom: Ann <ann@x.org>\nSent: Monday\nTo: Bob\nSubject: Hi\n\nOld",
         "New text"},
        {"New\n\nFrom: Ann\nTo: Bob\nSubject: Hi\n\nOld", "New"},
        {"New\n\nFrom: Ann\nSubject: Hi\n\nOld", "New\n\nFrom: Ann\nSubject: Hi\n\nOld"},
        {"New\n*From:* Ann\n*Sent:* Monday\nOld", "New"},
        // separators
        {"Look\n-----Original Message-----\nFrom: x", "Look"},
        {"Bak\n---------- İletilen ileti ----------\nx", "Bak"},
        {"Hi\n---- Some title ----\nFrom: Ann\nbody", "Hi"},
        {"Hi\n---- Some title ----\nbody\nmore", "Hi\n---- Some title ----\nbody\nmore"},
        {"FYI\n\nBegin forwarded message:\n\nFrom: x", "FYI"},
        // quotes anywhere, signatures
        {"a\n> q\nb\n  > q2\nc", "a\nb\nc"},
        {"Text\n-- \nSignature", "Text"},
        {"Text\n--\nSignature", "Text"},
        {"Text\n---\nmore", "Text\n---\nmore"},
        {"Text\n\nSent from my iPhone\n\nGet Outlook for iOS\n", "Text"},
        {"Sent from my iPhone\nText", "Sent from my iPhone\nText"},
        {"Text\r\nMore\r\rLast", "Text\nMore\n\nLast"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(newTextFromPlainText(u8(c.input)), u8(c.expected)) << c.input;
}

TEST(QuotedTextTest, QuoteHeaderLineFindsWhereQuotesBegin)
{
    // The answer is a zero-based index into the split lines, so the second line gives 1.
    EXPECT_EQ(quoteHeaderLine(u8("Forward\nBegin forwarded message:").split('\n')), 1);
    EXPECT_EQ(quoteHeaderLine(u8("From: Ann\nDate: today\nhello").split('\n')), 0);
    // The From line has index 4, yet the answer is 1: the blank lines and the hyphens directly
    // above the block belong to the quote.
    EXPECT_EQ(quoteHeaderLine(u8("a\n\n---\n\nFrom: Ann\nSent: today").split('\n')), 1);
    EXPECT_EQ(quoteHeaderLine(u8("a\nb").split('\n')), std::nullopt);
    // generic separators are case-sensitive and need a header line near them
    EXPECT_EQ(quoteHeaderLine(u8("a\n----- x -----\n\n\n\n\nFrom: Ann").split('\n')), std::nullopt);
}

TEST(QuotedTextTest, TidyTextAndRuleLines)
{
    // Blank lines at both ends go, the spaces after A go, three blank lines shrink to one, and the
    // closing rule is dropped. The next check shows that a rule at the top stays.
    EXPECT_EQ(tidyText(u8("\n\n  \nA  \t\n\n\n\nB\n----\n\n")), u8("A\n\nB"));
    EXPECT_EQ(tidyText(u8("====\nA")), u8("====\nA"));
    EXPECT_TRUE(isBlankOrRuleLine(u8(" \t")));
    // The four characters may be mixed. Three hyphens are too short for a rule, and "-- " has to
    // stay recognisable as a signature mark.
    EXPECT_TRUE(isBlankOrRuleLine(u8("_-=_")));
    EXPECT_FALSE(isBlankOrRuleLine(u8("---")));
    EXPECT_FALSE(isBlankOrRuleLine(u8("-- ")));
    EXPECT_FALSE(isBlankOrRuleLine(u8("----x")));
}

TEST(QuotedTextTest, RemovingHTMLElementsCountsNestingAndRunsOnWhenUnclosed)
{
    // In the first row the inner end tag closes just the inner div, so "still q" goes too and
    // removal ends at the second end tag. In the unclosed row the depth never returns to zero, so
    // everything up to the end of the input goes. The divx row shows that the tag name must match
    // in full.
    const BodyCase cases[] = {
        {"a<div class=\"gmail_quote\">q<div>inner</div>still q</div>b", "ab"},
        {"a<DIV class='x gmail_quote'>q</DIV>b<div>kept</div>", "ab<div>kept</div>"},
        {"a<div class=quote>kept</div>", "a<div class=quote>kept</div>"},
        {"a<div class=gmail_quote>q<blockquote>x</blockquote></div>b<div class=gmail_extra>e</div>c", "abc"},
        {"a<div class=gmail_quote>unclosed<div>x</div>", "a"},
        {"<divx class=gmail_quote>x</divx>", "<divx class=gmail_quote>x</divx>"},
    };
    // A lookahead, so it tests the attributes without consuming them, and [^>]* keeps it inside
    // the tag. The class name may follow others in the value, as in 'x gmail_quote'.
    static const QString condition = QStringLiteral("(?=[^>]*\\bclass\\s*=\\s*[\"']?[^\"'>]*(gmail_quote|gmail_extra))");
    for (const auto &c : cases)
        EXPECT_EQ(removingHTMLElements(u8(c.input), QStringLiteral("div"), condition), u8(c.expected)) << c.input;
    // With no condition any blockquote counts. The first runs to its second end tag, the last has
    // none and takes z with it, which leaves x and y.
    EXPECT_EQ(removingHTMLElements(u8("x<blockquote>a<blockquote>b</blockquote>c</blockquote>y<blockquote>z"),
                                   QStringLiteral("blockquote")),
              u8("xy"));
    // a condition that does not compile leaves the text alone
    EXPECT_EQ(removingHTMLElements(u8("<div>x</div>"), QStringLiteral("div"), QStringLiteral("(")), u8("<div>x</div>"));
}

TEST(QuotedTextTest, NewTextOfHTMLBodies)
{
    // A reply header div or the stopSpelling rule cuts off the rest of the page, while signature
    // and hidden elements go alone. The plain body is empty here, so it cannot supply the expected
    // text when the HTML path goes wrong.
    const BodyCase cases[] = {
        {"<div>Sounds good</div><div class=\"gmail_quote\"><div>On Mon Ann wrote:</div><blockquote>old</blockquote></div>",
         "Sounds good"},
        {"<p>Fine</p><blockquote type=cite>old</blockquote><p>after</p>", "Fine\n\nafter"},
        {"<div>Top</div><div id=\"divRplyFwdMsg\">From: Ann</div><div>old</div>", "Top"},
        {"<div>Top</div><hr id=stopSpelling><div>old</div>", "Top"},
        {"<div>Body</div><div id=\"x_Signature\">Ann<br>CEO</div>", "Body"},
        {"<div>Shown</div><div style=\"display: none\">hidden <b>words</b></div><span style='color:red;display:none'>x</span>",
         "Shown"},
        {"<div>Before<blockquote>rest of the page", "Before"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(messageNewText(u8(c.input), QString()), u8(c.expected)) << c.input;
}

TEST(QuotedTextTest, HiddenElementsNeedTheWordNone)
{
    const QString html = u8("<div style=\"display:block\">x</div>");
    // Compares addresses, not text: equal pointers mean the string came back still sharing its
    // data, with no rewritten copy.
    EXPECT_EQ(removingHiddenElements(html).constData(), html.constData());
}

TEST(QuotedTextTest, MessageNewTextFallsBackToFullerTexts)
{
    // all HTML quoted: the plain body's new text
    EXPECT_EQ(messageNewText(u8("<blockquote>all old</blockquote>"), u8("Plain new\n> old")), u8("Plain new"));
    // nothing new in either: the whole visible HTML as text
    EXPECT_EQ(messageNewText(u8("<blockquote>all old</blockquote>"), u8("> old")), u8("all old"));
    // a forward with nothing above it and no HTML: the whole plain body
    EXPECT_EQ(messageNewText(std::nullopt, u8("From: Ann\nSent: Mon\n\nHello\r\nthere")),
              u8("From: Ann\nSent: Mon\n\nHello\nthere"));
    // Blank lines and a rule hold no text, so even the fullest fallback ends up empty.
    EXPECT_EQ(messageNewText(std::nullopt, u8("\n-----\n")), QString());
    // a blank HTML body counts as none
    EXPECT_EQ(messageNewText(u8("  \n"), u8("plain")), u8("plain"));
}

TEST(QuotedTextTest, LinksTravelAsMarks)
{
    // The label stands between the start and address marks, the address between the address and
    // end marks. The address must be decoded: &amp; becomes &.
    const QString text = messageNewText(u8("<div><a href=\"https://x.org/a?b=1&amp;c=2\">Click here</a></div>"), {});
    const QString expected = QString(QChar(LinkMarks::kLinkStart)) + u8("Click here") + QChar(LinkMarks::kAddressStart)
        + u8("https://x.org/a?b=1&c=2") + QChar(LinkMarks::kLinkEnd);
    EXPECT_EQ(text, expected);
}

TEST(LinkMarksTest, MarksOnlyLabelledWebAndMailLinks)
{
    const QChar s(LinkMarks::kLinkStart), a(LinkMarks::kAddressStart), e(LinkMarks::kLinkEnd);
    // Holds QString, not literals as BodyCase does, because the marks are joined into the expected
    // text at run time.
    struct Row {
        QString html;
        QString marked;
    };
    // A label that merely repeats its address gets no marks, even when it lacks the scheme. Links
    // that are neither web nor mail lose their tags and keep their label, and so does a link
    // around a picture. An anchor without href is left as it is, tags included.
    const QList<Row> rows = {
        {"<a href=\"https://x.org\">Click <b>here</b></a>", s + u8("Click <b>here</b>") + a + "https://x.org" + e},
        {"<a href='https://x.org'>https://x.org</a>", "https://x.org"},
        {"<a href=\"https://x.org\">www.x.org</a>", "www.x.org"},
        {"<a href=\"mailto:ann@x.org\">Ann Smith</a>", s + u8("Ann Smith") + a + "mailto:ann@x.org" + e},
        {"<a href=\"mailto:ann@x.org\">ann@x.org</a>", "ann@x.org"},
        {"<a href=\"tel:+123\">Call</a>", "Call"},
        {"<a href=\"javascript:alert(1)\">Run</a>", "Run"},
        {"<a href=\"https://x.org\"><img src=\"cid:1\"></a>", "<img src=\"cid:1\">"},
        {"<A HREF=\"HTTPS://x.org\">Go</A >", s + u8("Go") + a + "HTTPS://x.org" + e},
        {"<a name=top>no href</a>", "<a name=top>no href</a>"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(markingLinks(r.html), r.marked) << r.html.toStdString();
}

TEST(LinkMarksTest, ShowsMarkedLinksAndDetectedAddresses)
{
    const QChar s(LinkMarks::kLinkStart), a(LinkMarks::kAddressStart), e(LinkMarks::kLinkEnd);
    // The spaces around the marked address are trimmed, and the full stop after the detected mail
    // address stays outside its link.
    const auto shown = attributedTextFromLinkMarks(u8("See ") + s + u8("the page") + a + u8("  https://x.org/p  ") + e
                                                   + u8(" or mail ann@x.org."));
    EXPECT_EQ(shown.plainText(), u8("See the page or mail ann@x.org."));
    const auto links = shown.links();
    // Must stop the test on a mismatch, since the lines below index into the list.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].text, u8("the page"));
    EXPECT_EQ(links[0].link, QUrl(u8("https://x.org/p")));
    EXPECT_EQ(links[1].text, u8("ann@x.org"));
    EXPECT_EQ(links[1].link, QUrl(u8("mailto:ann@x.org")));

    // a stray start mark is dropped and the text after it stays plain
    const auto stray = attributedTextFromLinkMarks(u8("a") + s + u8("b c"));
    EXPECT_EQ(stray.plainText(), u8("ab c"));
    EXPECT_TRUE(stray.links().isEmpty());
    // a label holding a second start mark
    const auto nested = attributedTextFromLinkMarks(s + u8("x") + s + u8("y") + a + u8("https://x.org") + e);
    // The second start mark begins the label anew: x stays as plain text and y alone carries the
    // link.
    EXPECT_EQ(nested.plainText(), u8("xy"));
    ASSERT_EQ(nested.links().size(), 1);
    EXPECT_EQ(nested.links()[0].text, u8("y"));
    // an address that is no URL leaves the label plain
    const auto bad = attributedTextFromLinkMarks(s + u8("label") + a + u8("ht tp://x") + e);
    EXPECT_EQ(bad.plainText(), u8("label"));
    EXPECT_TRUE(bad.links().isEmpty());
}

TEST(PrintQuotesTest, RemovesIntroducedBlockquotesOnly)
{
    // A blockquote goes when an attribution stands right before it, and the attribution goes with
    // it. That may span three lines, as in "On Mon,", "Ann", "wrote:"; with a fourth line nothing
    // is removed. An outer quotation without attribution stays while the attributed one inside it
    // goes.
    const BodyCase cases[] = {
        {"<div>Reply</div><div>On Mon, Ann wrote:</div><blockquote>old</blockquote>", "<div>Reply</div>"},
        {"<p>Reply</p>On Mon, Ann &lt;ann@x.org&gt;<br>wrote:<blockquote>old</blockquote>after", "<p>Reply</p>after"},
        {"Reply<br>On Mon,<br>Ann<br>wrote:<blockquote>old</blockquote>", "Reply<br>"},
        {"Reply<br>On Mon,<br>the<br>Ann<br>wrote:<blockquote>old</blockquote>",
         "Reply<br>On Mon,<br>the<br>Ann<br>wrote:<blockquote>old</blockquote>"},
        {"<p>As Ann put it</p><blockquote>a quotation<div>On Mon Ann wrote:</div><blockquote>old</blockquote></blockquote>",
         "<p>As Ann put it</p><blockquote>a quotation</blockquote>"},
        {"On Mon, Ann wrote:<blockquote>old", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintQuotes::removingAttributedQuotes(u8(c.input)), u8(c.expected)) << c.input;
    const QString html = u8("<div>x</div>");
    EXPECT_EQ(PrintQuotes::removingAttributedQuotes(html), html);
}

TEST(PrintQuotesTest, AttributionStartFollowsTheSeparator)
{
    // When the attribution has its own div, the start includes the opening tag, so no empty div is
    // left behind. After a br it begins behind the break, which stays with the reply.
    const QString openTag = u8("<div>Reply</div><div>On Mon Ann wrote:</div><blockquote>");
    EXPECT_EQ(PrintQuotes::attributionStart(openTag, openTag.indexOf("<blockquote")), openTag.indexOf("<div>On"));
    const QString lineBreak = u8("Reply<br>On Mon Ann wrote:<blockquote>");
    EXPECT_EQ(PrintQuotes::attributionStart(lineBreak, lineBreak.indexOf("<blockquote")), lineBreak.indexOf("On"));
    const QString none = u8("Reply<br>Just a quote:<blockquote>");
    EXPECT_EQ(PrintQuotes::attributionStart(none, none.indexOf("<blockquote")), std::nullopt);
}

TEST(PrintQuotesTest, AgreesWithTheRulesStepByStep)
{
    // Whole tags and text: attributions across one to three lines, nested and
    // repeated blockquotes, stretches that turn to nothing or need a full
    // conversion (entities, list items, style blocks, comments).
    static const char *const pieces[] = {
        "<blockquote>", "</blockquote>", "<blockquote type=\"x\">", "<div>", "</div>", "<p>", "</p>", "<br>",
        "<span>", "</span>", "<li>", "<style>", "</style>", "<!-- c -->", "<pre>", "</pre>", "On Mon, Ann wrote:",
        "On Mon,", "Ann", "wrote:", "Le 3 mai, Ann a \u00e9crit :", "Am 3. Mai schrieb Ann:", ":", "x", "Reply",
        " ", "\n", "\u00a0", "&amp;", "&#58;", "&nbsp;", "a:", "\u2003", "<b>", "</b>",
    };
    // The fixed seed makes a failing page come up again on the next run with the same standard
    // library.
    std::mt19937 rng(26);
    // Both bounds are inclusive: zero pieces gives an empty page, and the pick below needs the
    // size minus one to stay inside the array.
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int n = 0; n < 3000; ++n) {
        QString html;
        for (int k = count(rng); k > 0; --k)
            html += u8(pieces[pick(rng)]);
        // Stops at the first difference, so one fault does not print thousands of pages.
        ASSERT_EQ(PrintQuotes::removingAttributedQuotes(html), test::reference::withoutAttributedQuotes(html))
            << html.toStdString();
        // Searched without the closing bracket so that a blockquote with attributes is found too;
        // an end tag does not match because of its slash.
        const qsizetype at = html.lastIndexOf(u8("<blockquote"));
        if (at >= 0) {
            ASSERT_EQ(PrintQuotes::attributionStart(html, at), test::reference::attributionStart(html, at))
                << html.toStdString();
        }
    }
}

TEST(PrintQuotesTest, PlainQuotesKeepSignatures)
{
    // Unlike newTextFromPlainText, this keeps the signature and the phone footer and cuts at the
    // separator. The space after the two hyphens is still trimmed.
    EXPECT_EQ(PrintQuotes::removingPlainQuotes(
                  u8("New text\n-- \nAnn\nSent from my iPhone\n\n-----Original Message-----\nFrom: Bob\nold")),
              u8("New text\n--\nAnn\nSent from my iPhone"));
    // Removing the quotes would leave nothing to print, so the text comes back whole.
    const QString allQuote = u8("> a\n> b");
    EXPECT_EQ(PrintQuotes::removingPlainQuotes(allQuote), allQuote);
}
