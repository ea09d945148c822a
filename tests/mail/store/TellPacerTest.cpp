#include "support/TestSupport.h"

#include "mail/store/TellPacer.h"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

TEST(TellPacer, QuietChangesCoalesceAndAnImmediateTellDeliversThem)
{
    TellPacer pacer;
    pacer.setQuietWindow(0.1);
    for (int i = 0; i < 10; ++i)
        pacer.tell(true, false);
    EXPECT_EQ(pacer.messagesTick(), 0);
    EXPECT_TRUE(waitUntil([&] { return pacer.messagesTick() == 1; }));
    ASSERT_TRUE(waitPastTimers(100ms)); // past a second window's timer
    EXPECT_EQ(pacer.messagesTick(), 1);
    EXPECT_EQ(pacer.urgentTick(), 0);
    EXPECT_EQ(pacer.readingTick(), 0);   // flags only: nothing open changed shape

    // A quiet change that added messages owes the reading tick one, paid with
    // the next delivery even when an immediate tell takes over.
    pacer.tell(true, true);
    pacer.tell(false, false);
    EXPECT_FALSE(pacer.isPending());
    EXPECT_EQ(pacer.messagesTick(), 2);
    EXPECT_EQ(pacer.urgentTick(), 1);
    EXPECT_EQ(pacer.readingTick(), 2);
    ASSERT_TRUE(waitPastTimers(100ms)); // past the window the quiet tell began
    EXPECT_EQ(pacer.messagesTick(), 2);
}

TEST(TellPacer, HoldsDelayQuietTellsAtMostTheHoldLength)
{
    TellPacer pacer;
    pacer.setQuietWindow(0.05);
    const auto token = pacer.holdTells();
    ASSERT_TRUE(token);
    pacer.tell(true, true);
    // Past the window, whose end found the hold (on the real clock, it lapses
    // only after holdLength).
    ASSERT_TRUE(waitPastTimers(50ms));
    EXPECT_EQ(pacer.messagesTick(), 0);
    // A hold that is never released lapses.
    EXPECT_TRUE(waitUntil([&] { return pacer.messagesTick() == 1; }, 3s));

    const auto second = pacer.holdTells();
    pacer.tell(true, false);
    pacer.releaseHold(*second);
    EXPECT_TRUE(waitUntil([&] { return pacer.messagesTick() == 2; }, 1s));
}

TEST(TellPacer, WithoutAWindowEveryTellIsImmediateAndHoldsAreRefused)
{
    TellPacer pacer;
    pacer.setQuietWindow(0);
    EXPECT_FALSE(pacer.holdTells());
    pacer.tell(true, true);
    EXPECT_EQ(pacer.messagesTick(), 1);
    EXPECT_EQ(pacer.urgentTick(), 1);
}

TEST(TellPacer, WaitsWhileTheUserIsTracking)
{
    TellPacer pacer;
    pacer.setQuietWindow(0.02);
    bool tracking = true;
    pacer.isTracking = [&] { return tracking; };
    pacer.tell(true, false);
    ASSERT_TRUE(waitPastTimers(20ms)); // past the window, whose end found the user tracking
    EXPECT_EQ(pacer.messagesTick(), 0);
    tracking = false;
    EXPECT_TRUE(waitUntil([&] { return pacer.messagesTick() == 1; }, 1s));
}
