/*
 * Checks the wording and the countdown of the phone transfer without a window or a network. The
 * static text functions are called directly, and the rest goes through a model over a session with
 * empty options that is never started.
 */
#include "support/TestSupport.h"
#include "ui/sync/PhoneTransferModel.h"

using namespace qb;

TEST(PhoneTransferModelTest, IntroTexts)
{
    EXPECT_EQ(PhoneTransferModel::introText(1),
              "Your account moves to Quillbox on your iPhone with one scan, passwords included, so you don't sign in again.");
    EXPECT_TRUE(PhoneTransferModel::introText(3).startsWith("Your 3 accounts move"));
    EXPECT_EQ(PhoneTransferModel::stayingText({}), std::nullopt);
    EXPECT_EQ(PhoneTransferModel::stayingText({"a@example.com", "b@example.com"}),
              "Stays on this computer: a@example.com, b@example.com. Add it on the iPhone yourself.");
    PhoneTransferSession session({});
    PhoneTransferModel model(&session);
    EXPECT_FALSE(model.showCodeEnabled(0));
    EXPECT_TRUE(model.showCodeEnabled(2));
    EXPECT_EQ(model.outcome(), std::nullopt);
    EXPECT_EQ(model.link(), std::nullopt);
}

TEST(PhoneTransferModelTest, CountdownTimes)
{
    struct Case {
        double seconds;
        const char *text;
    };
    // Part seconds round up, so 0.4 still reads 0:01, and a time already past stops at 0:00.
    for (const auto &c : {Case{65, "1:05"}, Case{7, "0:07"}, Case{61, "1:01"}, Case{0.4, "0:01"}, Case{-3, "0:00"}, Case{120, "2:00"}})
        EXPECT_EQ(PhoneTransferModel::timeText(c.seconds), c.text) << c.seconds;
    PhoneTransferSession session({});
    PhoneTransferModel model(&session);
    // Outside a confirmation the line counts the code's own life down.
    EXPECT_EQ(model.countdownLine(session.phase().expires.addingSeconds(-61)), "Works once, for 1:01 more.");
    EXPECT_EQ(model.countdownLine(session.phase().expires.addingSeconds(-0.4)), "Works once, for 0:01 more.");
    EXPECT_EQ(model.countdownLine(session.phase().expires), "Running out…");
}
