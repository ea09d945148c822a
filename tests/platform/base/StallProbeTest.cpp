#include "platform/base/StallProbe.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>

#include <optional>

using namespace qb;
using namespace qb::test;

namespace {

void busyFor(std::chrono::milliseconds span)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < span.count()) {
    }
}

} // namespace

TEST(StallProbe, ReportsAStallAndTheEventThatHeldTheLoop)
{
    StallProbe probe(30ms);
    QList<StallProbe::Stall> reported;
    probe.setOnStall([&](const StallProbe::Stall &s) { reported.append(s); });
    probe.start();
    // Its first beats, from which the next ones count.
    ASSERT_TRUE(waitPastTimers(40ms));

    QObject slow;
    slow.setObjectName(QStringLiteral("slowWork"));
    // A loaded machine holds the loop now and then too, and those stalls are
    // reported as well: the one to look at is the first after the work.
    std::optional<qsizetype> after;
    QTimer::singleShot(0, &slow, [&] {
        busyFor(150ms);
        after = reported.size();
    });
    ASSERT_TRUE(waitUntil([&] { return after && reported.size() > *after; }, 60s));
    const StallProbe::Stall stall = reported[*after];
    EXPECT_GE(stall.milliseconds, 120);
    EXPECT_TRUE(stall.what.contains(QStringLiteral("slowWork"))) << stall.what.toStdString();
    EXPECT_GE(stall.whatMilliseconds, 120);
    EXPECT_GE(probe.longest().milliseconds, stall.milliseconds);

    probe.resetLongest();
    EXPECT_EQ(probe.longest().milliseconds, 0);
    probe.stop();
    const auto before = reported.size();
    bool heldAgain = false;
    QTimer::singleShot(0, &slow, [&] {
        busyFor(80ms);
        heldAgain = true;
    });
    // Past every beat the probe would have had after the work.
    ASSERT_TRUE(waitUntil([&] { return heldAgain; }, 60s));
    ASSERT_TRUE(waitPastTimers(60ms));
    EXPECT_EQ(reported.size(), before) << "a stopped probe reports nothing";
}

// A benchmark's own work on the thread, before it resets the probe to
// measure the application's next step, is no part of that step.
TEST(StallProbe, WhatHeldTheLoopBeforeAResetCountsInNoLaterStall)
{
    StallProbe probe(30ms);
    QList<StallProbe::Stall> reported;
    probe.setOnStall([&](const StallProbe::Stall &s) { reported.append(s); });
    probe.start();
    ASSERT_TRUE(waitPastTimers(40ms));
    std::optional<qsizetype> after;
    QTimer::singleShot(0, &probe, [&] {
        busyFor(150ms);
        probe.resetLongest();
        after = reported.size();
    });
    ASSERT_TRUE(waitUntil([&] { return after.has_value(); }, 60s));
    // Past the beats that would have told of the hold.
    ASSERT_TRUE(waitPastTimers(60ms));
    for (qsizetype i = *after; i < reported.size(); ++i)
        EXPECT_LT(reported[i].milliseconds, 120) << "the hold before the reset was reported after it";
    EXPECT_LT(probe.longest().milliseconds, 120);
}

// A step measured from a reset that starts its work at once reads the whole
// hold, not the hold less the part of a beat's interval before it was due.
TEST(StallProbe, AHoldStartedAtAResetIsReadWhole)
{
    StallProbe probe(30ms);
    probe.start();
    ASSERT_TRUE(waitPastTimers(40ms));
    for (const auto held : {20ms, 45ms}) {
        bool done = false;
        QTimer::singleShot(0, &probe, [&] {
            probe.resetLongest();
            busyFor(held);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }, 60s));
        ASSERT_TRUE(waitPastTimers(40ms));
        EXPECT_GE(probe.longest().milliseconds, qint64(held.count()));
    }
}

TEST(StallProbe, OnlyTheEnvironmentTurnsItOn)
{
    qunsetenv("QUILLBOX_STALL_MS");
    EXPECT_EQ(StallProbe::fromEnvironment(QCoreApplication::instance()), nullptr);
    qputenv("QUILLBOX_STALL_MS", "nonsense");
    EXPECT_EQ(StallProbe::fromEnvironment(QCoreApplication::instance()), nullptr);
    qputenv("QUILLBOX_STALL_MS", "50");
    std::unique_ptr<StallProbe> probe(StallProbe::fromEnvironment(QCoreApplication::instance()));
    EXPECT_NE(probe, nullptr);
    qunsetenv("QUILLBOX_STALL_MS");
}
