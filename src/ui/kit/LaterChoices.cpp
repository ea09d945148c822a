#include "ui/kit/LaterChoices.h"

#include <algorithm>

namespace qb {

QList<LaterDates::Choice> laterChoicesByTime(Date now, const LaterCalendar &calendar)
{
    QList<LaterDates::Choice> choices = LaterDates::choices(now, calendar);
    // A stable sort, so choices with equal dates keep the order in which LaterDates::choices gave
    // them.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const LaterDates::Choice &a, const LaterDates::Choice &b) { return a.date < b.date; });
    return choices;
}

} // namespace qb
