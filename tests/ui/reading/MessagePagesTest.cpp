// Message pages as text: what a received body becomes before any web view
// sees it, the page cache and its keys, and the rules the host sizes by.

#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessagePageSizing.h"
#include "ui/web/MessagePages.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;

namespace {

// The positions of the styles a page carries, -1 when absent.
struct Styles {
    // Kept as positions, not flags, so that a case can compare the order of two styles as well as
    // ask whether each is there: 0 or more means present.
    qsizetype dark, dim, fold;
};
Styles stylesOf(const QString &page)
{
    // The ids are searched for with their double quotes, as the page text carries them. A style
    // written with other quotes would count as absent here.
    return {page.indexOf(QLatin1String("id=\"quillbox-dark\"")), page.indexOf(QLatin1String("id=\"quillbox-dim\"")),
            page.indexOf(QLatin1String("id=\"quillbox-fold\""))};
}

} // namespace

// Each case names a body, whether the place it is shown in is dark, and the reader's choice. The
// look that comes back must agree with the styles actually found in the page text, so a look
// reported without its style fails too.
TEST(MessagePages, LookFollowsTheChoiceAndTheMailsOwnColours)
{
    // No colours of its own, so the place and the choice alone decide its look.
    const QString plain = u8("<html><head></head><body><p>Hello</p></body></html>");
    // Paints its own light ground (a newsletter on cream, a white table in
    // a grey page): inverted, it reads as dark mail.
    const QString painted = u8("<html><head></head><body style=\"background:#ffeecc\"><p>Hi</p></body></html>");
    // One cell is dark, but the body and the table around it are light. Automatic mode must still
    // darken it: a dark header does not make a mail dark.
    const QString newsletter = u8("<html><head><style>body{margin:0;background:#f4f1ea;color:#222}"
                                  ".head{background:#1f3a5f;color:#fff}</style></head><body><table bgcolor=\"#ffffff\">"
                                  "<tr><td class=\"head\">The Weekly Loop</td></tr></table></body></html>");
    // A fragment with no html, head or body tag, whose outermost ground is white. The dark cell
    // with white text inside it must not tip the verdict to dimmed.
    const QString tableOnWhite = u8("<table bgcolor=\"white\"><tr><td style=\"background-color: rgb(31, 58, 95)\">"
                                    "<font color=\"#ffffff\">Sale</font></td></tr></table>");
    // Paints its own dark ground: left as sent, only dimmed.
    const QString darkGround = u8("<body style=\"background-color:#111111;color:#eeeeee\"><p>Night mode</p></body>");
    // The outermost ground is transparent and so says nothing. The look has to come from the first
    // ground that paints, rgba(20,20,20,1), which is dark.
    const QString transparentFirst = u8("<div style=\"background:transparent\"><div style=\"background:rgba(20,20,20,1)\">"
                                        "<span style=\"color:#fff\">x</span></div></div>");
    struct Case {
        const char *name;
        QString html;
        // False wins over the choice: the first case asks for dark mode in a light place and still
        // expects the mail as sent.
        bool darkens;
        MailHTML::DarkMode mode;
        MailHTML::Look look;
    };
    const QList<Case> cases{
        {"light context", plain, false, MailHTML::DarkMode::dark, MailHTML::Look::asSent},
        {"light choice", plain, true, MailHTML::DarkMode::light, MailHTML::Look::asSent},
        {"dark choice", painted, true, MailHTML::DarkMode::dark, MailHTML::Look::darkened},
        {"automatic, plain", plain, true, MailHTML::DarkMode::automatic, MailHTML::Look::darkened},
        {"automatic, painted light", painted, true, MailHTML::DarkMode::automatic, MailHTML::Look::darkened},
        {"automatic, a newsletter on a light page", newsletter, true, MailHTML::DarkMode::automatic,
         MailHTML::Look::darkened},
        {"automatic, a white table with light text on dark cells", tableOnWhite, true, MailHTML::DarkMode::automatic,
         MailHTML::Look::darkened},
        {"automatic, painted dark", darkGround, true, MailHTML::DarkMode::automatic, MailHTML::Look::dimmed},
        {"automatic, dark under a transparent ground", transparentFirst, true, MailHTML::DarkMode::automatic,
         MailHTML::Look::dimmed},
        {"light choice, painted light", newsletter, true, MailHTML::DarkMode::light, MailHTML::Look::asSent},
    };
    for (const auto &c : cases) {
        const MessagePage page = MessagePages::preparePage(c.html, false, c.darkens, c.mode, false);
        EXPECT_EQ(page.look, c.look) << c.name;
        const Styles s = stylesOf(page.page);
        // Checked in both directions: darkened needs the dark style, and any other look must not
        // have it. Together with the next line, a page never carries both the dark and the dim
        // style.
        EXPECT_EQ(s.dark >= 0, c.look == MailHTML::Look::darkened) << c.name;
        EXPECT_EQ(s.dim >= 0, c.look == MailHTML::Look::dimmed) << c.name;
        ASSERT_GE(s.fold, 0) << c.name;
        // The fold style goes in last, so it stands first.
        if (s.dark >= 0) {
            EXPECT_LT(s.fold, s.dark) << c.name;
        }
        // Holds for the bodies that are fragments as well, where the styles go in front of the
        // text: the doctype must still come before them, or the engine would lay the page out in
        // quirks mode.
        EXPECT_TRUE(page.page.startsWith(QLatin1String("<!doctype html>"))) << c.name;
    }
}

