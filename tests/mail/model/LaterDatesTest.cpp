/*
 * Pins down which later times are offered for a given now, and how such a time is worded. Each
 * moment is built in the zone of one fixed calendar, New York with US English, so the results
 * don't hang on the settings of the machine. Three tests hand a now to choices() and compare an
 * entry found by its title; the last passes a date and a now straight to title().
 */
#include "mail/model/LaterDates.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

class LaterDatesTest : public ::testing::Test {
protected:
    LaterCalendar calendar{QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates)};

    // 2026-10-19 is a Monday.
    Date at(int day, int hour, int minute, int second = 0) const
    {
        return Date::fromDateTime(QDateTime(QDate(2026, 10, day), QTime(hour, minute, second), calendar.timeZone));
    }
    Date atDate(QDate date, int hour, int minute) const
    {
        return Date::fromDateTime(QDateTime(date, QTime(hour, minute), calendar.timeZone));
    }
    QStringList titles(Date now) const
    {
        QStringList out;
        for (const auto &c : LaterDates::choices(now, calendar))
            out.append(c.title);
        return out;
    }
    // Gives nullopt when no entry has the title, so a test can tell a choice that isn't offered
    // from one with a wrong date.
    std::optional<Date> choice(Date now, const QString &title) const
    {
        for (const auto &c : LaterDates::choices(now, calendar))
            if (c.title == title)
                return c.date;
        return std::nullopt;
    }
};

TEST_F(LaterDatesTest, LaterTodayAndThisEvening)
{
    // The day numbers lean on this: with the 19th a Monday, the 21st is a Wednesday and the 24th a
    // Saturday.
    ASSERT_EQ(QDate(2026, 10, 19).dayOfWeek(), 1);
    // Wednesday evening: later today while three hours on is still today;
    // from 20:01 it would be tomorrow's midnight, which is no "Later Today".
    EXPECT_EQ(titles(at(21, 20, 0)).first(), QStringLiteral("Later Today"));
    EXPECT_EQ(choice(at(21, 20, 0), QStringLiteral("Later Today")), at(21, 23, 0));
    for (const Date now : {at(21, 20, 1), at(21, 20, 59)}) {
        EXPECT_FALSE(titles(now).contains(QStringLiteral("Later Today")));
        EXPECT_EQ(titles(now).first(), QStringLiteral("Tomorrow Morning"));
    }
    EXPECT_FALSE(titles(at(21, 21, 0)).contains(QStringLiteral("Later Today")));
    EXPECT_FALSE(titles(at(21, 21, 0)).contains(QStringLiteral("This Evening")));
    EXPECT_EQ(choice(at(21, 14, 0, 30), QStringLiteral("Later Today")), at(21, 17, 0, 30));
    // 14:20 plus three hours is 17:20, which goes up to the next full hour, 18:00. The check
    // before this one gives 17:00:30, so seconds alone don't round up.
    EXPECT_EQ(choice(at(21, 14, 20), QStringLiteral("Later Today")), at(21, 18, 0));
    EXPECT_EQ(choice(at(21, 16, 59), QStringLiteral("This Evening")), at(21, 18, 0));
    // This Evening means 18:00 and drops out an hour ahead of it.
    EXPECT_FALSE(choice(at(21, 17, 0), QStringLiteral("This Evening")));
    // Tomorrow is the next calendar day even at 00:30, when eight o'clock on the same day is still
    // to come.
    for (int hour = 0; hour < 24; ++hour)
        EXPECT_EQ(choice(at(21, hour, 30), QStringLiteral("Tomorrow Morning")), at(22, 8, 0)) << hour;
}

TEST_F(LaterDatesTest, WeekendAndNextWeek)
{
    // Thursday: the coming Saturday at nine.
    EXPECT_EQ(choice(at(22, 10, 0), QStringLiteral("This Weekend")), at(24, 9, 0));
    for (int day : {23, 24, 25})   // Friday, Saturday, Sunday
        EXPECT_FALSE(choice(at(day, 10, 0), QStringLiteral("This Weekend"))) << day;
    // On Sunday, Monday at eight is already Tomorrow Morning.
    EXPECT_FALSE(choice(at(25, 10, 0), QStringLiteral("Next Week")));                  // Sunday
    EXPECT_EQ(choice(at(24, 10, 0), QStringLiteral("Next Week")), at(26, 8, 0));       // Saturday
    // Before eight on a Monday the same day's 8:00 counts; at 9:00 it has passed, and the date
    // moves on to the 26th.
    EXPECT_EQ(choice(at(19, 7, 0), QStringLiteral("Next Week")), at(19, 8, 0));        // Monday early
    EXPECT_EQ(choice(at(19, 9, 0), QStringLiteral("Next Week")), at(26, 8, 0));        // Monday later
    EXPECT_EQ(titles(at(25, 22, 0)), QStringList{QStringLiteral("Tomorrow Morning")});
    EXPECT_EQ(titles(at(20, 9, 0)), (QStringList{"Later Today", "This Evening", "Tomorrow Morning", "This Weekend", "Next Week"}));
}

TEST_F(LaterDatesTest, ClockChanges)
{
    // The night the clocks go forward (2026-03-08 02:00 in New York):
    // tomorrow morning is still eight o'clock on the wall.
    const Date saturdayEvening = atDate(QDate(2026, 3, 7), 19, 0);
    EXPECT_EQ(choice(saturdayEvening, QStringLiteral("Tomorrow Morning")), atDate(QDate(2026, 3, 8), 8, 0));
    // 19:00 to 8:00 is thirteen hours on the wall, but one of them is skipped that night. Adding
    // 13 * 3600 seconds would land at 9:00.
    EXPECT_EQ(choice(saturdayEvening, QStringLiteral("Tomorrow Morning"))->secondsSince(saturdayEvening), 12 * 3600.0);
}

TEST_F(LaterDatesTest, Titles)
{
    const Date now = at(21, 10, 0);   // Wednesday
    // The expected time comes from the same locale, so the check doesn't depend on how Qt writes
    // the space before AM or PM.
    const auto t = [&](const QTime &time) { return calendar.locale.toString(time, QLocale::ShortFormat); };
    EXPECT_EQ(LaterDates::title(at(21, 9, 0), now, calendar), QStringLiteral("Today at ") + t(QTime(9, 0)));
    EXPECT_EQ(LaterDates::title(at(22, 9, 0), now, calendar), QStringLiteral("Tomorrow at ") + t(QTime(9, 0)));
    EXPECT_EQ(LaterDates::title(at(24, 9, 0), now, calendar), QStringLiteral("Saturday at ") + t(QTime(9, 0)));
    EXPECT_EQ(LaterDates::title(at(27, 18, 30), now, calendar), QStringLiteral("Tuesday at ") + t(QTime(18, 30)));
    // The 27th, six days on, still gets its weekday. The 28th is seven days on and a Wednesday
    // like now, so a weekday would be ambiguous and the date is used. Yesterday gets its date too.
    EXPECT_EQ(LaterDates::title(at(28, 9, 0), now, calendar), QStringLiteral("Oct 28 at ") + t(QTime(9, 0)));
    EXPECT_EQ(LaterDates::title(at(20, 9, 0), now, calendar), QStringLiteral("Oct 20 at ") + t(QTime(9, 0)));
    EXPECT_TRUE(t(QTime(9, 0)).startsWith(QStringLiteral("9:00")));

    LaterCalendar german{calendar.timeZone, QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_TRUE(LaterDates::title(at(28, 9, 0), now, german).startsWith(QStringLiteral("28. Okt")));
}

} // namespace
