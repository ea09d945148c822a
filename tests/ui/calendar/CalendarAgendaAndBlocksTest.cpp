// The agenda and the screen's keys, how overlapping events share a day
// column, block titles and colours, and the detail's rows.

#include "../../calendar/CalendarTestSupport.h"

#include "ui/calendar/CalendarAgendaList.h"
#include "ui/calendar/CalendarControls.h"
#include "ui/calendar/CalendarEventDetail.h"
#include "ui/calendar/CalendarEventDetailModel.h"
#include "ui/calendar/CalendarPieces.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/calendar/CalendarTimeGrid.h"
#include "ui/kit/KitFont.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace qb::test {
namespace {

// Runs the agenda list, the whole screen and the detail over a store with the clock held at 11
// June 2025, 14:20, and checks the helpers that lay out and colour event blocks with plain
// numbers. Fixture tests book events through save(), then load a range before they hand the book's
// items to a widget. The CalendarBlocks tests need no store: they call static functions and
// compare the spans, rectangles, lines and contrasts that come back.
class AgendaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(setup.open(QStringLiteral("local"), &why)) << why.toStdString();
        // The hook reads the member on each call, so a test that sets `now` later moves the clock
        // for whatever already holds the hooks.
        hooks.now = [this] { return now; };
    }

    // Minutes become seconds for the end, so 60 gives an hour and 0 an end equal to the start, as
    // the all-day event uses. A failed save marks the test failed but returns from this helper
    // only; the caller runs on.
    void save(const QString &title, Date start, double minutes, bool allDay = false)
    {
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(minutes * 60)});
        d.title = title;
        d.isAllDay = allDay;
        ASSERT_TRUE(setup.book->save(d, false));
    }

    BookOverStore setup;
    CalendarHooks hooks;
    Date now = at(2025, 6, 11, 14, 20);
};

TEST_F(AgendaFixture, theAgendaListsTheMonthsDaysWithEventsAndStepsByMonth)
{
    CalendarScreenModel model(*setup.book, *setup.defaults, hooks);
    model.setSpanName(QString::fromLatin1(CalendarScreenModel::agendaName));
    EXPECT_TRUE(model.isAgenda());
    // June has 30 days and July 31, so the two counts show that the span follows the month. Both
    // lists begin on the 1st although the clock stands at the 11th.
    EXPECT_EQ(model.shownDays().size(), 30);
    EXPECT_EQ(model.shownDays().first(), at(2025, 6, 1));
    EXPECT_EQ(model.titleText(), QStringLiteral("June 2025"));
    EXPECT_FALSE(model.weekText().has_value());
    EXPECT_EQ(model.stepTip(1), QStringLiteral("Next Month"));
    model.step(1);
    EXPECT_EQ(model.shownDays().size(), 31);
    EXPECT_EQ(model.shownDays().first(), at(2025, 7, 1));
    // A focus on an event shows its week, as from the month.
    setup.book->setFocus(CalendarBook::Focus{at(2025, 6, 12, 10), std::nullopt});
    EXPECT_EQ(model.spanName(), QStringLiteral("week"));

    // Planning is booked before Holiday on the same day, so the order expected below can't come
    // from the order of saving.
    save(QStringLiteral("Planning"), at(2025, 6, 12, 10), 60);
    save(QStringLiteral("Holiday"), at(2025, 6, 12), 0, true);
    save(QStringLiteral("Review"), at(2025, 6, 20, 9), 30);
    setup.book->load({at(2025, 6, 1), at(2025, 7, 1)}, true);
    CalendarAgendaList agenda({});
    agenda.resize(600, 400);
    QList<Date> june;
    for (int d = 1; d <= 30; ++d)
        june.append(at(2025, 6, d));
    // All 30 days are handed over though two have events; leaving out the other 28 is the list's
    // own work.
    agenda.setContent(june, setup.book->items(), std::nullopt);
    QStringList shown;
    // An entry without an item is a day's heading. It is written as the day's number, so that
    // headings and events compare as one list.
    for (const auto &e : agenda.entries())
        shown.append(e.item ? e.item->title : QString::number(berlinCalendar().dayOf(e.day).day()));
    // Only days with events, each with its heading; all-day ones first.
    EXPECT_EQ(shown, (QStringList{"12", "Holiday", "Planning", "20", "Review"}));
    QSignalSpy selected(&agenda, &CalendarAgendaList::selected);
    agenda.show();
    // Rows count the headings too: 0 is the 12th, 1 Holiday, 2 Planning, 3 the 20th and 4 Review.
    const QPoint row = agenda.rowRect(4).center().toPoint();
    QTest::mouseClick(agenda.widget(), Qt::LeftButton, {}, row);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.first().first().value<CalendarItem>().title, QStringLiteral("Review"));
}

