// Dragging events in the calendar grids with the mouse: moving one to
// another time or day, moving its end, and the question a repeating event
// asks, over our own calendar files.

#include "../../calendar/CalendarTestSupport.h"

#include "ui/calendar/CalendarMonthGrid.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/calendar/CalendarTimeGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace qb::test {
namespace {

// Sends mouse events to a shown calendar screen and reads the outcome back from the book, the
// grids or the store's items. A test adds an event, lets the event loop run so that the grid lays
// it out, finds its block with blockOf() and passes the block's centre or lower edge to drag().
// Distances are in canvas points, 64 to the hour and columnWidth() to the day. A repeating event's
// drag leaves a question open, which answer() finds by its text. The clock stands at 7:00 on 11
// June 2025.
class DragFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(setup.open(QStringLiteral("local"), &why)) << why.toStdString();
        hooks.now = [] { return at(2025, 6, 11, 7); }; // a Wednesday
        // Stored before the screen is built, so that it opens on the week, which the block
        // positions below rely on.
        setup.defaults->set(QString::fromLatin1(CalendarScreenModel::spanKey), QStringLiteral("week"));
        screen = std::make_unique<CalendarScreen>(*setup.book, *setup.defaults, hooks);
        screen->setEditorWindowed(false);
        screen->resize(1200, 900);
        screen->show();
        // Column widths come from the laid-out viewport, so the window must be up before a test
        // measures anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }

