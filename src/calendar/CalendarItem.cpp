/*
 * Derives what the calendar views show from an event's stored fields: text colours, names and
 * answers, time texts, guest lists and the days of a span. The item functions change nothing and
 * work from the item and the CalendarContext passed in, which supplies the zone and the first day
 * of the week. Spans are counted in calendar dates and turned back into moments through
 * calendar.at, which can give none, so a list of days can come out shorter. The readers of raw
 * names search with the function that writes them, which keeps the two in step.
 */
#include "calendar/CalendarItem.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "platform/base/Text.h"
#include "platform/calendarstore/WallClock.h"

#include <QSet>
#include <cmath>

namespace qb {

CalendarColor CalendarColor::textTone(bool dark) const
{
    const double t = dark ? 1.0 : 0.0;
    const double a = dark ? 0.45 : 0.42;
    auto mix = [&](double x) { return x + (t - x) * a; };
    return {mix(red), mix(green), mix(blue)};
}

QString CalendarPerson::displayName() const
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(name);
    if (!trimmed.isEmpty())
        return trimmed;
    if (email)
        return *email;
    return QStringLiteral("?");
}

QString CalendarPerson::raw(Status s)
{
    switch (s) {
    case Status::accepted: return QStringLiteral("accepted");
    case Status::declined: return QStringLiteral("declined");
    case Status::tentative: return QStringLiteral("tentative");
    case Status::pending: return QStringLiteral("pending");
    case Status::unknown: return QStringLiteral("unknown");
    }
    return {};
}

std::optional<CalendarPerson::Status> CalendarPerson::statusFromRaw(const QString &text)
{
    // A new status must be added to this list as well as to raw. Text that fits none gives
    // nullopt, not Status::unknown.
    for (Status s : {Status::accepted, Status::declined, Status::tentative, Status::pending, Status::unknown})
        if (raw(s) == text)
            return s;
    return std::nullopt;
}

QString CalendarPerson::label(Status s)
{
    const char *comment = "A guest's answer to an event.";
    switch (s) {
    case Status::accepted: return localized("Going", "Going", comment);
    case Status::declined: return localized("Not going", "Not going", comment);
    case Status::tentative: return localized("Maybe", "Maybe", comment);
    case Status::pending:
    case Status::unknown: return localized("No answer yet", "No answer yet", comment);
    }
    return {};
}

QString CalendarItem::id() const
{
    // The start tells apart occurrences that carry the same eventID. Fractions of a second are
    // dropped, so starts within the same second share an id.
    const double seconds = std::trunc(start.secondsSince1970());
    return eventID + QLatin1Char('|') + QString::number(qint64(seconds));
}

bool CalendarItem::isLong() const { return isAllDay || end.secondsSince(start) >= 86400; }

QString CalendarItem::timeText(const CalendarContext &calendar) const
{
    using calendarFormats::Template;
    if (isAllDay) {
        // One second before the closing midnight falls on the last day itself: the 3rd to midnight
        // of the 5th reads as 3rd to 4th. When the end equals the start, last lies before start
        // and the item reads as one day.
        const Date last = end.addingSeconds(-1);
        if (calendar.sameDay(start, last) || last < start)
            return localized("All day");
        return calendarFormats::range(calendarFormats::date(start, Template::monthDay, calendar),
                                      calendarFormats::date(last, Template::monthDay, calendar));
    }
    // Dates are left out when both ends fall on one day, and also when the end is not after the
    // start. An event ending at the next midnight ends on another day and gets both dates.
    if (calendar.sameDay(start, end) || !(end > start))
        return calendarFormats::range(calendarFormats::time(start, calendar), calendarFormats::time(end, calendar));
    auto full = [&](Date d) {
        return calendarFormats::date(d, Template::monthDay, calendar) + QLatin1Char(' ') + calendarFormats::time(d, calendar);
    };
    return calendarFormats::range(full(start), full(end));
}

std::optional<QString> CalendarItem::zoneTimeText(const CalendarContext &calendar) const
{
    if (isAllDay || !timeZoneID)
        return std::nullopt;
    const auto zone = wallclock::zoneNamed(*timeZoneID);
    if (!zone)
        return std::nullopt;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(qint64(std::floor(start.secondsSince1970())), QTimeZone::utc());
    // Zones are compared by their offset at the start, not by name, so two zones that agree at
    // that moment give no second text.
    if (zone->offsetFromUtc(at) == calendar.zone.offsetFromUtc(at))
        return std::nullopt;
    CalendarContext there = calendar;
    there.zone = *zone;
    // The place is the last part of the zone's name: America/New_York gives "New York". A name
    // without a slash is used whole.
    const QStringList pieces = timeZoneID->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString place = pieces.isEmpty() ? *timeZoneID : pieces.last();
    place.replace(QLatin1Char('_'), QLatin1Char(' '));
    return calendarFormats::range(calendarFormats::time(start, there), calendarFormats::time(end, there)) + QLatin1Char(' ') + place;
}

