#include "platform/base/Clocks.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QSignalSpy>

using namespace qb;
using namespace qb::test;

TEST(Clocks, BothCountForwardAndBoottimeIncludesMonotonic)
{
    const auto m1 = MonotonicClock::now();
    const auto c1 = ContinuousClock::now();
    ASSERT_TRUE(waitPastClock(ClockKind::Monotonic, 5ms));
    EXPECT_GT(MonotonicClock::now(), m1);
    EXPECT_GT(ContinuousClock::now(), c1);
    // Boot time counts suspended time too, so it is never behind.
    EXPECT_GE(ContinuousClock::now().time_since_epoch(), MonotonicClock::now().time_since_epoch() - 1ms);
}

class ClockTimerTest : public ::testing::TestWithParam<ClockKind> {
protected:
    // Whatever another timer of the clock would have done by then is done.
    bool waitPast(std::chrono::milliseconds span) { return waitPastClock(GetParam(), span); }
};

TEST_P(ClockTimerTest, OneShotFiresOnceAndRepeatingKeepsFiring)
{
    ClockTimer once(GetParam());
    QSignalSpy onceSpy(&once, &ClockTimer::timeout);
    once.start(10ms);
    EXPECT_TRUE(once.isActive());
    ASSERT_TRUE(waitUntil([&] { return onceSpy.count() == 1; }, 60s));
    ASSERT_TRUE(waitPast(40ms));
    EXPECT_EQ(onceSpy.count(), 1);
    EXPECT_FALSE(once.isActive());

    ClockTimer repeating(GetParam());
    QSignalSpy repeatSpy(&repeating, &ClockTimer::timeout);
    repeating.start(5ms, true);
    ASSERT_TRUE(waitUntil([&] { return repeatSpy.count() >= 3; }, 60s));
    repeating.stop();
    const auto after = repeatSpy.count();
    ASSERT_TRUE(waitPast(30ms));
    EXPECT_EQ(repeatSpy.count(), after);
}

TEST_P(ClockTimerTest, SleepWaitsAndCancels)
{
    const auto start = MonotonicClock::now();
    runTask(sleepOn(GetParam(), 20ms));
    EXPECT_GE(MonotonicClock::now() - start, 19ms);

    CancellationSource source;
    QTimer::singleShot(10, [&] { source.cancel(); });
    EXPECT_THROW(runTask(sleepOn(GetParam(), 30s, source.token())), CancelledError);
}

TEST_P(ClockTimerTest, AThousandSleepsAtOnceHoldOneDescriptorAndWakeInTheOrderTheyFallDue)
{
    const int before = openDescriptors();
    QList<int> woken;
    CancellationSource source;
    int calledOff = 0;
    auto sleeper = [&](int index, std::chrono::milliseconds wait, CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(GetParam(), wait, token);
            woken.append(index);
        } catch (const CancelledError &) {
            ++calledOff;
        }
    };
    // Every other sleep is long and called off; the short ones fall due in
    // the reverse of the order they began. Each one's due time lies between
    // the clock read just before it began plus its wait and the clock read
    // just after: on a loaded machine starting them takes long enough that
    // the waits alone don't say which falls due first.
    const auto now = [&] {
        return GetParam() == ClockKind::Continuous ? ContinuousClock::now().time_since_epoch()
                                                   : MonotonicClock::now().time_since_epoch();
    };
    using Span = std::chrono::nanoseconds;
    QHash<int, std::pair<Span, Span>> due;
    for (int i = 0; i < 1000; ++i) {
        if (i % 2) {
            sleeper(i, 1h, source.token());
        } else {
            const std::chrono::milliseconds wait(60 - i / 20);
            const Span began = now();
            sleeper(i, wait, {});
            due.insert(i, {began + wait, now() + wait});
        }
    }
    EXPECT_LE(openDescriptors(), before + 1);
    source.cancel();
    ASSERT_TRUE(waitUntil([&] { return woken.size() == 500 && calledOff == 500; }, 60s));
    for (qsizetype i = 1; i < woken.size(); ++i)
        EXPECT_LE(due[woken[i - 1]].first, due[woken[i]].second) << "woken out of order at " << i;
    // With no sleep left, neither is the descriptor.
    EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(BothClocks, ClockTimerTest, ::testing::Values(ClockKind::Continuous, ClockKind::Monotonic));
