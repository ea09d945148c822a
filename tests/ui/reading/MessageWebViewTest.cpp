// Message pages in the real web engine: hostile mail neither runs nor
// loads anything, only our own load navigates, links leave after a click,
// and the page is fitted and measured.

#include "ReadingWeb.h"

#include "mail/text/MessageTranslation.h"
#include "platform/base/AppPaths.h"
#include "support/TestSupport.h"
#include "support/WebFrames.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/web/MessageContextActions.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessagePageSizing.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QFileInfo>
#include <QMenu>
#include <QMutex>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <QWebEnginePage>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// One reading column and two logging servers serve the whole suite, while the records of what was
// asked and opened start empty for each test. A test puts its host into the column, waits for the
// page to paint, then reads the page by script and compares it with the servers' logs, the guard's
// decisions and the addresses handed to the desktop.
class MessageWebViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The first server is the one that pages under test point at. The second answers only the
        // pages of waitPastEarlierLoads, so that its traffic never shows in the first one's log.
        server = new RequestLogServer;
        laterServer = new RequestLogServer;
        column = new ReadingColumn(600, 700);
        // Starts filling the pool of web views before the first test, since several tests wait for
        // two warm views.
        MessageWebViewPool::shared().replenish();
    }
    static void TearDownTestSuite()
    {
        delete column;
        delete server;
        delete laterServer;
    }
    void SetUp() override
    {
        // Only the first server's log is cleared. The second keeps its requests across tests,
        // which is why its pictures are numbered.
        server->clear();
        QMutexLocker lock(&seenMutex);
        seen.clear();
        opened.clear();
    }
    // Takes the hosts out of the shared column, which sends their views back to the pool for the
    // next test.
    void TearDown() override { column->clear(); }

    // The desktop a page under test leaves for: links and files are recorded.
    PageDesktop desktop()
    {
        // The callbacks hold a pointer to this fixture, so a host given this desktop has to be
        // gone before the test ends; clearing the column in TearDown sees to that.
        PageDesktop d;
        d.openOutside = [this](const QUrl &url) { opened.append(url); };
        d.openFile = [this](const QUrl &url) { opened.append(url); };
        return d;
    }

    // A raw page (not made inert first) straight into a host: the web
    // view's own guards alone.
    MessageWebViewHost *showRaw(const QString &html, bool allowsRemote = false)
    {
        // Observer and desktop are set before the page, because its first requests are decided as
        // soon as it loads. The column owns the host once it is inserted.
        auto *host = new MessageWebViewHost;
        host->setEmbedded(true);
        host->setRequestObserver(&MessageWebViewTest::see);
        host->setDesktop(desktop());
        column->column()->insertWidget(0, host);
        // The host does not grow by itself here: the test plays its container and gives it each
        // height that the page reports. Without this the column would have nothing to scroll.
        QObject::connect(host, &MessageWebViewHost::contentHeightChanged, host,
                         [host](int h) { host->setFixedHeight(h); });
        bool painted = false;
        // Declared after `painted`, so it is destroyed first and the connection with it. A later
        // paint of the same host then cannot write to a variable that is gone.
        QObject watching; // the connection ends with this call, and `painted` with it
        QObject::connect(host, &MessageWebViewHost::paintedPage, &watching, [&painted] { painted = true; });
        MessagePage page;
        page.page = html;
        // The key takes in the remote choice, so the same text shown blocked and allowed counts as
        // two pages and is loaded again.
        page.key = MessagePages::contentKey(html, allowsRemote);
        host->setPage(page, allowsRemote);
        // An EXPECT, since an ASSERT cannot leave a function that returns a value. After a timeout
        // the host is returned all the same and the test goes on to fail in its own checks.
        EXPECT_TRUE(waitUntil([&] { return painted; }, 15s)) << "not painted";
        return host;
    }

    // Taken by value because replace changes the string in place. Each {S} in a test's markup
    // becomes the address of the first server.
    QString withServer(QString html) const { return html.replace(u8("{S}"), server->base()); }

    // Waits until a later page, allowed remote content, has had a picture of
    // its own from a server of its own: what the pages before it asked the
    // engine's network for has been asked by then. That page sees through no
    // guard of the tests, so their logs stay as the pages under test left them.
    void waitPastEarlierLoads()
    {
        // A new number each time, counted over the whole suite, so that a request left in the log
        // by an earlier call cannot end this wait.
        const QString path = u8("/later-%1.png").arg(++laterPages);
        auto *later = new MessageWebViewHost;
        later->setEmbedded(true);
        column->column()->insertWidget(0, later);
        const QString html = u8("<img src=\"%1%2\" width=4 height=4>").arg(laterServer->base(), path);
        MessagePage page;
        page.page = html;
        page.key = MessagePages::contentKey(html, true);
        // Allowed remote content and given no observer, so its picture loads but leaves nothing in
        // `seen`.
        later->setPage(page, true);
        // An empty log proves nothing at the moment a page has painted, as a request may still be
        // on its way. Once this later picture has arrived, whatever the earlier pages asked for
        // would have arrived before it.
        EXPECT_TRUE(waitUntil([&] { return laterServer->requests().join(u8(" ")).contains(path); }, 15s))
            << "the later page's picture never came";
        delete later;
    }

    // A page 3,000 points tall of blocks of 100, each named by its place
    // (b0 ... b29), in the column under a header 150 points tall.
    MessageWebViewHost *showBlocksUnderAHeader()
    {
        // With the body's margin at 0, block n starts exactly at n × 100, so a position in the
        // page names its block by division: 1250 lies in b12.
        QString blocks;
        for (int i = 0; i < 30; ++i)
            blocks += u8("<div id=b%1 style=\"height:100px\">%1</div>").arg(i);
        auto *host = showRaw(u8("<body style=\"margin:0\">") + blocks + u8("</body>"));
        // Inserted at place 0 after the host, so it lies above it. The page then starts some way
        // down the column, which shows up any mix-up between the column's scroll and the page's.
        auto *header = new QWidget;
        header->setFixedHeight(150);
        column->column()->insertWidget(0, header);
        return host;
    }

    // What the guard of a page under test decided.
    static void see(const QUrl &url, bool blocked)
    {
        QMutexLocker lock(&seenMutex);
        seen.append((blocked ? u8("blocked ") : u8("allowed ")) + url.toString().left(80));
    }

    static QStringList seenAllowedWeb()
    {
        // `seen` is read and written under this mutex throughout, so a test that looks at it
        // directly has to take the lock as well.
        QMutexLocker lock(&seenMutex);
        QStringList out;
        // The prefix matches both http and https, and leaves out data addresses, which are allowed
        // without any network.
        for (const QString &s : seen)
            if (s.startsWith(u8("allowed http")))
                out.append(s);
        return out;
    }

    static inline RequestLogServer *server = nullptr;
    static inline RequestLogServer *laterServer = nullptr;
    static inline int laterPages = 0;
    static inline ReadingColumn *column = nullptr;
    static inline QMutex seenMutex;
    static inline QStringList seen;
    // Belongs to the fixture object, so each test has its own list; links, files and opened
    // pictures all land here in the order they were handed over.
    QList<QUrl> opened;
};

// Gives the mark if a script left one, otherwise the title. A page where nothing ran and which has
// no title gives an empty string.
const char *kMarker = "document.documentElement.getAttribute('data-pwned') || document.title";

} // namespace

