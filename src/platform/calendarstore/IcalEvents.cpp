/*
 * Translates between libical's components and the store's own events, rules, alarms and reminders,
 * and edits repeating series in place. Text is parsed into components, a component is read into a
 * StoreEvent, and a changed StoreEvent is written back over the same component, so that properties
 * the store doesn't model survive. Changes to a series work on its master together with its
 * changed occurrences, which are tied to it by UID and RECURRENCE-ID. Components are raw libical
 * pointers: what the parsing, splitting and building functions return belongs to the caller, while
 * zonesOf only lends. They share libical's process-wide error settings, which must be relaxed
 * before foreign text is parsed.
 */
#include "platform/calendarstore/IcalEvents.h"

#include "platform/calendarstore/WallClock.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace qb::icalevents {

namespace {

QString icalText(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// An empty or blank TZID counts as none, so the time then reads as floating instead of as a zone
// without a name.
std::optional<QString> tzidOf(icalproperty *p)
{
    icalparameter *tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    if (!tz)
        return std::nullopt;
    const QString id = icalText(icalparameter_get_tzid(tz)).trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Tries the forms of a time in turn: a date is midnight on the local clock, a UTC time stands as
// it is, a TZID is looked up by name and then in the object itself, and what is left is read on
// the local clock. `zoneOut` is emptied for dates and for times without a zone that could be
// resolved, which is how callers recognise a floating time. When none is returned for an invalid
// value, `zoneOut` is left untouched.
std::optional<Date> icalInstantOf(const icaltimetype &t, const std::optional<QString> &tzid, icalproperty *p,
                              const QTimeZone &local, std::optional<QTimeZone> *zoneOut)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return std::nullopt;
    const QDate date(t.year, t.month, t.day);
    if (!date.isValid())
        return std::nullopt;
    if (t.is_date) {
        if (zoneOut)
            *zoneOut = std::nullopt;
        return wallclock::instant(date, QTime(0, 0), local);
    }
    // A leap second is legal in iCalendar but not in QTime: 23:59:60 becomes 23:59:59 instead of
    // an invalid time.
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    if (icaltime_is_utc(t)) {
        if (zoneOut)
            *zoneOut = QTimeZone::utc();
        return wallclock::instant(date, time, QTimeZone::utc());
    }
    if (tzid) {
        if (auto zone = wallclock::zoneNamed(*tzid)) {
            if (zoneOut)
                *zoneOut = *zone;
            return wallclock::instant(date, time, *zone);
        }
        // A zone only the object defines: libical reads its VTIMEZONE.
        icalcomponent *parent = p ? icalproperty_get_parent(p) : nullptr;
        // The VTIMEZONEs stand beside the event in the VCALENDAR, so the search starts from the
        // outermost component. A time without a property, such as a rule's UNTIL, has no parent to
        // search.
        while (parent && icalcomponent_get_parent(parent))
            parent = icalcomponent_get_parent(parent);
        if (parent) {
            const QByteArray id = tzid->toUtf8();
            if (icaltimezone *zone = icalcomponent_get_timezone(parent, id.constData())) {
                icaltimetype copy = t;
                copy.zone = nullptr;
                const time_t seconds = icaltime_as_timet_with_zone(copy, zone);
                // The zone handed back is just the offset in force at this one time, say 19800
                // seconds for +05:30; the VTIMEZONE's name and its clock changes are not in it.
                // setTime relies on this when it writes such a time in UTC.
                if (zoneOut) {
                    int dst = 0;
                    const int offset = icaltimezone_get_utc_offset(zone, &copy, &dst);
                    *zoneOut = QTimeZone(offset);
                }
                return Date::fromSecondsSince1970(double(seconds));
            }
        }
    }
    // Floating times end here, and so do times whose TZID neither lookup knows. Both are read on
    // the local clock and reported without a zone.
    if (zoneOut)
        *zoneOut = std::nullopt;
    return wallclock::instant(date, time, local);
}

// Answers with no counterpart in the store become unknown. partstatOf turns unknown into no
// PARTSTAT at all, and markAttendee refuses to write that.
StoreParticipant::Status statusOf(icalparameter_partstat s)
{
    switch (s) {
    case ICAL_PARTSTAT_NEEDSACTION: return StoreParticipant::Status::pending;
    case ICAL_PARTSTAT_ACCEPTED: return StoreParticipant::Status::accepted;
    case ICAL_PARTSTAT_DECLINED: return StoreParticipant::Status::declined;
    case ICAL_PARTSTAT_TENTATIVE: return StoreParticipant::Status::tentative;
    case ICAL_PARTSTAT_DELEGATED: return StoreParticipant::Status::delegated;
    case ICAL_PARTSTAT_COMPLETED: return StoreParticipant::Status::completed;
    case ICAL_PARTSTAT_INPROCESS: return StoreParticipant::Status::inProcess;
    default: return StoreParticipant::Status::unknown;
    }
}

// Reads an ORGANIZER or ATTENDEE line. The address keeps its "mailto:" as written, and `isOwn` is
// asked with that form; an empty `isOwn` makes nobody the current user. The value's string is
// copied at once because libical lends it from a buffer it reuses.
StoreParticipant participant(icalproperty *p, const std::function<bool(const QString &)> &isOwn)
{
    StoreParticipant person;
    const icalvalue *v = icalproperty_get_value(p);
    person.url = v ? icalText(icalvalue_as_ical_string(v)).trimmed() : QString();
    if (icalparameter *cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER))
        person.name = icalText(icalparameter_get_cn(cn));
    if (icalparameter *ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER))
        person.status = statusOf(icalparameter_get_partstat(ps));
    person.isCurrentUser = isOwn && isOwn(person.url);
    return person;
}

// Collects the properties first and removes them afterwards, because libical walks a component
// with a cursor kept inside the component, which a removal would disturb. A removed property
// belongs to us and has to be freed, so pointers to properties of this kind, taken earlier, are
// dead after the call.
void removeAll(icalcomponent *c, icalproperty_kind kind)
{
    std::vector<icalproperty *> found;
    for (icalproperty *p = icalcomponent_get_first_property(c, kind); p; p = icalcomponent_get_next_property(c, kind))
        found.push_back(p);
    for (icalproperty *p : found) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

// Evolution keeps the end of a counted series beside its rule and looks
// for occurrences only up to it; a change of the series' times or rule
// leaves it for Evolution to work out again.
void forgetRuleEnd(icalcomponent *c)
{
    for (icalproperty *rrule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY); rrule;
         rrule = icalcomponent_get_next_property(c, ICAL_RRULE_PROPERTY)) {
        // Collected before they are removed, for the same reason as in removeAll: the walk's
        // position is kept in the property. Other X- parameters of the rule stay.
        std::vector<icalparameter *> ends;
        for (icalparameter *x = icalproperty_get_first_parameter(rrule, ICAL_X_PARAMETER); x;
             x = icalproperty_get_next_parameter(rrule, ICAL_X_PARAMETER))
            if (const char *name = icalparameter_get_xname(x); name && qstricmp(name, "X-EVOLUTION-ENDDATE") == 0)
                ends.push_back(x);
        for (icalparameter *x : ends)
            icalproperty_remove_parameter_by_ref(rrule, x);
    }
}

