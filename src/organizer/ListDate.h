#pragma once

#include "platform/base/Date.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace qb {

// The short date of a list row: the time alone on the day of `now`, the day
// and abbreviated month within its year, and day, month and year before it,
// in the locale's order. `zone` is the calendar's (the system's by default).
QString listDateText(Date date, Date now, const QTimeZone &zone = systemZone(), const QLocale &locale = QLocale());

} // namespace qb
