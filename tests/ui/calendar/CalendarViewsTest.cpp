// The calendar screen's rules, its editor's and its detail's, through their
// view models and the grids' geometry.

#include "../../calendar/CalendarTestSupport.h"

#include "ui/calendar/CalendarEditor.h"
#include "ui/calendar/CalendarEditorModel.h"
#include "ui/calendar/CalendarEventDetail.h"
#include "ui/calendar/CalendarEventDetailModel.h"
#include "ui/calendar/CalendarListViews.h"
#include "ui/calendar/CalendarMonthGrid.h"
#include "ui/calendar/CalendarScreen.h"
#include "ui/calendar/CalendarScreenModel.h"
#include "ui/calendar/CalendarSearchResults.h"
#include "ui/calendar/CalendarTimeGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QHelpEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QDateEdit>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qb::test {
namespace {

// Exercises the calendar's screen, editor sheet, event detail, search results and grid geometry,
// mostly through their models and otherwise by sending keys, clicks and events to real widgets. A
// test here gets a fresh book, defaults and hooks; events go in through the book, and the effect
// is read back from the model, the book's items or the widgets. The clock is the fixture's now,
// which the hooks read on each call, so expected dates are fixed. Results that arrive through the
// event loop are awaited with waitUntil before they are checked. The later tests that need a
// failing store or damaged files build their own book and screen instead.
class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed open is fatal here, so googletest skips the test body, which would otherwise
        // use a model that was never made.
        QString why;
        ASSERT_TRUE(setup.open(QStringLiteral("local"), &why)) << why.toStdString();
        // Captures this, not a copy of the time, so a test that changes now moves the clock of a
        // model already built.
        hooks.now = [this] { return now; };
        // Stands in for the mail composer: each draft handed over is recorded, so tests can count
        // invitations and read their guests.
        hooks.composeInvitation = [this](const CalendarDraft &d) { invitations.append(d); };
        model = std::make_unique<CalendarScreenModel>(*setup.book, *setup.defaults, hooks);
    }

    // Saves an event through the book and returns it as the book then lists it, with the
    // identifiers the store gave it. It returns the first item with that title, so titles must be
    // unique within a test. A failed save is reported but doesn't stop the test, and an event
    // outside 2025 comes back as an empty item.
    CalendarItem saved(const QString &title, Date start, double minutes = 60, CalendarRepeat repeat = CalendarRepeat::never)
    {
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(minutes * 60)});
        d.title = title;
        d.repeatRule = repeat;
        EXPECT_TRUE(setup.book->save(d, false));
        // The forced load makes the new event show up in items() whatever span was loaded before.
        // It covers all of 2025, so a repeating event brings all its occurrences of that year.
        setup.book->load({at(2025, 1, 1), at(2026, 1, 1)}, true);
        for (const auto &i : setup.book->items())
            if (i.title == title)
                return i;
        return {};
    }

    // The screen filling a shown window, its sheets over that window.
    CalendarScreen *screenIn(QWidget &window)
    {
        // The window owns both the layout and the screen, so nothing has to be deleted by hand;
        // the returned pointer is good only as long as the window lives.
        auto *layout = new QVBoxLayout(&window);
        auto *screen = new CalendarScreen(*setup.book, *setup.defaults, hooks, &window);
        layout->addWidget(screen);
        window.resize(900, 600);
        window.show();
        return screen;
    }

    BookOverStore setup;
    CalendarHooks hooks;
    Date now = at(2025, 6, 11, 14, 20); // a Wednesday
    QList<CalendarDraft> invitations;
    // Declared last, so it is destroyed first, while the book, the defaults and the clock it was
    // built on still exist.
    std::unique_ptr<CalendarScreenModel> model;
};

// The span is stored in the defaults rather than in the model, which a second model over the same
// defaults shows by starting in the month. A name that isn't known, here "year", falls back to the
// week instead of failing.
TEST_F(ScreenFixture, theSpanIsKeptAndAnUnknownOneIsAWeek)
{
    EXPECT_EQ(model->spanName(), QStringLiteral("week"));
    model->setSpanName(QStringLiteral("month"));
    EXPECT_EQ(CalendarScreenModel(*setup.book, *setup.defaults, hooks).spanName(), QStringLiteral("month"));
    model->setSpanName(QStringLiteral("year"));
    EXPECT_EQ(model->span(), CalendarSpan::week);
    EXPECT_EQ(model->stepTip(-1), QStringLiteral("Previous Week"));
    model->step(1);
    // A step in the week span is seven days and keeps the time of day: 11 June 14:20 becomes 18
    // June 14:20.
    EXPECT_EQ(model->date(), at(2025, 6, 18, 14, 20));
    EXPECT_TRUE(model->weekText().has_value());
}

// The toolbar's week follows US English week rules here, not ISO 8601.
TEST_F(ScreenFixture, theWeekLineCountsWeeksAsTheLocaleDoes)
{
    model->setSpanName(QStringLiteral("week"));
    // 1 January 2027 is a Friday. Weeks that start on Sunday, with the first one holding 1
    // January, put it in Week 1 (27 December to 2 January); ISO 8601 would call it week 53 of
    // 2026.
    model->setDate(at(2027, 1, 1, 12));
    EXPECT_EQ(model->weekText(), std::optional<QString>(QStringLiteral("Week 1")));
    // The Saturday that ends the week just before that one. Week 1 of 2026 ends on 3 January, and
    // 51 weeks later is 26 December, so the year's count stops at 52.
    model->setDate(at(2026, 12, 26, 12));
    EXPECT_EQ(model->weekText(), std::optional<QString>(QStringLiteral("Week 52")));
}

// What a step, the title and the Today button mean depends on the span, so the test goes through
// day, month and week in turn on one model.
TEST_F(ScreenFixture, stepsTodayAndTheTitle)
{
    model->setSpanName(QStringLiteral("day"));
    model->setDate(at(2024, 6, 10, 12));
    EXPECT_EQ(model->titleText(), QStringLiteral("June 10, 2024"));
    model->step(-1);
    EXPECT_EQ(model->date(), at(2024, 6, 9, 12));
    model->setSpanName(QStringLiteral("month"));
    // The last day of a long month, picked because February has no 31st. The step must clamp to 28
    // February rather than run over into March, and keep 12:00.
    model->setDate(at(2025, 1, 31, 12));
    EXPECT_EQ(model->titleText(), QStringLiteral("January 2025"));
    EXPECT_FALSE(model->weekText().has_value());
    model->step(1);
    EXPECT_EQ(model->date(), at(2025, 2, 28, 12));
    model->setDate(now);
    EXPECT_FALSE(model->todayDisabled()); // never in the month span
    // The date is still now, so the shown week holds today and the button has nowhere to go. One
    // step back, to 4 June, enables it again.
    model->setSpanName(QStringLiteral("week"));
    EXPECT_TRUE(model->todayDisabled());
    model->step(-1);
    EXPECT_FALSE(model->todayDisabled());
}

