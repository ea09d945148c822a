// Release notes and What's New: what is shown after an update and on
// request, against a local HTTPS stand-in of the maker's site.
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/maker/FakeMakerService.h"
#include "ui/updates/WhatsNew.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>

using namespace qb;
using namespace qb::test;
using Tag = ReleaseNotes::Item::Tag;

namespace {

// Writes a feed with the versions in the order given, so callers list the newest first. Each
// release has the same three items, one for each case of the tag: capitals, none at all, and small
// letters. For "1.5" and "1.4" the dates are March 1 and March 2.
QByteArray notes(const QStringList &versions)
{
    QByteArray out = R"({"releases":[)";
    for (qsizetype i = 0; i < versions.size(); ++i) {
        // JSON allows no trailing comma, so the separator goes before every release but the first.
        if (i)
            out += ',';
        out += R"({"version":")" + versions[i].toUtf8() + R"(","date":"March )" + QByteArray::number(i + 1) +
               R"(","items":[{"tag":"NEW","text":"Something new"},{"text":"Untagged"},{"tag":"fixed","text":"A fix"}]})";
    }
    return out + "]}";
}

// Reads through decode() without a check, so it is only for feeds that decode() accepts. Refused
// feeds are tested on decode() directly.
QList<ReleaseNotes::Release> releases(const QStringList &versions)
{
    return ReleaseNotes::decode(notes(versions))->releases;
}

// Keeps only the versions, so one comparison covers both which releases were chosen and their
// order.
QStringList versionsOf(const QList<ReleaseNotes::Release> &list)
{
    QStringList v;
    for (const auto &r : list)
        v << r.version;
    return v;
}

class WhatsNewTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the defaults file is placed under root().
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        prefs = std::make_unique<MailPreferences>(*defaults);
    }
    // The controller gets a plain pointer to the preferences, so it must not outlive the fixture.
    // Controllers held in a test body are gone before the fixture's members are. Without a site no
    // host is passed on, which stands for a build that has no feed.
    std::unique_ptr<WhatsNewController> controller(const QString &version, bool withSite = true)
    {
        return std::make_unique<WhatsNewController>(QStringLiteral("Quillbox"), version, withSite ? site.host() : QString(),
                                                    prefs.get(), http);
    }
    // contains() on this list matches whole label texts. "1.5" therefore finds a version header
    // but not the title "What's New in Quillbox 1.5".
    static QStringList labels(QWidget *w)
    {
        QStringList t;
        for (auto *l : w->findChildren<QLabel *>())
            t << l->text();
        return t;
    }
    FakeMakerService site{true};
    std::shared_ptr<TrustingHTTPClient> http = std::make_shared<TrustingHTTPClient>();
    // Declared before the preferences, which are built on it, so that it is destroyed after them.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
};

} // namespace

TEST(ReleaseNotes, TagsAndTheReleasesSinceTheLastSeen)
{
    const auto list = releases({"1.5", "1.4"});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].items[0].tag, Tag::new_) << "any letter case";
    EXPECT_EQ(list[0].items[1].tag, Tag::changed) << "none counts as changed";
    EXPECT_EQ(list[0].items[2].tag, Tag::fixed);
    EXPECT_FALSE(ReleaseNotes::decode(R"({"releases":[{"version":"1","items":[]}]})")) << "a missing date spoils it all";
    // An item without text makes the whole feed fail, like the missing date above.
    EXPECT_FALSE(ReleaseNotes::decode(R"({"releases":[{"version":"1","date":"x","items":[{"tag":"new"}]}]})"));
    // A tag that is not a string and an unknown key are both tolerated, so a feed can grow without
    // breaking the reader.
    EXPECT_TRUE(ReleaseNotes::decode(R"({"releases":[{"version":"1","date":"x","items":[{"tag":7,"text":"t"}]}],"more":1})"));

    const auto five = releases({"1.5", "1.4", "1.3", "1.2", "1.1"});
    // The running version is included and the last seen one is not: 1.5, 1.4 and 1.3 come back,
    // 1.2 does not.
    EXPECT_EQ(versionsOf(WhatsNewCheck::unseenReleases(five, "1.5", "1.2")), (QStringList{"1.5", "1.4", "1.3"}));
    const auto seven = releases({"1.6", "1.5", "1.4", "1.3", "1.2", "1.1", "1.0"});
    // Six releases are newer than 1.0, but only the newest four are returned.
    EXPECT_EQ(versionsOf(WhatsNewCheck::unseenReleases(seven, "1.6", "1.0")), (QStringList{"1.6", "1.5", "1.4", "1.3"}));
    // The running version 2.0 is not in the feed, so nothing is returned, although six releases
    // are newer than the last seen.
    EXPECT_TRUE(WhatsNewCheck::unseenReleases(seven, "2.0", "1.0").isEmpty());
}

