// The composer's rules without pixels: the window size, closing and
// discarding, the send button's words, tracking and typed links.

#include "ui/compose/ComposeRules.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(ComposeRulesTest, TheWindowSizeIsRestoredWithinItsBounds)
{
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
    EXPECT_EQ(ComposeRules::sizeFromText(ComposeRules::sizeText({812, 603})), QSize(812, 603));
}

TEST(ComposeRulesTest, ClosingAndDiscardingAskOnlyWhenSomethingWouldBeLost)
{
    using CA = ComposeRules::CloseAnswer;
    EXPECT_EQ(ComposeRules::windowClose(false, false, false, false), CA::close);
    EXPECT_EQ(ComposeRules::windowClose(false, true, false, false), CA::ask);
    EXPECT_EQ(ComposeRules::windowClose(true, true, false, false), CA::close);
    EXPECT_EQ(ComposeRules::windowClose(false, true, true, false), CA::refuse);   // counting down
    EXPECT_EQ(ComposeRules::windowClose(true, false, false, true), CA::refuse);   // saving

    using DA = ComposeRules::DiscardAnswer;
    Draft d;
    d.subject = QStringLiteral("Hi");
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

    EXPECT_TRUE(ComposeRules::isTracked(fresh, true));
    fresh.tracksOpens = false;
    EXPECT_FALSE(ComposeRules::isTracked(fresh, true));   // the draft's own choice wins
    EXPECT_EQ(ComposeRules::trackingTitle(true, false), u"Opens are tracked. Click to stop for this message.");
    EXPECT_EQ(ComposeRules::trackingTitle(false, true), u"Opens and clicks aren't tracked. Click to track this message.");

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
}

} // namespace