TEST_F(AgendaFixture, theScreensKeysChooseTheViewTodayAndStep)
{
    CalendarScreen screen(*setup.book, *setup.defaults, hooks);
    screen.setEditorWindowed(false);
    screen.resize(1042, 720);
    screen.show();
    screen.activateWindow();
    // Qt matches shortcuts against the active window, so keys sent before this could go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    CalendarScreenModel &model = *screen.model();
    // Week has to come last, because the steps below count on moving by seven days.
    const struct {
        Qt::Key key;
        const char *span;
    } views[] = {{Qt::Key_A, "agenda"}, {Qt::Key_D, "day"}, {Qt::Key_M, "month"}, {Qt::Key_W, "week"}};
    for (const auto &v : views) {
        QTest::keyClick(&screen, v.key);
        EXPECT_EQ(model.spanName(), QString::fromLatin1(v.span)) << v.span;
    }
    // Every step starts from the date the one before it left: J goes from the 11th to the 18th,
    // Right to the 25th, K and Left back to the 11th. N leaves today again so that T has something
    // to undo. The time of day, 14:20, is carried along.
    const struct {
        Qt::Key key;
        Date date;
    } steps[] = {{Qt::Key_J, at(2025, 6, 18, 14, 20)}, {Qt::Key_Right, at(2025, 6, 25, 14, 20)}, {Qt::Key_K, at(2025, 6, 18, 14, 20)},
                 {Qt::Key_Left, at(2025, 6, 11, 14, 20)},  {Qt::Key_N, at(2025, 6, 18, 14, 20)},     {Qt::Key_T, now}};
    for (const auto &s : steps) {
        QTest::keyClick(&screen, s.key);
        EXPECT_EQ(model.date(), s.date) << QKeySequence(s.key).toString().toStdString();
    }
    // Letters typed into the search field stay there.
    screen.searchField()->setFocus();
    // D, A and M are each a view's key, so a letter that got through to the screen would take it
    // out of the week view.
    QTest::keyClicks(screen.searchField(), QStringLiteral("dam"));
    EXPECT_EQ(screen.searchField()->text(), QStringLiteral("dam"));
    EXPECT_EQ(model.spanName(), QStringLiteral("week"));
    // The picker names each view's key.
    for (const auto &view : CalendarScreen::viewKeys())
        EXPECT_TRUE(screen.findChild<QPushButton *>(view.name)->accessibleDescription().endsWith(QStringLiteral("(%1)").arg(view.key))) << view.name.toStdString();
}

// Times are minutes from midnight, so 600 to 660 is 10:00 to 11:00. The item stays empty because
// the results checked here rest on times and columns.
CalendarLayout::Placed placed(double from, double to, int column, int columns)
{
    return {CalendarItem{}, from, to, column, columns};
}

