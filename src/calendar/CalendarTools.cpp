/*
 * Connects a language model's text and JSON with the calendar in both directions. Outward,
 * listEvents reads occurrences from the CalendarBook, describe turns one into lines of text, and
 * isoForm writes the times. Inward, parseDate reads dates, and addEvent checks the arguments and
 * returns a filled CalendarDraft without storing it. Arguments it refuses are thrown as Problem
 * with a sentence saying what to give, while a calendar without full access is answered with plain
 * text.
 */
#include "calendar/CalendarTools.h"

#include "platform/base/Text.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace qb::CalendarTools {

namespace {

QString trimmedKeepingBreaks(const QString &s) { return text::trimmedSpacesAndTabs(s); }

// A whole number from a JSON number cut toward zero; none for anything
// else, and none for a value no count of minutes can be.
std::optional<double> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return std::trunc(d);
}

} // namespace

QString isoForm(Date d)
{
    // Floors to whole seconds, so moments before 1970 also go to the earlier second. The offset is
    // the one in force at that moment, not today's.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(std::floor(d.secondsSince1970())), QTimeZone::utc()).toTimeZone(systemZone());
    const int offset = local.offsetFromUtc();
    QString s = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (offset == 0)
        return s + QLatin1Char('Z');
    // The sign is written apart from the digits: an offset of -12600 seconds is 210 minutes and
    // gives -03:30.
    const int minutes = std::abs(offset) / 60;
    return s + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<Date> parseDate(const std::optional<QString> &raw)
{
    if (!raw)
        return std::nullopt;
    const QString t = trimmedKeepingBreaks(*raw);
    if (t.isEmpty())
        return std::nullopt;
    // Text with an offset or Z names a moment by itself. The forms tried after it carry no zone
    // and are read on the user's clock, a bare date as its midnight.
    static const QRegularExpression zoned(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?(Z|[+-]\\d{2}:\\d{2})$"));
    if (zoned.match(t).hasMatch())
        if (auto d = Date::fromISO8601(t))
            return d;
    const CalendarContext c = CalendarContext::current();
    for (const char *pattern : {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(pattern));
        if (dt.isValid())
            if (auto d = c.at(dt.date(), dt.time()))
                return d;
    }
    return std::nullopt;
}

QString describe(const CalendarItem &item)
{
    const CalendarContext c = CalendarContext::current();
    QStringList lines{QStringLiteral("title: ") + item.title};
    if (item.isAllDay) {
        // Its end is the midnight after its last day: a long one is named whole.
        const QDate first = c.dayOf(item.start), last = c.dayOf(item.end.addingSeconds(-1));
        QString days = first.toString(QStringLiteral("yyyy-MM-dd"));
        // Both ends count: midnight of the 27th to midnight of the 30th has the 29th as its last
        // day, and 2 + 1 = 3 days.
        if (last > first)
            days += QStringLiteral(" to ") + last.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" (")
                + QString::number(first.daysTo(last) + 1) + QStringLiteral(" days)");
        lines << QStringLiteral("all day: ") + days;
    } else {
        lines << QStringLiteral("start: ") + isoForm(item.start) << QStringLiteral("end: ") + isoForm(item.end);
    }
    lines << QStringLiteral("calendar: ") + item.calendarTitle;
    if (item.location)
        lines << QStringLiteral("location: ") + *item.location;
    if (const auto link = item.meetingLink())
        lines << QStringLiteral("join: ") + link->url.toString();
    const auto guests = item.otherGuests();
    if (!guests.isEmpty()) {
        QStringList names;
        for (const auto &g : guests)
            names << g.displayName();
        lines << QStringLiteral("guests: ") + names.join(QStringLiteral(", "));
    }
    if (item.isRecurring)
        lines << QStringLiteral("repeats");
    return lines.join(QLatin1Char('\n'));
}

QString listEvents(CalendarBook &book, Date from, Date to, const std::optional<QString> &query, int limit,
                   const std::function<QString(const QString &)> &enclose)
{
    book.refreshAccess();
    if (book.access() != CalendarBook::Access::full)
        return QStringLiteral("Quillbox can't read the calendar: the user turns on Calendar access by opening Calendar in Quillbox.");
    // Read forward from the start in widening windows until the earliest
    // `limit` are certain: a window of centuries over an endless series
    // would otherwise expand hundreds of thousands of occurrences. What a
    // later window holds starts after everything read before it.
    const bool filtered = query && !trimmedKeepingBreaks(*query).isEmpty();
    const QStringList words = filtered ? query->toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts) : QStringList();
    QList<CalendarItem> items;
    QSet<QString> seen;
    double span = 31 * 86400.0;
    // The windows are 31, 62, 124 and 248 days long, so a quiet year takes four reads. max(1,
    // limit) makes even a limit of 0 look for one event, so that "No events" is said only when
    // none was found.
    for (Date a = from; a < to && items.size() < std::max(1, limit); span *= 2) {
        const Date b = std::min(to, a.addingSeconds(span));
        for (CalendarItem &i : book.itemsBetween(a, b)) {
            // An occurrence that runs across a window's border can come back from the next read;
            // its id keeps it to one entry.
            if ((filtered && !CalendarBook::matchesWords(i, words)) || seen.contains(i.id()))
                continue;
            // The id must be taken before the item is moved from.
            seen.insert(i.id());
            items.append(std::move(i));
        }
        a = b;
    }
    std::stable_sort(items.begin(), items.end(), [](const CalendarItem &a, const CalendarItem &b) { return a.start < b.start; });
    if (items.isEmpty())
        return QStringLiteral("No events between ") + isoForm(from) + QStringLiteral(" and ") + isoForm(to) + QLatin1Char('.');
    QStringList blocks;
    // The last window can bring more than `limit`, so the cut comes after the sort and keeps the
    // earliest.
    for (qsizetype i = 0; i < items.size() && i < std::max(0, limit); ++i)
        blocks << describe(items[i]);
    const QString text = blocks.join(QStringLiteral("\n\n"));
    // The events' own text is enclosed; the fixed sentences above go back as they are.
    return enclose && !text.isEmpty() ? enclose(text) : text;
}