// A step to a span with other events tells the screen once, with the new
// items already read: it laid out and painted its grid twice a step.
TEST_F(ScreenFixture, aStepToOtherEventsIsToldOnceWithItsItems)
{
    saved(QStringLiteral("This week"), at(2025, 6, 11, 10));
    saved(QStringLiteral("Next week"), at(2025, 6, 18, 10));
    model->setSpanName(QStringLiteral("week"));
    model->setDate(now);
    // Reads the book at the moment it is called. Used inside the slot below, it records what a
    // listener would find when told, not what is there once everything has settled.
    const auto titles = [&] {
        QStringList out;
        for (const CalendarItem &i : setup.book->items())
            out.append(i.title);
        return out;
    };
    QStringList told;
    QObject::connect(model.get(), &CalendarScreenModel::changed, model.get(), [&] { told.append(titles().join(u',')); });
    model->step(1);
    // One entry proves two things: changed was emitted once, and by then the book already held
    // next week's event. A signal sent before the load would have added an entry with the old
    // title.
    EXPECT_EQ(told, QStringList{QStringLiteral("Next week")});
    told.clear();
    model->setSpanName(QStringLiteral("day"));
    model->step(-1);
    // Two changes, two entries. The day span stays on 18 June, where "Next week" lies; the step
    // back to 17 June finds no events, so the joined titles are empty.
    EXPECT_EQ(told, (QStringList{QStringLiteral("Next week"), QString()}));
}

// The proposed start depends on whether the shown date is today. On today it is the next full hour
// after now, on another day it is nine o'clock, and the new event lasts an hour.
TEST_F(ScreenFixture, aNewEventStartsAtTheNextHourOrAtNine)
{
    model->newEvent();
    ASSERT_TRUE(model->editing());
    // The clock says 14:20, so the event runs from 15:00 to 16:00.
    EXPECT_EQ(model->editing()->start, at(2025, 6, 11, 15));
    EXPECT_EQ(model->editing()->end, at(2025, 6, 11, 16));
    // No draft means the edit was cancelled: nothing is saved and, as the last check shows, no
    // invitation is composed.
    model->finishEditing(std::nullopt);
    // The 17:00 in the shown date plays no part; the event on the 20th still starts at 9:00.
    model->setDate(at(2025, 6, 20, 17));
    model->newEvent();
    EXPECT_EQ(model->editing()->start, at(2025, 6, 20, 9));
    EXPECT_TRUE(invitations.isEmpty());
}

// A focus is a request left in the book to show a certain event. The model answers it by switching
// to the week, selecting the match and clearing the request, so that it isn't carried out twice.
TEST_F(ScreenFixture, aFocusSelectsItsEventInAWeek)
{
    // Both events start at the same moment, so only the title in the focus can tell which one is
    // meant.
    saved(QStringLiteral("Other"), at(2025, 7, 2, 10));
    saved(QStringLiteral("Review"), at(2025, 7, 2, 10));
    model->setSpanName(QStringLiteral("month"));
    // Half a minute off the start on purpose: the match allows for less than sixty seconds of
    // difference. The month span is set first so that the switch to the week can be seen.
    setup.book->setFocus(CalendarBook::Focus{at(2025, 7, 2, 10).addingSeconds(30), QStringLiteral("Review")});
    EXPECT_EQ(model->spanName(), QStringLiteral("week"));
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->title, QStringLiteral("Review"));
    EXPECT_FALSE(setup.book->focus().has_value());
    // Sixty seconds away is not the same moment.
    setup.book->setFocus(CalendarBook::Focus{at(2025, 7, 2, 10, 1), std::nullopt});
    EXPECT_FALSE(model->selected().has_value());
}

// After each reload the selection has to be found again among the new items. A repeating event is
// followed to its occurrence in the new span, and an event that no longer exists leaves nothing
// selected.
TEST_F(ScreenFixture, theSelectionFollowsItsEventOrGoes)
{
    const CalendarItem series = saved(QStringLiteral("Weekly"), at(2025, 6, 10, 9), 60, CalendarRepeat::weekly);
    model->setDate(at(2025, 6, 10));
    model->select(series);
    // The step goes from 10 June to 17 June, so the selected start must move with it, from the
    // 10th at 9:00 to the 17th at 9:00.
    model->step(1); // the next week holds another occurrence of it
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->start, at(2025, 6, 17, 9));
    const CalendarItem single = saved(QStringLiteral("Once"), at(2025, 6, 18, 12));
    model->select(single);
    // The model isn't told directly; it has to notice the removal through the book.
    ASSERT_TRUE(setup.book->remove(single, false));
    EXPECT_FALSE(model->selected().has_value());
}

// The query decides whether the results cover the calendar, so choosing a result must empty it as
// well as move the date, or the chosen event would stay hidden behind the search.
TEST_F(ScreenFixture, aSearchResultMovesTheDateAndEmptiesTheQuery)
{
    const CalendarItem found = saved(QStringLiteral("Dentist"), at(2025, 9, 3, 8));
    model->setQuery(QStringLiteral("dent"));
    EXPECT_TRUE(model->showsSearch());
    // Blank characters alone count as no query, so the calendar stays in view.
    model->setQuery(QStringLiteral("   "));
    EXPECT_FALSE(model->showsSearch());
    model->selectResult(found);
    EXPECT_EQ(model->date(), found.start);
    EXPECT_EQ(model->selected()->title, QStringLiteral("Dentist"));
    EXPECT_TRUE(model->query().isEmpty());
}

// Ending an edit with a draft saves it and, when it has guests, hands it to composeInvitation. The
// hand-over may come after finishEditing returns, which is why the first check waits.
TEST_F(ScreenFixture, savingWithGuestsOpensOneInvitation)
{
    CalendarDraft d = CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)});
    d.guests = {QStringLiteral("bob@example.com")};
    model->finishEditing(d);
    EXPECT_TRUE(waitUntil([&] { return invitations.size() == 1; }));
    model->finishEditing(CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)}));
    // Gives an unwanted second invitation the chance to arrive before the count is taken; without
    // this the check could pass too early.
    QApplication::processEvents();
    EXPECT_EQ(invitations.size(), 1);
    // Works out at 30 + 44 + 40 = 114 for the fixture's book.
    EXPECT_EQ(model->calendarsPopoverHeight(), 30 * 1 + 44 * 1 + 40);
}

