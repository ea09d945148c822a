// Changes underway on their own: nested marks per folder, the landing count,
// and rings held until the last change lands.

#include "support/TestSupport.h"
#include "mail/store/ChangesUnderway.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

// What follows the landings, in the order it is told.
struct HeardLandings final : UnderwayLandings {
    void answerHeldRing(const QString &folderID) override { heard.append(QStringLiteral("ring ") + folderID); }
    void countTouchedAgain(const QSet<QString> &folderIDs) override
    {
        QStringList ids(folderIDs.cbegin(), folderIDs.cend());
        ids.sort();
        heard.append(QStringLiteral("count ") + ids.join(QLatin1Char(',')));
    }
    QStringList heard;
};

TEST(ChangesUnderwayTest, AWriteHoldsItsFoldersAndItsLandingAnswersTheRingsNoChangeStillHolds)
{
    ChangesUnderway u;
    HeardLandings landings;
    u.tellLandings(&landings);
    const QString inbox = QStringLiteral("a/INBOX");
    const QString sent = QStringLiteral("a/Sent");
    u.begin({inbox});   // another change of the inbox, still under way
    const auto now = ContinuousClock::now();
    runTask(u.whileUnderway({inbox, sent}, [&]() -> QCoro::Task<void> {
        EXPECT_EQ(u.inFlight(inbox), 2);
        EXPECT_TRUE(u.isUnderway(sent));
        u.holdRing(inbox, now);
        u.holdRing(sent, now);
        co_return;
    }));
    EXPECT_EQ(landings.heard, (QStringList{QStringLiteral("ring a/Sent"), QStringLiteral("count a/INBOX,a/Sent")}));
    EXPECT_TRUE(u.isUnderway(inbox));
    EXPECT_FALSE(u.isUnderway(sent));

    // A failed write lands all the same, and its failure reaches the caller.
    landings.heard.clear();
    EXPECT_THROW(runTask(u.whileUnderway({sent}, [&]() -> QCoro::Task<void> {
                     u.holdRing(sent, now);
                     throw std::runtime_error("refused");
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_FALSE(u.isUnderway(sent));
    EXPECT_EQ(landings.heard, (QStringList{QStringLiteral("ring a/Sent"), QStringLiteral("count a/Sent")}));
}

} // namespace
} // namespace qb::test
