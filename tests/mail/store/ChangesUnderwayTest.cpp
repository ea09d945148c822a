// Changes underway on their own: nested marks per folder, the landing count,
// and rings held until the last change lands.

#include "mail/store/ChangesUnderway.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

using namespace std::chrono_literals;

TEST(ChangesUnderwayTest, MarksNestAndOnlyTheLastLandingGivesBackAHeldRing)
{
    ChangesUnderway u;
    const QString inbox = QStringLiteral("a/INBOX");
    const QString sent = QStringLiteral("a/Sent");
    u.begin({inbox});
    u.begin({inbox, sent});
    EXPECT_EQ(u.inFlight(inbox), 2);
    const auto now = ContinuousClock::now();
    EXPECT_TRUE(u.holdRing(inbox, now));
    EXPECT_FALSE(u.land(inbox));
    EXPECT_TRUE(u.isUnderway(inbox));
    EXPECT_TRUE(u.heldRings().contains(inbox));
    EXPECT_FALSE(u.land(sent));
    EXPECT_FALSE(u.isUnderway(sent));
    EXPECT_TRUE(u.land(inbox));
    EXPECT_FALSE(u.isUnderway(inbox));
    EXPECT_TRUE(u.heldRings().isEmpty());
    EXPECT_EQ(u.landed(inbox), 2);
    EXPECT_EQ(u.landed(sent), 1);
    // A landing without a mark leaves none and still counts.
    EXPECT_FALSE(u.land(QStringLiteral("ghost")));
    EXPECT_FALSE(u.isUnderway(QStringLiteral("ghost")));
    EXPECT_EQ(u.landed(QStringLiteral("ghost")), 1);
}

TEST(ChangesUnderwayTest, AHeldRingListsOnceAMinuteUntilTheChangesLand)
{
    ChangesUnderway u;
    const QString inbox = QStringLiteral("a/INBOX");
    u.begin({inbox});
    const auto start = ContinuousClock::now();
    EXPECT_TRUE(u.holdRing(inbox, start));
    EXPECT_FALSE(u.holdRing(inbox, start + 59s));
    EXPECT_TRUE(u.holdRing(inbox, start + 60s));
    // After the landing the minute starts afresh.
    EXPECT_TRUE(u.land(inbox));
    u.begin({inbox});
    EXPECT_TRUE(u.holdRing(inbox, start + 61s));
}

} // namespace
} // namespace qb::test
