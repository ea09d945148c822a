// The calendar book over both stores: saving and deleting one occurrence
// or the later ones, the rules a save applies, hidden calendars, search.

#include "CalendarTestSupport.h"

#include "calendar/CalendarInvite.h"
#include "calendar/CalendarTools.h"
#include "platform/calendarstore/WallClock.h"

#include <QSignalSpy>

namespace qb::test {
namespace {

// Fixture for the tests that must hold over either store: the parameter names the store, and the
// suite is instantiated at the end with "local" and "eds". The tests change the calendar through
// book, or through setup.store to act as another program, and then read the result back through
// sorted() or titles().
class BookCases : public ::testing::TestWithParam<QString> {
protected:
    // A missing Evolution service skips the test, while a local store that fails to open is a
    // failure. Both macros return from here with book still null, which is harmless because
    // GoogleTest does not run a test body after a skip or a fatal failure in SetUp.
    void SetUp() override
    {
        QString why;
        if (!setup.open(GetParam(), &why)) {
            if (GetParam() == QLatin1String("eds"))
                GTEST_SKIP() << "no Evolution Data Server: " << why.toStdString();
            FAIL() << why.toStdString();
        }
        book = setup.book.get();
        // The span every test starts with, February to the end of April 2025. items() answers for
        // the span last loaded, so a test that needs other dates loads its own.
        book->load({at(2025, 2, 1), at(2025, 5, 1)}, false);
    }

    // Builds a draft without saving it, so that a test can still change fields. The zone is set to
    // Berlin explicitly, which keeps the expected wall clock times independent of the zone of the
    // machine running the tests.
    CalendarDraft draft(const QString &title, Date start, double minutes = 60)
    {
        CalendarDraft d = CalendarDraft::newEvent({start, start.addingSeconds(minutes * 60)});
        d.title = title;
        d.timeZoneID = QStringLiteral("Europe/Berlin");
        d.calendarID = setup.calendarID;
        return d;
    }

    // Saturdays at 09:00 from 1 March 2025, six times (until 5 April).
    void weekly()
    {
        CalendarDraft d = draft(QStringLiteral("Weekly"), at(2025, 3, 1, 9));
        d.repeatRule = CalendarRepeat::weekly;
        // The end is given as midnight, yet the occurrence at 09:00 that day still counts: 1, 8,
        // 15, 22 and 29 March and 5 April make the six expected below.
        d.repeatEnd = at(2025, 4, 5);
        // A fatal assertion in a helper returns from the helper alone, so callers wrap weekly() in
        // ASSERT_NO_FATAL_FAILURE. Otherwise they would go on to index an empty or short list.
        ASSERT_TRUE(book->save(d, false)) << book->failure().value_or(QString()).toStdString();
        ASSERT_EQ(sorted().size(), 6);
    }

    // Returns a fresh copy ordered by start, with ties left in the book's order. Tests pick
    // occurrences by index, so an index holds only until the next save or removal and has to be
    // counted again after it.
    QList<CalendarItem> sorted() const
    {
        QList<CalendarItem> items = book->items();
        std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        return items;
    }

    QStringList titles() const
    {
        QStringList t;
        for (const auto &i : sorted())
            t << i.title;
        return t;
    }

    // Evolution's calendar service started again, reading the calendar's
    // file as another program left it; `marker` is in the file once it is
    // written. The book reads the store again meanwhile.
    void reopenedByEvolution(const QString &marker)
    {
        // Over the local store there is no service to restart, so the helper does nothing and the
        // tests can call it for both stores.
        if (GetParam() != QLatin1String("eds"))
            return;
        auto &server = EdsCalendarServer::shared();
        // The file must hold the marker before the service is stopped. Stopping earlier could lose
        // the imported series, and the restarted service would then have nothing of it to read.
        ASSERT_TRUE(server.waitForSaved(marker));
        ASSERT_TRUE(server.stopFactory());
        // Starts the service again when an assertion below returns early, so that later tests do
        // not find it stopped. The pointer only carries the deleter and owns nothing. On the
        // normal path the deleter runs too, so startFactory is then called a second time.
        const std::unique_ptr<void, std::function<void(void *)>> restart(&server, [&](void *) { server.startFactory(); });
        // The store has to notice the stop first. Without this wait, the one after the restart
        // could pass at once on the old connection, and the test would go on with data read before
        // the restart.
        ASSERT_TRUE(waitUntil([&] { return setup.store->unreachable().has_value(); }, 30s));
        ASSERT_TRUE(server.startFactory());
        ASSERT_TRUE(waitUntil([&] { return !setup.store->unreachable().has_value(); }, 60s));
    }

    // Owns the store, the defaults and the book, and lives as long as the test. A fresh one is
    // made per test, since GoogleTest builds a new fixture object for each.
    BookOverStore setup;
    // Borrowed from setup, which keeps ownership. Null until SetUp has opened the store.
    CalendarBook *book = nullptr;
};

// Fixes what a save normalises and what it leaves alone: title and location lose their outer
// spaces, an address without a scheme gets https, and the line break in the notes survives. The 90
// minutes of the draft come back as 5400 seconds.
TEST_P(BookCases, aSavedEventComesBackAsAnItem)
{
    CalendarDraft d = draft(QStringLiteral("  Lunch  "), at(2025, 3, 3, 12), 90);
    d.location = QStringLiteral("  Café  ");
    d.url = QStringLiteral("example.com/menu");
    d.notes = QStringLiteral("Bring\nthe plans");
    d.alert = 900;
    ASSERT_TRUE(book->save(d, false));
    ASSERT_EQ(book->items().size(), 1);
    const CalendarItem item = book->items().first();
    EXPECT_EQ(item.title, QStringLiteral("Lunch"));
    EXPECT_EQ(item.location, QStringLiteral("Café"));
    EXPECT_EQ(item.url, QUrl(QStringLiteral("https://example.com/menu")));
    EXPECT_EQ(item.notes, QStringLiteral("Bring\nthe plans")); // notes are not trimmed or folded
    EXPECT_EQ(item.alert, 900);
    EXPECT_EQ(item.end.secondsSince(item.start), 5400);
    EXPECT_EQ(item.calendarID, setup.calendarID);
    EXPECT_TRUE(item.allowsChanges);
    EXPECT_FALSE(item.isRecurring);
    EXPECT_EQ(item.timeZoneID, QStringLiteral("Europe/Berlin"));
    EXPECT_TRUE(book->lastSavedUID().has_value());
    EXPECT_FALSE(book->failure().has_value());
}

// An update's card names what else is at its new time, never the event it updates.
TEST_P(BookCases, anUpdateDoesNotClashWithTheEventItUpdates)
{
    // Builds the same meeting at other times. The fixed UID is what ties an update to the event
    // already stored, and the higher SEQUENCE marks it as the newer version.
    auto invitation = [](const char *start, const char *end, int sequence) {
        return QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:budget-talk-1\r\n"
                          "DTSTAMP:20250101T000000Z\r\nDTSTART:")
            + start + "\r\nDTEND:" + end + "\r\nSEQUENCE:" + QByteArray::number(sequence)
            + "\r\nSUMMARY:Budget talk\r\nORGANIZER:mailto:olga@example.org\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    setup.store->importEvent(invitation("20250303T090000Z", "20250303T100000Z", 0), setup.calendarID);
    // Berlin is one hour ahead of UTC on this date, so Lunch takes 11:00 to 12:00 UTC. The first
    // update, 09:15 to 10:15, overlaps only the stored talk at 09:00 to 10:00 and must report
    // nothing. The second, 09:30 to 11:30, overlaps the talk and Lunch and must name Lunch alone.
    ASSERT_TRUE(book->save(draft(QStringLiteral("Lunch"), at(2025, 3, 3, 12)), false));
    for (const auto &[start, end, clashes] :
         {std::tuple{"20250303T091500Z", "20250303T101500Z", QStringList{}}, std::tuple{"20250303T093000Z", "20250303T113000Z", QStringList{"Lunch"}}}) {
        const auto update = ICalendar::parse(invitation(start, end, 1));
        ASSERT_TRUE(update);
        QStringList found;
        for (const CalendarItem &i : book->conflicts(*update->primaryEvent()))
            found.append(i.title);
        EXPECT_EQ(found, clashes) << start;
    }
}

// The draft rules are applied by the save and not by the draft, so the test hands over values that
// break them and reads the corrected ones back from the book.
TEST_P(BookCases, aSaveAppliesTheDraftRules)
{
    // A blank title is "New Event"; a timed event lasts at least a minute.
    CalendarDraft blank = draft(QStringLiteral("   "), at(2025, 3, 4, 10), 0);
    ASSERT_TRUE(book->save(blank, false));
    // An all-day draft whose last day lies before its first is one day long.
    CalendarDraft allDay = draft(QStringLiteral("Day off"), at(2025, 3, 10, 15));
    // An all-day event is cut to whole days with an exclusive end. The start at 15:00 on the 10th
    // becomes midnight of the 10th, and the end on the 8th, being too early, becomes midnight of
    // the 11th.
    allDay.isAllDay = true;
    allDay.end = at(2025, 3, 8, 9);
    ASSERT_TRUE(book->save(allDay, false));
    const auto items = sorted();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].title, QStringLiteral("New Event"));
    EXPECT_EQ(items[0].end.secondsSince(items[0].start), 60);
    EXPECT_TRUE(items[1].isAllDay);
    EXPECT_EQ(items[1].start, at(2025, 3, 10));
    EXPECT_EQ(items[1].end, at(2025, 3, 11));
    EXPECT_EQ(items[1].timeText(berlinCalendar()), QStringLiteral("All day"));
}

