/*
 * Shows the events of a calendar store as items and writes the user's changes back. load() reads a
 * span into m_items through makeItem(), and a store change, a changed calendar choice, a save or a
 * removal loads the same span again by force. save() finds the occurrence with findEvent(),
 * settles the rule with repetitionFor() and recurrenceRule(), and hands the event to the store.
 * Calendars are read and the store is watched once refreshAccess() finds full access. load(),
 * save() and remove() catch the store's errors and keep them as messages; search and reading ahead
 * run on a worker pool.
 */
#include "calendar/CalendarBook.h"

#include "calendar/CalendarInvite.h"
#include "mail/model/Localized.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPools.h"
#include "platform/calendarstore/CalendarStore.h"
#include "platform/calendarstore/Recurrence.h"
#include "platform/calendarstore/WallClock.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <bit>
#include <cmath>

namespace qb {

namespace {

// Tells whether the value really changed. The setters signal on true alone, after the new value is
// in place, so a listener that reads it back sees the new one.
template<typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Unicode scalar order of the canonical forms.
bool scalarLess(const QString &a, const QString &b)
{
    // Composed and decomposed forms of a letter become the same text first. Going through UCS-4
    // matters because QString compares UTF-16 units, which would put characters beyond U+FFFF
    // before those from U+E000 on.
    const QString x = text::nfc(a), y = text::nfc(b);
    const auto ux = x.toUcs4(), uy = y.toUcs4();
    return std::lexicographical_compare(ux.begin(), ux.end(), uy.begin(), uy.end());
}

CalendarColor colorOf(const std::optional<StoreColor> &c)
{
    return c ? CalendarColor{c->red, c->green, c->blue} : CalendarColor::fallback();
}

// A moment read the same way by the store and the book: to the second.
bool sameMoment(Date a, Date b) { return std::fabs(a.secondsSince(b)) < 0.5; }

// What a save for this and the later occurrences does with the series' rule.
enum class Repetition { write, keep, cannot };

// Decides what becomes of a series' rule when an occurrence and the later ones are saved: write
// the draft's repetition, keep the rule as it stands, or refuse because the rule can be neither
// kept nor expressed by a draft.
Repetition repetitionFor(const CalendarDraft &draft, const StoreEvent &existing, const CalendarContext &calendar)
{
    if (!draft.isRecurring || existing.rules.isEmpty())
        return Repetition::write;
    const StoreRule &rule = existing.rules.first();
    const std::optional<CalendarRepeat> named = CalendarBook::readRepeat(rule);
    // An end by count has no date a draft could show. It is compared as "no end", which is also
    // what makeItem() gives the draft.
    const std::optional<Date> end = rule.count ? std::nullopt : rule.endDate;
    // Ends are compared by day, since recurrenceRule() moves a chosen end to 23:59:59 and the
    // exact times need not agree.
    const bool sameEnd = draft.repeatEnd.has_value() == end.has_value()
        && (!end || calendar.startOfDay(*draft.repeatEnd) == calendar.startOfDay(*end));
    // A rule that has no CalendarRepeat reaches the draft as `never`, so `never` here means the
    // user left it alone.
    if (draft.repeatRule != named.value_or(CalendarRepeat::never) || !sameEnd)
        return Repetition::write; // the user chose another repetition
    // A rule that names its days keeps to them, whatever the start: moved
    // to another day, the later occurrences would no longer follow it.
    const bool namesDays = !rule.days.isEmpty() || !rule.monthDays.isEmpty() || !rule.months.isEmpty() || !rule.setPositions.isEmpty();
    // Whether the day changed is judged in the event's own zone. A move from 00:30 to 01:30 in
    // Berlin stays on one day there but crosses midnight in London. All-day events use the
    // calendar's zone.
    CalendarContext zoned = calendar;
    if (!draft.isAllDay && existing.timeZoneID)
        if (const QTimeZone z(existing.timeZoneID->toUtf8()); z.isValid())
            zoned.zone = z;
    const Date was = existing.occurrenceDate.value_or(existing.start);
    // A change of the time alone keeps the rule, and so does a move to another day when the rule
    // names no days and simply follows the start.
    if (!namesDays || zoned.startOfDay(draft.start) == zoned.startOfDay(was))
        return Repetition::keep;
    // A weekly rule on one weekday can be written again for the new day. Weekly on Monday and
    // Wednesday has no CalendarRepeat, so writing the draft's repetition would lose it.
    return named ? Repetition::write : Repetition::cannot;
}

} // namespace

// The draft has no event id, which is how save() tells an addition from a change.
CalendarDraft CalendarDraft::newEvent(DateInterval interval)
{
    CalendarDraft d;
    d.start = interval.start;
    d.end = interval.end;
    return d;
}

CalendarDraft CalendarDraft::fromItem(const CalendarItem &item, const CalendarContext &calendar)
{
    CalendarDraft d;
    d.eventID = item.eventID;
    // Stays at the original start while the user edits `start`: findEvent() needs it to find the
    // occurrence again.
    d.occurrenceStart = item.start;
    d.title = item.title;
    d.start = item.start;
    d.isAllDay = item.isAllDay;
    // An all-day item ends at the midnight after its last day. One second less lands on the last
    // day itself: an end of 4 May 00:00 becomes 3 May 23:59:59, and save() takes the start of that
    // day.
    d.end = item.isAllDay ? item.end.addingSeconds(-1) : item.end;
    d.location = item.location.value_or(QString());
    d.notes = item.notes.value_or(QString());
    d.url = item.url ? item.url->toString() : QString();
    d.calendarID = item.calendarID;
    d.isRecurring = item.isRecurring;
    d.alert = item.alert;
    d.repeatRule = item.repeatRule.value_or(CalendarRepeat::never);
    d.repeatEnd = item.repeatEnd;
    d.timeZoneID = item.timeZoneID.value_or(QString::fromUtf8(calendar.zone.id()));
    return d;
}

// Looks up the authorization without asking for it and reads no calendars yet; refreshAccess()
// does that. The access is set directly, as nobody can be listening for a change during
// construction.
CalendarBook::CalendarBook(std::shared_ptr<CalendarStore> store, UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_defaults(defaults)
{
    if (const auto ids = m_defaults.stringArray(QString::fromLatin1(hiddenKey)))
        m_hidden = QSet<QString>(ids->begin(), ids->end());
    if (m_store) {
        switch (m_store->authorization()) {
        case CalendarStore::Authorization::fullAccess: m_access = Access::full; break;
        case CalendarStore::Authorization::writeOnly: m_access = Access::writeOnly; break;
        case CalendarStore::Authorization::restricted:
        case CalendarStore::Authorization::denied: m_access = Access::denied; break;
        default: m_access = Access::notAsked; break;
        }
    }
}

CalendarBook::~CalendarBook()
{
    // The tasks that read ahead hold a plain pointer to the store, and m_store may be its last
    // owner. They have to finish before the members go.
    for (QFuture<void> &f : m_readingAhead)
        f.waitForFinished();
}

void CalendarBook::setAccess(Access access)
{
    if (assign(m_access, access))
        emit accessChanged();
}

void CalendarBook::setFailure(const std::optional<QString> &failure)
{
    if (assign(m_failure, failure))
        emit failureChanged();
}

void CalendarBook::setUnreachable(const std::optional<QString> &why)
{
    if (assign(m_unreachable, why))
        emit unreachableChanged();
}

void CalendarBook::setFocus(const std::optional<Focus> &focus)
{
    if (assign(m_focus, focus))
        emit focusChanged();
}

void CalendarBook::requestAccess()
{
    const bool granted = m_store && m_store->requestFullAccess();
    qCInfo(lcMail).noquote() << "calendar: full access" << (granted ? "granted" : "not granted");
    if (granted)
        setAccess(Access::full);
    // Runs after a refusal too, so that the denial shows. After a grant it also starts watching
    // the store and reads the calendars.
    refreshAccess();
}

void CalendarBook::refreshAccess()
{
    Access now = Access::notAsked;
    if (m_store) {
        switch (m_store->authorization()) {
        case CalendarStore::Authorization::notDetermined: now = Access::notAsked; break;
        case CalendarStore::Authorization::restricted:
        case CalendarStore::Authorization::denied: now = Access::denied; break;
        case CalendarStore::Authorization::fullAccess: now = Access::full; break;
        case CalendarStore::Authorization::writeOnly: now = Access::writeOnly; break;
        }
    }
    setAccess(now);
    if (m_access != Access::full || !m_store)
        return;
    // Connected once, although refreshAccess() may run many times. Each further connection would
    // make one store change reload everything once more.
    if (!m_watching) {
        m_watching = true;
        connect(m_store.get(), &CalendarStore::changed, this, [this] { storeChanged(); });
    }
    reloadCalendars();
}

void CalendarBook::reloadCalendars()
{
    // A store still opening tells when it is (`changed`).
    if (!m_store || !m_store->isOpen())
        return;
    if (const QStringList unreadable = m_store->unreadableFiles(); assign(m_unreadableFiles, unreadable))
        emit unreadableFilesChanged();
    QList<Info> list;
    for (const StoreCalendar &c : m_store->calendars())
        list.append(Info{c.id, c.title, colorOf(c.color), c.sourceTitle, c.allowsChanges});
    auto lowered = [](const QString &s) { return QLocale().toLower(s); };
    // By source, then by title, both without regard to case. Calendars equal in both keep the
    // order the store gave them.
    std::stable_sort(list.begin(), list.end(), [&](const Info &a, const Info &b) {
        const QString sa = lowered(a.source), sb = lowered(b.source);
        if (sa != sb)
            return scalarLess(sa, sb);
        return scalarLess(lowered(a.title), lowered(b.title));
    });
    if (assign(m_calendars, list))
        emit calendarsChanged();
}

// Groups appear in the order their first calendar does. As m_calendars is sorted by source, the
// groups come out sorted as well.
QList<QPair<QString, QList<CalendarBook::Info>>> CalendarBook::calendarsBySource() const
{
    QList<QPair<QString, QList<Info>>> groups;
    for (const Info &c : m_calendars) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == c.source; });
        if (it == groups.end())
            groups.append({c.source, {c}});
        else
            it->second.append(c);
    }
    return groups;
}

