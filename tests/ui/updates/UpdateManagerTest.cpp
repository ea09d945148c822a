// The update manager's states over a scripted updater, with timers and
// the clock in the test's hands.
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/updates/UpdateManager.h"

#include <QDir>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;
using Stage = UpdateManager::ButtonStage;

namespace {

// Notes each call and does nothing else. The tests play the updater's side: they set `busy` and
// report events through delegate() by hand.
class ScriptedUpdater : public Updater {
public:
    bool downloads = false;
    bool busy = false;
    QStringList calls;
    bool automaticallyDownloads() const override { return downloads; }
    // Goes into the log as well as the flag; a test that sets `downloads` directly leaves no
    // entry.
    void setAutomaticallyDownloads(bool on) override
    {
        downloads = on;
        calls << QStringLiteral("download %1").arg(on);
    }
    void setAutomaticallyChecks(bool on) override { calls << QStringLiteral("checks %1").arg(on); }
    bool isBusy() const override { return busy; }
    void checkInBackground() override { calls << QStringLiteral("background"); }
    void checkForInformation() override { calls << QStringLiteral("probe"); }
    void checkByUser() override { calls << QStringLiteral("user"); }
};

// A timer that goes off only when a test calls fire(). The list and the cancel function handed to
// the manager share it, so a cancellation shows in the list.
struct Timer {
    std::chrono::milliseconds wait;
    std::function<void()> fire;
    bool cancelled = false;
};

class ManagerTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath(QStringLiteral("d.json")));
        // Starts no real timer: it records the wait and returns the function that cancels it.
        hooks.startTimer = [this](std::chrono::milliseconds wait, std::function<void()> fire) -> std::function<void()> {
            auto t = std::make_shared<Timer>(Timer{wait, std::move(fire)});
            timers.append(t);
            return [t] { t->cancelled = true; };
        };
        // The hooks read the fixture's fields at each call, so a test can change `clock` or
        // `quietly` after the manager is made.
        hooks.now = [this] { return clock; };
        hooks.canInstallQuietly = [this] { return quietly; };
        hooks.alert = [this](const QString &m, const QString &i) { alerts << m + " | " + i; };
        hooks.bringToFront = [this] { ++fronts; };
    }
    std::unique_ptr<UpdateManager> make(bool configured = true, bool starts = true)
    {
        return std::make_unique<UpdateManager>(configured, &updater, starts, defaults.get(), hooks);
    }
    // Fires the waiting timer that waits `wait`.
    void fire(std::chrono::milliseconds wait)
    {
        // Picks the oldest live timer with exactly this wait. The clock doesn't move, so tests
        // advance it themselves where the time matters.
        for (const auto &t : std::as_const(timers))
            if (!t->cancelled && t->wait == wait) {
                // Marked before it runs, so a timer goes off once. The return after it matters
                // too: the callback may start timers, which appends to the list being walked.
                t->cancelled = true;
                t->fire();
                return;
            }
        ADD_FAILURE() << "no timer of " << wait.count() << " ms";
    }
    // Lets the events handed to a task after the updater's call run.
    static void settle() { QCoreApplication::processEvents(); }

    ScriptedUpdater updater;
    std::unique_ptr<UserDefaults> defaults;
    UpdateManager::Hooks hooks;
    QList<std::shared_ptr<Timer>> timers;
    // A fixed start, moved only by the tests, which makes every age and delay exact.
    QDateTime clock = QDateTime(QDate(2025, 3, 4), QTime(9, 0), Qt::UTC);
    bool quietly = true;
    QStringList alerts;
    int fronts = 0;
};

} // namespace

TEST_F(ManagerTest, WithoutAnUpdateKeyNothingRunsAndTheUserIsToldPlainly)
{
    // Two ways to end up without a controller: no configuration, and an updater that doesn't
    // start. Both have to behave alike.
    for (const auto &[configured, starts] : {std::pair{false, true}, std::pair{true, false}}) {
        alerts.clear();
        auto m = make(configured, starts);
        EXPECT_FALSE(m->hasController());
        EXPECT_EQ(m->menuTitle(), QStringLiteral("Check for Updates…"));
        m->look(true);
        m->checkForUpdates();
        EXPECT_TRUE(updater.calls.isEmpty());
        // Exactly one alert after two calls: look() stays silent and checkForUpdates() speaks.
        ASSERT_EQ(alerts.size(), 1);
        // Nothing a person who got this copy could act on, no developer's instruction.
        EXPECT_FALSE(alerts.first().contains(QStringLiteral("scripts/")));
        EXPECT_FALSE(alerts.first().contains(QStringLiteral("Run ")));
        EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("This copy of Quillbox doesn't update itself")));
    }
}

