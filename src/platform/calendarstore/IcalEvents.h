#pragma once

// Between libical's components and the store's values, shared by both
// stores (Evolution keeps its events as libical components too). Only the
// store's own sources include this header.

#include "platform/calendarstore/CalendarStore.h"
#include "platform/calendarstore/Recurrence.h"
#include "platform/calendarstore/ReminderStore.h"

#include <QTimeZone>
#include <functional>
#include <libical/ical.h>

namespace qb::icalevents {

// libical's errors are answered where they arise, never by aborting or
// printing; once per process.
void quietLibical();

// An instant of a DATE or DATE-TIME property: UTC, a zone named by TZID
// (an IANA name, or a path ending in one), a zone the component's calendar
// defines, else floating in `local`. `zone` gets the property's zone
// (none: floating or a date); `isDate` whether it is a DATE.
std::optional<Date> timeOf(icalproperty *property, const QTimeZone &local, std::optional<QTimeZone> *zone = nullptr,
                           bool *isDate = nullptr);

// The fields of a VEVENT. `isOwn` tells the user's own addresses.
StoreEvent read(icalcomponent *vevent, const QTimeZone &local, const std::function<bool(const QString &)> &isOwn);
// Its repetition: the first RRULE, EXDATEs and RDATEs.
recurrence::Set recurrenceOf(icalcomponent *vevent, const QTimeZone &local);
// The RECURRENCE-ID of an override, as an instant.
std::optional<Date> recurrenceID(icalcomponent *vevent, const QTimeZone &local);
QString uidOf(icalcomponent *vevent);

StoreRule ruleFrom(const icalrecurrencetype &r, const QTimeZone &local);
icalrecurrencetype ruleTo(const StoreRule &rule, bool allDay, const QTimeZone &zone);

// A DATE-TIME (or DATE) value for `instant` in `zone`; UTC when `zone` is UTC.
icaltimetype timeValue(Date instant, bool isDate, const QTimeZone &zone);
// Sets DTSTART or DTEND-like property `kind` on the component.
void setTime(icalcomponent *vevent, icalproperty_kind kind, Date instant, bool isDate, const std::optional<QTimeZone> &zone);

// Writes the fields of `event` (title, times, place, link, notes, alarms,
// and the rules when `writesRules`) into the VEVENT, replacing what it held.
void write(icalcomponent *vevent, const StoreEvent &event, bool writesRules, const QTimeZone &local);

// The attendee of `address` (without regard to case, every line of it)
// marked `status` and asked for no answer any more; an event that lists no
// such attendee gets one, named `name`. Nothing else changes. Whether
// anything did.
bool markAttendee(icalcomponent *vevent, const QString &address, const QString &name, StoreParticipant::Status status);

// A change the user made of `changed` (the series' master or one of its
// occurrences): SEQUENCE one higher when the user organises the series
// (`master` names no organizer, or one of their own addresses). SEQUENCE
// counts the organizer's versions: an attendee's own changes are none.
void revised(icalcomponent *changed, icalcomponent *master, const std::function<bool(const QString &)> &isOwn);

// A series whose start moved from `from` to `to`: its EXDATEs and RDATEs
// (of `master`) and the RECURRENCE-IDs of its changed occurrences move by
// as much on the series' clock, and with `shiftsRuleEnd` its UNTIL too.
// Whether the start moved.
bool shiftSeries(icalcomponent *master, const QList<icalcomponent *> &changed, Date from, Date to, bool shiftsRuleEnd,
                 const QTimeZone &local);

// Ends the series before `occurrence`: UNTIL just before it (a COUNT
// becomes the UNTIL it meant), and EXDATEs and RDATEs from it on dropped.
void endBefore(icalcomponent *master, Date occurrence, const QTimeZone &local);

// The later part of a series split at `occurrence`, as a new series `uid`:
// a copy of `master` (guests, organizer and all the change leaves alone)
// with the fields of `event` written over it. With `keepsRule` the rule
// goes along, with the EXDATEs, RDATEs and changed occurrences (of
// `changed`) from the occurrence on, moved as it was moved, and its COUNT
// counts what was left of it. The first is the new master; the caller owns all.
QList<icalcomponent *> splitOff(icalcomponent *master, const QList<icalcomponent *> &changed, const StoreEvent &event, Date occurrence,
                                bool keepsRule, const QByteArray &uid, const QTimeZone &local);

// An iCalendar text parsed (the caller frees it), none when it can't be.
// A DURATION beyond a hundred years, or one its numbers can't hold, is
// left out first: libical would wrap it into some other length.
icalcomponent *parse(const QByteArray &ics);

// The VEVENTs of one event in an iCalendar text (the first UID's; copies
// the caller owns), none when there is no master with a start. `zones`
// gets copies of the text's VTIMEZONEs that they name.
QList<icalcomponent *> partsOf(const QByteArray &ics, QString *uid, QList<icalcomponent *> *zones = nullptr);

// The changed occurrences of `uid` in an iCalendar text (its VEVENTs with
// a RECURRENCE-ID and a start), with copies of the VTIMEZONEs they name, in
// a VCALENDAR the caller frees; none when it holds no such occurrence.
icalcomponent *occurrencesOf(const QByteArray &ics, const QString &uid);

// The VTIMEZONEs of a VCALENDAR (its own, not copies).
QList<icalcomponent *> zonesOf(icalcomponent *calendar);

// A VCALENDAR holding the components (copied), with the VTIMEZONEs their
// TZIDs name: libical's own, else the one of `ownZones` with that TZID.
icalcomponent *calendarOf(const QList<icalcomponent *> &events, const QList<icalcomponent *> &ownZones = {});

// A new VTODO (the caller frees it): the reminder's title, notes and link,
// open, due at its time in UTC with a display alarm then when it has one.
icalcomponent *newTodo(const StoreReminder &reminder, const QByteArray &uid, Date now);

} // namespace qb::icalevents