QList<CalendarBook::Info> CalendarBook::writableCalendars() const
{
    QList<Info> list;
    for (const Info &c : m_calendars)
        if (c.allowsChanges)
            list.append(c);
    return list;
}

// The store's own choice goes first, then the first writable calendar in display order. Nothing is
// returned when neither exists.
std::optional<QString> CalendarBook::defaultCalendarID() const
{
    if (m_store)
        if (auto id = m_store->defaultCalendarID())
            return id;
    const auto writable = writableCalendars();
    if (!writable.isEmpty())
        return writable.first().id;
    return std::nullopt;
}

// The flag says whether the calendar is to be shown, so true takes its id out of the hidden set.
void CalendarBook::setHidden(const QString &calendarID, bool shown)
{
    // Both branches tell whether the set changed: remove() says if the id was there, and the comma
    // expression inserts a new id and yields true.
    const bool changed = shown ? m_hidden.remove(calendarID) : (!m_hidden.contains(calendarID) && (m_hidden.insert(calendarID), true));
    if (changed)
        emit hiddenIDsChanged();
    // A QSet has no stable order. Sorted, the same choice is stored as the same list each time.
    QStringList sorted(m_hidden.begin(), m_hidden.end());
    std::sort(sorted.begin(), sorted.end(), scalarLess);
    m_defaults.set(QString::fromLatin1(hiddenKey), sorted);
    if (m_loaded)
        load(*m_loaded, true);
}

