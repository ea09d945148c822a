#include "calendar/CalendarContext.h"

#include "platform/calendarstore/WallClock.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace qb {

CalendarContext CalendarContext::current()
{
    CalendarContext c;
    c.zone = systemZone();
    return c;
}

QDate CalendarContext::dayOf(Date d) const { return wallclock::reading(d, zone).date(); }

int CalendarContext::weekOfYear(Date d) const
{
    const QDate day = dayOf(d);
    UErrorCode status = U_ZERO_ERROR;
    // The locale gives the days a first week needs; the day is the calendar's already.
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")),
                                    icu::Locale(locale.name().toUtf8().constData()), status);
    if (U_FAILURE(status) || !day.isValid())
        return day.weekNumber();
    // Qt counts Monday 1 to Sunday 7, ICU Sunday 1 to Saturday 7.
    calendar.setFirstDayOfWeek(UCalendarDaysOfWeek(int(firstDay) % 7 + 1));
    calendar.clear();
    calendar.set(day.year(), day.month() - 1, day.day());
    const int week = calendar.get(UCAL_WEEK_OF_YEAR, status);
    return U_SUCCESS(status) ? week : day.weekNumber();
}

QTime CalendarContext::timeOf(Date d) const { return wallclock::reading(d, zone).time(); }

QDateTime CalendarContext::reading(Date d) const { return wallclock::reading(d, zone); }

Date CalendarContext::startOfDay(Date d) const { return wallclock::startOfDay(d, zone); }

std::optional<Date> CalendarContext::at(QDate day, QTime time) const { return wallclock::instant(day, time, zone); }

std::optional<Date> CalendarContext::addingDays(Date d, qint64 days) const
{
    const QDateTime r = reading(d);
    const QDate day = r.date().addDays(days);
    if (!day.isValid())
        return std::nullopt;
    // Fractions of a second stay as they were.
    const double fraction = d.secondsSince1970() - std::floor(d.secondsSince1970());
    auto t = wallclock::instant(day, r.time(), zone);
    return t ? std::optional<Date>(t->addingSeconds(fraction)) : std::nullopt;
}

std::optional<Date> CalendarContext::addingMonths(Date d, int months) const
{
    const QDateTime r = reading(d);
    const QDate day = r.date().addMonths(months); // a missing day becomes the month's last
    if (!day.isValid())
        return std::nullopt;
    return wallclock::instant(day, r.time(), zone);
}

std::optional<Date> CalendarContext::addingYears(Date d, int years) const
{
    const QDateTime r = reading(d);
    const QDate day = r.date().addYears(years);
    if (!day.isValid())
        return std::nullopt;
    return wallclock::instant(day, r.time(), zone);
}

std::optional<Date> CalendarContext::nextTime(Date d, QTime time) const
{
    // A time the clocks skip is read past the gap, a repeated one as the first.
    return wallclock::instant(dayOf(d), time, zone);
}

} // namespace qb