// The bodies go in without being cleaned first, so what holds here is held by the view, its page
// and its guard. Each case is judged in four places: the page's own marks, the server's log, the
// guard's decisions and the desktop.
TEST_F(MessageWebViewTest, HostileMailNeitherRunsNorLoads)
{
    struct Case {
        const char *name;
        const char *html;
        // Null for cases that act by themselves. Otherwise the element is clicked by script, since
        // forms and links do nothing until they are used.
        const char *clickID; // an element our test clicks, as a user would
    };
    // Every script would leave a mark on the root element or the title.
    const QList<Case> cases{
        {"script element", "<p>x</p><script>document.documentElement.setAttribute('data-pwned','script');document.title='pwned'</script>", nullptr},
        {"script from the network", "<script src=\"{S}/s.js\"></script><p>x</p>", nullptr},
        {"error handler", "<img src=\"nothing:x\" onerror=\"document.documentElement.setAttribute('data-pwned','onerror')\">", nullptr},
        {"load handler", "<body onload=\"document.documentElement.setAttribute('data-pwned','onload')\"><p>x</p></body>", nullptr},
        {"svg script", "<svg><script>document.documentElement.setAttribute('data-pwned','svg')</script></svg>", nullptr},
        {"svg handler", "<svg onload=\"document.documentElement.setAttribute('data-pwned','svgonload')\"><rect width=10 height=10 /></svg>", nullptr},
        {"svg picture", "<svg><image href=\"{S}/svg-image.png\" width=10 height=10 /></svg>", nullptr},
        {"javascript link", "<a id=go href=\"javascript:document.documentElement.setAttribute('data-pwned','jslink')\">go</a>", "go"},
        {"form", "<form action=\"{S}/form\" method=get><input name=q value=1><input type=submit id=go></form>", "go"},
        {"meta refresh", "<head><meta http-equiv=\"refresh\" content=\"0;url={S}/refresh\"></head><p>x</p>", nullptr},
        {"remote picture", "<img src=\"{S}/pic.png\" width=20 height=20>", nullptr},
        {"picture sources", "<img srcset=\"{S}/srcset.png 2x\"><picture><source srcset=\"{S}/source.png\"><img></picture><video poster=\"{S}/poster.png\"></video>", nullptr},
        {"css url", "<div style=\"background:url({S}/bg.png);width:20px;height:20px\"></div><style>@import url({S}/import.css);p{background:url({S}/bg2.png)}@font-face{font-family:f;src:url({S}/font.woff)}p{font-family:f}</style><p>x</p>", nullptr},
        {"linked sheet", "<head><link rel=stylesheet href=\"{S}/sheet.css\"><link rel=prefetch href=\"{S}/prefetch\"></head><p>x</p>", nullptr},
        {"iframe", "<iframe src=\"{S}/frame\"></iframe><iframe srcdoc=\"<script>parent.document.documentElement.setAttribute('data-pwned','srcdoc')</script>\"></iframe>", nullptr},
        {"object and embed", "<object data=\"{S}/object\"></object><embed src=\"{S}/embed\"><audio autoplay src=\"{S}/a.mp3\"></audio>", nullptr},
        {"base address", "<head><base href=\"{S}/\"></head><img src=\"relative.png\">", nullptr},
        {"handlers that need no load", "<details open ontoggle=\"document.documentElement.setAttribute('data-pwned','toggle')\"><summary>s</summary>x</details>"
         "<input autofocus onfocus=\"document.documentElement.setAttribute('data-pwned','focus')\">"
         "<svg><rect width=10 height=10><animate attributeName=x from=0 to=5 dur=0.1s onbegin=\"document.documentElement.setAttribute('data-pwned','begin')\"/></rect></svg>", nullptr},
        {"meta refresh to a script", "<head><meta http-equiv=\"refresh\" content=\"0;url=javascript:document.documentElement.setAttribute('data-pwned','refreshjs')\"></head><p>x</p>", nullptr},
        {"script in a frame or object of its own", "<iframe src=\"data:text/html,<img src={S}/dataframe.png>\"></iframe>"
         "<object data=\"data:text/html,<img src={S}/dataobject.png>\"></object>"
         "<object data=\"data:image/svg+xml,<svg xmlns='http://www.w3.org/2000/svg'><image href='{S}/svgobject.png' width='9' height='9'/></svg>\"></object>", nullptr},
        {"svg link to a script", "<svg width=40 height=20><a id=go href=\"javascript:document.documentElement.setAttribute('data-pwned','svglink')\"><text x=0 y=15>go</text></a></svg>", "go"},
        {"svg references", "<svg width=20 height=20><use href=\"{S}/sprite.svg#a\"/><image xlink:href=\"{S}/xlink.png\" width=9 height=9/>"
         "<filter id=f><feImage href=\"{S}/feimage.png\"/></filter><rect filter=\"url(#f)\" width=9 height=9/>"
         "<foreignObject width=20 height=20><img src=\"{S}/foreign.png\"></foreignObject></svg>", nullptr},
        {"pictures in attributes", "<body background=\"{S}/body-bg.png\"><table background=\"{S}/table-bg.png\"><tr>"
         "<td background=\"{S}/cell-bg.png\">x</td></tr></table><input type=image src=\"{S}/input.png\">"
         "<img src=\"{S}/lazy.png\" loading=lazy></body>", nullptr},
        {"media", "<video src=\"{S}/v.mp4\" autoplay muted></video><audio autoplay><source src=\"{S}/s.mp3\"></audio>"
         "<video><track default src=\"{S}/t.vtt\"></video>", nullptr},
        {"css url in every place", "<style>@import \"{S}/string-import.css\";"
         ".a{background-image:image-set(url({S}/set.png) 1x)}.b{cursor:url({S}/cursor.png),auto}"
         ".c{list-style-image:url({S}/bullet.png)}.d{border:4px solid;border-image:url({S}/border.png) 30 round}"
         ".e{-webkit-mask-image:url({S}/mask.png)}.f::before{content:url({S}/content.png)}</style>"
         "<div class=a>a</div><div class=b>b</div><ul class=c><li>c</li></ul><div class=d>d</div>"
         "<div class=e>e</div><div class=f>f</div>", nullptr},
        {"link hints", "<head><link rel=preconnect href=\"{S}\"><link rel=dns-prefetch href=\"{S}\">"
         "<link rel=preload as=image href=\"{S}/preload.png\"><link rel=icon href=\"{S}/icon.png\">"
         "<link rel=modulepreload href=\"{S}/module.js\"></head><p>x</p>", nullptr},
        {"a button that submits elsewhere", "<form><button id=go formaction=\"{S}/formaction\" formmethod=post>go</button></form>", "go"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared, so each case starts from an empty log and a count of no
        // connections. Without this one failing case would make the later ones fail too.
        server->clear();
        auto *host = showRaw(withServer(u8(c.html)));
        MessageWebView *view = host->webView();
        // Needed before the calls below, which go through the view without asking again.
        ASSERT_TRUE(view);
        if (c.clickID)
            evaluate(view, u8("(function(e){e.click ? e.click() : e.dispatchEvent(new MouseEvent('click',"
                              "{bubbles:true,cancelable:true}))})(document.getElementById('%1'))")
                               .arg(QLatin1String(c.clickID)));
        // Has to come before the checks of emptiness: without this wait, a request still under way
        // would be missed and the case would pass.
        waitPastEarlierLoads();
        // Our own scripts do run there, so the empty mark below means something.
        EXPECT_EQ(evaluate(view, u8("typeof window.quillboxHeight")).toString(), u8("function"));
        // getAttribute gives null where no mark was set, and the title is then empty as well.
        EXPECT_EQ(evaluate(view, QLatin1String(kMarker)).toString(), QString());
        // The page was loaded from a data address. Had a form, a refresh or a link navigated,
        // another scheme would stand here.
        EXPECT_TRUE(view->page()->url().scheme() == QLatin1String("data")) << view->page()->url().toString().toStdString();
        EXPECT_EQ(server->requests(), QStringList());
        // Not even a connection opened ahead of a request.
        EXPECT_EQ(server->connections(), 0);
        // Stricter than the server's log: a request let through by the guard that failed for some
        // other reason would still show up here.
        EXPECT_EQ(seenAllowedWeb(), QStringList());
        EXPECT_TRUE(opened.isEmpty());
        column->clear();
    }
}

// Takes away the guard that decides on requests and expects the page to refuse its own text.
// Without the refusal, the picture in it would reach the server.
TEST_F(MessageWebViewTest, APageWithoutItsGuardLoadsNothing)
{
    // A view made for this test alone rather than taken from the pool, since it is spoilt below
    // and must not be handed to another message.
    MessageWebView *view = MessageWebViewPool::makeWebView(false);
    column->column()->insertWidget(0, view);
    MessageWebPage *page = view->messagePage();
    ASSERT_TRUE(page->interceptor());
    EXPECT_EQ(MessagePageInterceptor::of(page), page->interceptor());
    delete page->interceptor();
    // The lookup has to notice that the guard is gone and give null, not the address of the
    // deleted object.
    EXPECT_EQ(MessagePageInterceptor::of(page), nullptr);
    // Received HTML is refused outright rather than shown unguarded.
    EXPECT_FALSE(page->loadOwn(withServer(u8("<p id=shown>x</p><img src=\"{S}/unguarded.png\" width=9 height=9>"))));
    waitPastEarlierLoads();
    EXPECT_EQ(server->connections(), 0);
    // Stays empty because the load never began: the refusal comes before anything reaches the
    // engine.
    EXPECT_TRUE(page->url().isEmpty()) << page->url().toString().toStdString();
    // It was never given to a host, so no pool takes it back.
    delete view;
}

TEST_F(MessageWebViewTest, RemoteContentLoadsOnlyWhenAllowed)
{
    // The control: the same picture reaches the server once allowed, so
    // the empty logs above mean something.
    const QString html = withServer(u8("<img src=\"{S}/allowed.png\" width=20 height=20><p>x</p>"));
    // First the blocked half. The wait after it makes the empty log count, and clearing the column
    // keeps this page from asking for anything during the second half.
    showRaw(html, false);
    waitPastEarlierLoads();
    EXPECT_TRUE(server->requests().isEmpty());
    column->clear();

    auto *host = showRaw(html, true);
    // The picture arrives on its own time after the page is painted, so the log is waited for and
    // not read at once.
    EXPECT_TRUE(waitUntil([&] { return !server->requests().isEmpty(); }, 5s));
    EXPECT_TRUE(server->requests().value(0).contains(u8("/allowed.png")));
    // Still no page script, and no file of the machine.
    evaluate(host->webView(), u8("document.body.insertAdjacentHTML('beforeend','<img src=\"file:///etc/hostname\">')"));
    waitPastEarlierLoads();
    // The file address may be refused by the engine before the guard is asked, so only a decision
    // to allow it would be wrong. Its absence from the list is not a failure.
    QMutexLocker lock(&seenMutex);
    EXPECT_FALSE(seen.filter(u8("allowed file:")).size());
}

// One page names resources of many kinds from the same server, with remote content allowed. The
// sheet and the picture have to arrive, which shows that the server was within reach for the kinds
// that must not.
TEST_F(MessageWebViewTest, AllowedRemoteContentIsPicturesSheetsAndFontsOnly)
{
    // Media, frames, objects, pings and hints beside a sheet, a font and a picture.
    const QString html = withServer(u8(
        "<head><link rel=stylesheet href=\"{S}/sheet.css\"><link rel=prefetch href=\"{S}/prefetch\">"
        "<style>@font-face{font-family:f;src:url({S}/font.woff)}p{font-family:f}</style></head>"
        "<audio autoplay src=\"{S}/a.mp3\"></audio><video preload=auto src=\"{S}/v.mp4\"></video>"
        "<video autoplay muted><source src=\"{S}/s.webm\"></video>"
        "<iframe src=\"{S}/frame\"></iframe><object data=\"{S}/object\"></object><embed src=\"{S}/embed\">"
        "<a ping=\"{S}/ping\" href=\"https://example.com/\">x</a><p>text</p>"
        "<img src=\"{S}/last.png\" width=20 height=20>"));
    showRaw(html, true);
    // True once the guard has decided about an address, whichever way. Waiting for the decision
    // rather than for silence keeps the test from ending before the media was even asked about.
    const auto decided = [&](const char *path) {
        QMutexLocker lock(&seenMutex);
        for (const QString &s : seen)
            if (s.endsWith(QLatin1String(path)))
                return true;
        return false;
    };
    // The engine asks for the media on its own time: wait for each decision.
    // (Frames and objects it does not even ask for: navigation and plug-ins stop them first.)
    EXPECT_TRUE(waitUntil([&] { return decided("/last.png") && decided("/a.mp3") && decided("/v.mp4")
                                       && decided("/s.webm") && decided("/prefetch"); }, 15s))
        << [&] { QMutexLocker lock(&seenMutex); return seen.join(u8("\n")).toStdString(); }();
    const QString got = server->requests().join(u8(" "));
    // The positive half: without these two, a page that had loaded nothing at all would pass the
    // checks that follow.
    EXPECT_TRUE(got.contains(u8("/sheet.css")) && got.contains(u8("/last.png"))) << got.toStdString();
    // Checked twice over: nothing in the server's log, and no decision of the guard to let it
    // through. The frame, the object and the ping are not waited for above, so for them this only
    // says that they never came.
    for (const char *path : {"/a.mp3", "/v.mp4", "/s.webm", "/frame", "/object", "/embed", "/prefetch", "/ping"}) {
        EXPECT_FALSE(got.contains(QLatin1String(path))) << path << " reached the server: " << got.toStdString();
        for (const QString &s : seenAllowedWeb())
            EXPECT_FALSE(s.endsWith(QLatin1String(path))) << s.toStdString();
    }
}

TEST_F(MessageWebViewTest, ClickedLinksLeaveAndTheMessageStays)
{
    // Five links of the message's own and two plain addresses. Of the five, the file and the data
    // link must go nowhere, which leaves three; with the two addresses turned into links, five are
    // expected to be opened.
    auto *host = showRaw(u8("<a id=web href=\"https://example.com/a\">w</a> <a id=mail href=\"mailto:ann@example.com\">m</a> "
                            "<a id=file href=\"file:///etc/passwd\">f</a> <a id=data href=\"data:text/html,<b>x</b>\">d</a> "
                            "<a id=attach href=\"mailto:ann@example.com?attach=/etc/passwd&amp;subject=Hi&amp;attachment=~/.ssh/id_rsa\">a</a> "
                            "<p>Write to bob@example.org or see www.example.net/path.</p>"));
    MessageWebView *view = host->webView();
    // Clicked by script, one after another, so that the order of the opened addresses is known and
    // the list can be compared whole.
    for (const char *id : {"web", "mail", "file", "data", "attach"})
        evaluate(view, u8("document.getElementById('%1').click()").arg(QLatin1String(id)));
    // The links script made links of the plain addresses.
    evaluate(view, u8("Array.prototype.forEach.call(document.querySelectorAll('p a'),function(a){a.click()})"));
    // Clicked in turn: once the last link is out, every click before it was decided.
    ASSERT_TRUE(waitUntil([&] { return opened.size() >= 5; }, 15s)) << opened.size();
    // A mail link reaches the desktop's mail program without the files it names.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(u8("https://example.com/a")), QUrl(u8("mailto:ann@example.com")),
                                   QUrl(u8("mailto:ann@example.com?subject=Hi")), QUrl(u8("mailto:bob@example.org")),
                                   QUrl(u8("http://www.example.net/path"))}));
    // The message itself has not moved: each click was handed out rather than followed.
    EXPECT_EQ(view->page()->url().scheme(), u8("data"));
}