// The revision rises even when the reloaded items turn out equal, so listeners that read the store
// by other ways, such as itemsBetween(), learn that it changed.
void CalendarBook::storeChanged()
{
    ++m_revision;
    emit revisionChanged();
    reloadCalendars();
    if (m_loaded)
        load(*m_loaded, true);
}

QHash<QString, StoreCalendar> CalendarBook::storeCalendars() const
{
    QHash<QString, StoreCalendar> byID;
    if (m_store)
        for (const StoreCalendar &c : m_store->calendars())
            byID.insert(c.id, c);
    return byID;
}

QStringList CalendarBook::shownCalendarIDs() const
{
    QStringList ids;
    if (m_store)
        for (const StoreCalendar &c : m_store->calendars())
            if (!m_hidden.contains(c.id))
                ids.append(c.id);
    return ids;
}

// The generation moves together with the list and stays put when a reload brings the same items,
// so views needn't rebuild for nothing.
void CalendarBook::setItems(QList<CalendarItem> items)
{
    if (m_items != items) {
        m_items = std::move(items);
        ++m_itemsGeneration;
        emit itemsChanged();
    }
}

// Without `force`, asking for the span already loaded does nothing. With it the store is read
// again, which the callers that follow a change rely on.
void CalendarBook::load(DateInterval span, bool force)
{
    if (m_access != Access::full || !m_store) {
        setItems({});
        return;
    }
    if (!force && m_loaded == span)
        return;
    // Remembered before the read. If the store is still closed or the read fails, a later change
    // in the store finds here which span to load.
    if (assign(m_loaded, std::optional<DateInterval>(span)))
        emit loadedChanged();
    if (!m_store->isOpen()) {
        setItems({});
        return;
    }
    const QHash<QString, StoreCalendar> calendars = storeCalendars();
    QStringList shown;
    for (const StoreCalendar &c : m_store->calendars())
        if (!m_hidden.contains(c.id))
            shown.append(c.id);
    // With all calendars hidden there is nothing to ask the store for, and what was shown has to
    // go.
    if (shown.isEmpty()) {
        setItems({});
        return;
    }
    const CalendarContext calendar = CalendarContext::current();
    QList<StoreEvent> events;
    try {
        events = m_store->events(span.start, span.end, shown);
    } catch (const CalendarStoreError &error) {
        // What was shown stays, with the reason, until the store answers again.
        qCWarning(lcMail).noquote() << "calendar: couldn't read the calendar:" << error.userMessage();
        setUnreachable(error.userMessage());
        return;
    }
    // A successful read ends the unreachable state, even when the span holds no events.
    setUnreachable(std::nullopt);
    QList<CalendarItem> items;
    items.reserve(events.size());
    for (const StoreEvent &e : events)
        items.append(makeItem(e, calendars, calendar));
    setItems(std::move(items));
    readAhead(span, shown);
}

void CalendarBook::readAhead(DateInterval span, const QStringList &shown)
{
    // The spans a step reaches next are readied off this thread. The book
    // keeps the store alive until they finish (see the destructor).
    m_readingAhead.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    const double length = span.duration();
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones. With five tasks unfinished no further one is added, so quick stepping can't pile them
    // up.
    if (!(length > 0) || m_readingAhead.size() > 4)
        return;
    const CalendarStore *store = m_store.get();
    // For a week from 8 to 15 May this readies 15 to 22 May first and then 1 to 8 May. What the
    // task needs is captured by value; the book itself is not touched off its thread.
    m_readingAhead.append(QtConcurrent::run(&longJobs(), [store, span, length, shown] {
        store->prepare(span.end, span.end.addingSeconds(length), shown);
        store->prepare(span.start.addingSeconds(-length), span.start, shown);
    }));
}

