#pragma once

#include "platform/base/Date.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace qb {

// The user's calendar as the later dates need it: the time zone and the
// locale that names days and times.
struct LaterCalendar {
    QTimeZone timeZone = systemZone();
    QLocale locale;
};

// The standard moments offered wherever something is put off, and the short
// way any chosen moment is named.
namespace LaterDates {

struct Choice {
    QString title;
    Date date;
    friend bool operator==(const Choice &, const Choice &) = default;
};

// "Later Today", "This Evening", "Tomorrow Morning", "This Weekend", "Next
// Week", each when it makes sense at `now`.
QList<Choice> choices(Date now, const LaterCalendar &calendar);
// "Today at 9:00 AM", "Tomorrow at ...", "Saturday at ...", "Oct 21 at ...".
QString title(Date date, Date now, const LaterCalendar &calendar);

} // namespace LaterDates

size_t qHash(const LaterDates::Choice &c, size_t seed = 0);

} // namespace qb