// Passing false to save limits the change to the occurrence the draft was made from. The third
// one, 15 March, moves from 09:00 to 14:00 and stays part of its series, so it still reads as
// recurring.
TEST_P(BookCases, changingThisOccurrenceOnlyChangesExactlyThatOne)
{
    ASSERT_NO_FATAL_FAILURE(weekly());
    const CalendarItem third = sorted()[2];
    CalendarDraft d = CalendarDraft::fromItem(third, berlinCalendar());
    EXPECT_TRUE(d.isRecurring);
    d.title = QStringLiteral("Moved");
    d.start = at(2025, 3, 15, 14);
    d.end = at(2025, 3, 15, 15);
    d.repeatRule = CalendarRepeat::never; // kept: only this occurrence changes
    ASSERT_TRUE(book->save(d, false)) << book->failure().value_or(QString()).toStdString();
    EXPECT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Moved", "Weekly", "Weekly", "Weekly"}));
    const auto items = sorted();
    EXPECT_EQ(items[2].start, at(2025, 3, 15, 14));
    // The day is counted on from 1 March: i = 4 gives the 29th, and i = 5 gives day 36, which at()
    // has to carry over to 5 April, the last occurrence. Index 2 is left out because it is the one
    // that moved.
    for (int i : {0, 1, 3, 4, 5})
        EXPECT_EQ(items[i].start, at(2025, 3, 1 + 7 * i, 9)) << i;
    EXPECT_TRUE(items[2].isRecurring);
    // The moved occurrence changes again where it now is.
    CalendarDraft again = CalendarDraft::fromItem(items[2], berlinCalendar());
    again.title = QStringLiteral("Moved twice");
    ASSERT_TRUE(book->save(again, false)) << book->failure().value_or(QString()).toStdString();
    EXPECT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Moved twice", "Weekly", "Weekly", "Weekly"}));
}

// Passing true to save splits the series at the draft's occurrence. With index 3, 22 March, the
// first three stay at 09:00 under the old title, and 22 March, 29 March and 5 April move to 10:00.
TEST_P(BookCases, changingThisAndFutureOccurrencesChangesExactlyThose)
{
    ASSERT_NO_FATAL_FAILURE(weekly());
    CalendarDraft d = CalendarDraft::fromItem(sorted()[3], berlinCalendar());
    d.title = QStringLiteral("Later");
    d.start = at(2025, 3, 22, 10);
    d.end = at(2025, 3, 22, 11);
    ASSERT_TRUE(book->save(d, true)) << book->failure().value_or(QString()).toStdString();
    EXPECT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Weekly", "Later", "Later", "Later"}));
    const auto items = sorted();
    EXPECT_EQ(items[2].start, at(2025, 3, 15, 9));
    EXPECT_EQ(items[3].start, at(2025, 3, 22, 10));
    EXPECT_EQ(items[5].start, at(2025, 4, 5, 10));
    // The later part is stored as a series of its own, which shows in its different event ID. That
    // is why the next change, made to the later part, leaves the first three occurrences alone.
    EXPECT_NE(items[2].eventID, items[3].eventID);
    // Ending the repetition from an occurrence on: the later ones go.
    CalendarDraft single = CalendarDraft::fromItem(sorted()[4], berlinCalendar());
    single.repeatRule = CalendarRepeat::never;
    // Here the choice of no repetition does take effect, unlike in a save of one occurrence. Index
    // 4 is 29 March, which stays as the last one, and 5 April goes.
    ASSERT_TRUE(book->save(single, true));
    EXPECT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Weekly", "Later", "Later"}));
}

// Covers both forms of remove in a row, so the second one works on a series that already has a
// date taken out.
TEST_P(BookCases, deletingThisOccurrenceOrTheLaterOnesRemovesExactlyThose)
{
    ASSERT_NO_FATAL_FAILURE(weekly());
    ASSERT_TRUE(book->remove(sorted()[1], false));
    EXPECT_EQ(sorted().size(), 5);
    EXPECT_EQ(sorted()[1].start, at(2025, 3, 15, 9));
    // Index 3 means 29 March only because 8 March was deleted just before: the list is now 1, 15,
    // 22 and 29 March and 5 April. Cutting there leaves the first three.
    ASSERT_TRUE(book->remove(sorted()[3], true)); // 29 March and 5 April
    const auto items = sorted();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.last().start, at(2025, 3, 22, 9));
}

// A draft can outlive its occurrence. Saving it must fail with a message, and must neither bring
// the date back nor fall through to the series, which would rename the other five.
TEST_P(BookCases, anOccurrenceThatIsGoneIsNotChangedInTheSeries)
{
    ASSERT_NO_FATAL_FAILURE(weekly());
    // Copied before the removal, since the book's list no longer holds this occurrence afterwards.
    CalendarItem second = sorted()[1];
    ASSERT_TRUE(book->remove(second, false));
    // An editor still open on the deleted occurrence saves: nothing else changes.
    CalendarDraft stale = CalendarDraft::fromItem(second, berlinCalendar());
    stale.title = QStringLiteral("Stale");
    EXPECT_FALSE(book->save(stale, false));
    EXPECT_EQ(book->failure(), QStringLiteral("The event is no longer in your calendar."));
    EXPECT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Weekly", "Weekly", "Weekly"}));
    // Deleting it again finds nothing and leaves the failure as it was.
    book->setFailure(std::nullopt);
    // The failure was cleared just above, so an empty failure here shows that remove returns false
    // without setting one. A stale save reports its reason, a repeated delete stays silent.
    EXPECT_FALSE(book->remove(second, false));
    EXPECT_FALSE(book->failure().has_value());
    EXPECT_EQ(sorted().size(), 5);
}

TEST_P(BookCases, hidingACalendarEmptiesTheSpanAndIsRemembered)
{
    ASSERT_TRUE(book->save(draft(QStringLiteral("Seen"), at(2025, 3, 5, 9)), false));
    ASSERT_EQ(book->items().size(), 1);
    // The second argument says whether the calendar is shown, despite the method's name: false
    // hides it and true, further down, brings it back.
    book->setHidden(setup.calendarID, false);
    EXPECT_TRUE(book->items().isEmpty());
    EXPECT_TRUE(book->loaded().has_value());
    EXPECT_FALSE(book->calendars().isEmpty()); // the list still holds it
    // A second book over the same store and defaults stands for the next start of the program. It
    // knows the hidden calendar only if the first book wrote it to the defaults.
    CalendarBook another(setup.store, *setup.defaults);
    EXPECT_TRUE(another.hiddenIDs().contains(setup.calendarID));
    book->setHidden(setup.calendarID, true);
    EXPECT_EQ(book->items().size(), 1);
}

