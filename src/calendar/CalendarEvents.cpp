#include "calendar/CalendarEvents.h"
#include "calendar/RecurrenceRule.h"

#include "calendar/CalendarContext.h"
#include "calendar/ICalendar.h"
#include "calendar/ICalendarWriter.h"
#include "calendar/InviteReply.h"
#include "mail/model/Localized.h"
#include "platform/base/Logging.h"
#include "platform/calendarstore/CalendarStore.h"
#include "platform/userdefaults/UserDefaults.h"

#include <cmath>

namespace qb {

namespace {

QString failureText(CalendarEvents::Failure::Kind kind)
{
    switch (kind) {
    case CalendarEvents::Failure::Kind::denied:
        return localized("Quillbox may not use the calendar.");
    case CalendarEvents::Failure::Kind::noCalendar:
        return localized("There's no calendar to add the event to. Set one up in Calendar first.");
    case CalendarEvents::Failure::Kind::needsFullAccess:
        return localized("A calendar for each account needs full access to the calendar: turn off \u201cEach account in its own calendar\u201d in Settings \u2192 Reading.");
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

QString CalendarEvents::calendarFor(const std::optional<MailAccount> &account, const QList<MailAccount> &accounts)
{
    const auto auth = m_store.authorization();
    if (auth == CalendarStore::Authorization::denied || auth == CalendarStore::Authorization::restricted)
        throw Failure(Failure::Kind::denied);
    if (account && auth == CalendarStore::Authorization::writeOnly && !m_store.requestFullAccess())
        throw Failure(Failure::Kind::needsFullAccess);
    if (account)
        return accountCalendar(*account, accounts);
    const auto def = m_store.defaultCalendarID();
    if (!def)
        throw Failure(Failure::Kind::noCalendar);
    return *def;
}

bool CalendarEvents::keepsLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mail link's query could attach a file or add recipients.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
    return keepsWebLink(url);
}

bool CalendarEvents::keepsWebLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

namespace {

// Only the event's own organizer changes or cancels it.
bool sameOrganizer(const StoreEvent &stored, const CalendarEvent &event)
{
    if (!stored.organizer)
        return true;
    QString url = stored.organizer->url;
    if (url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        url = url.mid(7);
    return event.organizer && url.trimmed().compare(event.organizer->email, Qt::CaseInsensitive) == 0;
}

// The line with a TZID that names a zone by a Windows name (or a path
// ending in a zone's name) naming it by its IANA name instead, so that no
// calendar reads it as floating for want of a definition.
QString withSystemZone(const QString &line, const ICalendar::Property &p)
{
    const QString tzid = p.parameters.value(QStringLiteral("TZID"));
    if (tzid.isEmpty())
        return line;
    const auto zone = ICalendar::systemZone(tzid);
    if (!zone || QString::fromUtf8(zone->id()) == tzid)
        return line;
    // The TZID parameter's value: from after "TZID=" to the next ";" or
    // ":" outside quotes, all before the colon that starts the value.
    bool quoted = false;
    qsizetype from = -1;
    qsizetype to = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted || (c != QLatin1Char(';') && c != QLatin1Char(':')))
            continue;
        if (from >= 0 && to < 0)
            to = i;
        if (c == QLatin1Char(':'))
            break;
        if (from < 0 && line.mid(i + 1, 5).compare(QLatin1String("TZID="), Qt::CaseInsensitive) == 0)
            from = i + 6;
    }
    if (from < 0 || to < 0)
        return line;
    return line.left(from) + QString::fromUtf8(zone->id()) + line.mid(to);
}

} // namespace

namespace {

// A content line split as written: its name, each parameter's text
// ("NAME=value", quotes kept) and its value, so that a parameter can be
// changed or left out while the rest stays exactly as it was.
struct ContentLine {
    QString name;
    QStringList parameters;
    QString value;

