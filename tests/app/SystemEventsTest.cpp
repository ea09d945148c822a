// Sleep, wake, network, activation and the screen lock reach the mail store
// and the app lock.
#include "AppTestSupport.h"

#include "core/AppLock.h"
#include "notch/NotchAlerts.h"
#include "notch/NotchGeometry.h"
#include "ui/reading/RawSourceWindow.h"
#include "mail/settings/MailPreferences.h"

#include <QGuiApplication>
#include <QLineEdit>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the delay a sleeping system grants. The flag it is given turns true only in the
// destructor, when the last shared pointer to the hold goes, so a test can tell the moment the app
// lets the sleep go on. It keeps a bare pointer, so the flag has to outlive it.
class Hold : public SleepDelay {
public:
    explicit Hold(bool *released) : m_released(released) {}
    ~Hold() override { *m_released = true; }

private:
    bool *m_released;
};

using SystemEventsTest = ShellTest;

} // namespace

TEST_F(SystemEventsTest, LaunchStartsTheStoreAndTheSources)
{
    auto &d = makeDelegate();
    d.launch();
    EXPECT_TRUE(systemEvents->isStarted());
    EXPECT_TRUE(networkSource->isStarted());
    EXPECT_EQ(d.appState().surfaces().size(), 1);
    // The sources have to be started by the time launch() returns; the mail service may hear of
    // its start later, so this one is waited for.
    ASSERT_TRUE(waitUntil([&] { return mail.calls.contains(QStringLiteral("start")); }));
}

TEST_F(SystemEventsTest, SleepWaitsForTheSessionsAndWakingResumes)
{
    auto &d = makeDelegate();
    d.launch();
    Gate reset;
    // Set before the sleep is announced, so that the sessions' reset stays unfinished until the
    // gate opens.
    mail.resetGate = &reset;
    bool released = false;
    // The test keeps no pointer to the hold itself. If the flag is still false after this line, it
    // is because the app holds a copy.
    emit systemEvents->willSleep(std::make_shared<Hold>(&released));
    EXPECT_TRUE(store().inboxWatches().isAway());
    ASSERT_TRUE(waitUntil([&] { return mail.calls.contains(QStringLiteral("resetSessionsForSleep")); }));
    // The sleep's reset was asked for and handled at once; what it queued has run.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_FALSE(released); // the system still waits
    reset.open();
    ASSERT_TRUE(waitUntil([&] { return released; }));

    // Forgets the calls of the launch and the sleep, so that the first call seen below is the
    // first one after waking.
    mail.calls.clear();
    emit systemEvents->didWake();
    EXPECT_FALSE(store().inboxWatches().isAway());
    EXPECT_TRUE(store().inboxWatches().cameBack());
    // Back before the watches resume.
    ASSERT_TRUE(waitUntil([&] { return !mail.calls.isEmpty(); }));
    EXPECT_EQ(mail.calls.first(), QStringLiteral("resume"));
}

TEST_F(SystemEventsTest, BecomingActiveResumesAnAwayStoreElseChecksWhatIsStale)
{
    auto &d = makeDelegate();
    d.launch();
    mail.calls.clear();
    emit systemEvents->sessionBecameActive();
    // Recorded calls carry their argument: this is the stale check asked for with 60.
    ASSERT_TRUE(waitUntil([&] { return mail.calls.contains(QStringLiteral("checkIfStale 60")); }));
    store().inboxWatches().goAway();
    mail.calls.clear();
    emit systemEvents->sessionBecameActive();
    ASSERT_TRUE(waitUntil([&] { return mail.calls.contains(QStringLiteral("resume")); }));
    // The list was emptied before the second activation, so this shows that resuming takes the
    // place of the stale check and doesn't come on top of it.
    EXPECT_FALSE(mail.calls.contains(QStringLiteral("checkIfStale 60")));
}

TEST_F(SystemEventsTest, ANetworkChangeResumesTheStore)
{
    auto &d = makeDelegate();
    d.launch();
    mail.calls.clear();
    NetworkPath path;
    path.interfaces = {QStringLiteral("eth0")};
    networkSource->report(path); // the baseline
    path.interfaces = {QStringLiteral("wlan0")};
    // Only the interface's name differs from the baseline, eth0 then wlan0, and that has to be
    // enough to resume.
    networkSource->report(path);
    ASSERT_TRUE(waitUntil([&] { return mail.calls.contains(QStringLiteral("resume")); }, 5s));
}