// A match needs each word of the query, in whatever order, case or spacing. "Budget planning"
// lacks one word and "Review of the garden" the other. Of the two that match, the one on 20 March
// lies ahead of now and precedes the one from 3 February.
TEST_P(BookCases, searchFindsEveryWordComingOnesFirst)
{
    const Date now = at(2025, 3, 10, 12);
    for (const auto &[title, when] : QList<QPair<QString, Date>>{{QStringLiteral("Budget review"), at(2025, 3, 20, 9)},
                                                                  {QStringLiteral("Budget planning"), at(2025, 3, 12, 9)},
                                                                  {QStringLiteral("Old budget review"), at(2025, 2, 3, 9)},
                                                                  {QStringLiteral("Review of the garden"), at(2025, 3, 11, 9)}}) {
        ASSERT_TRUE(book->save(draft(title, when), false));
    }
    const auto found = runTask(book->search(QStringLiteral("  REVIEW   budget "), now));
    QStringList t;
    for (const auto &i : found)
        t << i.title;
    EXPECT_EQ(t, (QStringList{"Budget review", "Old budget review"}));
    // A query of nothing but white space has no words. It must find nothing, rather than match
    // each event because no word failed.
    EXPECT_TRUE(runTask(book->search(QStringLiteral(" \n "), now)).isEmpty());
}

// Search works on occurrences, not on series: one with a changed title is found by that title and
// no longer by the series' own. The second half checks which results survive when there are more
// than the limit.
TEST_P(BookCases, searchReadsChangedOccurrencesByTheirOwnTextsAndKeepsTheFirstAnswers)
{
    const Date now = at(2025, 3, 10, 12);
    ASSERT_NO_FATAL_FAILURE(weekly());
    CalendarDraft moved = CalendarDraft::fromItem(sorted()[2], berlinCalendar());
    moved.title = QStringLiteral("Moved");
    moved.start = at(2025, 3, 15, 14);
    moved.end = at(2025, 3, 15, 15);
    ASSERT_TRUE(book->save(moved, false));
    // Runs a search with the fixed now and keeps only the starts, in the order returned. The order
    // is part of what is checked, so the result is not sorted here.
    auto starts = [&](const QString &query) {
        QList<Date> out;
        for (const auto &i : runTask(book->search(query, now)))
            out << i.start;
        return out;
    };
    // The series' title finds the others, coming ones first, then the past ones latest first.
    EXPECT_EQ(starts(QStringLiteral("weekly")), (QList<Date>{at(2025, 3, 22, 9), at(2025, 3, 29, 9), at(2025, 4, 5, 9), at(2025, 3, 8, 9), at(2025, 3, 1, 9)}));
    EXPECT_EQ(starts(QStringLiteral("moved")), QList<Date>{at(2025, 3, 15, 14)});

    // More than are kept: the first coming ones in order, none of the past.
    CalendarDraft daily = draft(QStringLiteral("Daily standup"), at(2024, 10, 1, 9), 15);
    daily.repeatRule = CalendarRepeat::daily;
    daily.repeatEnd = at(2026, 2, 1);
    ASSERT_TRUE(book->save(daily, false));
    const QList<Date> coming = starts(QStringLiteral("standup"));
    ASSERT_EQ(coming.size(), CalendarBook::resultLimit);
    EXPECT_EQ(coming.first(), at(2025, 3, 11, 9));
    EXPECT_TRUE(std::is_sorted(coming.begin(), coming.end()));

    // Only past ones: the latest first.
    CalendarDraft old = draft(QStringLiteral("Old rounds"), at(2024, 4, 1, 9), 15);
    old.repeatRule = CalendarRepeat::daily;
    old.repeatEnd = at(2025, 3, 1);
    ASSERT_TRUE(book->save(old, false));
    const QList<Date> past = starts(QStringLiteral("rounds"));
    // The rounds run on 335 days, all of them past. Counted back from 1 March with both ends
    // included, 200 dates reach to 14 August 2024, and the older ones are dropped.
    ASSERT_EQ(past.size(), CalendarBook::resultLimit);
    EXPECT_EQ(past.first(), at(2025, 3, 1, 9));
    EXPECT_EQ(past.last(), at(2024, 8, 14, 9)); // 200 days back from the 1st of March
    // Walking the list backwards must give rising dates, which means that the list itself runs
    // from the latest to the oldest.
    EXPECT_TRUE(std::is_sorted(past.rbegin(), past.rend()));
}

TEST_P(BookCases, aSpanReadsWhatOverlapsItAfterEachChange)
{
    // A long event that began well before the span, and one moved out of it and back.
    CalendarDraft trip = draft(QStringLiteral("Trip"), at(2025, 1, 20, 8), 60 * 24 * 20);
    ASSERT_TRUE(book->save(trip, false));
    ASSERT_TRUE(book->save(draft(QStringLiteral("Call"), at(2025, 2, 5, 10)), false));
    book->load({at(2025, 2, 3), at(2025, 2, 10)}, true);
    EXPECT_EQ(titles(), (QStringList{"Trip", "Call"}));
    CalendarDraft later = CalendarDraft::fromItem(sorted()[1], berlinCalendar());
    later.start = at(2025, 6, 5, 10);
    later.end = at(2025, 6, 5, 11);
    // The new date, 5 June, lies outside the loaded week. The item must leave the list with the
    // save itself, without another load, and appear once the June week is loaded.
    ASSERT_TRUE(book->save(later, false));
    EXPECT_EQ(titles(), QStringList{"Trip"});
    book->load({at(2025, 6, 2), at(2025, 6, 9)}, true);
    EXPECT_EQ(titles(), QStringList{"Call"});
    ASSERT_TRUE(book->remove(sorted()[0], false));
    EXPECT_TRUE(book->items().isEmpty());
}

