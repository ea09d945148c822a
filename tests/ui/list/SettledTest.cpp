// The settled value: a key change computes at once, changes of what the
// computation read fold into one refresh per settle window.

#include "ui/list/Settled.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace qb;

TEST(Settled, TheRefreshWaitsOutTheWindowSinceTheLastComputation)
{
    const QList<QPair<qint64, int>> cases = {{0, 350}, {100, 250}, {330, 20}, {349, 20}, {1000, 20}};
    for (const auto &[since, wait] : cases)
        EXPECT_EQ(SettleClock::delay(since), wait) << since;
}

TEST(Settled, EqualKeysComputeOnceAndChangesFoldIntoOneRefresh)
{
    Settled<int, int> settled;
    int runs = 0;
    const auto compute = [&] { return ++runs; };
    EXPECT_EQ(settled.value(1, compute), 1);
    EXPECT_EQ(settled.value(1, compute), 1);
    EXPECT_EQ(runs, 1);
    QSignalSpy fired(&settled.clock, &SettleClock::fired);
    for (int i = 0; i < 10; ++i)
        settled.observe();
    EXPECT_TRUE(settled.clock.isArmed());
    ASSERT_TRUE(fired.wait(30000));
    settled.drop();
    EXPECT_EQ(fired.size(), 1);
    EXPECT_EQ(settled.value(1, compute), 2);
    // A key change computes at once and cancels an armed refresh.
    settled.observe();
    ASSERT_TRUE(settled.clock.isArmed());
    EXPECT_EQ(settled.value(2, compute), 3);
    EXPECT_FALSE(settled.clock.isArmed());
}

TEST(Settled, NothingIsArmedWithoutAKeptValue)
{
    Settled<int, int> settled;
    settled.observe();
    EXPECT_FALSE(settled.clock.isArmed());
}