std::optional<MeetingLink> CalendarItem::meetingLink() const
{
    return MeetingLink::find({url ? std::optional<QString>(url->toString()) : std::nullopt, location, notes});
}

QList<CalendarPerson> CalendarItem::otherGuests() const
{
    QList<CalendarPerson> list;
    for (const auto &a : attendees)
        if (!a.isMe)
            list.append(a);
    return list;
}

QStringList CalendarItem::guestAddresses() const
{
    // The organizer goes first, so if the same address is also among the attendees, the
    // organizer's spelling is kept. Duplicates are found by the lower-case form.
    QList<CalendarPerson> candidates;
    if (organizer)
        candidates.append(*organizer);
    candidates += attendees;
    QStringList out;
    QSet<QString> seen;
    for (const auto &p : candidates) {
        if (p.isMe || !p.email)
            continue;
        const QString key = p.email->toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(*p.email);
    }
    return out;
}

namespace calendarSpan {

QString raw(CalendarSpan s)
{
    switch (s) {
    case CalendarSpan::day: return QStringLiteral("day");
    case CalendarSpan::week: return QStringLiteral("week");
    case CalendarSpan::month: return QStringLiteral("month");
    }
    return {};
}

std::optional<CalendarSpan> fromRaw(const QString &text)
{
    for (CalendarSpan s : {CalendarSpan::day, CalendarSpan::week, CalendarSpan::month})
        if (raw(s) == text)
            return s;
    return std::nullopt;
}

QString title(CalendarSpan s)
{
    switch (s) {
    case CalendarSpan::day: return localized("Day", "Day", "The calendar showing one day.");
    case CalendarSpan::week: return localized("Week", "Week", "The calendar showing one week.");
    case CalendarSpan::month: return localized("Month", "Month", "The calendar showing one month.");
    }
    return {};
}

Date startOfWeek(Date d, const CalendarContext &calendar)
{
    const QDate day = calendar.dayOf(d);
    // Both numbers count from Sunday as 1, so their difference modulo 7 is the number of days to
    // go back. A Sunday in a week starting on Monday gives (1 - 2 + 7) % 7 = 6.
    const int weekday = day.dayOfWeek() % 7 + 1;   // 1 Sunday ... 7 Saturday
    const int first = int(calendar.firstDay) % 7 + 1;
    const int offset = (weekday - first + 7) % 7;
    return calendar.at(day.addDays(-offset)).value_or(d);
}

QList<Date> days(CalendarSpan s, Date d, const CalendarContext &calendar)
{
    const Date start = calendar.startOfDay(d);
    QList<Date> out;
    // Steps by date, not by 86400 seconds, so a day of 23 or 25 hours does not shift the ones
    // after it.
    auto run = [&](Date from, int count) {
        const QDate first = calendar.dayOf(from);
        for (int i = 0; i < count; ++i)
            if (auto day = calendar.at(first.addDays(i)))
                out.append(*day);
    };
    switch (s) {
    case CalendarSpan::day: out.append(start); break;
    case CalendarSpan::week: run(startOfWeek(start, calendar), 7); break;
    case CalendarSpan::month: {
        const QDate day = calendar.dayOf(start);
        const Date first = calendar.at(QDate(day.year(), day.month(), 1)).value_or(start);
        // Six weeks hold a month whatever weekday it begins on: at most 6 days before the first
        // plus 31 is 37, within 42.
        run(startOfWeek(first, calendar), 42);
        break;
    }
    }
    return out;
}

} // namespace calendarSpan

DateInterval newEventInterval(Date d, const CalendarContext &calendar)
{
    // Cuts the local reading to its hour and goes on by one elapsed hour: 14:20 and 14:00 both
    // give 15:00 to 16:00. If the hour's start has no moment, the hour beginning at `d` is
    // proposed.
    const QDateTime r = calendar.reading(d);
    const auto hourStart = calendar.at(r.date(), QTime(r.time().hour(), 0));
    if (!hourStart)
        return {d, d.addingSeconds(3600)};
    const Date next = hourStart->addingSeconds(3600);
    return {next, next.addingSeconds(3600)};
}

} // namespace qb