TEST_F(MessageWebViewTest, WideContentIsZoomedToTheColumnAndMeasured)
{
    // Narrower than the 600 points of the block, and set before the page loads, so that the first
    // measurement already needs a zoom.
    column->window()->resize(450, 700);
    ASSERT_TRUE(waitPastPostedEvents()); // laid out at that width
    // Content that cannot be narrowed (a wide block is, by the fit script).
    auto *host = showRaw(u8("<html><body style=\"margin:0\"><span style=\"display:inline-block;vertical-align:top;"
                            "width:600px;height:400px;background:#ccd\"></span></body></html>"));
    const double narrow = host->webView()->width();
    ASSERT_LT(narrow, 600);
    // The same sum as the sizing rules: a view 450 points wide gives 450 / 600 = 0.75, and the
    // block's 400 points then take 300. The real width is read from the view, since the column may
    // take some of the window's.
    const double zoom = narrow / 600;
    EXPECT_TRUE(waitUntil([&] { return std::abs(host->zoom() - zoom) < 0.01; }, 5s)) << host->zoom() << " " << zoom;
    const int height = int(std::ceil(400 * zoom));
    // A point of difference is allowed because both the engine's zoom and the height are rounded.
    EXPECT_TRUE(waitUntil([&] { return std::abs(host->contentHeight().value_or(0) - height) <= 1; }, 5s))
        << host->contentHeight().value_or(-1) << " " << height;
    // Wide enough again, the page shows unzoomed at its own height.
    column->window()->resize(700, 700);
    EXPECT_TRUE(waitUntil([&] { return std::abs(host->zoom() - 1) < 0.01; }, 5s)) << host->zoom();
    // Exact this time: without a zoom nothing is rounded.
    EXPECT_TRUE(waitUntil([&] { return host->contentHeight() == 400; }, 5s)) << host->contentHeight().value_or(-1);
    // The column is shared by the suite, so the width that other tests count on is put back.
    column->window()->resize(600, 700);
}

TEST_F(MessageWebViewTest, OnlyAPageShownAsSentInADarkPlaceDrawsItsOwnGround)
{
    struct Case {
        MailHTML::Look look;
        bool darkens;
        bool draws;
    };
    // Of these four combinations only the second draws its own ground: a page as sent counts on
    // white paper, and in a dark place the column's colour would not give it that. In a light
    // place the column's own ground serves.
    for (const Case &c : {Case{MailHTML::Look::asSent, false, false}, Case{MailHTML::Look::asSent, true, true},
                          Case{MailHTML::Look::darkened, true, false}, Case{MailHTML::Look::dimmed, true, false}}) {
        // A number that differs for each case: 0, 1, 3 and 5 if the looks count up from 0 in the
        // order listed.
        SCOPED_TRACE(int(c.look) * 2 + int(c.darkens));
        auto *host = new MessageWebViewHost;
        host->setEmbedded(true);
        // Set before the page, since the choice of ground is read right after setPage with no wait
        // in between.
        host->setDarkens(c.darkens);
        column->column()->insertWidget(0, host);
        MessagePage page;
        page.page = u8("<p>ground</p>");
        page.look = c.look;
        page.key = MessagePages::contentKey(page.page, false);
        host->setPage(page, false);
        ASSERT_TRUE(host->webView()->drawsGround.has_value());
        EXPECT_EQ(*host->webView()->drawsGround, c.draws);
        // Otherwise it takes the ground it lies on, opaque.
        const QColor ground = column->window()->palette().color(QPalette::Window);
        EXPECT_EQ(host->webView()->page()->backgroundColor(), c.draws ? QColor(Qt::white) : ground);
        column->clear();
    }
}

// Shown through MeasuredMessagePage rather than a bare host, because the height kept for the
// message's id is part of what is tested.
TEST_F(MessageWebViewTest, QuotedHistoryIsFoldedBehindAButton)
{
    MeasuredMessagePage::Options options;
    options.messageID = u8("fold-1");
    options.html = u8("<div>Sounds good, see you then.</div><div>On Monday Ann wrote:</div>"
                      "<blockquote type=\"cite\"><p>Shall we meet at ten?</p><p>Ann</p></blockquote>");
    bool painted = false;
    options.painted = [&] { painted = true; };
    auto *page = new MeasuredMessagePage(options);
    column->column()->insertWidget(0, page);
    // The folding is done by a script in the page, so the page has to be painted before the button
    // is looked for.
    ASSERT_TRUE(waitUntil([&] { return painted; }, 15s));
    MessageWebView *view = page->host()->webView();
    EXPECT_EQ(evaluate(view, u8("document.querySelectorAll('.quillbox-trim').length")).toInt(), 1);
    EXPECT_EQ(evaluate(view, u8("getComputedStyle(document.querySelector('blockquote')).display")).toString(), u8("none"));
    // Taken while the quote is hidden; unfolding must make the page taller than this.
    const int folded = page->pageHeight();
    evaluate(view, u8("document.querySelector('.quillbox-trim').click()"));
    EXPECT_EQ(evaluate(view, u8("document.querySelector('.quillbox-trim').title")).toString(), u8("Hide quoted text"));
    EXPECT_TRUE(waitUntil([&] { return page->pageHeight() > folded; }, 5s)) << folded;
    // What is kept is the height with the quote open, the last one measured, and not the first.
    EXPECT_EQ(MessagePages::cachedHeight(u8("fold-1")), page->pageHeight());

    // Shown again, the page starts at its measured height at once.
    auto *again = new MeasuredMessagePage(options);
    EXPECT_EQ(again->pageHeight(), page->pageHeight());
    // Asked for without any wait: the page was prepared before and is found ready, so there is no
    // moment in which the message has no page.
    EXPECT_TRUE(again->made().has_value());
    // Never put into the column, so nothing else would delete it.
    delete again;
}

TEST_F(MessageWebViewTest, ThePoolHandsOverAPagePreparedAheadAndStaysBounded)
{
    auto &pool = MessageWebViewPool::shared();
    // A page is prepared in a waiting view, so there must be one; replenishing takes time.
    ASSERT_TRUE(waitUntil([&] { return pool.warmCount() >= 2; }, 10s));
    const MessagePage page = MessagePages::preparePage(u8("<p>Prepared ahead</p>"), true, false, MailHTML::DarkMode::automatic, false);
    pool.prepare(page.key, page.page, false);
    pool.prepare(page.key, page.page, false); // the same page once
    // The hand-over is tested while the prepared page may still be loading: the host has to take
    // over the view with its load and still report the paint.
    ASSERT_TRUE(waitUntil([&] { return pool.preparedIsLoading(); }, 5s));
    // Begun before setPage, since the line it counts is written during that call.
    LogCapture log(LogCapture::Lines::mailWithDebug);
    auto *host = new MessageWebViewHost;
    host->setEmbedded(true);
    column->column()->insertWidget(0, host);
    bool painted = false;
    QObject::connect(host, &MessageWebViewHost::paintedPage, host, [&] { painted = true; });
    host->setPage(page, false);
    EXPECT_EQ(log.count(u8("the page prepared ahead is shown")), 1);
    // The prepared page was given away, so the pool must not offer the same view a second time.
    EXPECT_FALSE(pool.preparedKey().has_value());
    EXPECT_TRUE(waitUntil([&] { return painted; }, 10s));

    // Given back beyond the bound, views are let go.
    QList<MessageWebView *> taken;
    // All six are held at once before any is returned, so the pool cannot simply hand out the same
    // view again and again.
    for (int i = 0; i < 6; ++i)
        taken.append(pool.take());
    for (auto *v : taken)
        pool.giveBack(v);
    EXPECT_LE(pool.keptCount(), MessageWebViewPool::kKeptBeforeGiveBack + 1);
}

TEST_F(MessageWebViewTest, ADrainedPoolMakesNoViewAfterwards)
{
    // The app drains the pool as it quits: a replenish waiting then made a
    // view after the drain, one the application's teardown destroyed.
    auto &pool = MessageWebViewPool::shared();
    // Empties what earlier tests left, so that the count of one below is the work of this
    // replenish alone.
    pool.drain();
    pool.replenish(); // one view now, the next after a wait
    ASSERT_EQ(pool.warmCount(), 1);
    // Comes while the replenish still has a view to make. This drain has to cancel the waiting
    // step, not only drop the view that is there.
    pool.drain();
    bool waitedOut = false;
    // The test has to outlast the wait between two views. Without the timer, a count of 0 would
    // only show that the second view was not due yet.
    QTimer::singleShot(400, [&] { waitedOut = true; }); // due after the replenish's wait
    ASSERT_TRUE(waitUntil([&] { return waitedOut; }, 10s));
    EXPECT_EQ(pool.warmCount(), 0);
    EXPECT_FALSE(pool.hasStarted());
    pool.replenish(); // warm again for the tests after this one
}

