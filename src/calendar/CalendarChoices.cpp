/*
 * Supplies the fixed choices for an event's repetition and its alerts. A repeat value maps to a
 * stored text, a localized title and a recurrence rule, and reading the text back searches the
 * same list and mapping that wrote it. Alert lookups pick the timed or the all-day list first,
 * then match on the seconds before the start.
 */
#include "calendar/CalendarChoices.h"

#include "mail/model/Localized.h"

#include <cmath>
#include <limits>

namespace qb {

namespace calendarRepeat {

// A new enumerator has to be listed here too: fromRaw() searches only this list, so a value left
// out could be written by raw() but not read back.
QList<CalendarRepeat> allCases()
{
    return {CalendarRepeat::never, CalendarRepeat::daily, CalendarRepeat::weekdays, CalendarRepeat::weekly,
            CalendarRepeat::biweekly, CalendarRepeat::monthly, CalendarRepeat::yearly};
}

QString raw(CalendarRepeat r)
{
    switch (r) {
    case CalendarRepeat::never: return QStringLiteral("never");
    case CalendarRepeat::daily: return QStringLiteral("daily");
    case CalendarRepeat::weekdays: return QStringLiteral("weekdays");
    case CalendarRepeat::weekly: return QStringLiteral("weekly");
    case CalendarRepeat::biweekly: return QStringLiteral("biweekly");
    case CalendarRepeat::monthly: return QStringLiteral("monthly");
    case CalendarRepeat::yearly: return QStringLiteral("yearly");
    }
    return {};
}

// Runs raw() over each case, so the two directions can't drift apart. Unknown or empty text gives
// nullopt.
std::optional<CalendarRepeat> fromRaw(const QString &text)
{
    for (CalendarRepeat r : allCases())
        if (raw(r) == text)
            return r;
    return std::nullopt;
}

QString title(CalendarRepeat r)
{
    switch (r) {
    case CalendarRepeat::never: return localized("Never", "Never", "An event that does not repeat.");
    case CalendarRepeat::daily: return localized("Every Day");
    case CalendarRepeat::weekdays: return localized("Every Weekday");
    case CalendarRepeat::weekly: return localized("Every Week");
    case CalendarRepeat::biweekly: return localized("Every 2 Weeks");
    case CalendarRepeat::monthly: return localized("Every Month");
    case CalendarRepeat::yearly: return localized("Every Year");
    }
    return {};
}

std::optional<QString> rule(CalendarRepeat r)
{
    switch (r) {
    case CalendarRepeat::never: return std::nullopt;
    case CalendarRepeat::daily: return QStringLiteral("FREQ=DAILY");
    // Weekly with five named days; the plain weekly rule names none, so its weekday comes from the
    // event's start.
    case CalendarRepeat::weekdays: return QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR");
    case CalendarRepeat::weekly: return QStringLiteral("FREQ=WEEKLY");
    case CalendarRepeat::biweekly: return QStringLiteral("FREQ=WEEKLY;INTERVAL=2");
    case CalendarRepeat::monthly: return QStringLiteral("FREQ=MONTHLY");
    case CalendarRepeat::yearly: return QStringLiteral("FREQ=YEARLY");
    }
    return std::nullopt;
}

} // namespace calendarRepeat

const QList<CalendarAlert> &CalendarAlert::timedChoices()
{
    // Built on the first call and kept, so the reference stays valid and the titles keep the
    // language of that moment.
    static const QList<CalendarAlert> list = {
        {0, localized("At Time of Event")},       {300, localized("5 Minutes Before")},   {600, localized("10 Minutes Before")},
        {900, localized("15 Minutes Before")},    {1800, localized("30 Minutes Before")}, {3600, localized("1 Hour Before")},
        {7200, localized("2 Hours Before")},      {86400, localized("1 Day Before")},     {172800, localized("2 Days Before")},
    };
    return list;
}

const QList<CalendarAlert> &CalendarAlert::allDayChoices()
{
    // Counted from midnight at the start of the day: -32400 is nine hours after it, 54000 fifteen
    // hours before it, and 572400 is seven days (604800) less nine hours.
    static const QList<CalendarAlert> list = {
        {-32400, localized("On the Day (9:00)")},
        {54000, localized("1 Day Before (9:00)")},
        {140400, localized("2 Days Before (9:00)")},
        {572400, localized("1 Week Before (9:00)")},
    };
    return list;
}

// The match is exact, so 300 is standard for a timed event but 301 is not.
bool CalendarAlert::isStandard(double before, bool allDay)
{
    for (const auto &c : allDay ? allDayChoices() : timedChoices())
        if (c.before == before)
            return true;
    return false;
}

// An unlisted 5400 reads as 90 minutes before, and -90 as 1 minute after.
QString CalendarAlert::label(double before, bool allDay)
{
    for (const auto &c : allDay ? allDayChoices() : timedChoices())
        if (c.before == before)
            return c.title;
    // Minutes toward zero, held within what a 64-bit count can say.
    double minutes = std::isnan(before) ? 0 : std::trunc(before / 60);
    // Just below 2^63 (about 9.22e18), so the cast and the negation below can't overflow, even
    // from an infinity.
    constexpr double limit = 9.2e18;
    minutes = std::clamp(minutes, -limit, limit);
    const qint64 count = qint64(minutes);
    // Less than a minute after the start, such as -30, truncates to 0 and so reads as 0 minutes
    // before.
    if (count < 0)
        return localized("%lld minutes after", "%lld minutes after", nullptr, {QString::number(-count)});
    return localized("%lld minutes before", "%lld minutes before", nullptr, {QString::number(count)});
}

} // namespace qb