// Follows the count of prompts through one run: 1 at launch, refused; 2 when unlocked by hand; 3
// after the screen unlocks; 4 on activation after a spell in the background. A prompt too many or
// too few at one step upsets the counts after it.
TEST_F(SystemEventsTest, TheAppLockFollowsTheScreenLock)
{
    defaults->set(QStringLiteral("locksApp"), true);
    auto &d = makeDelegate();
    auto &lock = d.appState().lock();
    // A refusal keeps the app locked after the launch's prompt, which leaves the unlocking by hand
    // something to do.
    ownerCheck->answer = false;
    d.launch();
    // Locked from the start: it asks right after launch, once.
    ASSERT_TRUE(waitUntil([&] { return ownerCheck->asked == 1; }));
    ownerCheck->answer = true;
    runTask(lock.unlock()); // the user unlocks by hand
    EXPECT_EQ(ownerCheck->asked, 2);
    EXPECT_FALSE(lock.isLocked());

    // A text field being edited stops when the app locks.
    auto *field = new QLineEdit(d.appState().surfaces().first()->window());
    field->show();
    field->setFocus();
    emit systemEvents->screenLocked();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(d.isScreenLocked());
    EXPECT_FALSE(field->hasFocus());
    // No prompt while the screen is locked, even when the app becomes active.
    emit static_cast<QGuiApplication *>(QCoreApplication::instance())->applicationStateChanged(Qt::ApplicationActive);
    // That no prompt came can only be told once the queued work has had its turn.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(ownerCheck->asked, 2);
    emit systemEvents->screenUnlocked();
    ASSERT_TRUE(waitUntil([&] { return ownerCheck->asked == 3; }));
    EXPECT_FALSE(lock.isLocked());

    // In the background no prompt; it comes on activation, once per locking.
    active = false;
    // The app was unlocked just above, so the lock found below comes from these two session
    // signals.
    emit systemEvents->sessionResignedActive();
    emit systemEvents->sessionBecameActive();
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(ownerCheck->asked, 3);
    EXPECT_TRUE(lock.isLocked());
    active = true;
    emit static_cast<QGuiApplication *>(QCoreApplication::instance())->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return ownerCheck->asked == 4; }));
}

TEST_F(SystemEventsTest, LockingClosesTheTopPanelAndTheRawSourceWindows)
{
    defaults->set(QStringLiteral("locksApp"), true);
    auto &d = makeDelegate();
    auto &lock = d.appState().lock();
    ownerCheck->answer = true;
    d.launch();
    // Waits for the unlock as well as the prompt; otherwise the lock checked after the screen
    // locks could be the one left from launch.
    ASSERT_TRUE(waitUntil([&] { return ownerCheck->asked == 1 && !lock.isLocked(); }));

    RawSourceWindows::shared().open(QStringLiteral("Subject: Plans\r\n\r\nSee you"), QStringLiteral("m1"), QStringLiteral("Plans"));
    // Locking may delete the window or only hide it. The guarded pointer turns null in the first
    // case, so the check below accepts both and the final delete then does nothing.
    QPointer<RawSourceWindow> source = RawSourceWindows::shared().window(QStringLiteral("m1"));
    ASSERT_TRUE(source && source->isVisible());
    NotchAlerts *notch = d.appState().notch();
    ASSERT_TRUE(notch);
    notch->show(NotchAlerts::State::open, NotchGeometry(NotchScreen{QRectF(0, 0, 800, 600), QRectF(0, 30, 800, 570), 0}));
    ASSERT_TRUE(waitUntil([&] { return notch->state() == NotchAlerts::State::open; }));

    emit systemEvents->screenLocked();
    ASSERT_TRUE(lock.isLocked());
    // Checked with no wait: the panel has to close while the signal is being handled.
    EXPECT_EQ(notch->state(), NotchAlerts::State::closed);
    EXPECT_TRUE(!source || !source->isVisible());
    delete source.data();
}

// The counterpart of the lock tests: locksApp is not set here, so neither the screen lock nor a
// sleep may lock the app or ask for its owner.
TEST_F(SystemEventsTest, WithoutTheSettingNothingLocks)
{
    auto &d = makeDelegate();
    d.launch();
    emit systemEvents->screenLocked();
    bool released = false;
    emit systemEvents->willSleep(std::make_shared<Hold>(&released));
    EXPECT_FALSE(d.appState().lock().isLocked());
    // Past the launch's queued prompt too.
    ASSERT_TRUE(waitPastPostedEvents());
    EXPECT_EQ(ownerCheck->asked, 0);
}
