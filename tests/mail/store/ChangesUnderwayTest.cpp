// Changes underway on their own: nested marks per folder, the landing count,
// rings held until the last change lands, and waits for the landings.

#include "support/TestSupport.h"
#include "mail/store/ChangesUnderway.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// A wait for the landings ends at once when what it waits for holds, else
// only as changes land or marks are forgotten, never on a clock; the marks
// going end it without asking it again.
TEST(ChangesUnderwayTest, AWaitForLandingsEndsOnlyWithTheLandingItWaitsFor)
{
    const QString inbox = QStringLiteral("a/INBOX");
    const QString sent = QStringLiteral("a/Sent");
    const struct {
        const char *name;
        std::function<void(ChangesUnderway &)> meanwhile;   // after the other folder's landing
        bool ends;
    } cases[] = {
        {"its folder lands", [&](ChangesUnderway &u) { u.land(inbox); }, true},
        {"its folder's mark is dropped", [&](ChangesUnderway &u) { u.drop(inbox); }, true},
        {"every mark is cleared", [](ChangesUnderway &u) { u.clear(); }, true},
        {"nothing more lands", [](ChangesUnderway &) {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto u = std::make_unique<ChangesUnderway>();
        EXPECT_TRUE(runTask(u->untilLanded([] { return true; })));
        u->begin({inbox, sent});
        int asked = 0;
        const ChangesUnderway &marks = *u;
        std::function<bool()> landed = [&] {
            ++asked;
            return !marks.isUnderway(inbox);
        };
        QCoro::Task<bool> waiting = u->untilLanded(std::move(landed));
        const std::size_t sleeps = sleepsPending();
        u->land(sent);   // another folder's landing: asked again, still waiting
        ASSERT_TRUE(waitPastPostedEvents());
        EXPECT_EQ(asked, 2);
        EXPECT_FALSE(waiting.isReady());
        c.meanwhile(*u);
        ASSERT_TRUE(waitPastClock(ClockKind::Monotonic, 100ms));
        EXPECT_EQ(sleepsPending(), sleeps) << "the wait holds no timer";
        EXPECT_EQ(waiting.isReady(), c.ends);
        if (c.ends) {
            EXPECT_TRUE(runTask(std::move(waiting)));
            continue;
        }
        // The marks go: the wait ends without asking again.
        u.reset();
        EXPECT_FALSE(runTask(std::move(waiting)));
        EXPECT_EQ(asked, 2);
    }
}

} // namespace
} // namespace qb::test
