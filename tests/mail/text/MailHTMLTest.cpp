/*
 * Checks how mail HTML is judged and rewritten for display: dark mode, doctype and fit style,
 * remote loads, tracking pictures and the facts gathered for a message. The tests mostly pass a
 * text to a static call and compare the result, often through a table of cases. TrackerShield and
 * MessageFactsStore also keep results between calls, so their tests look at entry counts too. The
 * shield's cache is reached through static calls and outlives a single test, while each store test
 * builds its own store. Long bodies are scanned in the background, so that test waits for a signal
 * and then asks again.
 */
#include "mail/text/MailHTML.h"
#include "mail/text/MessageFacts.h"
#include "mail/text/OwnTracking.h"
#include "mail/text/TrackerShield.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;

TEST(MailHTMLTest, OwnBackgroundsAndLightTextDecideDarkening)
{
    struct Case {
        const char *html;
        bool canDarken;
    };
    // In a style, only a white or transparent background leaves darkening possible; #fafafa
    // already blocks it, and a bgcolor attribute blocks it even when white. For text colours the
    // limit lies just above 0.6: #999999 is 153/255 = 0.6 and passes, #9a9a9a is 154/255, about
    // 0.604, and does not. The border-color case makes sure that a longer property name ending in
    // color is not read as the text colour.
    const Case cases[] = {
        {"<td bgcolor='#ffffff'>x</td>", false},
        {"<p style=\"background-color: white\">x</p>", true},
        {"<p style=\"background: transparent\">x</p>", true},
        {"<p style=\"background:rgba(0,0,0,0)\">x</p>", true},
        {"<p style=\"background:rgb(255, 255, 255)\">x</p>", true},
        {"<p style=\"background: #fafafa\">x</p>", false},
        {"<p style=\"background-image:url(x)\">x</p>", false},
        {"<table background=\"a.png\">", false},
        {"<p style=\"color:#999999\">x</p>", true},
        {"<p style=\"color:#9a9a9a\">x</p>", false},
        {"<font color=\"#00ff00\">x</font>", false},
        {"<p style=\"color:#ff0000\">x</p>", true},
        {"<p style=\"color: white\">x</p>", false},
        {"<p style=\"COLOR:#FFF\">x</p>", false},
        {"<p style=\"background-color:#333\">x</p>", false},
        {"<p style=\"border-color:#fff\">x</p>", true},
        {"plain text", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailHTML::canDarken(u8(c.html)), c.canDarken) << c.html;
}

TEST(MailHTMLTest, LightnessOfColourTexts)
{
    EXPECT_DOUBLE_EQ(MailHTML::lightness("white"), 1.0);
    // Blanks around the colour are ignored. Each channel is 153/255 = 0.6 and the channel weights
    // add up to 1, so a grey gives its plain channel share with no gamma step.
    EXPECT_DOUBLE_EQ(MailHTML::lightness(" #999999 "), 0.6);
    EXPECT_NEAR(MailHTML::lightness("#00FF00"), 0.7152, 1e-9);
    EXPECT_NEAR(MailHTML::lightness("#fff"), 1.0, 1e-9);
    // The alpha value has no effect: full red gives its weight of 0.2126, not half of it.
    EXPECT_NEAR(MailHTML::lightness("rgba(255, 0, 0, 0.5)"), 0.2126, 1e-9);
    // An rgb() with four values is not read as a colour; its channels would give about 0.073. Such
    // texts, like the wrong digit count and the non-hex digits below, yield 0.0, which a caller
    // cannot tell from black.
    EXPECT_DOUBLE_EQ(MailHTML::lightness("rgb(10,20,30,0.5)"), 0.0);
    EXPECT_DOUBLE_EQ(MailHTML::lightness("#12345"), 0.0);
    EXPECT_DOUBLE_EQ(MailHTML::lightness("#gggggg"), 0.0);
}

TEST(MailHTMLTest, DarkAdaptedDropsOnlyLightColours)
{
    // The light declaration goes together with its semicolon, while the blank after it and the
    // other declarations stay. Dark text such as #333 is left as it is.
    EXPECT_EQ(MailHTML::darkAdapted(u8("<p style='color:#fff; font-size:12px'>a</p><p style=\"color:#333\">b</p>")),
              u8("<p style=' font-size:12px'>a</p><p style=\"color:#333\">b</p>"));
    EXPECT_EQ(MailHTML::darkAdapted(u8("<font color='white'>a</font>")), u8("<font >a</font>"));
    // The !important belongs to the declaration and goes with it. The style attribute itself
    // stays, even when nothing is left in it.
    EXPECT_EQ(MailHTML::darkAdapted(u8("<p style=\"color: white !important;\">a</p>")), u8("<p style=\"\">a</p>"));
    // A mail that sets its own background comes back unchanged, light text included, since white
    // text on its black ground would become unreadable without its colour.
    const QString withGround = u8("<body bgcolor=\"#000\"><p style=\"color:#fff\">a</p>");
    EXPECT_EQ(MailHTML::darkAdapted(withGround), withGround);
}

TEST(MailHTMLTest, DoctypeAndFitBlock)
{
    // A doctype is recognised in either letter case, and after leading white space or a byte order
    // mark. Without that, these texts would get a second one in front.
    EXPECT_EQ(MailHTML::withDoctype(u8(" \n<!DOCTYPE html><p>")), u8(" \n<!DOCTYPE html><p>"));
    EXPECT_EQ(MailHTML::withDoctype(u8("\uFEFF<!doctype html>")), u8("\uFEFF<!doctype html>"));
    EXPECT_EQ(MailHTML::withDoctype(u8("<html>")), u8("<!doctype html><html>"));
    // Even a null text gets the doctype.
    EXPECT_EQ(MailHTML::withDoctype(QString()), u8("<!doctype html>"));

    // The argument ends up as the body's font size in pixels. The same block serves below as the
    // expected insertion, so those checks depend only on where it is placed.
    const QString block = MailHTML::fitBlock(15);
    EXPECT_TRUE(block.startsWith(u8("<style id=\"quillbox-fit\">html{overflow-x:auto;}body{overflow-wrap:break-word;"
                                    "font-size:15px;")));
    EXPECT_TRUE(block.endsWith(
        u8("</style><meta http-equiv=\"Content-Security-Policy\" content=\"upgrade-insecure-requests\">")));
    // The block goes right after the head's start tag, before the title, and the tag is found in
    // upper case and with attributes.
    EXPECT_EQ(MailHTML::fitted(u8("<html><HEAD lang='en'><title>t</title>"), 15),
              u8("<html><HEAD lang='en'>") + block + u8("<title>t</title>"));
    // With no head to go into, the block is put in front of the whole text.
    EXPECT_EQ(MailHTML::fitted(u8("<p>hi</p>"), 15), block + u8("<p>hi</p>"));
    // A header element is no head: the policy must not land in the body.
    EXPECT_EQ(MailHTML::fitted(u8("<body><header>Logo</header><p>x</p>"), 15),
              block + u8("<body><header>Logo</header><p>x</p>"));
    // The search passes over the header element and goes on to a real head tag, even one that
    // follows the body.
    EXPECT_EQ(MailHTML::fitted(u8("<body><header>Logo</header></body><head>"), 15),
              u8("<body><header>Logo</header></body><head>") + block);
}

TEST(MailHTMLTest, LookFollowsAppearanceAndChoice)
{
    // Both callbacks count their calls, so the test can tell whether look needed to ask if the
    // mail can be darkened.
    int asked = 0;
    auto can = [&] { ++asked; return true; };
    auto cannot = [&] { ++asked; return false; };
    using M = MailHTML::DarkMode;
    using L = MailHTML::Look;
    EXPECT_EQ(MailHTML::look(false, M::dark, can), L::asSent);
    EXPECT_EQ(MailHTML::look(true, M::light, can), L::asSent);
    // A reader's explicit choice of dark wins even where darkening is said to be impossible. The
    // count of 0 below shows that none of the first three calls asked.
    EXPECT_EQ(MailHTML::look(true, M::dark, cannot), L::darkened);
    EXPECT_EQ(asked, 0);
    // Only automatic mode in a dark appearance asks the callback: a yes darkens the mail, a no
    // merely dims it.
    EXPECT_EQ(MailHTML::look(true, M::automatic, can), L::darkened);
    EXPECT_EQ(MailHTML::look(true, M::automatic, cannot), L::dimmed);
    EXPECT_EQ(MailHTML::darkModeFromRawValue(u"dark"), M::dark);
    // Raw values are matched with exact letter case, and an unknown one gives no mode instead of a
    // default.
    EXPECT_EQ(MailHTML::darkModeFromRawValue(u"Dark"), std::nullopt);
}

TEST(MailHTMLTest, RemovesOnlyOwnTrackingPictures)
{
    const QString pixel = u8("<img width=1 src=\"https://") + OwnTracking::kMainHost + u8("/t/o/abc\">");
    const QString upper = u8("<IMG src='//WWW.") + QString(OwnTracking::kOtherHost).toUpper() + u8("/t/o/x'>");
    EXPECT_EQ(MailHTML::removingOwnTracking(u8("a") + pixel + u8("b") + upper + u8("ü")), u8("abü"));
    // The same address in a link, in plain text or in a tag whose name merely starts with img is
    // no picture and must stay.
    const QString link = u8("<a href=\"https://") + OwnTracking::kMainHost + u8("/t/o/abc\">x</a> https://")
        + OwnTracking::kMainHost + u8("/t/o/y <imgx src=\"https://") + OwnTracking::kMainHost + u8("/t/o/z\">");
    EXPECT_EQ(MailHTML::removingOwnTracking(link), link);
    // The host must match to its end: here an x follows the own host name, which makes it a
    // different host.
    const QString other = u8("<img src=\"https://evil.") + OwnTracking::kMainHost + u8("x/t/o/1\">");
    EXPECT_EQ(MailHTML::removingOwnTracking(other), other);
    const QString plain = u8("<p>nothing here</p>");
    // Comparing the data pointers shows that a text with nothing to remove is returned sharing its
    // buffer, not as a rebuilt copy.
    EXPECT_EQ(MailHTML::removingOwnTracking(plain).constData(), plain.constData());
}

TEST(MailHTMLTest, LoadsRemoteContent)
{
    struct Case {
        const char *html;
        bool loads;
    };
    // Only an address that the page would fetch by itself counts, so links and visible text do
    // not. A relative picture address is remote only through a remote base, and one starting with
    // // counts as remote. Entities are decoded first, so &#104;ttps is read as https. A style
    // element ends at its first closing tag, so a comment opened inside it does not hide the
    // picture that follows.
    const Case cases[] = {
        {"<a href=\"https://x.org\">x</a>", false},
        {"see https://x.org", false},
        {"<img src=\"https://x.org/a.png\">", true},
        {"<img src=http://x.org/a.png>", true},
        {"<img SRC = 'https://x.org/a.png'>", true},
        {"<td background=\"http://x.org/b.png\">", true},
        {"<div style=\"background:url(https://x.org/b.png)\">", true},
        {"<div style=\"background:url('https://x.org/b.png')\">", true},
        {"<div style=\"background:url(' https://x.org/b.png')\">", true},
        {"<img src=\"cid:abc\">", false},
        {"http://x.org", false},
        // Every load a page makes, not only img src.
        {"<img srcset=\"https://x.org/a.png 2x\">", true},
        {"<img src=\"cid:a\" srcset=\"a.png 1x, https://x.org/b.png 2x\">", true},
        {"<picture><source srcset=\"https://x.org/a.webp\"><img src=\"cid:a\"></picture>", true},
        {"<video poster=\"https://x.org/p.png\"></video>", true},
        {"<div style=\"background-image: url( https://x.org/b.png )\">", true},
        {"<div style=\"background:url(&quot;https://x.org/b.png&quot;)\">", true},
        {"<div style=\"background:image-set('https://x.org/b.png' 1x)\">", true},
        {"<style>body{background:url(https://x.org/b.png)}</style>", true},
        {"<svg><image href=\"https://x.org/a.png\"/></svg>", true},
        {"<svg><image xlink:href=\"https://x.org/a.png\"/></svg>", true},
        {"<svg><filter><feImage href=\"https://x.org/a.png\"/></filter></svg>", true},
        {"<input type=image src=\"https://x.org/a.png\">", true},
        {"<link rel=stylesheet href=\"https://x.org/s.css\">", true},
        {"<object data=\"https://x.org/o.swf\"></object>", true},
        {"<base href=\"https://x.org/\"><img src=\"a.png\">", true},
        {"<base href=\"https://x.org/\"><a href=\"a.html\">a</a>", false},
        {"<img src=\"a.png\">", false},
        {"<style>@import 'https://x.org/s.css';</style>", true},
        {"<style>@import \"//x.org/s.css\";</style>", true},
        {"<img src=\"//x.org/a.png\">", true},
        {"<img src=\"&#104;ttps://x.org/a.png\">", true},
        {"<style><!--</style><img src=\"https://x.org/a.png\">-->", true},
        // Addresses that load nothing.
        {"<!-- <img src=\"https://x.org/a.png\"> -->", false},
        {"<p title=\"src=https://x.org/a.png\">t</p>", false},
        {"<p style=\"content:'url(https://x.org/a.png)'\">t</p>", false},
        {"<a href=\"https://x.org/\">https://x.org/a.png</a>", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailHTML::loadsRemoteContent(u8(c.html)), c.loads) << c.html;
}

TEST(TrackerShieldTest, TinyAndHiddenPicturesGo)
{
    struct Case {
        const char *tag;
        bool tracker;
    };
    // With both sides given in pixels, 2 by 3 is tiny and 4 by 1 is not; with one side alone, 1 is
    // tiny and 2 is not. A hiding style makes a picture a tracker when its size is small or
    // missing, but not at width 600. The width attribute beats the style's width, and 100% is no
    // pixel length. A known open-tracking address counts at any size, while cid:, data: and
    // relative sources never do here.
    const Case cases[] = {
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"1\" height=\"1\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"2\" height=\"3\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"4\" height=\"1\">", false},
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"1\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"2\">", false},
        {"<img src=\"https://cdn.example.org/a.gif\" height=\"1\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"display:none\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"display: none\" width=\"600\">", false},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"opacity:0\" width=\"2px\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"opacity:0.5\">", false},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"max-width:0\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"max-width:0px;\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"100%\" height=\"1\">", false},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"width:1px;height:1px\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" width=\"50\" style=\"width:1px;height:1px\">", false},
        {"<img src=\"https://x.list-manage.com/track/open.php?u=1\" width=\"600\">", true},
        {"<img src=\"cid:abc\" width=\"1\" height=\"1\">", false},
        {"<img src=\"data:image/gif;base64,R0lGOD\" width=\"1\" height=\"1\">", false},
        {"<img src=\"/local.gif\" width=\"1\" height=\"1\">", false},
        {"<img alt=\"no source\" width=\"1\" height=\"1\">", false},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"visibility:hidden\" width=\"2\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"visibility: hidden\" height=\"3px\">", true},
        {"<img src=\"https://cdn.example.org/a.gif\" style=\"visibility:visible\" width=\"2\">", false},
        {"<img srcset=\"https://cdn.example.org/a.gif 1x\" width=\"1\" height=\"1\">", true},
        {"<img alt=\"a>b\" src=\"https://cdn.example.org/a.gif\" width=\"1\" height=\"1\">", true},
        {"<img alt='src=\"cid:x\"' src=\"https://cdn.example.org/a.gif\" width=\"1\" height=\"1\">", true},
        {"<img src=\"https://x.org/t.gif?a=1&amp;e=open\" width=\"600\">", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrackerShield::isTrackingImage(u8(c.tag)), c.tracker) << c.tag;
}

