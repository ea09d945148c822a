#pragma once

#include "platform/base/Date.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <QTimeZone>
#include <optional>

namespace qb {

// The calendar that day arithmetic and formatting use: Gregorian, in a
// time zone, with the locale's first weekday. Tests make their own.
struct CalendarContext {
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    Qt::DayOfWeek firstDay = QLocale().firstDayOfWeek();

    // The user's calendar now: the system's zone and the current locale.
    static CalendarContext current();

    QDate dayOf(Date d) const;
    QTime timeOf(Date d) const;
    QDateTime reading(Date d) const;
    // Midnight at the start of the day that holds `d`.
    Date startOfDay(Date d) const;
    // A wall-clock reading of `day` as an instant (iCalendar's gap and overlap rules).
    std::optional<Date> at(QDate day, QTime time = QTime(0, 0)) const;
    // Adds whole calendar days, months or years, keeping the clock time.
    std::optional<Date> addingDays(Date d, qint64 days) const;
    std::optional<Date> addingMonths(Date d, int months) const;
    std::optional<Date> addingYears(Date d, int years) const;
    bool sameDay(Date a, Date b) const { return dayOf(a) == dayOf(b); }
    // The week of the year that holds `d` by the locale's own rules: weeks
    // begin on `firstDay`, and the first week is the one with as many days of
    // the new year as the locale asks (one in the United States, where
    // Friday 1 January 2027 is in week 1; four in Germany, where it is in
    // week 53 of 2026, as ISO 8601 counts).
    int weekOfYear(Date d) const;
    // The next time of day `time` at or after `d` (the first of repeated times).
    std::optional<Date> nextTime(Date d, QTime time) const;
};

// A span of time, as the platform's date interval.
struct DateInterval {
    Date start;
    Date end;
    double duration() const { return end.secondsSince(start); }
    bool operator==(const DateInterval &) const = default;
};

} // namespace qb
