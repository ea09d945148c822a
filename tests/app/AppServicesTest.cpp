#include "AppTestSupport.h"
#include "app/AppServices.h"
#include "app/StoreLink.h"
#include "contacts/ContactBook.h"
#include "core/AppLock.h"
#include "mail/store/MailStore.h"
#include "mail/store/Notices.h"
#include "notch/NotchAlerts.h"
#include "system/NewMailAlerts.h"
#include "ai/ReplySuggestions.h"
#include "mail/database/MailCache.h"
#include "mail/service/ImapMailService.h"
#include "organizer/Organizer.h"
#include "app/crash/CrashTrail.h"
#include "platform/updater/FeedUpdater.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/MailPreferences.h"
#include "telemetry/Analytics.h"
#include "platform/network/HTTPClient.h"
#include "telemetry/ErrorReports.h"
#include "tracking/MailTracker.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "ui/accounts/AccountSheet.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/KitLook.h"
#include "ui/kit/Motion.h"


#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace qb::test {

using AppServicesTest = ShellTest;

TEST_F(AppServicesTest, MadeAloneTheyShowNothingAndShareWhatTheyWereGiven)
{
    // Earlier tests of this process may leave the web views' warm pool and
    // its menus behind: only what the services make counts.
    const auto before = QApplication::topLevelWidgets();
    AppServices services({AppConfig{}, defaults.get(), secrets, nullptr, nullptr});
    EXPECT_EQ(QApplication::topLevelWidgets(), before);
    EXPECT_EQ(services.secrets, secrets);
    ASSERT_TRUE(services.http);
    EXPECT_EQ(services.mailService->transport, services.http);
    EXPECT_EQ(services.mailService->remoteIDs, services.remoteIDs);
    EXPECT_EQ(services.templateFiles, services.organizer->templateFiles());
    // The mail service reads the preferences over the given defaults.
    services.preferences->setUsesGraphAPI(false);
    EXPECT_FALSE(services.mailService->usesGraphAPI());
    EXPECT_FALSE(MailPreferences(*defaults).usesGraphAPI());
    // The mail store is theirs, with its link and the one contact book over
    // it and the address book.
    ASSERT_TRUE(services.store);
    EXPECT_EQ(services.storeLink->store(), services.store.get());
    EXPECT_EQ(services.contacts->store(), services.store.get());
    EXPECT_EQ(services.contacts->addressBook(), services.addressBook.get());
    EXPECT_TRUE(services.lock && services.newMailAlerts && services.notch && services.replySuggestions);
}

// The settings file that finds the disk full is said on the window's error
// line with the mail's, and so is its end.
TEST_F(AppServicesTest, TheSettingsSayAFullDiskOnTheStoresErrorLine)
{
    AppServices services({AppConfig{}, defaults.get(), secrets, nullptr, nullptr});
    emit defaults->diskFullChanged(true);
    EXPECT_EQ(services.store->notices().lastError(), Notices::diskFullText());
    emit defaults->diskFullChanged(false);
    EXPECT_FALSE(services.store->notices().lastError());
    EXPECT_FALSE(services.store->notices().diskIsFull());
}