// Replaces whatever properties of this kind there were with one, or with none when the text is
// empty, so a cleared title leaves no empty SUMMARY behind. The text goes in unescaped; libical
// escapes commas and line feeds when it writes the value out.
void setText(icalcomponent *c, icalproperty_kind kind, const QString &value)
{
    removeAll(c, kind);
    if (value.isEmpty())
        return;
    icalproperty *p = icalproperty_new(kind);
    const QByteArray bytes = value.toUtf8();
    icalproperty_set_value(p, icalvalue_new_text(bytes.constData()));
    icalcomponent_add_property(c, p);
}

// Keeps characters libical cannot carry in a value (controls but tab and
// line feed) out of what it writes.
QString clean(const QString &s)
{
    // A carriage return is dropped too, so "\r\n" comes out as a plain "\n".
    QString out;
    out.reserve(s.size());
    for (QChar ch : s)
        if (ch == QLatin1Char('\n') || ch == QLatin1Char('\t') || (ch.unicode() >= 0x20 && ch.unicode() != 0x7f))
            out.append(ch);
    return out;
}

// The string belongs to the component and lasts no longer than its TZID property does.
const char *zoneID(icalcomponent *vtimezone)
{
    icalproperty *p = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY);
    return p ? icalproperty_get_tzid(p) : nullptr;
}

// The TZIDs the components' properties name.
QSet<QByteArray> tzidsOf(const QList<icalcomponent *> &events)
{
    // Looks at the components' own properties and not inside their alarms. The bytes are copied,
    // so the set outlives the components.
    QSet<QByteArray> zones;
    for (icalcomponent *e : events)
        for (icalproperty *p = icalcomponent_get_first_property(e, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(e, ICAL_ANY_PROPERTY))
            if (icalparameter *tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
                if (const char *id = icalparameter_get_tzid(tz))
                    zones.insert(QByteArray(id));
    return zones;
}


// Longer than any event: another program's length beyond it is none.
constexpr double maxEventSeconds = 100.0 * 366 * 86400;

// Whether a DURATION value ("P2DT1H", "-PT15M", "P9223372036854775807D")
// stays within a hundred years; libical keeps its numbers in ints and
// would wrap a longer one into some other length.
bool boundedDuration(QByteArrayView value)
{
    // "P2DT1H" gives 2 × 86400 + 3600 = 176400 seconds and passes. The limit is 36600 days, so
    // "P36600D" just passes and "P36601D" does not. The sign plays no part: a length is too long
    // in either direction.
    static const QRegularExpression form(QStringLiteral("^[+-]?P(?:(\\d+)W)?(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+)S)?)?$"));
    const auto m = form.match(QString::fromLatin1(value.trimmed()));
    if (!m.hasMatch())
        return true; // not one libical reads: it says so itself
    // In the order of the pattern's groups: weeks, days, hours, minutes, seconds. A change of the
    // pattern has to keep the two in step.
    const double unit[] = {7 * 86400.0, 86400.0, 3600.0, 60.0, 1.0};
    double total = 0;
    for (int i = 1; i <= 5; ++i) {
        // A number of more than 15 digits is turned down before it is converted; shorter ones fit
        // a double exactly. A part that is not in the value captures nothing and adds nothing.
        const QStringView digits = m.capturedView(i);
        if (digits.size() > 15)
            return false;
        if (!digits.isEmpty())
            total += digits.toDouble() * unit[i - 1];
    }
    return total <= maxEventSeconds;
}

} // namespace

// libical keeps these settings for the whole process, so they are made once, whichever thread
// comes first. With them a malformed line from another program gives an error value or a null
// component, where a libical set to treat errors as fatal would abort. Functions here that parse
// text or build components call this first, so callers need not.
void quietLibical()
{
    static std::once_flag once;
    std::call_once(once, [] {
        icalerror_set_errors_are_fatal(0);
        icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_PARSE_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_BADARG_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_NEWFAILED_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_ALLOCATION_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_USAGE_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_INTERNAL_ERROR, ICAL_ERROR_NONFATAL);
        icalerror_set_error_state(ICAL_UNKNOWN_ERROR, ICAL_ERROR_NONFATAL);
    });
}

// Takes a null property and returns none, so the result of a property lookup can be passed
// straight in. `isDate` is set as soon as the value is some kind of time, even if that time then
// turns out invalid. Values of other kinds, such as a period, give none.
std::optional<Date> timeOf(icalproperty *property, const QTimeZone &local, std::optional<QTimeZone> *zone, bool *isDate)
{
    if (!property)
        return std::nullopt;
    const icalvalue *v = icalproperty_get_value(property);
    if (!v)
        return std::nullopt;
    const icalvalue_kind kind = icalvalue_isa(v);
    icaltimetype t;
    if (kind == ICAL_DATETIME_VALUE || kind == ICAL_DATE_VALUE)
        t = icalvalue_get_datetime(v);
    else if (kind == ICAL_DATETIMEPERIOD_VALUE)
        t = icalvalue_get_datetimeperiod(v).time;
    else
        return std::nullopt;
    if (isDate)
        *isDate = t.is_date;
    return icalInstantOf(t, tzidOf(property), property, local, zone);
}

QString uidOf(icalcomponent *vevent) { return icalText(icalcomponent_get_uid(vevent)); }

// The start the occurrence had under the series' rule, as an instant, so it compares equal
// whichever zone it was written in. None marks a master or an event that doesn't repeat.
std::optional<Date> recurrenceID(icalcomponent *vevent, const QTimeZone &local)
{
    return timeOf(icalcomponent_get_first_property(vevent, ICAL_RECURRENCEID_PROPERTY), local);
}