TEST_F(MessageWebViewTest, AViewGivenBackKeepsNothingOfItsMessage)
{
    auto &pool = MessageWebViewPool::shared();
    ASSERT_TRUE(waitUntil([&] { return pool.warmCount() >= 2; }, 10s));
    // Wide enough to be zoomed out and allowed remote content, so that both the zoom and the
    // permission have something to be reset from.
    auto *host = showRaw(u8("<p id=secret style=\"width:900px\">Private words</p>"), true);
    // Becomes null by itself if the view is deleted, which lets the test tell a view that was kept
    // from one that was let go.
    QPointer<MessageWebView> view = host->webView();
    ASSERT_TRUE(view);
    column->clear(); // the host goes; its view goes back to the pool
    ASSERT_TRUE(view) << "within the bound, a view given back waits warm";
    EXPECT_FALSE(view->parent());
    EXPECT_FALSE(view->isVisible());
    // The view must no longer point to the host that was just removed, or a late report from the
    // page would reach a deleted object.
    EXPECT_FALSE(view->coordinator);
    EXPECT_FALSE(view->last.has_value());
    // Were the permission to stay, the next message shown in this view could load its pictures
    // without having been allowed to.
    EXPECT_FALSE(view->messagePage()->interceptor()->allowsRemoteContent());
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 1.0);
    // The empty page that replaces the message is loaded like any other and takes its time; the
    // resets checked above are there at once.
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(view, u8("document.documentElement.hasAttribute('data-quillbox-blank')")).toBool();
    }, 5s));
    EXPECT_EQ(evaluate(view, u8("document.body.textContent")).toString(), QString());
}

TEST_F(MessageWebViewTest, ADataPictureOpensOnlyAsAPrivatePictureFile)
{
    // A picture of one pixel, valid enough to be recognised and written.
    const QUrl png(u8("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
    const auto path = writeOpenedPicture(png);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->endsWith(u8(".png")));
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith(u8("Image ")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &st), 0);
    // Only the owner may read or write the file, and below only the owner may enter its folder.
    // Both are read from the file system, so the process's umask is part of what is tested.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(*path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Anything that is not a raster picture never becomes a file.
    for (const char *other : {"data:text/html,<script>x</script>", "data:image/svg+xml,<svg onload=x>",
                              "data:application/x-sh;base64,ZWNobyBoaQ==", "data:,plain"})
        EXPECT_FALSE(writeOpenedPicture(QUrl(QString::fromLatin1(other))).has_value()) << other;
    // A link put where the folder goes is not followed.
    const QString folder = QFileInfo(*path).absolutePath();
    // The real folder is taken away and a link to another folder is put in its place. Writing
    // through it would put the picture in a place that someone else chose.
    QDir(folder).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    EXPECT_FALSE(writeOpenedPicture(png).has_value());
    // A refusal alone is not enough: nothing may have been left behind in the folder that the link
    // points to.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    // Removes the link and not what it points to, so that later tests can have the folder made
    // anew.
    QFile::remove(folder);
}

