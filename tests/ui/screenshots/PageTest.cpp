/*
 * Builds the screenshot page and the message document inside it, and compares the resulting HTML
 * with literal pieces of text. Page parts go through ScreenshotPage::html, which escapes them and
 * puts the frame's document into an attribute; frameDocument prepares that document from a
 * message's HTML or text and also tells whether it is plain. Quote removal is held against what
 * printing without quotes does, so the two can't drift apart. The contact names are shared by the
 * whole process, so the test that sets them also clears them.
 */
#include "ui/screenshots/ScreenshotPage.h"

#include "mail/text/ContactNames.h"
#include "mail/text/PrintLayout.h"
#include "mail/text/PrintQuotes.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// The frame text holds both a quote mark and an ampersand, so a missing step in the attribute
// escaping shows up in any page made from these parts.
ScreenshotPage::Parts parts()
{
    ScreenshotPage::Parts p;
    p.subject = QStringLiteral("Plans");
    p.from = MailAddress(QStringLiteral("Ann Osei"), QStringLiteral("ann@example.com"));
    p.to = {MailAddress(QStringLiteral("Ben"), QStringLiteral("ben@example.com"))};
    p.date = QStringLiteral("Mar 3, 2025, 10:42");
    p.frame = QStringLiteral("<p>Hi \"you\" & me</p>");
    return p;
}

TEST(ScreenshotPage, Header)
{
    // Names set here apply to every page made afterwards. Clearing them first keeps the names in
    // the messages themselves in force for the blocks below.
    ContactNames::setNames({});
    {
        ScreenshotPage::Parts p = parts();
        // An empty subject doesn't leave the line blank: the page writes a placeholder instead.
        p.subject.clear();
        const QString html = ScreenshotPage::html(p);
        EXPECT_TRUE(html.startsWith(QStringLiteral("<!doctype html>\n")));
        EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"subject\">(No Subject)</div>")));
        // The dark flag becomes the class and the plain flag the data-plain attribute. Both are
        // false here, so the class is empty and the number 0; the next block sets both and gets
        // "dark" and 1.
        EXPECT_TRUE(html.contains(QStringLiteral("<html class=\"\" data-plain=\"0\">")));
        // The policy forbids every script and plugin object in the page's own markup, whatever the
        // message brings along.
        EXPECT_TRUE(html.contains(QStringLiteral("content=\"script-src 'none'; object-src 'none'\"")));
        // Only the To line, and the frame's document escaped for its attribute.
        EXPECT_EQ(html.count(QStringLiteral("class=\"recipients\"")), 1);
        EXPECT_TRUE(html.contains(QStringLiteral("srcdoc=\"<p>Hi &quot;you&quot; &amp; me</p>\"")));
        // The frame gets the extra "sheet" class just when the message is not plain; the next
        // block has isPlain set and expects "email" alone.
        EXPECT_TRUE(html.contains(QStringLiteral("<iframe class=\"email sheet\" scrolling=\"no\"")));
        EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"overlay\"></div><div class=\"qb-ui\"></div>")));
    }
    {
        ScreenshotPage::Parts p = parts();
        p.subject = QStringLiteral("1 < 2 & \"so\"");
        p.to = {};
        // The comma in the name would read as a break between two recipients, so the name is put
        // in quotes before escaping: "Doe, Jane" turns into &quot;Doe, Jane&quot;.
        p.cc = {MailAddress(QStringLiteral("Doe, Jane"), QStringLiteral("jane@example.com"))};
        p.avatar = QStringLiteral("data:image/png;base64,AAA=&");
        p.dark = true;
        p.isPlain = true;
        const QString html = ScreenshotPage::html(p);
        EXPECT_TRUE(html.contains(QStringLiteral("1 &lt; 2 &amp; &quot;so&quot;")));
        // A To line even with nobody on it; a Cc line with the name quoted.
        EXPECT_TRUE(html.contains(QStringLiteral("<div class=\"recipients\"><span class=\"label\">To:</span> </div>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<span class=\"label\">Cc:</span> &quot;Doe, Jane&quot; &lt;jane@example.com&gt;")));
        // The avatar's trailing & stays a bare &, while the same character in the subject became
        // &amp;. The caller has to hand over a data URL that already fits inside an attribute.
        EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,AAA=&\"")));   // as it is
        EXPECT_TRUE(html.contains(QStringLiteral("<html class=\"dark\" data-plain=\"1\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<iframe class=\"email\" scrolling")));
    }
    {
        // Without a display name: the address as the name, and no address beside it.
        ScreenshotPage::Parts p = parts();
        p.from = MailAddress(QString(), QStringLiteral("solo@example.com"));
        const QString html = ScreenshotPage::html(p);
        EXPECT_TRUE(html.contains(QStringLiteral("<span class=\"name\">solo@example.com</span></div>")));
        EXPECT_FALSE(html.contains(QStringLiteral("class=\"address\"")));
        // The contact book's name wins over the message's.
        ContactNames::setNames({{QStringLiteral("ann@example.com"), QStringLiteral("Annie O.")}});
        const QString known = ScreenshotPage::html(parts());
        EXPECT_TRUE(known.contains(QStringLiteral("<span class=\"name\">Annie O.</span> <span class=\"address\">ann@example.com</span>")));
        // Put back to empty, or tests running later in this process would see "Annie O." too.
        ContactNames::setNames({});
    }
    // The picture is inlined as a data URL in a CSS url() value, so showing the page needs no
    // request for it.
    EXPECT_TRUE(ScreenshotPage::background().startsWith(QStringLiteral("url(\"data:image/jpeg;base64,")));
    EXPECT_TRUE(ScreenshotPage::styleSheet().contains(QStringLiteral(".stage{width:720px;margin:0 auto;padding:64px 72px;")));
}