// Frequencies other than weekly, monthly and yearly come out as daily; recurrenceOf leaves the
// sub-daily ones out before it asks. An interval below one counts as one. WKST is not carried
// over.
StoreRule ruleFrom(const icalrecurrencetype &r, const QTimeZone &local)
{
    StoreRule rule;
    switch (r.freq) {
    case ICAL_WEEKLY_RECURRENCE: rule.frequency = StoreRule::Frequency::weekly; break;
    case ICAL_MONTHLY_RECURRENCE: rule.frequency = StoreRule::Frequency::monthly; break;
    case ICAL_YEARLY_RECURRENCE: rule.frequency = StoreRule::Frequency::yearly; break;
    default: rule.frequency = StoreRule::Frequency::daily; break;
    }
    rule.interval = std::max<int>(1, r.interval);
    // libical ends each list with ICAL_RECURRENCE_ARRAY_MAX unless the array is full, so both are
    // checked. A day packs its weekday, Sunday being 1, with its position: the second Tuesday is 2
    // × 8 + 3 = 19, the last Friday -(8 + 6) = -14, and any Tuesday just 3, with position 0.
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int weekday = int(icalrecurrencetype_day_day_of_week(r.by_day[i]));
        if (weekday >= 1 && weekday <= 7)
            rule.days.append({weekday, icalrecurrencetype_day_position(r.by_day[i])});
    }
    for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        rule.monthDays.append(r.by_month_day[i]);
    for (int i = 0; i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        rule.months.append(r.by_month[i]);
    for (int i = 0; i < ICAL_BY_SETPOS_SIZE && r.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        rule.setPositions.append(r.by_set_pos[i]);
    // COUNT wins over UNTIL. An UNTIL that is a date or a floating time is read on the local
    // clock, so a date gives the midnight its day begins with.
    if (r.count > 0)
        rule.count = r.count;
    else if (!icaltime_is_null_time(r.until))
        rule.endDate = icalInstantOf(r.until, std::nullopt, nullptr, local, nullptr);
    return rule;
}

// Writes the instant as the given zone's clock shows it: 07:00 UTC on 1 July becomes 09:00 for
// Europe/Paris. The value itself says "UTC" or nothing, so for any other zone the caller has to
// put the TZID on the property, or the time is floating. A date drops the time of day.
icaltimetype timeValue(Date instant, bool isDate, const QTimeZone &zone)
{
    const QDateTime reading = wallclock::reading(instant, zone);
    icaltimetype t = icaltime_null_time();
    t.year = reading.date().year();
    t.month = reading.date().month();
    t.day = reading.date().day();
    if (isDate) {
        t.is_date = 1;
        return t;
    }
    t.hour = reading.time().hour();
    t.minute = reading.time().minute();
    t.second = reading.time().second();
    // The id is compared too, because a zone opened by the name "UTC" need not compare equal to
    // QTimeZone::utc().
    if (zone == QTimeZone::utc() || zone.id() == "UTC")
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

// The way back from ruleFrom. Out of range days, months and positions are skipped rather than
// refused, and the interval is held to 1 to 1000. Weeks begin on Monday, which decides which days
// share a week when a weekly rule skips weeks. Clearing first fills the lists with their end mark,
// and each loop leaves the last slot alone so that the mark remains.
icalrecurrencetype ruleTo(const StoreRule &rule, bool allDay, const QTimeZone &zone)
{
    icalrecurrencetype r;
    icalrecurrencetype_clear(&r);
    switch (rule.frequency) {
    case StoreRule::Frequency::daily: r.freq = ICAL_DAILY_RECURRENCE; break;
    case StoreRule::Frequency::weekly: r.freq = ICAL_WEEKLY_RECURRENCE; break;
    case StoreRule::Frequency::monthly: r.freq = ICAL_MONTHLY_RECURRENCE; break;
    case StoreRule::Frequency::yearly: r.freq = ICAL_YEARLY_RECURRENCE; break;
    }
    r.interval = short(std::clamp(rule.interval, 1, 1000));
    r.week_start = ICAL_MONDAY_WEEKDAY;
    int i = 0;
    for (const auto &d : rule.days) {
        if (d.weekday < 1 || d.weekday > 7 || i >= ICAL_BY_DAY_SIZE - 1)
            continue;
        const int position = std::clamp(d.weekNumber, -53, 53);
        // The packing ruleFrom undoes. The sign covers the whole number: weekday 6 with weekNumber
        // -1 is -(1 × 8 + 6) = -14, and weekday 2 with weekNumber 0 is 2, every Monday.
        r.by_day[i++] = short((std::abs(position) * 8 + d.weekday) * (position < 0 ? -1 : 1));
    }
    i = 0;
    for (int md : rule.monthDays)
        if (md != 0 && md >= -31 && md <= 31 && i < ICAL_BY_MONTHDAY_SIZE - 1)
            r.by_month_day[i++] = short(md);
    i = 0;
    for (int m : rule.months)
        if (m >= 1 && m <= 12 && i < ICAL_BY_MONTH_SIZE - 1)
            r.by_month[i++] = short(m);
    i = 0;
    for (int p : rule.setPositions)
        if (p != 0 && p >= -366 && p <= 366 && i < ICAL_BY_SETPOS_SIZE - 1)
            r.by_set_pos[i++] = short(p);
    // Just one of the two is written, since a rule may not carry both COUNT and UNTIL. UNTIL is a
    // date for an all-day event and a UTC time otherwise.
    if (rule.count && *rule.count > 0)
        r.count = std::min(*rule.count, 100000);
    else if (rule.endDate)
        r.until = allDay ? timeValue(*rule.endDate, true, zone) : timeValue(*rule.endDate, false, QTimeZone::utc());
    return r;
}

// Replaces the property with one of four forms: a date, a UTC time, a time with a TZID, or,
// without a zone, a floating time as the system's clock shows it.
void setTime(icalcomponent *vevent, icalproperty_kind kind, Date instant, bool isDate, const std::optional<QTimeZone> &zone)
{
    removeAll(vevent, kind);
    QTimeZone z = zone ? *zone : QTimeZone::systemTimeZone();
    // A zone with no VTIMEZONE to go with its name (a fixed offset read
    // from a zone only a file defined) is written as the instant in UTC:
    // another program would read an unknown TZID as UTC or floating.
    if (!isDate && zone && z != QTimeZone::utc() && z.id() != "UTC" && !icaltimezone_get_builtin_timezone(z.id().constData()))
        z = QTimeZone::utc();
    icalproperty *p = icalproperty_new(kind);
    const icaltimetype t = timeValue(instant, isDate, z);
    icalproperty_set_value(p, isDate ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
    // A TZID goes on zoned times alone: iCalendar doesn't allow it on a UTC time, and a date has
    // no zone.
    if (!isDate && zone && !(z == QTimeZone::utc() || z.id() == "UTC")) {
        const QByteArray id = z.id();
        icalproperty_add_parameter(p, icalparameter_new_tzid(id.constData()));
    }
    icalcomponent_add_property(vevent, p);
}

namespace {

// The event's alarms with their components, as the store reads them: by
// the start, or the end, of `times`.
QList<std::pair<icalcomponent *, StoreAlarm>> alarmsOf(icalcomponent *vevent, const StoreEvent &times, const QTimeZone &local)
{
    // Each alarm is paired with its component so that write can keep the component of an alarm
    // that stays. The pointers belong to the event and die with it. An alarm without a TRIGGER is
    // passed over.
    QList<std::pair<icalcomponent *, StoreAlarm>> out;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        icalproperty *trigger = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!trigger)
            continue;
        const icaltriggertype t = icalproperty_get_trigger(trigger);
        StoreAlarm a;
        if (!icaltime_is_null_time(t.time)) {
            a.absoluteDate = icalInstantOf(t.time, std::nullopt, nullptr, local, nullptr);
        } else {
            // Offsets count in seconds from the start, negative before it: "-PT15M" is -900. One
            // related to the end is converted by adding the event's length, so for an event of one
            // hour the same trigger gives -900 + 3600 = 2700. This needs `times` to have both its
            // start and its end already.
            a.relativeOffset = double(icaldurationtype_as_int(t.duration));
            icalparameter *related = icalproperty_get_first_parameter(trigger, ICAL_RELATED_PARAMETER);
            if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
                a.relativeOffset += times.end.secondsSince(times.start);
        }
        out.append({alarm, a});
    }
    return out;
}

} // namespace

// The order matters: the start comes first because a DURATION counts from it, then the end, and
// the alarms last because those related to the end need both. Without a readable DTSTART the start
// is a default Date. The zone is set just for timed events that name one; a floating event has
// none.
StoreEvent read(icalcomponent *vevent, const QTimeZone &local, const std::function<bool(const QString &)> &isOwn)
{
    StoreEvent e;
    e.externalID = uidOf(vevent);
    e.title = icalText(icalcomponent_get_summary(vevent));
    e.location = icalText(icalcomponent_get_location(vevent));
    e.notes = icalText(icalcomponent_get_description(vevent));
    bool isDate = false;
    std::optional<QTimeZone> zone;
    const auto start = timeOf(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY), local, &zone, &isDate);
    e.start = start.value_or(Date());
    e.isAllDay = isDate;
    if (zone && !isDate)
        e.timeZoneID = QString::fromUtf8(zone->id());
    // DTEND is preferred and DURATION is used when there is none. An end that can't be read stays
    // empty and is settled below.
    std::optional<Date> end;
    if (icalproperty *dtend = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY)) {
        end = timeOf(dtend, local);
    } else if (icalproperty *dur = icalcomponent_get_first_property(vevent, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(dur);
        if (!icaldurationtype_is_bad_duration(d)) {
            // Days and weeks are nominal: a day across a clock change keeps the clock time.
            const int sign = d.is_neg ? -1 : 1;
            const qint64 days = qint64(d.weeks) * 7 + d.days;
            const qint64 seconds = qint64(d.hours) * 3600 + qint64(d.minutes) * 60 + d.seconds;
            // Beyond any event: no length.
            if (double(days) * 86400 + double(seconds) <= maxEventSeconds) {
                const QTimeZone z = isDate ? local : zone.value_or(local);
                const QDateTime r = wallclock::reading(e.start, z);
                // Days are added on the clock and the time part after them: "P1D" from 09:00 ends
                // at 09:00 the next day even if that day has 23 hours, and "P1DT1H" ends at 10:00.
                // Without days the start is used directly, because a clock reading can't tell
                // apart the two passes of an hour repeated in autumn.
                const std::optional<Date> base = days ? wallclock::instant(r.date().addDays(sign * days), r.time(), z) : e.start;
                if (base)
                    end = base->addingSeconds(double(sign * seconds));
            }
        }
    }
    if (isDate) {
        // The store's end of an all-day event is a moment of its last day.
        const Date exclusive = end && *end > e.start ? *end : e.start.addingSeconds(86400);
        // DTEND names the day after the last one. With a start on 1 May and DTEND on 3 May, one
        // second less is 23:59:59 on 2 May, so the end is the start of 2 May. A missing end, or
        // one not after the start, makes a single day.
        e.end = wallclock::startOfDay(exclusive.addingSeconds(-1), local);
    } else {
        // An event whose end is missing or lies before its start has no length.
        e.end = end && *end >= e.start ? *end : e.start;
    }
    if (icalproperty *url = icalcomponent_get_first_property(vevent, ICAL_URL_PROPERTY)) {
        const QUrl u(icalText(icalproperty_get_url(url)).trimmed());
        if (u.isValid() && !u.isEmpty())
            e.url = u;
    }
    if (icalproperty *org = icalcomponent_get_first_property(vevent, ICAL_ORGANIZER_PROPERTY))
        e.organizer = participant(org, isOwn);
    for (icalproperty *a = icalcomponent_get_first_property(vevent, ICAL_ATTENDEE_PROPERTY); a;
         a = icalcomponent_get_next_property(vevent, ICAL_ATTENDEE_PROPERTY))
        e.attendees.append(participant(a, isOwn));
    e.isCancelled = icalcomponent_get_status(vevent) == ICAL_STATUS_CANCELLED;
    e.sequence = icalcomponent_get_first_property(vevent, ICAL_SEQUENCE_PROPERTY) ? icalcomponent_get_sequence(vevent) : 0;
    for (const auto &[component, alarm] : alarmsOf(vevent, e, local))
        e.alarms.append(alarm);
    // The store is given the first RRULE at most, so `rules` holds one rule or none.
    if (icalproperty *rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY))
        e.rules.append(ruleFrom(icalproperty_get_rrule(rrule), local));
    return e;
}

