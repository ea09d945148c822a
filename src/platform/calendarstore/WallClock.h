#pragma once

#include "platform/base/Date.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <optional>

namespace qb::wallclock {

// The instant a wall-clock reading stands for in `zone`, by the iCalendar
// rules: a reading that occurs twice (clocks going back) is the first of
// the two; one that never occurs (clocks going forward) is read with the
// offset in force before the gap, so 02:30 in a gap from 02:00 to 03:00
// is 03:30. Nothing for a date Qt cannot form.
std::optional<Date> instant(QDate date, QTime time, const QTimeZone &zone);

// The wall-clock reading of an instant in `zone`.
QDateTime reading(Date instant, const QTimeZone &zone);

// Midnight at the start of the day that holds `instant` in `zone`.
Date startOfDay(Date instant, const QTimeZone &zone);

// A zone from an identifier as calendar programs write it: an IANA name,
// a path ending in one ("/freeassociation.sourceforge.net/Europe/Berlin"),
// or a Windows name ("Eastern Standard Time").
std::optional<QTimeZone> zoneNamed(const QString &identifier);

} // namespace qb::wallclock