CalendarDraft addEvent(const QJsonObject &a)
{
    // A value of another JSON type counts as absent, so a number given as the title ends in the
    // Problem below.
    auto string = [&](const char *key) -> std::optional<QString> {
        const QJsonValue v = a.value(QLatin1String(key));
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    const QString title = text::trimmedWhitespaceAndNewlines(string("title").value_or(QString()));
    if (title.isEmpty())
        throw Problem(QStringLiteral("Give the event a title."));
    const auto start = parseDate(string("start"));
    if (!start)
        throw Problem(QStringLiteral("Give start as 2026-11-27T15:00 (the user's time) or with an offset."));
    const CalendarContext c = CalendarContext::current();
    CalendarDraft d;
    d.timeZoneID = QString::fromUtf8(c.zone.id());
    d.title = title.left(300);
    const auto given = string("end");
    const auto end = parseDate(given);
    // A blank end is the same as none. One that was written but can't be read is refused, since
    // the default length would otherwise silently take its place.
    if (given && !text::trimmedWhitespaceAndNewlines(*given).isEmpty() && !end)
        throw Problem(QStringLiteral("Give end as 2026-11-27T16:00 (the user's time) or with an offset, or leave it out "
                                     "and give minutes."));
    // Takes a JSON true and nothing else: the text "true" leaves the event timed. On this path
    // minutes are not looked at.
    if (a.value(QStringLiteral("all_day")).isBool() && a.value(QStringLiteral("all_day")).toBool()) {
        d.isAllDay = true;
        d.start = c.startOfDay(*start);
        // The draft's end is the start of the last day, not the midnight after it as in
        // CalendarItem, so a one-day event has equal start and end.
        d.end = end ? c.startOfDay(*end) : d.start;
        if (d.end < d.start)
            throw Problem(QStringLiteral("The end is before the start: give an end on or after the start day."));
        // As long as a length in minutes may be.
        if (d.end.secondsSince(d.start) > maxMinutes * 60)
            d.end = c.startOfDay(d.start.addingSeconds(maxMinutes * 60));
    } else {
        d.start = *start;
        const auto minutes = wholeNumber(a.value(QStringLiteral("minutes")));
        // Negative minutes are refused even when an end is given, though the end would then decide
        // the length.
        if (minutes && *minutes < 0)
            throw Problem(QStringLiteral("Give minutes as the event's length, 5 or more."));
        if (end && *end <= *start)
            throw Problem(QStringLiteral("The end is not after the start: give a later end, or minutes."));
        // Lengths past a year are taken as a year; below five minutes as five.
        const double length = end ? std::min(end->secondsSince(*start), maxMinutes * 60)
                                  : std::clamp(minutes.value_or(60), 5.0, maxMinutes) * 60;
        // Without an end, missing minutes give 60 and 2 minutes become 5. A given end wins over
        // minutes; it is held to the year's limit but not raised to five minutes.
        d.end = start->addingSeconds(length);
    }
    // Overlong texts are cut, not refused.
    d.location = string("location").value_or(QString()).left(500);
    d.url = string("url").value_or(QString()).left(1000);
    d.notes = string("notes").value_or(QString()).left(10000);
    // An alert that is no number or out of range is left out without an error. The draft holds
    // seconds: 15 minutes become 900.
    if (const auto alert = wholeNumber(a.value(QStringLiteral("alert_minutes"))); alert && *alert >= 0 && *alert <= maxMinutes)
        d.alert = *alert * 60;
    return d;
}

} // namespace qb::CalendarTools