// Reads a span without changing what is loaded. An error from the store passes through to the
// caller, which must be ready to catch it as conflicts() does.
QList<CalendarItem> CalendarBook::itemsBetween(Date start, Date end) const
{
    if (m_access != Access::full || !m_store || !(end > start))
        return {};
    const QStringList shown = shownCalendarIDs();
    if (shown.isEmpty())
        return {};
    const QHash<QString, StoreCalendar> calendars = storeCalendars();
    const CalendarContext calendar = CalendarContext::current();
    QList<CalendarItem> items;
    for (const StoreEvent &e : m_store->events(start, end, shown))
        items.append(makeItem(e, calendars, calendar));
    return items;
}

CalendarPerson CalendarBook::makePerson(const StoreParticipant &p)
{
    CalendarPerson person;
    person.name = p.name;
    // The scheme is recognised in any case, and seven is its length. Percent escapes are undone,
    // so "%2B" becomes "+"; a participant with another kind of address has no email.
    if (p.url.toLower().startsWith(QLatin1String("mailto:"))) {
        const QString decoded = QUrl::fromPercentEncoding(p.url.mid(7).toUtf8());
        if (!decoded.isEmpty())
            person.email = decoded;
    }
    switch (p.status) {
    case StoreParticipant::Status::pending: person.status = CalendarPerson::Status::pending; break;
    case StoreParticipant::Status::accepted: person.status = CalendarPerson::Status::accepted; break;
    case StoreParticipant::Status::declined: person.status = CalendarPerson::Status::declined; break;
    case StoreParticipant::Status::tentative: person.status = CalendarPerson::Status::tentative; break;
    default: person.status = CalendarPerson::Status::unknown; break;
    }
    person.isMe = p.isCurrentUser;
    return person;
}

std::optional<CalendarRepeat> CalendarBook::readRepeat(const StoreRule &rule)
{
    // The weekdays named, as bits (1 Sunday ... 7 Saturday).
    int days = 0;
    // Monday sets bit 2, for example. Numbers outside 1 to 7 are ignored, and a weekday named
    // twice counts once.
    for (const auto &d : rule.days)
        if (d.weekday >= 1 && d.weekday <= 7)
            days |= 1 << d.weekday;
    const int weekdays = (1 << 2) | (1 << 3) | (1 << 4) | (1 << 5) | (1 << 6);
    const int named = std::popcount(unsigned(days));
    switch (rule.frequency) {
    case StoreRule::Frequency::daily:
        // An interval other than one has no name here: a rule for every third day falls through to
        // nullopt, which callers treat as a custom repetition.
        if (rule.interval == 1)
            return CalendarRepeat::daily;
        break;
    case StoreRule::Frequency::weekly:
        if (rule.interval == 1 && days == weekdays)
            return CalendarRepeat::weekdays;
        // No weekday, or a single one, is plain weekly. Monday and Wednesday together match
        // neither this nor the weekdays and stay without a name.
        if (rule.interval == 1 && named <= 1)
            return CalendarRepeat::weekly;
        if (rule.interval == 2 && named <= 1)
            return CalendarRepeat::biweekly;
        break;
    case StoreRule::Frequency::monthly:
        if (rule.interval == 1)
            return CalendarRepeat::monthly;
        break;
    case StoreRule::Frequency::yearly:
        if (rule.interval == 1)
            return CalendarRepeat::yearly;
        break;
    }
    return std::nullopt;
}

CalendarItem CalendarBook::makeItem(const StoreEvent &e, const QHash<QString, StoreCalendar> &calendars, const CalendarContext &calendar)
{
    CalendarItem item;
    // An event without an id of its own goes by its external one, so the item still has something
    // to be found by.
    item.eventID = e.eventID.isEmpty() ? e.externalID : e.eventID;
    item.externalID = e.externalID;
    item.title = e.title.isEmpty() ? localized("(No Title)") : e.title;
    item.start = e.start;
    // An all-day event's end lies in its last day, while the item ends at the midnight after: an
    // end on 3 May becomes 4 May 00:00. CalendarDraft::fromItem() takes this back by a second.
    if (e.isAllDay)
        item.end = calendar.addingDays(calendar.startOfDay(e.end), 1).value_or(e.end);
    else
        item.end = e.end;
    item.isAllDay = e.isAllDay;
    if (!e.location.isEmpty())
        item.location = e.location;
    if (!e.notes.isEmpty())
        item.notes = e.notes;
    item.url = e.url;
    // An event whose calendar isn't listed is still shown, with an empty calendar id and the
    // fallback color, but it can't be changed.
    const auto c = calendars.constFind(e.calendarID);
    const bool hasCalendar = c != calendars.constEnd();
    item.calendarID = hasCalendar ? c->id : QString();
    item.calendarTitle = hasCalendar ? c->title : QString();
    item.color = hasCalendar ? colorOf(c->color) : CalendarColor::fallback();
    if (e.organizer)
        item.organizer = makePerson(*e.organizer);
    for (const auto &a : e.attendees)
        item.attendees.append(makePerson(a));
    item.isRecurring = !e.rules.isEmpty();
    item.isCancelled = e.isCancelled;
    // A meeting someone else organizes is read-only here, even in a writable calendar. Attendees
    // without a known organizer don't make it one.
    const bool othersMeeting = !e.attendees.isEmpty() && e.organizer && !e.organizer->isCurrentUser;
    item.allowsChanges = hasCalendar && c->allowsChanges && !othersMeeting;
    // The first attendee marked as the user gives the status; without one it stays unset.
    for (const auto &a : item.attendees)
        if (a.isMe) {
            item.myStatus = a.status;
            break;
        }
    // Only the first alarm is shown, and only if it is relative. The sign turns around: an offset
    // of -900 seconds becomes an alert 900 seconds before the start, and save() turns it back.
    if (!e.alarms.isEmpty() && !e.alarms.first().absoluteDate)
        item.alert = -e.alarms.first().relativeOffset;
    if (!e.rules.isEmpty()) {
        item.repeatRule = readRepeat(e.rules.first());
        // A rule that ends by a count leaves repeatEnd empty, though the series does end.
        if (!e.rules.first().count)
            item.repeatEnd = e.rules.first().endDate;
    }
    item.timeZoneID = e.timeZoneID;
    return item;
}