// The screen's own New Event, typed into and added as a person would.
TEST_F(ScreenFixture, guestsTypedIntoTheScreensEditorGetTheirInvitation)
{
    CalendarScreen screen(*setup.book, *setup.defaults, hooks);
    // Keeps the editor from opening as a window of its own, so the test can reach its fields
    // without waiting for a window to be shown.
    screen.setEditorWindowed(false);
    screen.model()->newEvent();
    CalendarEditor *editor = screen.editor();
    ASSERT_TRUE(editor);
    QLineEdit *title = nullptr, *guests = nullptr;
    // The fields are told apart by their placeholder texts, so a change of wording there ends this
    // test at the assertion below.
    for (QLineEdit *field : editor->findChildren<QLineEdit *>()) {
        if (field->placeholderText() == QStringLiteral("Title"))
            title = field;
        if (field->placeholderText() == QStringLiteral("Guests' email addresses"))
            guests = field;
    }
    ASSERT_TRUE(title && guests);
    QTest::keyClicks(title, QStringLiteral("Party"));
    // No comma, Return or change of focus follows the address. The click on Add has to take in
    // what is still being typed.
    QTest::keyClicks(guests, QStringLiteral("ben@example.com"));
    QPushButton *add = nullptr;
    for (QPushButton *b : editor->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Add"))
            add = b;
    ASSERT_TRUE(add);
    add->click();
    ASSERT_TRUE(waitUntil([&] { return !invitations.isEmpty(); }));
    EXPECT_EQ(invitations.first().guests, QStringList{QStringLiteral("ben@example.com")});
    EXPECT_EQ(invitations.first().title, QStringLiteral("Party"));
}

// Goes through the editor model's own rules on a draft, without a widget: length, alerts, repeat
// end, guest parsing and the question about repeating events. The steps build on each other, so
// their order matters.
TEST_F(ScreenFixture, theEditorKeepsTheLengthAndAsksForRepeatingEvents)
{
    CalendarEditorModel editor(*setup.book, CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)}), {}, std::nullopt, hooks.now);
    EXPECT_EQ(editor.heading(), QStringLiteral("New Event"));
    EXPECT_EQ(editor.confirmTitle(), QStringLiteral("Add"));
    // Moving the start carries the end along: 10:00 to 11:00 becomes 12:00 to 13:00.
    editor.setStart(at(2025, 6, 12, 12));
    EXPECT_EQ(editor.draft().end, at(2025, 6, 12, 13));
    // Makes the length zero, which the next move of the start may not keep; it stretches the event
    // to fifteen minutes, 14:00 to 14:15.
    editor.setEnd(at(2025, 6, 12, 12));
    editor.setStart(at(2025, 6, 12, 14));
    EXPECT_EQ(editor.draft().end, at(2025, 6, 12, 14, 15)); // at least a quarter of an hour
    editor.setAlert(900);
    editor.setAllDay(true);
    EXPECT_FALSE(editor.draft().alert.has_value()); // no all-day choice has that value
    editor.setAllDay(false);
    // 1200 seconds, or 20 minutes, isn't among the usual choices, so the list gains an entry for
    // it at its end. Without one the picker couldn't show the alert the event has.
    editor.setAlert(1200);
    EXPECT_EQ(editor.alertChoices().last().title, QStringLiteral("20 minutes before"));
    editor.setRepeat(CalendarRepeat::weekly);
    editor.setEndsRepeat(true);
    // Turning the end on proposes a last day three months after the start, 12 June to 12 September
    // at 14:00. Turning it off clears the date again.
    EXPECT_EQ(editor.draft().repeatEnd, at(2025, 9, 12, 14));
    editor.setEndsRepeat(false);
    EXPECT_FALSE(editor.draft().repeatEnd.has_value());
    EXPECT_EQ(CalendarEditorModel::guestAddresses(QStringLiteral("Bob <bob@example.com>, alice; BOB@example.com\n\"carol@example.com\"")),
              (QStringList{"bob@example.com", "carol@example.com"}));
    // An existing repeating event asks this one or the future ones.
    const CalendarItem series = saved(QStringLiteral("Weekly"), at(2025, 6, 10, 9), 60, CalendarRepeat::weekly);
    CalendarEditorModel change(*setup.book, CalendarDraft::fromItem(series), {}, std::nullopt, hooks.now);
    EXPECT_EQ(change.confirmTitle(), QStringLiteral("Save"));
    // Two layers on purpose. The outer optional says whether done was emitted at all, the inner
    // one whether it brought a draft (saved) or nothing (cancelled).
    std::optional<std::optional<CalendarDraft>> finished;
    QObject::connect(&change, &CalendarEditorModel::done, [&](const std::optional<CalendarDraft> &d) { finished = d; });
    // Confirming a change to a repeating event only raises the question; done stays silent until
    // save is called with the answer.
    change.confirm();
    EXPECT_TRUE(change.asksSpan());
    EXPECT_FALSE(finished.has_value());
    change.dismissSpanQuestion();
    change.setTitle(QStringLiteral("Renamed"));
    change.save(true);
    ASSERT_TRUE(finished && *finished);
    // The draft still carries the identity of the event it came from, so it is saved as a change
    // to that event and not as a new one.
    EXPECT_TRUE((*finished)->uid.has_value());
}

// A repeat rule read from a file can be richer than the editor's choices. The editor then shows
// "Custom", and offers to change the future events only while the moved start still falls on a day
// the rule names.
TEST_F(ScreenFixture, theEditorShowsARuleItCantNameAndSavesTheLaterOnesOnlyWhereItHolds)
{
    // Mondays and Wednesdays at 9:00: no repeat choice names it.
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:mo-we@example.com\r\n"
                           "DTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20250602T090000\r\n"
                           "DTEND;TZID=Europe/Berlin:20250602T100000\r\nSUMMARY:Gym\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_NO_THROW(setup.store->importEvent(ics, setup.calendarID));
    // Two weeks from 1 June hold four occurrences: Monday the 2nd, Wednesday the 4th, Monday the
    // 9th and Wednesday the 11th.
    setup.book->load({at(2025, 6, 1), at(2025, 6, 15)}, true);
    QList<CalendarItem> items = setup.book->items();
    // The test picks an occurrence by its place in time, so it doesn't rely on the order in which
    // the book lists items. items[2] is then Monday 9 June, an occurrence in the middle of the
    // series.
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
    ASSERT_GE(items.size(), 3);
    auto *model = new CalendarEditorModel(*setup.book, CalendarDraft::fromItem(items[2]), {}, std::nullopt, hooks.now);
    CalendarEditor editor(model);
    // The editor lives on the stack and the model on the heap. As its child, the model is deleted
    // by the base class once CalendarEditor's own destructor has run, so the editor never outlives
    // its model. The local name hides the fixture's model.
    model->setParent(&editor);
    EXPECT_TRUE(model->repeatsCustom());
    QStringList shown;
    for (auto *box : editor.findChildren<QComboBox *>())
        shown << box->currentText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Custom"))) << shown.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(model->offersFutureEvents());
    model->setStart(items[2].start.addingSeconds(3600)); // later the same day: the rule holds
    EXPECT_TRUE(model->offersFutureEvents());
    model->setStart(items[2].start.addingSeconds(86400)); // Tuesday: it doesn't
    EXPECT_FALSE(model->offersFutureEvents());
    model->setRepeat(CalendarRepeat::weekly); // a rule of its own: the later ones follow it
    EXPECT_TRUE(model->offersFutureEvents());
}

// Starts, Ends and Last Day write their days the same way.
TEST_F(ScreenFixture, theEditorsDaysAllReadTheSameWay)
{
    CalendarDraft draft = CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)});
    draft.repeatRule = CalendarRepeat::weekly;
    // The end date is set so that the sheet has a Last Day field to compare with.
    draft.repeatEnd = at(2025, 9, 12, 10);
    auto *model = new CalendarEditorModel(*setup.book, draft, {}, std::nullopt, hooks.now);
    CalendarEditor editor(model);
    model->setParent(&editor);
    // QDateEdit derives from QDateTimeEdit, so this finds Last Day alone, while the search below
    // returns it together with Starts and Ends and has to leave it out.
    QDateEdit *lastDay = editor.findChild<QDateEdit *>();
    ASSERT_TRUE(lastDay);
    QStringList formats;
    for (QDateTimeEdit *field : editor.findChildren<QDateTimeEdit *>())
        if (field != lastDay)
            formats << field->displayFormat();
    ASSERT_EQ(formats.size(), 2);
    for (const QString &f : formats)
        EXPECT_TRUE(f.startsWith(lastDay->displayFormat())) << f.toStdString() << " / " << lastDay->displayFormat().toStdString();
    // All-day events have no time to show, so the three formats become identical.
    model->setAllDay(true);
    for (QDateTimeEdit *field : editor.findChildren<QDateTimeEdit *>())
        EXPECT_EQ(field->displayFormat(), lastDay->displayFormat());
}

