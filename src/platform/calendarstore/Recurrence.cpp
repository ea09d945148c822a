#include "platform/calendarstore/Recurrence.h"

#include "platform/calendarstore/WallClock.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace qb::recurrence {

namespace {

using Frequency = StoreRule::Frequency;

// Monday 0 ... Sunday 6, from the store's 1 Sunday ... 7 Saturday.
int mondayIndex(int weekday) { return (weekday + 5) % 7; }
int storeWeekday(QDate d) { return d.dayOfWeek() % 7 + 1; } // Qt: 1 Monday ... 7 Sunday

QDate weekStart(QDate d) { return d.addDays(1 - d.dayOfWeek()); }

QList<QDate> sortedUnique(QList<QDate> days)
{
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

// The days of one month that a monthly (or yearly-by-month) rule names.
QList<QDate> monthDays(const StoreRule &rule, int year, int month, QDate first, bool daysWithinMonth)
{
    const QDate firstOfMonth(year, month, 1);
    if (!firstOfMonth.isValid())
        return {};
    const int n = firstOfMonth.daysInMonth();
    QList<QDate> byMonthDay;
    for (int md : rule.monthDays) {
        const int day = md > 0 ? md : n + md + 1; // -1 is the month's last day
        if (md != 0 && day >= 1 && day <= n)
            byMonthDay.append(QDate(year, month, day));
    }
    QList<QDate> byDay;
    if (daysWithinMonth) {
        for (const auto &d : rule.days) {
            QList<QDate> matching;
            for (int day = 1; day <= n; ++day) {
                const QDate c(year, month, day);
                if (storeWeekday(c) == d.weekday)
                    matching.append(c);
            }
            if (d.weekNumber == 0) {
                byDay += matching;
            } else {
                const qsizetype index = d.weekNumber > 0 ? d.weekNumber - 1 : matching.size() + d.weekNumber;
                if (index >= 0 && index < matching.size())
                    byDay.append(matching.at(index));
            }
        }
    }
    QList<QDate> days;
    if (!rule.monthDays.isEmpty() && daysWithinMonth && !rule.days.isEmpty()) {
        for (const QDate &d : byMonthDay)
            if (byDay.contains(d))
                days.append(d);
    } else if (!rule.monthDays.isEmpty()) {
        days = byMonthDay;
    } else if (daysWithinMonth && !rule.days.isEmpty()) {
        days = byDay;
    } else if (first.day() <= n) {
        days.append(QDate(year, month, first.day()));
    }
    return sortedUnique(days);
}

QList<QDate> withSetPositions(const StoreRule &rule, const QList<QDate> &days)
{
    if (rule.setPositions.isEmpty())
        return days;
    QList<QDate> kept;
    for (int p : rule.setPositions) {
        const qsizetype index = p > 0 ? p - 1 : days.size() + p;
        if (p != 0 && index >= 0 && index < days.size())
            kept.append(days.at(index));
    }
    return sortedUnique(kept);
}

bool monthAllowed(const StoreRule &rule, QDate d)
{
    return rule.months.isEmpty() || rule.months.contains(d.month());
}

// The candidate days of period k, in order.
QList<QDate> periodDays(const StoreRule &rule, QDate first, qint64 k)
{
    const qint64 step = qint64(rule.interval) * k;
    switch (rule.frequency) {
    case Frequency::daily: {
        const QDate d = first.addDays(step);
        if (!d.isValid() || !monthAllowed(rule, d))
            return {};
        if (!rule.monthDays.isEmpty() && monthDays(rule, d.year(), d.month(), first, false).indexOf(d) < 0)
            return {};
        if (!rule.days.isEmpty()
            && std::none_of(rule.days.begin(), rule.days.end(), [&](const StoreRule::Day &x) { return x.weekday == storeWeekday(d); }))
            return {};
        return {d};
    }
    case Frequency::weekly: {
        const QDate start = weekStart(first).addDays(7 * step);
        if (!start.isValid())
            return {};
        QList<QDate> days;
        if (rule.days.isEmpty()) {
            days.append(start.addDays(mondayIndex(storeWeekday(first))));
        } else {
            for (const auto &d : rule.days)
                if (d.weekday >= 1 && d.weekday <= 7)
                    days.append(start.addDays(mondayIndex(d.weekday)));
        }
        days.erase(std::remove_if(days.begin(), days.end(), [&](const QDate &d) { return !monthAllowed(rule, d); }), days.end());
        return withSetPositions(rule, sortedUnique(days));
    }
    case Frequency::monthly: {
        const qint64 months = qint64(first.month() - 1) + step;
        const int year = int(first.year() + months / 12);
        const int month = int(months % 12) + 1;
        if (!rule.months.isEmpty() && !rule.months.contains(month))
            return {};
        return withSetPositions(rule, monthDays(rule, year, month, first, true));
    }
    case Frequency::yearly: {
        const qint64 y = first.year() + step;
        if (y > 9999)
            return {};
        const int year = int(y);
        QList<QDate> days;
        if (!rule.months.isEmpty()) {
            for (int m : rule.months)
                if (m >= 1 && m <= 12)
                    days += monthDays(rule, year, m, first, true);
        } else if (!rule.monthDays.isEmpty()) {
            for (int m = 1; m <= 12; ++m)
                days += monthDays(rule, year, m, first, !rule.days.isEmpty());
        } else if (!rule.days.isEmpty()) {
            // Weekdays of the whole year; an ordinal counts within the year.
            for (const auto &d : rule.days) {
                QList<QDate> matching;
                for (QDate c(year, 1, 1); c.isValid() && c.year() == year; c = c.addDays(1))
                    if (storeWeekday(c) == d.weekday)
                        matching.append(c);
                if (d.weekNumber == 0) {
                    days += matching;
                } else {
                    const qsizetype index = d.weekNumber > 0 ? d.weekNumber - 1 : matching.size() + d.weekNumber;
                    if (index >= 0 && index < matching.size())
                        days.append(matching.at(index));
                }
            }
        } else {
            const QDate same(year, first.month(), first.day());
            if (same.isValid())
                days.append(same);
        }
        return withSetPositions(rule, sortedUnique(days));
    }
    }
    return {};
}

// The period that holds `day`, counted from the first's period.
qint64 periodOf(const StoreRule &rule, QDate first, QDate day)
{
    const qint64 interval = std::max(1, rule.interval);
    switch (rule.frequency) {
    case Frequency::daily: return first.daysTo(day) / interval;
    case Frequency::weekly: return weekStart(first).daysTo(weekStart(day)) / 7 / interval;
    case Frequency::monthly:
        return (qint64(day.year() - first.year()) * 12 + (day.month() - first.month())) / interval;
    case Frequency::yearly: return qint64(day.year() - first.year()) / interval;
    }
    return 0;
}

} // namespace

QList<Date> starts(Date first, bool allDay, const QTimeZone &zone, const Set &set, Date from, Date to, double length)
{
    const QTimeZone z = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    const QDateTime firstReading = wallclock::reading(first, z);
    const QDate d0 = firstReading.date();
    QTime t0 = allDay ? QTime(0, 0) : firstReading.time();
    if (!allDay && set.firstTime && set.firstTime->isValid() && *set.firstTime != t0)
        if (const auto written = wallclock::instant(d0, *set.firstTime, z); written && std::fabs(written->secondsSince(first)) < 1)
            t0 = *set.firstTime;
    auto overlaps = [&](Date s) { return (s < to && s.addingSeconds(std::max(length, 0.0)) > from) || (s == from && s < to); };

    QList<Date> found;
    auto excluded = [&](Date s) {
        return std::any_of(set.exceptions.begin(), set.exceptions.end(), [&](Date e) { return std::fabs(e.secondsSince(s)) < 1; });
    };
    if (overlaps(first) && !excluded(first))
        found.append(first);

    if (set.rule) {
        StoreRule rule = *set.rule;
        rule.interval = std::max(1, rule.interval);
        const qint64 count = rule.count && *rule.count > 0 ? *rule.count : 0; // none at or below zero
        qint64 emitted = 1; // the first occurrence counts
        qint64 k = 0;
        if (!count) {
            // Nothing before the window matters without a count: start near it.
            const QDate near = wallclock::reading(from.addingSeconds(-std::max(length, 0.0) - 86400), z).date();
            if (near > d0)
                k = std::max<qint64>(0, periodOf(rule, d0, near) - 1);
        }
        bool done = false;
        for (qint64 walked = 0; !done && walked < periodLimit; ++walked, ++k) {
            const QList<QDate> days = periodDays(rule, d0, k);
            if (days.isEmpty()) {
                // A period past the year 9999 ends the walk.
                if (rule.frequency == Frequency::yearly && d0.year() + qint64(rule.interval) * k > 9999)
                    break;
                continue;
            }
            for (const QDate &day : days) {
                if (day <= d0)
                    continue;
                const auto s = wallclock::instant(day, t0, z);
                if (!s)
                    continue;
                if (rule.endDate && *s > *rule.endDate) {
                    done = true;
                    break;
                }
                if (count > 0 && ++emitted > count) {
                    done = true;
                    break;
                }
                if (*s >= to) {
                    done = true;
                    break;
                }
                if (overlaps(*s) && !excluded(*s)) {
                    found.append(*s);
                    if (found.size() >= occurrenceLimit) {
                        done = true;
                        break;
                    }
                }
            }
        }
    }
    for (Date s : set.extra)
        if (overlaps(s) && !excluded(s)
            && std::none_of(found.begin(), found.end(), [&](Date f) { return std::fabs(f.secondsSince(s)) < 1; }))
            found.append(s);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace qb::recurrence
