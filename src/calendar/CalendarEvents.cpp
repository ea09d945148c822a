#include "calendar/CalendarEvents.h"

#include "calendar/CalendarContext.h"
#include "mail/model/Localized.h"
#include "platform/base/Logging.h"
#include "platform/calendarstore/CalendarStore.h"
#include "platform/userdefaults/UserDefaults.h"

namespace qb {

namespace {

QString failureText(CalendarEvents::Failure::Kind kind)
{
    switch (kind) {
    case CalendarEvents::Failure::Kind::denied:
        return localized("Calendar access is off. Turn it on in System Settings \u2192 Privacy & Security \u2192 Calendars.");
    case CalendarEvents::Failure::Kind::noCalendar:
        return localized("There's no calendar to add the event to. Set one up in Calendar first.");
    case CalendarEvents::Failure::Kind::needsFullAccess:
        return localized("A calendar for each account needs full Calendar access: turn it on in System Settings \u2192 Privacy & Security "
                         "\u2192 Calendars, or turn off \u201cEach account in its own calendar\u201d in Settings \u2192 Reading.");
    }
    return {};
}

const StoreColor accountColors[8] = {
    {27 / 255.0, 173 / 255.0, 248 / 255.0}, {255 / 255.0, 149 / 255.0, 0},          {99 / 255.0, 218 / 255.0, 56 / 255.0},
    {204 / 255.0, 115 / 255.0, 225 / 255.0}, {255 / 255.0, 41 / 255.0, 104 / 255.0}, {48 / 255.0, 176 / 255.0, 199 / 255.0},
    {255 / 255.0, 59 / 255.0, 48 / 255.0},  {255 / 255.0, 204 / 255.0, 0},
};

} // namespace

CalendarEvents::Failure::Failure(Kind kind) : Error(failureText(kind)), m_kind(kind) {}

QString CalendarEvents::calendarTitle(const MailAccount &account)
{
    return account.displayName() + QStringLiteral(" \u00b7 Quillbox");
}

StoreRule CalendarEvents::storeRule(const RecurrenceRule &r)
{
    StoreRule rule;
    switch (r.frequency) {
    case RecurrenceRule::Frequency::daily: rule.frequency = StoreRule::Frequency::daily; break;
    case RecurrenceRule::Frequency::weekly: rule.frequency = StoreRule::Frequency::weekly; break;
    case RecurrenceRule::Frequency::monthly: rule.frequency = StoreRule::Frequency::monthly; break;
    case RecurrenceRule::Frequency::yearly: rule.frequency = StoreRule::Frequency::yearly; break;
    }
    rule.interval = r.interval;
    const bool plainDays = r.frequency == RecurrenceRule::Frequency::daily || r.frequency == RecurrenceRule::Frequency::weekly;
    for (const auto &d : r.days)
        if (d.weekday >= 1 && d.weekday <= 7)
            rule.days.append({d.weekday, plainDays || !d.ordinal ? 0 : *d.ordinal});
    if (r.frequency == RecurrenceRule::Frequency::monthly)
        rule.monthDays = r.monthDays;
    if (r.frequency == RecurrenceRule::Frequency::yearly)
        rule.months = r.months;
    if (!rule.days.isEmpty() || !rule.monthDays.isEmpty())
        rule.setPositions = r.setPositions;
    if (r.count)
        rule.count = *r.count;
    else if (r.until)
        rule.endDate = r.until;
    return rule;
}

QString CalendarEvents::accountCalendar(const MailAccount &account, const QList<MailAccount> &accounts)
{
    QVariantMap record = m_defaults.dictionary(QString::fromLatin1(recordKey)).value_or(QVariantMap());
    const QList<StoreCalendar> calendars = m_store.calendars();
    auto writable = [&](const QString &id) {
        return std::any_of(calendars.begin(), calendars.end(), [&](const StoreCalendar &c) { return c.id == id && c.allowsChanges; });
    };
    const QString stored = record.value(account.id).toString();
    if (!stored.isEmpty() && writable(stored))
        return stored;
    QSet<QString> claimed;
    for (auto it = record.begin(); it != record.end(); ++it)
        if (it.key() != account.id)
            claimed.insert(it.value().toString());
    const QString title = calendarTitle(account);
    for (const StoreCalendar &c : calendars)
        if (c.allowsChanges && c.title == title && !claimed.contains(c.id)) {
            record.insert(account.id, c.id);
            m_defaults.set(QString::fromLatin1(recordKey), record);
            qCInfo(lcMail).noquote() << "calendar: found the calendar of an account";
            return c.id;
        }
    qsizetype position = accounts.size();
    for (qsizetype i = 0; i < accounts.size(); ++i)
        if (accounts[i].id == account.id) {
            position = i;
            break;
        }
    const StoreColor color = accountColors[accounts.isEmpty() ? 0 : position % 8];
    // Sources: the default calendar's, then CalDAV accounts, then this computer.
    QList<StoreSource> candidates;
    const QList<StoreSource> sources = m_store.sources();
    auto addSource = [&](const StoreSource &s) {
        if (std::none_of(candidates.begin(), candidates.end(), [&](const StoreSource &c) { return c.id == s.id; }))
            candidates.append(s);
    };
    if (const auto def = m_store.defaultCalendarID())
        for (const StoreCalendar &c : calendars)
            if (c.id == *def && !c.sourceID.isEmpty())
                for (const StoreSource &s : sources)
                    if (s.id == c.sourceID)
                        addSource(s);
    for (const StoreSource &s : sources)
        if (s.kind == StoreSource::Kind::calDAV)
            addSource(s);
    for (const StoreSource &s : sources)
        if (s.kind == StoreSource::Kind::local)
            addSource(s);
    for (const StoreSource &s : candidates) {
        try {
            const QString made = m_store.createCalendar(title, color, s.id);
            record.insert(account.id, made);
            m_defaults.set(QString::fromLatin1(recordKey), record);
            qCInfo(lcMail).noquote() << "calendar: made a calendar for an account";
            return made;
        } catch (const CalendarStoreError &e) {
            qCInfo(lcMail).noquote() << "calendar: a calendar account took no new calendar:" << e.userMessage();
        }
    }
    if (const auto def = m_store.defaultCalendarID(); def && writable(*def)) {
        qCInfo(lcMail).noquote() << "calendar: no account takes a calendar of its own; the default calendar is used";
        return *def;
    }
    throw Failure(Failure::Kind::noCalendar);
}

QString CalendarEvents::add(const CalendarEvent &event, const std::optional<MailAccount> &account, const QList<MailAccount> &accounts)
{
    const auto auth = m_store.authorization();
    if (auth == CalendarStore::Authorization::denied || auth == CalendarStore::Authorization::restricted)
        throw Failure(Failure::Kind::denied);
    if (account && auth == CalendarStore::Authorization::writeOnly && !m_store.requestFullAccess())
        throw Failure(Failure::Kind::needsFullAccess);
    QString calendarID;
    if (account) {
        calendarID = accountCalendar(*account, accounts);
    } else {
        const auto def = m_store.defaultCalendarID();
        if (!def)
            throw Failure(Failure::Kind::noCalendar);
        calendarID = *def;
    }
    const CalendarContext c = CalendarContext::current();
    StoreEvent e;
    e.calendarID = calendarID;
    e.title = event.summary.isEmpty() ? localized("(No Title)") : event.summary;
    e.isAllDay = event.isAllDay;
    e.start = event.start;
    if (event.isAllDay) {
        const auto last = c.addingDays(event.end, -1);
        e.end = last && *last > event.start ? *last : event.start;
    } else {
        e.end = event.end;
        if (event.timeZone)
            e.timeZoneID = QString::fromUtf8(event.timeZone->id());
    }
    e.location = event.location.value_or(QString());
    e.notes = event.notes.value_or(QString());
    if (event.meeting)
        e.url = event.meeting->url;
    else if (event.url)
        e.url = event.url;
    if (event.recurrence)
        e.rules = {storeRule(*event.recurrence)};
    const QString id = m_store.saveEvent(e, std::nullopt, event.recurrence ? StoreSpan::futureEvents : StoreSpan::thisEvent, true);
    qCInfo(lcMail).noquote() << "calendar: added an event" + QString(event.recurrence ? QStringLiteral(" series") : QString());
    return id;
}

} // namespace qb