// The time zone is a value of its row, read from where Starts and Ends
// begin; a button stretched over the column put it in the middle.
TEST_F(ScreenFixture, theEditorsTimeZoneSitsWhereTheOtherValuesBegin)
{
    auto *model = new CalendarEditorModel(*setup.book, CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)}), {},
                                          std::nullopt, hooks.now);
    CalendarEditor editor(model);
    model->setParent(&editor);
    editor.resize(420, 700);
    editor.show();
    // Lets the layout place the widgets; positions read before that wouldn't be the final ones.
    QApplication::processEvents();
    QPushButton *zone = nullptr;
    // The button carries no name of its own here, so it is recognised by the label of the zone the
    // model is set to.
    for (auto *button : editor.findChildren<QPushButton *>())
        if (button->text() == CalendarEditorModel::zoneLabel(model->eventZone()))
            zone = button;
    ASSERT_TRUE(zone);
    auto *starts = editor.findChildren<QDateTimeEdit *>().value(0);
    ASSERT_TRUE(starts);
    // Both positions are mapped to the editor because the two widgets may sit in different
    // containers, whose own x values can't be compared.
    const int zoneLeft = zone->mapTo(&editor, QPoint()).x();
    EXPECT_EQ(zoneLeft, starts->mapTo(&editor, QPoint()).x());
    EXPECT_LE(zone->width(), zone->sizeHint().width()) << "the label would stand centred in a stretched button";
}

// A wheel notch passing over Starts or Ends while the sheet scrolls moves nothing.
TEST_F(ScreenFixture, aWheelNotchOverTheEditorsTimesMovesNothingUntilFocused)
{
    auto *model = new CalendarEditorModel(*setup.book, CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)}), {},
                                          std::nullopt, hooks.now);
    CalendarEditor editor(model);
    model->setParent(&editor);
    editor.show();
    editor.activateWindow();
    // A field counts as focused only in an active window, so without this wait the second half,
    // where the wheel must work, could fail for lack of focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    // Moves the focus away from the date fields, one of which might otherwise have it from the
    // start.
    editor.titleField()->setFocus();
    const Date start = model->draft().start, end = model->draft().end;
    const auto fields = editor.findChildren<QDateTimeEdit *>();
    ASSERT_GE(fields.size(), 2);
    for (QDateTimeEdit *field : fields) {
        const QPointF here = QPointF(field->rect().center());
        // An angle of 120 is one notch of an ordinary wheel, as Qt counts it in eighths of a
        // degree.
        QWheelEvent notch(here, field->mapToGlobal(here), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(field, &notch);
        // Leaving the event unaccepted matters as much as not changing the value: that is how Qt
        // passes the wheel on to the surrounding widgets, so that the sheet can go on scrolling.
        EXPECT_FALSE(notch.isAccepted());
    }
    EXPECT_EQ(model->draft().start, start);
    EXPECT_EQ(model->draft().end, end);
    // Clicked into, the wheel turns it.
    fields.first()->setFocus();
    const QPointF here = QPointF(fields.first()->rect().center());
    QWheelEvent notch(here, fields.first()->mapToGlobal(here), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(fields.first(), &notch);
    EXPECT_NE(model->draft().start, start);
}

// Return in the title field: Add by default, Cancel when the model wrote the event.
TEST_F(ScreenFixture, returnInTheEditorAddsOnlyWhenAddIsTheDefault)
{
    // The same key has opposite outcomes. With Add as the default, Return emits done with the
    // draft; with setConfirmIsDefault(false) it emits done without one, so an event the user
    // didn't write can't be added by a stray Return.
    for (const bool addIsDefault : {true, false}) {
        SCOPED_TRACE(addIsDefault ? "Add is the default" : "the model's event");
        CalendarDraft draft = CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)});
        draft.title = QStringLiteral("Planted");
        auto *model = new CalendarEditorModel(*setup.book, draft, {}, std::nullopt, hooks.now);
        CalendarEditor editor(model);
        model->setParent(&editor);
        if (!addIsDefault)
            editor.setConfirmIsDefault(false);
        std::optional<std::optional<CalendarDraft>> finished;
        QObject::connect(model, &CalendarEditorModel::done, model, [&](const std::optional<CalendarDraft> &d) { finished = d; });
        editor.show();
        editor.titleField()->setFocus();
        QTest::keyClick(editor.titleField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
        // The outer optional is filled in both cases, as the wait above requires; the inner one is
        // what tells adding from cancelling.
        EXPECT_EQ(finished->has_value(), addIsDefault);
        EXPECT_EQ(editor.confirmButton()->isDefault(), addIsDefault);
    }
}

// A new event asked for while the sheet holds typed work never throws it
// away unasked: Save keeps it, then the new one opens; Don't Save lets it
// go; Cancel leaves it in front. An untouched sheet simply makes way.
TEST_F(ScreenFixture, aNewEventWhileTheSheetHoldsChangesAsksFirst)
{
    setup.book->load({at(2025, 6, 1), at(2025, 7, 1)}, true);
    // One row for each way the question can go. The untouched row answers Cancel although it
    // shouldn't be asked: if the question did come up, the old sheet would stay and the row would
    // fail.
    struct Case {
        const char *name;
        bool typed;
        QMessageBox::StandardButton answer;
        bool asked;
        bool kept;       // the typed event is in the calendar
        bool replaced;   // the new event's sheet is open
    };
    const Case cases[] = {
        {"untouched", false, QMessageBox::Cancel, false, false, true},
        {"save", true, QMessageBox::Save, true, true, true},
        {"don't save", true, QMessageBox::Discard, true, false, true},
        {"cancel", true, QMessageBox::Cancel, true, false, false},
    };
    // The rows share one book, so each typed title gets its own number. Otherwise an event saved
    // by the "save" row would be found by the rows after it.
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CalendarScreen screen(*setup.book, *setup.defaults, hooks);
        screen.setEditorWindowed(false);
        int asked = 0;
        // Replaces the message box with a ready answer; a real one would wait for a person.
        screen.askAboutEditedEvent = [&](QWidget *) {
            ++asked;
            return c.answer;
        };
        screen.model()->create(at(2025, 6, 12, 10));
        // A QPointer turns null when the sheet is deleted, which is how the test later sees that
        // the old sheet is really gone and not just hidden.
        QPointer<CalendarEditor> first = screen.editor();
        ASSERT_TRUE(first);
        const QString title = QStringLiteral("Typed %1").arg(++made);
        if (c.typed)
            QTest::keyClicks(first->titleField(), title);
        // A double-click in the grid while the sheet is open.
        screen.model()->create(at(2025, 6, 13, 15));
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        QApplication::processEvents();
        // A sheet released with deleteLater isn't deleted by processEvents when no event loop is
        // running, so the deferred deletes are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bool saved = false;
        for (const auto &i : setup.book->items())
            saved = saved || i.title == title;
        EXPECT_EQ(saved, c.kept);
        ASSERT_TRUE(screen.editor());
        // If the old sheet was deleted, first is null and the new editor differs from it; if it
        // stayed, both are the same object.
        EXPECT_EQ(screen.editor() != first.data(), c.replaced);
        if (c.replaced) {
            EXPECT_FALSE(first) << "the old sheet is gone";
            EXPECT_EQ(screen.model()->editing()->start, at(2025, 6, 13, 15));
            EXPECT_EQ(screen.editor()->model()->draft().start, at(2025, 6, 13, 15));
        } else {
            EXPECT_EQ(screen.editor()->titleField()->text(), title) << "the typed sheet stays as it was";
        }
        // Whatever the answer, the request for the new event is settled: it was either opened or
        // dropped, and isn't left to pop up later.
        EXPECT_FALSE(screen.model()->waiting());
    }
}