// A series as another program writes it: guests, an alarm, a place, a
// rule no repeat choice names, a date taken out and one occurrence changed.
QByteArray meetingSeries(const QByteArray &uid, const QByteArray &rule)
{
    // The given rule is placed in a series that starts on Tuesday 4 March at 09:00. The EXDATE and
    // RECURRENCE-ID dates are fixed, so whether they hit an occurrence depends on the rule: with
    // Tuesdays and Thursdays both do, with Tuesdays alone nothing falls on the 20th and the EXDATE
    // has no effect.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n"
           "DTSTART;TZID=Europe/Berlin:20250304T090000\r\nDTEND;TZID=Europe/Berlin:20250304T093000\r\n"
           "SUMMARY:Standup\r\nLOCATION:Room 4\r\nDESCRIPTION:Daily notes\r\nCATEGORIES:Team\r\n"
           "RRULE:" + rule + "\r\n"
           "EXDATE;TZID=Europe/Berlin:20250320T090000\r\n"
           "ORGANIZER;CN=Me:mailto:me@example.com\r\n"
           "ATTENDEE;CN=Ann;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
           "ATTENDEE;CN=Bob;PARTSTAT=NEEDS-ACTION:mailto:bob@example.com\r\n"
           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Standup\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
           "END:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n"
           "RECURRENCE-ID;TZID=Europe/Berlin:20250325T090000\r\n"
           "DTSTART;TZID=Europe/Berlin:20250325T110000\r\nDTEND;TZID=Europe/Berlin:20250325T113000\r\n"
           "SUMMARY:Standup moved\r\n"
           "ORGANIZER;CN=Me:mailto:me@example.com\r\nATTENDEE;CN=Ann:mailto:ann@example.com\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

// One row of the table for the test below: a rule, the change made to it and the dates that must
// be left. The series around the rule is the same in each row.
struct SplitCase {
    const char *name;
    QByteArray rule;
    // An index into the list sorted by start, counted from zero and after the excluded date is
    // gone.
    int from;           // the occurrence the change starts from
    int days, minutes;  // how far its start moves
    // Expected both from savesFutureEvents, asked beforehand, and from the save itself. When
    // false, starts lists the unchanged series.
    bool saves;
    QList<Date> starts; // every occurrence afterwards
};

// Tuesdays and Thursdays at 9:00 from 4 March, eight times: the 20th is
// taken out, the 25th moved to 11:00.
TEST_P(BookCases, thisAndFutureKeepsTheSeriesRuleGuestsAndEverythingElse)
{
    // The organizer of the imported series. Without this the meeting would count as someone
    // else's, and the organizer could not come back marked as me.
    setup.store->setOwnAddresses({QStringLiteral("me@example.com")});
    const QByteArray tuThu = "FREQ=WEEKLY;BYDAY=TU,TH;COUNT=8";
    // COUNT=8 on Tuesdays and Thursdays gives 4, 6, 11, 13, 18, 20, 25 and 27 March. The excluded
    // 20th leaves seven, so index 3 is Thursday the 13th. Moved by an hour, the 13th, 18th and
    // 27th go to 10:00, the 25th keeps its own 11:00, and the 20th must stay out although its time
    // has moved as well.
    const QList<SplitCase> cases{
        {"renamed", tuThu, 3, 0, 0, true,
         {at(2025, 3, 4, 9), at(2025, 3, 6, 9), at(2025, 3, 11, 9), at(2025, 3, 13, 9), at(2025, 3, 18, 9), at(2025, 3, 25, 11),
          at(2025, 3, 27, 9)}},
        {"an hour later", tuThu, 3, 0, 60, true,
         {at(2025, 3, 4, 9), at(2025, 3, 6, 9), at(2025, 3, 11, 9), at(2025, 3, 13, 10), at(2025, 3, 18, 10), at(2025, 3, 25, 11),
          at(2025, 3, 27, 10)}},
        // Another day can't follow the named days: nothing changes.
        {"a day later", tuThu, 3, 1, 0, false,
         {at(2025, 3, 4, 9), at(2025, 3, 6, 9), at(2025, 3, 11, 9), at(2025, 3, 13, 9), at(2025, 3, 18, 9), at(2025, 3, 25, 11),
          at(2025, 3, 27, 9)}},
        // "Every Week" on its Tuesday, moved to Wednesday: written anew, as many times as were left.
        {"weekly to another day", "FREQ=WEEKLY;BYDAY=TU;COUNT=5", 2, 1, 0, true,
         {at(2025, 3, 4, 9), at(2025, 3, 11, 9), at(2025, 3, 19, 9), at(2025, 3, 26, 9), at(2025, 4, 2, 9)}},
    };
    int n = 0;
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A UID of its own for each case, because the store refuses to import one it already
        // holds.
        const QByteArray uid = "split-" + QByteArray::number(++n) + "@example.com";
        ASSERT_NO_THROW(setup.store->importEvent(meetingSeries(uid, c.rule), setup.calendarID));
        book->load({at(2025, 2, 1), at(2025, 5, 1)}, true);
        const CalendarItem item = sorted().value(c.from);
        CalendarDraft d = CalendarDraft::fromItem(item, berlinCalendar());
        d.title = QStringLiteral("Renamed");
        // The shift is in plain seconds. The moved starts, 13 and 18 March, lie well before the
        // clock change on 30 March, so 86400 seconds is exactly one calendar day here.
        d.start = d.start.addingSeconds(c.days * 86400.0 + c.minutes * 60.0);
        d.end = d.end.addingSeconds(c.days * 86400.0 + c.minutes * 60.0);
        // Asked before the save and expected to agree with it, so that an editor can tell in
        // advance whether the change is possible. For the Thursday moved to Friday both must say
        // no, as the rule names neither a Friday nor a way to follow one.
        EXPECT_EQ(book->savesFutureEvents(d), c.saves);
        EXPECT_EQ(book->save(d, true), c.saves) << book->failure().value_or(QString()).toStdString();
        QList<Date> starts;
        for (const CalendarItem &i : sorted())
            starts << i.start;
        EXPECT_EQ(starts, c.starts);
        for (const CalendarItem &i : sorted()) {
            // Compared with the start the occurrence had before the change. In the weekly case
            // that is 18 March, and the three rewritten dates, 19 and 26 March and 2 April, all
            // lie after it.
            const bool later = !(i.start < item.start);
            if (i.title != QStringLiteral("Standup moved")) {
                EXPECT_EQ(i.title, later && c.saves ? QStringLiteral("Renamed") : QStringLiteral("Standup")) << i.start.toISO8601().toStdString();
            }
            if (!later || !c.saves || i.title == QStringLiteral("Standup moved"))
                continue;
            // The rest of the loop checks the new series: it has another ID but must carry over
            // place, notes, guests and the alarm, whose TRIGGER of minus 15 minutes reads as 900
            // seconds.
            EXPECT_NE(i.eventID, item.eventID);
            EXPECT_TRUE(i.isRecurring);
            EXPECT_EQ(i.location, QStringLiteral("Room 4"));
            EXPECT_EQ(i.notes, QStringLiteral("Daily notes"));
            EXPECT_EQ(i.alert, 900);
            ASSERT_EQ(i.attendees.size(), 2);
            EXPECT_EQ(i.attendees[0].displayName(), QStringLiteral("Ann"));
            ASSERT_TRUE(i.organizer.has_value());
            EXPECT_TRUE(i.organizer->isMe);
        }
        // A split leaves two series and a refused change one, so the IDs are collected first and
        // each is removed once. Without an occurrence date, removeEvent takes the whole series.
        // Anything left over would mix into the next case's dates.
        QSet<QString> series;
        for (const CalendarItem &i : book->items())
            series.insert(i.eventID);
        for (const QString &id : series)
            setup.store->removeEvent(id, std::nullopt, StoreSpan::thisEvent);
        book->load({at(2025, 2, 1), at(2025, 5, 1)}, true);
        ASSERT_TRUE(book->items().isEmpty());
    }
}

// A rule without a matching choice shows in the draft as "never", which alone would look like a
// single event. repeatsCustom tells the two apart, and an actual choice replaces the rule from
// that occurrence on.
TEST_P(BookCases, theEditorKeepsARuleItCantNameUnlessAnotherIsChosen)
{
    ASSERT_NO_THROW(setup.store->importEvent(meetingSeries("custom@example.com", "FREQ=WEEKLY;BYDAY=TU,TH;COUNT=8"), setup.calendarID));
    // Text that holds no event, and the same event again, are refused and change nothing.
    EXPECT_THROW(setup.store->importEvent("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:no start\r\nEND:VEVENT\r\n", setup.calendarID),
                 CalendarStoreError);
    // The UID is already stored, so this is refused although the rule differs. Had it replaced the
    // series, the count of seven checked next would not hold.
    EXPECT_THROW(setup.store->importEvent(meetingSeries("custom@example.com", "FREQ=DAILY"), setup.calendarID), CalendarStoreError);
    book->load({at(2025, 2, 1), at(2025, 5, 1)}, true);
    ASSERT_EQ(sorted().size(), 7);
    CalendarDraft d = CalendarDraft::fromItem(sorted()[2], berlinCalendar());
    EXPECT_TRUE(book->repeatsCustom(d));
    EXPECT_EQ(d.repeatRule, CalendarRepeat::never);
    // Chosen anew: the later part repeats as chosen, the earlier one as before.
    d.repeatRule = CalendarRepeat::weekly;
    d.repeatEnd = at(2025, 3, 25);
    // Index 2 is 11 March, so the new weekly series gives 11, 18 and 25 March. The 25th is back at
    // 09:00, as the changed occurrence of the old rule does not carry over, while 4 and 6 March
    // keep the old rule and still read as custom.
    ASSERT_TRUE(book->save(d, true)) << book->failure().value_or(QString()).toStdString();
    QList<Date> starts;
    for (const CalendarItem &i : sorted())
        starts << i.start;
    EXPECT_EQ(starts, (QList<Date>{at(2025, 3, 4, 9), at(2025, 3, 6, 9), at(2025, 3, 11, 9), at(2025, 3, 18, 9), at(2025, 3, 25, 9)}));
    EXPECT_FALSE(book->repeatsCustom(CalendarDraft::fromItem(sorted()[3], berlinCalendar())));
    EXPECT_TRUE(book->repeatsCustom(CalendarDraft::fromItem(sorted()[0], berlinCalendar())));
}

