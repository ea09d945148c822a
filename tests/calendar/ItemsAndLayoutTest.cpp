// The occurrence values, their texts, the spans, the grids' layout and
// the repeat and alert choices.

#include "CalendarTestSupport.h"

#include "calendar/CalendarChoices.h"
#include "calendar/CalendarFormats.h"
#include "calendar/CalendarLayout.h"

#include <limits>

namespace qb::test {
namespace {

// The title doubles as the event ID, so a test can tell events apart by title alone. The end is
// the first instant no longer covered: an all-day item from 2 June to 5 June fills the 2nd, 3rd
// and 4th.
CalendarItem item(const QString &title, Date start, Date end, bool allDay = false)
{
    CalendarItem i;
    i.eventID = title;
    i.title = title;
    i.start = start;
    i.end = end;
    i.isAllDay = allDay;
    return i;
}

// Builds an event in June 2025 from fractional hours counted from midnight of the given day. Hours
// may pass 24: 25 is 1:00 on the next day, and 10 + 10.0 / 60 is 10:10. Berlin changes no clocks
// in June, so elapsed hours equal the hours on the clock.
CalendarItem hours(const QString &title, double from, double to, int day = 2)
{
    return item(title, at(2025, 6, day).addingSeconds(from * 3600), at(2025, 6, day).addingSeconds(to * 3600));
}

TEST(CalendarItems, identityTextsAndGuests)
{
    const CalendarContext c = berlinCalendar();
    CalendarItem i = item(QStringLiteral("E1"), Date::fromSecondsSince1970(1700000000.9), Date::fromSecondsSince1970(1700003600));
    // The start is part of the id, cut to whole seconds towards zero: 1700000000.9 gives
    // 1700000000, and -10.5 below gives -10, where rounding down would give -11.
    EXPECT_EQ(i.id(), QStringLiteral("E1|1700000000"));
    EXPECT_EQ(item(QStringLiteral("E"), Date::fromSecondsSince1970(-10.5), Date::fromSecondsSince1970(0)).id(), QStringLiteral("E|-10"));
    EXPECT_EQ(item(QStringLiteral("a"), at(2025, 6, 2), at(2025, 6, 3), true).timeText(c), QStringLiteral("All day"));
    // An all-day event whose end equals its start still reads as one day, not as an empty range.
    EXPECT_EQ(item(QStringLiteral("a"), at(2025, 6, 2), at(2025, 6, 2), true).timeText(c), QStringLiteral("All day"));
    // The end, midnight of 5 June, is exclusive, so the last day named is 4 June.
    EXPECT_EQ(item(QStringLiteral("a"), at(2025, 6, 2), at(2025, 6, 5), true).timeText(c), QStringLiteral("Jun 2 \u2013 Jun 4"));
    // 22 to 25 ends at 1:00 on 3 June, so the text must name that day; an event within one day
    // shows no date.
    EXPECT_TRUE(hours(QStringLiteral("t"), 22, 25).timeText(c).contains(QStringLiteral("Jun 3")));
    EXPECT_FALSE(hours(QStringLiteral("t"), 9, 10).timeText(c).contains(QStringLiteral("Jun")));
    // The other zone's line: none at the same offset, the city at another.
    CalendarItem paris = hours(QStringLiteral("p"), 9, 10);
    // Paris and Berlin share an offset in June, so a second time would only repeat the first.
    paris.timeZoneID = QStringLiteral("Europe/Paris");
    EXPECT_FALSE(paris.zoneTimeText(c).has_value());
    CalendarItem la = paris;
    la.timeZoneID = QStringLiteral("America/Los_Angeles");
    // The city is the last part of the zone ID, with the underscore turned into a space.
    EXPECT_TRUE(la.zoneTimeText(c)->endsWith(QStringLiteral(" Los Angeles")));
    // An ID that names no known zone gives no line at all instead of a time in some fallback zone.
    la.timeZoneID = QStringLiteral("Mars/Olympus");
    EXPECT_FALSE(la.zoneTimeText(c).has_value());
    // Guests to write to: each address once, the organizer's spelling, never the user.
    CalendarItem meeting = hours(QStringLiteral("m"), 9, 10);
    meeting.organizer = CalendarPerson{QStringLiteral("Olga"), QStringLiteral("Olga@X.org"), CalendarPerson::Status::accepted, false};
    meeting.attendees = {CalendarPerson{{}, QStringLiteral("olga@x.org"), CalendarPerson::Status::accepted, false},
                         CalendarPerson{QStringLiteral("Me"), QStringLiteral("me@x.org"), CalendarPerson::Status::pending, true},
                         CalendarPerson{QStringLiteral("  "), std::nullopt, CalendarPerson::Status::pending, false}};
    EXPECT_EQ(meeting.guestAddresses(), QStringList{QStringLiteral("Olga@X.org")});
    // A name of blanks counts as no name, and without an address to fall back on a question mark
    // stands in.
    EXPECT_EQ(meeting.attendees[2].displayName(), QStringLiteral("?"));
    EXPECT_EQ(meeting.otherGuests().size(), 2);
    EXPECT_EQ(CalendarPerson::label(CalendarPerson::Status::pending), CalendarPerson::label(CalendarPerson::Status::unknown));
    // Raw status words are matched with their case, so a capital letter makes the value unknown.
    EXPECT_FALSE(CalendarPerson::statusFromRaw(QStringLiteral("Accepted")).has_value());
}

TEST(CalendarSpans, daysAndTheNextHour)
{
    const CalendarContext c = berlinCalendar();
    const auto month = calendarSpan::days(CalendarSpan::month, at(2025, 9, 17), c);
    // The month grid has six full weeks whatever the month's length. September 2025 needs no days
    // before the 1st, so this one runs from 1 September to 12 October.
    ASSERT_EQ(month.size(), 42);
    EXPECT_EQ(month.first(), at(2025, 9, 1)); // September 2025 begins on a Monday
    const auto week = calendarSpan::days(CalendarSpan::week, at(2025, 6, 8, 15), c); // a Sunday
    ASSERT_EQ(week.size(), 7);
    // Weeks start on Monday in this calendar, so Sunday 8 June is the last day of the week of 2
    // June. The 15:00 is dropped: spans are made of midnights.
    EXPECT_EQ(week.first(), at(2025, 6, 2));
    EXPECT_EQ(calendarSpan::days(CalendarSpan::day, at(2025, 6, 8, 15), c), QList<Date>{at(2025, 6, 8)});
    // The proposal is the next full hour, strictly later than the given time: 8:00 sharp moves on
    // to 9:00 just as 8:20 does. It lasts one hour.
    EXPECT_EQ(newEventInterval(at(2025, 6, 2, 8), c), (DateInterval{at(2025, 6, 2, 9), at(2025, 6, 2, 10)}));
    EXPECT_EQ(newEventInterval(at(2025, 6, 2, 8, 20), c), (DateInterval{at(2025, 6, 2, 9), at(2025, 6, 2, 10)}));
    EXPECT_FALSE(calendarSpan::fromRaw(QStringLiteral("Week")).has_value());
}

TEST(CalendarLayouts, columnsClustersAndMinimumHeights)
{
    const CalendarContext c = berlinCalendar();
    // The last argument, 20, is the least height in minutes: a shorter event is laid out as if it
    // lasted that long.
    auto placed = [&](const QList<CalendarItem> &items) { return CalendarLayout::columns(items, at(2025, 6, 2), c, 20); };
    auto p = placed({hours(QStringLiteral("a"), 10, 11), hours(QStringLiteral("b"), 11, 12)});
    // The first event ends at the minute the second starts, which is no overlap, so each stands
    // alone at full width.
    EXPECT_EQ(p[0].columns, 1);
    EXPECT_EQ(p[1].column, 0);
    p = placed({hours(QStringLiteral("a"), 9, 11), hours(QStringLiteral("b"), 10, 12), hours(QStringLiteral("c"), 11.5, 12.5)});
    // The first and third events never meet, but the second overlaps both and ties them into one
    // cluster. The third reuses column 0, free since 11:00, and all three share the cluster's
    // width of two columns.
    EXPECT_EQ(p[2].column, 0);
    for (const auto &x : p)
        EXPECT_EQ(x.columns, 2);
    p = placed({hours(QStringLiteral("a"), 10, 10 + 10.0 / 60), hours(QStringLiteral("b"), 10 + 10.0 / 60, 10 + 20.0 / 60)});
    // Ten minutes from 10:00 (600) are stretched to 620, which now overlaps the next event's start
    // at 610 and pushes it into column 1. Overlap is judged on the stretched ends, as otherwise
    // the boxes would cover each other.
    EXPECT_EQ(p[0].endMinute, 620);
    EXPECT_EQ(p[1].column, 1);
    p = placed({hours(QStringLiteral("z"), 10, 10), hours(QStringLiteral("late"), 23 + 55.0 / 60, 24)});
    // An event without length gets the least height too: 600 becomes 620. The late one starts at
    // 1435 and would reach 1455, but is held to the end of the day at 1440.
    EXPECT_EQ(p[0].endMinute, 620);
    EXPECT_EQ(p[1].endMinute, 1440);
    // Over midnight: on both days; ending at midnight: not on the next.
    const CalendarItem night = hours(QStringLiteral("n"), 23, 25);
    // Only the part after midnight counts on the second day, so the event from 23:00 to 1:00 ends
    // at minute 60 there.
    EXPECT_EQ(CalendarLayout::columns({night}, at(2025, 6, 3), c, 20).first().endMinute, 60);
    EXPECT_TRUE(CalendarLayout::columns({hours(QStringLiteral("m"), 22, 24)}, at(2025, 6, 3), c, 20).isEmpty());
    EXPECT_TRUE(CalendarLayout::dayItems({hours(QStringLiteral("m"), 22, 24)}, at(2025, 6, 3), c).isEmpty());
    // 30 seconds after nine rounds up to minute 541, 29 seconds down to 540.
    EXPECT_EQ(placed({item(QStringLiteral("r"), at(2025, 6, 2, 9).addingSeconds(30), at(2025, 6, 2, 10))}).first().startMinute, 541);
    EXPECT_EQ(placed({item(QStringLiteral("r"), at(2025, 6, 2, 9).addingSeconds(29), at(2025, 6, 2, 10))}).first().startMinute, 540);
    // A day whose clocks go forward is 1,380 minutes long.
    const CalendarItem spring = item(QStringLiteral("s"), at(2025, 3, 30, 9), at(2025, 3, 30, 10));
    // Minutes are elapsed time since midnight, not clock time: Berlin skips from 2:00 to 3:00 that
    // night, so 9:00 is eight hours in, 480 and not 540.
    EXPECT_EQ(CalendarLayout::columns({spring}, at(2025, 3, 30), c, 20).first().startMinute, 480);
    // Twenty-four hours is long: no column, a lane, first in a month cell.
    const CalendarItem day = hours(QStringLiteral("long"), 12, 36);
    EXPECT_TRUE(placed({day}).isEmpty());
    // The long event comes first although it starts at noon and the other at 1:00.
    EXPECT_EQ(CalendarLayout::dayItems({hours(QStringLiteral("early"), 1, 2), day}, at(2025, 6, 2), c).first().title, QStringLiteral("long"));
}

TEST(CalendarLayouts, lanesKeepRunsApart)
{
    const CalendarContext c = berlinCalendar();
    const auto days = calendarSpan::days(CalendarSpan::week, at(2025, 6, 2), c);
    // All four events cover Tuesday 3 June, so no two may share a lane. The two that start that
    // day are listed short one first, which shows that the longer run gets the upper lane.
    const auto lanes = CalendarLayout::lanes({item(QStringLiteral("a"), at(2025, 6, 2), at(2025, 6, 5), true), item(QStringLiteral("b"), at(2025, 6, 3), at(2025, 6, 4), true),
                                              item(QStringLiteral("c"), at(2025, 6, 3), at(2025, 6, 7), true), item(QStringLiteral("wide"), at(2025, 5, 1), at(2025, 7, 1), true)},
                                             days, c);
    // Looking lanes up by title leaves the tests independent of the order in which they are
    // returned.
    QHash<QString, CalendarLayout::Lane> byTitle;
    for (const auto &l : lanes)
        byTitle.insert(l.item.title, l);
    EXPECT_EQ(byTitle[QStringLiteral("wide")].lane, 0);
    // Days are indexes into the week, 0 to 6, and a run that goes beyond the week is cut to it.
    EXPECT_EQ(byTitle[QStringLiteral("wide")].lastDay, 6);
    EXPECT_EQ(byTitle[QStringLiteral("a")].lane, 1);
    EXPECT_EQ(byTitle[QStringLiteral("c")].lane, 2);
    EXPECT_EQ(byTitle[QStringLiteral("b")].lane, 3);
    EXPECT_EQ(byTitle[QStringLiteral("b")].firstDay, 1);
    EXPECT_EQ(byTitle[QStringLiteral("b")].lastDay, 1); // a one-day event touches only its own day
}

TEST(CalendarChoices, repeatAndAlertWords)
{
    EXPECT_EQ(calendarRepeat::fromRaw(QStringLiteral("biweekly")), CalendarRepeat::biweekly);
    EXPECT_FALSE(calendarRepeat::fromRaw(QStringLiteral("Weekly")).has_value());
    EXPECT_EQ(calendarRepeat::rule(CalendarRepeat::weekdays), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"));
    // No repeat means no rule, which differs from an empty rule text.
    EXPECT_FALSE(calendarRepeat::rule(CalendarRepeat::never).has_value());
    // The first field is seconds before the start; a negative one lies after it. -32400 is nine
    // hours after, which for an all-day event is 9:00 that day, but for a timed one 540 minutes
    // after. Parts of a minute are dropped towards zero: 90 gives 1, and -30 gives 0, which reads
    // as before.
    const struct {
        double before;
        bool allDay;
        const char *title;
    } alerts[] = {
        {3600, false, "1 Hour Before"},         {3600, true, "60 minutes before"},  {-32400, true, "On the Day (9:00)"},
        {-32400, false, "540 minutes after"},   {90, false, "1 minutes before"},    {-30, false, "0 minutes before"},
        {0, true, "0 minutes before"},
        // Values no count of minutes holds are held to the nearest there is.
        {std::numeric_limits<double>::quiet_NaN(), false, "0 minutes before"},
        {std::numeric_limits<double>::infinity(), false, "9200000000000000000 minutes before"},
        {-1e300, false, "9200000000000000000 minutes after"},
    };
    for (const auto &a : alerts)
        EXPECT_EQ(CalendarAlert::label(a.before, a.allDay), QString::fromLatin1(a.title)) << a.before;
}

TEST(CalendarFormats, timesShowHoursAndMinutesInEveryLocale)
{
    const struct {
        QLocale locale;
        QString expected;
    } cases[] = {{QLocale::c(), QStringLiteral("14:05")},
                 {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("2:05\u202fPM")},
                 {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("14:05")}};
    for (const auto &c : cases) {
        CalendarContext calendar;
        calendar.zone = QTimeZone::utc();
        calendar.locale = c.locale;
        const QString shown = calendarFormats::time(Date::fromDateTime(QDateTime(QDate(2026, 11, 27), QTime(14, 5, 30), QTimeZone::utc())), calendar);
        // The sample time is 14:05:30, so a 30 in the text could only be the seconds.
        EXPECT_FALSE(shown.contains(QStringLiteral("30"))) << shown.toStdString();
        // The space before PM may be a plain or a narrow no-break one, so both sides are brought
        // to a plain space. The replacing works on copies because it changes the string in place.
        EXPECT_EQ(QString(shown).replace(QChar(0x202f), QLatin1Char(' ')), QString(c.expected).replace(QChar(0x202f), QLatin1Char(' ')))
            << c.locale.name().toStdString();
    }
}

// The week number follows the locale's week rules, not ISO 8601's alone.
TEST(CalendarWeeks, theWeekOfTheYearFollowsTheLocalesRules)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
    // In the US week 1 is the one with 1 January and starts on a Sunday, so Saturday 26 December
    // 2026 still closes week 52. The British week from 28 December holds only three days of 2027,
    // fewer than the four needed, and stays week 53.
    const struct {
        QLocale locale;
        QDate day;
        int week;
    } cases[] = {
        {us, QDate(2027, 1, 1), 1},      // a Friday: the week that holds 1 January is the first
        {us, QDate(2026, 12, 27), 1},    // the Sunday that starts it
        {us, QDate(2026, 12, 26), 52},
        {us, QDate(2026, 6, 10), 24},
        {de, QDate(2027, 1, 1), 53},     // four days of the new year needed: ISO's week 53
        {de, QDate(2027, 1, 4), 1},
        {gb, QDate(2027, 1, 1), 53},
        {de, QDate(2026, 12, 31), 53},
    };
    for (const auto &c : cases) {
        CalendarContext calendar;
        calendar.zone = QTimeZone::utc();
        calendar.locale = c.locale;
        // The first weekday is a field of its own beside the locale, so it has to be set along
        // with it.
        calendar.firstDay = c.locale.firstDayOfWeek();
        const Date noon = Date::fromDateTime(QDateTime(c.day, QTime(12, 0), QTimeZone::utc()));
        EXPECT_EQ(calendar.weekOfYear(noon), c.week) << c.locale.name().toStdString() << " " << c.day.toString(Qt::ISODate).toStdString();
    }
}

} // namespace
} // namespace qb::test