    static std::optional<ContentLine> split(QStringView line)
    {
        const qsizetype n = line.size();
        qsizetype i = 0;
        while (i < n && line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':'))
            ++i;
        if (i >= n)
            return std::nullopt;
        ContentLine c;
        c.name = line.left(i).toString();
        while (i < n && line[i] == QLatin1Char(';')) {
            const qsizetype start = ++i;
            bool quoted = false;
            while (i < n && (quoted || (line[i] != QLatin1Char(';') && line[i] != QLatin1Char(':')))) {
                if (line[i] == QLatin1Char('"'))
                    quoted = !quoted;
                ++i;
            }
            if (quoted)
                return std::nullopt;
            c.parameters.append(line.mid(start, i - start).toString());
        }
        if (i >= n || line[i] != QLatin1Char(':'))
            return std::nullopt;
        c.value = line.mid(i + 1).toString();
        return c;
    }

    static QString key(const QString &parameter) { return parameter.section(QLatin1Char('='), 0, 0).trimmed().toUpper(); }

    void removeParameter(const QString &name)
    {
        parameters.removeIf([&](const QString &p) { return key(p) == name; });
    }

    QString joined() const
    {
        QString out = name;
        for (const QString &p : parameters)
            out += QLatin1Char(';') + p;
        return out + QLatin1Char(':') + value;
    }
};

// A parameter value in quotes, with nothing in it that could end it.
QString quotedParameter(const QString &text)
{
    QString clean;
    for (const QChar c : text)
        if (c != QLatin1Char('"') && c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            clean.append(c);
    clean = clean.trimmed();
    return clean.isEmpty() ? QString() : QLatin1Char('"') + clean + QLatin1Char('"');
}

// A DURATION as the calendar's copy writes it: days, then the clock part,
// each a count libical holds whole.
QString durationText(const ICalendar::Duration &d)
{
    const bool negative = d.days < 0 || d.seconds < 0;
    const qint64 days = std::abs(d.days);
    const qint64 seconds = std::abs(d.seconds);
    QString out = negative ? QStringLiteral("-P") : QStringLiteral("P");
    if (days > 0)
        out += QString::number(days) + QLatin1Char('D');
    if (seconds > 0 || days == 0) {
        out += QLatin1Char('T');
        if (seconds >= 3600)
            out += QString::number(seconds / 3600) + QLatin1Char('H');
        if (seconds % 3600 >= 60)
            out += QString::number(seconds % 3600 / 60) + QLatin1Char('M');
        if (seconds % 60 > 0 || seconds == 0)
            out += QString::number(seconds % 60) + QLatin1Char('S');
    }
    return out;
}

// How far from the event an alarm may go off, and how long it may repeat:
// a year, as far as the store writes alarms of its own.
constexpr qint64 maxAlarmSeconds = 366LL * 86400;

// The properties whose value is a link a calendar program opens or fetches.
bool isLinkProperty(const QString &name, const ICalendar::Property &p)
{
    static const QSet<QString> links = {QStringLiteral("ATTACH"), QStringLiteral("CONFERENCE"), QStringLiteral("IMAGE"),
                                        QStringLiteral("X-GOOGLE-CONFERENCE"), QStringLiteral("X-MICROSOFT-SKYPETEAMSMEETINGURL"),
                                        QStringLiteral("X-MICROSOFT-ONLINEMEETINGCONFLINK"),
                                        QStringLiteral("X-MICROSOFT-ONLINEMEETINGEXTERNALLINK")};
    return links.contains(name) || p.parameters.value(QStringLiteral("VALUE")).trimmed().compare(QLatin1String("URI"), Qt::CaseInsensitive) == 0;
}

bool keepsLinkValue(const ICalendar::Property &p)
{
    if (p.parameters.contains(QStringLiteral("ENCODING"))
        || p.parameters.value(QStringLiteral("VALUE")).trimmed().compare(QLatin1String("BINARY"), Qt::CaseInsensitive) == 0)
        return false; // a file inside the invitation
    return CalendarEvents::keepsWebLink(QUrl(ICalendar::unescape(p.value).trimmed(), QUrl::StrictMode));
}

// A line of the sender's (the event's or one of its alarms') as the copy
// keeps it as far as links go: only those a calendar may open, no HTML
// beside a text; none when it goes.
std::optional<QString> keptLinks(const QString &line, const ICalendar::Property &p)
{
    const QString &name = p.name;
    if (name == QLatin1String("URL") && !CalendarEvents::keepsLink(QUrl(ICalendar::unescape(p.value).trimmed(), QUrl::StrictMode)))
        return std::nullopt;
    if (isLinkProperty(name, p) && name != QLatin1String("URL") && name != QLatin1String("ORGANIZER") && name != QLatin1String("ATTENDEE")
        && !keepsLinkValue(p))
        return std::nullopt;
    // The HTML beside the description, which the card never shows.
    if (name == QLatin1String("X-ALT-DESC"))
        return std::nullopt;
    // A text's alternative is a link the calendar opens: only a web one stays.
    if (p.parameters.contains(QStringLiteral("ALTREP")) && name != QLatin1String("ORGANIZER") && name != QLatin1String("ATTENDEE")
        && !p.parameters.contains(QStringLiteral("TZID")))
        if (auto c = ContentLine::split(line)) {
            const qsizetype before = c->parameters.size();
            c->parameters.removeIf([](const QString &param) {
                if (ContentLine::key(param) != QLatin1String("ALTREP"))
                    return false;
                QString ref = param.section(QLatin1Char('='), 1).trimmed();
                if (ref.size() >= 2 && ref.startsWith(QLatin1Char('"')) && ref.endsWith(QLatin1Char('"')))
                    ref = ref.mid(1, ref.size() - 2);
                return !CalendarEvents::keepsWebLink(QUrl(ref.trimmed(), QUrl::StrictMode));
            });
            if (c->parameters.size() != before)
                return c->joined();
        }
    return line;
}

// An alarm as the copy keeps it: one that shows or sounds, at a time the
// card's event has, repeating within bounds; none for any other.
std::optional<QStringList> keptAlarm(const QStringList &lines)
{
    QStringList out;
    bool triggered = false;
    QString action;
    std::optional<QString> repeat;
    std::optional<QString> every;
    qsizetype inner = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const auto p = ICalendar::Property::parse(line);
        if (!p)
            continue;
        if (i == 0 || i == lines.size() - 1) {
            out << line;
            continue;
        }
        // Components inside the alarm are left out.
        if (p->name == QLatin1String("BEGIN")) {
            ++inner;
            continue;
        }
        if (p->name == QLatin1String("END")) {
            inner = std::max<qsizetype>(0, inner - 1);
            continue;
        }
        if (inner > 0)
            continue;
        if (p->name == QLatin1String("TRIGGER")) {
            if (triggered)
                continue;
            const QString kind = p->parameters.value(QStringLiteral("VALUE")).trimmed().toUpper();
            if (kind == QLatin1String("DATE-TIME")) {
                const auto w = ICalendar::WallClock::parse(p->value);
                if (!w || !w->hasTime || !w->date().isValid())
                    return std::nullopt;
            } else {
                const auto d = ICalendar::duration(p->value);
                if (!d || !ICalendar::durationWithin(*d, maxAlarmSeconds))
                    return std::nullopt;
            }
            triggered = true;
        } else if (p->name == QLatin1String("ACTION")) {
            action = p->value.trimmed().toUpper();
        } else if (p->name == QLatin1String("REPEAT")) {
            repeat = line;
            continue;
        } else if (p->name == QLatin1String("DURATION")) {
            every = line;
            continue;
        } else if (p->name == QLatin1String("ATTACH") || p->name == QLatin1String("ATTENDEE")) {
            continue; // a sound or a program of the sender's, or someone to mail
        }
        if (const auto kept = keptLinks(line, *p))
            out << *kept;
    }
    if (!triggered || (!action.isEmpty() && action != QLatin1String("DISPLAY") && action != QLatin1String("AUDIO")))
        return std::nullopt;
    // A repetition goes along only whole: a count and an interval that read.
    if (repeat && every) {
        const auto count = ICalendar::Property::parse(*repeat);
        const auto interval = ICalendar::Property::parse(*every);
        // -1 where the count doesn't read: a plain int keeps GCC from
        // warning of an optional's value read uninitialised.
        const int times = count ? ICalendar::integer(QStringView(count->value).trimmed()).value_or(-1) : -1;
        const auto d = interval ? ICalendar::duration(interval->value) : std::nullopt;
        if (times >= 0 && times <= 100 && d && d->days >= 0 && d->seconds >= 0 && (d->days > 0 || d->seconds > 0)
            && ICalendar::durationWithin(*d, maxAlarmSeconds)) {
            out.insert(out.size() - 1, *repeat);
            out.insert(out.size() - 1, *every);
        }
    }
    return out;
}

// The one address the card read for an attendee or the organizer.
std::optional<MailAddress> decidedAddress(const ICalendar::Property &p)
{
    return ICalendar::address(p.parameters, p.value);
}

} // namespace

QByteArray CalendarEvents::calendarCopy(const QByteArray &ics, const QString &uid, bool cancelled, const std::optional<Answered> &answered)
{
    if (ics.size() > ICalendar::maxBytes)
        return {};
    const QString text = ICalendar::decode(ICalendar::unfold(ics));
    QStringList out;
    QStringList event;  // the VEVENT being read, kept when its UID is the one asked for
    QStringList nested; // a component inside it (an alarm), kept or left out whole
    bool inEvent = false;
    bool matches = false;
    int depth = 0; // components open inside the VEVENT
    bool any = false;
    bool organizerRead = false;
    bool answerWritten = false;
    // Only one of DTEND and DURATION goes along, as the card read them
    // (-1: none yet).
    qsizetype endAt = -1;
    qsizetype durationAt = -1;
    const QString partStat = answered ? InviteReply::partStat(answered->answer) : QString();
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const auto p = ICalendar::Property::parse(line);
        const QString name = p ? p->name.toUpper() : QString();
        const QString value = p ? p->value.trimmed().toUpper() : QString();
        if (!inEvent) {
            if (name == QLatin1String("BEGIN") && value == QLatin1String("VEVENT")) {
                inEvent = true;
                matches = false;
                depth = 0;
                organizerRead = false;
                answerWritten = false;
                endAt = -1;
                durationAt = -1;
                event = {line.toString()};
            } else if (name != QLatin1String("METHOD")) {
                out << line.toString();
            }
            continue;
        }
        if (depth > 0) {
            if (name == QLatin1String("BEGIN"))
                ++depth;
            else if (name == QLatin1String("END"))
                --depth;
            nested << line.toString();
            if (depth == 0) {
                const auto begin = ICalendar::Property::parse(nested.first());
                if (begin && begin->value.trimmed().toUpper() == QLatin1String("VALARM"))
                    if (const auto alarm = keptAlarm(nested))
                        event << *alarm;
                nested.clear();
            }
            continue;
        }
        if (name == QLatin1String("BEGIN")) {
            depth = 1;
            nested = {line.toString()};
            continue;
        }
        if (name == QLatin1String("END") && value == QLatin1String("VEVENT")) {
            // A DTEND the card couldn't read gives way to the DURATION it did.
            if (endAt >= 0 && durationAt >= 0) {
                const auto end = ICalendar::Property::parse(event[endAt]);
                const bool endReads = end && ICalendar::WallClock::parse(end->value) && ICalendar::WallClock::parse(end->value)->date().isValid();
                event.removeAt(endReads ? durationAt : endAt);
            }
            if (answered && !answerWritten) {
                const QString cn = quotedParameter(answered->name);
                event << QStringLiteral("ATTENDEE;PARTSTAT=") + partStat + (cn.isEmpty() ? QString() : QStringLiteral(";CN=") + cn)
                             + QStringLiteral(":mailto:") + answered->address;
            }
            if (cancelled)
                event << QStringLiteral("STATUS:CANCELLED");
            event << line.toString();
            if (matches) {
                out << event;
                any = true;
            }
            inEvent = false;
            continue;
        }
        if (!p) {
            event << line.toString();
            continue;
        }
        if (name == QLatin1String("UID"))
            matches = ICalendar::text(QStringLiteral("UID"), {*p}) == uid;
        {
            const QString whole = line.toString();
            const auto kept = keptLinks(whole, *p);
            if (!kept)
                continue;
            if (*kept != whole) {
                event << *kept;
                continue;
            }
        }
        // A rule with no occurrences (COUNT=0) or one the card couldn't read goes in as the one event the
        // card showed: the store reads COUNT=0 as a series without end.
        if (name == QLatin1String("RRULE")
            && !RecurrenceRule::parse(p->value, [](const QString &) { return std::optional<Date>(Date::now()); }))
            continue;
        // The sender's word for where a series ends, which Evolution would
        // believe over the rule: it works it out itself.
        if (name == QLatin1String("RRULE") && p->parameters.contains(QStringLiteral("X-EVOLUTION-ENDDATE")))
            if (auto c = ContentLine::split(line)) {
                c->removeParameter(QStringLiteral("X-EVOLUTION-ENDDATE"));
                event << c->joined();
                continue;
            }
        if (cancelled && name == QLatin1String("STATUS"))
            continue;
        if (name == QLatin1String("DTEND")) {
            if (endAt >= 0)
                continue;
            endAt = event.size();
        }
        if (name == QLatin1String("DURATION")) {
            // A length the card refused, or one other programs would read wrapped around, goes in as none.
            const auto d = ICalendar::duration(p->value);
            if (durationAt >= 0 || !d || d->days < 0 || d->seconds < 0 || !ICalendar::durationWithin(*d, ICalendar::maxEventSeconds))
                continue;
            durationAt = event.size();
            event << QStringLiteral("DURATION:") + durationText(*d);
            continue;
        }
        if (name == QLatin1String("ORGANIZER")) {
            // The first one is the card's; it goes in as the address the card read, with its name.
            const auto a = organizerRead ? std::nullopt : decidedAddress(*p);
            organizerRead = true;
            if (!a)
                continue;
            const QString cn = quotedParameter(a->name);
            event << QStringLiteral("ORGANIZER") + (cn.isEmpty() ? QString() : QStringLiteral(";CN=") + cn) + QStringLiteral(":mailto:")
                         + a->email;
            continue;
        }
        if (name == QLatin1String("ATTENDEE")) {
            const auto a = decidedAddress(*p);
            auto c = ContentLine::split(line);
            if (!a || !c)
                continue;
            c->value = QStringLiteral("mailto:") + a->email;
            c->removeParameter(QStringLiteral("DIR"));
            c->removeParameter(QStringLiteral("SENT-BY"));
            if (answered && !answerWritten && a->email.compare(answered->address, Qt::CaseInsensitive) == 0) {
                c->removeParameter(QStringLiteral("PARTSTAT"));
                c->removeParameter(QStringLiteral("RSVP"));
                c->parameters.prepend(QStringLiteral("PARTSTAT=") + partStat);
                answerWritten = true;
            }
            event << c->joined();
            continue;
        }
        if (p->parameters.contains(QStringLiteral("TZID"))) {
            event << withSystemZone(line.toString(), *p);
            continue;
        }
        event << line.toString();
    }
    if (!any)
        return {};
    return (out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

bool CalendarEvents::fromOrganizerOf(const QString &identifier, const CalendarEvent &update) const
{
    const auto stored = m_store.event(identifier);
    return !stored || sameOrganizer(*stored, update);
}

QString CalendarEvents::add(const CalendarEvent &event, const QByteArray &invitation, const std::optional<Replacing> &replacing,
                            const std::optional<MailAccount> &account, const QList<MailAccount> &accounts,
                            const std::optional<Answered> &answered)
{
    QByteArray copy = calendarCopy(invitation, event.uid, false, answered);
    // What goes in: the whole event (a copy with its series part), or changed
    // occurrences of it alone (an update of one instance); a copy of neither
    // goes in as the card's fields.
    bool occurrencesOnly = false;
    if (!copy.isEmpty()) {
        const auto read = ICalendar::parse(copy);
        const bool whole = read && std::any_of(read->events.begin(), read->events.end(), [](const CalendarEvent &e) { return !e.recurrenceID; });
        occurrencesOnly = read && !whole && !read->events.isEmpty();
        if (!whole && !occurrencesOnly)
            copy.clear();
    }
    // The older version stays where the user has it.
    const auto old = replacing ? m_store.event(replacing->identifier) : std::nullopt;
    if (old && !sameOrganizer(*old, event))
        throw CalendarStoreError(localized("This update doesn't come from the event's organizer."), QStringLiteral("calendar: an update from another organizer"));
    // An older invitation read again ("Add Again") never undoes the
    // organizer's later change. The organizer's version is the one the event
    // went in as: the calendar's own number may count the user's changes too.
    if (old && replacing->sequence.value_or(old->sequence) > event.sequence)
        throw CalendarStoreError(localized("Your calendar has a newer version of this event from its organizer."),
                                 QStringLiteral("calendar: an older version of an event"));
    QString calendarID;
    if (old) {
        calendarID = old->calendarID.isEmpty() ? replacing->identifier.section(QLatin1Char('/'), 0, 0) : old->calendarID;
    } else {
        calendarID = calendarFor(account, accounts);
        if (!copy.isEmpty()) {
            const QString same = calendarID + QLatin1Char('/') + event.uid;
            if (m_store.event(same)) {
                qCInfo(lcMail).noquote() << "calendar: the invitation's event is in the calendar already";
                // As the user has it: the answer goes on it, nothing else.
                if (answered)
                    try {
                        markAnswered(same, event, invitation, *answered);
                    } catch (const CalendarStoreError &e) {
                        qCInfo(lcMail).noquote() << "calendar: couldn't mark the answer on the event in the calendar:" << e.userMessage();
                    }
                return same;
            }
        }
    }
    // The alarms are the user's: the organizer's newer version keeps them.
    auto keepAlarms = [&](const QString &id) {
        if (!old)
            return id;
        auto made = m_store.event(id);
        if (made && made->alarms != old->alarms) {
            made->alarms = old->alarms;
            m_store.saveEvent(*made, std::nullopt, StoreSpan::futureEvents, false);
        }
        return id;
    };
    if (copy.isEmpty()) {
        if (old)
            m_store.removeEvent(replacing->identifier, std::nullopt, StoreSpan::futureEvents);
        return keepAlarms(addFields(event, calendarID));
    }
    if (occurrencesOnly) {
        // No series of it to change: the occurrence goes in as the card showed it.
        if (!old)
            return addFields(event, calendarID);
        // Those occurrences of the series change; the rest of it stays as the user has it.
        if (m_store.importOccurrences(replacing->identifier, copy) == 0)
            throw CalendarStoreError(localized("The occurrence this update is for is no longer in your calendar."),
                                     QStringLiteral("calendar: an update of an occurrence the series doesn't have"));
        qCInfo(lcMail).noquote() << "calendar: changed an occurrence of an event as its organizer changed it";
        return replacing->identifier;
    }
    if (old)
        m_store.removeEvent(replacing->identifier, std::nullopt, StoreSpan::futureEvents);
    const QString id = keepAlarms(m_store.importEvent(copy, calendarID));
    qCInfo(lcMail).noquote() << (old ? "calendar: replaced an event by its organizer's newer version" : "calendar: added an invitation's event");
    return id;
}

bool CalendarEvents::cancel(const QString &identifier, const CalendarEvent &cancelled, const QByteArray &cancellation)
{
    const auto old = m_store.event(identifier);
    if (!old || old->isCancelled || !sameOrganizer(*old, cancelled))
        return false;
    const QByteArray copy = calendarCopy(cancellation, cancelled.uid, true);
    // Only a whole event replaces the one in the calendar: a cancellation
    // of some occurrences, or one without times, leaves it to the user.
    const auto read = copy.isEmpty() ? std::nullopt : ICalendar::parse(copy);
    if (!read || std::none_of(read->events.begin(), read->events.end(), [](const CalendarEvent &e) { return !e.recurrenceID; }))
        return false;
    const QString calendarID = old->calendarID.isEmpty() ? identifier.section(QLatin1Char('/'), 0, 0) : old->calendarID;
    // The occurrences the organizer had moved or changed, which a
    // cancellation naming its master alone would put back at the series'
    // times: they stay as they were, cancelled too.
    QList<StoreEvent> changed;
    if (!old->rules.isEmpty()) {
        QSet<qint64> named;
        for (const CalendarEvent &e : read->events)
            if (e.recurrenceInstant)
                named.insert(qint64(std::llround(e.recurrenceInstant->secondsSince1970())));
        const double length = old->end.secondsSince(old->start);
        const Date until = std::max(old->start, Date::now()).addingSeconds(2 * 366 * 86400.0);
        for (const StoreEvent &e : m_store.events(old->start, until, {calendarID}))
            if (e.eventID == identifier && e.occurrenceDate && !named.contains(qint64(std::llround(e.occurrenceDate->secondsSince1970())))
                && (e.start != *e.occurrenceDate || e.end.secondsSince(e.start) != length || e.title != old->title))
                changed.append(e);
    }
    m_store.removeEvent(identifier, std::nullopt, StoreSpan::futureEvents);
    const QString id = m_store.importEvent(copy, calendarID);
    if (!changed.isEmpty()) {
        using namespace ICalendarWriter;
        QStringList lines{QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("VERSION:2.0"), QStringLiteral("PRODID:-//Quillbox//Quillbox//EN")};
        for (const StoreEvent &e : changed) {
            lines << QStringLiteral("BEGIN:VEVENT") << QStringLiteral("UID:") + escapeText(cancelled.uid);
            if (e.isAllDay)
                lines << QStringLiteral("RECURRENCE-ID;VALUE=DATE:") + dateStamp(*e.occurrenceDate)
                      << QStringLiteral("DTSTART;VALUE=DATE:") + dateStamp(e.start)
                      << QStringLiteral("DTEND;VALUE=DATE:") + dateStamp(e.end.addingSeconds(1.5 * 86400)); // the day after, whatever its length
            else
                lines << QStringLiteral("RECURRENCE-ID:") + utcStamp(*e.occurrenceDate) << QStringLiteral("DTSTART:") + utcStamp(e.start)
                      << QStringLiteral("DTEND:") + utcStamp(e.end);
            lines << QStringLiteral("DTSTAMP:") + utcStamp(Date::now()) << QStringLiteral("SEQUENCE:") + QString::number(cancelled.sequence)
                  << QStringLiteral("SUMMARY:") + escapeText(e.title) << QStringLiteral("STATUS:CANCELLED") << QStringLiteral("END:VEVENT");
        }
        lines << QStringLiteral("END:VCALENDAR");
        try {
            m_store.importOccurrences(id, object(lines).toUtf8());
        } catch (const CalendarStoreError &e) {
            qCInfo(lcMail).noquote() << "calendar: couldn't keep the changed occurrences of a cancelled event:" << e.userMessage();
        }
    }
    qCInfo(lcMail).noquote() << "calendar: marked an event cancelled by its organizer";
    return true;
}

namespace {

StoreParticipant::Status answeredStatus(InviteReply::Answer answer)
{
    switch (answer) {
    case InviteReply::Answer::yes: return StoreParticipant::Status::accepted;
    case InviteReply::Answer::maybe: return StoreParticipant::Status::tentative;
    case InviteReply::Answer::no: return StoreParticipant::Status::declined;
    }
    return StoreParticipant::Status::unknown;
}

// When the occurrence an answer to a changed occurrence is for was meant to
// be, read from the invitation's RECURRENCE-ID with its zones.
std::optional<Date> answeredOccurrence(const QByteArray &invitation, const CalendarEvent &event)
{
    if (!event.recurrenceID || invitation.size() > ICalendar::maxBytes)
        return std::nullopt;
    const QList<ICalendar::Component> top = ICalendar::components(ICalendar::decode(ICalendar::unfold(invitation)));
    QList<ICalendar::Component> children = top;
    for (const ICalendar::Component &c : top)
        if (c.name == QLatin1String("VCALENDAR")) {
            children = c.components;
            break;
        }
    ICalendar::Zones zones;
    for (const ICalendar::Component &c : children)
        if (c.name == QLatin1String("VTIMEZONE"))
            if (const ICalendar::Property *tzid = ICalendar::property(QStringLiteral("TZID"), c.properties))
                if (!zones.definitions.contains(tzid->value.trimmed()))
                    zones.definitions.insert(tzid->value.trimmed(), c);
    for (const ICalendar::Component &c : children) {
        if (c.name != QLatin1String("VEVENT") || ICalendar::text(QStringLiteral("UID"), c.properties) != event.uid
            || ICalendar::text(QStringLiteral("RECURRENCE-ID"), c.properties) != event.recurrenceID)
            continue;
        const ICalendar::Property *rid = ICalendar::property(QStringLiteral("RECURRENCE-ID"), c.properties);
        const auto t = rid ? ICalendar::time(*rid, zones) : std::nullopt;
        return t ? std::optional<Date>(t->date) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

bool CalendarEvents::markAnswered(const QString &identifier, const CalendarEvent &event, const QByteArray &invitation,
                                  const Answered &answered)
{
    const auto stored = m_store.event(identifier);
    // Only the event's own organizer's invitation speaks for it.
    if (!stored || !sameOrganizer(*stored, event))
        return false;
    std::optional<Date> occurrence;
    if (event.recurrenceID) {
        occurrence = answeredOccurrence(invitation, event);
        if (!occurrence)
            return false;
    }
    const bool marked = m_store.setParticipation(identifier, occurrence, answered.address, answered.name, answeredStatus(answered.answer));
    if (marked)
        qCInfo(lcMail).noquote() << "calendar: marked the answer on an event in the calendar";
    return marked;
}

void CalendarEvents::remove(const QString &identifier, std::optional<Date> occurrence)
{
    if (!m_store.event(identifier))
        return; // removed in the calendar already
    m_store.removeEvent(identifier, occurrence, occurrence ? StoreSpan::thisEvent : StoreSpan::futureEvents);
    qCInfo(lcMail).noquote() << "calendar: removed an event its organizer cancelled";
}

QString CalendarEvents::add(const CalendarEvent &event, const std::optional<MailAccount> &account, const QList<MailAccount> &accounts)
{
    return addFields(event, calendarFor(account, accounts));
}

QString CalendarEvents::addFields(const CalendarEvent &event, const QString &calendarID)
{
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
    if (event.meeting && keepsLink(event.meeting->url))
        e.url = event.meeting->url;
    else if (event.url && keepsLink(*event.url))
        e.url = event.url;
    if (event.recurrence)
        e.rules = {storeRule(*event.recurrence)};
    const QString id = m_store.saveEvent(e, std::nullopt, event.recurrence ? StoreSpan::futureEvents : StoreSpan::thisEvent, true);
    qCInfo(lcMail).noquote() << "calendar: added an event" + QString(event.recurrence ? QStringLiteral(" series") : QString());
    return id;
}

} // namespace qb
