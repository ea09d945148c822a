/*
 * Tests how AppearanceController picks light or dark and updates the palette, and how
 * Announcement::fetch() decides whether a notice from the server is due. The appearance tests
 * change a FixedDesktopAppearance and a real MailPreferences; settings changes are applied on the
 * next turn of the event loop, so settle() comes before the checks. The announcement tests run a
 * local HTTPS server with a certificate made once for the suite. The id seen last is kept in a
 * UserDefaults object that SetUp() makes anew.
 */
#include "core/Announcement.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/settings/MailPreferences.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

using namespace qb;
using namespace std::chrono_literals;
using qb::test::runTask;

namespace {

// ---- appearance ----

class AppearanceTest : public qb::test::TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        // The controller starts without preferences and decides nothing until a test hands them
        // over with setPreferences().
        controller = std::make_unique<AppearanceController>(&desktop);
    }
    // A settings change is applied on the loop's next turn.
    void settle() { EXPECT_TRUE(qb::test::waitPastTimers(0ms)); }

    // Members are destroyed in reverse order: the controller goes before the desktop it points to,
    // and prefs before the defaults it was built on.
    FixedDesktopAppearance desktop;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<AppearanceController> controller;
};

TEST_F(AppearanceTest, NothingHappensBeforeTheSettingsArrive)
{
    // The desktop is dark and apply() runs, yet the scheme stays light, because there are no
    // preferences to go by.
    desktop.setSystemScheme(ColorScheme::dark);
    controller->apply();
    EXPECT_EQ(controller->colorScheme(), ColorScheme::light);
}

TEST_F(AppearanceTest, CardBrightnessDecidesWithCustomColors)
{
    controller->setPreferences(prefs.get());
    prefs->setUsesCustomColors(true);
    prefs->setAppearance(AppearanceMode::light);
    // With custom colours the card decides and not the chosen mode: graphite under light mode
    // gives dark, and cream under dark mode gives light.
    prefs->setCardTint(CardTint::graphite);
    controller->apply();
    EXPECT_EQ(controller->colorScheme(), ColorScheme::dark);
    prefs->setAppearance(AppearanceMode::dark);
    prefs->setCardTint(CardTint::cream);
    settle();
    EXPECT_EQ(controller->colorScheme(), ColorScheme::light) << "a settings change applies again by itself";
    // Goes through all tints, so a new one that isn't named here is expected to be dark.
    for (auto tint : allCases<CardTint>()) {
        const bool light = tint == CardTint::white || tint == CardTint::cream || tint == CardTint::mist
            || tint == CardTint::sage || tint == CardTint::lilac || tint == CardTint::blush;
        EXPECT_EQ(AppearanceController::schemeForCard(tint), light ? ColorScheme::light : ColorScheme::dark)
            << rawValue(tint).toStdString();
    }
}

TEST_F(AppearanceTest, SystemFollowsTheDesktopAndRepaintsTheSidebar)
{
    prefs->setUsesCustomColors(false);
    prefs->setLightSidebar(true);
    prefs->setAppearance(AppearanceMode::system);
    desktop.setSystemScheme(ColorScheme::dark);
    controller->setPreferences(prefs.get());
    controller->apply();
    // nullopt means that no scheme is forced and the desktop's own comes through.
    EXPECT_EQ(controller->explicitScheme(), std::nullopt);
    EXPECT_EQ(controller->colorScheme(), ColorScheme::dark);
    // lightSidebar is on, but under a dark desktop the sidebar is night all the same.
    EXPECT_EQ(PaletteChoices::current().sidebarTint(), SidebarTint::night);
    QSignalSpy background(controller.get(), &AppearanceController::mainWindowBackgroundChanged);
    // No settle() here: a change of the desktop reaches the controller at once, unlike a settings
    // change.
    desktop.setSystemScheme(ColorScheme::light);
    EXPECT_EQ(controller->colorScheme(), ColorScheme::light);
    EXPECT_EQ(PaletteChoices::current().sidebarTint(), SidebarTint::daylight);
    EXPECT_TRUE(PaletteChoices::current().lightFrame());
    ASSERT_EQ(background.count(), 1);
    EXPECT_EQ(background.at(0).at(0).value<QColor>(), QColor(0xF3, 0xF3, 0xF4));
    // A refresh that leaves the sidebar tint as it is repaints nothing.
    controller->systemAppearanceChanged();
    EXPECT_EQ(background.count(), 1);
    // Lightness runs from 0 to 255, so a value above 128 shows that the application palette has
    // turned light as well.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() > 128, true);
}

TEST_F(AppearanceTest, AccentChangeAppliesAgainWithoutChangingTheScheme)
{
    prefs->setUsesCustomColors(true);
    prefs->setCardTint(CardTint::white);
    controller->setPreferences(prefs.get());
    controller->apply();
    QSignalSpy scheme(controller.get(), &AppearanceController::colorSchemeChanged);
    // The white card keeps the scheme light before and after, so the palette changes without a
    // scheme signal.
    prefs->setAccent(AccentChoice::teal);
    settle();
    EXPECT_EQ(PaletteChoices::current().accent(), AccentChoice::teal);
    EXPECT_EQ(scheme.count(), 0);
}

// ---- announcements ----

