#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// How an event the user makes repeats; the order is every picker's order.
enum class CalendarRepeat { never, daily, weekdays, weekly, biweekly, monthly, yearly };

namespace calendarRepeat {
QList<CalendarRepeat> allCases();
QString raw(CalendarRepeat r);
// Exact, case-sensitive.
std::optional<CalendarRepeat> fromRaw(const QString &raw);
QString title(CalendarRepeat r);
// The RRULE value without a name or an end; none for `never`.
std::optional<QString> rule(CalendarRepeat r);
} // namespace calendarRepeat

// One alert choice: seconds before the start (negative: after it) and its title.
struct CalendarAlert {
    double before = 0;
    QString title;
    bool operator==(const CalendarAlert &) const = default;

    static const QList<CalendarAlert> &timedChoices();
    static const QList<CalendarAlert> &allDayChoices();
    // The title of any alert value: a listed choice's, else minutes before
    // or after. A value that is no finite number, or whose minutes a 64-bit
    // count cannot hold, is taken as the nearest count there is.
    static QString label(double before, bool allDay);
    // Whether `before` is one of the standard choices for that kind of event.
    static bool isStandard(double before, bool allDay);
};

} // namespace qb