// Escape and the title bar's close end the edit as Cancel does: asked first
// when something was typed, and afterwards New Event opens a sheet of its
// own with no question about the one that went away.
TEST_F(ScreenFixture, escapeOrCloseEndsTheEditAsCancelDoes)
{
    setup.book->load({at(2025, 6, 1), at(2025, 7, 1)}, true);
    struct Case {
        const char *name;
        bool typed;
        bool escape;    // else the window's close
        QMessageBox::StandardButton answer;
        bool kept;      // the typed event is in the calendar
        bool stays;     // the sheet is still open
    };
    const Case cases[] = {
        {"untouched, Escape", false, true, QMessageBox::Cancel, false, false},
        {"untouched, close", false, false, QMessageBox::Cancel, false, false},
        {"typed, Escape, don't save", true, true, QMessageBox::Discard, false, false},
        {"typed, close, save", true, false, QMessageBox::Save, true, false},
        {"typed, Escape, cancel", true, true, QMessageBox::Cancel, false, true},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        CalendarScreen *screen = screenIn(window);
        int askedAboutWaiting = 0;
        // The screen's question about a waiting new event, which must not come up in this test. It
        // answers Save so that a wrongly asked question would also add the dismissed event and be
        // caught by the later check.
        screen->askAboutEditedEvent = [&](QWidget *) {
            ++askedAboutWaiting;
            return QMessageBox::Save;
        };
        screen->model()->create(at(2025, 6, 12, 10));
        QPointer<CalendarEditor> first = screen->editor();
        ASSERT_TRUE(first);
        // The sheet is a window here and appears through the event loop; a key or close sent
        // earlier wouldn't test what a user can do.
        ASSERT_TRUE(waitUntil([&] { return first->isVisible(); }));
        int askedBeforeDismissing = 0;
        // A different question from the screen's: this one belongs to the sheet and is put when
        // Escape or close would throw typed text away.
        first->askBeforeDismissing = [&](QWidget *) {
            ++askedBeforeDismissing;
            return c.answer;
        };
        const QString title = QStringLiteral("Dismissed %1").arg(++made);
        if (c.typed)
            QTest::keyClicks(first->titleField(), title);
        if (c.escape)
            QTest::keyClick(first.data(), Qt::Key_Escape);
        else
            first->close();
        EXPECT_EQ(askedBeforeDismissing, c.typed ? 1 : 0);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A function rather than a value, because it is asked twice: right after the dismissal and
        // again once the next sheet is open.
        const auto saved = [&] {
            bool found = false;
            for (const auto &i : setup.book->items())
                found = found || i.title == title;
            return found;
        };
        EXPECT_EQ(saved(), c.kept);
        EXPECT_EQ(screen->model()->editing().has_value(), c.stays);
        if (c.stays) {
            ASSERT_TRUE(first);
            EXPECT_TRUE(first->isVisible());
            EXPECT_EQ(first->titleField()->text(), title);
            // Ends the edit the user chose to keep, without a question, before the window and its
            // screen are destroyed.
            first->model()->cancel();
            continue;
        }
        // Either the sheet has been deleted, making first null, or it is at least no longer shown.
        EXPECT_FALSE(first && first->isVisible()) << "the dismissed sheet is gone";
        // A double-click in the grid afterwards: a sheet of its own, unasked.
        screen->model()->create(at(2025, 6, 13, 15));
        EXPECT_EQ(askedAboutWaiting, 0);
        ASSERT_TRUE(screen->editor());
        EXPECT_NE(screen->editor(), first.data());
        EXPECT_TRUE(waitUntil([&] { return screen->editor() && screen->editor()->isVisible(); }));
        EXPECT_EQ(screen->editor()->model()->draft().start, at(2025, 6, 13, 15));
        EXPECT_EQ(saved(), c.kept) << "nothing dismissed is added afterwards";
        screen->editor()->model()->cancel();
    }
}

// The window behind the sheet, clicked (its New Event, say), hands the
// keyboard back to the sheet, which comes forward.
TEST_F(ScreenFixture, theWindowBehindTheSheetBringsTheSheetForward)
{
    QWidget window;
    CalendarScreen *screen = screenIn(window);
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    screen->model()->newEvent();
    QPointer<CalendarEditor> editor = screen->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->isVisible() && QApplication::activeWindow() == editor.data(); }));
    QApplication::setActiveWindow(&window);
    // Waits until the window has really become active. Without this step the next check could pass
    // at once, on the sheet that was still active from before.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == editor.data(); }));
    editor->model()->cancel();
}

// Ctrl+Return adds the event from any field of the sheet, the notes too.
TEST_F(ScreenFixture, ctrlReturnInTheEditorAdds)
{
    for (const bool inNotes : {false, true}) {
        SCOPED_TRACE(inNotes ? "notes" : "title");
        CalendarDraft draft = CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)});
        draft.title = QStringLiteral("Planted");
        auto *model = new CalendarEditorModel(*setup.book, draft, {}, std::nullopt, hooks.now);
        CalendarEditor editor(model);
        model->setParent(&editor);
        // Makes a plain Return cancel, so an added event can only come from the Ctrl+Return
        // shortcut and not from the default button.
        editor.setConfirmIsDefault(false);
        std::optional<std::optional<CalendarDraft>> finished;
        QObject::connect(model, &CalendarEditorModel::done, model, [&](const std::optional<CalendarDraft> &d) { finished = d; });
        editor.show();
        QApplication::setActiveWindow(&editor);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        // The notes are a multi-line field that takes Return for itself, which makes them the hard
        // case for a shortcut meant to work across the whole sheet.
        QWidget *field = inNotes ? static_cast<QWidget *>(editor.findChild<QPlainTextEdit *>()) : editor.titleField();
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
        EXPECT_TRUE(finished->has_value()) << "Ctrl+Return adds, even where Return would cancel";
    }
}