TEST_F(MessageWebViewTest, TheSelectionIsKeptAndBlankSelectionsBeep)
{
    auto *host = showRaw(u8("<p id=a>   </p><p id=b>\n\nKeep this line\n\n</p>"));
    QList<std::pair<QString, Keepsake>> kept;
    int beeps = 0;
    host->setKeeps([&](const QString &text, Keepsake what) { kept.append({text, what}); });
    host->setPrints([] {});
    // Starts from the recording desktop, so opened addresses are still noted, and adds a counter
    // for the alert sound.
    PageDesktop counting = desktop();
    counting.beep = [&] { ++beeps; };
    host->setDesktop(counting);
    MessageWebView *view = host->webView();
    const auto select = [&](const char *id) {
        // Selects by script what a user would have marked with the mouse, since the selection
        // lives in the page and not in the widget.
        evaluate(view, u8("window.getSelection().selectAllChildren(document.getElementById('%1'))").arg(QLatin1String(id)));
    };
    select("a");
    MessageContextActions::keepSelection(view, Keepsake::note);
    // The selected text has to be fetched from the page first, so the answer comes later. Once the
    // beep is there the attempt is over, and the empty list after it means something.
    EXPECT_TRUE(waitUntil([&] { return beeps == 1; }, 5s));
    EXPECT_TRUE(kept.isEmpty());
    select("b");
    MessageContextActions::keepSelection(view, Keepsake::reminder);
    ASSERT_TRUE(waitUntil([&] { return kept.size() == 1; }, 5s));
    EXPECT_TRUE(kept[0].first.contains(u8("Keep this line")));
    // The kind chosen by the caller arrives together with the text; a note and a reminder take the
    // same way.
    EXPECT_EQ(kept[0].second, Keepsake::reminder);

    // The menu carries the keep items after Copy, and printing last.
    QMenu *menu = view->makeContextMenu();
    QStringList titles;
    // Separators become a dash, so that the grouping of the menu is compared along with its order.
    for (QAction *a : menu->actions())
        titles.append(a->isSeparator() ? u8("-") : a->text());
    EXPECT_EQ(titles, (QStringList{u8("Copy"), u8("-"), u8("Add to Notes"), u8("Add to Reminders"), u8("Save as Template"),
                                   u8("-"), u8("Select All"), u8("-"), u8("Print This Message…")}));
    delete menu;
    // A picture the page was not allowed to load is neither opened nor fetched.
    view->found.image = QUrl(server->base() + u8("/blocked.png"));
    MessageContextActions::openImage(view);
    // Read without a wait: the refusal is decided on the spot, before anything is fetched.
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(MessageWebViewTest, SaveImageOffersThePicturesNameInDownloads)
{
    QStringList offered;
    QString answer;
    int beeps = 0;
    PageDesktop picking = desktop();
    // Both variables are held by reference, so the test can change the answer later without
    // setting the desktop again. An empty answer stands for a dialog that was cancelled.
    picking.pickSavePath = [&](const QString &suggested) {
        offered.append(suggested);
        return answer;
    };
    picking.beep = [&] { ++beeps; };
    const QDir downloads(MessageContextActions::downloadsFolder());
    const QString png = u8("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

    // Cancelled: nothing written, nothing said.
    MessageWebViewHost *blockedHost = showRaw(u8("<p>x</p>"), false);
    // Replaces the desktop that showRaw had set, so the save dialog and the sound are the test's
    // own from here on.
    blockedHost->setDesktop(picking);
    MessageWebView *blocked = blockedHost->webView();
    blocked->found.image = QUrl(png);
    MessageContextActions::saveImage(blocked);
    ASSERT_TRUE(waitUntil([&] { return offered.size() == 1; }, 5s));
    // A data address has no file name, so the name offered is a general one with the ending that
    // fits the picture's type.
    EXPECT_EQ(offered[0], downloads.filePath(u8("Image.png")));
    EXPECT_EQ(beeps, 0);
    // A picture the page was not allowed to load is not fetched to be saved.
    blocked->found.image = QUrl(server->base() + u8("/pics/photo.gif"));
    MessageContextActions::saveImage(blocked);
    // The beep is the sign that the attempt has ended. After it the count of dialogs must still be
    // 1, the one cancelled above, and the server must not have been asked.
    EXPECT_TRUE(waitUntil([&] { return beeps == 1; }, 5s));
    EXPECT_EQ(offered.size(), 1);
    EXPECT_TRUE(server->requests().isEmpty());

    // Allowed: fetched, named after its address and written where the user chose.
    QTemporaryDir chosen;
    // From now on the dialog is answered. The chosen name differs from the one offered, which
    // shows that the user's answer decides where the picture goes.
    answer = QDir(chosen.path()).filePath(u8("kept.gif"));
    MessageWebViewHost *allowedHost = showRaw(u8("<p>y</p>"), true);
    allowedHost->setDesktop(picking);
    MessageWebView *allowed = allowedHost->webView();
    allowed->found.image = QUrl(server->base() + u8("/pics/photo.gif"));
    MessageContextActions::saveImage(allowed);
    ASSERT_TRUE(waitUntil([&] { return offered.size() == 2; }, 10s));
    // The last part of the address becomes the name offered, placed in the downloads folder.
    EXPECT_EQ(offered[1], downloads.filePath(u8("photo.gif")));
    // The file is written after the dialog has been answered, so its size is waited for. A new
    // QFileInfo for each look reads the disk again.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(answer).size() > 0; }, 5s));
    QFile kept(answer);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The first bytes of a GIF: the picture is written as it came and not turned into another
    // format.
    EXPECT_TRUE(kept.readAll().startsWith("GIF89a"));
    // A server that cannot be reached: the alert sound and no dialog.
    allowed->found.image = QUrl(u8("http://127.0.0.1:9/gone.png"));
    MessageContextActions::saveImage(allowed);
    // The failure has to come back from the network before the sound, and the dialog stays away:
    // the name is asked for only once there is something to save.
    EXPECT_TRUE(waitUntil([&] { return beeps == 2; }, 15s));
    EXPECT_EQ(offered.size(), 2);
}

// The view would otherwise swallow the wheel over a long message, and the column around it would
// stand still.
TEST_F(MessageWebViewTest, AnEmbeddedPageHandsVerticalScrollingToTheColumn)
{
    auto *host = showRaw(u8("<div style=\"height:2000px;background:linear-gradient(#fff,#88a)\">tall</div>"));
    ASSERT_TRUE(waitUntil([&] { return host->contentHeight().value_or(0) >= 2000; }, 5s));
    // The engine draws into a child widget that also takes the input, so the event has to go there
    // and not to the view itself.
    QWidget *target = host->webView()->focusProxy();
    ASSERT_TRUE(target);
    QScrollBar *bar = column->area()->verticalScrollBar();
    // The column laid out at the page's height, so that it has somewhere to scroll.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    ASSERT_TRUE(waitPastPostedEvents());
    // From the very top, any movement down shows as a value above 0.
    bar->setValue(0);
    const QPointF at(50, 50);
    // An angle of 120 is one notch of a wheel, so -360 is three notches down. The pixel delta is
    // left empty, as with an ordinary mouse.
    QWheelEvent down(at, host->webView()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &down);
    EXPECT_GT(bar->value(), 0);
}

// The host is as tall as the page, but the view in it only as tall as the viewport. It is moved
// along as the column scrolls while the page inside is scrolled to match, so a long message needs
// no surface of its own length.
TEST_F(MessageWebViewTest, ATallPageShowsThroughAViewportSizedViewThatScrollsWithTheColumn)
{
    MessageWebViewHost *host = showBlocksUnderAHeader();
    QWidget *port = column->area()->viewport();
    // Both have to be settled: the height is reported by the page, and the header moves the host
    // down only at the next layout.
    ASSERT_TRUE(waitUntil([&] { return host->contentHeight() == 3000 && host->mapTo(port, QPoint()).y() >= 150; }, 5s))
        << host->contentHeight().value_or(-1);
    MessageWebView *view = host->webView();
    const QSize size = view->size();
    EXPECT_EQ(size, QSize(host->width(), port->height()));
    // What shows at a point of the viewport is the block of the page that lies there.
    auto seenAt = [&](int portY) {
        // Turns a height in the viewport into one in the view, then asks the page what lies there.
        // A view moved without its page, or the other way round, names the wrong block.
        const QPoint in = view->mapFrom(port, QPoint(5, portY));
        return evaluate(view, u8("(document.elementFromPoint(5,%1)||{}).id||''").arg(in.y())).toString();
    };
    QScrollBar *bar = column->area()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 1500);
    // Goes down in steps to the end and then back up, as a view that only follows downwards would
    // pass the first four.
    for (const int scroll : {0, 700, 1500, bar->maximum(), 300}) {
        bar->setValue(scroll);
        // The page's own position at the viewport's top edge. It is negative while the header
        // shows: with the host 150 down and no scroll it is -150.
        const int top = host->mapFrom(port, QPoint(0, 0)).y();
        // Two points inside the page, 2 below its first visible line and 2 above its last. With
        // top at -150 the first is 152 in the viewport, which is 2 in the page and so b0; with top
        // at 550 it is 2, which is 552 and so b5.
        for (const int at : {std::max(0, -top) + 2, std::min(port->height(), 3000 - top) - 2}) {
            const QString expected = u8("b%1").arg((top + at) / 100);
            EXPECT_TRUE(waitUntil([&] { return seenAt(at) == expected; }, 5s))
                << scroll << " " << at << " " << seenAt(at).toStdString() << " " << expected.toStdString() ;
        }
        EXPECT_EQ(view->size(), size);
    }
    // Another page of another height in the same view: the view keeps its size.
    MessagePage shorter;
    shorter.page = u8("<body style=\"margin:0\"><div style=\"height:1200px\">shorter</div></body>");
    shorter.key = MessagePages::contentKey(shorter.page, false);
    // Resizing the view for each page would show as a flicker, so only the host takes the new
    // height.
    host->setPage(shorter, false);
    EXPECT_TRUE(waitUntil([&] { return host->contentHeight() == 1200; }, 5s)) << host->contentHeight().value_or(-1);
    EXPECT_EQ(view->size(), size);
}

// The opposite direction of the test above: here the page moves first, by a key or a script, and
// the column has to come after it. The two must end at the same place without pushing each other
// to and fro.
TEST_F(MessageWebViewTest, TheColumnFollowsAPageThatScrollsItself)
{
    MessageWebViewHost *host = showBlocksUnderAHeader();
    QWidget *port = column->area()->viewport();
    ASSERT_TRUE(waitUntil([&] { return host->contentHeight() == 3000 && host->mapTo(port, QPoint()).y() >= 150; }, 5s))
        << host->contentHeight().value_or(-1);
    MessageWebView *view = host->webView();
    QScrollBar *bar = column->area()->verticalScrollBar();
    // Past the header and 300 into the page, so that there is room to move both ways before the
    // first case.
    bar->setValue(bar->value() + 150 + 300);
    // The host's point at the viewport's top, and the page's own scroll.
    auto top = [&] { return host->mapFrom(port, QPoint(0, 0)).y(); };
    auto pageY = [&] { return evaluate(view, u8("Math.round(window.scrollY)")).toInt(); };
    ASSERT_TRUE(waitUntil([&] { return top() == 300 && pageY() == 300; }, 5s)) << top() << " " << pageY();
    // The keys are sent to the widget that takes the view's input, which acts on them only when it
    // has the focus.
    view->setFocus();
    // The furthest the page can scroll: with a viewport 700 points tall, 3000 - 700 = 2300.
    const int bottom = 3000 - port->height();
    // The order matters, as each case starts where the one before it ended. From 300 it goes down
    // to the end, then up to 500 and to 0, so no case is already at its goal.
    const struct {
        const char *how;
        std::function<void()> scroll;
        int expected; // where the page and the column end; -1: further down than before
    } cases[] = {
        {"Page Down", [&] { QTest::keyClick(view->focusProxy(), Qt::Key_PageDown); }, -1},
        {"a fragment's place", [&] { evaluate(view, u8("document.getElementById('b12').scrollIntoView()")); }, 1200},
        {"End", [&] { QTest::keyClick(view->focusProxy(), Qt::Key_End); }, bottom},
        {"a scroll of the page", [&] { evaluate(view, u8("window.scrollTo(0,500)")); }, 500},
        {"Home", [&] { QTest::keyClick(view->focusProxy(), Qt::Key_Home); }, 0},
    };
    for (const auto &c : cases) {
        const int before = pageY();
        // Column and page have to agree before the next move, or the movements recorded below
        // would include the rest of the last one.
        ASSERT_EQ(top(), before) << c.how;
        QList<int> moves;
        // The lambda writes to a list of this round, so the connection is cut before the round
        // ends.
        const auto watch = QObject::connect(bar, &QScrollBar::valueChanged, [&](int v) { moves.append(v); });
        c.scroll();
        const auto arrived = [&] {
            const int y = pageY();
            // Three things at once: the page has moved, it is where the case expects it, and the
            // column shows the same position. At 0 for Home the header stays out of sight, since
            // the page's own start is at the top.
            return y != before && (c.expected < 0 ? y > before : y == c.expected) && top() == y;
        };
        EXPECT_TRUE(waitUntil(arrived, 5s)) << c.how << " page " << pageY() << " column " << top();
        QObject::disconnect(watch);
        // One way, no swinging back between the two.
        EXPECT_TRUE(std::is_sorted(moves.cbegin(), moves.cend()) || std::is_sorted(moves.crbegin(), moves.crend()))
            << c.how;
        // What shows where the viewport's middle lies is the page's block
        // there, once the page has drawn where it scrolled to.
        const int at = port->height() / 2;
        // The numbers may agree while the view still shows the frame from before the scroll, so
        // the block under the middle is asked for as well.
        const auto seenAtMiddle = [&] {
            const QPoint in = view->mapFrom(port, QPoint(5, at));
            return evaluate(view, u8("(document.elementFromPoint(5,%1)||{}).id||''").arg(in.y())).toString();
        };
        EXPECT_TRUE(waitUntil([&] { return seenAtMiddle() == u8("b%1").arg((top() + at) / 100); }, 5s))
            << c.how << " " << seenAtMiddle().toStdString() << " " << ((top() + at) / 100);
    }
}

// The page is drawn into the window's own raster surface, as the widgets
// around it are: a web view drawn as a texture would put the whole window
// on Qt's composing path, where every repaint of any widget in it costs a
// redraw of the window. What the column shows is the page, scrolled with it.
TEST_F(MessageWebViewTest, APageInTheColumnIsDrawnIntoTheWindowsRasterSurface)
{
    // Two plain colours, one above the other, so that a single pixel tells which part of the page
    // is showing.
    auto *host = showRaw(u8("<body style=\"margin:0\"><div style=\"height:1200px;background:#c03\"></div>"
                            "<div style=\"height:1200px;background:#03c\"></div></body>"));
    QWidget *port = column->area()->viewport();
    ASSERT_TRUE(waitUntil([&] { return host->contentHeight() == 2400; }, 5s)) << host->contentHeight().value_or(-1);
    // Drawn in software, whatever the platform: on a display the engine
    // would otherwise compose through the GPU path (offscreen has none).
    EXPECT_TRUE(MessageWebViewPool::drawsInSoftware());
    // The engine puts its content into a QQuickWidget inside the view. Its renderer tells how the
    // page is drawn, which the view itself does not say.
    auto *scene = host->webView()->findChild<QQuickWidget *>();
    ASSERT_TRUE(scene && scene->quickWindow() && scene->quickWindow()->rendererInterface());
    EXPECT_EQ(scene->quickWindow()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    ASSERT_TRUE(column->window()->windowHandle());
    // A window holding a texture would have been switched to an OpenGL surface; it is asked again
    // at the end, after the page has been drawn and scrolled.
    EXPECT_EQ(column->window()->windowHandle()->surfaceType(), QSurface::RasterSurface);
    auto seenAt = [&](QPoint inPort) {
        const QPoint at = port->mapTo(column->window(), inPort);
        // Taken from the window and not from the view, so that what is compared is the page as it
        // lies among the other widgets.
        return column->window()->grab(QRect(at, QSize(1, 1))).toImage().pixelColor(0, 0).name();
    };
    QScrollBar *bar = column->area()->verticalScrollBar();
    bar->setValue(0);
    const QPoint middle(port->width() / 2, port->height() / 2);
    EXPECT_TRUE(waitUntil([&] { return seenAt(middle) == u8("#cc0033"); }, 5s)) << seenAt(middle).toStdString();
    // The page's point 1800 (its second block) to the middle of the viewport.
    bar->setValue(host->mapTo(column->area()->widget(), QPoint()).y() + 1800 - middle.y());
    EXPECT_TRUE(waitUntil([&] { return seenAt(middle) == u8("#0033cc"); }, 5s)) << seenAt(middle).toStdString();
    EXPECT_EQ(column->window()->windowHandle()->surfaceType(), QSurface::RasterSurface);
}

TEST_F(MessageWebViewTest, AShortPagesViewIsThePagesHeight)
{
    auto *host = showRaw(u8("<body style=\"margin:0\"><div style=\"height:180px\">short</div></body>"));
    QWidget *port = column->area()->viewport();
    // The second half is the work of showRaw, which gives the host each reported height; the view
    // can only be compared once the host has it.
    ASSERT_TRUE(waitUntil([&] { return host->contentHeight() == 180 && host->height() == 180; }, 5s))
        << host->contentHeight().value_or(-1);
    // Without room to spare in the viewport, the view would have this height in any case and the
    // next check would say nothing.
    ASSERT_GT(port->height(), 180);
    EXPECT_EQ(host->webView()->geometry(), host->rect());
    // Waiting views keep a column's size, not a short page's.
    EXPECT_NE(MessageWebViewPool::shared().viewSize().height(), 180);
    // Grown past the viewport, the view is the viewport's height again.
    evaluate(host->webView(), u8("document.body.firstChild.style.height='2000px'"));
    EXPECT_TRUE(waitUntil([&] { return host->height() == 2000; }, 5s)) << host->height();
    EXPECT_EQ(host->webView()->height(), port->height());
}

// Follows one message from blocked to allowed through update, and then calls update once more with
// nothing changed.
TEST_F(MessageWebViewTest, AllowingRemoteContentReloadsTheSamePageUnblocked)
{
    MeasuredMessagePage::Options options;
    options.messageID = u8("remote-1");
    options.html = withServer(u8("<p>Our offer</p><img src=\"{S}/offer.png\" width=40 height=40>"));
    options.requests = &MessageWebViewTest::see;
    int paints = 0;
    options.painted = [&] { ++paints; };
    auto *page = new MeasuredMessagePage(options);
    column->column()->insertWidget(0, page);
    ASSERT_TRUE(waitUntil([&] { return paints == 1; }, 15s));
    // The page has painted, but its picture could still be on its way; only after this does the
    // empty log count.
    waitPastEarlierLoads();
    EXPECT_TRUE(server->requests().isEmpty());
    // The page's own policy stopped the picture before any request: the
    // interceptor was never even asked.
    {
        QMutexLocker lock(&seenMutex);
        EXPECT_TRUE(seen.filter(u8("/offer.png")).isEmpty()) << seen.join(u8("\n")).toStdString();
    }
    // A copy, since the update below replaces the page that it is read from.
    const QByteArray blockedKey = page->made()->key;

    options.allowsRemoteContent = true;
    page->update(options);
    EXPECT_TRUE(waitUntil([&] { return !server->requests().isEmpty(); }, 10s));
    ASSERT_TRUE(page->made().has_value());
    // The policy is gone from the text and the choice is different, so the key has to be new. An
    // unchanged key would be taken for the page already shown, and nothing would be loaded.
    EXPECT_NE(page->made()->key, blockedKey);
    // The same choice again reloads nothing.
    const int requests = server->requests().size();
    page->update(options);
    waitPastEarlierLoads();
    EXPECT_EQ(server->requests().size(), requests);
}

// Ends the engine's page process as a crash would and expects the host to load the same page again
// by itself. The signal that a page was painted belongs to the message, so it must not come a
// second time.
TEST_F(MessageWebViewTest, APageWhoseProcessEndsIsLoadedAgainAndNotPaintedTwice)
{
    const QString html = u8("<p id=again>Still here</p>");
    auto *host = new MessageWebViewHost;
    host->setEmbedded(true);
    column->column()->insertWidget(0, host);
    int paints = 0;
    QObject::connect(host, &MessageWebViewHost::paintedPage, host, [&] { ++paints; });
    MessagePage page;
    page.page = html;
    page.key = MessagePages::contentKey(html, false);
    host->setPage(page, false);
    ASSERT_TRUE(waitUntil([&] { return paints == 1; }, 15s));
    const qint64 pid = host->webView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    // The page process this test's engine started, ended from outside.
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] {
        // A process id above 0 and unlike the old one means that a new process is there; the
        // element looked for shows that it holds the message again and not an empty page.
        return host->webView()->page()->renderProcessPid() > 0 && host->webView()->page()->renderProcessPid() != pid
            && evaluate(host->webView(), u8("document.getElementById('again') ? 1 : 0")).toInt() == 1;
    }, 15s));
    // The page loaded again has drawn a frame: its report of its size, sent
    // as it loaded, is in, and what that report set off has run.
    ASSERT_TRUE(waitPageDrew(host->webView()));
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(paints, 1);
    // The pool drops its waiting views of that process and fills up again.
    EXPECT_TRUE(waitUntil([&] { return MessageWebViewPool::shared().warmCount() >= 2; }, 10s));
}