    void add(const QString &title, Date start, double minutes, CalendarRepeat repeat = CalendarRepeat::never)
    {
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(minutes * 60)});
        d.title = title;
        d.repeatRule = repeat;
        ASSERT_TRUE(setup.book->save(d, false));
    }

    // Takes any time within the day and asks the book directly, whatever week is on show. The day
    // is counted as 24 hours, which holds for the June and July dates used here.
    QList<CalendarItem> itemsOn(Date day)
    {
        return setup.book->itemsBetween(berlinCalendar().startOfDay(day), berlinCalendar().startOfDay(day).addingSeconds(86400));
    }

    // The canvas is the scrolled content, not the viewport, so a block's position stays the same
    // however far the grid is scrolled.
    QWidget *canvas() const { return screen->timeGrid()->findChild<QScrollArea *>()->widget(); }
    // Uses the viewport's width, which leaves out the scroll bar, less the gutter with the hours.
    // The result keeps its fraction so that errors don't add up over several columns.
    double columnWidth() const
    {
        const double w = screen->timeGrid()->findChild<QScrollArea *>()->viewport()->width() - CalendarTimeGrid::gutter;
        return w / screen->timeGrid()->days().size();
    }

    // The block of the event with that title in the week (its part on
    // `onDay` when given), in canvas points.
    QRectF blockOf(const QString &title, std::optional<Date> onDay = std::nullopt) const
    {
        // The outer index of `placed` is the day's column and matches days(). An event past
        // midnight has a part in two columns; without `onDay` the leftmost one is returned.
        const auto &placed = screen->timeGrid()->placed();
        for (int day = 0; day < placed.size(); ++day)
            for (const auto &p : placed[day])
                if (p.item.title == title && (!onDay || berlinCalendar().sameDay(screen->timeGrid()->days()[day], *onDay)))
                    return CalendarTimeGrid::blockRect(p, columnWidth(), 64).translated(CalendarTimeGrid::gutter + day * columnWidth(), 0);
        // An empty rectangle means the title wasn't found. Callers assert on it before dragging,
        // since its centre would be a point in the corner.
        return {};
    }

    // Presses, moves in steps and lets go, as a hand does.
    static void drag(QWidget *on, QPointF from, QPointF by)
    {
        const QPoint start = from.toPoint();
        QTest::mousePress(on, Qt::LeftButton, {}, start);
        // Positions are worked out from the start each time, so rounding doesn't pile up. A drag
        // by 64 points passes 16, 32 and 48, and its last move is already at the point of release.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(on, start + (by * step / 4).toPoint());
        QTest::mouseRelease(on, Qt::LeftButton, {}, start + by.toPoint());
    }

    // The repeating event's question, once it shows.
    QMessageBox *question()
    {
        QMessageBox *found = nullptr;
        // The visibility check passes over a box that was answered earlier but is still a child of
        // the screen. If none shows before the wait runs out, the result is null.
        waitUntil([&] {
            for (auto *box : screen->findChildren<QMessageBox *>())
                if (box->isVisible() && box->text() == QStringLiteral("This is a repeating event."))
                    found = box;
            return found != nullptr;
        });
        return found;
    }

    // A null box counts as one without buttons, so a missing question and a missing button both
    // come back as null for the caller's assertion.
    static QAbstractButton *button(QMessageBox *box, const QString &text)
    {
        for (auto *b : box ? box->buttons() : QList<QAbstractButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    QAbstractButton *answer(const QString &text) { return button(question(), text); }

    // The screen is declared after the setup and so destroyed before it; it was built on the
    // setup's book and defaults.
    BookOverStore setup;
    CalendarHooks hooks;
    std::unique_ptr<CalendarScreen> screen;
};

TEST_F(DragFixture, anEventMovesToAnotherTimeOrDayAndItsEndMoves)
{
    struct Case {
        const char *name;
        bool edge;         // the lower edge, else the middle
        double columns;    // across
        double hours;      // down
        Date start, end;   // where it lands
    };
    // All start from 10:00 to 11:00 on Wednesday. Pulling the end up three hours would put it at
    // 8:00, before the start, so it is held at 10:15. A move of 0.05 hours is about 3 points, or 3
    // minutes, which rounds to no quarter hour at all.
    const Case cases[] = {
        {"an hour later", false, 0, 1, at(2025, 6, 11, 11), at(2025, 6, 11, 12)},
        {"to Friday, half an hour earlier", false, 2, -0.5, at(2025, 6, 13, 9, 30), at(2025, 6, 13, 10, 30)},
        {"its end later by 45 minutes", true, 0, 0.75, at(2025, 6, 11, 10), at(2025, 6, 11, 11, 45)},
        {"its end no earlier than a quarter hour after the start", true, 0, -3, at(2025, 6, 11, 10), at(2025, 6, 11, 10, 15)},
        {"a small move by the hand is no change", false, 0, 0.05, at(2025, 6, 11, 10), at(2025, 6, 11, 11)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case books its own event and removes it at the end, so that the count of one below
        // proves a move and not a copy.
        add(QStringLiteral("Dentist"), at(2025, 6, 11, 10), 60);
        screen->model()->setDate(at(2025, 6, 11));
        QApplication::processEvents();
        const QRectF block = blockOf(QStringLiteral("Dentist"));
        ASSERT_FALSE(block.isEmpty());
        // Two points above the bottom is still inside the block, but near enough to its edge to
        // take hold of the end instead of the whole event.
        const QPointF from = c.edge ? QPointF(block.center().x(), block.bottom() - 2) : block.center();
        drag(canvas(), from, QPointF(c.columns * columnWidth(), c.hours * 64));
        QList<CalendarItem> found;
        for (const auto &i : setup.book->items())
            if (i.title == QStringLiteral("Dentist"))
                found.append(i);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].start, c.start);
        EXPECT_EQ(found[0].end, c.end);
        EXPECT_EQ(screen->model()->selected()->start, c.start); // the moved event stays selected
        ASSERT_TRUE(setup.book->remove(found[0], false));
    }

    // An all-day bar dragged two days on.
    CalendarDraft offsite = CalendarDraft::newEvent({at(2025, 6, 9), at(2025, 6, 10)});
    offsite.title = QStringLiteral("Offsite");
    // The draft's end is its last day, the 10th, while a booked item ends at the midnight after
    // it. Two days, the 9th and 10th, therefore become 11 June to 13 June once moved.
    offsite.isAllDay = true;
    ASSERT_TRUE(setup.book->save(offsite, false));
    QApplication::processEvents();
    ASSERT_EQ(screen->timeGrid()->lanes().size(), 1);
    const auto &lane = screen->timeGrid()->lanes().first();
    // Aims at the middle of the bar's first day. The height is 12 points for the first lane and 22
    // more for each one below it. It is worked out before the drag, as the lanes are fetched anew
    // afterwards.
    const QPointF bar(CalendarTimeGrid::gutter + (lane.firstDay + 0.5) * columnWidth(), lane.lane * 22 + 3 + 9);
    drag(screen->timeGrid()->allDayRow(), bar, QPointF(2 * columnWidth(), 0));
    ASSERT_EQ(screen->timeGrid()->lanes().size(), 1);
    EXPECT_EQ(screen->timeGrid()->lanes().first().item.start, at(2025, 6, 11));
    EXPECT_EQ(screen->timeGrid()->lanes().first().item.end, at(2025, 6, 13)); // the midnight after its last day
    ASSERT_TRUE(setup.book->remove(screen->timeGrid()->lanes().first().item, false));

    // An event past midnight picked up by its part on the next day moves from the day it starts on.
    add(QStringLiteral("Night shift"), at(2025, 6, 11, 22), 4 * 60);
    QApplication::processEvents();
    // The shift runs from 22:00 to 2:00, so Thursday's part covers midnight to 2:00 and its centre
    // is at 1:00.
    const QRectF thursday = blockOf(QStringLiteral("Night shift"), at(2025, 6, 12));
    ASSERT_FALSE(thursday.isEmpty());
    drag(canvas(), thursday.center(), QPointF(0, 64));
    const QList<CalendarItem> night = itemsOn(at(2025, 6, 11));
    ASSERT_EQ(night.size(), 1);
    // Both ends move by the hour dragged and the four hours are kept. Had the column under the
    // mouse been taken for the starting day, the event would have landed on the 12th.
    EXPECT_EQ(night[0].start, at(2025, 6, 11, 23));
    EXPECT_EQ(night[0].end, at(2025, 6, 12, 3));
}

