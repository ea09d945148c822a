/*
 * Turns occurrences into positions for the day, week and month grids: minutes and columns, lanes
 * over day indices, and ordered cells. The layouts share windowOf, which gives a day's real
 * bounds, and touches, which decides whether an item belongs to it. columns sorts timed items and
 * sweeps them once, lanes fills rows greedily, and monthCells sorts once and hands the items out
 * to their days, with dayItems as its one-day case. A day without bounds takes no items of its
 * own.
 */
#include "calendar/CalendarLayout.h"

#include "platform/base/Text.h"

#include <algorithm>
#include <cmath>

namespace qb::CalendarLayout {

namespace {

struct Window {
    Date start;
    Date end;
};

std::optional<Window> windowOf(Date day, const CalendarContext &calendar)
{
    const Date start = calendar.startOfDay(day);
    // The end is the next date's start, not 24 hours on, so a day on which the clocks change has
    // its real 23 or 25 hours.
    const auto end = calendar.at(calendar.dayOf(start).addDays(1));
    if (!end)
        return std::nullopt;
    return Window{start, *end};
}

// Halves away from zero.
double rounded(double minutes) { return std::round(minutes); }

// An item to sort, with its title in canonical form made when a sort first asks for it.
struct Keyed {
    // Points into the caller's list, which must stay in place while the Keyed values are in use.
    const CalendarItem *first = nullptr;
    // Null until canonical fills it; mutable because the sort comparisons receive the value as
    // const.
    mutable QString second;
};

const QString &canonical(const Keyed &keyed)
{
    if (keyed.second.isNull())
        keyed.second = text::nfc(keyed.first->title);
    return keyed.second;
}

} // namespace

bool touches(const CalendarItem &item, Date dayStart, Date dayEnd)
{
    // An item of no length would fail the overlap test at the very start of a day, so it is placed
    // by its moment: at midnight, in the day that begins. For the others, an event ending at
    // midnight does not touch the next day.
    if (item.start == item.end)
        return !(item.start < dayStart) && item.start < dayEnd;
    return item.start < dayEnd && item.end > dayStart;
}

// Gives each event, in order of start, the first column whose last event has ended. Events linked
// by overlaps form a cluster and share one column count. With 9:00-10:00, 9:30-11:00 and
// 10:00-10:30 and a minimum of 15, the third reuses column 0 since 600 >= 600, and all three get
// columns = 2.
QList<Placed> columns(const QList<CalendarItem> &items, Date day, const CalendarContext &calendar, double minimum)
{
    QList<Placed> result;
    const auto window = windowOf(day, calendar);
    if (!window)
        return result;
    // Each title is put in canonical form once, not once per comparison.
    QList<Keyed> keyed;
    for (const auto &i : items)
        if (!i.isLong() && touches(i, window->start, window->end))
            keyed.append({&i, QString()});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.first->start != b.first->start)
            return a.first->start < b.first->start;
        if (a.first->end != b.first->end)
            return a.first->end < b.first->end;
        return canonical(a) < canonical(b);
    });
    QList<CalendarItem> candidates;
    candidates.reserve(keyed.size());
    for (const auto &k : keyed)
        candidates.append(*k.first);
    const double dayMinutes = rounded(window->end.secondsSince(window->start) / 60);
    double clusterEnd = -1;
    QList<double> columnEnds;
    QList<qsizetype> members;
    // Writes the count into the cluster's results, which is known only once its last event is
    // placed. Before the first event there are no members, so the call changes nothing.
    auto close = [&] {
        const int count = std::max<int>(1, int(columnEnds.size()));
        for (qsizetype m : members)
            result[m].columns = count;
        members.clear();
        columnEnds.clear();
    };
    for (const auto &item : candidates) {
        const Date s = std::max(item.start, window->start);
        const Date e = std::min(item.end, window->end);
        const double startMinute = rounded(s.secondsSince(window->start) / 60);
        const double raw = rounded(e.secondsSince(window->start) / 60);
        // A short event holds its column for at least `minimum` minutes: with 30, an event from
        // 9:00 to 9:10 keeps the column until 9:30, and one at 9:15 goes beside it.
        const double end = raw > startMinute + minimum ? raw : startMinute + minimum;
        if (startMinute >= clusterEnd)
            close();
        int column = -1;
        for (int i = 0; i < columnEnds.size(); ++i)
            if (startMinute >= columnEnds[i]) {
                column = i;
                break;
            }
        if (column < 0) {
            columnEnds.append(0);
            column = int(columnEnds.size()) - 1;
        }
        // Keeps the minimum from carrying a late event past the end of the day.
        const double endMinute = std::min(end, dayMinutes);
        columnEnds[column] = endMinute;
        result.append(Placed{item, startMinute, std::max(endMinute, startMinute), column, 1});
        members.append(result.size() - 1);
        clusterEnd = std::max(clusterEnd, endMinute);
    }
    // The last cluster has no later event to close it.
    close();
    return result;
}