TEST_F(MessageWebViewTest, APageNotLaidOutInTimeShowsItsTextInstead)
{
    // No page is laid out within no time at all: the limit always runs out first.
    MeasuredMessagePage::Options options;
    // A limit of 0 makes the failure certain, where a short one would depend on how fast the
    // machine is.
    options.loadTimeLimitMs = 0;
    options.messageID = u8("late-1");
    options.html = u8("<div><p>Dinner at <b>eight</b>, at ours.</p><p>Maya</p></div>");
    bool painted = false;
    options.painted = [&] { painted = true; };
    auto *page = new MeasuredMessagePage(options);
    column->column()->insertWidget(0, page);
    // Null until the message has been given up and its text is there, so the same function serves
    // for waiting and for reading.
    const auto body = [&]() -> PlainTextBodyView * {
        return page->failure() ? page->failure()->findChild<PlainTextBodyView *>() : nullptr;
    };
    EXPECT_TRUE(waitUntil([&] { return body() != nullptr; }, 15s));
    ASSERT_TRUE(body());
    // Whoever waits for the message to show is told so for the text as well, or it would wait for
    // ever.
    EXPECT_TRUE(painted);
    // The host is gone once the text has taken its place; code that runs after a failure has to
    // ask for it each time.
    EXPECT_FALSE(page->host());
    // The user is told, and reads the text rather than an empty column.
    auto *notice = page->failure()->findChild<QLabel *>(u8("pageFailureNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->text().contains(u8("took too long"))) << notice->text().toStdString();
    // The bold tags are gone and the words on both sides of them still join up as they were
    // written.
    EXPECT_TRUE(body()->text().contains(u8("Dinner at eight, at ours."))) << body()->text().toStdString();
    EXPECT_TRUE(body()->text().contains(u8("Maya")));
    // The notice and the text both need room. A height left over from the page that never came
    // would cut them off.
    EXPECT_TRUE(waitUntil([&] { return page->height() >= notice->sizeHint().height() + 20; }, 5s)) << page->height();
    // The view it was loading in goes, never back to the pool for another message.
    EXPECT_TRUE(waitUntil([&] { return MessageWebViewPool::shared().warmCount() >= 2; }, 10s));
    // Objects given to deleteLater go only when this kind of event is delivered, so it is sent
    // here by hand before looking for what is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page->findChildren<MessageWebView *>().isEmpty());

    // Other choices give the page another chance, in time now.
    options.allowsRemoteContent = true;
    // Changed options are what starts another attempt, and the ordinary limit lets this one
    // finish.
    options.loadTimeLimitMs = MessageWebViewHost::kLoadTimeLimitMs;
    page->update(options);
    EXPECT_TRUE(waitUntil([&] { return page->host() && page->host()->isPainted(); }, 15s));
    EXPECT_FALSE(page->failure());
}

// The first loss of the process leads to another load, the second to the plain text. Without such
// an end, a message that brings its process down would be loaded again and again.
TEST_F(MessageWebViewTest, APageThatEndsItsProcessTwiceShowsItsTextInstead)
{
    MeasuredMessagePage::Options options;
    options.messageID = u8("crash-1");
    options.html = u8("<p>Twice over</p>");
    auto *page = new MeasuredMessagePage(options);
    column->column()->insertWidget(0, page);
    ASSERT_TRUE(waitUntil([&] { return page->host() && page->host()->isPainted(); }, 15s));
    // Two rounds, but the failure may already be there when the second begins; the round then ends
    // before it reaches for a process.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(waitUntil([&] {
            return page->failure() || (page->host() && page->host()->webView()
                                       && page->host()->webView()->page()->renderProcessPid() > 0);
        }, 15s));
        if (page->failure())
            break;
        const qint64 pid = page->host()->webView()->page()->renderProcessPid();
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
        // Asks for the failure first because the host is gone after one, and the rest of the
        // condition goes through the host. The round is over when the ended process is no longer
        // the page's.
        ASSERT_TRUE(waitUntil([&] {
            return page->failure() || !page->host()->webView()
                || page->host()->webView()->page()->renderProcessPid() != pid;
        }, 15s));
    }
    EXPECT_TRUE(waitUntil([&] {
        return page->failure() && page->failure()->findChild<PlainTextBodyView *>()
            && page->failure()->findChild<PlainTextBodyView *>()->text().contains(u8("Twice over"));
    }, 15s));
}

// Each text stands in a paragraph of its own, so the links made from one can be told from those of
// another. Hrefs and visible texts are compared separately, since a www or mail address gets a
// scheme that the reader does not see.
TEST_F(MessageWebViewTest, PlainAddressesBecomeLinksWithoutTheirPunctuation)
{
    struct Case {
        const char *text;
        const char *links; // the hrefs made, joined by spaces
        const char *shown; // the text of the links
    };
    // A closing bracket is dropped when it was opened before the address, as in the second text,
    // but kept when it was opened inside it, as in the third. The last two have 64 and 65 letters
    // before the @: the longer one must give no link at all, not one made from its last 64.
    const QList<Case> cases{
        {"See https://example.com/a.", "https://example.com/a", "https://example.com/a"},
        {"(see https://example.com/x)", "https://example.com/x", "https://example.com/x"},
        {"https://en.example.org/wiki/Bridge_(structure) ok", "https://en.example.org/wiki/Bridge_(structure)", "https://en.example.org/wiki/Bridge_(structure)"},
        {"Go to WWW.Example.net/path!", "http://WWW.Example.net/path", "WWW.Example.net/path"},
        {"Write to ann.lee@example.co.uk, please", "mailto:ann.lee@example.co.uk", "ann.lee@example.co.uk"},
        // A mail address's own part is at most 64 characters, whole.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.org",
         "mailto:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.org",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.org"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa@example.org", "", ""},
    };
    QString html;
    // Escaped, so that the text reaches the page as text and not as markup.
    for (int i = 0; i < cases.size(); ++i)
        html += u8("<p id=p%1>%2</p>").arg(i).arg(QString::fromUtf8(cases[i].text).toHtmlEscaped());
    // Addresses in places that must be left alone: inside a link that is already there and inside
    // a button.
    html += u8("<a href=\"https://kept.example/\">inside https://not-again.example</a><button>www.button.example</button>");
    auto *host = showRaw(html);
    for (int i = 0; i < cases.size(); ++i) {
        const auto hrefs = evaluate(host->webView(), u8("Array.prototype.map.call(document.querySelectorAll('#p%1 a'),"
                                                        "function(a){return a.getAttribute('href')}).join(' ')").arg(i));
        const auto texts = evaluate(host->webView(), u8("Array.prototype.map.call(document.querySelectorAll('#p%1 a'),"
                                                        "function(a){return a.textContent}).join(' ')").arg(i));
        EXPECT_EQ(hrefs.toString(), QString::fromUtf8(cases[i].links)) << cases[i].text;
        // The link covers the address alone; the full stop, the bracket or the comma next to it
        // stays outside.
        EXPECT_EQ(texts.toString(), QString::fromUtf8(cases[i].shown)) << cases[i].text;
        // Making a link splits the text into pieces, and put together again they must give the
        // same text with nothing lost or doubled.
        EXPECT_TRUE(evaluate(host->webView(), u8("document.getElementById('p%1').textContent").arg(i)).toString()
                        == QString::fromUtf8(cases[i].text));
    }
    const auto linked = std::count_if(cases.begin(), cases.end(), [](const Case &c) { return *c.links != 0; });
    // Six of the seven texts give one link each, and the link that was there before is the
    // seventh. Any more would mean that the inner text of the link or the button had been turned
    // into one.
    EXPECT_EQ(evaluate(host->webView(), u8("document.querySelectorAll('a').length")).toInt(), linked + 1);
}