TEST(ScreenshotPage, MessageDocument)
{
    // Compared as a whole below, so a change to the block's text needs no change in this test.
    const QString block = ScreenshotPage::headBlock();
    {
        // Plain text stays literal, with its line breaks.
        const auto [doc, plain] = ScreenshotPage::frameDocument(std::nullopt, QStringLiteral("a < b & c\nnext line"), true);
        EXPECT_TRUE(plain);
        EXPECT_TRUE(doc.contains(QStringLiteral("a &lt; b &amp; c\nnext line")));
        EXPECT_TRUE(doc.contains(block));
        EXPECT_TRUE(doc.contains(QStringLiteral("white-space:pre-wrap;overflow-wrap:anywhere\">")));
    }
    {
        // Only a quote: kept, since nothing else would be left.
        const QString html = QStringLiteral("<html><head></head><body><blockquote type=\"cite\">earlier words</blockquote></body></html>");
        const auto [doc, plain] = ScreenshotPage::frameDocument(html, QString(), true);
        EXPECT_TRUE(doc.contains(QStringLiteral("earlier words")));
        // Plain doesn't mean text only. This HTML has no colours of its own and counts as plain,
        // while the body with a background further down doesn't.
        EXPECT_TRUE(plain);
        EXPECT_TRUE(doc.startsWith(QStringLiteral("<!doctype html>")));
    }
    {
        // A quote under new words goes.
        const QString html = QStringLiteral("<div>new words</div><blockquote type=\"cite\">earlier words</blockquote>");
        const auto [doc, plain] = ScreenshotPage::frameDocument(html, QString(), false);
        EXPECT_TRUE(doc.contains(QStringLiteral("new words")));
        EXPECT_FALSE(doc.contains(QStringLiteral("earlier words")));
    }
    {
        // Designed mail keeps its colours.
        const auto [doc, plain] = ScreenshotPage::frameDocument(
            QStringLiteral("<body style=\"background:#123456\"><p>Offer</p></body>"), QString(), false);
        EXPECT_FALSE(plain);
    }
}