namespace {

icalparameter_partstat partstatOf(StoreParticipant::Status s)
{
    switch (s) {
    case StoreParticipant::Status::pending: return ICAL_PARTSTAT_NEEDSACTION;
    case StoreParticipant::Status::accepted: return ICAL_PARTSTAT_ACCEPTED;
    case StoreParticipant::Status::declined: return ICAL_PARTSTAT_DECLINED;
    case StoreParticipant::Status::tentative: return ICAL_PARTSTAT_TENTATIVE;
    case StoreParticipant::Status::delegated: return ICAL_PARTSTAT_DELEGATED;
    case StoreParticipant::Status::completed: return ICAL_PARTSTAT_COMPLETED;
    case StoreParticipant::Status::inProcess: return ICAL_PARTSTAT_INPROCESS;
    case StoreParticipant::Status::unknown: break;
    }
    return ICAL_PARTSTAT_NONE;
}

// An attendee's address as its line writes it, "mailto:" and escapes taken off.
QString attendeeAddress(icalproperty *p)
{
    // After "mailto:" is taken off in any letter case, percent escapes are undone, so "%2B"
    // becomes "+" and compares equal to an address typed plainly.
    const icalvalue *v = icalproperty_get_value(p);
    QString a = v ? icalText(icalvalue_as_ical_string(v)).trimmed() : QString();
    if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        a = a.mid(7);
    return QUrl::fromPercentEncoding(a.toUtf8()).trimmed();
}

} // namespace

// Puts an answer on each ATTENDEE line with this address, letter case ignored, or adds a line when
// there is none. Returns whether the component changed: an empty address, an unknown status or an
// answer that already stands gives false, so the caller can tell that there is nothing to save.
bool markAttendee(icalcomponent *vevent, const QString &address, const QString &name, StoreParticipant::Status status)
{
    const icalparameter_partstat partstat = partstatOf(status);
    const QString wanted = address.trimmed();
    if (wanted.isEmpty() || partstat == ICAL_PARTSTAT_NONE)
        return false;
    bool listed = false;
    bool changed = false;
    for (icalproperty *a = icalcomponent_get_first_property(vevent, ICAL_ATTENDEE_PROPERTY); a;
         a = icalcomponent_get_next_property(vevent, ICAL_ATTENDEE_PROPERTY)) {
        if (attendeeAddress(a).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        listed = true;
        icalparameter *ps = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER);
        if (!ps || icalparameter_get_partstat(ps) != partstat) {
            icalproperty_remove_parameter_by_kind(a, ICAL_PARTSTAT_PARAMETER);
            icalproperty_add_parameter(a, icalparameter_new_partstat(partstat));
            changed = true;
        }
        // RSVP asks for an answer, and this is the answer, so the request goes. That counts as a
        // change even when PARTSTAT already matched.
        if (icalproperty_get_first_parameter(a, ICAL_RSVP_PARAMETER)) {
            icalproperty_remove_parameter_by_kind(a, ICAL_RSVP_PARAMETER);
            changed = true;
        }
    }
    if (listed)
        return changed;
    // Invited through a list: the user's answer stands beside the guests.
    const QByteArray value = (QStringLiteral("mailto:") + wanted).toUtf8();
    icalproperty *a = icalproperty_new_attendee(value.constData());
    icalproperty_add_parameter(a, icalparameter_new_partstat(partstat));
    // A parameter value can't hold a double quote or control characters, whatever escaping is
    // used, so they are taken out. If nothing is left the line goes without a CN.
    QString cn = name;
    cn.remove(QLatin1Char('"'));
    cn.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    cn = cn.trimmed();
    if (!cn.isEmpty()) {
        const QByteArray text = cn.toUtf8();
        icalproperty_add_parameter(a, icalparameter_new_cn(text.constData()));
    }
    icalcomponent_add_property(vevent, a);
    return true;
}