class AnnouncementTest : public qb::test::TempPathsTest {
protected:
    static void SetUpTestSuite()
    {
        // A self-signed certificate for 127.0.0.1, trusted by this process only.
        s_dir = new QTemporaryDir;
        // -nodes leaves the key without a passphrase, so QSslKey can read it as it is. The
        // subjectAltName carries the IP address, which is what a client compares when the URL
        // names an address and not a host.
        QProcess openssl;
        openssl.setWorkingDirectory(s_dir->path());
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "key.pem", "-out",
                                  "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        // A machine without a working openssl skips these tests and doesn't fail them; the reason
        // is kept for SetUp(), which does the skipping.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            s_skip = "openssl could not make a test certificate";
            return;
        }
        QFile c(s_dir->path() + "/cert.pem"), k(s_dir->path() + "/key.pem");
        c.open(QIODevice::ReadOnly);
        k.open(QIODevice::ReadOnly);
        s_cert = new QSslCertificate(c.readAll());
        s_key = new QSslKey(k.readAll(), QSsl::Rsa);
        // New TLS connections start from the default configuration, so with the certificate added
        // there the client accepts the local server.
        auto config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(*s_cert);
        QSslConfiguration::setDefaultConfiguration(config);
    }
    // The key is read in: its folder goes (a leaked one stayed in /tmp).
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // This has to come first: after a failed openssl run s_cert and s_key are null, and they
        // are dereferenced below.
        if (s_skip)
            GTEST_SKIP() << s_skip;
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + "/defaults.json");
        // TLS must be set up before listen(), which otherwise opens a plain HTTP port.
        server.sslSetup(*s_cert, *s_key);
        // The handler reads body and status when a request comes in, so a test can change both
        // between two fetches.
        server.route("/api/announcement", [this](const QHttpServerRequest &r) {
            ++requests;
            accept = r.value("Accept");
            return QHttpServerResponse("application/json", body, status);
        });
        // Port 0 lets the system choose a free port, which host() then puts in the address.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_GT(port, 0);
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // `at` is in milliseconds, so the tests multiply their seconds by 1000.
    void serve(qint64 id, const QString &title, double at)
    {
        body = json::serialize(Announcement{id, title, "Text", at}.toJson());
    }
    std::optional<Announcement> fetch(Date now = Date::now())
    {
        return runTask(Announcement::fetch(host(), *defaults, http, now));
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QSslCertificate *s_cert = nullptr;
    static inline QSslKey *s_key = nullptr;
    static inline const char *s_skip = nullptr;

    QHttpServer server;
    quint16 port = 0;
    QByteArray body;
    QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok;
    int requests = 0;
    QByteArray accept;
    URLSessionHTTPClient http;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(AnnouncementTest, FreshAnnouncementIsDueOnce)
{
    const Date now = Date::now();
    serve(3, "News", now.secondsSince1970() * 1000);
    const auto a = fetch(now);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, 3);
    EXPECT_EQ(accept, QByteArray("application/json"));
    Announcement::markSeen(3, *defaults);
    EXPECT_EQ(fetch(now), std::nullopt);
    // Written directly, because markSeen() doesn't lower the mark. With 2 as the last one seen, 3
    // is new again.
    defaults->set(Announcement::seenKey(), 2);
    // Seen an older one: due whatever its age.
    serve(3, "News", 0);
    EXPECT_TRUE(fetch(now));
}

TEST_F(AnnouncementTest, AgeDecidesForANewInstallation)
{
    const Date now = Date::now();
    const double day = 86400;
    // No id has been seen yet, so age decides: 15 days is too old and 13 is recent enough, which
    // puts the limit between the two. A date one day ahead passes as well.
    serve(1, "Old", (now.secondsSince1970() - 15 * day) * 1000);
    EXPECT_EQ(fetch(now), std::nullopt);
    serve(1, "Recent", (now.secondsSince1970() - 13 * day) * 1000);
    EXPECT_TRUE(fetch(now));
    serve(1, "Future", (now.secondsSince1970() + day) * 1000);
    EXPECT_TRUE(fetch(now));
}

TEST_F(AnnouncementTest, EveryProblemMeansNoAnnouncement)
{
    const double nowMs = Date::now().secondsSince1970() * 1000;
    // The time is current here, so the empty title and not the age is what turns the notice down.
    serve(1, "", nowMs);
    EXPECT_EQ(fetch(), std::nullopt) << "empty title";
    body = R"({"id":1,"title":"T","text":"x"})";
    EXPECT_EQ(fetch(), std::nullopt) << "missing at";
    body = "not json";
    EXPECT_EQ(fetch(), std::nullopt);
    // A valid body again, so in the next two checks only the status can be the cause.
    serve(1, "T", nowMs);
    status = QHttpServerResponse::StatusCode::NoContent;
    EXPECT_EQ(fetch(), std::nullopt) << "204";
    status = QHttpServerResponse::StatusCode::InternalServerError;
    EXPECT_EQ(fetch(), std::nullopt) << "500";
    const int before = requests;
    EXPECT_EQ(runTask(Announcement::fetch(QString(), *defaults, http)), std::nullopt);
    EXPECT_EQ(runTask(Announcement::fetch("bad host/with space", *defaults, http)), std::nullopt);
    EXPECT_EQ(requests, before) << "no request without a valid host";
}

TEST_F(AnnouncementTest, SeenMarkNeverGoesDown)
{
    Announcement::markSeen(5, *defaults);
    EXPECT_EQ(defaults->integerStrict(Announcement::seenKey()), 5);
    // A mark above the id stays, so marking an older notice late can't make a newer one due again.
    defaults->set(Announcement::seenKey(), 9);
    Announcement::markSeen(5, *defaults);
    EXPECT_EQ(defaults->integerStrict(Announcement::seenKey()), 9);
}

} // namespace