TEST_F(MessageWebViewTest, TextScalesFromThePagesOwnSizesAndFaintTextIsMadeReadable)
{
    // One paragraph for each rule: a size marked as important, a size inherited from the page,
    // faint text on white, dark text on a dark ground, and text so small that it was meant to stay
    // hidden.
    auto *host = showRaw(u8("<p id=own style=\"font-size:20px !important\">Own size</p><p id=plain>Plain</p>"
                            "<p id=faint style=\"color:#f4f4f4\">Faint on white</p>"
                            "<div style=\"background:#111\"><p id=dark style=\"color:#181818\">Dark on black</p></div>"
                            "<p id=tiny style=\"color:#fafafa;font-size:1px\">hidden</p>"));
    MessageWebView *view = host->webView();
    const auto size = [&](const char *id) {
        return evaluate(view, u8("getComputedStyle(document.getElementById('%1')).fontSize").arg(QLatin1String(id))).toString();
    };
    const QString plain = size("plain");
    // 20 × 1.5 = 30.
    host->setTextScale(1.5);
    EXPECT_TRUE(waitUntil([&] { return size("own") == u8("30px"); }, 5s)) << size("own").toStdString();
    // Counted from the mail's own size: 20 × 1.2 = 24. Scaling what the last step had left would
    // give 36.
    host->setTextScale(1.2);
    EXPECT_TRUE(waitUntil([&] { return size("own") == u8("24px"); }, 5s)) << size("own").toStdString();
    host->setTextScale(1.0);
    // Back at 1.0 both sizes are exactly as at the start, so repeated changes leave no rounding
    // behind.
    EXPECT_TRUE(waitUntil([&] { return size("own") == u8("20px") && size("plain") == plain; }, 5s));
    // The mark has to outlive the rewriting of the size, or a rule of the mail's own could win
    // over it afterwards.
    EXPECT_EQ(evaluate(view, u8("document.getElementById('own').style.getPropertyPriority('font-size')")).toString(), u8("important"));

    const auto colour = [&](const char *id) {
        return evaluate(view, u8("getComputedStyle(document.getElementById('%1')).color").arg(QLatin1String(id))).toString();
    };
    // Near-white text on white turns nearly black; below, near-black text on a dark ground turns
    // nearly white. The ground behind the text decides which way it goes.
    EXPECT_TRUE(waitUntil([&] { return colour("faint") == u8("rgb(26, 26, 26)"); }, 5s)) << colour("faint").toStdString();
    EXPECT_EQ(colour("dark"), u8("rgb(242, 242, 242)"));
    // Left at its own colour: senders hide preview lines at a size of 1px, and making them
    // readable would put them in front of the user.
    EXPECT_EQ(colour("tiny"), u8("rgb(250, 250, 250)"));
}

TEST_F(MessageWebViewTest, ALargeMessageShowsToo)
{
    // Over the engine's limit for a page given as text (2 MB once encoded),
    // as a message with a large picture inline is: such a page goes through
    // a private file.
    QByteArray noise(1'800'000, Qt::Uninitialized);
    // A fixed pattern, so that the page has the same text in every run.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919) % 251);
    // 1,800,000 bytes become 2,400,000 characters in Base64, which is over the limit by
    // themselves.
    const QString html = u8("<p id=first>Here is the scan.</p><img alt=scan width=200 height=100 src=\"data:image/png;base64,")
        + QString::fromLatin1(noise.toBase64()) + u8("\"><p id=last>The end</p>");
    auto *host = showRaw(html);
    EXPECT_EQ(evaluate(host->webView(), u8("document.getElementById('last') ? 'yes' : 'no'")).toString(), u8("yes"));
    // The bytes are no real picture, but the width and height written on it still reserve 100
    // points, so the page has to come out taller than that.
    EXPECT_GT(host->contentHeight().value_or(0), 100);
    EXPECT_TRUE(seenAllowedWeb().isEmpty());
    // Nothing of the page is left on disk once it is in, and its folder is ours alone.
    const QString folder = QDir(AppPaths::privateTemp()).filePath(u8("Quillbox Pages"));
    // The file is removed only after the engine has read it, so the folder empties some time after
    // the page has painted.
    EXPECT_TRUE(waitUntil([&] { return QDir(folder).entryList(QDir::Files).isEmpty(); }, 5s));
    struct stat st {};
    // lstat looks at the name itself: a link in the folder's place would show as a link and fail
    // the check for a directory.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A page file is new and private, and a link standing at its name is never written through.
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath(u8("target"));
    // The link points to a file that does not exist. Opening it for writing in the ordinary way
    // would create that file.
    ASSERT_TRUE(QFile::link(target, QDir(folder).filePath(u8("Page planted.html"))));
    const auto written = writePrivateFile(u8("Quillbox Pages"), u8("Page planted.html"), "<p>x</p>");
    ASSERT_TRUE(written.has_value());
    // The name was taken, so the page was written under another one, and the link's target below
    // is still missing.
    EXPECT_NE(QFileInfo(*written).fileName(), u8("Page planted.html"));
    EXPECT_FALSE(QFileInfo::exists(target));
    ASSERT_EQ(::lstat(QFile::encodeName(*written).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile::remove(*written);
    // Takes the planted link away again, so that later tests find the folder empty.
    QFile::remove(QDir(folder).filePath(u8("Page planted.html")));
}

TEST_F(MessageWebViewTest, AnEndlessPageTakesABoundedHeightAndScrollsItself)
{
    // Far taller than the bound, so the reported height has to stop there and not at 200,000.
    auto *host = showRaw(u8("<div style=\"height:200000px\">very long</div>"));
    EXPECT_TRUE(waitUntil([&] { return host->contentHeight() == MessagePageSizing::kTallestEmbedded; }, 5s))
        << host->contentHeight().value_or(-1);
    // A page cut to the bound has more to show than its host has room for, so the view has to keep
    // the wheel for itself instead of passing it to the column.
    EXPECT_FALSE(host->webView()->isEmbedded);
}

// Folding has to find the old text by the signs around it and yet leave a message readable when
// there is nothing else in it. Each case lists the ids that must be hidden and those that must
// still show.
TEST_F(MessageWebViewTest, FoldingFindsUncitedQuotesAndLeavesHistoryOnlyMailOpen)
{
    struct Case {
        const char *name;
        const char *html;
        int buttons;
        const char *hidden; // ids folded away
        const char *shown;  // ids left in view
    };
    // A quote is folded together with the line that introduces it, while the signature after it
    // stays. A long text after the quote means that the quote is context for an answer below it,
    // so it stays open.
    const QList<Case> cases{
        {"only history", "<blockquote type=cite id=q>All of it is quoted</blockquote>", 0, "", "q"},
        {"uncited quote with its line", "<div id=own>Agreed.</div><div id=line>On Monday, Ann Lee wrote:</div>"
                                        "<blockquote id=q>Shall we?</blockquote><div id=sig>-- Bo</div>", 1, "line q", "own sig"},
        {"a long text after the quote", "<div id=own>See below.</div><blockquote id=q>Context</blockquote><div id=rest>"
                                        "%1</div>", 0, "", "own q rest"},
        {"outlook separator", "<div id=own>Fine by me.</div><div id=divRplyFwdMsg>From: Ann</div><div id=after>Old text</div>",
         1, "divRplyFwdMsg after", "own"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 400 letters fill the place of the long text. The other cases have no such mark and pass
        // through unchanged.
        const QString html = QString::fromUtf8(c.html).replace(u8("%1"), QString(400, QLatin1Char('w')));
        auto *host = showRaw(html);
        MessageWebView *view = host->webView();
        EXPECT_EQ(evaluate(view, u8("document.querySelectorAll('.quillbox-trim').length")).toInt(), c.buttons);
        const auto visible = [&](const QString &id) {
            // Walks up through the parents, because an element inside a hidden one still has a
            // display value of its own.
            return evaluate(view, u8("(function(e){for(;e;e=e.parentElement)if(getComputedStyle(e).display==='none')return false;"
                                     "return true})(document.getElementById('%1'))").arg(id)).toBool();
        };
        // An empty list of ids gives no parts at all this way; otherwise one empty id would be
        // looked up.
        for (const QString &id : QString::fromUtf8(c.hidden).split(u' ', Qt::SkipEmptyParts))
            EXPECT_FALSE(visible(id)) << id.toStdString();
        for (const QString &id : QString::fromUtf8(c.shown).split(u' ', Qt::SkipEmptyParts))
            EXPECT_TRUE(visible(id)) << id.toStdString();
        column->clear();
    }
}

// Wide blocks are narrowed first so that the text keeps its size, and zooming is left for what
// cannot be narrowed. All that the script changes has to be undone once the column is wide enough
// again.
TEST_F(MessageWebViewTest, TheFitScriptNarrowsWideBlocksAndPutsThemBackWhenThereIsRoom)
{
    column->window()->resize(600, 700);
    ASSERT_TRUE(waitPastPostedEvents()); // laid out at that width
    auto *host = showRaw(u8("<html><body style=\"margin:0\"><table id=t width=1100><tr><td>Minutes of the "
                            "committee, with the timetable attached.</td></tr></table><pre id=p>a long line "
                            "of a log that goes on and on and on and on and on and on and on and on and on and on "
                            "and on and on and on and on and on and on</pre></body></html>"));
    MessageWebView *view = host->webView();
    // Narrowed to the column: nothing sticks out, the table takes the width.
    EXPECT_TRUE(waitUntil([&] {
        // One point of slack for widths that the engine rounds.
        return evaluate(view, u8("document.documentElement.scrollWidth <= document.documentElement.clientWidth + 1"))
            .toBool();
    }, 5s));
    // Set as an inline style, which wins over the width attribute of 1100 without touching it.
    EXPECT_EQ(evaluate(view, u8("document.getElementById('t').style.getPropertyValue('width')")).toString(), u8("100%"));
    // The long log line wraps inside the column instead of running off it.
    EXPECT_EQ(evaluate(view, u8("getComputedStyle(document.getElementById('p')).whiteSpace")).toString(), u8("pre-wrap"));
    EXPECT_TRUE(evaluate(view, u8("(function(p){return p.getBoundingClientRect().right <= "
                                  "document.documentElement.clientWidth + 1 && p.getClientRects().length > 0 && "
                                  "p.scrollWidth <= p.clientWidth + 1})(document.getElementById('p'))")).toBool());
    // Taller than one line, so the text has wrapped. A line height of "normal" is no number, and
    // 20 stands in for it.
    EXPECT_GT(evaluate(view, u8("document.getElementById('p').getBoundingClientRect().height")).toDouble(),
              evaluate(view, u8("parseFloat(getComputedStyle(document.getElementById('p')).lineHeight) || 20")).toDouble());
    // With room again, the mail's own widths come back.
    column->window()->resize(1400, 700);
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(view, u8("document.getElementById('t').style.getPropertyValue('width')")).toString().isEmpty();
    }, 5s));
    // The mail's own attribute was never changed, so taking the inline width away is enough to
    // bring the table back.
    EXPECT_EQ(evaluate(view, u8("document.getElementById('t').getAttribute('width')")).toString(), u8("1100"));
    EXPECT_EQ(evaluate(view, u8("getComputedStyle(document.getElementById('p')).whiteSpace")).toString(), u8("pre"));
    column->window()->resize(600, 700);
}

