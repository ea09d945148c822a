#pragma once

#include "mail/model/LaterDates.h"
#include "platform/base/Date.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace qb {

// The short date at the end of a list row: the time today, "Yesterday",
// the weekday within the last week, else the numeric date with the whole
// year ("12/15/2026" in US English). A date ahead of
// `now` on another day shows the numeric date: a weekday name would read as
// a day of the past week.
QString listDateText(Date date, Date now, const LaterCalendar &calendar = {});
// The locale's date format for an ICU skeleton ("yMd": the numeric date with
// the whole year, "yMMMd": the abbreviated date), as a QLocale format.
QString localizedDateFormat(const QLocale &locale, const QString &skeleton);
// Works the lists' numeric date out on a worker (the locale's pattern
// generator takes a millisecond or two to make), so that the window's first
// paint finds it made.
void readDateFormatAhead();
QString listDateText(Date date);

// The date groups whose headings split a list.
enum class MailDateGroup { today, yesterday, thisWeek, lastWeek, thisMonth, lastMonth, older };
QString title(MailDateGroup group);

// The group of a date, from the group starts around `now` worked out once.
class DateGroups {
public:
    explicit DateGroups(Date now, const LaterCalendar &calendar = {});
    MailDateGroup of(Date date) const
    {
        for (const auto &[group, start] : m_starts)
            if (date >= start)
                return group;
        return MailDateGroup::older;
    }

private:
    std::array<std::pair<MailDateGroup, Date>, 6> m_starts;
};

// One heading per date, top to bottom: only dates not older than any date
// below them take part; a taking-part date gets its group when that differs
// from the previous taking-part date's group. Over `count` rows read through
// `dateAt(i)`; `put(i, group)` is called for each row that gets a heading.
template <class DateAt, class Put>
void placeHeadings(qsizetype count, const DateGroups &groups, DateAt &&dateAt, Put &&put)
{
    std::vector<char> dated(std::size_t(count), 0);
    Date newestBelow = Date::distantPast();
    for (qsizetype i = count - 1; i >= 0; --i)
        if (const Date d = dateAt(i); d >= newestBelow) {
            dated[std::size_t(i)] = 1;
            newestBelow = d;
        }
    std::optional<MailDateGroup> previous;
    for (qsizetype i = 0; i < count; ++i) {
        if (!dated[std::size_t(i)])
            continue;
        const MailDateGroup g = groups.of(dateAt(i));
        if (!previous || *previous != g)
            put(i, g);
        previous = g;
    }
}

QList<std::optional<MailDateGroup>> dateHeadings(const QList<Date> &dates, Date now,
                                                 const LaterCalendar &calendar = {});

} // namespace qb
