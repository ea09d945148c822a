// The short date of a list row and the date headings of a list.

#include "ui/kit/ListDates.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// Zone and locale are fixed so that the expected texts hold on a machine with other regional
// settings.
LaterCalendar utcUS()
{
    LaterCalendar c;
    c.timeZone = QTimeZone::utc();
    c.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return c;
}

// Reads the parts as UTC, the zone utcUS() gives the calendar, so the day and hour written in a
// case are the ones listDateText works with.
Date dateAt(int y, int mo, int d, int h, int mi)
{
    return Date::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()));
}

} // namespace

TEST(ListDates, TheShortDateOfARow)
{
    const LaterCalendar cal = utcUS();
    const Date now = dateAt(2026, 12, 17, 0, 10);   // a Thursday, just after midnight
    // The two expected times are built from this locale's own short format, less any seconds, so
    // the cases don't depend on how Qt's locale data spells or spaces AM and PM.
    const QLocale &l = cal.locale;
    struct Case {
        const char *name;
        Date date;
        QString text;
    };
    // 23:55 on the 16th is fifteen minutes before now and still expects Yesterday: the calendar
    // day decides, not the hours passed. The weekday ends at seven whole days to the minute: from
    // 10 December 01:10 it is 6 days 23 hours, from 00:10 exactly 7 days, so one date gives two
    // answers.
    const QList<Case> cases = {
        {"earlier today: the time", dateAt(2026, 12, 17, 0, 2), l.toString(QTime(0, 2), l.timeFormat(QLocale::ShortFormat).remove(":ss"))},
        {"minutes before midnight: Yesterday", dateAt(2026, 12, 16, 23, 55), "Yesterday"},
        {"six days and 23 hours back: the weekday", dateAt(2026, 12, 10, 1, 10), "Thursday"},
        {"seven whole days back: the date", dateAt(2026, 12, 10, 0, 10), "12/10/2026"},
        {"later today: the time", dateAt(2026, 12, 17, 18, 30), l.toString(QTime(18, 30), l.timeFormat(QLocale::ShortFormat).remove(":ss"))},
        {"tomorrow: the date, not a weekday", dateAt(2026, 12, 18, 9, 0), "12/18/2026"},
        {"months ahead: the date", dateAt(2027, 3, 2, 9, 0), "3/2/2027"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listDateText(c.date, now, cal), c.text) << c.name;
}

// The numeric date is the locale's, always with the whole year: Qt's short
// format would give two digits ("12/15/26").
TEST(ListDates, TheNumericDateHasTheWholeYearInTheLocalesOrder)
{
    // 36 days after the date below, too far for a time, Yesterday or a weekday, so the numeric
    // form is what gets tested.
    const Date now = dateAt(2027, 1, 20, 12, 0);
    const Date date = dateAt(2026, 12, 15, 9, 0);
    const struct {
        QLocale locale;
        const char *text;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "12/15/2026"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "15/12/2026"},
        {QLocale(QLocale::German, QLocale::Germany), "15.12.2026"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2026/12/15"},
    };
    for (const auto &c : cases) {
        LaterCalendar cal;
        cal.timeZone = QTimeZone::utc();
        cal.locale = c.locale;
        // The date stays the same while the locale changes, so a text carried over from the locale
        // before would fail here; the second call checks that asking again changes nothing.
        EXPECT_EQ(listDateText(date, now, cal), QString::fromUtf8(c.text)) << c.locale.name().toStdString();
        EXPECT_EQ(listDateText(date, now, cal), QString::fromUtf8(c.text)) << "asked again: " << c.locale.name().toStdString();
    }
}

TEST(ListDates, AWeekIsSevenDaysOnTheLocalClockAcrossADaylightSavingChange)
{
    LaterCalendar cal;
    cal.timeZone = QTimeZone("Europe/Berlin");
    if (!cal.timeZone.isValid())
        GTEST_SKIP() << "no time zone data for Europe/Berlin";
    cal.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    const auto berlin = [&](int mo, int d, int h, int mi) {
        return Date::fromDateTime(QDateTime(QDate(2026, mo, d), QTime(h, mi), cal.timeZone));
    };
    // Each case has its own now, as the two changes lie months apart. From 26 March 10:00 to 2
    // April 10:30 the clock moves 7 days 30 minutes, but only 6 days 23.5 hours pass; counting
    // elapsed seconds would give the weekday instead of the date. October is the reverse: 6 days
    // 23.5 hours on the clock, 7 days 30 minutes elapsed.
    struct Case {
        const char *name;
        Date date;
        Date now;
        QString text;
    };
    // Clocks went forward on 29 March and back on 25 October 2026.
    const QList<Case> cases = {
        {"seven days on the clock over a 23-hour day: the date", berlin(3, 26, 10, 0), berlin(4, 2, 10, 30),
         "3/26/2026"},
        {"six days and 23 hours on the clock over a 23-hour day: the weekday", berlin(3, 26, 11, 0), berlin(4, 2, 10, 30),
         "Thursday"},
        {"six days and 23 hours on the clock over a 25-hour day: the weekday", berlin(10, 22, 10, 30), berlin(10, 29, 10, 0),
         "Thursday"},
        {"seven days on the clock over a 25-hour day: the date", berlin(10, 22, 10, 0), berlin(10, 29, 10, 0),
         "10/22/2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(listDateText(c.date, c.now, cal), c.text) << c.name;
}

TEST(ListDates, HeadingsMarkTheFirstRowOfEachGroupAndSkipRowsOutOfOrder)
{
    const LaterCalendar cal = utcUS();
    const Date now = dateAt(2026, 12, 17, 12, 0);   // Thursday; the week starts on Sunday the 13th
    // 8 December lies in the week of the 6th to the 12th, so it is last week; the 2nd is a week
    // earlier still and falls to this month.
    const QList<Date> dates = {
        dateAt(2025, 5, 1, 9, 0),     // a pinned row from last year on top: out of order
        dateAt(2026, 12, 17, 11, 0),  // today
        dateAt(2026, 12, 17, 8, 0),   // today
        dateAt(2026, 12, 16, 20, 0),  // yesterday
        dateAt(2026, 12, 14, 9, 0),   // this week
        dateAt(2026, 12, 8, 9, 0),    // last week
        dateAt(2026, 12, 2, 9, 0),    // this month
        dateAt(2026, 11, 20, 9, 0),   // last month
        dateAt(2026, 10, 1, 9, 0),    // older
        dateAt(2026, 9, 1, 9, 0),     // older
    };
    using G = MailDateGroup;
    // One entry per date, in the same order; nullopt is a row without a heading. The row from May
    // 2025 gets none and doesn't use up its group: 1 October still opens older.
    const QList<std::optional<G>> expected = {std::nullopt, G::today, std::nullopt, G::yesterday, G::thisWeek,
                                              G::lastWeek, G::thisMonth, G::lastMonth, G::older, std::nullopt};
    EXPECT_EQ(dateHeadings(dates, now, cal), expected);
    EXPECT_EQ(title(G::thisWeek), "This Week");
}
