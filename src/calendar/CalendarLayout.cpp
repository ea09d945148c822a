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
    const auto end = calendar.at(calendar.dayOf(start).addDays(1));
    if (!end)
        return std::nullopt;
    return Window{start, *end};
}

// Halves away from zero.
double rounded(double minutes) { return std::round(minutes); }

int titleOrder(const QString &a, const QString &b) { return text::nfc(a).compare(text::nfc(b)); }

} // namespace

bool touches(const CalendarItem &item, Date dayStart, Date dayEnd)
{
    if (item.start == item.end)
        return !(item.start < dayStart) && item.start < dayEnd;
    return item.start < dayEnd && item.end > dayStart;
}

QList<Placed> columns(const QList<CalendarItem> &items, Date day, const CalendarContext &calendar, double minimum)
{
    QList<Placed> result;
    const auto window = windowOf(day, calendar);
    if (!window)
        return result;
    QList<CalendarItem> candidates;
    for (const auto &i : items)
        if (!i.isLong() && touches(i, window->start, window->end))
            candidates.append(i);
    std::stable_sort(candidates.begin(), candidates.end(), [](const CalendarItem &a, const CalendarItem &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return titleOrder(a.title, b.title) < 0;
    });
    const double dayMinutes = rounded(window->end.secondsSince(window->start) / 60);
    double clusterEnd = -1;
    QList<double> columnEnds;
    QList<qsizetype> members;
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
        const double endMinute = std::min(end, dayMinutes);
        columnEnds[column] = endMinute;
        result.append(Placed{item, startMinute, std::max(endMinute, startMinute), column, 1});
        members.append(result.size() - 1);
        clusterEnd = std::max(clusterEnd, endMinute);
    }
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

QList<CalendarItem> dayItems(const QList<CalendarItem> &items, Date day, const CalendarContext &calendar)
{
    QList<CalendarItem> kept;
    const auto window = windowOf(day, calendar);
    if (!window)
        return kept;
    for (const auto &i : items)
        if (touches(i, window->start, window->end))
            kept.append(i);
    std::stable_sort(kept.begin(), kept.end(), [](const CalendarItem &a, const CalendarItem &b) {
        if (a.isLong() != b.isLong())
            return a.isLong();
        if (a.start != b.start)
            return a.start < b.start;
        return titleOrder(a.title, b.title) < 0;
    });
    return kept;
}

} // namespace qb::CalendarLayout