TEST_F(WhatsNewTest, OnceAfterAnUpdateAndNeverOnANewInstallation)
{
    site.answer(QStringLiteral("/releases.json"), {200, notes({"1.5", "1.4", "1.3", "1.2", "1.1"})});
    auto c = controller(QStringLiteral("1.5"));
    // No version has been seen yet, which marks a new installation. The check records the running
    // version and stops before it asks the site.
    runTask(c->checkAfterLaunch());
    EXPECT_FALSE(c->window());
    EXPECT_EQ(prefs->lastSeenVersion(), QStringLiteral("1.5"));
    EXPECT_TRUE(site.requests().isEmpty()) << "a new installation fetches nothing";
    runTask(c->checkAfterLaunch());
    EXPECT_TRUE(site.requests().isEmpty()) << "the same version fetches nothing";

    // Going back to 1.2 plays an update from 1.2 to 1.5 without a second controller.
    prefs->setLastSeenVersion(QStringLiteral("1.2"));
    runTask(c->checkAfterLaunch());
    ASSERT_TRUE(c->window());
    EXPECT_TRUE(labels(c->window()).contains(QStringLiteral("What's New in Quillbox 1.5")));
    EXPECT_TRUE(labels(c->window()).contains(QStringLiteral("1.3")));
    EXPECT_FALSE(labels(c->window()).contains(QStringLiteral("1.2")));
    EXPECT_EQ(prefs->lastSeenVersion(), QStringLiteral("1.5"));

    // Offline, or the site fails: nothing shown, the old version kept for the next launch.
    for (const int status : {404, 500}) {
        // The version is set again in each round, so that each status starts from an update still
        // to be shown.
        prefs->setLastSeenVersion(QStringLiteral("1.4"));
        site.answer(QStringLiteral("/releases.json"), {status, "{}"});
        // The window of the successful check is still open. It has to go first, or the expectation
        // below could not tell whether this check opened one.
        c->closeWindow();
        runTask(c->checkAfterLaunch());
        EXPECT_FALSE(c->window());
        EXPECT_EQ(prefs->lastSeenVersion(), QStringLiteral("1.4"));
    }
    // Notes without the running version: nothing shown, the version recorded.
    site.answer(QStringLiteral("/releases.json"), {200, notes({"1.4"})});
    // The last seen version is still 1.4 from the loop. This time the site does answer, so the
    // check counts as done and 1.5 is recorded, unlike after a failure.
    runTask(c->checkAfterLaunch());
    EXPECT_FALSE(c->window());
    EXPECT_EQ(prefs->lastSeenVersion(), QStringLiteral("1.5"));
}

TEST_F(WhatsNewTest, OnRequestEveryReleaseOrTheFailureInOneWindow)
{
    site.answer(QStringLiteral("/releases.json"), {200, notes({"1.5"})});
    auto c = controller(QStringLiteral("1.5"));
    runTask(c->showNotes());
    ASSERT_TRUE(c->window());
    // Kept to compare with the next window: a second request replaces the window instead of
    // bringing the old one back.
    QWidget *first = c->window();
    EXPECT_FALSE(labels(first).contains(QStringLiteral("1.5"))) << "one release shows no version header";
    EXPECT_TRUE(first->findChild<QAbstractButton *>(QStringLiteral("openInBrowser")));
    runTask(c->showNotes());
    EXPECT_NE(c->window(), first);
    // The notes of 1.5 have been on screen twice by now, and still no version is recorded. Only
    // the check after launch writes it.
    EXPECT_FALSE(prefs->lastSeenVersion()) << "a request changes nothing";

    site.answer(QStringLiteral("/releases.json"), {500, "{}"});
    runTask(c->showNotes());
    EXPECT_TRUE(labels(c->window()).contains(QStringLiteral("Couldn't load the release notes. Check your connection.")));
    // An empty list is a valid answer and has its own words, apart from those for a failed
    // request.
    site.answer(QStringLiteral("/releases.json"), {200, R"({"releases":[]})"});
    runTask(c->showNotes());
    EXPECT_TRUE(labels(c->window()).contains(QStringLiteral("No release notes yet.")));

    auto withoutSite = controller(QStringLiteral("1.5"), false);
    runTask(withoutSite->showNotes());
    ASSERT_TRUE(withoutSite->window());
    // No feed in this build: nothing to blame on the connection.
    EXPECT_TRUE(labels(withoutSite->window()).contains(QStringLiteral("Release notes aren't available in this build.")));
    // With no site there is no page to open, so the button is left out.
    EXPECT_FALSE(withoutSite->window()->findChild<QAbstractButton *>(QStringLiteral("openInBrowser")));
    auto *done = withoutSite->window()->findChild<QAbstractButton *>(QStringLiteral("whatsNewDone"));
    ASSERT_TRUE(done);
    // The click alone must close the window: window() is read right after it, with no wait.
    done->click();
    EXPECT_FALSE(withoutSite->window());
}