// The counterpart of readRepeat(). `never` gives no rule at all, which save() turns into an event
// without rules.
std::optional<StoreRule> CalendarBook::recurrenceRule(CalendarRepeat repeat, std::optional<Date> end, const CalendarContext &calendar)
{
    StoreRule rule;
    switch (repeat) {
    case CalendarRepeat::never: return std::nullopt;
    case CalendarRepeat::daily: rule.frequency = StoreRule::Frequency::daily; break;
    case CalendarRepeat::weekdays:
        rule.frequency = StoreRule::Frequency::weekly;
        // Monday to Friday in the numbering readRepeat() uses, so the written rule is read back as
        // `weekdays`.
        for (int d : {2, 3, 4, 5, 6})
            rule.days.append({d, 0});
        break;
    case CalendarRepeat::weekly: rule.frequency = StoreRule::Frequency::weekly; break;
    case CalendarRepeat::biweekly:
        rule.frequency = StoreRule::Frequency::weekly;
        rule.interval = 2;
        break;
    case CalendarRepeat::monthly: rule.frequency = StoreRule::Frequency::monthly; break;
    case CalendarRepeat::yearly: rule.frequency = StoreRule::Frequency::yearly; break;
    }
    // Moved on to 23:59:59 so that an occurrence later on the last day still belongs to the
    // series. If no such time can be found, the given end is used as it is.
    if (end)
        rule.endDate = calendar.nextTime(*end, QTime(23, 59, 59)).value_or(*end);
    return rule;
}

// Finds an event by id and, when a start is given, the one occurrence that begins then. The
// occurrenceDate of the result is what save() and remove() pass on to say which occurrence they
// mean.
std::optional<StoreEvent> CalendarBook::findEvent(const QString &eventID, std::optional<Date> occurrenceStart) const
{
    if (!m_store)
        return std::nullopt;
    const auto series = m_store->event(eventID);
    if (!series)
        return std::nullopt;
    if (!occurrenceStart)
        return series;
    // Named by its start, the occurrence is taken alone: the store keeps to
    // the whole of an event that doesn't repeat, and a series that repeats
    // by its extra dates alone (no rule) still has occurrences of its own.
    if (sameMoment(series->start, *occurrenceStart)) {
        // The first occurrence is the series entry itself. The copy gets an occurrence date, or
        // the store couldn't tell it from the whole series.
        StoreEvent first = *series;
        first.occurrenceDate = series->start;
        return first;
    }
    const CalendarContext calendar = CalendarContext::current();
    // Two days from the start of the day cover the occurrence's day whole, also when a clock
    // change makes it 25 hours long. The id and the start then pick the occurrence out of what the
    // window holds.
    const Date from = calendar.startOfDay(*occurrenceStart);
    // A series that names no calendar is looked for in the shown ones.
    const QStringList within = series->calendarID.isEmpty() ? shownCalendarIDs() : QStringList{series->calendarID};
    for (const StoreEvent &e : m_store->events(from, from.addingSeconds(172800), within))
        if (e.eventID == eventID && sameMoment(e.start, *occurrenceStart))
            return e;
    // An event that doesn't repeat, shown where it no longer is, is changed
    // where it is; no such occurrence of a series: the series is not
    // changed in its place.
    if (series->rules.isEmpty())
        return series;
    return std::nullopt;
}

