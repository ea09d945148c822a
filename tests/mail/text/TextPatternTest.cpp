#include "mail/text/QuotedText.h"
#include "platform/base/TextPattern.h"

#include <gtest/gtest.h>

using namespace qb;

TEST(TextPatternTest, ReplacesWithGroupsAndFindsEmptyMatches)
{
    const TextPattern words(u"(\\w+)@(\\w+)");
    EXPECT_EQ(words.replaceAll(u"a@b and c@d", u"$2 at $1 \\$"), QStringLiteral("b at a $ and d at c $"));
    const TextPattern empty(u"x*");
    EXPECT_EQ(empty.replaceAll(u"a\U0001F600b", u"-"), QString::fromUtf8("-a-\U0001F600-b-"));
    EXPECT_FALSE(TextPattern::tryCompile(u"(unclosed"));
}

TEST(TextPatternTest, MatchesWholeTextOnly)
{
    const TextPattern address(u"^[^@\\s]+@[^@\\s]+$");
    EXPECT_TRUE(address.matchesWhole(u"ann@example.com"));
    // `$` also matches before a final line break: a search takes it, a whole match does not.
    EXPECT_TRUE(address.search(u"ann@example.com\n"));
    EXPECT_FALSE(address.matchesWhole(u"ann@example.com\n"));
    EXPECT_FALSE(TextPattern(u"b").matchesWhole(u"abc"));
}

TEST(TextPatternTest, ManyOrdinaryMatchesAreNeverCut)
{
    const TextPattern style(u"<(style|script)\\b[^>]*>[\\s\\S]*?</\\1\\s*>", TextPattern::CaseInsensitive);
    const QString text = QStringLiteral("<style>a{}</style> text ").repeated(200000);
    EXPECT_EQ(style.allMatches(text).size(), 200000u);
}

// A lazy scan to a closing tag restarted at each of many unclosed tags costs
// time quadratic in the text; the step limit ends such a search instead.
class HostileTextTest : public ::testing::Test {
protected:
    void SetUp() override { m_limit = TextPattern::stepLimit(); }
    void TearDown() override { TextPattern::setStepLimit(m_limit); }
    int m_limit = 0;
};

TEST_F(HostileTextTest, SearchesGiveUpAtTheStepLimit)
{
    const TextPattern blocks(u"<(style|script|head|title)\\b[^>]*>[\\s\\S]*?</\\1\\s*>", TextPattern::CaseInsensitive);
    const QString tail = QStringLiteral("<p>new</p><style>x</style>");
    const QString small = QStringLiteral("<title>").repeated(200) + tail;
    const auto found = blocks.firstMatch(small);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start, small.size() - 16);

    TextPattern::setStepLimit(1);
    const QString hostile = QStringLiteral("<title>").repeated(100000) + tail;
    EXPECT_FALSE(blocks.firstMatch(hostile));
    // Whole-message rules come back too, the rest of the text unchanged.
    EXPECT_TRUE(QuotedText::newTextFromHTML(hostile).endsWith(QStringLiteral("new")));
}
