// The parts of a conversation around its cards: the wrapping label that
// remembers its heights (and forgets them when its text or font changes).

#include "ConversationFixture.h"

#include "ui/conversation/WrappedLabel.h"

#include <QFont>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

TEST(WrappedLabelTest, RemembersHeightsUntilItsTextOrLookChanges)
{
    const QString words = u8("The ferry leaves at nine and the coast road is closed after the bridge. ").repeated(6);
    WrappedLabel label(u8("One line."));
    label.setTextFormat(Qt::PlainText);
    const int oneLine = label.heightForWidth(300);
    EXPECT_EQ(label.heightForWidth(300), oneLine);
    // Each change that moves the text must give a new height at the same width.
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"longer text", [&] { label.setWrappedText(words); }},
        {"a larger font", [&] { QFont f = label.font(); f.setPointSizeF(f.pointSizeF() * 2); label.setFont(f); }},
        {"a style sheet with padding", [&] { label.setStyleSheet(u8("padding:20px")); }},
        {"margins", [&] { label.setContentsMargins(40, 40, 40, 40); }},
    };
    int before = oneLine;
    for (const auto &c : changes) {
        c.change();
        const int after = label.heightForWidth(300);
        EXPECT_GT(after, before) << c.what;
        EXPECT_EQ(label.heightForWidth(300), after) << c.what;
        // A narrower width wraps more lines.
        EXPECT_GT(label.heightForWidth(150), after) << c.what;
        before = after;
    }
    // The hint's height is the height at the hint's width.
    EXPECT_EQ(label.sizeHint().height(), label.heightForWidth(label.sizeHint().width()));
    EXPECT_LT(label.minimumSizeHint().width(), label.sizeHint().width());
}

} // namespace
