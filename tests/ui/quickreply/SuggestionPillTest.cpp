// A suggested reply's pill cut to its room: the start stays readable, the
// whole is in its tooltip as the text it is.
#include "ui/quickreply/ReplySuggestionPill.h"

#include <QTextDocumentFragment>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(ReplySuggestionPillTest, ALongSuggestionIsCutAtItsEndWithTheWholeInItsTooltip)
{
    const struct {
        QString text;
        int width;
        bool cut;
    } cases[] = {
        {"Thanks, Friday works for me and I will bring the <b>numbers</b> along", 140, true},
        {"Sounds good", 400, false},
    };
    for (const auto &c : cases) {
        ReplySuggestionPill pill(c.text);
        pill.show();
        pill.resize(c.width, 26);
        const QString shown = pill.text();
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << shown.toStdString();
        // The start of the suggestion, never its middle.
        EXPECT_TRUE(c.text.startsWith(c.cut ? shown.chopped(1) : shown)) << shown.toStdString();
        EXPECT_EQ(QTextDocumentFragment::fromHtml(pill.toolTip()).toPlainText(), c.text);
        EXPECT_EQ(pill.fullText(), c.text);
    }
}

} // namespace
} // namespace qb::test