TEST(CalendarDrag, aMoveKeepsTheClockTimeAcrossAClockChange)
{
    CalendarItem item;
    // 24 elapsed hours after 10:00 on the 29th is 11:00 on the 30th, so a move that added seconds
    // would fail the first check. The function takes the target day, the distance down, whether
    // the edge is held and the points to an hour.
    item.start = at(2025, 3, 29, 10);
    item.end = at(2025, 3, 29, 11);
    const CalendarContext c = berlinCalendar();
    // Clocks go forward early on the 30th: the day is 23 hours long.
    EXPECT_EQ(CalendarTimeGrid::dragged(item, at(2025, 3, 30), 0, false, 64, c), (DateInterval{at(2025, 3, 30, 10), at(2025, 3, 30, 11)}));
    // Twenty hours down from 10:00 would pass midnight, so the start stops at the day's last
    // quarter hour.
    EXPECT_EQ(CalendarTimeGrid::dragged(item, at(2025, 3, 30), 64 * 20, false, 64, c).start, at(2025, 3, 30, 23, 45)); // held within the day
    // 0.3 hours up is 18 minutes, and 10:42 rounds to 10:45.
    EXPECT_EQ(CalendarTimeGrid::dragged(item, at(2025, 3, 29), -64 * 0.3, true, 64, c).end, at(2025, 3, 29, 10, 45));
}

