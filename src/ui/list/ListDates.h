#pragma once

#include "mail/model/LaterDates.h"
#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// The short date at the end of a list row: the time today, "Yesterday",
// the weekday within the last week, else the numeric date. A date ahead of
// `now` on another day shows the numeric date: a weekday name would read as
// a day of the past week.
QString listDateText(Date date, Date now, const LaterCalendar &calendar = {});
QString listDateText(Date date);

// The date groups whose headings split a list.
enum class MailDateGroup { today, yesterday, thisWeek, lastWeek, thisMonth, lastMonth, older };
QString title(MailDateGroup group);

// One heading per date, top to bottom: only dates not older than any date
// below them take part; a taking-part date gets its group when that differs
// from the previous taking-part date's group.
QList<std::optional<MailDateGroup>> dateHeadings(const QList<Date> &dates, Date now,
                                                 const LaterCalendar &calendar = {});

} // namespace qb
