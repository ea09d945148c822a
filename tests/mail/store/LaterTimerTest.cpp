// The later timer on its own: sources of due items, retry moments, arming
// through the event loop, and one run of each source at a time, side by
// side, with a fake wall clock.

#include "mail/store/LaterTimer.h"
#include "platform/base/Clocks.h"
#include "platform/base/Wakeup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// A source of items due at given moments, by key; running it takes the due
// ones out (as delivering a send or waking a snooze does).
struct FakeLaterSource {
    // Has to be set before the source is asked anything, as both the due moment and the run go
    // through the timer to learn of retry moments.
    LaterTimer *timer = nullptr;
    QHash<QString, Date> items;
    QStringList ran;
    int runs = 0;
    // What each run returns; false tells the timer to drop this source.
    bool stays = true;
    std::function<QCoro::Task<void>()> during;   // runs inside each run

    // Both functions hold a pointer to this struct, so it must stay in place for as long as the
    // timer may call them. With no items the first one returns nothing, meaning there is nothing
    // to wait for.
    LaterTimer::Source source()
    {
        return {[this] {
                    std::optional<Date> earliest;
                    for (auto it = items.cbegin(); it != items.cend(); ++it) {
                        const Date d = timer->dueMoment(it.key(), it.value());
                        if (!earliest || d < *earliest)
                            earliest = d;
                    }
                    return earliest;
                },
                [this](Date now) { return run(now); }};
    }
    QCoro::Task<bool> run(Date now)
    {
        ++runs;
        // Waits before any item is looked at, so a test can hold a run open while its items are
        // still there.
        if (during)
            co_await during();
        // keys() returns a copy, so removing from the hash inside the loop is fine.
        for (const QString &key : items.keys()) {
            // An item due exactly now is taken; only later ones are left.
            if (timer->dueMoment(key, items.value(key)) > now)
                continue;
            ran.append(key);
            items.remove(key);
        }
        co_return stays;
    }
};

// The clock returns the member now, so time stands still unless a test moves it and every moment
// can be written as an offset from it. The sources get their timer before they are added to it.
class LaterTimerTest : public ::testing::Test {
protected:
    Date now = Date(800000000);
    LaterTimer timer;
    FakeLaterSource sends, snoozes;
    void SetUp() override
    {
        timer.clock = [this] { return now; };
        sends.timer = &timer;
        snoozes.timer = &timer;
        timer.addSource(sends.source());
        timer.addSource(snoozes.source());
    }
};

TEST_F(LaterTimerTest, TheNextMomentIsTheEarliestOfAllSourcesWithRetriesStandingIn)
{
    EXPECT_FALSE(timer.nextMoment());
    sends.items.insert(QStringLiteral("S1"), now.addingSeconds(300));
    snoozes.items.insert(QStringLiteral("acct|<a@x>"), now.addingSeconds(100));
    EXPECT_EQ(timer.nextMoment(), now.addingSeconds(100));
    // A retry moment replaces the item's own, later or sooner.
    timer.retryAt(QStringLiteral("acct|<a@x>"), now.addingSeconds(500));
    // The snooze moved from 100 to 500 seconds, so the send at 300 is now first.
    EXPECT_EQ(timer.nextMoment(), now.addingSeconds(300));
    timer.retryAt(QStringLiteral("S1"), now.addingSeconds(50));
    EXPECT_EQ(timer.nextMoment(), now.addingSeconds(50));
    timer.forgetRetry(QStringLiteral("S1"));
    EXPECT_EQ(timer.nextMoment(), now.addingSeconds(300));
    timer.clearRetries();
    // With every retry gone the snooze is back at its own 100 seconds, ahead of the send at 300.
    EXPECT_EQ(timer.nextMoment(), now.addingSeconds(100));
}

TEST_F(LaterTimerTest, ARunTakesOnlyTheDueItemsSourceBySourceAndArmsForTheRest)
{
    sends.items.insert(QStringLiteral("due"), now.addingSeconds(-1));
    sends.items.insert(QStringLiteral("retried"), now.addingSeconds(-1));
    sends.items.insert(QStringLiteral("later"), now.addingSeconds(3600));
    snoozes.items.insert(QStringLiteral("woken"), now);
    // Past due by its own moment, but the retry puts it 60 seconds ahead, so the run must leave it
    // alone.
    timer.retryAt(QStringLiteral("retried"), now.addingSeconds(60));
    runTask(timer.runDue());
    EXPECT_EQ(sends.ran, QStringList{QStringLiteral("due")});
    EXPECT_EQ(snoozes.ran, QStringList{QStringLiteral("woken")});
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(timer.isArmed());
    // Two sends are left, at 60 and 3600 seconds; the timer is armed for the nearer one.
    EXPECT_EQ(timer.nextMoment(), now.addingSeconds(60));
}