// The insertion is tested alone, with a stand-alone style, on exact strings. The tag is found
// whatever its case and attributes, and the style goes right behind its closing bracket, so
// nothing of the message's head comes before it.
TEST(MessagePages, StylesGoAfterTheFirstHeadTagOrInFront)
{
    struct Case {
        QString html;
        QString expected;
    };
    const QList<Case> cases{
        {u8("<HTML><HEAD lang=en><title>t</title></HEAD></HTML>"), u8("<HTML><HEAD lang=en><style>x</style><title>t</title></HEAD></HTML>")},
        {u8("<p>no head</p>"), u8("<style>x</style><p>no head</p>")},
        // A header tag matches where no head tag comes first.
        {u8("<body><header>top</header></body>"), u8("<body><header><style>x</style>top</header></body>")},
        {u8("<head></head><header></header>"), u8("<head><style>x</style></head><header></header>")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MessagePages::insertingStyle(c.html, QLatin1StringView("<style>x</style>")), c.expected) << c.html.toStdString();
}

// The second argument of preparePage is true here, which asks for the cleaning that the cases
// above leave out by passing false.
TEST(MessagePages, ReceivedHTMLIsMadeInertBeforeItIsAPage)
{
    // One body holds every kind of thing that must go, beside a plain paragraph that must stay.
    const QString hostile =
        u8("<html><head><meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\"><base href=\"https://evil.example/\">"
           "<script>document.title='x'</script></head><body onload=\"alert(1)\"><a href=\"javascript:alert(1)\">j</a>"
           "<iframe src=\"https://evil.example/f\"></iframe><form action=\"https://evil.example/f\"><input name=q></form>"
           "<img src=\"https://quillbox-track.app/t/o/abc\"><p>Kept</p></body></html>");
    const QString page = MessagePages::preparePage(hostile, true, false, MailHTML::DarkMode::automatic, false).page;
    // Compared without regard to case, since HTML names have none. Only the opening of each tag is
    // looked for, so that a leftover with other attributes would be found as well.
    for (const char *gone : {"<script", "onload", "javascript:", "<iframe", "<form", "http-equiv=\"refresh\"", "<base",
                             "quillbox-track.app"})
        EXPECT_FALSE(page.contains(QLatin1String(gone), Qt::CaseInsensitive)) << gone;
    // Guards against a cleaning that passes the checks above by throwing the whole body away.
    EXPECT_TRUE(page.contains(QLatin1String("Kept")));
}

// The same body is prepared twice with only the last argument changed, which is the choice about
// remote content. Whatever differs between the two pages then comes from that choice.
TEST(MessagePages, KeysAreSHA256OfTheTextAndTheRemoteChoice)
{
    const QString html = u8("<p>Same</p>");
    const MessagePage blocked = MessagePages::preparePage(html, false, false, MailHTML::DarkMode::automatic, false);
    const MessagePage allowed = MessagePages::preparePage(html, false, false, MailHTML::DarkMode::automatic, true);
    // The texts differ only by the policy that blocks remote content.
    EXPECT_EQ(QString(blocked.page).remove(MessagePages::kBlockingPolicy), allowed.page);
    EXPECT_NE(blocked.key, allowed.key);
    // The raw digest of 32 bytes, not its 64 hexadecimal digits.
    EXPECT_EQ(blocked.key.size(), 32);
    // The key is taken from the finished page, styles and policy included, so it can be computed
    // again from the page and the remote choice alone.
    EXPECT_EQ(blocked.key, MessagePages::contentKey(blocked.page, false));
    const MessagePage other = MessagePages::preparePage(u8("<p>Other</p>"), false, false, MailHTML::DarkMode::automatic, false);
    EXPECT_NE(other.key, blocked.key);
}

// Entries leave in the order they were stored, not in the order they were last read. Changing the
// cache to drop the least recently read page would break this test.
TEST(MessagePages, TheCacheKeepsTheTwentyFourStoredLast)
{
    // The cache belongs to the process, so pages prepared by other tests would otherwise count
    // towards the limit.
    MessagePages::clear();
    QList<MessagePageKey> keys;
    // One more than the limit of 24, so that exactly one entry, the first, has to go.
    for (int i = 0; i < 25; ++i) {
        const QString html = u8("<p>message %1</p>").arg(i);
        // This key comes from the body, the message's id and the choices, before any page exists,
        // so the cache can be asked without preparing anything.
        const auto key = MessagePages::keyFor(html, u8("m%1").arg(i), true, false, MailHTML::DarkMode::automatic, false);
        keys.append(key);
        const MessagePage page = test::runTask(MessagePages::prepare(html, key));
        EXPECT_EQ(MessagePages::cached(key), page);
        if (i == 1) { // reading a page again does not move it
            // Were a read to count as a use, the order after it would be 1, 0, and storing the
            // rest up to 24 would push out page 1. The checks after the loop expect page 0 to be
            // gone and page 1 to remain.
            ASSERT_TRUE(MessagePages::cached(keys[0]).has_value());
        }
    }
    EXPECT_FALSE(MessagePages::cached(keys[0]).has_value());
    EXPECT_TRUE(MessagePages::cached(keys[1]).has_value());
    EXPECT_EQ(MessagePages::order().size(), MessagePages::kPageLimit);

    // A changed body (another length) is another entry.
    const QString longer = u8("<p>message 24 and more</p>");
    // The id is still m24, but the body has grown from 17 to 26 characters. A key made of the id
    // alone would hand out the page of the old body.
    const auto changed = MessagePages::keyFor(longer, u8("m24"), true, false, MailHTML::DarkMode::automatic, false);
    EXPECT_NE(changed, keys[24]);
    EXPECT_FALSE(MessagePages::cached(changed).has_value());
}

TEST(MessagePages, HeightsAreKeptPerMessage)
{
    // A message never measured gives no value, which a caller can tell from a height of 0.
    EXPECT_FALSE(MessagePages::cachedHeight(u8("never")).has_value());
    MessagePages::storeHeight(u8("h1"), 300);
    // A second measurement replaces the first: 312 is expected below, not 300.
    MessagePages::storeHeight(u8("h1"), 312);
    EXPECT_EQ(MessagePages::cachedHeight(u8("h1")), 312);
}

TEST(MessagePageSizing, FitZoomAndWhenAMeasurementHolds)
{
    using namespace MessagePageSizing;
    // The view's width over the content's: 450 / 600 = 0.75. Content narrower than the view, as on
    // the next line, is never enlarged.
    EXPECT_DOUBLE_EQ(fitZoom(600, 450), 0.75);
    EXPECT_DOUBLE_EQ(fitZoom(400, 450), 1.0);
    // A view with no width yet must not give a zoom of 0.
    EXPECT_DOUBLE_EQ(fitZoom(600, 0), 1.0);
    // 450 / 100000 would be 0.0045, far too small to read, so the zoom stops at its lower bound.
    EXPECT_DOUBLE_EQ(fitZoom(100000, 450), kLeastZoom);
    // 401 × 0.75 = 300.75, which must not be cut down to 300, or the last line of the page would
    // lose a part. A whole result, as on the next line, stays as it is.
    EXPECT_EQ(pointHeight(401, 0.75), 301);
    EXPECT_EQ(pointHeight(400, 1), 400);

    struct Case {
        // The content's width, the view's width when it was measured, and the view's width now.
        // With 600, 450, 300 the content already stuck out at 450, so a narrower view changes
        // nothing; with 400, 450, 440 the text had room and may wrap anew.
        double content, at, view;
        bool holds;
    };
    const QList<Case> cases{
        {0, 0, 500, false},     // never measured
        {600, 450, 300, true},  // wider than its viewport: does not reflow
        {400, 450, 449, true},  // within a point
        {400, 450, 440, false}, // narrower: may reflow
        {400, 450, 700, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(measurementHolds(c.content, c.at, c.view), c.holds) << c.content << " " << c.at << " " << c.view;
}

// Each address is asked about twice, with remote content blocked and allowed. A picture is a kind
// that may load, so the address alone decides the answer.
TEST(MessagePageInterceptor, OnlyDataAndAllowedWebAddressesPass)
{
    using Info = QWebEngineUrlRequestInfo;
    struct Case {
        const char *url;
        bool whenBlocked, whenAllowed;
    };
    const QList<Case> cases{
        {"data:image/png;base64,AAAA", true, true},
        {"about:blank", true, true},
        {"http://example.com/a.png", false, true},
        {"https://example.com/a.css", false, true},
        {"HTTPS://EXAMPLE.COM/a.css", false, true},
        {"https:///a.css", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://example.com/x", false, false},
        {"ws://example.com/", false, false},
        {"qrc:/x", false, false},
        {"cid:part1", false, false},
        {"javascript:alert(1)", false, false},
    };
    for (const auto &c : cases) {
        // QUrl lowers the scheme's letters as it parses, which is how the address in capitals
        // matches. The address with three slashes has a web scheme but no host, and is refused
        // even when remote content is allowed.
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(MessagePageInterceptor::allows(url, false, Info::ResourceTypeImage), c.whenBlocked) << c.url;
        EXPECT_EQ(MessagePageInterceptor::allows(url, true, Info::ResourceTypeImage), c.whenAllowed) << c.url;
    }
}

// The kinds are a list of what may load: a kind not named there is refused, as the made-up value
// 200 shows. With remote content blocked, a web address is refused for every kind listed, the main
// frame included.
TEST(MessagePageInterceptor, AllowedRemoteContentIsPicturesSheetsFontsAndThePageOnly)
{
    using Info = QWebEngineUrlRequestInfo;
    struct Case {
        Info::ResourceType type;
        bool loads;
    };
    const QList<Case> cases{
        {Info::ResourceTypeMainFrame, true},
        {Info::ResourceTypeStylesheet, true},
        {Info::ResourceTypeImage, true},
        {Info::ResourceTypeFontResource, true},
        {Info::ResourceTypeSubFrame, false},
        {Info::ResourceTypeScript, false},
        {Info::ResourceTypeSubResource, false},
        {Info::ResourceTypeObject, false},
        {Info::ResourceTypeMedia, false},
        {Info::ResourceTypeWorker, false},
        {Info::ResourceTypeSharedWorker, false},
        {Info::ResourceTypePrefetch, false},
        {Info::ResourceTypeFavicon, false},
        {Info::ResourceTypeXhr, false},
        {Info::ResourceTypePing, false},
        {Info::ResourceTypeServiceWorker, false},
        {Info::ResourceTypeCspReport, false},
        {Info::ResourceTypePluginResource, false},
        {Info::ResourceTypeNavigationPreloadMainFrame, false},
        {Info::ResourceTypeNavigationPreloadSubFrame, false},
        {Info::ResourceTypeWebSocket, false},
        {Info::ResourceTypeUnknown, false},
        // A kind the engine may add later is no remote content either.
        {Info::ResourceType(200), false},
    };
    const QUrl web(QStringLiteral("https://example.com/x"));
    for (const auto &c : cases) {
        EXPECT_EQ(MessagePageInterceptor::allows(web, true, c.type), c.loads) << int(c.type);
        EXPECT_FALSE(MessagePageInterceptor::allows(web, false, c.type)) << int(c.type);
        // What the page carries itself needs no network.
        EXPECT_TRUE(MessagePageInterceptor::allows(QUrl(QStringLiteral("data:text/css,p{}")), false, c.type)) << int(c.type);
    }
}

TEST(MessagePages, OnlyAPageWithAReplySeparatorGetsTheRulesForWhatFollowsIt)
{
    // Those rules make the engine look back over every earlier sibling of
    // every element: a page without a separator, or a long one, goes without.
    struct Case {
        const char *name;
        QString html;
        bool siblingRules;
    };
    // 21 characters a row, 420,000 in all: long enough that the sibling rules must be left out
    // even where a separator stands.
    const QString rows = QStringLiteral("<tr><td>row</td></tr>").repeated(20000);
    const QList<Case> cases{
        {"no separator", u8("<p>Hi</p><blockquote type=cite>old</blockquote>"), false},
        {"outlook separator", u8("<p>Hi</p><div id=divRplyFwdMsg>From: Ann</div><p>old</p>"), true},
        {"outlook web separator", u8("<p>Hi</p><div id=appendonsend></div><p>old</p>"), true},
        {"spelling separator", u8("<p>Hi</p><hr id=stopSpelling><p>old</p>"), true},
        {"long page without a separator", u8("<table>") + rows + u8("</table>"), false},
        {"long page with a separator", u8("<div id=divRplyFwdMsg></div><table>") + rows + u8("</table>"), false},
    };
    for (const auto &c : cases) {
        const QString page = MessagePages::preparePage(c.html, false, false, MailHTML::DarkMode::automatic, false).page;
        // The CSS combinator for every later sibling appears in the page only through those rules,
        // so finding it stands for finding them.
        EXPECT_EQ(page.contains(u8("~*")), c.siblingRules) << c.name;
        // What is folded without a separator is folded all the same.
        EXPECT_TRUE(page.contains(u8("html:not(.quillbox-open) :is(blockquote[type=cite],.gmail_quote,"))) << c.name;
        // The separator's own selector stays in each page, so even a long page still folds the
        // separator, though not what follows it.
        EXPECT_TRUE(page.contains(u8("#divRplyFwdMsg,"))) << c.name;
    }
}

TEST(MessagePages, APageWithRemoteContentBlockedCarriesAPolicyThatBlocksItToo)
{
    // The body has a head with a title in it, which gives the position checks below something to
    // measure against.
    const QString html = u8("<html><head><title>t</title></head><body><img src=\"https://x.example/a.png\"></body></html>");
    const QString blocked = MessagePages::preparePage(html, false, false, MailHTML::DarkMode::automatic, false).page;
    const QString allowed = MessagePages::preparePage(html, false, false, MailHTML::DarkMode::automatic, true).page;
    EXPECT_TRUE(blocked.contains(MessagePages::kBlockingPolicy));
    EXPECT_FALSE(allowed.contains(MessagePages::kBlockingPolicy));
    // In the head, ahead of the message's own content.
    EXPECT_LT(blocked.indexOf(MessagePages::kBlockingPolicy), blocked.indexOf(u8("<title>")));
    // A policy written into the page governs only what the parser meets after it, so it has to
    // stand inside the head but before anything the message brought along.
    EXPECT_GT(blocked.indexOf(MessagePages::kBlockingPolicy), blocked.indexOf(u8("<head>")));
}