// The description is read against the fixture's clock, Wednesday 11 June 14:20, and the words that
// aren't a date or time become the title.
TEST_F(ScreenFixture, theEditorReadsADescriptionIntoTheDraft)
{
    CalendarEditorModel editor(*setup.book, CalendarDraft::newEvent({at(2025, 6, 12, 10), at(2025, 6, 12, 11)}), {}, std::nullopt, hooks.now);
    editor.setWords(QStringLiteral("   "));
    // Blank words start no reading at all, so the sheet doesn't show itself as busy.
    editor.fillInWords();
    EXPECT_FALSE(editor.isReading());
    runTask(editor.fillIn(QStringLiteral("Coffee with Maya tomorrow at 3"), std::nullopt));
    // Tomorrow is 12 June, and a bare 3 is taken as 15:00 rather than three in the morning.
    EXPECT_EQ(editor.draft().start, at(2025, 6, 12, 15));
    EXPECT_EQ(editor.draft().title, QStringLiteral("Coffee with Maya"));
    // A text without a date isn't an error: the reading ends, readNothing is set and the footer
    // sends the user to the fields below.
    runTask(editor.fillIn(QStringLiteral("nothing here"), std::nullopt));
    EXPECT_TRUE(editor.readNothing());
    EXPECT_EQ(editor.footer(), QStringLiteral("No date or time found in it. Fill in the event below."));
}

// An event the assistant or an AI app made says so in its detail, the
// name as plain text; the user's own says nothing.
TEST_F(ScreenFixture, theDetailSaysWhoMadeAnEventThatIsntTheUsers)
{
    const CalendarItem theirs = saved(QStringLiteral("Wire the money"), at(2025, 6, 12, 10));
    const CalendarItem mine = saved(QStringLiteral("Lunch"), at(2025, 6, 12, 13));
    CalendarEventDetailModel::Actions actions;
    // Knows a writer for one event only. Its name holds markup so that a label showing rich text
    // would give itself away.
    actions.writer = [&](const QString &id) -> std::optional<QString> {
        return id == theirs.eventID ? std::optional<QString>(QStringLiteral("<b>Bot</b>")) : std::nullopt;
    };
    for (const auto &[item, shown] : {std::pair{theirs, QStringLiteral("Added by <b>Bot</b>")}, std::pair{mine, QString()}}) {
        SCOPED_TRACE(item.title.toStdString());
        auto *model = new CalendarEventDetailModel(*setup.book, item, actions);
        CalendarEventDetail detail(model);
        model->setParent(&detail);
        EXPECT_EQ(model->writerText().value_or(QString()), shown);
        auto *by = detail.findChild<QLabel *>(QStringLiteral("eventWriter"));
        // For the user's own event the label isn't created at all, rather than left empty.
        EXPECT_EQ(by != nullptr, !shown.isEmpty());
        if (by) {
            EXPECT_EQ(by->text(), shown);
            EXPECT_EQ(by->textFormat(), Qt::PlainText);
        }
    }
}

// The items changed here are local copies given to the detail; the book is left alone until the
// last part, which deletes a saved event.
TEST_F(ScreenFixture, theDetailListsPeopleAndOpensOnlyWebAndMailLinks)
{
    CalendarItem item = saved(QStringLiteral("Meeting"), at(2025, 6, 12, 10));
    item.organizer = CalendarPerson{QStringLiteral("Olga"), QStringLiteral("olga@x.org"), CalendarPerson::Status::accepted, false};
    // The first attendee is the organizer once more and must merge with them, so three entries
    // make two people. The second differs only in the case of the address and stays apart, unlike
    // in the editor's guest field, where case is ignored.
    item.attendees = {CalendarPerson{QStringLiteral("Olga"), QStringLiteral("olga@x.org"), CalendarPerson::Status::accepted, false},
                      CalendarPerson{QStringLiteral("Olga"), QStringLiteral("OLGA@x.org"), CalendarPerson::Status::tentative, false}};
    QList<QUrl> opened;
    CalendarEventDetailModel::Actions actions;
    actions.openURL = [&](const QUrl &u) { opened.append(u); };
    CalendarEventDetailModel detail(*setup.book, item, actions);
    EXPECT_EQ(detail.people().size(), 2); // the same address in other letters is another person
    EXPECT_TRUE(detail.people().first().isOrganizer);
    EXPECT_EQ(detail.guestsHeading(), QStringLiteral("2 guests"));
    // Links in an event can come from someone else, so a click may open only a few kinds. The last
    // entry has the right scheme but no host, which shows that checking the scheme alone isn't
    // enough.
    for (const char *dangerous : {"javascript:alert(1)", "file:///etc/passwd", "smb://host/share", "vscode://x", "https:///nohost"}) {
        item.url = QUrl(QString::fromLatin1(dangerous));
        detail.setItem(item);
        detail.openLink();
    }
    EXPECT_TRUE(opened.isEmpty());
    for (const char *fine : {"https://example.com/agenda", "mailto:olga@x.org"}) {
        item.url = QUrl(QString::fromLatin1(fine));
        detail.setItem(item);
        detail.openLink();
    }
    EXPECT_EQ(opened.size(), 2);
    // A link that is the meeting link shows as the join button only.
    item.url = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
    detail.setItem(item);
    EXPECT_FALSE(detail.showsLinkRow());
    // The event doesn't repeat, so there is one way to delete it and nothing to ask about later
    // occurrences.
    EXPECT_EQ(detail.deleteChoices().size(), 1);
    bool gone = false;
    CalendarEventDetailModel::Actions deleting;
    // Called after a successful delete, so that whoever shows the detail can close it.
    deleting.deleted = [&] { gone = true; };
    CalendarEventDetailModel real(*setup.book, saved(QStringLiteral("Gone"), at(2025, 6, 13, 10)), deleting);
    EXPECT_TRUE(real.confirmDelete(false));
    EXPECT_TRUE(gone);
}

