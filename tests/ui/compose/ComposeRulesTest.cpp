// The composer's rules without pixels: the window size, closing and
// discarding, the send button's words, tracking and typed links.

#include "ui/compose/ComposeRules.h"
#include "ui/compose/SendCountdown.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// Checks the composer's decisions as plain calls: the functions of ComposeRules take values and
// return an answer, so a wrong rule shows up here without a window. Tables pair an input with its
// expected result, and a failing row prints its name or its input. The second half turns to the
// countdown ring, first its fraction as a pure function of ticks, wait and clock, then a real
// SendCountdown that is set, shown and hidden to see when it runs.
TEST(ComposeRulesTest, TheWindowSizeIsRestoredWithinItsBounds)
{
    // The screen is the upper bound and 480 by 360 the lower, each side on its own: {3000, 700}
    // has its width cut to 1440 and keeps its height. A missing value gives the default 640 by
    // 560, while an unreadable one falls to the lower bound.
    const QSize screen(1440, 900);
    struct Case {
        const char *name;
        std::optional<QString> stored;
        QSize size;
    };
    const QList<Case> cases = {
        {"nothing stored", std::nullopt, {640, 560}},
        {"too small", QStringLiteral("{300, 200}"), {480, 360}},
        {"wider than the screen", QStringLiteral("{3000, 700}"), {1440, 700}},
        {"as stored", QStringLiteral("{800, 600}"), {800, 600}},
        {"unreadable", QStringLiteral("wide"), {480, 360}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ComposeRules::windowSize(c.stored, screen), c.size);
    }
    // Writing and reading must agree, or a window would come back in another size than the one
    // stored.
    EXPECT_EQ(ComposeRules::sizeFromText(ComposeRules::sizeText({812, 603})), QSize(812, 603));
}

TEST(ComposeRulesTest, ClosingAndDiscardingAskOnlyWhenSomethingWouldBeLost)
{
    using CA = ComposeRules::CloseAnswer;
    EXPECT_EQ(ComposeRules::windowClose(false, false, false, false), CA::close);
    EXPECT_EQ(ComposeRules::windowClose(false, true, false, false), CA::ask);
    // A true first argument turns the question into a close, but not the refusals: the saving case
    // below has it set too and is still refused.
    EXPECT_EQ(ComposeRules::windowClose(true, true, false, false), CA::close);
    EXPECT_EQ(ComposeRules::windowClose(false, true, true, false), CA::refuse);   // counting down
    EXPECT_EQ(ComposeRules::windowClose(true, false, false, true), CA::refuse);   // saving

    using DA = ComposeRules::DiscardAnswer;
    Draft d;
    d.subject = QStringLiteral("Hi");
    // Equal drafts, no saved copy and the flag off: a filled-in subject alone is no reason to ask.
    EXPECT_EQ(ComposeRules::discard(false, d, d), DA::close);
    EXPECT_EQ(ComposeRules::discard(true, d, d), DA::ask);   // even an empty one that started unsaved
    Draft saved = d;
    saved.savedAs = SavedDraft{QStringLiteral("a/Drafts"), 4};
    EXPECT_EQ(ComposeRules::discard(false, saved, saved), DA::ask);   // its saved copy would go
    Draft typed = d;
    typed.body = QStringLiteral("More");
    EXPECT_EQ(ComposeRules::discard(false, typed, d), DA::ask);
}

TEST(ComposeRulesTest, SendWordsTrackingTitlesAndLinks)
{
    Draft reply;
    reply.kind = Draft::Kind::reply;
    Draft fresh;
    EXPECT_TRUE(ComposeRules::splitsSendButton(SendButtonChoice::both, reply));
    EXPECT_FALSE(ComposeRules::splitsSendButton(SendButtonChoice::both, fresh));
    EXPECT_EQ(ComposeRules::sendTitle(SendButtonChoice::sendAndArchive, reply), u"Send & Archive");
    EXPECT_EQ(ComposeRules::sendTitle(SendButtonChoice::sendAndArchive, fresh), u"Send Now");

    // With no choice of its own the draft follows the setting passed in.
    EXPECT_TRUE(ComposeRules::isTracked(fresh, true));
    fresh.tracksOpens = false;
    EXPECT_FALSE(ComposeRules::isTracked(fresh, true));   // the draft's own choice wins
    EXPECT_EQ(ComposeRules::trackingTitle(true, false), u"Opens are tracked. Click to stop for this message.");
    EXPECT_EQ(ComposeRules::trackingTitle(false, true), u"Opens and clicks aren't tracked. Click to track this message.");

    // A typed scheme is kept as it is, a bare address gets mailto and the rest https. An @ in a
    // path, as in example.com/@ann, makes no address.
    const QList<std::pair<QString, std::optional<QString>>> links = {
        {"  example.com ", "https://example.com"},
        {"ann@example.com", "mailto:ann@example.com"},
        {"ftp://files.example", "ftp://files.example"},
        {"MAILTO:ann@example.com", "MAILTO:ann@example.com"},
        {"example.com/@ann", "https://example.com/@ann"},
        {" \t", std::nullopt},
    };
    for (const auto &[typed, link] : links)
        EXPECT_EQ(ComposeRules::normalizedLink(typed), link) << typed.toStdString();

    // The write box's button: spaces and tabs are nothing, line breaks are not.
    EXPECT_FALSE(ComposeRules::hasInstruction(QStringLiteral(" \t ")));
    EXPECT_TRUE(ComposeRules::hasInstruction(QStringLiteral("\n\n")));
    EXPECT_TRUE(ComposeRules::hasInstruction(QStringLiteral(" say thanks ")));
}

TEST(SendCountdownTest, TheRingDrainsWithTheClockOrStandsAtItsTicks)
{
    const Date began(1000);
    struct Case {
        int left, seconds;
        double wait;
        std::optional<Date> began;
        double at;
        double fraction;
    };
    // With a start and a wait the clock decides: at 1002.5, 2.5 of 5 seconds are left, so 0.5,
    // whatever the ticks say. Otherwise the ticks are divided by a total of at least one, so 2
    // over -3 gives 2.
    const QList<Case> cases = {
        {3, 5, 5, began, 1000, 1},          // just started
        {3, 5, 5, began, 1002.5, 0.5},      // the clock, not the ticks
        {0, 5, 5, began, 1009, 0},          // past the end: empty
        {5, 5, 5, began, 990, 1},           // clock moved back: full
        {3, 4, 0, began, 1002, 0.75},       // no wait: the ticks
        {0, 1, 1, std::nullopt, 1000, 0},   // the hidden sizing copy
        {2, 0, 1, std::nullopt, 1000, 2},   // no ticks: left over one
        {2, -3, 1, std::nullopt, 1000, 2},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(SendCountdown::fraction(c.left, c.seconds, c.wait, c.began, Date(c.at)), c.fraction)
            << c.left << "/" << c.seconds << " at " << c.at;

    // Frames only for a running ring in sight.
    SendCountdown ring;
    ring.set(3, 3, 3, Date::now());
    EXPECT_FALSE(ring.isRunning());
    ring.show();
    EXPECT_TRUE(ring.isRunning());
    ring.set(0, 1, 1, std::nullopt);
    EXPECT_FALSE(ring.isRunning());
    // Started again, so that the stop checked next is owed to hiding the ring.
    ring.set(3, 3, 3, Date::now());
    ring.hide();
    EXPECT_FALSE(ring.isRunning());
}

} // namespace