// Raises SEQUENCE, which tells guests that a newer version exists. That number is the organizer's,
// so it stays as it is when someone else organizes; without a master or an organizer the event is
// the user's own. A missing SEQUENCE counts as 0 and becomes 1. Here `isOwn` gets the bare
// address, whereas read passes it with "mailto:".
void revised(icalcomponent *changed, icalcomponent *master, const std::function<bool(const QString &)> &isOwn)
{
    icalproperty *organizer = master ? icalcomponent_get_first_property(master, ICAL_ORGANIZER_PROPERTY) : nullptr;
    if (organizer && !(isOwn && isOwn(attendeeAddress(organizer))))
        return;
    icalcomponent_set_sequence(changed, icalcomponent_get_sequence(changed) + 1);
}

// Gathers what decides when a series occurs, with exceptions and extra dates as instants. Dates
// that can't be read are left out.
recurrence::Set recurrenceOf(icalcomponent *vevent, const QTimeZone &local)
{
    recurrence::Set set;
    // Taken from DTSTART as written and not from its instant: a start at 02:30 on a day whose
    // clocks skip that hour gives an instant that no longer reads 02:30.
    if (icalproperty *dtstart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY)) {
        const icaltimetype t = icalproperty_get_dtstart(dtstart);
        if (!icaltime_is_null_time(t) && !t.is_date)
            set.firstTime = QTime(t.hour, t.minute, std::min(t.second, 59));
    }
    if (icalproperty *rrule = icalcomponent_get_first_property(vevent, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(rrule);
        // A rule that repeats hourly or more often is left unset, since ruleFrom would pass it off
        // as daily.
        if (r.freq == ICAL_DAILY_RECURRENCE || r.freq == ICAL_WEEKLY_RECURRENCE || r.freq == ICAL_MONTHLY_RECURRENCE
            || r.freq == ICAL_YEARLY_RECURRENCE)
            set.rule = ruleFrom(r, local);
    }
    for (icalproperty *x = icalcomponent_get_first_property(vevent, ICAL_EXDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(vevent, ICAL_EXDATE_PROPERTY))
        if (auto d = timeOf(x, local))
            set.exceptions.append(*d);
    for (icalproperty *x = icalcomponent_get_first_property(vevent, ICAL_RDATE_PROPERTY); x;
         x = icalcomponent_get_next_property(vevent, ICAL_RDATE_PROPERTY))
        if (auto d = timeOf(x, local))
            set.extra.append(*d);
    return set;
}

void write(icalcomponent *vevent, const StoreEvent &event, bool writesRules, const QTimeZone &local)
{
    quietLibical();
    // The alarms as they read before the change: those the change keeps
    // stay as they were written (their text, sound, repetition).
    const StoreEvent before = read(vevent, local, {});
    // Has to happen before anything is changed: an alarm related to the end is measured with the
    // old times. The list points into the event, so the alarms must not be freed before the
    // comparison below is done.
    const QList<std::pair<icalcomponent *, StoreAlarm>> kept = alarmsOf(vevent, before, local);
    setText(vevent, ICAL_SUMMARY_PROPERTY, clean(event.title));
    setText(vevent, ICAL_LOCATION_PROPERTY, clean(event.location));
    setText(vevent, ICAL_DESCRIPTION_PROPERTY, clean(event.notes));
    removeAll(vevent, ICAL_URL_PROPERTY);
    if (event.url && event.url->isValid() && !event.url->isEmpty()) {
        const QByteArray u = clean(event.url->toString(QUrl::FullyEncoded)).toUtf8();
        icalcomponent_add_property(vevent, icalproperty_new_url(u.constData()));
    }
    // An event has either a DTEND or a DURATION, never both, and DTEND is written below.
    removeAll(vevent, ICAL_DURATION_PROPERTY);
    std::optional<QTimeZone> zone;
    if (!event.isAllDay && event.timeZoneID)
        zone = wallclock::zoneNamed(*event.timeZoneID);
    // A timed event without a zone, or with a name that isn't known, is written on the local
    // clock. An all-day event keeps no zone.
    if (!event.isAllDay && !zone)
        zone = local;
    if (event.isAllDay) {
        // The reverse of read: the store's end is a moment of the last day, and DTEND names the
        // day after it. A start on 1 May with an end during 2 May gives DTEND 3 May. An end before
        // the start is treated as the first day, so at least one day is written.
        const Date first = wallclock::startOfDay(event.start, local);
        const QDate last = std::max(wallclock::reading(first, local).date(), wallclock::reading(event.end, local).date());
        const Date exclusive = wallclock::instant(last.addDays(1), QTime(0, 0), local).value_or(first.addingSeconds(86400));
        setTime(vevent, ICAL_DTSTART_PROPERTY, first, true, std::nullopt);
        setTime(vevent, ICAL_DTEND_PROPERTY, exclusive, true, std::nullopt);
    } else {
        setTime(vevent, ICAL_DTSTART_PROPERTY, event.start, false, zone);
        setTime(vevent, ICAL_DTEND_PROPERTY, std::max(event.end, event.start), false, zone);
    }
    // An alarm still asked for stays; the others go, and new ones are made.
    QList<StoreAlarm> added;
    QSet<icalcomponent *> stays;
    for (const StoreAlarm &a : event.alarms) {
        // An existing alarm answers for one wanted alarm only, so two equal alarms keep two
        // components, and a third equal one is made new.
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto &k) { return !stays.contains(k.first) && k.second == a; });
        if (same == kept.end()) {
            added.append(a);
            continue;
        }
        stays.insert(same->first);
        // Its text was the old title when we wrote it: it follows the title.
        if (icalproperty *text = icalcomponent_get_first_property(same->first, ICAL_DESCRIPTION_PROPERTY))
            if (clean(before.title) != clean(event.title) && icalText(icalproperty_get_description(text)) == clean(before.title)) {
                // A display alarm needs some text, so an empty title falls back to "Event".
                const QByteArray title = clean(event.title).toUtf8();
                icalproperty_set_description(text, title.isEmpty() ? "Event" : title.constData());
            }
    }
    // Alarms no longer wanted are collected first, as taking them out during the walk would upset
    // it. A removed component is ours to free.
    std::vector<icalcomponent *> gone;
    for (icalcomponent *a = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT))
        if (!stays.contains(a))
            gone.push_back(a);
    for (icalcomponent *a : gone) {
        icalcomponent_remove_component(vevent, a);
        icalcomponent_free(a);
    }
    for (const StoreAlarm &a : added) {
        icalcomponent *alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        const QByteArray title = clean(event.title).toUtf8();
        icalcomponent_add_property(alarm, icalproperty_new_description(title.isEmpty() ? "Event" : title.constData()));
        // A trigger is either a moment or an offset, and a null `time` is what marks the offset,
        // so both halves start out null. An offset is written from the start, -900 as "-PT15M",
        // and held to 365 days (31536000 seconds) either way.
        icaltriggertype trigger;
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_null_duration();
        if (a.absoluteDate)
            trigger.time = timeValue(*a.absoluteDate, false, QTimeZone::utc());
        else
            trigger.duration = icaldurationtype_from_int(int(std::clamp(a.relativeOffset, -31536000.0, 31536000.0)));
        icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_component(vevent, alarm);
    }
    forgetRuleEnd(vevent);
    if (writesRules) {
        // Just the first rule is written. With no rule the event stops repeating, so its
        // exceptions and extra dates go too: an RDATE left behind would still add occurrences.
        // When `writesRules` is false, rule and dates stay as they were.
        removeAll(vevent, ICAL_RRULE_PROPERTY);
        if (!event.rules.isEmpty()) {
            const QTimeZone z = zone ? *zone : local;
            icalcomponent_add_property(vevent, icalproperty_new_rrule(ruleTo(event.rules.first(), event.isAllDay, z)));
        } else {
            removeAll(vevent, ICAL_EXDATE_PROPERTY);
            removeAll(vevent, ICAL_RDATE_PROPERTY);
        }
    }
    if (!icalcomponent_get_first_property(vevent, ICAL_DTSTAMP_PROPERTY))
        icalcomponent_add_property(vevent, icalproperty_new_dtstamp(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
    removeAll(vevent, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(vevent, icalproperty_new_lastmodified(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
}

// EXDATE and RECURRENCE-ID name an occurrence by the start the rule gives it. When the series
// moves from `from` to `to` they have to move along, or removed occurrences come back and changed
// ones lose their place. DTSTART itself is not touched here; its zone decides the clock used.
// Returns false when the start didn't move.
bool shiftSeries(icalcomponent *master, const QList<icalcomponent *> &changed, Date from, Date to, bool shiftsRuleEnd,
                 const QTimeZone &local)
{
    std::optional<QTimeZone> seriesZone;
    timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, &seriesZone);
    const QTimeZone zone = seriesZone.value_or(local);
    // On the series' own clock: an occurrence past a change of the clocks
    // moves to the same time of day as the first.
    auto naive = [&](Date d) {
        // The clock reading is treated as UTC, so a difference counts clock time and not elapsed
        // time. From 09:00 on a Saturday to 10:00 on the Sunday the clocks go forward is 25 hours
        // here (90000 seconds), though just 24 pass.
        const QDateTime r = wallclock::reading(d, zone);
        return QDateTime(r.date(), r.time(), QTimeZone::utc());
    };
    const qint64 shift = naive(from).secsTo(naive(to));
    if (shift == 0)
        return false;
    // With a shift of 3600, an exception at 09:00 goes to 10:00 in summer and in winter alike. If
    // that clock time has no instant, the shift is added as plain seconds.
    auto moved = [&](Date d) {
        const QDateTime n = naive(d).addSecs(shift);
        return wallclock::instant(n.date(), n.time(), zone).value_or(d.addingSeconds(double(shift)));
    };
    auto shiftAll = [&](icalcomponent *c, icalproperty_kind kind) {
        // Values are replaced on the same property, which keeps its TZID and doesn't disturb the
        // walk.
        for (icalproperty *p = icalcomponent_get_first_property(c, kind); p; p = icalcomponent_get_next_property(c, kind)) {
            bool date = false;
            std::optional<QTimeZone> z;
            const auto d = timeOf(p, local, &z, &date);
            if (!d)
                continue;
            // The value keeps its form (a date, UTC, its TZID, floating).
            const icaltimetype t = timeValue(moved(*d), date, date ? local : z.value_or(local));
            icalproperty_set_value(p, date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
        }
    };
    shiftAll(master, ICAL_EXDATE_PROPERTY);
    shiftAll(master, ICAL_RDATE_PROPERTY);
    for (icalcomponent *c : changed)
        shiftAll(c, ICAL_RECURRENCEID_PROPERTY);
    if (!shiftsRuleEnd)
        return true;
    if (icalproperty *rrule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype r = icalproperty_get_rrule(rrule);
        // A COUNT holds however the series moves; an UNTIL is a moment, and a series moved later
        // would lose its last occurrence to it. It is written as a date, as local time for a
        // floating series, or in UTC, following DTSTART.
        if (r.count == 0 && !icaltime_is_null_time(r.until)) {
            if (const auto end = ruleFrom(r, local).endDate) {
                bool isDate = false;
                timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, nullptr, &isDate);
                r.until = isDate ? timeValue(moved(*end), true, local) : timeValue(moved(*end), false, seriesZone ? QTimeZone::utc() : local);
                icalproperty_set_rrule(rrule, r);
                forgetRuleEnd(master);
            }
        }
    }
    return true;
}

// Ends a series just before `occurrence`. A splitOff of the same master has to come first, because
// it reads the COUNT that is cleared here.
void endBefore(icalcomponent *master, Date occurrence, const QTimeZone &local)
{
    icalproperty *rrule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY);
    bool isDate = false;
    std::optional<QTimeZone> zone;
    timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, &zone, &isDate);
    if (rrule) {
        icalrecurrencetype r = icalproperty_get_rrule(rrule);
        r.count = 0;
        // UNTIL includes its own moment, hence one second less: 09:00:00 becomes 08:59:59. For an
        // all-day series, midnight of 5 May less a second falls on 4 May, the last day kept. COUNT
        // goes because a rule can't have both.
        const Date until = occurrence.addingSeconds(-1);
        // UNTIL takes the form of DTSTART: a date, local time when floating, else UTC.
        r.until = isDate ? timeValue(until, true, local) : timeValue(until, false, zone ? QTimeZone::utc() : local);
        icalproperty_set_rrule(rrule, r);
        forgetRuleEnd(master);
    }
    // UNTIL limits the rule alone, so an RDATE from the split on would still occur; exceptions
    // from there on have nothing left to except.
    for (icalproperty_kind kind : {ICAL_EXDATE_PROPERTY, ICAL_RDATE_PROPERTY}) {
        std::vector<icalproperty *> later;
        for (icalproperty *p = icalcomponent_get_first_property(master, kind); p; p = icalcomponent_get_next_property(master, kind))
            if (auto d = timeOf(p, local); d && *d >= occurrence)
                later.push_back(p);
        for (icalproperty *p : later) {
            icalcomponent_remove_property(master, p);
            icalproperty_free(p);
        }
    }
}

// Builds a second series, under its own UID, that starts with `event` in place of `occurrence`.
// The master and the changed occurrences are read and cloned, not altered; ending the old series
// is endBefore's part. Returns the new master first and then the changed occurrences that go with
// it, for the caller to free. With `keepsRule` the old rule carries on; without it the rule comes
// from `event`.
QList<icalcomponent *> splitOff(icalcomponent *master, const QList<icalcomponent *> &changed, const StoreEvent &event, Date occurrence,
                                bool keepsRule, const QByteArray &uid, const QTimeZone &local)
{
    quietLibical();
    bool isDate = false;
    std::optional<QTimeZone> zone;
    const Date first = timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, &zone, &isDate).value_or(occurrence);
    const QTimeZone ruleZone = zone.value_or(local);
    // The later occurrences move as the one the change starts from.
    const double shift = event.start.secondsSince(occurrence);
    auto moved = [&](icalcomponent *c, icalproperty_kind kind, bool keepsFrom) {
        std::vector<icalproperty *> all;
        for (icalproperty *p = icalcomponent_get_first_property(c, kind); p; p = icalcomponent_get_next_property(c, kind))
            all.push_back(p);
        // Properties before the split are dropped, and so are all of them when `keepsFrom` is
        // false. The others are made anew, shifted, in the form they had, with the TZID put back
        // by hand because a new property has no parameters.
        for (icalproperty *p : all) {
            bool date = false;
            std::optional<QTimeZone> z;
            const auto d = timeOf(p, local, &z, &date);
            icalcomponent_remove_property(c, p);
            icalproperty_free(p);
            if (!keepsFrom || !d || *d < occurrence)
                continue;
            icalproperty *q = icalproperty_new(kind);
            const icaltimetype t = timeValue(d->addingSeconds(shift), date, z.value_or(local));
            icalproperty_set_value(q, date ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
            if (!date && z && !(*z == QTimeZone::utc() || z->id() == "UTC")) {
                const QByteArray id = z->id();
                icalproperty_add_parameter(q, icalparameter_new_tzid(id.constData()));
            }
            icalcomponent_add_property(c, q);
        }
    };

    // The rule's occurrences before the split, for what a COUNT has left.
    int before = 0;
    int originalCount = 0;
    if (icalproperty *rrule = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(rrule);
        if (r.count > 0) {
            originalCount = r.count;
            // The set gets the rule without exceptions or extra dates: an excluded occurrence
            // still uses up one of the COUNT, and an RDATE uses none.
            recurrence::Set set;
            set.rule = ruleFrom(r, local);
            before = int(recurrence::starts(first, isDate, ruleZone, set, first, occurrence, 1.0).size());
        }
    }

    // A copy keeps the guests, the organizer and whatever else the change leaves alone.
    icalcomponent *next = icalcomponent_new_clone(master);
    // For other programs this is a new event, so its SEQUENCE starts again at 0.
    icalcomponent_set_uid(next, uid.constData());
    icalcomponent_set_sequence(next, 0);
    removeAll(next, ICAL_RECURRENCEID_PROPERTY);
    moved(next, ICAL_EXDATE_PROPERTY, keepsRule);
    moved(next, ICAL_RDATE_PROPERTY, keepsRule);
    if (!keepsRule)
        removeAll(next, ICAL_RRULE_PROPERTY);
    // The clone still carries the old rule, which write leaves alone when `keepsRule` is set. The
    // exceptions were moved before this, while they could still be compared with the old
    // occurrence.
    write(next, event, !keepsRule, local);
    if (icalproperty *rrule = icalcomponent_get_first_property(next, ICAL_RRULE_PROPERTY)) {
        icalrecurrencetype r = icalproperty_get_rrule(rrule);
        bool spent = false;
        if (keepsRule && r.count > 0 && originalCount > 0) {
            // A COUNT of 10 split at the fourth occurrence has 3 before it and leaves 7. Zero must
            // not be written back: libical reads a count of 0 as no limit, and the series would
            // never end.
            r.count = r.count - before;
            spent = r.count <= 0;
        } else if (keepsRule && !icaltime_is_null_time(r.until)) {
            // UNTIL moves with the occurrences: when they start an hour later, the last one would
            // otherwise fall behind it.
            if (const auto end = ruleFrom(r, local).endDate)
                r.until = isDate ? timeValue(end->addingSeconds(shift), true, local)
                                 : timeValue(end->addingSeconds(shift), false, zone ? QTimeZone::utc() : local);
        }
        if (spent) {
            // Nothing of the rule was left: only the extra dates stay.
            icalcomponent_remove_property(next, rrule);
            icalproperty_free(rrule);
        } else {
            icalproperty_set_rrule(rrule, r);
        }
    }
    forgetRuleEnd(next);
    QList<icalcomponent *> parts{next};
    if (!keepsRule)
        return parts;
    for (icalcomponent *c : changed) {
        const auto rid = recurrenceID(c, local);
        // Half a second of tolerance settles what counts as later. The changed version of
        // `occurrence` itself is left out, since `event` now stands in its place.
        if (!rid || !(rid->secondsSince(occurrence) >= 0.5))
            continue;
        icalcomponent *copy = icalcomponent_new_clone(c);
        icalcomponent_set_uid(copy, uid.constData());
        icalcomponent_set_sequence(copy, 0);
        // Just the RECURRENCE-ID moves, so that it names an occurrence of the new series; the
        // start and end the user gave this occurrence stay.
        moved(copy, ICAL_RECURRENCEID_PROPERTY, true);
        parts.append(copy);
    }
    return parts;
}

// Parses text after taking out DURATION lines too long for libical's ints, so such an event reads
// as having no length. Text without the word goes to libical as it is. Returns null when nothing
// can be parsed; otherwise the caller frees the result.
icalcomponent *parse(const QByteArray &ics)
{
    quietLibical();
    if (!ics.contains("DURATION") && !ics.contains("duration") && !ics.contains("Duration"))
        return icalparser_parse_string(ics.constData());
    // Unfolded first, so that a DURATION folded over lines is seen whole.
    QByteArray text = ics;
    // The forms with "\r\n" go first: replacing "\n " earlier would leave the carriage return in
    // the middle of the value.
    text.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    QByteArray kept;
    kept.reserve(text.size());
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = text.indexOf('\n', from);
        if (to < 0)
            to = text.size();
        const QByteArrayView line = QByteArrayView(text).sliced(from, to - from);
        from = to + 1;
        const QByteArrayView bare = line.endsWith('\r') ? line.chopped(1) : line;
        // The name has to end after eight letters, so a longer property name that begins with
        // DURATION isn't caught. "DURATION:PT1H" is kept, while "DURATION:P40000D" is over the
        // 36600 days and is left out.
        if (bare.size() > 8 && bare.first(8).compare("DURATION", Qt::CaseInsensitive) == 0 && (bare[8] == ':' || bare[8] == ';')) {
            const qsizetype colon = bare.indexOf(':');
            if (colon > 0 && !boundedDuration(bare.sliced(colon + 1)))
                continue;
        }
        kept.append(line.data(), line.size());
        kept.append('\n');
    }
    return icalparser_parse_string(kept.constData());
}