// Checks the grids' static functions on plain numbers; no grid is built and no book is needed.
TEST(CalendarGrids, geometryOfTheTimeAndMonthGrids)
{
    const CalendarContext c = berlinCalendar();
    // At 60 pixels an hour, 95 pixels down is 1:35, which snaps to 1:30; 10 pixels down is 0:10
    // and snaps to midnight.
    EXPECT_EQ(CalendarTimeGrid::proposedStart(at(2025, 6, 2), 95, 60, c), at(2025, 6, 2, 1, 30));
    EXPECT_EQ(CalendarTimeGrid::proposedStart(at(2025, 6, 2), 10, 60, c), at(2025, 6, 2));
    const QList<Date> week = calendarSpan::days(CalendarSpan::week, at(2025, 6, 11), c);
    auto timed = [](Date s) {
        CalendarItem i;
        i.start = s;
        i.end = s.addingSeconds(3600);
        return i;
    };
    const Date afternoon = at(2025, 6, 11, 15, 20);
    // The grid opens at the earlier of the first event's hour and the hour before now. With now at
    // 15:20, an event at 9 gives 9, while one at 16 gives 14.
    EXPECT_EQ(CalendarTimeGrid::startHour(week, {timed(at(2025, 6, 12, 9))}, afternoon, c), 9);
    EXPECT_EQ(CalendarTimeGrid::startHour(week, {timed(at(2025, 6, 12, 16))}, afternoon, c), 14);
    // The limits: half past midnight can't go below 0, and 22:00 would give 21 but stops at 18. A
    // week that doesn't hold now and has no events opens at 8.
    EXPECT_EQ(CalendarTimeGrid::startHour(week, {}, at(2025, 6, 11, 0, 30), c), 0);
    EXPECT_EQ(CalendarTimeGrid::startHour(week, {}, at(2025, 6, 11, 22), c), 18);
    EXPECT_EQ(CalendarTimeGrid::startHour(week, {}, at(2025, 7, 11, 22), c), 8);
    // Placed from minute 600 to 620 although its item lasts an hour. The height of 18 (20 less a
    // pixel at either end) shows that the placement counts, not the item's own end.
    const CalendarLayout::Placed shortOne{timed(at(2025, 6, 2, 10)), 600, 620, 0, 1};
    EXPECT_EQ(CalendarTimeGrid::blockRect(shortOne, 206, 60), QRectF(2, 601, 198, 18));
    // The second of two columns. The results fit 200 of the 206 pixels being shared out, 100 a
    // column: the left edge is 2 + 100 = 102 and the width 100 - 2 = 98.
    const CalendarLayout::Placed second{timed(at(2025, 6, 2, 10)), 600, 660, 1, 2};
    EXPECT_EQ(CalendarTimeGrid::blockRect(second, 206, 60).left(), 102);
    EXPECT_EQ(CalendarTimeGrid::blockRect(second, 206, 60).width(), 98);
    // Each row takes 24 pixels, so three need 72. With no all-day events the height of one row
    // remains.
    EXPECT_EQ(CalendarTimeGrid::allDayHeight(3), 72);
    EXPECT_EQ(CalendarTimeGrid::allDayHeight(0), 24);
    // The pair is the number of events shown and the number left over, which add up to the count
    // given. A height of 100 holds three; with five, one place goes to the line for the rest,
    // leaving two shown and three counted.
    EXPECT_EQ(CalendarMonthGrid::fit(100, 3), (CalendarMonthGrid::Fit{3, 0}));
    EXPECT_EQ(CalendarMonthGrid::fit(100, 5), (CalendarMonthGrid::Fit{2, 3}));
    // Too low for both events, so neither is shown and both are counted.
    EXPECT_EQ(CalendarMonthGrid::fit(60, 2), (CalendarMonthGrid::Fit{0, 2}));
    EXPECT_EQ(CalendarMonthGrid::fit(40, 4), (CalendarMonthGrid::Fit{0, 4}));
    EXPECT_EQ(CalendarTimeZonePicker::shownIdentifiers(QString()).first(), QString::fromUtf8(systemZone().id()));
    // The search ignores case and lets a space stand for the underscore in the identifier.
    EXPECT_TRUE(CalendarTimeZonePicker::shownIdentifiers(QStringLiteral("los ANGELES")).contains(QStringLiteral("America/Los_Angeles")));
}

// A block too narrow for its title tells it, with its time, in a tip of
// plain text.
TEST_F(ScreenFixture, aBlockTellsItsTitleAndTimeInATip)
{
    const CalendarItem item = saved(QStringLiteral("<b>Board</b> review"), at(2025, 6, 11, 10), 60);
    CalendarTimeGrid grid;
    grid.resize(400, 600);
    const QList<Date> day{at(2025, 6, 11)};
    grid.setContent(day, {item}, 64, true, std::nullopt);
    grid.show();
    QApplication::processEvents();
    auto *scroll = grid.findChild<QScrollArea *>();
    ASSERT_TRUE(scroll && scroll->widget());
    QWidget *canvas = scroll->widget();
    // One day was given, so there is one column, and it holds the one event.
    ASSERT_EQ(grid.placed().size(), 1);
    ASSERT_EQ(grid.placed().first().size(), 1);
    // blockRect works within a single day's column, so the gutter is taken off the width first and
    // added back to the position afterwards. The 64 must match the hour height given to
    // setContent.
    const double w = scroll->viewport()->width() - CalendarTimeGrid::gutter;
    const QPointF centre = CalendarTimeGrid::blockRect(grid.placed().first().first(), w, 64).translated(CalendarTimeGrid::gutter, 0).center();
    QHelpEvent help(QEvent::ToolTip, centre.toPoint(), canvas->mapToGlobal(centre.toPoint()));
    // Sent straight to the canvas in its own coordinates, so it doesn't matter whether the block
    // is scrolled into view.
    QApplication::sendEvent(canvas, &help);
    const QString tip = QToolTip::text();
    EXPECT_TRUE(tip.contains(QStringLiteral("Board"))) << tip.toStdString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>"))) << "markup from the event shows as text: " << tip.toStdString();
    // The second line of the tip is the time, worded as the item words it elsewhere.
    EXPECT_EQ(CalendarTimeGrid::blockTip(item, CalendarContext::current()).section(QLatin1Char('\n'), 1, 1),
              item.timeText(CalendarContext::current()));
    // The tip is shared by the whole application and would otherwise stay up into the next test.
    QToolTip::hideText();
}

// Each query is answered later through searched, so the test counts those signals and reads
// found() after each one.
TEST_F(ScreenFixture, theSearchResultsAnswerAfterThePause)
{
    // Dated from the real clock and not the fixture's now: a day ahead always lies within the last
    // year and the next two, the range the message at the end names.
    saved(QStringLiteral("Budget review"), Date::now().addingSeconds(86400));
    CalendarSearchResults results(*setup.book, {});
    // Removes the wait after typing, so the test spends its time on the search alone.
    results.setPause(std::chrono::milliseconds(0));
    QSignalSpy searched(&results, &CalendarSearchResults::searched);
    results.setQuery(QStringLiteral("budget"));
    ASSERT_TRUE(waitUntil([&] { return searched.count() == 1; }, 10s));
    ASSERT_EQ(results.found().size(), 1);
    results.setQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(results.found().size(), 1); // the last answer stays until the next one
    ASSERT_TRUE(waitUntil([&] { return searched.count() == 2; }, 10s));
    EXPECT_TRUE(results.found().isEmpty());
    EXPECT_EQ(CalendarSearchResults::nothingText(QStringLiteral("x")), QStringLiteral("No event from the last year or the next two mentions \u201cx\u201d."));
}

// A store whose service can go away: reads fail while it is away.
class StoreThatGoesAway : public LocalCalendarStore {
public:
    using LocalCalendarStore::LocalCalendarStore;
    // Throws while away is set and otherwise reads as the base class does. Only reading events
    // fails; saving and the list of calendars still work as before.
    QList<StoreEvent> events(Date start, Date end, const QStringList &calendarIDs) const override
    {
        if (away)
            throw CalendarStoreError(QStringLiteral("The calendar can't be reached."));
        return LocalCalendarStore::events(start, end, calendarIDs);
    }
    bool away = false;
};