TEST(TrackerShieldTest, NamesWhatItRemoves)
{
    // Five pictures go in and five entries come out, in the order of the text, with the repeated
    // one listed twice. The third has no size and is recognised by its address alone.
    const auto r = TrackerShield::scan(
        u8("a<img src=\"https://www.Example.org/p.gif\" width=1 height=1>b"
           "<img src='//sendgrid.net/wf/open?upn=1'>c<img src=\"https://x.org/t.gif?e=open\">"
           "<img src=\"https://www.Example.org/p.gif\" width=1 height=1><img src=\"https:///x.gif\" width=1 height=1>"));
    EXPECT_EQ(r.html, u8("abc"));
    ASSERT_EQ(r.trackers.size(), 5);
    EXPECT_EQ(r.trackers[0], (TrackerShield::Blocked{u8("example.org"), std::nullopt}));
    EXPECT_EQ(r.trackers[1], (TrackerShield::Blocked{u8("sendgrid.net"), u8("SendGrid")}));
    EXPECT_EQ(r.trackers[1].label(), u8("SendGrid · sendgrid.net"));
    EXPECT_EQ(r.trackers[2], (TrackerShield::Blocked{u8("x.org"), std::nullopt}));
    EXPECT_EQ(r.trackers[3], r.trackers[0]);
    EXPECT_EQ(r.trackers[4].host, QString());
    EXPECT_EQ(r.trackers[4].label(), QString());
    EXPECT_EQ(r.trackers[4].shownLabel(), u8("An invisible image"));
    EXPECT_EQ((TrackerShield::Blocked{QString(), u8("Mailtrack")}).label(), u8("Mailtrack"));

    const QString clean = u8("<p>no pictures</p>");
    const auto none = TrackerShield::shield(clean);
    EXPECT_EQ(none.html, clean);
    EXPECT_TRUE(none.trackers.isEmpty());
}