// One row of the table for the test below: a series, the place where it is cut and what must
// remain of it.
struct EndCase {
    const char *name;
    // Has to end with a line break, since END:VEVENT is appended directly behind it.
    QByteArray event; // the series' own lines
    // An index into the sorted list. The occurrence right after it must exist in the loaded span
    // too, because the test changes that one before the cut.
    int from;         // the first occurrence deleted
    int left;         // occurrences left
    Date last;        // the last of them
};

TEST_P(BookCases, deletingThisAndFutureLeavesExactlyTheEarlierOccurrences)
{
    // In New York 20:00 is 02:00 in Berlin the next day, but 01:00 once New York has changed its
    // clocks and Berlin has not. The starts are therefore 7, 8 and 9 March at 02:00 and 10 March
    // at 01:00. Deleting from index 4 leaves these four, the last at 01:00.
    const QList<EndCase> cases{
        // Changed occurrences on both sides of the cut: the later one goes with it.
        {"timed", "DTSTART;TZID=Europe/Berlin:20250303T080000\r\nDTEND;TZID=Europe/Berlin:20250303T090000\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                  "EXDATE;TZID=Europe/Berlin:20250309T080000\r\n",
         5, 5, at(2025, 3, 7, 8)},
        // A zone not the user's, with a clock change on the 9th in New York.
        {"another zone", "DTSTART;TZID=America/New_York:20250306T200000\r\nDTEND;TZID=America/New_York:20250306T210000\r\nRRULE:FREQ=DAILY\r\n",
         4, 4, at(2025, 3, 10, 1)},
        {"all day", "DTSTART;VALUE=DATE:20250303\r\nDTEND;VALUE=DATE:20250304\r\nRRULE:FREQ=DAILY;UNTIL=20250320\r\n", 5, 5, at(2025, 3, 7)},
        {"floating", "DTSTART:20250303T070000\r\nDTEND:20250303T073000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n", 3, 3, at(2025, 3, 10, 7)},
    };
    int n = 0;
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray uid = "end-" + QByteArray::number(++n) + "@example.com";
        QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
            + "\r\nDTSTAMP:20250101T000000Z\r\nSUMMARY:Series\r\n" + c.event + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        ASSERT_NO_THROW(setup.store->importEvent(ics, setup.calendarID));
        // Two of the rules have no end, so the span bounds the list. It reaches far enough to hold
        // the occurrence after the cut in each case.
        book->load({at(2025, 3, 1), at(2025, 3, 24)}, true);
        // One changed before the cut and one after it.
        for (int k : {1, c.from + 1}) {
            // Only the title changes, so the order stays and c.from still points at the same date.
            // For the timed series, where the 9th is excluded, the indices 1 and 6 are 4 and 10
            // March, and the cut at 5 is the 8th.
            CalendarDraft d = CalendarDraft::fromItem(sorted()[k], berlinCalendar());
            d.title = QStringLiteral("Changed");
            ASSERT_TRUE(book->save(d, false)) << book->failure().value_or(QString()).toStdString();
        }
        ASSERT_TRUE(book->remove(sorted()[c.from], true)) << book->failure().value_or(QString()).toStdString();
        // A whole year is read, so that a series still running past the cut, or a changed
        // occurrence left behind after it, would raise the count.
        book->load({at(2025, 1, 1), at(2026, 1, 1)}, true);
        const auto items = sorted();
        ASSERT_EQ(items.size(), c.left);
        EXPECT_EQ(items.last().start, c.last);
        EXPECT_EQ(items[1].title, QStringLiteral("Changed"));
        // One removal has to be enough: a cut shortens the series and creates no second one. The
        // empty list checked next confirms it.
        setup.store->removeEvent(items.first().eventID, std::nullopt, StoreSpan::thisEvent);
        book->load({at(2025, 1, 1), at(2026, 1, 1)}, true);
        ASSERT_TRUE(book->items().isEmpty());
    }
}

// Saturdays at 9:00 from 4 January, eight times, with an extra Wednesday
// (the 15th); the 11th moved to Tuesday the 14th at 14:00, as another
// program writes it.
// The moved one's COMMENT names it in the file.
QByteArray movedSeries(const QByteArray &uid)
{
    // The rule gives eight Saturdays up to 22 February and the RDATE adds one, so there are nine
    // occurrences. The moved one keeps 11 January as its RECURRENCE-ID, the original date by which
    // the series knows it, while its DTSTART says where it is now.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n"
           "DTSTART;TZID=Europe/Berlin:20250104T090000\r\nDTEND;TZID=Europe/Berlin:20250104T100000\r\n"
           "RRULE:FREQ=WEEKLY;COUNT=8\r\nRDATE;TZID=Europe/Berlin:20250115T090000\r\nSUMMARY:Review\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n"
           "RECURRENCE-ID;TZID=Europe/Berlin:20250111T090000\r\n"
           "DTSTART;TZID=Europe/Berlin:20250114T140000\r\nDTEND;TZID=Europe/Berlin:20250114T150000\r\n"
           "SUMMARY:Review moved\r\nCOMMENT:moved " + uid + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// "Save for Future Events" from a moved occurrence: what the span shows is
// what the store holds, at once and when stepped to again, and the earlier
// part of the series stays whatever is deleted on screen afterwards.
TEST_P(BookCases, aSplitFromAMovedOccurrenceLeavesNoLeftover)
{
    for (const bool movedWholeFirst : {false, true}) {
        SCOPED_TRACE(movedWholeFirst ? "after the series was moved whole" : "as another program wrote it");
        // New for each run, because the marker built from it is searched for in the calendar's
        // file and must not match text from an earlier run.
        const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        ASSERT_NO_THROW(setup.store->importEvent(movedSeries(uid), setup.calendarID));
        ASSERT_NO_FATAL_FAILURE(reopenedByEvolution(QStringLiteral("COMMENT:moved ") + QString::fromLatin1(uid)));
        const DateInterval january{at(2025, 1, 13), at(2025, 1, 20)};
        const DateInterval all{at(2024, 12, 1), at(2025, 4, 1)};
        // Where the first occurrence starts once the run is set up: moved to 10:00 with the whole
        // series, or still at 09:00. It is the mark by which the earlier part is recognised at the
        // end.
        const Date clock = movedWholeFirst ? at(2025, 1, 4, 10) : at(2025, 1, 4, 9);
        if (movedWholeFirst) {
            // An hour later, whole: the moved one's RECURRENCE-ID is keyed anew.
            book->load(all, true);
            CalendarDraft whole = CalendarDraft::fromItem(sorted().first(), berlinCalendar());
            whole.start = clock;
            whole.end = clock.addingSeconds(3600);
            // Changing this and the future ones from the first occurrence on covers the whole
            // series. The occurrence already moved keeps its own 14:00, but it must still be
            // matched to its date, which now has another time.
            ASSERT_TRUE(book->save(whole, true)) << book->failure().value_or(QString()).toStdString();
        }
        book->load(january, true);
        ASSERT_EQ(titles(), (QStringList{"Review moved", "Review", "Review"}));
        const CalendarItem moved = sorted().first();
        EXPECT_TRUE(moved.isRecurring);
        CalendarDraft d = CalendarDraft::fromItem(moved, berlinCalendar());
        d.title = QStringLiteral("Review renamed");
        ASSERT_TRUE(book->save(d, true)) << book->failure().value_or(QString()).toStdString();

        // Writes the book's list as text, with day and Berlin time, so that it can be compared in
        // one step with what the store returns below.
        auto shown = [&] {
            QStringList out;
            for (const CalendarItem &i : sorted())
                out << i.title + QLatin1Char(' ') + wallclock::reading(i.start, berlin).toString(QStringLiteral("d HH:mm"));
            return out.join(QStringLiteral(", "));
        };
        // Asks the store directly for the same span, past the book's list. A leftover in the store
        // that the book does not show, or the reverse, makes the two texts differ.
        auto stored = [&] {
            auto found = setup.store->events(book->loaded()->start, book->loaded()->end, {setup.calendarID});
            std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.start < b.start; });
            QStringList out;
            for (const StoreEvent &e : found)
                out << e.title + QLatin1Char(' ') + wallclock::reading(e.start, berlin).toString(QStringLiteral("d HH:mm"));
            return out.join(QStringLiteral(", "));
        };
        // The later ones follow the moved one's start, its extra date too.
        const QString later = QStringLiteral("Review renamed 14 14:00, Review renamed 18 14:00");
        EXPECT_EQ(shown(), later);
        EXPECT_EQ(stored(), later);
        // Steps to the next week and back, since a stale copy kept for the first week would show
        // up again on the return.
        book->load({at(2025, 1, 20), at(2025, 1, 27)}, false);
        book->load(january, false);
        EXPECT_EQ(shown(), later);
        book->load(all, true);
        ASSERT_FALSE(book->items().isEmpty());
        EXPECT_EQ(sorted().first().title, QStringLiteral("Review"));
        EXPECT_EQ(sorted().first().start, clock);
        // One occurrence in the earlier part, 4 January, and eight in the later one: the seven
        // that were left of the rule and the extra date.
        EXPECT_EQ(book->items().size(), 9);

        // Every later occurrence deleted on its own: the earlier one stays.
        book->load(january, true);
        // The list is read anew after each removal, so the first item is current. A removal that
        // fails ends the test through the assertion instead of looping without end. Two items go
        // here, which leaves seven of the nine.
        while (!book->items().isEmpty()) {
            const CalendarItem item = sorted().first();
            EXPECT_TRUE(item.isRecurring) << item.title.toStdString();
            ASSERT_TRUE(book->remove(item, false)) << book->failure().value_or(QString()).toStdString();
        }
        book->load(all, true);
        ASSERT_EQ(book->items().size(), 7);
        EXPECT_EQ(sorted().first().start, clock);
        QSet<QString> series;
        for (const CalendarItem &i : book->items())
            series.insert(i.eventID);
        for (const QString &id : series)
            setup.store->removeEvent(id, std::nullopt, StoreSpan::thisEvent);
    }
}

