// A long plain-text body is one view that lays out only the lines in sight.

#include "ui/reading/PlainTextBodyView.h"
#include "ui/web/MessageWebView.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

// About two megabytes of mail: paragraphs, quoted runs, long lines, and a
// link on the very last line.
QString longText()
{
    QString text;
    text.reserve(2'100'000);
    int n = 0;
    while (text.size() < 2'000'000) {
        const bool quoted = (n / 40) % 3 == 1;
        QString line = QStringLiteral("Line %1 of the minutes: the committee agreed the new timetable and the budget.").arg(n);
        if (n % 97 == 0)
            line = line.repeated(60); // a very long line
        text += (quoted ? u8("> ") : QString()) + line + u'\n';
        ++n;
    }
    text += u8("Everything is at https://end.example/last for anyone who wants it.");
    return text;
}

} // namespace

TEST(PlainTextBodyView, ALongTextIsOneViewLaidOutOnlyWhereItIsSeen)
{
    const QString text = longText();
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    auto *view = new PlainTextBodyView(text, 15);
    layout->addWidget(view);
    area.setWidget(column);
    area.resize(620, 700);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    ASSERT_TRUE(waitUntil([&] { return view->laidOutParagraphs() > 0 && view->height() > 700; }, 10s));
    // One view, no widget per block or line.
    EXPECT_TRUE(view->findChildren<QWidget *>().isEmpty());
    EXPECT_GT(view->paragraphCount(), 10000);
    // Only what is in sight (and the beginning) is laid out; the rest has
    // a height all the same, so the column scrolls through all of it.
    EXPECT_LT(view->laidOutParagraphs(), 400);
    EXPECT_GT(view->height(), 200000);
    EXPECT_EQ(view->text().size(), text.size() - text.count(u8("\n> ")) * 2);

    // At the end, the last line is drawn and its link leaves on a click.
    QScrollBar *bar = area.verticalScrollBar();
    bar->setValue(bar->maximum());
    const auto last = view->paragraphCount() - 1;
    const qsizetype at = view->paragraphText(last).indexOf(u8("end.example"));
    ASSERT_GE(at, 0);
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        const QRectF r = view->characterRect({last, at});
        return !view->visibleRegion().intersected(r.toAlignedRect()).isEmpty();
    }, 10s));
    QList<QUrl> opened;
    view->openLink = [&](const QUrl &url) { opened.append(url); };
    QTest::mouseClick(view, Qt::LeftButton, {}, view->characterRect({last, at}).center().toPoint());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u8("https://end.example/last"))});
    EXPECT_LE(view->laidOutParagraphs(), 400);
    // Selecting everything copies the text as written, without its quote marks.
    view->selectAll();
    EXPECT_EQ(view->selectedText(), view->text());
}

TEST(PlainTextBodyView, AShortTextTakesItsTrueHeightAtOnce)
{
    PlainTextBodyView view(u8("One line.\n> A quoted line that is long enough to wrap at a narrow width, "
                              "and then some more words.\n\nAnd the end."),
                           15);
    // Asked before it is ever laid out, at two widths: the heights of the text as it wraps there.
    const int narrow = view.heightForWidth(160), wide = view.heightForWidth(900);
    EXPECT_GT(narrow, wide);
    view.resize(160, narrow);
    EXPECT_EQ(view.heightForWidth(160), narrow);
    const QRectF end = view.characterRect(view.positionInBlock(2, 11));
    EXPECT_LE(end.bottom(), narrow);
    EXPECT_GT(end.bottom(), narrow - 40);
    view.resize(900, wide);
    EXPECT_EQ(view.heightForWidth(900), wide);
}