TEST_F(ManagerTest, LooksComeOnTheirOwnCadence)
{
    auto m = make();
    // Making the manager switches the automatic checks on and does not look yet.
    EXPECT_EQ(updater.calls, (QStringList{"checks 1"}));
    m->becameActive();
    EXPECT_EQ(updater.calls.last(), QStringLiteral("probe")) << "the first activation probes at once";
    updater.calls.clear();
    clock = clock.addSecs(30);
    fire(30s);
    EXPECT_TRUE(updater.calls.isEmpty()) << "the last look is younger than an hour";
    // 30 + 570 seconds make 600 since the probe, which is still too soon for an activation; the
    // 300 added below make 900, and that is enough.
    clock = clock.addSecs(570);
    m->becameActive();
    EXPECT_TRUE(updater.calls.isEmpty()) << "10 minutes after a look";
    clock = clock.addSecs(300);
    m->becameActive();
    EXPECT_EQ(updater.calls, QStringList{QStringLiteral("probe")}) << "15 minutes after";
    updater.calls.clear();
    updater.busy = true;
    // Two hours on, the last look is old enough for both the hourly timer and an activation, so
    // only `busy` can hold them back.
    clock = clock.addSecs(7200);
    fire(3600s);
    m->becameActive();
    EXPECT_TRUE(updater.calls.isEmpty()) << "a busy updater is left alone";
    // The updater's own background checks only while it may download.
    EXPECT_FALSE(updater.delegate().mayCheck(UpdateCheck::background));
    EXPECT_TRUE(updater.delegate().mayCheck(UpdateCheck::information));
    EXPECT_TRUE(updater.delegate().mayCheck(UpdateCheck::userInitiated));
}

TEST_F(ManagerTest, AQuietInstallGoesAvailableInstallingReady)
{
    auto m = make();
    updater.delegate().updateFound(QStringLiteral("1.6"));
    // The event is handed on as a task, so the stage doesn't change until the event loop has run.
    settle();
    EXPECT_EQ(m->buttonStage(), Stage::available);
    EXPECT_EQ(m->menuTitle(), QStringLiteral("Update Available…"));

    // Asked while the updater is busy: the install waits for the end of that cycle.
    updater.busy = true;
    updater.calls.clear();
    m->installAvailableUpdate();
    EXPECT_EQ(m->buttonStage(), Stage::installing);
    EXPECT_TRUE(m->installWaits());
    EXPECT_TRUE(updater.calls.isEmpty());
    // `busy` is cleared before the end of the cycle is reported, as the waiting install may start
    // once the updater is free. It does so through a timer of 2 seconds.
    updater.busy = false;
    updater.delegate().cycleFinished(UpdateCheck::information);
    settle();
    fire(2s);
    EXPECT_EQ(updater.calls, (QStringList{"download 1", "background"})) << "automatic download for this one install";
    // The note in the defaults outlives the process, so an install cut short can be undone at the
    // next start.
    EXPECT_TRUE(defaults->boolLenient(QStringLiteral("updateInstallsOnce")));

    // Staged 0.4 s after the download began: ready 1.1 s later.
    updater.delegate().downloadBegins(QStringLiteral("1.6"));
    settle();
    // 400 ms have passed and 1100 are left: "installing" stays in view for 1.5 seconds even if
    // staging is quicker.
    clock = clock.addMSecs(400);
    bool installed = false;
    // Answered directly, since the updater needs the return value; the checks below therefore need
    // no settle().
    EXPECT_TRUE(updater.delegate().willInstallAtQuit(QStringLiteral("1.6"), [&] { installed = true; }));
    EXPECT_FALSE(defaults->contains(QStringLiteral("updateInstallsOnce"))) << "installs once: undone when staged";
    EXPECT_FALSE(updater.downloads);
    EXPECT_EQ(m->buttonStage(), Stage::installing);
    fire(1100ms);
    EXPECT_EQ(m->buttonStage(), Stage::ready);
    EXPECT_EQ(m->menuTitle(), QStringLiteral("Restart to Update"));
    m->checkForUpdates();
    EXPECT_TRUE(installed) << "the menu's action installs and restarts";
}