TEST(CalendarBlocks, overlappingEventsUseTheWidthThatIsFree)
{
    // An event runs on over the columns to its right that are free while it lasts.
    const struct {
        const char *name;
        QList<CalendarLayout::Placed> day;
        // One span for each event, in the order of `day`. In the third case the event from 570
        // sits in column 1 and gets 2, since the one in column 2 ends at 570: events that merely
        // touch don't block each other. The long one in column 0 stays at 1, as column 1 is taken
        // from 540.
        QList<int> spans;
    } cases[] = {
        {"alone", {placed(600, 660, 0, 1)}, {1}},
        {"two side by side", {placed(600, 660, 0, 2), placed(600, 660, 1, 2)}, {1, 1}},
        {"a later one with the third column free",
         {placed(540, 660, 0, 3), placed(540, 570, 1, 3), placed(540, 570, 2, 3), placed(570, 660, 1, 3)},
         {1, 1, 1, 2}},
        {"the first column's gap stays its own", {placed(540, 600, 0, 2), placed(540, 700, 1, 2), placed(620, 680, 0, 2)}, {1, 1, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CalendarTimeGrid::spans(c.day), c.spans) << c.name;
    // Over two of three columns of a wide day: two shares less the gap.
    EXPECT_EQ(CalendarTimeGrid::blockRect(placed(570, 660, 1, 3), 306, 60, 2), QRectF(102, 571, 198, 88));
    // However narrow the column (a week beside the detail pane), events at
    // the same time stay side by side: no block covers another.
    for (const double narrow : {100.0, 94.0, 60.0}) {
        QList<QRectF> blocks;
        for (int column = 0; column < 3; ++column)
            blocks << CalendarTimeGrid::blockRect(placed(600, 660, column, 3), narrow, 60);
        for (int a = 0; a < 3; ++a) {
            // In the narrowest day, 60 points, a share is 20, and at least half of it must be left
            // to draw in.
            EXPECT_GE(blocks[a].width(), 10) << narrow;
            EXPECT_LE(blocks[a].right(), narrow - 4 + 0.01) << narrow;
            // Rectangles that only share an edge don't intersect for Qt, so neighbours may touch.
            for (int b = a + 1; b < 3; ++b)
                EXPECT_FALSE(blocks[a].intersects(blocks[b])) << narrow << ": " << a << " covers " << b;
        }
    }
}

TEST(CalendarBlocks, titlesWrapAtWordsAndEndElided)
{
    const QFont f = kitFont(12, QFont::DemiBold);
    const QFontMetricsF m(f);
    // Widths are measured in the font under test, so the cases hold whatever font the machine
    // supplies. The extra point keeps rounding from wrapping a text that fits.
    const double two = m.horizontalAdvance(QStringLiteral("Roadmap review")) + 1;
    const double one = m.horizontalAdvance(QStringLiteral("Roadmap")) + 1;
    // The cases are a title that fits, one that wraps at the space, one elided on its last allowed
    // line, and one whose first word is already too wide. The last gives a single elided line
    // although two are allowed.
    const struct {
        double width;
        int lines;
        QStringList want;
    } cases[] = {
        {two, 2, {"Roadmap review"}},
        {one, 2, {"Roadmap", "review"}},
        {one, 1, {m.elidedText(QStringLiteral("Roadmap review"), Qt::ElideRight, one)}},
        {m.horizontalAdvance(QStringLiteral("Road")), 2, {m.elidedText(QStringLiteral("Roadmap review"), Qt::ElideRight, m.horizontalAdvance(QStringLiteral("Road")))}},
    };
    for (const auto &c : cases) {
        // The title has two spaces here and the wanted lines have one, so a run of spaces must be
        // collapsed.
        const QStringList got = calendarPieces::wrappedLines(QStringLiteral("Roadmap  review"), f, c.width, c.lines);
        EXPECT_EQ(got, c.want) << c.width << " " << c.lines;
        for (const QString &line : got)
            EXPECT_LE(m.horizontalAdvance(line), c.width + 0.5) << line.toStdString();
    }
}

// A block too narrow for a word breaks its title anywhere, each line
// within the width, a letter with its accent kept whole.
TEST(CalendarBlocks, aNarrowBlockBreaksItsTitleWithinItsWidth)
{
    const QFont f = kitFont(11, QFont::DemiBold);
    const QFontMetricsF m(f);
    // Each accented letter is an e followed by a combining mark: two code units that a break by
    // index could part.
    const QString title = QStringLiteral("Re\u0301sume\u0301 review");
    // Three letters' width is too little for either word, so breaking at the space can't be
    // enough.
    const double width = m.horizontalAdvance(QStringLiteral("Rev"));
    const QStringList lines = calendarPieces::brokenLines(title, f, width, 10);
    ASSERT_GE(lines.size(), 3);
    for (const QString &line : lines) {
        EXPECT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.front().isMark()) << line.toStdString();
        // The slack is one mark's advance, because a font may give a combining mark a width of its
        // own.
        EXPECT_LE(m.horizontalAdvance(line), width + m.horizontalAdvance(QStringLiteral("\u0301")) + 0.5) << line.toStdString();
    }
    // A break may swallow a space, so spaces are taken out of both sides; the letters and marks
    // must still match in order.
    EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(title).remove(QLatin1Char(' '))) << "nothing lost";
    EXPECT_EQ(calendarPieces::brokenLines(title, f, width, 2).size(), 2) << "no more lines than the block has";
}