// An occurrence moved beyond its series' last one stands alone in its
// week, yet it is the series' occurrence: it says how the series repeats,
// and deleting it takes that occurrence only, never the series.
TEST_P(BookCases, deletingAnOccurrenceItemNeverRemovesTheSeries)
{
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The rule gives 4, 11 and 18 January, and the last is moved to 1 February, two weeks past the
    // end of its series. A week around that day then holds nothing of the series but this one.
    const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n"
                           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n"
                           "DTSTART;TZID=Europe/Berlin:20250104T090000\r\nDTEND;TZID=Europe/Berlin:20250104T100000\r\n"
                           "RRULE:FREQ=WEEKLY;UNTIL=20250118T225959Z\r\nSUMMARY:Review\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20250101T000000Z\r\n"
                           "RECURRENCE-ID;TZID=Europe/Berlin:20250118T090000\r\n"
                           "DTSTART;TZID=Europe/Berlin:20250201T090000\r\nDTEND;TZID=Europe/Berlin:20250201T100000\r\n"
                           "SUMMARY:Review moved far\r\nCOMMENT:far " + uid + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_NO_THROW(setup.store->importEvent(ics, setup.calendarID));
    ASSERT_NO_FATAL_FAILURE(reopenedByEvolution(QStringLiteral("COMMENT:far ") + QString::fromLatin1(uid)));
    book->load({at(2025, 1, 27), at(2025, 2, 3)}, true);
    ASSERT_EQ(titles(), QStringList{"Review moved far"});
    const CalendarItem far = sorted().first();
    EXPECT_TRUE(far.isRecurring);
    EXPECT_EQ(far.repeatRule, CalendarRepeat::weekly);
    ASSERT_TRUE(far.repeatEnd.has_value());
    // UNTIL is 22:59:59 UTC, which is 23:59:59 in Berlin, so the day is still the 18th. The
    // comparison is by day because the end carries a time.
    EXPECT_EQ(berlinCalendar().startOfDay(*far.repeatEnd), at(2025, 1, 18));
    ASSERT_TRUE(book->remove(far, false)) << book->failure().value_or(QString()).toStdString();
    EXPECT_TRUE(book->items().isEmpty());
    book->load({at(2025, 1, 1), at(2025, 3, 1)}, true);
    // 4 and 11 January remain. The moved one must not return to the 18th either, which would make
    // three.
    EXPECT_EQ(titles(), (QStringList{"Review", "Review"}));

    // A series of extra dates alone (no rule) reads as single events, yet
    // each one deleted is that one alone.
    const QByteArray dates = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    ASSERT_NO_THROW(setup.store->importEvent("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + dates
                                                 + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20250204T090000\r\n"
                                                   "DTEND;TZID=Europe/Berlin:20250204T100000\r\n"
                                                   "RDATE;TZID=Europe/Berlin:20250211T090000,20250218T090000\r\n"
                                                   "SUMMARY:Dates\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                                             setup.calendarID));
    book->load({at(2025, 2, 1), at(2025, 3, 1)}, true);
    ASSERT_EQ(titles(), (QStringList{"Dates", "Dates", "Dates"}));
    ASSERT_TRUE(book->remove(sorted()[1], false)) << book->failure().value_or(QString()).toStdString();
    ASSERT_EQ(sorted().size(), 2);
    EXPECT_EQ(sorted()[1].start, at(2025, 2, 18, 9));
    // This is the date in DTSTART itself, the one the two others hang on. Deleting it must still
    // leave 18 February in place.
    ASSERT_TRUE(book->remove(sorted()[0], false)) << book->failure().value_or(QString()).toStdString();
    ASSERT_EQ(sorted().size(), 1);
    EXPECT_EQ(sorted()[0].start, at(2025, 2, 18, 9));
}

// A moved occurrence repeats as its series does: the detail and the editor
// show the series' repeat and end, whoever moved it and whatever rule its
// own copy still carries.
TEST_P(BookCases, aMovedOccurrenceShowsItsSeriesRepeatAndEnd)
{
    const QByteArray uid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    // The moved occurrence carries a rule of its own, daily and twice, next to the series' weekly
    // one. If that rule were read, the item would show as daily and without the end on 5 April.
    ASSERT_NO_THROW(setup.store->importEvent("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
                                                 + "\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Berlin:20250301T090000\r\n"
                                                   "DTEND;TZID=Europe/Berlin:20250301T100000\r\nRRULE:FREQ=WEEKLY;UNTIL=20250405T215959Z\r\n"
                                                   "SUMMARY:Weekly\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:" + uid
                                                 + "\r\nDTSTAMP:20250101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Berlin:20250315T090000\r\n"
                                                   "DTSTART;TZID=Europe/Berlin:20250315T140000\r\nDTEND;TZID=Europe/Berlin:20250315T150000\r\n"
                                                   "RRULE:FREQ=DAILY;COUNT=2\r\nSUMMARY:Moved elsewhere\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                                             setup.calendarID));
    book->load({at(2025, 2, 1), at(2025, 5, 1)}, true);
    ASSERT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Moved elsewhere", "Weekly", "Weekly", "Weekly"}));
    // Index 3 is 22 March. Moving it by two hours in the book gives a second moved occurrence, so
    // the loop below compares one moved by another program, one moved here and four untouched
    // ones.
    CalendarDraft here = CalendarDraft::fromItem(sorted()[3], berlinCalendar());
    here.title = QStringLiteral("Moved here");
    here.start = here.start.addingSeconds(7200);
    here.end = here.end.addingSeconds(7200);
    ASSERT_TRUE(book->save(here, false)) << book->failure().value_or(QString()).toStdString();
    ASSERT_EQ(titles(), (QStringList{"Weekly", "Weekly", "Moved elsewhere", "Moved here", "Weekly", "Weekly"}));
    for (const CalendarItem &i : sorted()) {
        SCOPED_TRACE(i.title.toStdString());
        EXPECT_TRUE(i.isRecurring);
        EXPECT_EQ(i.repeatRule, CalendarRepeat::weekly);
        ASSERT_TRUE(i.repeatEnd.has_value());
        EXPECT_EQ(berlinCalendar().startOfDay(*i.repeatEnd), at(2025, 4, 5));
        const CalendarDraft d = CalendarDraft::fromItem(i, berlinCalendar());
        EXPECT_EQ(d.repeatRule, CalendarRepeat::weekly);
        EXPECT_EQ(d.repeatEnd, i.repeatEnd);
        // The weekly rule has a matching choice, so not even the moved occurrences may read as
        // custom.
        EXPECT_FALSE(book->repeatsCustom(d));
    }
}

// Runs each test of the fixture once per store and puts the store's name at the end of the test's
// name, so that a failure shows which store it belongs to.
INSTANTIATE_TEST_SUITE_P(Stores, BookCases, ::testing::Values(QStringLiteral("local"), QStringLiteral("eds")),
                         [](const auto &info) { return info.param.toStdString(); });

// A store that reports the platform's permission answers.
class PermissionStore : public LocalCalendarStore {
public:
    using LocalCalendarStore::LocalCalendarStore;
    // Set by the test to play the user's answer. The test calls refreshAccess after each change,
    // before it asks the book again.
    Authorization status = Authorization::notDetermined;
    Authorization authorization() const override { return status; }
};

// Only full access lets the book read. An event is saved first while access is full, so the empty
// lists later come from the lost access and not from an empty store.
TEST(CalendarBookAccess, readsNothingWithoutFullAccess)
{
    QTemporaryDir dir;
    auto store = std::make_shared<PermissionStore>(dir.path());
    UserDefaults defaults(dir.path() + QStringLiteral("/d.json"));
    CalendarBook book(store, defaults);
    EXPECT_EQ(book.access(), CalendarBook::Access::notAsked);
    store->status = CalendarStore::Authorization::fullAccess;
    book.refreshAccess();
    EXPECT_EQ(book.access(), CalendarBook::Access::full);
    CalendarDraft d = CalendarDraft::newEvent({at(2025, 3, 5, 9), at(2025, 3, 5, 10)});
    d.title = QStringLiteral("Kept");
    ASSERT_TRUE(book.save(d, false));
    book.load({at(2025, 3, 1), at(2025, 4, 1)}, false);
    EXPECT_EQ(book.items().size(), 1);
    // The order matters at the end: write-only comes last, and the check after the loop reads the
    // state it leaves behind.
    for (auto status : {CalendarStore::Authorization::restricted, CalendarStore::Authorization::denied, CalendarStore::Authorization::writeOnly}) {
        store->status = status;
        book.refreshAccess();
        EXPECT_NE(book.access(), CalendarBook::Access::full);
        book.load({at(2025, 3, 1), at(2025, 4, 1)}, true);
        EXPECT_TRUE(book.items().isEmpty());
        EXPECT_TRUE(book.itemsBetween(at(2025, 3, 1), at(2025, 4, 1)).isEmpty());
        EXPECT_FALSE(book.calendars().isEmpty()); // the last list stays
    }
    EXPECT_EQ(book.access(), CalendarBook::Access::writeOnly);
}

// Checks the conversion alone, without a store. The event has no title, an organizer other than
// the user, a guest without a mail address, an alarm at a fixed time and a rule that ends after a
// count, and each of these needs a fallback or leaves its field empty.
TEST(CalendarBookItems, storeEventsBecomeItemsAsThePlatformDoes)
{
    QHash<QString, StoreCalendar> calendars;
    calendars.insert(QStringLiteral("c"), StoreCalendar{QStringLiteral("c"), QStringLiteral("Work"), StoreColor{1, 0, 0}, {}, {}, true});
    StoreEvent e;
    e.eventID = QStringLiteral("c/1");
    e.calendarID = QStringLiteral("c");
    e.start = at(2025, 6, 1, 9);
    e.end = at(2025, 6, 1, 10);
    e.organizer = StoreParticipant{QStringLiteral("Org"), QStringLiteral("MAILTO:org%40x.org"), StoreParticipant::Status::accepted, false};
    e.attendees = {StoreParticipant{QStringLiteral("Me"), QStringLiteral("mailto:me@x.org"), StoreParticipant::Status::tentative, true},
                   StoreParticipant{{}, QStringLiteral("https://not-mail"), StoreParticipant::Status::delegated, false}};
    e.alarms = {StoreAlarm{0, at(2025, 6, 1, 8)}};
    StoreRule rule;
    rule.frequency = StoreRule::Frequency::weekly;
    // Days count from Sunday as 1, so 2 to 6 are Monday to Friday. Together with a weekly rule
    // they read as the weekdays choice.
    rule.days = {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    rule.count = 5;
    e.rules = {rule};
    const CalendarItem item = CalendarBook::makeItem(e, calendars, berlinCalendar());
    EXPECT_EQ(item.title, QStringLiteral("(No Title)"));
    EXPECT_EQ(item.organizer->email, QStringLiteral("org@x.org"));
    EXPECT_FALSE(item.attendees[1].email.has_value());
    EXPECT_EQ(item.attendees[1].status, CalendarPerson::Status::unknown);
    EXPECT_EQ(item.myStatus, CalendarPerson::Status::tentative);
    EXPECT_FALSE(item.allowsChanges); // someone else's meeting
    EXPECT_FALSE(item.alert.has_value()); // an alarm at a fixed time
    EXPECT_EQ(item.repeatRule, CalendarRepeat::weekdays);
    EXPECT_FALSE(item.repeatEnd.has_value()); // ends after a count
    EXPECT_EQ(item.color, (CalendarColor{1, 0, 0}));
    // Rules read back as choices, or none.
    const struct {
        StoreRule::Frequency f;
        int interval;
        QList<int> days;
        std::optional<CalendarRepeat> want;
    } rules[] = {
        {StoreRule::Frequency::weekly, 1, {2, 4}, std::nullopt},  {StoreRule::Frequency::weekly, 2, {2}, CalendarRepeat::biweekly},
        {StoreRule::Frequency::weekly, 2, {2, 3, 4, 5, 6}, std::nullopt}, {StoreRule::Frequency::daily, 3, {}, std::nullopt},
        {StoreRule::Frequency::monthly, 1, {}, CalendarRepeat::monthly},  {StoreRule::Frequency::weekly, 1, {}, CalendarRepeat::weekly},
    };
    for (const auto &r : rules) {
        StoreRule s;
        s.frequency = r.f;
        s.interval = r.interval;
        for (int d : r.days)
            s.days.append({d, 0});
        EXPECT_EQ(CalendarBook::readRepeat(s), r.want) << r.interval;
    }
}

// Checks the order and the limit on a plain list, without a store. There are 250 matches, so the
// limit of 200 has to cut into the past ones.
TEST(CalendarBookSearch, matchingOrdersComingThenPastAndKeepsTwoHundred)
{
    QList<CalendarItem> items;
    const Date reference = at(2025, 6, 1, 12);
    for (int i = 0; i < 150; ++i) {
        CalendarItem c;
        c.eventID = QStringLiteral("c%1").arg(i);
        c.title = QStringLiteral("Match");
        // Added from the farthest to the nearest: c0 starts 150 hours ahead and c149 one hour
        // ahead. The input order is thus the reverse of the expected one.
        c.start = reference.addingSeconds(3600.0 * (150 - i));
        c.end = c.start.addingSeconds(60);
        items << c;
    }
    for (int i = 0; i < 100; ++i) {
        CalendarItem p;
        p.eventID = QStringLiteral("p%1").arg(i);
        p.title = QStringLiteral("match");
        p.start = reference.addingSeconds(-3600.0 * (i + 2));
        p.end = i == 0 ? reference : p.start.addingSeconds(60); // the first ends at the reference: coming
        items << p;
    }
    // The coming ones are p0 and the 150 from c149 to c0, which fill the places 0 to 150. The past
    // ones follow from p1 at place 151, so place 199 holds p49, and p50 to p99 are dropped.
    const auto found = CalendarBook::matching(items, QStringLiteral("MATCH"), reference);
    ASSERT_EQ(found.size(), 200);
    EXPECT_EQ(found[0].eventID, QStringLiteral("p0"));
    EXPECT_EQ(found[1].eventID, QStringLiteral("c149"));
    EXPECT_EQ(found[151].eventID, QStringLiteral("p1"));
    EXPECT_EQ(found[199].eventID, QStringLiteral("p49"));
    CalendarItem guest;
    guest.attendees = {CalendarPerson{{}, std::nullopt, CalendarPerson::Status::unknown, false}};
    // A guest with neither name nor address is still found by a question mark, so the words are
    // compared with what stands in for the missing name.
    EXPECT_TRUE(CalendarBook::matchesWords(guest, {QStringLiteral("?")}));
}

// Evolution's calendar service stops: the book keeps what it showed and
// says the calendar can't be reached, a save or the agents' listing says so
// too (never "no events"), and all comes back with the service.
TEST(BookOverAStoppedService, keepsWhatItShowedAndSaysWhy)
{
    BookOverStore setup;
    QString why;
    // Only Evolution has a service that can be stopped, so the test opens that store directly and
    // is skipped where it is not available.
    if (!setup.open(QStringLiteral("eds"), &why))
        GTEST_SKIP() << "no Evolution Data Server: " << why.toStdString();
    CalendarBook &book = *setup.book;
    const DateInterval span{at(2025, 3, 1), at(2025, 4, 1)};
    book.load(span, false);
    CalendarDraft d = CalendarDraft::newEvent({at(2025, 3, 3, 9), at(2025, 3, 3, 10)});
    d.title = QStringLiteral("Standup");
    d.calendarID = setup.calendarID;
    ASSERT_TRUE(book.save(d, false));
    ASSERT_EQ(book.items().size(), 1);

    auto &server = EdsCalendarServer::shared();
    const QString saved = book.items().first().eventID;
    // The event ID holds the calendar, a slash and the event's UID, and the file contains the UID
    // line alone. The event must be on disk before the stop, or the restarted service would come
    // back without it.
    ASSERT_TRUE(server.waitForSaved(QStringLiteral("UID:") + saved.mid(saved.indexOf(QLatin1Char('/')) + 1)));
    ASSERT_TRUE(server.stopFactory());
    // Brings the service back for the tests that follow, even when an assertion below ends this
    // one early.
    const std::unique_ptr<void, std::function<void(void *)>> restart(&server, [&](void *) { server.startFactory(); });
    ASSERT_TRUE(waitUntil([&] { return book.unreachable().has_value(); }, 30s));
    EXPECT_EQ(*book.unreachable(), QStringLiteral("The calendar can't be reached."));
    ASSERT_EQ(book.items().size(), 1);
    EXPECT_EQ(book.items().first().title, QStringLiteral("Standup"));
    // Made from the item the book still shows during the outage. The same draft is refused now and
    // saved once the service is back, so a failed save must not spoil it.
    CalendarDraft change = CalendarDraft::fromItem(book.items().first());
    change.title = QStringLiteral("Standup moved");
    EXPECT_FALSE(book.save(change, false));
    EXPECT_EQ(book.failure().value_or(QString()), QStringLiteral("The calendar can't be reached."));
    // The listing has to throw. An empty answer would tell the caller that the days are free,
    // although nothing could be read.
    const auto listing = expectThrow<CalendarStoreError>([&] { CalendarTools::listEvents(book, span.start, span.end, std::nullopt, 40); });
    EXPECT_EQ(listing.userMessage(), QStringLiteral("The calendar can't be reached."));

    ASSERT_TRUE(server.startFactory());
    ASSERT_TRUE(waitUntil([&] { return !book.unreachable().has_value(); }, 60s));
    ASSERT_TRUE(book.save(change, false)) << book.failure().value_or(QString()).toStdString();
    ASSERT_EQ(book.items().size(), 1);
    EXPECT_EQ(book.items().first().title, QStringLiteral("Standup moved"));
    EXPECT_TRUE(CalendarTools::listEvents(book, span.start, span.end, std::nullopt, 40).contains(QStringLiteral("Standup moved")));
}

// A store that opens off the GUI thread: the book shows its span empty
// meanwhile, and what the store holds once it is open.
TEST(BookOverAnOpeningStore, showsTheSpanOnceTheStoreIsOpen)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/calendars");
    // An event written into the folder by a store of its own, as another program would.
    const auto writeElsewhere = [&](const QString &title, int day) {
        LocalCalendarStore other(folder);
        StoreEvent e;
        e.calendarID = *other.defaultCalendarID();
        e.title = title;
        e.start = at(2025, 3, day, 9);
        e.end = at(2025, 3, day, 10);
        other.saveEvent(e, std::nullopt, StoreSpan::thisEvent, true);
    };
    writeElsewhere(QStringLiteral("Waiting"), 3);
    // Makes openLater choose the local store and puts the variable back at the end of the test.
    // The old value is read before the constructor body overwrites it. A null value means the
    // variable was not set and is unset again, while one set to empty text stays set.
    struct Forced {
        QByteArray was = qgetenv("QUILLBOX_CALENDAR_STORE");
        Forced() { qputenv("QUILLBOX_CALENDAR_STORE", "local"); }
        ~Forced() { was.isNull() ? qunsetenv("QUILLBOX_CALENDAR_STORE") : qputenv("QUILLBOX_CALENDAR_STORE", was); }
    } forced;
    // Returns before the store is open. The book is built and given its span in that state, so the
    // span has to be remembered and read once the opening is done.
    std::shared_ptr<CalendarStore> store(CalendarStore::openLater(folder));
    UserDefaults defaults(dir.path() + QStringLiteral("/defaults.json"));
    CalendarBook book(store, defaults);
    book.refreshAccess();
    book.load({at(2025, 3, 1), at(2025, 4, 1)}, false);
    // Access is full although the store is still closed, so the empty lists here mean not read yet
    // and do not come from a refused permission.
    EXPECT_EQ(book.access(), CalendarBook::Access::full);
    EXPECT_FALSE(store->isOpen());
    EXPECT_TRUE(book.items().isEmpty());
    EXPECT_TRUE(book.calendars().isEmpty());
    // The book is not asked to load again: the span given before the opening must fill by itself
    // while the test waits.
    ASSERT_TRUE(waitUntil([&] { return book.items().size() == 1; }, 20s));
    EXPECT_TRUE(store->isOpen());
    EXPECT_EQ(book.items().first().title, QStringLiteral("Waiting"));
    EXPECT_EQ(book.calendars().size(), 1);
    // Read off this thread, it still watches its folder from here: an event
    // another program writes shows.
    writeElsewhere(QStringLiteral("Written elsewhere"), 4);
    ASSERT_TRUE(waitUntil([&] { return book.items().size() == 2; }, 20s));
}

} // namespace
} // namespace qb::test
