/*
 * Reads the bytes of an iCalendar object into an invite with its events. parse splits the bytes
 * into components and gathers the time zone definitions before it hands any VEVENT to event, which
 * needs them to turn clock times into instants. An event without a readable start is dropped, and
 * an object left with no events gives no invite. Most other flaws cost only the value they occur
 * in. The functions for raw words translate between the format's names and the enums, and
 * primaryEvent picks the event that stands for the whole invite.
 */
#include "calendar/CalendarInvite.h"

#include "platform/calendarstore/WallClock.h"

#include <QSet>

namespace qb {

// The comparison is case-sensitive, so callers must pass upper case, as event does. An unknown
// word gives no status instead of a default one.
std::optional<CalendarEvent::Status> CalendarEvent::statusFromRaw(const QString &raw)
{
    if (raw == QLatin1String("TENTATIVE"))
        return Status::tentative;
    if (raw == QLatin1String("CONFIRMED"))
        return Status::confirmed;
    if (raw == QLatin1String("CANCELLED"))
        return Status::cancelled;
    return std::nullopt;
}

QString CalendarEvent::raw(Participation p)
{
    // With no default case, a compiler can warn when a new participation has no word here. The
    // empty string after the switch covers values outside the enum.
    switch (p) {
    case Participation::needsAction: return QStringLiteral("NEEDS-ACTION");
    case Participation::accepted: return QStringLiteral("ACCEPTED");
    case Participation::declined: return QStringLiteral("DECLINED");
    case Participation::tentative: return QStringLiteral("TENTATIVE");
    case Participation::delegated: return QStringLiteral("DELEGATED");
    }
    return {};
}

std::optional<CalendarEvent::Participation> CalendarEvent::participationFromRaw(const QString &text)
{
    // Searches through raw so that the words are written down in one place. A new participation
    // must be added to this list too, or its word is never recognised.
    for (Participation p : {Participation::needsAction, Participation::accepted, Participation::declined, Participation::tentative,
                            Participation::delegated})
        if (raw(p) == text)
            return p;
    return std::nullopt;
}

// Expects trimmed upper case, which parse provides. An unknown method leaves the invite without
// one but still readable.
std::optional<CalendarInvite::Method> CalendarInvite::methodFromRaw(const QString &raw)
{
    if (raw == QLatin1String("REQUEST"))
        return Method::request;
    if (raw == QLatin1String("PUBLISH"))
        return Method::publish;
    if (raw == QLatin1String("CANCEL"))
        return Method::cancel;
    if (raw == QLatin1String("REPLY"))
        return Method::reply;
    // A guest proposing another time: nothing to answer or add from here.
    if (raw == QLatin1String("COUNTER"))
        return Method::counter;
    return std::nullopt;
}

std::optional<CalendarEvent> CalendarInvite::primaryEvent() const
{
    // A changed occurrence carries a RECURRENCE-ID and may stand before its series in the file, so
    // the order alone doesn't show which event is the main one.
    for (const auto &e : events)
        if (!e.recurrenceID)
            return e;
    // An update to a single occurrence can come without its series; the first override then stands
    // for the invite.
    if (!events.isEmpty())
        return events.first();
    return std::nullopt;
}

bool CalendarInvite::isCancelled() const
{
    // The method cancels the whole invite whatever its events say. Otherwise the primary event's
    // status decides, so one cancelled occurrence of a living series doesn't count.
    if (method == Method::cancel)
        return true;
    const auto primary = primaryEvent();
    return primary && primary->status == CalendarEvent::Status::cancelled;
}

namespace ICalendar {

std::optional<CalendarEvent> event(const Component &vevent, const Zones &zones)
{
    const auto &props = vevent.properties;
    const Property *dtstart = property(QStringLiteral("DTSTART"), props);
    // Everything below is measured from the start, so a missing or unreadable one ends the reading
    // here.
    const auto start = dtstart ? time(*dtstart, zones) : std::nullopt;
    if (!start)
        return std::nullopt;
    CalendarEvent e;
    e.start = start->date;
    e.isAllDay = start->isAllDay;
    e.timeZone = start->zone;
    // A start without a zone of its own is counted in the reader's local zone.
    const QTimeZone working = start->zone.value_or(zones.local);
    std::optional<Date> end;
    if (const Property *dtend = property(QStringLiteral("DTEND"), props))
        if (auto t = time(*dtend, zones))
            end = t->date;
    // DURATION is consulted only when DTEND is missing or can't be read.
    if (!end)
        if (const Property *dur = property(QStringLiteral("DURATION"), props))
            if (auto d = duration(dur->value); d && durationWithin(*d, maxEventSeconds)) {
                // Days are nominal: the start's clock time so many days on,
                // read in its zone on that day (a zone the object defines
                // may have another offset there).
                std::optional<Date> shifted = e.start;
                if (d->days != 0 && std::abs(d->days) < 3650000) {
                    // From here the shift has to succeed in full; if any step fails there is no
                    // end from the duration, and the fallback below applies.
                    shifted.reset();
                    if (auto w = WallClock::parse(dtstart->value)) {
                        const QDate day = w->date().addDays(d->days);
                        // The copy keeps the parameters of DTSTART, its TZID among them, so the
                        // moved clock time is read by the same rules as the start.
                        Property later = *dtstart;
                        later.value = day.toString(QStringLiteral("yyyyMMdd"));
                        if (w->hasTime)
                            later.value += QStringLiteral("T%1%2%3%4")
                                               .arg(w->hour, 2, 10, QLatin1Char('0'))
                                               .arg(w->minute, 2, 10, QLatin1Char('0'))
                                               .arg(w->second, 2, 10, QLatin1Char('0'))
                                               .arg(w->isUTC ? QStringLiteral("Z") : QString());
                        if (day.isValid())
                            if (auto t = time(later, zones))
                                shifted = t->date;
                    }
                }
                // The seconds are exact time, added after the days. For P1DT2H from 12:00 across a
                // clock change, the day leads to 12:00 on the next day and the two hours to 14:00,
                // though 25 or 27 hours have really passed.
                if (shifted && std::abs(double(d->seconds)) < 1e11)
                    end = shifted->addingSeconds(double(d->seconds));
            }
    e.end = end.value_or(e.start);
    // An all-day event covers at least one day. The step is made on the calendar and not as 86400
    // seconds, because a day with a clock change has 23 or 25 hours.
    if (e.isAllDay && !(e.end > e.start)) {
        const QDateTime r = wallclock::reading(e.start, working);
        e.end = wallclock::instant(r.date().addDays(1), r.time(), working).value_or(e.start);
    }
    // An end before the start is pulled up to it, so the rest of the program can rely on end never
    // being earlier than start.
    if (!(e.start < e.end))
        e.end = e.start;
    e.summary = text(QStringLiteral("SUMMARY"), props).value_or(QString());
    e.location = text(QStringLiteral("LOCATION"), props);
    e.notes = text(QStringLiteral("DESCRIPTION"), props);
    e.recurrenceID = text(QStringLiteral("RECURRENCE-ID"), props);
    if (const Property *rid = property(QStringLiteral("RECURRENCE-ID"), props))
        if (auto t = time(*rid, zones); t && !t->isAllDay && t->zone)
            e.recurrenceInstant = t->date;
    if (const Property *seq = property(QStringLiteral("SEQUENCE"), props))
        e.sequence = integer(seq->value.trimmed()).value_or(0);
    // Without a UID, one is made from the title and start, such as "Lunch|1741100400.0". The same
    // event read again gets the same value, which matching by UID depends on.
    if (auto uid = text(QStringLiteral("UID"), props)) {
        e.uid = *uid;
    } else {
        // As a double prints by default: a whole second with ".0".
        QString seconds = QString::number(e.start.secondsSince1970(), 'g', QLocale::FloatingPointShortest);
        if (!seconds.contains(QLatin1Char('.')) && !seconds.contains(QLatin1Char('e')))
            seconds += QStringLiteral(".0");
        e.uid = text(QStringLiteral("SUMMARY"), props).value_or(QString()) + QLatin1Char('|') + seconds;
    }
    if (auto u = text(QStringLiteral("URL"), props)) {
        // A URL that doesn't parse strictly is left out and the event stays readable.
        const QUrl url(*u, QUrl::StrictMode);
        if (url.isValid() && !url.isEmpty())
            e.url = url;
    }
    if (const Property *org = property(QStringLiteral("ORGANIZER"), props))
        e.organizer = address(org->parameters, org->value);
    for (const Property &a : properties(QStringLiteral("ATTENDEE"), props)) {
        auto addr = address(a.parameters, a.value);
        if (!addr)
            continue;
        // No PARTSTAT and one with an unknown word both leave this unset, so neither is mistaken
        // for an answer.
        std::optional<CalendarEvent::Participation> part;
        if (a.parameters.contains(QStringLiteral("PARTSTAT")))
            part = CalendarEvent::participationFromRaw(a.parameters.value(QStringLiteral("PARTSTAT")).toUpper());
        e.attendees.append({*addr, part});
    }
    if (auto s = text(QStringLiteral("STATUS"), props))
        e.status = CalendarEvent::statusFromRaw(s->toUpper());
    if (const Property *rrule = property(QStringLiteral("RRULE"), props)) {
        // The end of a rule may be written without a zone of its own, so the start's zone is
        // handed along to read it.
        const std::optional<QTimeZone> startZone = start->zone;
        e.recurrence = RecurrenceRule::parse(rrule->value, [&](const QString &t) { return untilDate(t, startZone, zones); });
        // The raw text is kept so that an event with an unreadable rule can be told from one that
        // doesn't repeat.
        if (!e.recurrence)
            e.unreadRule = rrule->value.trimmed();
    }
    // The URL, location and notes are searched for a link too, so this has to come after they are
    // set.
    e.meeting = MeetingLink::find({text(QStringLiteral("X-GOOGLE-CONFERENCE"), props),
                                   text(QStringLiteral("X-MICROSOFT-SKYPETEAMSMEETINGURL"), props),
                                   e.url ? std::optional<QString>(e.url->toString()) : std::nullopt, e.location, e.notes});
    return e;
}

std::optional<CalendarInvite> parse(const QByteArray &bytes, const QTimeZone &local)
{
    // The size is checked before any decoding, so oversized input costs no further work.
    if (bytes.size() > maxBytes)
        return std::nullopt;
    const QList<Component> top = components(decode(unfold(bytes)));
    QList<Property> calendarProperties;
    // Events that stand without a VCALENDAR around them are read too, in which case there is no
    // METHOD. With several calendars, only the first is used.
    QList<Component> children = top;
    for (const Component &c : top)
        if (c.name == QLatin1String("VCALENDAR")) {
            calendarProperties = c.properties;
            children = c.components;
            break;
        }
    Zones zones;
    zones.local = local;
    // Zones get a pass of their own because a VTIMEZONE may follow the events that refer to it.
    for (const Component &c : children) {
        if (c.name != QLatin1String("VTIMEZONE"))
            continue;
        const Property *tzid = property(QStringLiteral("TZID"), c.properties);
        if (!tzid)
            continue;
        const QString key = tzid->value.trimmed();
        // The first definition of a TZID wins; later ones with the same name are ignored.
        if (!zones.definitions.contains(key))
            zones.definitions.insert(key, c);
    }
    CalendarInvite invite;
    for (const Component &c : children)
        if (c.name == QLatin1String("VEVENT"))
            if (auto e = event(c, zones))
                invite.events.append(*e);
    if (invite.events.isEmpty())
        return std::nullopt;
    if (const auto primary = invite.primaryEvent()) {
        // A set counts each UID once: a series with two overrides, plus two events that share
        // another UID, gives one other event and not four.
        QSet<QString> others;
        for (const CalendarEvent &e : std::as_const(invite.events))
            if (e.uid != primary->uid)
                others.insert(e.uid);
        invite.otherEvents = int(others.size());
    }
    if (const Property *m = property(QStringLiteral("METHOD"), calendarProperties))
        invite.method = CalendarInvite::methodFromRaw(m->value.trimmed().toUpper());
    return invite;
}

} // namespace ICalendar

} // namespace qb
