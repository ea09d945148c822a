// A suggested reply's pill cut to its room: the start stays readable, the
// whole is in its tooltip as the text it is.
#include "ui/quickreply/ReplySuggestionPill.h"

#include <QApplication>
#include <QHBoxLayout>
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

// In a row too narrow for all of them, the short suggestions stay whole and the long one is cut.
TEST(ReplySuggestionPillTest, BesideALongSuggestionTheShortOnesStayWhole)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    const QStringList texts{"Sure", "Thanks!", "I can do Friday, but only after lunch, and I will bring the numbers along with me"};
    QList<ReplySuggestionPill *> pills;
    layout->addStretch(1);
    for (const QString &t : texts) {
        pills.append(new ReplySuggestionPill(t, &row));
        layout->addWidget(pills.last());
    }
    layout->addStretch(1);
    row.resize(420, 40);
    row.show();
    QApplication::processEvents();
    EXPECT_EQ(pills[0]->text(), "Sure");
    EXPECT_EQ(pills[1]->text(), "Thanks!");
    EXPECT_TRUE(pills[2]->text().endsWith(QChar(0x2026))) << pills[2]->text().toStdString();
    EXPECT_GT(pills[2]->text().size(), 6) << pills[2]->text().toStdString();
}

} // namespace
} // namespace qb::test
