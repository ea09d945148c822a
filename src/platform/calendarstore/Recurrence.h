#pragma once

#include "platform/calendarstore/CalendarStore.h"

#include <QTime>
#include <QTimeZone>

namespace qb::recurrence {

// What makes a series repeat: its rule, the occurrences taken out (EXDATE)
// and those put in (RDATE), all as instants.
struct Set {
    std::optional<StoreRule> rule;
    QList<Date> exceptions;
    QList<Date> extra;
    // The first's time of day as written. It differs from the first's
    // reading when the first day never showed it (clocks going forward):
    // the later days keep the written time.
    std::optional<QTime> firstTime;
};

// The most occurrences one series gives in one answer; a rule without end
// stops at the window, so this only bounds pathological windows.
inline constexpr int occurrenceLimit = 20000;
// The most periods (days, weeks, months, years) walked for one answer.
inline constexpr int periodLimit = 200000;

// The start instants of the occurrences of a series whose first occurrence
// starts at `first` (read in `zone`; an all-day series in `zone` at
// midnight) that overlap [from, to) when each lasts `length` seconds, in
// time order. The first occurrence always counts (as iCalendar has it); a
// later one keeps the first's wall-clock time in `zone` across clock
// changes. COUNT counts from the first; UNTIL includes its own moment.
QList<Date> starts(Date first, bool allDay, const QTimeZone &zone, const Set &set, Date from, Date to, double length);

} // namespace qb::recurrence