TEST_F(DragFixture, aRepeatingEventAsksWhichOccurrencesMove)
{
    add(QStringLiteral("Standup"), at(2025, 6, 2, 9), 30, CalendarRepeat::weekly); // Mondays
    // A day without the event gives the distant past, which equals none of the expected starts, so
    // a lost occurrence fails the check.
    auto startsOn = [&](Date day) {
        for (const auto &i : itemsOn(day))
            if (i.title == QStringLiteral("Standup"))
                return i.start;
        return Date::distantPast();
    };
    // Setting the date brings that Monday's week on show first. The drag returns while the
    // question is still open, which is why the answer is looked up afterwards.
    auto dragMonday = [&](Date monday) {
        screen->model()->setDate(monday);
        QApplication::processEvents();
        const QRectF block = blockOf(QStringLiteral("Standup"));
        ASSERT_FALSE(block.isEmpty());
        drag(canvas(), block.center(), QPointF(0, 64));
    };

    // Cancel changes nothing.
    dragMonday(at(2025, 6, 9));
    QAbstractButton *cancel = answer(QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    EXPECT_EQ(startsOn(at(2025, 6, 9)), at(2025, 6, 9, 9));

    // This event only: that Monday moves, the others stay.
    dragMonday(at(2025, 6, 9));
    QAbstractButton *only = answer(QStringLiteral("Save for This Event Only"));
    ASSERT_TRUE(only);
    only->click();
    EXPECT_EQ(startsOn(at(2025, 6, 9)), at(2025, 6, 9, 10));
    EXPECT_EQ(startsOn(at(2025, 6, 2)), at(2025, 6, 2, 9));
    EXPECT_EQ(startsOn(at(2025, 6, 16)), at(2025, 6, 16, 9));

    // This and the future ones: from the 23rd on, an hour later; earlier ones as they were.
    dragMonday(at(2025, 6, 23));
    QAbstractButton *future = answer(QStringLiteral("Save for Future Events"));
    ASSERT_TRUE(future);
    future->click();
    EXPECT_EQ(startsOn(at(2025, 6, 2)), at(2025, 6, 2, 9));
    // The 9th was moved by itself in the step before, and splitting the series at the 23rd must
    // leave that exception alone.
    EXPECT_EQ(startsOn(at(2025, 6, 9)), at(2025, 6, 9, 10));
    EXPECT_EQ(startsOn(at(2025, 6, 16)), at(2025, 6, 16, 9));
    EXPECT_EQ(startsOn(at(2025, 6, 23)), at(2025, 6, 23, 10));
    // Three weeks after the split, to show that the change goes on with the series and isn't
    // limited to the dragged Monday.
    EXPECT_EQ(startsOn(at(2025, 7, 14)), at(2025, 7, 14, 10));
    EXPECT_EQ(screen->model()->selected()->start, at(2025, 6, 23, 10));
}

TEST_F(DragFixture, aRuleTheEditorCantWriteIsMovedToAnotherDayForOneOccurrenceOnly)
{
    // Saved straight to the store, because the draft that add() uses has a single repeat choice
    // and no list of weekdays.
    StoreEvent series;
    series.calendarID = setup.calendarID;
    series.title = QStringLiteral("Swim");
    series.start = at(2025, 6, 9, 7);
    series.end = at(2025, 6, 9, 8);
    series.timeZoneID = QStringLiteral("Europe/Berlin");
    StoreRule rule;
    rule.frequency = StoreRule::Frequency::weekly;
    // The weekday numbers count from Sunday as 1, so 2 and 4 are Monday and Wednesday.
    rule.days = {{2, 0}, {4, 0}}; // Mondays and Wednesdays
    series.rules = {rule};
    setup.store->saveEvent(series, std::nullopt, StoreSpan::thisEvent, true);
    screen->model()->setDate(at(2025, 6, 11));
    QApplication::processEvents();
    const auto &placed = screen->timeGrid()->placed();
    // Both occurrences in this week have the same title, so the block is chosen by the day its
    // item starts on.
    QRectF wednesday;
    for (int day = 0; day < placed.size(); ++day)
        for (const auto &p : placed[day])
            if (p.item.title == QStringLiteral("Swim") && berlinCalendar().sameDay(p.item.start, at(2025, 6, 11)))
                wednesday = CalendarTimeGrid::blockRect(p, columnWidth(), 64).translated(CalendarTimeGrid::gutter + day * columnWidth(), 0);
    ASSERT_FALSE(wednesday.isEmpty());
    drag(canvas(), wednesday.center(), QPointF(columnWidth(), 64)); // Thursday, an hour later
    // The box is kept so that both buttons are looked up in the same one. The first being there
    // proves the box exists; without that, the missing second button would prove nothing.
    QMessageBox *box = question();
    QAbstractButton *only = button(box, QStringLiteral("Save for This Event Only"));
    ASSERT_TRUE(only);
    EXPECT_FALSE(button(box, QStringLiteral("Save for Future Events")));
    only->click();
    int moved = 0, kept = 0;
    // Four occurrences fall in the range, the 9th, 11th, 16th and 18th. They began at 7:00, so the
    // hour 8 marks the one that moved.
    for (const auto &i : setup.book->itemsBetween(at(2025, 6, 9), at(2025, 6, 21)))
        (berlinCalendar().timeOf(i.start).hour() == 8 ? moved : kept) += 1;
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(kept, 3); // the 9th, 16th and 18th as they were
}

TEST_F(DragFixture, aMoveOfAnEventGoneMeanwhileFailsAndAddsNothing)
{
    add(QStringLiteral("Dentist"), at(2025, 6, 11, 10), 60);
    screen->model()->setDate(at(2025, 6, 11));
    QApplication::processEvents();
    // value(0) gives an empty item when the list is empty, so the title check fails cleanly
    // instead of reading past the end.
    const CalendarItem item = itemsOn(at(2025, 6, 11)).value(0);
    ASSERT_EQ(item.title, QStringLiteral("Dentist"));
    setup.store->removeEvent(item.eventID, std::nullopt, StoreSpan::thisEvent); // another program, say
    // The item is a copy from before the removal. The move must notice that its event is gone, and
    // not book it again at the new time.
    EXPECT_FALSE(screen->model()->reschedule(item, at(2025, 6, 12, 10), at(2025, 6, 12, 11), false));
    EXPECT_EQ(setup.book->failure(), QStringLiteral("The event is no longer in your calendar."));
    // The range holds both the old day and the new one, the 11th and the 12th.
    EXPECT_TRUE(setup.book->itemsBetween(at(2025, 6, 8), at(2025, 6, 15)).isEmpty());
}

TEST_F(DragFixture, inTheMonthAnEventMovesToTheDayItIsDroppedOn)
{
    add(QStringLiteral("Dentist"), at(2025, 6, 11, 10), 60);
    screen->model()->setDate(at(2025, 6, 11));
    screen->model()->setSpanName(QStringLiteral("month"));
    QApplication::processEvents();
    CalendarMonthGrid *grid = screen->monthGrid();
    const QList<Date> days = grid->days();
    // A month grid may begin with days of the month before, so the cell is searched for by date
    // and not worked out from the day's number.
    qsizetype from = -1;
    for (qsizetype i = 0; i < days.size(); ++i)
        if (berlinCalendar().sameDay(days[i], at(2025, 6, 11)))
            from = i;
    ASSERT_GE(from, 0);
    ASSERT_EQ(grid->cellItems()[from].size(), 1);
    const QPointF pick = grid->rowRect(int(from), 0).center();
    // drag() takes a distance, so the place picked up is subtracted from the target. Wednesday and
    // Friday share a row of the grid.
    drag(grid, pick, grid->cellRect(int(from) + 2).center() - pick); // to Friday
    ASSERT_TRUE(grid->cellItems()[from].isEmpty());
    ASSERT_EQ(grid->cellItems()[from + 2].size(), 1);
    // Height in a month cell stands for no hour, so the event keeps its 10:00 start.
    EXPECT_EQ(grid->cellItems()[from + 2][0].start, at(2025, 6, 13, 10));
    EXPECT_EQ(grid->cellItems()[from + 2][0].end, at(2025, 6, 13, 11));
}

} // namespace
} // namespace qb::test