TEST_F(ManagerTest, AFailedQuietDownloadOffersTheUpdateAgain)
{
    // Set before the manager is made, as if the user had chosen automatic installs earlier.
    updater.downloads = true;
    auto m = make();
    EXPECT_TRUE(m->installsByItself());
    updater.delegate().updateFound(QStringLiteral("1.6"));
    settle();
    EXPECT_FALSE(m->buttonStage()) << "installing by itself: a known update shows no button";
    EXPECT_EQ(m->menuTitle(), QStringLiteral("Update Available…"));
    EXPECT_TRUE(m->downloadsAfterLook());
    updater.delegate().cycleFinished(UpdateCheck::information);
    settle();
    updater.calls.clear();
    // The download is a background check of its own, started 2 seconds after the cycle that found
    // the update.
    fire(2s);
    EXPECT_EQ(updater.calls, QStringList{QStringLiteral("background")});
    updater.delegate().downloadBegins(QStringLiteral("1.6"));
    settle();
    EXPECT_EQ(m->buttonStage(), Stage::installing);
    updater.delegate().downloadFailed();
    settle();
    EXPECT_EQ(m->buttonStage(), Stage::available);
    EXPECT_TRUE(m->quietDownloadFailed());
    // Staged late: shown ready at once.
    m->installAvailableUpdate();
    // 3 seconds is past the 1.5 that "installing" is kept in view, so no timer has to fire before
    // "ready".
    clock = clock.addSecs(3);
    updater.delegate().willInstallAtQuit(QStringLiteral("1.6"), [] {});
    EXPECT_EQ(m->buttonStage(), Stage::ready);
    // A click in the ready stage without an action does nothing more; no update found changes no stage.
    updater.delegate().noUpdateFound();
    settle();
    EXPECT_EQ(m->buttonStage(), Stage::ready);
    EXPECT_FALSE(m->updateAvailable());
}

TEST_F(ManagerTest, InstallsOnceLeftOverIsUndoneAtStartAndTheSwitchClearsTheAlertTime)
{
    // The state left by a run that ended between asking for a one-time install and staging it:
    // automatic download on, and the note that it was only meant for once.
    updater.downloads = true;
    defaults->set(QStringLiteral("updateInstallsOnce"), true);
    auto m = make();
    EXPECT_FALSE(updater.downloads);
    EXPECT_FALSE(m->installsByItself());
    // The note goes together with the setting; left behind, it would switch off at the next start
    // what the user may have turned on since.
    EXPECT_FALSE(defaults->contains(QStringLiteral("updateInstallsOnce")));

    // Can't be replaced quietly and the updater's window showed an update an hour ago: no follow-up...
    quietly = false;
    updater.delegate().willShowUpdate(false);
    // Makes sure there is a time to forget, so the check after switching on means something.
    ASSERT_TRUE(defaults->date(QStringLiteral("updateAlertShownAt")));
    clock = clock.addSecs(3600);
    m->setInstallsByItself(true);
    EXPECT_FALSE(defaults->contains(QStringLiteral("updateAlertShownAt"))) << "switching on forgets when it was shown";
    updater.delegate().updateFound(QStringLiteral("1.6"));
    settle();
    EXPECT_TRUE(m->downloadsAfterLook()) << "so the next update found is fetched after its cycle";
    // And a click on a button that can't install quietly opens the updater's own window.
    m->setInstallsByItself(false);
    updater.calls.clear();
    m->installAvailableUpdate();
    // With `quietly` false the request becomes a check by the user, and the app is brought to the
    // front once for the updater's window.
    EXPECT_EQ(updater.calls, QStringList{QStringLiteral("user")});
    EXPECT_EQ(fronts, 1);
}
