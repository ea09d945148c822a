/*
 * Reads the text of a recurrence rule into a RecurrenceRule. parse() first splits the value into a
 * table of named parts, then takes each known part from it, so the order in which the parts are
 * written doesn't matter. Weekdays go through Day::parse() and plain number lists through one
 * local helper; a bad item in either is dropped while the rest of its list stays. The end date is
 * left to the caller's function, as this code doesn't interpret dates itself.
 */
#include "calendar/RecurrenceRule.h"

#include "calendar/ICalendar.h"

#include <QHash>
#include <QStringList>

namespace qb {

int RecurrenceRule::weekdayNumber(const QString &code)
{
    static const QHash<QString, int> table = {{"SU", 1}, {"MO", 2}, {"TU", 3}, {"WE", 4}, {"TH", 5}, {"FR", 6}, {"SA", 7}};
    return table.value(code, 0);
}

std::optional<RecurrenceRule::Day> RecurrenceRule::Day::parse(const QString &item)
{
    const QString t = item.trimmed().toUpper();
    if (t.size() < 2)
        return std::nullopt;
    // The last two characters are the weekday and whatever stands before them is the ordinal:
    // "-1FR" gives weekday 6 with ordinal -1, and a plain "FR" has no ordinal.
    const int weekday = weekdayNumber(t.right(2));
    if (weekday == 0)
        return std::nullopt;
    QString rest = t.left(t.size() - 2);
    rest.remove(QLatin1Char('+'));
    Day d;
    d.weekday = weekday;
    if (rest.isEmpty())
        return d;
    const auto n = ICalendar::integer(rest);
    if (!n || *n == 0 || *n < -53 || *n > 53)
        return std::nullopt;
    d.ordinal = *n;
    return d;
}

std::optional<RecurrenceRule> RecurrenceRule::parse(const QString &value, const std::function<std::optional<Date>(const QString &)> &readUntil)
{
    QHash<QString, QString> parts;
    for (const QString &piece : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq <= 0 || eq == piece.size() - 1)
            continue;
        const QString name = piece.left(eq).trimmed().toUpper();
        const QString v = piece.mid(eq + 1).trimmed();
        if (name.isEmpty() || v.isEmpty())
            continue;
        // A repeated name replaces the earlier value, so the last one wins.
        parts.insert(name, v);
    }
    const QString freq = parts.value(QStringLiteral("FREQ")).toUpper();
    RecurrenceRule r;
    if (freq == QLatin1String("DAILY"))
        r.frequency = Frequency::daily;
    else if (freq == QLatin1String("WEEKLY"))
        r.frequency = Frequency::weekly;
    else if (freq == QLatin1String("MONTHLY"))
        r.frequency = Frequency::monthly;
    else if (freq == QLatin1String("YEARLY"))
        r.frequency = Frequency::yearly;
    else
        return std::nullopt;
    if (parts.contains(QStringLiteral("INTERVAL"))) {
        const auto n = ICalendar::integer(parts.value(QStringLiteral("INTERVAL")));
        // The result stays within 1 and maxInterval: 0 or unreadable text becomes 1, and 20000
        // becomes 10000. A step of zero would never move past the first date.
        r.interval = n && *n >= 1 ? std::min(*n, maxInterval) : 1;
    }
    // A count of zero or less gives no occurrence beyond the first: no
    // repetition at all, never an endless one. A count that doesn't read is none.
    if (parts.contains(QStringLiteral("COUNT")))
        if (const auto n = ICalendar::integer(parts.value(QStringLiteral("COUNT")))) {
            if (*n <= 0)
                return std::nullopt;
            r.count = *n;
        }
    // Without a reader, or when it returns nothing, the rule is kept with no end date.
    if (parts.contains(QStringLiteral("UNTIL")))
        if (readUntil)
            r.until = readUntil(parts.value(QStringLiteral("UNTIL")));
    for (const QString &item : parts.value(QStringLiteral("BYDAY")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // The limit counts the days kept, not the items read, so unreadable items don't use it up.
        if (r.days.size() >= maxItems)
            break;
        if (auto d = Day::parse(item))
            r.days.append(*d);
    }
    auto numbers = [&](const QString &name, int low, int high) {
        QList<int> list;
        for (QString piece : parts.value(name).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (list.size() >= maxItems)
                break;
            piece.remove(QLatin1Char('+'));
            // An item with spaces around it is skipped: "1, 15" yields only 1.
            if (piece != piece.trimmed())
                continue;
            const auto n = ICalendar::integer(piece);
            if (n && *n >= low && *n <= high)
                list.append(*n);
        }
        return list;
    };
    r.monthDays = numbers(QStringLiteral("BYMONTHDAY"), -31, 31);
    // Zero lies inside the range passed above but names no day, so it is taken out afterwards;
    // BYSETPOS gets the same treatment.
    r.monthDays.removeAll(0);
    r.months = numbers(QStringLiteral("BYMONTH"), 1, 13);
    r.setPositions = numbers(QStringLiteral("BYSETPOS"), -366, 366);
    r.setPositions.removeAll(0);
    return r;
}

} // namespace qb
