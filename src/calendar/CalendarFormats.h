#pragma once

// Dates and times in the user's locale by the templates the calendar texts
// name ("MMMd", "EEEEMMMMd", "jmm"), since Qt formats by fixed patterns.

#include "calendar/CalendarContext.h"

#include <QString>

namespace qb::calendarFormats {

enum class Template {
    monthDay,            // "MMMd": 27 Nov, Nov 27
    monthDayYear,        // "MMMdy"
    weekdayMonthDay,     // "EEEEMMMMd": Friday, November 27
    weekdayMonthDayYear, // "EEEEMMMMdy"
    shortWeekdayMonthDay,      // "EEEMMMd"
    shortWeekdayMonthDayYear,  // "EEEMMMdy"
    fullMonthDay,        // "MMMMd": October 20
    fullDate,            // weekday, day, month and year
    abbreviatedDate,     // abbreviated weekday, day, abbreviated month, year
    mediumDate,          // "yMMMd": Nov 27, 2026
    monthYear,           // "MMMMy": June 2024
    dayMonthYear,        // "MMMMdy": June 10, 2024
    shortMonth,          // "MMM"
    day,                 // "d"
};

QString date(Date d, Template t, const CalendarContext &calendar);
// The time in the locale's short form ("3:04 PM", "15:04").
QString time(Date d, const CalendarContext &calendar);
// The hour alone with the day-period mark where the locale uses one ("3 PM", "15").
QString hour(Date d, const CalendarContext &calendar);
// A date or time range joined by " – ".
QString range(const QString &from, const QString &to);
// Texts joined as the locale lists them ("Monday and Thursday").
QString list(const QStringList &items, const CalendarContext &calendar);
// The day of the month as an ordinal in English ("1st", "15th").
QString ordinal(int day);
// Whether the locale writes the month before the day.
bool monthFirst(const QLocale &locale);

} // namespace qb::calendarFormats