TEST(TrackerShieldTest, RemovesTrackersWhateverLoadsThem)
{
    struct Case {
        const char *html;
        const char *shielded;
        const char *host;
    };
    const Case cases[] = {
        {"a<img alt=\"a>b\" src=\"https://x.org/p.gif\" width=\"1\" height=\"1\">b", "ab", "x.org"},
        {"a<img srcset=\"https://x.list-manage.com/track/open.php?u=1 1x\">b", "ab", "x.list-manage.com"},
        {"a<input type=\"image\" src=\"https://sendgrid.net/wf/open?u=1\">b", "ab", "sendgrid.net"},
        {"<svg><image href=\"https://x.org/p.gif\" width=\"1\" height=\"1\"/></svg>", "<svg></svg>", "x.org"},
        {"<svg><filter><feImage xlink:href=\"https://sendgrid.net/wf/open\"/></filter></svg>",
         "<svg><filter></filter></svg>", "sendgrid.net"},
        {"<link rel=\"stylesheet\" href=\"https://sendgrid.net/wf/open\">t", "t", "sendgrid.net"},
        {"<video poster=\"https://x.org/p.gif\" width=\"1\" height=\"1\"></video>",
         "<video  width=\"1\" height=\"1\"></video>", "x.org"},
        {"<object data=\"https://sendgrid.net/wf/open\">o</object>", "<object >o</object>", "sendgrid.net"},
        {"<td background=\"https://sendgrid.net/wf/open\">c</td>", "<td >c</td>", "sendgrid.net"},
        {"<div style=\"color:red;background:url(https://sendgrid.net/wf/open?u=1) no-repeat\">hi</div>",
         "<div style=\"color:red;background:none no-repeat\">hi</div>", "sendgrid.net"},
        {"<style>p{background:url('https://sendgrid.net/wf/open')}</style>", "<style>p{background:none}</style>",
         "sendgrid.net"},
        {"<style>@import url(https://sendgrid.net/wf/open.css);p{}</style>", "<style>p{}</style>", "sendgrid.net"},
        {"<base href=\"https://sendgrid.net/wf/\"><img src=\"open?u=1\">", "<base href=\"https://sendgrid.net/wf/\">",
         "sendgrid.net"},
    };
    for (const auto &c : cases) {
        const auto r = TrackerShield::scan(u8(c.html));
        EXPECT_EQ(r.html, u8(c.shielded)) << c.html;
        EXPECT_EQ(r.trackers.size(), 1) << c.html;
        // The size check above does not stop the test, so this guard keeps an empty list from
        // being indexed.
        if (!r.trackers.isEmpty()) {
            EXPECT_EQ(r.trackers[0].host, u8(c.host)) << c.html;
        }
    }
    // Backgrounds and pictures of a size to be seen stay.
    const QString seen = u8("<table background=\"https://cdn.example.org/bg.png\" width=\"600\"><tr><td>x</td></tr></table>"
                            "<video poster=\"https://cdn.example.org/p.png\" width=\"600\"></video>"
                            "<div style=\"background:url(https://cdn.example.org/b.png)\">y</div>");
    EXPECT_EQ(TrackerShield::scan(seen).html, seen);
    EXPECT_TRUE(TrackerShield::scan(seen).trackers.isEmpty());
}

