#pragma once

#include "calendar/CalendarItem.h"

#include <QList>

namespace qb {

// Where occurrences go in the calendar grids: timed ones in a day's
// columns, long ones in the all-day lanes, and the order of a month cell.
namespace CalendarLayout {

struct Placed {
    CalendarItem item;
    double startMinute = 0;
    double endMinute = 0;
    int column = 0;
    int columns = 1;
    bool operator==(const Placed &) const = default;
    QString id() const { return item.id(); }
};

struct Lane {
    CalendarItem item;
    int firstDay = 0;
    int lastDay = 0;
    int lane = 0;
    bool operator==(const Lane &) const = default;
    QString id() const { return item.id(); }
};

// The timed (not long) items of the day holding `day`, in columns.
QList<Placed> columns(const QList<CalendarItem> &items, Date day, const CalendarContext &calendar, double minimumMinutes);
// The items over the shown days, in lanes that no two share on a day.
QList<Lane> lanes(const QList<CalendarItem> &items, const QList<Date> &days, const CalendarContext &calendar);
// The items of one month cell: long ones first, then by start and title.
QList<CalendarItem> dayItems(const QList<CalendarItem> &items, Date day, const CalendarContext &calendar);
// The items of each of those days, as dayItems gives them, sorted once.
QList<QList<CalendarItem>> monthCells(const QList<CalendarItem> &items, const QList<Date> &days, const CalendarContext &calendar);

// Whether an item touches the day window [start, end).
bool touches(const CalendarItem &item, Date dayStart, Date dayEnd);

} // namespace CalendarLayout

} // namespace qb
