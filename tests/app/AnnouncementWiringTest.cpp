// The maker's announcement as the launch shows it: fetched once, held until
// the first run is done and the app is unlocked, then shown over the mail
// window in the server's words as plain text and marked seen.
#include "AppTestSupport.h"

#include "app/AnnouncementAlert.h"
#include "core/Announcement.h"
#include "core/AppLock.h"
#include "mail/settings/MailPreferences.h"
#include "platform/base/Json.h"
#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

using namespace qb;
using namespace qb::test;

namespace {

// The site's one announcement, without a network.
class SiteAnswers : public HTTPClient {
public:
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override
    {
        HTTPResponse response;
        // Requests for other paths get a 404 and are not recorded, so the count of urls is the
        // count of announcement fetches alone.
        if (request.request.url().path() != QLatin1String("/api/announcement")) {
            response.status = 404;
            co_return response;
        }
        urls.append(request.request.url());
        response.status = 200;
        // Written out at the time of the request, so the announcement must be set before the app
        // is launched.
        response.body = json::serialize(announcement.toJson());
        co_return response;
    }
    Announcement announcement;
    QList<QUrl> urls;
};

class AnnouncementWiringTest : public ShellTest {
protected:
    // Everything the launch reads is put in place first: the preference, the site's answer and the
    // environment. The site is shared with the test, which can still look at its urls once the app
    // has it.
    AppDelegate &launch(bool onboarded)
    {
        {
            // This object lives only for the write; the app then reads the value from the same
            // defaults.
            MailPreferences prefs(*defaults);
            prefs.setHasCompletedOnboarding(onboarded);
        }
        // Title and text hold markup on purpose, to be shown as written. The time is now, in
        // milliseconds.
        site->announcement = {7, QStringLiteral("<b>Big</b> news"),
                              QStringLiteral("<a href=\"https://evil.example\">click</a><img src=x>"),
                              Date::now().secondsSince1970() * 1000};
        auto env = environment();
        // The .invalid ending is reserved and belongs to no real host, so the address can only be
        // answered by the fake client.
        env.config.siteHost = QStringLiteral("site.invalid");
        env.http = site;
        delegate = std::make_unique<AppDelegate>(std::move(env), std::make_unique<ManualSystemEvents>(),
                                                 std::make_unique<ManualNetworkPathSource>());
        watch(delegate->appState());
        delegate->launch();
        return *delegate;
    }
    // Finds the alert among all the widgets by its title, and only if it is visible. Null means
    // that it is not on screen, which is what the tests wait on.
    QMessageBox *shownAlert() const
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == site->announcement.title)
                return box;
        return nullptr;
    }
    // Read from the stored defaults themselves; nullopt means that no mark has been written.
    std::optional<qint64> seenMark() const { return defaults->integerStrict(Announcement::seenKey()); }

    std::shared_ptr<SiteAnswers> site = std::make_shared<SiteAnswers>();
};

} // namespace

TEST_F(AnnouncementWiringTest, ADueAnnouncementWaitsForTheFirstRunThenShowsOverTheMailWindowOnce)
{
    AppDelegate &d = launch(false);
    // The fetch does not wait for the first run to end; only the showing does.
    ASSERT_TRUE(waitUntil([&] { return !site->urls.isEmpty(); }));
    EXPECT_EQ(site->urls.first(), QUrl(QStringLiteral("https://site.invalid/api/announcement")));
    // Past the fetch's answer and the turn it was handed on.
    waitPastPostedEvents();
    EXPECT_EQ(shownAlert(), nullptr) << "nothing over the first run";
    // An announcement held back must not count as seen, or it could be lost if the app quit before
    // it was shown.
    EXPECT_EQ(seenMark(), std::nullopt);

    // Changing the preference is enough to bring the held alert up, with no second launch or
    // fetch.
    d.appState().preferences().setHasCompletedOnboarding(true);
    ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; }));
    QMessageBox *box = shownAlert();
    EXPECT_EQ(box->informativeText(), site->announcement.text);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    ASSERT_FALSE(d.appState().surfaces().isEmpty());
    // The alert belongs to the mail window and blocks that window alone.
    EXPECT_EQ(box->parentWidget(), d.appState().surfaces().first()->window());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // The mark is the announcement's number, written when the alert is shown; nobody has pressed
    // OK yet.
    EXPECT_EQ(seenMark(), 7);
    EXPECT_EQ(site->urls.size(), 1) << "asked for once a launch";
    delete box;
}

TEST_F(AnnouncementWiringTest, ALockedAppShowsItOnlyOnceUnlocked)
{
    {
        // Set before the launch, so that the app starts out locked. The first run counts as done
        // here, which leaves the lock as the only thing to wait for.
        MailPreferences prefs(*defaults);
        prefs.setLocksApp(true);
    }
    AppDelegate &d = launch(true);
    ASSERT_TRUE(waitUntil([&] { return !site->urls.isEmpty(); }));
    ASSERT_TRUE(d.appState().lock().isLocked());
    waitPastPostedEvents();
    EXPECT_EQ(shownAlert(), nullptr) << "nothing over the lock";

    runTask(d.appState().lock().unlock());
    ASSERT_FALSE(d.appState().lock().isLocked());
    ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; }));
    delete shownAlert();
}

TEST(AnnouncementAlert, ShowsTheServersWordsAsPlainText)
{
    const Announcement a{1, "<b>Big</b> news", "<a href=\"https://evil.example\">click</a><img src=x>", 0};
    // Made without the app and without a parent, so the test owns the box.
    std::unique_ptr<QMessageBox> box(makeAnnouncementAlert(a));
    EXPECT_EQ(box->text(), a.title);
    EXPECT_EQ(box->informativeText(), a.text);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // A QLabel left to itself guesses the format and would render text that looks like HTML. The
    // count makes sure that the loop really met both the title and the text, since with no match
    // its check would pass unseen.
    int withText = 0;
    for (auto *label : box->findChildren<QLabel *>()) {
        if (label->text() == a.title || label->text() == a.text) {
            ++withText;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_EQ(withText, 2);
}