TEST(TrackerShieldTest, ReadsAttributesAndLengths)
{
    // The tag holds traps for the attribute reader: data-src must not pass for src, the name is in
    // upper case, blanks surround the equals sign, and the quoted value contains a blank.
    const QString tag = u8("<img data-src=\"no\" SRC = 'a b' width=12px height=\"3\" style=x>");
    EXPECT_EQ(TrackerShield::attribute("src", tag), u8("a b"));
    EXPECT_EQ(TrackerShield::attribute("width", tag), u8("12px"));
    EXPECT_EQ(TrackerShield::attribute("alt", tag), std::nullopt);
    using L = TrackerShield::Length;
    // The second field tells whether the number is in pixels. That holds for px in either letter
    // case and for a bare number, but not for em.
    EXPECT_EQ(TrackerShield::dimension(u8(" 1.5PX ")), (L{1.5, true}));
    EXPECT_EQ(TrackerShield::dimension(u8("2")), (L{2, true}));
    EXPECT_EQ(TrackerShield::dimension(u8("3 em")), (L{3, false}));
    EXPECT_EQ(TrackerShield::dimension(u8("auto")), std::nullopt);
    // A malformed number is rejected as a whole, not cut down to 1.2. The next case is an
    // Arabic-Indic digit: only ASCII digits are read as numbers.
    EXPECT_EQ(TrackerShield::dimension(u8("1.2.3")), std::nullopt);
    EXPECT_EQ(TrackerShield::dimension(u8("١")), std::nullopt);
    EXPECT_EQ(TrackerShield::dimension(std::nullopt), std::nullopt);
}