// Adds a new event or changes an existing one, for one occurrence or for it and the later ones.
// Without a store it just returns false; the other refusals leave their reason in m_failure, and a
// success clears it.
bool CalendarBook::save(const Draft &draft, bool futureEvents)
{
    if (!m_store)
        return false;
    const CalendarContext calendar = CalendarContext::current();
    std::optional<StoreEvent> existing;
    if (draft.eventID) {
        try {
            existing = findEvent(*draft.eventID, draft.occurrenceStart);
        } catch (const CalendarStoreError &error) {
            setFailure(error.userMessage());
            return false;
        }
        if (!existing) {
            // Not found in a calendar that didn't answer its last read is
            // no sign that it was removed.
            setFailure(m_store->unreachable().value_or(m_unreachable.value_or(localized("The event is no longer in your calendar."))));
            return false;
        }
    }
    // The calendar: the draft's, else the default; else the one it is in.
    QString calendarID;
    const auto wanted = draft.calendarID ? draft.calendarID : defaultCalendarID();
    const auto known = storeCalendars();
    // An id the store doesn't list is passed over. A draft made from an item of an unlisted
    // calendar carries an empty id, so the event stays where it is instead of moving to the
    // default calendar.
    if (wanted && known.contains(*wanted))
        calendarID = *wanted;
    else if (existing && !existing->calendarID.isEmpty())
        calendarID = existing->calendarID;
    else if (auto fallback = m_store->defaultCalendarID(); fallback && known.contains(*fallback))
        calendarID = *fallback;
    if (calendarID.isEmpty()) {
        setFailure(localized("There's no calendar to add the event to. Set one up in Calendar first."));
        return false;
    }

    StoreEvent e;
    if (existing) {
        e.eventID = existing->eventID;
        e.externalID = existing->externalID;
    }
    e.calendarID = calendarID;
    const QString title = text::trimmedWhitespaceAndNewlines(draft.title);
    e.title = title.isEmpty() ? localized("New Event") : title;
    e.isAllDay = draft.isAllDay;
    if (draft.isAllDay) {
        e.start = calendar.startOfDay(draft.start);
        // An end before the start makes a one-day event.
        e.end = std::max(e.start, calendar.startOfDay(draft.end));
    } else {
        e.start = draft.start;
        // A timed event lasts at least a minute: 10:00 to 10:00, or to 09:00, is saved as 10:00 to
        // 10:01.
        e.end = draft.start.addingSeconds(60) >= draft.end ? draft.start.addingSeconds(60) : draft.end;
    }
    e.location = text::trimmedWhitespaceAndNewlines(draft.location);
    QString link = text::trimmedWhitespaceAndNewlines(draft.url);
    if (!link.isEmpty()) {
        // A link typed without a scheme would be read as a bare path with no host and dropped
        // below.
        if (!link.contains(QLatin1String("://")))
            link.prepend(QStringLiteral("https://"));
        // A link that still isn't valid is left out; it doesn't stop the rest of the event from
        // being saved.
        const QUrl url(link, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            e.url = url;
    }
    e.notes = draft.notes;
    // An all-day event is given no zone, so its day isn't tied to one. For a timed event, a zone
    // id this system doesn't know is replaced by the calendar's zone.
    if (!draft.isAllDay)
        e.timeZoneID = QTimeZone::isTimeZoneIdAvailable(draft.timeZoneID.toUtf8()) ? draft.timeZoneID
                                                                                   : QString::fromUtf8(calendar.zone.id());
    // A value no alarm can carry (not a number, or years away) makes no alarm.
    if (draft.alert && std::isfinite(*draft.alert) && std::fabs(*draft.alert) <= 366.0 * 86400)
        e.alarms = {StoreAlarm{-*draft.alert, std::nullopt}};
    // A new event, a change to the later occurrences too and an event that didn't repeat before
    // all take the draft's rule. Changing one occurrence of a series leaves the series' rule
    // alone.
    bool writesRules = !draft.eventID || futureEvents || !draft.isRecurring;
    if (existing && futureEvents) {
        // The series' own rule (with its exceptions and changed occurrences)
        // stays unless the user chose another repetition.
        switch (repetitionFor(draft, *existing, calendar)) {
        // The event goes to the store without rules, and writesRules tells the store that this is
        // not a wish to end the repetition.
        case Repetition::keep: writesRules = false; break;
        case Repetition::write: break;
        case Repetition::cannot:
            setFailure(localized("This event repeats in a way that can't move to another day. Save it for this event only."));
            return false;
        }
    }
    if (writesRules)
        if (auto rule = recurrenceRule(draft.repeatRule, draft.repeatEnd, calendar)) {
            // Written anew only to follow a moved start: as many times as before.
            if (existing && draft.isRecurring && !existing->rules.isEmpty() && existing->rules.first().count
                && readRepeat(existing->rules.first()) == draft.repeatRule && !draft.repeatEnd)
                if (const auto series = m_store->event(existing->eventID)) {
                    // Counts how many starts the old rule gives before the occurrence being moved,
                    // in the series' own zone so that clock changes fall where they did. The
                    // calendar's zone stands in for one that isn't known.
                    recurrence::Set set;
                    set.rule = existing->rules.first();
                    const QTimeZone zone = series->timeZoneID ? wallclock::zoneNamed(*series->timeZoneID).value_or(calendar.zone) : calendar.zone;
                    const Date from = existing->occurrenceDate.value_or(existing->start);
                    const qsizetype before = recurrence::starts(series->start, series->isAllDay, zone, set, series->start, from, 1.0).size();
                    // With a count of 10 and three starts before this one, the rewritten rule gets
                    // 7. It is at least 1, so the occurrence being saved remains.
                    rule->count = std::max<int>(1, *set.rule->count - int(before));
                    rule->endDate.reset();
                }
            e.rules = {*rule};
        }
    // The date the occurrence had before the change. The event itself already carries the new
    // start, so the store needs this to know which one is replaced.
    const std::optional<Date> occurrence = existing ? existing->occurrenceDate : std::nullopt;
    try {
        const QString saved = m_store->saveEvent(e, occurrence, futureEvents ? StoreSpan::futureEvents : StoreSpan::thisEvent, writesRules);
        setFailure(std::nullopt);
        // What follows the first slash is the event's external id: "a/b" gives "b". An id without
        // a slash is taken whole.
        const qsizetype slash = saved.indexOf(QLatin1Char('/'));
        const QString external = slash >= 0 ? saved.mid(slash + 1) : saved;
        m_lastSavedUID = external.isEmpty() ? std::nullopt : std::optional<QString>(external);
        m_lastSavedEventID = saved.isEmpty() ? std::nullopt : std::optional<QString>(saved);
        qCInfo(lcMail).noquote() << "calendar:" << (draft.eventID ? "changed" : "added") << "an event";
        // By force, since the span is the same and load() would otherwise return at once.
        if (m_loaded)
            load(*m_loaded, true);
        return true;
    } catch (const CalendarStoreError &error) {
        setFailure(error.userMessage());
        qCWarning(lcMail).noquote() << "calendar: couldn't save an event:" << error.userMessage();
        return false;
    }
}

// Tells beforehand whether save() for the later occurrences would be refused over the rule. An
// event that can't be found or read counts as true, because the save then reports the real reason.
bool CalendarBook::savesFutureEvents(const Draft &draft) const
{
    if (!draft.eventID || !draft.isRecurring)
        return true;
    try {
        const auto existing = findEvent(*draft.eventID, draft.occurrenceStart);
        return !existing || repetitionFor(draft, *existing, CalendarContext::current()) != Repetition::cannot;
    } catch (const CalendarStoreError &) {
        return true; // the save says why it can't
    }
}

// True when the series repeats by a rule no CalendarRepeat describes. Its draft says `never`, so
// the caller needs this to tell it from an event that doesn't repeat.
bool CalendarBook::repeatsCustom(const Draft &draft) const
{
    if (!draft.eventID || !draft.isRecurring || !m_store)
        return false;
    const auto series = m_store->event(*draft.eventID);
    return series && !series->rules.isEmpty() && !readRepeat(series->rules.first());
}

bool CalendarBook::remove(const CalendarItem &item, bool futureEvents)
{
    if (!m_store)
        return false;
    std::optional<StoreEvent> found;
    try {
        // The item's start names the occurrence. If the series no longer has one there, nothing is
        // found and nothing is removed, rather than another occurrence.
        found = findEvent(item.eventID, item.start);
    } catch (const CalendarStoreError &error) {
        setFailure(error.userMessage());
        return false;
    }
    if (!found) {
        // A store that doesn't answer proves nothing about the event, so its reason is shown.
        // Otherwise the event is taken to be gone and the view is read again.
        if (const auto why = m_store->unreachable())
            setFailure(*why);
        else if (m_loaded)
            load(*m_loaded, true); // what is gone goes from the screen too
        return false;
    }
    try {
        // Whatever the item says of itself, an occurrence is removed alone
        // (or with the later ones): the store takes the whole event only
        // when it doesn't repeat.
        m_store->removeEvent(found->eventID, found->occurrenceDate, futureEvents ? StoreSpan::futureEvents : StoreSpan::thisEvent);
        setFailure(std::nullopt);
        qCInfo(lcMail).noquote() << "calendar: deleted an event";
        if (m_loaded)
            load(*m_loaded, true);
        return true;
    } catch (const CalendarStoreError &error) {
        setFailure(error.userMessage());
        qCWarning(lcMail).noquote() << "calendar: couldn't delete an event:" << error.userMessage();
        return false;
    }
}

// The words must be in lower case already. Each may stand anywhere in the joined texts, also
// inside a longer word, and an empty list matches every item.
bool CalendarBook::matchesWords(const CalendarItem &item, const QStringList &words)
{
    QStringList parts{item.title, item.location.value_or(QString()), item.notes.value_or(QString()), item.calendarTitle};
    for (const auto &a : item.attendees)
        parts.append(a.displayName());
    parts.append(item.organizer ? item.organizer->displayName() : QString());
    const QString text = parts.join(QLatin1Char(' ')).toLower();
    return std::all_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); });
}