// Takes one event out of an .ics: the clones of its master and changed occurrences, and, if asked,
// of the VTIMEZONEs they name. The caller frees both lists and passes `zones` in empty, as a
// failure frees and clears all of it. Text that is empty, over 4 MiB or unparsable returns before
// `uid` is set.
QList<icalcomponent *> partsOf(const QByteArray &ics, QString *uid, QList<icalcomponent *> *zones)
{
    quietLibical();
    QList<icalcomponent *> parts;
    if (ics.isEmpty() || ics.size() > 4 * 1024 * 1024)
        return parts;
    icalcomponent *root = parse(ics);
    if (!root)
        return parts;
    QString id;
    auto take = [&](icalcomponent *c) {
        const QString its = uidOf(c);
        // Until a part is taken, each event sets the UID anew, so leading events without one are
        // passed over. After that, events with another UID are ignored.
        if (parts.isEmpty())
            id = its;
        if (!its.isEmpty() && its == id)
            parts.append(icalcomponent_new_clone(c));
    };
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
        take(root);
    else
        for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
            take(c);
    if (zones && !parts.isEmpty()) {
        const QSet<QByteArray> named = tzidsOf(parts);
        for (icalcomponent *z : zonesOf(root))
            if (const char *id = zoneID(z); id && named.contains(QByteArray(id)))
                zones->append(icalcomponent_new_clone(z));
    }
    icalcomponent_free(root);
    // Changed occurrences without their master are not a whole event, so the clones are freed and
    // the list comes back empty. occurrencesOf is the way to read those.
    const bool hasMaster = std::any_of(parts.begin(), parts.end(), [](icalcomponent *c) {
        return !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) && icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    });
    if (!hasMaster) {
        for (icalcomponent *c : parts)
            icalcomponent_free(c);
        parts.clear();
        if (zones) {
            for (icalcomponent *z : *zones)
                icalcomponent_free(z);
            zones->clear();
        }
    }
    *uid = id;
    return parts;
}