TEST(CalendarBlocks, eventTextReadsOnItsTint)
{
    // Calendar colours as the desktop's calendars and the gallery have them.
    const CalendarColor colors[] = {{0.11, 0.68, 0.97}, {0.39, 0.85, 0.22}, {1.0, 0.58, 0.0}, {1.0, 0.8, 0.0},
                                    {0.69, 0.32, 0.87}, {1.0, 0.23, 0.19}, {0.56, 0.56, 0.58}, {0.2, 0.78, 0.35}};
    const QColor cards[] = {QColor(255, 255, 255), QColor(30, 30, 30)};
    for (const CalendarColor &c : colors)
        for (int dark = 0; dark < 2; ++dark)
            for (bool dimmed : {false, true}) {
                // `dark` is both the flag and the index into `cards`, so the white card must stay
                // first. Eight colours, two cards and two states make 32 combinations, with both
                // text colours checked in each.
                const auto b = calendarPieces::blockColors(c, dark, dimmed, cards[dark]);
                // Past and declined events read as well as the others.
                const double want = 4.5;
                EXPECT_GE(calendarPieces::contrast(b.ink, b.fill), want) << c.red << "," << c.green << "," << c.blue << " dark " << dark << " dimmed " << dimmed;
                EXPECT_GE(calendarPieces::contrast(b.faded, b.fill), want) << c.red << "," << c.green << "," << c.blue << " dark " << dark << " dimmed " << dimmed;
            }
}

TEST_F(AgendaFixture, theDetailsPlaceSitsOnItsRowLikeTheOtherValues)
{
    save(QStringLiteral("Design critique"), at(2025, 6, 12, 10), 60);
    setup.book->load({at(2025, 6, 1), at(2025, 7, 1)}, true);
    CalendarItem item = setup.book->items().first();
    // Set on this copy alone: the detail shows the item it is given, so the place needn't be
    // saved.
    item.location = QStringLiteral("Room 4, second floor");
    CalendarEventDetailModel model(*setup.book, item, {});
    // Declared after the model, the detail is destroyed first and doesn't outlive the pointer it
    // was given.
    CalendarEventDetail detail(&model);
    detail.resize(320, 600);
    detail.show();
    QApplication::processEvents();
    CalendarPill *place = nullptr;
    for (auto *pill : detail.findChildren<CalendarPill *>())
        if (pill->text() == *item.location)
            place = pill;
    ASSERT_TRUE(place);
    QLabel *calendar = nullptr;
    for (auto *label : detail.findChildren<QLabel *>())
        if (label->text() == item.calendarTitle)
            calendar = label;
    ASSERT_TRUE(calendar);
    // The place's text starts where the calendar's row starts its value, and
    // is no taller than a line of text.
    const int valueLeft = calendar->parentWidget()->mapTo(&detail, QPoint(0, 0)).x();
    // The pill's text rectangle is mapped rather than its outer edge, so padding inside the pill
    // doesn't count as being out of line.
    EXPECT_EQ(place->mapTo(&detail, place->textRect().topLeft().toPoint()).x(), valueLeft);
    EXPECT_LE(place->height(), calendar->height() + 4);
}

} // namespace
} // namespace qb::test