// Orders the matches with those not yet over first, soonest at the top, then the past ones, latest
// first. An event still running counts as coming, because its end is compared and not its start.
QList<CalendarItem> CalendarBook::matching(const QList<CalendarItem> &items, const QString &query, Date reference)
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<CalendarItem> coming, past;
    for (const auto &i : items) {
        if (!matchesWords(i, words))
            continue;
        (i.end >= reference ? coming : past).append(i);
    }
    std::stable_sort(coming.begin(), coming.end(), [](const CalendarItem &a, const CalendarItem &b) { return a.start < b.start; });
    std::stable_sort(past.begin(), past.end(), [](const CalendarItem &a, const CalendarItem &b) { return a.start > b.start; });
    QList<CalendarItem> all = coming + past;
    // Cut from the back, so the oldest past matches go first.
    if (all.size() > resultLimit)
        all.resize(resultLimit);
    return all;
}

// The parameters are taken by value: a coroutine may outlive the caller's arguments once it is
// suspended. All that the worker needs is gathered before it starts.
QCoro::Task<QList<CalendarItem>> CalendarBook::search(QString query, std::optional<Date> givenNow)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(query);
    if (m_access != Access::full || !m_store || trimmed.isEmpty())
        co_return QList<CalendarItem>{};
    const QStringList shown = shownCalendarIDs();
    if (shown.isEmpty())
        co_return QList<CalendarItem>{};
    const Date now = givenNow.value_or(Date::now());
    const CalendarContext calendar = CalendarContext::current();
    // From a year ago to two years ahead.
    const Date from = calendar.addingYears(now, -1).value_or(now);
    const Date to = calendar.addingYears(now, 2).value_or(now);
    // The worker shares ownership of the store, so it may finish after the book is gone. The
    // guarded pointer below tells whether it is.
    std::shared_ptr<CalendarStore> store = m_store;
    const QHash<QString, StoreCalendar> calendars = storeCalendars();
    QPointer<CalendarBook> self(this);
    // The three years' occurrences are read, matched and let go of off this
    // thread: only the matches come back.
    QFuture<QList<CalendarItem>> reading = QtConcurrent::run(&longJobs(), [store, calendars, shown, from, to, calendar, trimmed, now] {
        const QStringList words = trimmed.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Texts and people are the same in every occurrence the rule gives,
        // so a series is matched once before it is expanded.
        auto matches = [&](const StoreEvent &e) { return matchesWords(makeItem(e, calendars, calendar), words); };
        // Only the first answers are kept, coming ones first: read outward
        // from now in widening windows until they are certain.
        QList<CalendarItem> items;
        // An event that crosses the border of two windows is found in both; the id keeps it from
        // being counted and listed twice.
        QSet<QString> seen;
        qsizetype coming = 0;
        // A window that can't be read is logged and adds nothing. The search goes on with the
        // others, so its answer may hold fewer matches but still comes.
        auto read = [&](Date a, Date b) {
            QList<StoreEvent> found;
            try {
                found = store->matchingEvents(a, b, shown, matches);
            } catch (const CalendarStoreError &error) {
                qCWarning(lcMail).noquote() << "calendar: a search couldn't read the calendar:" << error.userMessage();
            }
            for (const StoreEvent &e : found) {
                CalendarItem item = makeItem(e, calendars, calendar);
                if (seen.contains(item.id()))
                    continue;
                seen.insert(item.id());
                // The same test as in matching(), so the count agrees with how the items are split
                // in the end.
                coming += item.end >= now ? 1 : 0;
                items.append(std::move(item));
            }
        };
        double span = 14 * 86400.0;
        // The windows double: 14 days, then 28, then 56, so the reads end 14, 42 and 98 days from
        // now. A common word is answered from the first ones, a rare one still reaches the limit
        // in a few steps.
        for (Date a = std::max(from, now); a < to && coming < resultLimit; span *= 2) {
            const Date b = std::min(to, a.addingSeconds(span));
            read(a, b);
            a = b;
        }
        // Past ones, latest first, for the places coming ones leave; an
        // event starting before the window read so far may still be outranked.
        span = 14 * 86400.0;
        for (Date b = std::min(now, to); b > from && coming < resultLimit; span *= 2) {
            const Date a = std::max(from, b.addingSeconds(-span));
            read(a, b);
            b = a;
            const qsizetype certain = std::count_if(items.begin(), items.end(), [&](const CalendarItem &i) { return i.end < now && i.start >= a; });
            if (coming + certain >= resultLimit)
                break;
        }
        return matching(items, trimmed, now);
    });
    QList<CalendarItem> found = co_await reading;
    // If the book went away while the worker was reading, the caller gets an empty list.
    if (!self)
        co_return QList<CalendarItem>{};
    co_return found;
}