// Finds the changed occurrences of a known series and returns them in a calendar with their zones,
// which the caller frees. Null means the text was unusable or held none for that UID.
icalcomponent *occurrencesOf(const QByteArray &ics, const QString &uid)
{
    quietLibical();
    if (ics.isEmpty() || ics.size() > 4 * 1024 * 1024 || uid.isEmpty())
        return nullptr;
    icalcomponent *root = parse(ics);
    if (!root)
        return nullptr;
    QList<icalcomponent *> found;
    auto take = [&](icalcomponent *c) {
        if (uidOf(c) == uid && icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)
            && icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
            found.append(c);
    };
    if (icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT)
        take(root);
    else
        for (icalcomponent *c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT))
            take(c);
    // The events and zones still belong to `root`; calendarOf clones them, so `root` can be freed
    // only after it.
    icalcomponent *calendar = found.isEmpty() ? nullptr : calendarOf(found, zonesOf(root));
    icalcomponent_free(root);
    return calendar;
}

// The zones still belong to the calendar and must not be freed or used after it. Anything but a
// VCALENDAR, such as a bare VEVENT, gives an empty list.
QList<icalcomponent *> zonesOf(icalcomponent *calendar)
{
    QList<icalcomponent *> found;
    if (!calendar || icalcomponent_isa(calendar) != ICAL_VCALENDAR_COMPONENT)
        return found;
    for (icalcomponent *z = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); z;
         z = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT))
        found.append(z);
    return found;
}