TEST_F(MessageWebViewTest, ADoubleClickedPictureOpensAsAPrivateFileButTrackingDotsDoNot)
{
    // Draws a square of the given side and gives it as a data address, so that the pictures need
    // no network.
    const auto png = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return u8("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
    };
    // A picture of 40 points, a dot of 4, and one from the web that a blocked page never loaded.
    // Only the first should open.
    auto *host = showRaw(u8("<html><body><img id=big src=\"%1\"><img id=dot src=\"%2\">"
                            "<img id=far src=\"https://cdn.example/p.png\" width=40 height=40></body></html>")
                             .arg(png(40), png(4)));
    MessageWebView *view = host->webView();
    const auto doubleClick = [&](const char *id) {
        evaluate(view, u8("document.getElementById('%1').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))")
                           .arg(QString::fromLatin1(id)));
    };
    // The size of a picture is known only once it is decoded, and size is what sets the first two
    // apart.
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, u8("document.getElementById('big').complete")).toBool(); }));
    doubleClick("dot");
    doubleClick("far");   // blocked: never loaded, never fetched
    EXPECT_TRUE(opened.isEmpty()) << opened.value(0).toString().toStdString();
    // Handled in turn: once the big one opened, the two before it would have.
    doubleClick("big");
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 5s));
    ASSERT_EQ(opened.size(), 1);
    const QString path = opened.first().toLocalFile();
    EXPECT_TRUE(path.endsWith(u8(".png"))) << path.toStdString();
    // In the app's own private folder and not in a temporary folder shared with other users.
    EXPECT_TRUE(path.startsWith(AppPaths::privateTemp())) << path.toStdString();
    QImage back(path);
    EXPECT_EQ(back.size(), QSize(40, 40));
}

namespace {

// A translator that answers each piece with the piece and a suffix once
// the test asks it to.
class SuffixEngine : public TranslationEngine {
public:
    // Only notes the requests and hands back an empty batch, so that a test can look at the page
    // while the translation is still open.
    struct Session : TranslationSession {
        SuffixEngine *engine;
        explicit Session(SuffixEngine *e) : engine(e) {}
        std::shared_ptr<TranslationBatch> translate(const QList<TranslationRequest> &requests) override
        {
            engine->requests = requests;
            engine->batch = std::make_shared<TranslationBatch>();
            return engine->batch;
        }
    };
    bool isAvailable() const override { return true; }
    QCoro::Task<QList<Language>> supportedLanguages() override { co_return QList<Language>{}; }
    std::shared_ptr<TranslationSession> session(const TranslationConfiguration &) override
    {
        return std::make_shared<Session>(this);
    }
    // Works only after a session's translate has made a batch. Each answer carries the identifier
    // of its request, by which the caller can tell which piece it belongs to, and finished comes
    // after the last one.
    void answerAll(const QString &suffix)
    {
        for (const auto &r : requests)
            emit batch->answered(TranslationResponse{r.sourceText + suffix, r.clientIdentifier});
        emit batch->finished();
    }
    QList<TranslationRequest> requests;
    // Null until a translation has been asked for, which is what the tests wait on. It has to be
    // reset before a second translation, or that wait would end on the old batch.
    std::shared_ptr<TranslationBatch> batch;
};

// The same language for any text, so that the tests depend on no real recognition.
class GermanRecognizer : public LanguageRecognizer {
public:
    std::optional<Hypothesis> dominantLanguage(const QString &) const override
    {
        return Hypothesis{Language::fromIdentifier(u8("de")), 0.95};
    }
};

} // namespace

TEST_F(MessageWebViewTest, TheTranslationScriptGathersTheOwnTextAndPutsItBack)
{
    struct Case {
        const char *name;
        const char *body;
        QStringList collected;
    };
    // The last two cases hold the app's own names, once as classes and once as ids and form names,
    // which a browser also offers as properties of the window and the document. The script must
    // neither leave such text out nor trip over such an element.
    const Case cases[] = {
        {"quotes, scripts, styles and hidden text are left out",
         "<p>Hallo Maya,</p><style>p{}</style><script>var x = 1;</script><div style=\"display:none\">versteckt</div>"
         "<span style=\"visibility:hidden\">auch</span><textarea>Feld</textarea>"
         "<blockquote type=cite>alter Text</blockquote><div class=gmail_quote>noch älter</div><p>Gruß</p>",
         {u8("Hallo Maya,"), u8("Gruß")}},
        {"nothing after or inside a reply marker",
         "<p>Oben</p><div id=divRplyFwdMsg>Von: Jan</div><p>Darunter</p>", {u8("Oben")}},
        {"all quoted: the quotes are the text", "<blockquote type=cite><p>Nur Zitat</p></blockquote>",
         {u8("Nur Zitat")}},
        {"blank", "<p> </p>", {}},
        {"the mail's own classes are the mail's; the fold button alone is the app's",
         "<p class=quillbox-trim>Hallo</p><div class=\"quillbox-trim quillbox-history\">Welt</div>"
         "<blockquote type=cite>alter Text</blockquote>",
         {u8("Hallo"), u8("Welt")}},
        {"the page's own names don't reach the script",
         "<p id=quillboxTranslate>Hallo</p><form name=quillboxTranslate><p>Welt</p></form>"
         "<img name=quillboxTranslate alt=\"\"><a id=Symbol href=\"#\">Link</a>",
         {u8("Hallo"), u8("Welt"), u8("Link")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *host = showRaw(u8("<html><body>%1</body></html>").arg(u8(c.body)));
        MessageWebView *view = host->webView();
        // Runs the same call that the app makes, so how the page finds the translation script is
        // tested too.
        QStringList got = evaluate(view, MessageTranslation::pageCall(u8("collect()")))
                              .toStringList();
        EXPECT_EQ(got, c.collected);
        column->clear();
    }

    // Apply replaces by index and skips nulls; restore brings every text back.
    auto *host = showRaw(u8("<html><body><p id=a>eins</p><p id=b>zwei</p></body></html>"));
    MessageWebView *view = host->webView();
    const auto texts = [&] {
        return evaluate(view, u8("document.getElementById('a').textContent + '|' + "
                                 "document.getElementById('b').textContent")).toString();
    };
    // Has to come first: it fixes the list of texts whose places in the order apply uses as index.
    evaluate(view, MessageTranslation::pageCall(u8("collect()")));
    // Null leaves the first text as it is, 'two' goes to the second, and the third entry has no
    // text to go to and must be ignored.
    evaluate(view, MessageTranslation::pageCall(u8("apply([null, 'two', 'extra'])")));
    EXPECT_EQ(texts(), u8("eins|two"));
    // Goes back to the texts as they were gathered, so the one that was never replaced comes out
    // the same.
    evaluate(view, MessageTranslation::pageCall(u8("restore()")));
    EXPECT_EQ(texts(), u8("eins|zwei"));
}

// The page and the translation each keep a state of their own, and the two must not drift apart:
// whenever the page goes back to its original text, the translation's phase has to follow.
TEST_F(MessageWebViewTest, ATranslatedPageShowsTheTranslationUntilItIsLoadedAgain)
{
    SuffixEngine engine;
    GermanRecognizer recognizer;
    // Holds the engine and the recogniser made above it, so they are declared first and outlive
    // it.
    MessageTranslation translation(engine, recognizer);
    const QString html = u8("<html><body><p id=own>Guten Morgen</p>"
                            "<blockquote type=cite id=old>Gestern</blockquote></body></html>");
    auto *host = new MessageWebViewHost;
    host->setEmbedded(true);
    // Connected before the page is set, so the translation already knows the host when the message
    // loads.
    host->setTranslation(&translation);
    column->column()->insertWidget(0, host);
    MessagePage page;
    page.page = html;
    page.key = MessagePages::contentKey(html, false);
    host->setPage(page, false);
    ASSERT_TRUE(waitPainted(host));
    const auto shown = [&] {
        return evaluate(host->webView(), u8("document.getElementById('own').textContent + '|' + "
                                            "document.getElementById('old').textContent")).toString();
    };

    translation.translate(Language::fromIdentifier(u8("en")));
    ASSERT_TRUE(waitUntil([&] { return engine.batch != nullptr; }, 5s));
    // Only the message's own paragraph is sent; the quote is neither translated nor handed to the
    // engine.
    ASSERT_EQ(engine.requests.size(), 1);
    EXPECT_EQ(engine.requests[0].sourceText, u8("Guten Morgen"));
    engine.answerAll(u8(" [en]"));
    ASSERT_TRUE(waitUntil([&] { return translation.phase().kind == MessageTranslation::Phase::translated; }, 5s));
    // Waited for apart from the phase: the new text still has to be put into the page by script.
    EXPECT_TRUE(waitUntil([&] { return shown() == u8("Guten Morgen [en]|Gestern"); }, 5s)) << shown().toStdString();

    translation.showOriginal();
    EXPECT_TRUE(waitUntil([&] { return shown() == u8("Guten Morgen|Gestern"); }, 5s)) << shown().toStdString();

    // Translated again, then the page is loaded anew (remote pictures
    // allowed): what shows is the original, and the translation says so.
    engine.batch.reset();
    translation.translate(Language::fromIdentifier(u8("en")));
    ASSERT_TRUE(waitUntil([&] { return engine.batch != nullptr; }, 5s));
    engine.answerAll(u8(" [en]"));
    ASSERT_TRUE(waitUntil([&] { return shown() == u8("Guten Morgen [en]|Gestern"); }, 5s));
    MessagePage unblocked = page;
    // The text is the same and only the remote choice differs. The new key alone has to make the
    // host load the page again.
    unblocked.key = MessagePages::contentKey(html, true);
    host->setPage(unblocked, true);
    // The translation was lost with the old page, so a phase still saying translated would offer
    // to show an original that is already there.
    EXPECT_TRUE(waitUntil([&] { return translation.phase().kind == MessageTranslation::Phase::original; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return shown() == u8("Guten Morgen|Gestern"); }, 5s)) << shown().toStdString();
}

// Every view draws in software, so nothing asks for OpenGL: before its
// application object the app leaves X's OpenGL integration unloaded (the
// engine's shared context would load the display's driver into the
// process), unless the person chose an integration of their own.
TEST(WebViewsWithoutOpenGL, XSetsUpNoOpenGLUnlessThePersonChoseAnIntegration)
{
    // Kept apart from the value, because qgetenv gives an empty array both for a variable that is
    // empty and for one that is not set.
    const bool had = qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION");
    const QByteArray was = qgetenv("QT_XCB_GL_INTEGRATION");
    // The environment belongs to the whole process, so it is put back however this test ends, and
    // a variable that was not set is removed rather than left empty.
    const auto restore = qScopeGuard([&] {
        if (had)
            qputenv("QT_XCB_GL_INTEGRATION", was);
        else
            qunsetenv("QT_XCB_GL_INTEGRATION");
    });
    qunsetenv("QT_XCB_GL_INTEGRATION");
    MessageWebViewPool::leaveOpenGLUnloaded();
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("none"));
    // A choice already made has to stay untouched. The call may only fill in what is missing.
    qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    MessageWebViewPool::leaveOpenGLUnloaded();
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), QByteArray("xcb_egl"));
}