// Finds what already stands in the calendar at the time of an invitation. An all-day invitation,
// missing access and a failed read all give an empty list, so empty doesn't prove that the time is
// free.
QList<CalendarItem> CalendarBook::conflicts(const CalendarEvent &event)
{
    if (event.isAllDay)
        return {};
    if (!m_store || m_store->authorization() != CalendarStore::Authorization::fullAccess)
        return {};
    // itemsBetween() goes by m_access, which may still be older than the authorization just
    // checked.
    refreshAccess();
    QList<CalendarItem> kept;
    QList<CalendarItem> around;
    try {
        around = itemsBetween(event.start, event.end);
    } catch (const CalendarStoreError &error) {
        qCWarning(lcMail).noquote() << "calendar: couldn't look for clashes:" << error.userMessage();
        return {};
    }
    for (const auto &i : around) {
        // All-day entries, declined invitations and cancelled events don't take up the time.
        if (i.isAllDay || i.myStatus == CalendarPerson::Status::declined || i.isCancelled)
            continue;
        // The event the invitation is of, or updates.
        if (!event.uid.isEmpty() && i.externalID == event.uid)
            continue;
        // The same event without a matching id, for instance one entered by hand, is known by its
        // title and its exact start.
        if (text::equal(i.title, event.summary) && i.start == event.start)
            continue;
        kept.append(i);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CalendarItem &a, const CalendarItem &b) { return a.start < b.start; });
    return kept;
}

} // namespace qb