QList<Lane> lanes(const QList<CalendarItem> &items, const QList<Date> &days, const CalendarContext &calendar)
{
    QList<Lane> result;
    if (days.isEmpty() || items.isEmpty())
        return result;
    QList<std::optional<Window>> windows;
    for (Date d : days)
        windows.append(windowOf(d, calendar));
    struct Entry {
        CalendarItem item;
        int first;
        int last;
    };
    QList<Entry> entries;
    for (const auto &item : items) {
        // Positions are indices into `days`, not dates. Unlike columns, this takes timed items
        // too, so the caller chooses what goes in.
        int first = -1, last = -1;
        for (int k = 0; k < windows.size(); ++k) {
            if (!windows[k] || !touches(item, windows[k]->start, windows[k]->end))
                continue;
            if (first < 0)
                first = k;
            last = k;
        }
        if (first >= 0)
            entries.append({item, first, last});
    }
    // Among runs that begin on the same day the longer go first and so get the upper lanes.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.first != b.first)
            return a.first < b.first;
        if (a.last - a.first != b.last - b.first)
            return a.last - a.first > b.last - b.first;
        return a.item.start < b.item.start;
    });
    QList<QList<bool>> taken;
    for (const auto &e : entries) {
        int lane = -1;
        // Takes the lowest lane that is free over the whole run: the runs 0-2, 1-3 and 3-4 get
        // lanes 0, 1 and 0.
        for (int l = 0; l < taken.size() && lane < 0; ++l)
            if (std::none_of(taken[l].begin() + e.first, taken[l].begin() + e.last + 1, [](bool b) { return b; }))
                lane = l;
        if (lane < 0) {
            taken.append(QList<bool>(days.size(), false));
            lane = int(taken.size()) - 1;
        }
        for (int k = e.first; k <= e.last; ++k)
            taken[lane][k] = true;
        result.append(Lane{e.item, e.first, e.last, lane});
    }
    return result;
}

namespace {

// The month cell order over all items: a stable sort of everything, then
// each day's filter, gives each day what its own stable sort would.
QList<Keyed> inCellOrder(const QList<CalendarItem> &items)
{
    QList<Keyed> keyed;
    keyed.reserve(items.size());
    for (const auto &i : items)
        keyed.append({&i, QString()});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const bool al = a.first->isLong(), bl = b.first->isLong();
        if (al != bl)
            return al;
        if (a.first->start != b.first->start)
            return a.first->start < b.first->start;
        return canonical(a) < canonical(b);
    });
    return keyed;
}

} // namespace

QList<CalendarItem> dayItems(const QList<CalendarItem> &items, Date day, const CalendarContext &calendar)
{
    return monthCells(items, {day}, calendar).value(0);
}

QList<QList<CalendarItem>> monthCells(const QList<CalendarItem> &items, const QList<Date> &days, const CalendarContext &calendar)
{
    QList<QList<CalendarItem>> cells(days.size());
    QList<std::optional<Window>> windows;
    // The binary search and the early stop below hold only when the windows run forward in time;
    // otherwise each item is tested against the whole list.
    bool ascending = true;
    for (Date d : days) {
        windows.append(windowOf(d, calendar));
        if (windows.size() > 1 && windows.last() && windows[windows.size() - 2] && !(windows[windows.size() - 2]->start < windows.last()->start))
            ascending = false;
    }
    // Items are handed out in cell order, so plain appending leaves the cells sorted.
    for (const auto &k : inCellOrder(items)) {
        const CalendarItem &item = *k.first;
        // Days in order: start at the first whose end lies past the item's start.
        qsizetype d = 0;
        if (ascending) {
            qsizetype lo = 0, hi = windows.size();
            while (lo < hi) {
                const qsizetype mid = (lo + hi) / 2;
                // A day without bounds moves the search to the left, so it can begin too early but
                // not past a day the item touches. touches still has the last word.
                if (windows[mid] && !(windows[mid]->end > item.start))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            d = std::max<qsizetype>(0, lo - 1);
        }
        for (; d < windows.size(); ++d) {
            if (!windows[d])
                continue;
            // No later day can match once a window starts after the item's start and not before
            // its end. The first test keeps an item of no length at midnight from being cut off.
            if (ascending && !(windows[d]->start <= item.start || windows[d]->start < item.end))
                break;
            if (touches(item, windows[d]->start, windows[d]->end))
                cells[d].append(item);
        }
    }
    return cells;
}

} // namespace qb::CalendarLayout