// Clones everything it is given, so the caller keeps `events` and `ownZones` and has the new
// calendar to free. Each TZID gets one VTIMEZONE, libical's own if it knows the name, otherwise
// the one that came with the event. A name neither knows is left without one.
icalcomponent *calendarOf(const QList<icalcomponent *> &events, const QList<icalcomponent *> &ownZones)
{
    quietLibical();
    icalcomponent *cal = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Quillbox//Calendar//EN"));
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    for (const QByteArray &id : tzidsOf(events)) {
        icaltimezone *zone = icaltimezone_get_builtin_timezone(id.constData());
        icalcomponent *vtz = zone ? icaltimezone_get_component(zone) : nullptr;
        if (!vtz) {
            // A zone only the event's own file defines (Outlook's names, a
            // "Customized Time Zone") goes along as it was written.
            const auto own = std::find_if(ownZones.begin(), ownZones.end(), [&](icalcomponent *z) {
                const char *its = zoneID(z);
                return its && id == its;
            });
            if (own != ownZones.end())
                icalcomponent_add_component(cal, icalcomponent_new_clone(*own));
            continue;
        }
        // Named as the events name it, whatever prefix libical gives its own.
        icalcomponent *copy = icalcomponent_new_clone(vtz);
        removeAll(copy, ICAL_TZID_PROPERTY);
        icalcomponent_add_property(copy, icalproperty_new_tzid(id.constData()));
        icalcomponent_add_component(cal, copy);
    }
    for (icalcomponent *e : events)
        icalcomponent_add_component(cal, icalcomponent_new_clone(e));
    return cal;
}

// Builds a task that the caller frees. Creation, modification and DTSTAMP share one moment, `now`.
// The due time is written in UTC, so it needs no VTIMEZONE to go with it.
icalcomponent *newTodo(const StoreReminder &reminder, const QByteArray &uid, Date now)
{
    quietLibical();
    icalcomponent *todo = icalcomponent_new(ICAL_VTODO_COMPONENT);
    icalcomponent_set_uid(todo, uid.constData());
    const icaltimetype stamp = timeValue(now, false, QTimeZone::utc());
    icalcomponent_set_dtstamp(todo, stamp);
    icalcomponent_add_property(todo, icalproperty_new_created(stamp));
    icalcomponent_add_property(todo, icalproperty_new_lastmodified(stamp));
    setText(todo, ICAL_SUMMARY_PROPERTY, clean(reminder.title));
    setText(todo, ICAL_DESCRIPTION_PROPERTY, clean(reminder.notes));
    if (reminder.url && reminder.url->isValid()) {
        const QByteArray u = clean(reminder.url->toString(QUrl::FullyEncoded)).toUtf8();
        icalcomponent_add_property(todo, icalproperty_new_url(u.constData()));
    }
    icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    if (reminder.dueAt) {
        const icaltimetype due = timeValue(*reminder.dueAt, false, QTimeZone::utc());
        icalcomponent_add_property(todo, icalproperty_new_due(due));
        // An alarm depends on a due time: without `dueAt` none is made, even if one was asked for.
        // Its trigger is the due moment itself, with the duration null so that libical takes the
        // time.
        if (reminder.alarm) {
            icalcomponent *alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
            icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            icaltriggertype trigger;
            trigger.time = due;
            trigger.duration = icaldurationtype_null_duration();
            icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
            setText(alarm, ICAL_DESCRIPTION_PROPERTY, clean(reminder.title));
            icalcomponent_add_component(todo, alarm);
        }
    }
    return todo;
}

} // namespace qb::icalevents