// The sign-in clients are settings of the build: the Google client's id
// and, for a "Desktop app" client, its secret reach the mail service and
// the account sheet.
TEST_F(AppServicesTest, TheBuildsSignInClientsReachTheMailServiceAndTheAccountSheet)
{
    const AppConfig config = AppConfig::fromInfo({{QStringLiteral("CFBundleName"), QStringLiteral("Quillbox")},
                                                  {QStringLiteral("QuillboxGoogleClientID"), QStringLiteral("g.apps.example")},
                                                  {QStringLiteral("QuillboxGoogleClientSecret"), QStringLiteral(" desktop-secret ")},
                                                  {QStringLiteral("QuillboxMicrosoftClientID"), QStringLiteral("m-1")}});
    EXPECT_EQ(config.googleClientSecret, QStringLiteral("desktop-secret"));
    EXPECT_TRUE(AppConfig::buildInfo().contains(QStringLiteral("QuillboxGoogleClientSecret")));
    AppServices services({config, defaults.get(), secrets, nullptr, nullptr});
    EXPECT_EQ(services.mailService->googleClientID, QStringLiteral("g.apps.example"));
    EXPECT_EQ(services.mailService->googleClientSecret, QStringLiteral("desktop-secret"));
    const AccountSheetConfig sheet = accountSheetConfig(config);
    EXPECT_EQ(sheet.appName, QStringLiteral("Quillbox"));
    EXPECT_EQ(sheet.googleClientID, QStringLiteral("g.apps.example"));
    EXPECT_EQ(sheet.googleClientSecret, QStringLiteral("desktop-secret"));
    EXPECT_EQ(sheet.microsoftClientID, QStringLiteral("m-1"));
}

// The crash trail and the error reports keep to the given defaults, and
// reports reach the given analytics whatever the usage-data choice.
TEST_F(AppServicesTest, ReportsGoToTheGivenAnalyticsAndTheTrailIsCurrent)
{
    Analytics analytics;
    analytics.serviceAddress = QStringLiteral("https://analytics.invalid/");
    analytics.startTimer = [](std::chrono::milliseconds, std::function<void()>) { return std::function<void()>([] {}); };
    AppServices::Environment env{AppConfig{}, defaults.get(), secrets, nullptr, nullptr};
    env.analytics = &analytics;
    AppServices services(std::move(env));
    EXPECT_EQ(services.analytics, &analytics);
    EXPECT_EQ(CrashTrail::current(), services.crashTrail.get());
    EXPECT_FALSE(services.crashTrailStore);
    EXPECT_FALSE(services.errorReportsStore);
    EXPECT_EQ(services.crashTrail->defaultsStore(), defaults.get());
    ASSERT_TRUE(services.errorReports->send);
    services.errorReports->send(QStringLiteral("$exception"), {});
    ASSERT_EQ(analytics.queue().size(), 1);
    EXPECT_TRUE(analytics.queue().first().always);
    // The tracker is there, routed only once tracking is installed.
    ASSERT_TRUE(services.tracker);
    EXPECT_FALSE(services.tracker->route);
}

// Given no analytics, the services make a client of their own that sends
// through their one HTTP client.
TEST_F(AppServicesTest, TheirOwnAnalyticsSendThroughTheirHTTPClient)
{
    struct Answering : HTTPClient {
        QCoro::Task<HTTPResponse> send(HTTPRequest request) override
        {
            urls.append(request.request.url());
            HTTPResponse response;
            response.status = 200;
            co_return response;
        }
        QList<QUrl> urls;
    };
    const auto http = std::make_shared<Answering>();
    AppServices services({AppConfig{}, defaults.get(), secrets, http, nullptr});
    ASSERT_TRUE(services.ownAnalytics);
    EXPECT_EQ(services.analytics, services.ownAnalytics.get());
    Analytics &client = *services.analytics;
    client.serviceAddress = QStringLiteral("https://analytics.invalid/");
    client.enqueue(QStringLiteral("$exception"), {}, true);
    runTask(client.flush());
    ASSERT_EQ(http->urls.size(), 1);
    EXPECT_EQ(http->urls.first().host(), QStringLiteral("analytics.invalid"));
    EXPECT_TRUE(client.queue().isEmpty());
}

