// Site icons: the domain rules, the discovery over a local HTTPS server
// (every host routed to it by the test route), the disk cache with its
// failure marker, the cache's queue, and the tone and fit of icons. Without
// the test route nothing reaches a loopback or private address.

#include "SiteIconServer.h"

#include "platform/base/AppPaths.h"
#include "support/TestSupport.h"
#include "ui/kit/Favicons.h"
#include "ui/kit/SiteIconFetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The certificate is issued for these names, so a host that a test wants to reach over TLS has to
// be in this list.
const QStringList testHosts{"acme.example", "www.acme.example", "mail.acme.example", "shop.example", "www.shop.example",
                            "news.example", "www.news.example", "cdn.example", "elsewhere.example"};

// Each test gets a server, a network manager and a folder of its own, so no log, route or cached
// icon carries over. The server is declared first and so destroyed last, after the network manager
// that may still hold connections to it.
class SiteIconTest : public ::testing::Test {
protected:
    SiteIconServer server{testHosts};
    QNetworkAccessManager network;
    QTemporaryDir dir;

    SiteIconFetch::Session session() const
    {
        SiteIconFetch::Session s;
        s.network = const_cast<QNetworkAccessManager *>(&network);
        // The route carries the server's port and its self-signed certificate, which the client
        // would otherwise have no reason to accept.
        s.testRoute = SiteIconFetch::Session::TestRoute{server.port(), {server.certificate()}};
        return s;
    }
};

} // namespace

TEST(SiteIconRules, DomainsHostsAndAddresses)
{
    struct DomainCase {
        const char *address;
        std::optional<QString> domain;
    };
    // Accepted addresses come back trimmed and in lower case. The others lack a single "@", have
    // no dot in the domain, or hold characters or numeric forms that aren't a host name.
    // "mail.2example.com" shows that a label may begin with a digit.
    const DomainCase domains[] = {
        {"ann@Acme.Example", QStringLiteral("acme.example")},
        {"ann@ mail.acme.example\t", QStringLiteral("mail.acme.example")},
        {"no-at-sign.example", std::nullopt},
        {"a@b@c.example", std::nullopt},
        {"ann@localhost", std::nullopt},
        {"ann@acme.example.", std::nullopt},
        {"ann@acme example.com", std::nullopt},
        // The domain names a cache file and a URL host.
        {"ann@x/../../etc.example", std::nullopt},
        {"ann@evil.example#@other.example", std::nullopt},
        {"ann@evil.example:8080", std::nullopt},
        {"ann@..example", std::nullopt},
        // Address literals after the "@", in the forms resolvers read.
        {"ann@127.0.0.1", std::nullopt},
        {"ann@10.0.0.7", std::nullopt},
        {"ann@127.1", std::nullopt},
        {"ann@0x7f.0.0.1", std::nullopt},
        {"ann@0177.0.0.1", std::nullopt},
        {"ann@[127.0.0.1]", std::nullopt},
        {"ann@[::1]", std::nullopt},
        {"ann@mail.2example.com", QStringLiteral("mail.2example.com")},
        {"ann@xn--80ak6aa92e.xn--p1ai", QStringLiteral("xn--80ak6aa92e.xn--p1ai")},
    };
    for (const auto &c : domains)
        EXPECT_EQ(SiteIconFetch::mailDomain(QString::fromUtf8(c.address)), c.domain) << c.address;

    // A domain is cut to its last two labels unless those two are a listed suffix: "co.uk" is
    // listed, so "shop.co.uk" keeps three, while "fr.it" is not and is itself the result.
    EXPECT_EQ(SiteIconFetch::registrableDomain("mail.acme.example"), "acme.example");
    EXPECT_EQ(SiteIconFetch::registrableDomain("mail.shop.co.uk"), "shop.co.uk");
    EXPECT_EQ(SiteIconFetch::registrableDomain("mail.shop.fr.it"), "fr.it");
    EXPECT_EQ(SiteIconFetch::registrableDomain("acme.example"), "acme.example");
    // The sizes pin the two tables, so adding or dropping an entry has to be done here as well.
    EXPECT_EQ(SiteIconFetch::twoLevelSuffixes().size(), 44);
    EXPECT_EQ(SiteIconFetch::freeMailDomains().size(), 31);

    // The order is the order of preference: the registrable domain, then the mail host itself,
    // then the "www" name. When the mail host is the registrable domain it is listed once.
    EXPECT_EQ(SiteIconFetch::hostList("acme.example"), QStringList({"acme.example", "www.acme.example"}));
    EXPECT_EQ(SiteIconFetch::hostList("mail.acme.example"),
              QStringList({"acme.example", "mail.acme.example", "www.acme.example"}));

    for (const char *closed : {"127.0.0.1", "10.1.2.3", "172.20.0.1", "192.168.1.1", "169.254.1.1", "100.64.0.1", "0.0.0.0",
                               "::1", "::", "fe80::1", "fd00::1", "::ffff:127.0.0.1", "::ffff:10.0.0.1", "224.0.0.1",
                               // IPv6 forms that carry a private IPv4 address.
                               "::127.0.0.1", "::10.0.0.1", "::ffff:0:192.168.0.1", "2002:7f00:1::1", "2002:a00:1::",
                               "2002:c0a8:101::1", "64:ff9b::127.0.0.1", "64:ff9b::a9fe:a9fe",
                               // Forms whose IPv4 part can't be trusted or read.
                               "64:ff9b:1::7f00:1", "64:ff9b:1:ffff::1", "2001:0:4136:e378:8000:63bf:3fff:fdd2",
                               "2001::1", "2001:db8::1", "100::1"})
        EXPECT_FALSE(SiteIconFetch::isPublicAddress(QHostAddress(QString::fromLatin1(closed)))) << closed;
    // The same wrappings around a public address stay open: 2002:808:808::1 carries 8.8.8.8. So
    // the verdict follows the address inside and not the prefix.
    for (const char *open : {"93.184.216.34", "8.8.8.8", "2606:4700::1111", "::ffff:8.8.8.8", "2002:808:808::1",
                             "64:ff9b::8.8.8.8"})
        EXPECT_TRUE(SiteIconFetch::isPublicAddress(QHostAddress(QString::fromLatin1(open)))) << open;
}