// While the calendar can't be read the screen says so, as plain text, and
// keeps the events it showed; the notice goes once it reads again.
TEST(CalendarScreenOutage, saysTheCalendarCantBeReachedAndKeepsWhatItShowed)
{
    // Declared first so that it is removed last, after the screen, the book and the store that
    // work on its files.
    QTemporaryDir dir;
    auto store = std::make_shared<StoreThatGoesAway>(dir.path() + QStringLiteral("/calendars"));
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    CalendarBook book(store, defaults);
    book.refreshAccess();
    CalendarHooks hooks;
    hooks.now = [] { return at(2025, 6, 11, 7); };
    CalendarScreen screen(book, defaults, hooks);
    // The span is loaded before the save, so the new event on the 11th falls inside what the book
    // shows.
    book.load({at(2025, 6, 9), at(2025, 6, 16)}, true);
    CalendarDraft d = CalendarDraft::newEvent({at(2025, 6, 11, 9), at(2025, 6, 11, 10)});
    d.title = QStringLiteral("<b>Standup</b>");
    ASSERT_TRUE(book.save(d, false));
    ASSERT_EQ(book.items().size(), 1);
    auto *notice = screen.findChild<QLabel *>(QStringLiteral("calendarUnreachable"));
    ASSERT_TRUE(notice);
    // The screen itself is never shown, so isVisible would be false in any case. isVisibleTo asks
    // whether the notice would show if the screen did.
    EXPECT_FALSE(notice->isVisibleTo(&screen));

    store->away = true;
    // Makes the book read again, now from a store that throws. The notice is checked at once, so
    // the news has to pass from store to book to screen directly.
    emit store->changed();
    EXPECT_TRUE(notice->isVisibleTo(&screen));
    EXPECT_EQ(notice->text(), QStringLiteral("The calendar can't be reached."));
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    // A failed read must not empty the list: the user would take that for lost events.
    ASSERT_EQ(book.items().size(), 1);
    EXPECT_EQ(book.items().first().title, QStringLiteral("<b>Standup</b>"));

    store->away = false;
    emit store->changed();
    EXPECT_FALSE(notice->isVisibleTo(&screen));
    EXPECT_EQ(book.items().size(), 1);
}

// The calendar screen over our own store in `folder`, and its notice of
// files that didn't read.
struct ScreenOverFiles {
    // Opens the store over files already on disk, so whatever is damaged must be written before
    // this is built. Access is refreshed before the screen is made, and the notice is found by its
    // object name; it stays null if the screen has none.
    ScreenOverFiles(const QString &folder, const QString &defaultsFile)
        : store(std::make_shared<LocalCalendarStore>(folder)), defaults(defaultsFile), book(store, defaults)
    {
        book.refreshAccess();
        CalendarHooks hooks;
        hooks.now = [] { return at(2025, 6, 11, 7); };
        screen = std::make_unique<CalendarScreen>(book, defaults, hooks);
        notice = screen->findChild<QLabel *>(QStringLiteral("calendarUnreadable"));
    }

    // The order of the members matters: the book is built from the store and the defaults above
    // it, and the screen, declared after the book, is destroyed before it.
    std::shared_ptr<LocalCalendarStore> store;
    UserDefaults defaults;
    CalendarBook book;
    std::unique_ptr<CalendarScreen> screen;
    // Owned by the screen; not to be deleted here, nor used once the screen is gone.
    QLabel *notice = nullptr;
};

// Files of our own calendar store that don't read are named on the
// screen, as plain text, so that the user knows why events are missing and
// where to look; a file another program damages later is named too.
TEST(CalendarScreenFiles, namesTheCalendarFilesThatDidntRead)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/calendars");
    QString calendarFolder;
    {
        // A first store creates the folder and its default calendar. The block closes it again, so
        // the damaged file below is met by a store that opens afresh.
        LocalCalendarStore first(folder);
        calendarFolder = folder + QLatin1Char('/') + *first.defaultCalendarID();
    }
    // The markup in the file name would vanish from a label that renders rich text, so finding it
    // whole in the notice proves the plain text.
    const QString broken = calendarFolder + QStringLiteral("/<b>broken<b>.ics");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Cut off in the middle: no end lines, no UID and no start. Closing the file at the end of
        // the block makes sure the text is on disk before a store reads it.
        f.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:no UID, no start\r\n");
    }
    ScreenOverFiles shown(folder, dir.path() + QStringLiteral("/defaults.json"));
    QLabel *notice = shown.notice;
    CalendarScreen &screen = *shown.screen;
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisibleTo(&screen));
    EXPECT_EQ(notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(notice->text(), QStringLiteral("A calendar file couldn't be read, so its events aren't shown. Quillbox leaves it as it is: ") + broken);
    // Another program damages a second one.
    const QString second = calendarFolder + QStringLiteral("/second.ics");
    {
        QFile f(second);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a calendar");
    }
    // Nothing tells the store about this file, so the change has to be noticed on disk, which
    // takes time; hence the long wait. With two files the wording changes to a count and lists
    // both paths.
    ASSERT_TRUE(waitUntil([&] { return notice->text().startsWith(QStringLiteral("2 calendar files")); }, 20s)) << notice->text().toStdString();
    EXPECT_TRUE(notice->text().contains(broken) && notice->text().contains(second)) << notice->text().toStdString();
    // Both gone: nothing to say.
    QFile::remove(broken);
    QFile::remove(second);
    // The notice goes by itself once the files are gone, without the screen being opened again.
    ASSERT_TRUE(waitUntil([&] { return !notice->isVisibleTo(&screen); }, 20s)) << notice->text().toStdString();
}

// A calendar whose own settings file (its name and colour) is damaged
// still shows its events: the notice says what was lost instead.
TEST(CalendarScreenFiles, aDamagedSettingsFileIsToldApartFromLostEvents)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/calendars");
    QString calendarFolder;
    {
        LocalCalendarStore first(folder);
        calendarFolder = folder + QLatin1Char('/') + *first.defaultCalendarID();
        StoreEvent e;
        e.calendarID = *first.defaultCalendarID();
        e.title = QStringLiteral("Dentist");
        e.start = at(2025, 6, 11, 9);
        e.end = at(2025, 6, 11, 10);
        // A real event has to be in the calendar before its settings are damaged, since the notice
        // promises that the events are still shown.
        first.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    }
    const QString meta = calendarFolder + QStringLiteral("/calendar.json");
    {
        // Truncate replaces the settings that the first store wrote, leaving text that can't be
        // parsed as JSON.
        QFile f(meta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ not json");
    }
    ScreenOverFiles shown(folder, dir.path() + QStringLiteral("/defaults.json"));
    QLabel *notice = shown.notice;
    CalendarScreen &screen = *shown.screen;
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisibleTo(&screen));
    // Kept in a variable because the same sentence has to return unchanged below, as the second
    // line of the longer notice.
    const QString settingsLost = QStringLiteral("A calendar's name and colour couldn't be read, so it shows as “Calendar” with its "
                                                "events. Quillbox leaves the file as it is: ")
        + meta;
    EXPECT_EQ(notice->text(), settingsLost);
    // An event file lost as well: both are told.
    const QString broken = calendarFolder + QStringLiteral("/broken.ics");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a calendar");
    }
    ASSERT_TRUE(waitUntil([&] { return notice->text().contains(broken); }, 20s)) << notice->text().toStdString();
    // Lost events come first, then the lost settings, each on a line of its own, so neither
    // message pushes the other out.
    EXPECT_EQ(notice->text(), QStringLiteral("A calendar file couldn't be read, so its events aren't shown. Quillbox leaves it as it is: ")
                                  + broken + QLatin1Char('\n') + settingsLost);
}

} // namespace
} // namespace qb::test