// The screenshot's message and the page printed without quotes leave out the
// same history and keep the same words.
TEST(ScreenshotPage, LeavesOutTheQuotesPrintingLeavesOut)
{
    // One flag settles both checks. The four cases that lose "earlier words" contain "new words";
    // the last keeps "earlier words" and never had any new ones, so the second check is simply the
    // opposite of the first.
    struct Case {
        const char *html;
        bool keepsEarlier;
    };
    // Four ways in which mail programs mark history: a cite blockquote, a gmail_quote div, an
    // attribution line before a bare blockquote, and a reply header whose quoted text follows as a
    // sibling rather than inside it. The last case is a quote with nothing above it.
    const Case cases[] = {
        {"<div>new words</div><blockquote type=\"cite\">earlier words</blockquote>", false},
        {"<div>new words</div><div class=\"gmail_quote\">earlier words</div>", false},
        {"<div>new words</div><div>On Monday, Ben wrote:</div><blockquote>earlier words</blockquote>", false},
        {"<div>new words</div><div id=\"divRplyFwdMsg\">From: Ben</div><div>earlier words</div>", false},
        {"<blockquote type=\"cite\">earlier words</blockquote>", true},
    };
    for (const Case &c : cases) {
        const QString html = QString::fromUtf8(c.html);
        PrintLayout::Message m;
        m.html = html;
        m.isBodyLoaded = true;
        const QString printed = PrintLayout::messagePage(m, false, true);
        const QString shot = ScreenshotPage::frameDocument(html, QString(), false).first;
        for (const QString &page : {printed, shot}) {
            EXPECT_EQ(page.contains(QStringLiteral("earlier words")), c.keepsEarlier) << c.html;
            EXPECT_EQ(page.contains(QStringLiteral("new words")), !c.keepsEarlier) << c.html;
        }
        // The quote remover is also called directly, so when a case fails it shows whether the
        // rule itself or one of the two page builders is at fault.
        EXPECT_EQ(PrintQuotes::removingQuotedHistory(html).contains(QStringLiteral("earlier words")), c.keepsEarlier);
    }
}

TEST(ScreenshotPage, HeadBlockGoesIntoTheHeadElementOnly)
{
    // A short marker in place of the real block lets each case compare the whole document, which
    // also proves that nothing else moved.
    const QString block = QStringLiteral("<!--B-->");
    struct Case {
        const char *name;
        QString document, expected;
    };
    // The tag must be matched as a whole name: looking for "<head" alone would also hit "<header"
    // and drop the block into the body. Upper case and attributes must still match, as in <HEAD
    // lang=en>, and a header standing first must not end the search for the real head.
    const std::vector<Case> cases{
        {"after the head tag", QStringLiteral("<html><HEAD lang=en><title>t</title></HEAD><body>x</body></html>"),
         QStringLiteral("<html><HEAD lang=en><!--B--><title>t</title></HEAD><body>x</body></html>")},
        {"no head: in front", QStringLiteral("<p>x</p>"), QStringLiteral("<!--B--><p>x</p>")},
        {"a header element is no head", QStringLiteral("<body><header class=\"top\">Logo</header><p>x</p></body>"),
         QStringLiteral("<!--B--><body><header class=\"top\">Logo</header><p>x</p></body>")},
        {"a header before the head", QStringLiteral("<header>h</header><head></head>"),
         QStringLiteral("<header>h</header><head><!--B--></head>")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScreenshotPage::insertingHeadBlock(c.document, block), c.expected) << c.name;
    // The whole path: a message made of a header element keeps the policy in front.
    const auto [doc, plain] = ScreenshotPage::frameDocument(QStringLiteral("<header><b>Shop</b></header><p>Deal</p>"), QString(), true);
    EXPECT_LT(doc.indexOf(QStringLiteral("qb-style")), doc.indexOf(QStringLiteral("<header")));
}

} // namespace