TEST(TrackerShieldTest, CacheKeepsTextsApartAndEmptiesAtItsLimit)
{
    // The cache is shared by the whole process, so entries left by earlier tests would spoil the
    // counts below.
    TrackerShield::clearCache();
    for (int i = 0; i < 65; ++i)
        TrackerShield::shield(QStringLiteral("<p>%1</p>").arg(i));
    EXPECT_EQ(TrackerShield::cacheSize(), 65);
    // At 65 entries the next new text empties the cache and is then stored itself, which leaves 1
    // and not 0 or 66.
    TrackerShield::shield(u8("<p>66th</p>"));
    EXPECT_EQ(TrackerShield::cacheSize(), 1);

    // Each text gets its own result, never another text's.
    const QString a = u8("<p>A</p><img src=\"https://t.example/x\" width=1 height=1>");
    // Both texts load the same address, but 9 by 9 is no longer tiny, so this picture stays.
    // Asking for the first text again afterwards shows that the second did not replace its result.
    const QString b = u8("<p>B</p><img src=\"https://t.example/x\" width=9 height=9>");
    EXPECT_EQ(TrackerShield::shield(a).html, u8("<p>A</p>"));
    EXPECT_EQ(TrackerShield::shield(b).html, b);
    EXPECT_EQ(TrackerShield::shield(a).html, u8("<p>A</p>"));
}