TEST_F(LaterTimerTest, NothingToWaitForLeavesItUnarmed)
{
    timer.arm();
    EXPECT_FALSE(timer.isArmed());
    runTask(timer.runDue());
    EXPECT_FALSE(timer.isArmed());
    // A source is run even when it has nothing due; finding that out is left to the source.
    EXPECT_EQ(sends.runs, 1);
}

TEST_F(LaterTimerTest, ArmingRunsAPastMomentThroughTheEventLoopNotInsideItsCaller)
{
    sends.items.insert(QStringLiteral("past"), now.addingSeconds(-10));
    timer.arm();
    EXPECT_TRUE(timer.isArmed());
    EXPECT_TRUE(sends.ran.isEmpty());
    // Waits for the run to end as well, because the item is noted while the run is still under way
    // and the armed state is settled only after it.
    ASSERT_TRUE(waitUntil([&] { return !sends.ran.isEmpty() && !timer.isRunning(); }));
    EXPECT_EQ(sends.ran, QStringList{QStringLiteral("past")});
    EXPECT_FALSE(timer.isArmed());
}

TEST_F(LaterTimerTest, OneRunAtATime)
{
    sends.items.insert(QStringLiteral("due"), now);
    bool held = true;
    sends.during = [&]() -> QCoro::Task<void> {
        if (held)
            co_await sleepOn(ClockKind::Continuous, 50ms);
    };
    // A QCoro task starts at once and runs up to its first wait, so the timer is already running
    // when the call returns, held by the 50 ms sleep.
    auto first = timer.runDue();
    EXPECT_TRUE(timer.isRunning());
    runTask(timer.runDue());   // a second run while the first waits does nothing
    EXPECT_EQ(sends.runs, 1);
    runTask(std::move(first));
    EXPECT_EQ(sends.runs, 1);
    EXPECT_EQ(sends.ran, QStringList{QStringLiteral("due")});
    EXPECT_FALSE(timer.isRunning());
}

TEST_F(LaterTimerTest, ASlowSourceHoldsUpNoOther)
{
    snoozes.items.insert(QStringLiteral("slow"), now);
    auto release = Wakeup::create();
    bool held = true;
    snoozes.during = [&]() -> QCoro::Task<void> {
        // Only the first run waits: exchange clears the flag as it reads it.
        if (std::exchange(held, false))
            co_await release->wait();
    };
    auto first = timer.runDue();
    EXPECT_TRUE(timer.isRunning());
    // A send falls due while the wake-up waits on its server: it goes at once.
    sends.items.insert(QStringLiteral("due meanwhile"), now);
    EXPECT_EQ(timer.nextMoment(), now) << "the source under way is left out";
    runTask(timer.runDue());
    EXPECT_EQ(sends.ran, QStringList{QStringLiteral("due meanwhile")});
    EXPECT_EQ(snoozes.runs, 1) << "a source runs once at a time";
    EXPECT_TRUE(timer.isRunning());
    // Must come before the first task is waited for, or that wait would never end.
    release->wake();
    runTask(std::move(first));
    EXPECT_EQ(snoozes.ran, QStringList{QStringLiteral("slow")});
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.isArmed());
}

TEST_F(LaterTimerTest, ASourceWhoseOwnerWentAwayIsNotRunAgain)
{
    sends.items.insert(QStringLiteral("due"), now);
    snoozes.items.insert(QStringLiteral("due too"), now);
    // The sends still take their due item in this run, then report that their owner is gone. The
    // second runDue therefore leaves their count at 1.
    sends.stays = false;
    runTask(timer.runDue());
    EXPECT_FALSE(timer.isArmed());
    runTask(timer.runDue());
    EXPECT_EQ(sends.runs, 1);
}

// No fixture and no fake clock: the timer is destroyed at the end of the inner block while still
// armed. The counter lives outside the block so that a late run could still be counted.
TEST(LaterTimerLifetimeTest, ATimerGoneWhileSleepingRunsNothing)
{
    int runs = 0;
    {
        LaterTimer timer;
        timer.addSource({[] { return std::optional<Date>(Date::now().addingSeconds(-1)); },
                         [&runs](Date) -> QCoro::Task<bool> {
                             ++runs;
                             co_return true;
                         }});
        timer.arm();
        EXPECT_TRUE(timer.isArmed());
    }
    // The timer's wake-up for the past moment comes through the event loop: nothing runs.
    for (int turn = 0; turn < 3; ++turn)
        runTask(sleepOn(ClockKind::Continuous, 0ms));
    EXPECT_EQ(runs, 0);
}

} // namespace
} // namespace qb::test
