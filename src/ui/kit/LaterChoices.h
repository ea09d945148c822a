#pragma once

#include "mail/model/LaterDates.h"

#include <QList>

namespace qb {

// The later times a menu offers: the standard choices of the moment, the
// earliest first ("This Evening" at 18:00 before "Later Today" at 19:00).
QList<LaterDates::Choice> laterChoicesByTime(Date now, const LaterCalendar &calendar);

} // namespace qb