// The updater: the given one; else the own feed, only where the build has
// an update key.
TEST_F(AppServicesTest, TheUpdaterIsTheGivenOneElseTheFeedOfABuildWithAKey)
{
    struct Case {
        const char *name;
        bool hasKey;
        bool given;
        bool ownFeed;
    };
    const Case cases[] = {
        {"no key", false, false, false},
        {"a key", true, false, true},
        {"a key and an updater given", true, true, false},
        {"an updater given", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config;
        if (c.hasKey)
            config.updatePublicKey = QStringLiteral("a key");
        QuietUpdater given;
        AppServices::Environment env{config, defaults.get(), secrets, nullptr, nullptr};
        if (c.given)
            env.updater = &given;
        AppServices services(std::move(env));
        EXPECT_EQ(bool(services.ownUpdater), c.ownFeed);
        Updater *expected = c.given ? static_cast<Updater *>(&given) : services.ownUpdater.get();
        EXPECT_EQ(services.updater, expected);
    }
}

// The tracker is made over the mail database the services were given, and
// finds the mail it tracks there.
TEST_F(AppServicesTest, TheTrackerReadsTheGivenMailDatabase)
{
    const QString path = QDir(root()).filePath(QStringLiteral("Mail"));
    {
        MailCache cache(path, false);
        MailTracker::Tracked tracked;
        tracked.id = QStringLiteral("0123456789abcdef0123456789abcdef");
        tracked.subject = QStringLiteral("Plans");
        tracked.sentAt = Date::now();
        ASSERT_TRUE(cache.saveLaterBlocking(tracked, MailCache::LaterKind::tracked, tracked.id));
    }
    AppServices services({AppConfig{}, defaults.get(), secrets, nullptr,
                          [path] { return std::make_unique<MailCache>(path, false); }});
    ASSERT_EQ(services.tracker->tracked().size(), 1);
    EXPECT_EQ(services.tracker->tracked().first().subject, QStringLiteral("Plans"));
}

// The views' look (text size, motion switch, palette) is the services' own,
// over their defaults, installed for their life: the one before comes back
// after, and the state's appearance sets the palette the views read.
TEST_F(AppServicesTest, TheyInstallTheLookTheViewsReadOverTheirDefaults)
{
    AppTextSize *sizeBefore = AppTextSize::installed();
    MotionSettings *motionBefore = MotionSettings::installed();
    PaletteChoices *paletteBefore = PaletteChoices::installed();
    {
        AppServices services({AppConfig{}, defaults.get(), secrets, nullptr, nullptr});
        ASSERT_TRUE(services.look);
        EXPECT_EQ(AppTextSize::installed(), &services.look->textSize());
        EXPECT_EQ(MotionSettings::installed(), &services.look->motion());
        EXPECT_EQ(PaletteChoices::installed(), &services.look->palette());
        defaults->set(QStringLiteral("appTextScale"), 1.2);
        defaults->set(QStringLiteral("reducesAnimations"), true);
        EXPECT_EQ(AppTextSize::current().scale(), 1.2);
        EXPECT_TRUE(MotionSettings::current().reducesAnimations());
    }
    EXPECT_EQ(AppTextSize::installed(), sizeBefore);
    EXPECT_EQ(MotionSettings::installed(), motionBefore);
    EXPECT_EQ(PaletteChoices::installed(), paletteBefore);

    auto &s = makeState();
    EXPECT_EQ(PaletteChoices::installed(), &s.services().look->palette());
    s.preferences().setUsesCustomColors(true);
    s.preferences().setAccent(AccentChoice::teal);
    s.appearance().setPreferences(&s.preferences());
    s.appearance().apply();
    EXPECT_EQ(s.services().look->palette().accent(), AccentChoice::teal);
}

TEST_F(AppServicesTest, TheStateAnswersWithItsServices)
{
    auto &s = makeState();
    EXPECT_EQ(&s.preferences(), s.services().preferences.get());
    EXPECT_EQ(&s.mailService(), s.services().mailService.get());
    EXPECT_EQ(&s.organizer(), s.services().organizer.get());
    EXPECT_EQ(s.aiSettings(), s.services().aiSettings);
    EXPECT_EQ(s.secrets(), secrets);
    EXPECT_EQ(&s.tracker(), s.services().tracker.get());
    EXPECT_EQ(&s.analytics(), s.services().analytics);
    EXPECT_EQ(&s.crashTrail(), s.services().crashTrail.get());
    EXPECT_EQ(&s.errorReports(), s.services().errorReports.get());
}

} // namespace qb::test