TEST(MessageFactsTest, ComputesTrackersUnsubscribeAndRemoteContent)
{
    // The own tracking picture comes first but must not be listed as a tracker; only
    // pixel.example.org is. Of the links, the ftp one is passed over for its scheme, and the one
    // reading "here" counts because its address contains unsubscribe.
    const QString html = u8("<img src=\"https://") + OwnTracking::kMainHost
        + u8("/t/o/1\"><img src=\"https://pixel.example.org/x.gif\">"
             "<a href=\"https://x.org/u?a=1&amp;b=2\">Unsubscribe</a>"
             "<a href='https://x.org/o'>Opt out</a><a href=\"ftp://x.org/unsubscribe\">unsubscribe</a>"
             "<a href=\"https://x.org/unsubscribe/3\">here</a><a href=\"https://x.org/plain\">news</a>");
    const auto facts = MessageFacts::compute(html);
    ASSERT_EQ(facts.trackers.size(), 1);
    EXPECT_EQ(facts.trackers[0].host, u8("pixel.example.org"));
    // Three web links qualify and the last of them wins; the news link after it does not match in
    // text or address.
    EXPECT_EQ(facts.unsubscribe, QUrl(u8("https://x.org/unsubscribe/3")));
    EXPECT_TRUE(facts.loadsRemoteContent);

    // The wording is also recognised in French, and &amp; in the address is decoded before the URL
    // is built.
    EXPECT_EQ(MessageFacts::unsubscribeLink(u8("<a href=\"https://x.org/u?a=1&amp;b=2\">Se désabonner</a>")),
              QUrl(u8("https://x.org/u?a=1&b=2")));
    EXPECT_EQ(MessageFacts::unsubscribeLink(u8("<a href=\"https://x.org/a\">first unsubscribe</a>"
                                               "<a href=\"https://x.org/b\">opt-out</a>")),
              QUrl(u8("https://x.org/b")));
    // A mailto address is not offered, even though the link's text matches.
    EXPECT_EQ(MessageFacts::unsubscribeLink(u8("<a href=\"mailto:x@y.org\">unsubscribe</a>")), std::nullopt);
}