TEST(SiteIconRules, IconLinksOfAPage)
{
    const QUrl page("https://acme.example/");
    // The touch icon wins though it comes second in the page. Its tag is in capitals and its rel
    // in single quotes, so both spellings have to be read.
    EXPECT_EQ(SiteIconFetch::iconURL(R"(<link rel="icon" href="/a.png"><LINK REL='apple-touch-icon' href="/b.png">)", page),
              QUrl("https://acme.example/b.png"));
    // Between links of equal rank the first one in the page is taken, and "shortcut icon" ranks
    // with "icon".
    EXPECT_EQ(SiteIconFetch::iconURL(R"(<link rel="shortcut icon" href="/one.ico"><link rel="icon" href="/two.ico">)", page),
              QUrl("https://acme.example/one.ico"));
    // The href is HTML text, so "&amp;" must become "&" before the URL is built, or the server
    // would be asked for another query.
    EXPECT_EQ(SiteIconFetch::iconURL(R"(<link rel="icon" href="/i.png?a=1&amp;b=2">)", page),
              QUrl("https://acme.example/i.png?a=1&b=2"));
    EXPECT_EQ(SiteIconFetch::iconURL(R"(<link rel="icon" href="https://cdn.example/x.png">)", page),
              QUrl("https://cdn.example/x.png"));
    // Attribute values without quotes are not read, so the first link counts as no icon, and a
    // stylesheet link isn't one either.
    EXPECT_EQ(SiteIconFetch::iconURL(R"(<link rel=icon href=/x.png><link rel="stylesheet" href="/s.css">)", page), std::nullopt);
    EXPECT_EQ(SiteIconFetch::attribute("href", R"(<link HREF = 'a b'>)"), QStringLiteral("a b"));
}

TEST_F(SiteIconTest, TheEarliestCandidateWinsEvenWhenALaterOneAnswersFirst)
{
    const QByteArray first = noisyPNG(64, Qt::red), second = noisyPNG(64, Qt::blue);
    // "acme.example" comes before "mail.acme.example" in the host list but answers 400 ms late,
    // while the other answers at once. Taking whichever reply came first would give the blue
    // picture.
    server.route("acme.example", "/apple-touch-icon.png", {200, "image/png", first, 400});
    server.route("mail.acme.example", "/apple-touch-icon.png", {200, "image/png", second, 0});
    const auto icon = runTask(SiteIconFetch::fetch("mail.acme.example", session()));
    ASSERT_TRUE(icon);
    EXPECT_EQ(*icon, first);
}

TEST_F(SiteIconTest, DownloadsAreCheckedBeforeTheyCount)
{
    const QByteArray png = noisyPNG(32);
    struct Case {
        const char *name;
        SiteIconServer::Answer answer;
        bool accepted;
    };
    // As a BMP this picture has a 54-byte header and at least 3 bytes for each of 16 pixels, 102
    // in all. It is longer than the 63 bytes refused above it in the table, so its width must be
    // what rules it out.
    QImage tiny(4, 4, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    const Case cases[] = {
        {"an image", {200, "image/png", png}, true},
        {"no content type", {200, "", png}, true},
        {"HTML served as the icon", {200, "text/html; charset=utf-8", png}, false},
        {"not found", {404, "image/png", png}, false},
        {"63 bytes", {200, "image/png", png.left(63)}, false},
        {"bytes that are no picture", {200, "image/png", QByteArray(500, 'x')}, false},
        {"a picture under 8 pixels wide", {200, "image/png", imageBytes(tiny, "BMP")}, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A path for each case keeps an answer from being taken for that of another case.
        const QString path = QStringLiteral("/case%1.png").arg(n++);
        server.route("acme.example", path, c.answer);
        const auto bytes = runTask(SiteIconFetch::fetchImage(QUrl("https://acme.example" + path), session()));
        EXPECT_EQ(bool(bytes), c.accepted) << c.name;
    }
}

TEST_F(SiteIconTest, APageDeclaresTheIconWhenNoFixedPathHasOne)
{
    // This page and the picture it names are the only routes, so the fixed icon paths get a 404
    // and the fetch has to fall back on reading the page.
    server.route("shop.example", "/", {200, "text/html", R"(<html><head><link rel="icon" href="/i.png?v=1&amp;s=2"></head>)"});
    const QByteArray png = noisyPNG(48);
    server.route("shop.example", "/i.png?v=1&s=2", {200, "image/png", png});
    const auto icon = runTask(SiteIconFetch::fetch("shop.example", session()));
    ASSERT_TRUE(icon);
    EXPECT_EQ(*icon, png);
    // The log holds the query with a plain "&", which shows that the entity was decoded before the
    // request went out.
    EXPECT_TRUE(server.log.contains("shop.example/i.png?v=1&s=2"));
}

TEST_F(SiteIconTest, NothingLeavesForAnotherSchemeOrAPrivateAddress)
{
    const QByteArray png = noisyPNG(32);
    // A good picture waits at the target, so a fetch that did follow the redirect to http would
    // succeed and fail the test.
    server.route("acme.example", "/ok.png", {200, "image/png", png});
    // A redirect to plain http, and one to a private address.
    server.route("acme.example", "/to-http.png", {302, "", {}, 0, "http://acme.example/ok.png"});
    server.route("acme.example", "/to-private.png", {302, "", {}, 0, "https://10.0.0.1/ok.png"});
    EXPECT_FALSE(runTask(SiteIconFetch::fetchImage(QUrl("http://acme.example/ok.png"), session())));
    EXPECT_FALSE(runTask(SiteIconFetch::fetchImage(QUrl("ftp://acme.example/ok.png"), session())));
    EXPECT_FALSE(runTask(SiteIconFetch::fetchImage(QUrl("https://acme.example/to-http.png"), session())));
    // The log has one entry: the http and ftp addresses were turned down without a request, and
    // the redirect was asked for but its target was not.
    EXPECT_EQ(server.log, QStringList({"acme.example/to-http.png"}));
    server.log.clear();

    // Without the test route the same server is a loopback address: never asked.
    SiteIconFetch::Session open;
    open.network = &network;
    // The real port is used, so a request that did get through to the loopback address would reach
    // this server and show up in its log.
    const QString port = QString::number(server.port());
    for (const QString &url : QStringList{"https://127.0.0.1:" + port + "/ok.png", "https://localhost:" + port + "/ok.png",
                               "https://[::1]:" + port + "/ok.png", "https://10.0.0.1/ok.png", "https://acme.example/ok.png"})
        EXPECT_FALSE(runTask(SiteIconFetch::fetchImage(QUrl(url), open))) << qPrintable(url);
    EXPECT_TRUE(server.log.isEmpty()) << qPrintable(server.log.join(", "));
    // A redirect from a public site to a private address stops there.
    auto redirected = session();
    QStringList asked;
    // The hook collects the URLs that the fetch reports; an empty list means the address was
    // refused before a request was reported.
    redirected.requested = [&](const QUrl &u) { asked.append(u.toString()); };
    redirected.testRoute.reset();
    EXPECT_FALSE(runTask(SiteIconFetch::fetchImage(QUrl("https://10.0.0.1/ok.png"), redirected)));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(SiteIconTest, TheCacheFileAndItsFailureMarker)
{
    const QString folder = dir.filePath("Favicons");
    // A failed fetch leaves an empty marker.
    EXPECT_FALSE(runTask(SiteIconFetch::load("news.example", folder, session(), 604800)));
    const QString marker = QDir(folder).filePath("news.example");
    ASSERT_TRUE(QFileInfo(marker).isFile());
    EXPECT_EQ(QFileInfo(marker).size(), 0);

    const QByteArray png = noisyPNG(40);
    server.route("news.example", "/favicon.ico", {200, "image/png", png});
    // Sets the marker's modification time back by whole days, which lets the test pass over a week
    // without waiting. The file's contents stay as they are.
    const auto age = [&](int days) {
        QFile f(marker);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-days), QFileDevice::FileModificationTime);
    };
    age(6);
    server.log.clear();
    // At 6 days the marker still holds. The icon could be fetched by now, yet the load gives
    // nothing and the server isn't asked.
    EXPECT_FALSE(runTask(SiteIconFetch::load("news.example", folder, session(), 604800)));
    EXPECT_TRUE(server.log.isEmpty());
    // 8 days is past the limit of 7, so the domain is tried again and the picture takes the place
    // of the empty marker, byte for byte as it was served.
    age(8);
    const auto fetched = runTask(SiteIconFetch::load("news.example", folder, session(), 604800));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(*fetched, png);
    QFile stored(marker);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), png);

    // An icon kept in another format comes back as PNG of at most 256 pixels, written back.
    QImage large(400, 300, QImage::Format_RGB32);
    large.fill(Qt::darkGreen);
    QFile other(QDir(folder).filePath("cdn.example"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // A file put into the folder by hand under the domain's name is all it takes to be a cached
    // icon; no route for "cdn.example" exists.
    other.write(imageBytes(large, "BMP"));
    other.close();
    server.log.clear();
    const auto converted = runTask(SiteIconFetch::load("cdn.example", folder, session(), 604800));
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->startsWith("\x89PNG"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(*converted));
    // The longer side is brought down to 256, so 400 by 300 becomes 256 by 192.
    EXPECT_EQ(std::max(back.width(), back.height()), 256);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    // What was returned is also what the file holds now, so the conversion is done once. The empty
    // log below shows it needed no request.
    EXPECT_EQ(other.readAll(), *converted);
    EXPECT_TRUE(server.log.isEmpty());
}

TEST_F(SiteIconTest, TheCacheLoadsEachDomainOnceAndSixAtATime)
{
    Favicons icons(dir.filePath("Favicons"), SiteIconFetch::Session::TestRoute{server.port(), {server.certificate()}});
    const QByteArray png = noisyPNG(64);
    server.route("acme.example", "/apple-touch-icon.png", {200, "image/png", png, 200});

    // Free mail has no icon and no slot.
    EXPECT_FALSE(icons.icon("someone@gmail.com"));
    // A host below a free mail domain counts as free mail too.
    EXPECT_FALSE(icons.icon("someone@mail.yahoo.co.uk"));
    EXPECT_FALSE(icons.hasSlot("gmail.com"));

    // Drawing many rows of one domain starts one load.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(icons.icon(QStringLiteral("person%1@acme.example").arg(i)));
    EXPECT_EQ(icons.running(), 1);
    // The wait asks for the icon again and again, as repainting would. The count of one request
    // below shows that this starts no further loads.
    EXPECT_TRUE(waitUntil([&] { return icons.icon("ann@acme.example").has_value(); }, 10s));
    EXPECT_EQ(server.log.count("acme.example/apple-touch-icon.png"), 1);

    // Seven unknown domains: six load, the seventh waits.
    for (int i = 0; i < 7; ++i)
        icons.icon(QStringLiteral("x@d%1.example").arg(i));
    EXPECT_EQ(icons.running(), 6);
    EXPECT_EQ(icons.waitingCount(), 1);
    EXPECT_TRUE(waitUntil([&] { return icons.running() == 0; }, 15s));
    // d6 was the one that waited. Its being marked as missing shows that a finished load lets the
    // next one in.
    EXPECT_TRUE(icons.isMissing("d6.example"));

    // A failed domain is not asked again during the run.
    const qsizetype before = server.log.size();
    // The failure is remembered in memory: no load is started, so the log keeps its length.
    EXPECT_FALSE(icons.icon("x@d0.example"));
    EXPECT_EQ(icons.running(), 0);
    EXPECT_EQ(server.log.size(), before);
}

// The app's own cache lives as long as the process while the app's root may
// be set anew (each test sets its own): the icons go under the root of the
// moment, never into a folder that was already removed.
TEST_F(SiteIconTest, TheAppsCacheFollowsTheAppsRoot)
{
    const QString previous = AppPaths::root();
    // The root is shared by the whole process, so it is put back on each way out, including the
    // early return of a failed ASSERT.
    const auto restore = qScopeGuard([&] { AppPaths::setRoot(previous); });
    // No folder is given here, unlike in the test above, so the cache has to work out its folder
    // from the app's root.
    Favicons icons(QString(), SiteIconFetch::Session::TestRoute{server.port(), {server.certificate()}});
    server.route("acme.example", "/apple-touch-icon.png", {200, "image/png", noisyPNG(64), 200});
    server.route("shop.example", "/apple-touch-icon.png", {200, "image/png", noisyPNG(64), 200});
    QTemporaryDir first;
    QTemporaryDir second;
    // One cache object lives through both roots. Each round uses another domain, because an icon
    // already held in memory would be returned without a file being written.
    for (const auto &[root, domain] : {std::pair{&first, QStringLiteral("acme.example")}, std::pair{&second, QStringLiteral("shop.example")}}) {
        AppPaths::setRoot(root->path());
        EXPECT_TRUE(icons.folder().startsWith(root->path())) << qPrintable(icons.folder());
        EXPECT_FALSE(icons.icon(QStringLiteral("ann@") + domain));
        ASSERT_TRUE(waitUntil([&] { return icons.icon(QStringLiteral("ann@") + domain).has_value(); }, 10s));
        EXPECT_TRUE(QFileInfo::exists(QDir(icons.folder()).filePath(domain))) << qPrintable(domain);
    }
    // Takes the cache folder's path relative to the second root and looks for the same place under
    // the first. The second icon must not have been written there.
    const QString under = QDir(second.path()).relativeFilePath(icons.folder());
    EXPECT_FALSE(QFileInfo::exists(QDir(first.path()).filePath(under + QStringLiteral("/shop.example"))));
}

TEST(SiteIconLooks, ToneFitAndPlate)
{
    // Draws a plain mark on a white or transparent square. At the default side of 180 the bar
    // starts at 36, 54 and measures 108 by 72, so it leaves a margin all round; the round form
    // touches all four sides but leaves the corners clear.
    const auto logo = [](QColor colour, bool opaqueGround, int side = 180, bool round = false) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(opaqueGround ? QColor(Qt::white) : QColor(Qt::transparent));
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        if (round)
            p.drawEllipse(QRectF(0, 0, side, side));
        else
            p.drawRect(QRectF(side * 0.2, side * 0.3, side * 0.6, side * 0.4));
        return image;
    };
    // Tone speaks of a mark on a clear ground: white is light, black is dark and a strong colour
    // is neither. With an opaque ground the black bar no longer counts as dark.
    EXPECT_EQ(FaviconMeasure::tone(logo(Qt::white, false)), FaviconTone::light);
    EXPECT_EQ(FaviconMeasure::tone(logo(Qt::black, false)), FaviconTone::dark);
    EXPECT_EQ(FaviconMeasure::tone(logo(QColor(200, 30, 30), false)), FaviconTone::mixed);
    EXPECT_EQ(FaviconMeasure::tone(logo(Qt::black, true)), FaviconTone::mixed);   // fills its square

    QImage full(180, 180, QImage::Format_ARGB32);
    full.fill(Qt::red);
    // To fill its plate an icon must cover the whole square. The disc leaves its corners clear and
    // the 3:1 banner isn't square, so both are inset, while a side of 32 is too small whatever its
    // shape.
    EXPECT_EQ(FaviconMeasure::fit(full), FaviconFit::fills);
    EXPECT_EQ(FaviconMeasure::fit(logo(Qt::red, false, 180, true)), FaviconFit::inset);
    EXPECT_EQ(FaviconMeasure::fit(logo(Qt::red, false, 32)), FaviconFit::small);
    QImage banner(300, 100, QImage::Format_ARGB32);
    banner.fill(Qt::red);
    EXPECT_EQ(FaviconMeasure::fit(banner), FaviconFit::inset);

    const QRgb half = qRgb(128, 128, 128);   // luminance just over 0.5, a light ground
    // A plate is called for when mark and ground are alike: light on light or dark on dark. The
    // third argument is the plate's colour, given back when one is needed; a mixed mark does
    // without, even on white.
    EXPECT_EQ(FaviconMeasure::plate(FaviconTone::light, half, 0x282828), QRgb(0x282828));
    EXPECT_EQ(FaviconMeasure::plate(FaviconTone::dark, half, 0x282828), std::nullopt);
    EXPECT_EQ(FaviconMeasure::plate(FaviconTone::dark, 0x282828, 0xffffff), QRgb(0xffffff));
    EXPECT_EQ(FaviconMeasure::plate(FaviconTone::mixed, 0xffffff, 0x282828), std::nullopt);
}
