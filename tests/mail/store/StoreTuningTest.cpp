// The store's durations and limits: one value, built with the defaults and
// replaced whole.

#include "mail/store/StoreTuning.h"
#include "StoreFixture.h"
#include "mail/store/Sending.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

TEST(StoreTuningTest, AStoreIsBuiltWithTheDefaultDurationsAndLimits)
{
    MailStore store(nullptr, nullptr, nullptr, nullptr);
    const StoreTuning &t = store.tuning();
    EXPECT_EQ(t.retryDelays, (QList<double>{2, 5, 10, 20}));
    EXPECT_EQ(t.loadRetryDelays, (QList<std::chrono::milliseconds>{2s, 5s, 10s}));
    EXPECT_EQ(t.loadTimeout, 60s);
    EXPECT_EQ(t.rewatchDelays, (QList<double>{15, 30, 60, 300}));
    EXPECT_EQ(t.flagWriteDoubt, 30);
    EXPECT_EQ(t.readAheadDelay, 1.2);
    EXPECT_EQ(t.countFreshness, 60s);
    EXPECT_EQ(t.keptWriteDelays, (QList<std::chrono::seconds>{30s, 60s, 120s, 300s}));
    EXPECT_EQ(t.keptWriteSaidAfter, 900s);
    EXPECT_EQ(t.undoSendDelay, 5s);
    EXPECT_EQ(t.waitingQuietly, 600);
    EXPECT_EQ(t.serverLead, 30);
    EXPECT_EQ(t.backfillPause, 30s);
    EXPECT_EQ(t.backfillRest, 300s);
    EXPECT_EQ(t.historyRetry, 900s);
    EXPECT_EQ(t.flagRingPause, 2);
    EXPECT_EQ(t.bigFolder, 1000);
    EXPECT_EQ(t.everyFlagAfter, 600s);
    EXPECT_EQ(t.lastingTrouble.count, 10);
    EXPECT_EQ(t.lastingTrouble.time, 600s);
    EXPECT_EQ(t.wokeSnoozesKept, 72h);
    EXPECT_EQ(t.wokeSnoozeNotNewFor, 600s);
    EXPECT_EQ(t.sameUnreadAskedAfter, 900s);
    // The system's clock, until a test sets its own.
    EXPECT_FALSE(t.clock.wall);
    EXPECT_LE(std::abs(t.clock.now().secondsSince(Date::now())), 1);
}

TEST(StoreTuningTest, SettingTheTuningReplacesItWholeAndReachesTheStore)
{
    MailStore store(nullptr, nullptr, nullptr, nullptr);
    StoreTuning tuning;
    tuning.undoSendDelay = 0ms;
    tuning.recentPageSize = 7;
    store.setTuning(tuning);
    EXPECT_EQ(store.tuning().recentPageSize, 7);
    // The undo-send delay the user did not set comes from the tuning.
    EXPECT_EQ(store.sending().currentUndoSendDelay(), 0ms);
}

} // namespace
} // namespace qb::test