TEST(MessageFactsTest, StoreScansLongBodiesInTheBackground)
{
    MessageFactsStore store;
    // A false flag or a missing text each gives no facts, whatever the other argument is.
    EXPECT_EQ(store.facts("m", false, u8("<p>x</p>")), std::nullopt);
    EXPECT_EQ(store.facts("m", true, std::nullopt), std::nullopt);

    // The tags <p> and </p> take 7 bytes, so the body is exactly at the limit, which still counts
    // as short enough to be scanned within the call.
    QString exact = u8("<p>") + QString(MessageFactsStore::kOnTheSpotBytes - 7, u'x') + u8("</p>");
    ASSERT_EQ(exact.toUtf8().size(), MessageFactsStore::kOnTheSpotBytes);
    EXPECT_TRUE(store.facts("a", true, exact));
    EXPECT_EQ(store.atHandCount(), 1);

    const QString longer = exact + u8("<img src=\"https://pixel.example.org/p.gif\">");
    int arrivals = 0;
    QObject::connect(&store, &MessageFactsStore::arrived, [&] { ++arrivals; });
    // One byte over the limit would do: the call returns nothing yet and starts a scan. The second
    // call finds that scan running and must not start another, which the single arrival below
    // confirms.
    EXPECT_EQ(store.facts("b", true, longer), std::nullopt);
    EXPECT_EQ(store.facts("b", true, longer), std::nullopt);
    // Work in progress is known by the message id together with the body's size in UTF-8 bytes,
    // not in QString characters.
    EXPECT_TRUE(store.isWorking({"b", longer.toUtf8().size()}));
    ASSERT_TRUE(test::waitUntil([&] { return arrivals > 0; }));
    EXPECT_EQ(arrivals, 1);
    // The signal only announces the result; asking again with the same arguments fetches it, and
    // the work entry is gone by then.
    const auto facts = store.facts("b", true, longer);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->trackers.size(), 1);
    EXPECT_FALSE(store.isWorking({"b", longer.toUtf8().size()}));
}

TEST(MessageFactsTest, AtHandEmptiesAtThreeHundred)
{
    MessageFactsStore store;
    // The texts are all the same, so the count of 300 shows that entries are kept for each message
    // id.
    for (int i = 0; i < 300; ++i)
        store.facts(QString::number(i), true, u8("<p>x</p>"));
    EXPECT_EQ(store.atHandCount(), 300);
    // A new entry at the limit empties the store first and is then added, so just this one
    // remains.
    store.facts("301st", true, u8("<p>x</p>"));
    EXPECT_EQ(store.atHandCount(), 1);
}
