/*
 * Turns a mail into a calendar draft, and a saved draft into an iCalendar request with its
 * covering mail. On the way in, the text and subject taken from the message go to readEvent, which
 * asks the given model and parses its JSON, and turns to the date detector when there is no model,
 * the model fails or the answer yields no draft. On the way out, invitation builds the request
 * text, invitationPart wraps that text as an attachment, and draft writes the readable mail.
 * Optional results mean that there was nothing usable, not that an error is waiting to be handled.
 */
#include "calendar/CalendarFromMessage.h"

#include "calendar/CalendarFormats.h"
#include "calendar/DateDetector.h"
#include "calendar/ICalendarWriter.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace qb {

namespace {

// Reads a clock time without an offset as a time in the given zone. The patterns run from most to
// least detailed, and the first one that gives a time in the zone wins.
std::optional<Date> localDate(const QString &text, const QTimeZone &zone)
{
    // Nineteen characters are the length of a date and time down to the seconds, so a fraction or
    // offset after the seconds is dropped: 15:00:00Z is read as 15:00 in the zone, not in UTC.
    const QString head = text.left(19);
    // A pattern must fit the whole text, so a value that ends at the minutes fails the first and
    // passes the second, and a bare date passes the third with midnight as its time.
    for (const char *pattern : {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(head, QString::fromLatin1(pattern));
        if (dt.isValid()) {
            CalendarContext c;
            c.zone = zone;
            if (auto d = c.at(dt.date(), dt.time()))
                return d;
        }
    }
    return std::nullopt;
}

// Both readers start from this draft, so the model's and the detector's results carry the same
// defaults and the system zone's ID.
CalendarDraft readDefaults()
{
    CalendarDraft d;
    d.timeZoneID = QString::fromUtf8(systemZone().id());
    return d;
}

} // namespace

CalendarFromMessage CalendarFromMessage::fromMessage(const MailMessage &message, const std::optional<QUrl> &link)
{
    CalendarFromMessage r;
    // Until the body is loaded, the shorter snippet stands in for it. The 8000 characters bound
    // what the detector scans; request cuts further for the model.
    r.text = (message->isBodyLoaded ? message->body : message->snippet).left(8000);
    r.subject = text::trimmedWhitespaceAndNewlines(message->subject);
    // The name in the contacts comes first, then the name in the mail's header, then the bare
    // address. A missing and an empty contact name are treated alike.
    QString sender = ContactNames::name(message->from->email).value_or(QString());
    if (sender.isEmpty())
        sender = message->from->name.isEmpty() ? message->from->email : message->from->name;
    QString first = localized("From %@", "From %@", nullptr, {sender});
    if (!r.subject.isEmpty())
        first += QStringLiteral(": ") + r.subject;
    // The notes open with a line such as "From Ann: Lunch", or "From Ann" without a subject, and
    // the link back to the message gets a line of its own.
    r.notes = first;
    if (link)
        r.notes += QLatin1Char('\n') + link->toString();
    return r;
}

std::optional<std::pair<QString, QString>> CalendarFromMessage::pendingSource() const
{
    // A prepared draft means there is nothing left to read, so the text and subject are handed out
    // only while it is missing.
    if (prepared)
        return std::nullopt;
    return std::pair<QString, QString>(text, subject);
}

// Builds the question for the model. The moment and zone are arguments, because words like
// "tomorrow" have a meaning only against them, and parseAnswer must later be given the same zone.
AIRequest CalendarFromMessage::request(const QString &text, const std::optional<QString> &subject, Date now, const QTimeZone &zone)
{
    CalendarContext c;
    c.zone = zone;
    const QDateTime r = c.reading(now);
    const QString id = QString::fromUtf8(zone.id());
    // The weekday is spelled out beside the date so that "next Friday" can be counted from it. Its
    // language follows the application's default locale.
    const QString weekday = QLocale().dayName(r.date().dayOfWeek(), QLocale::LongFormat);
    // The JSON keys and the "none" answer named in these lines are what parseAnswer looks for, so
    // a change to one needs the same change to the other.
    const QStringList lines = {
        QStringLiteral("You turn text into one calendar event. Today is ") + weekday + QLatin1Char(' ')
            + r.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + QStringLiteral(" in the time zone ") + id + QLatin1Char('.'),
        QStringLiteral("Answer with JSON only, no other words: {\"title\": string, \"start\": \"YYYY-MM-DDTHH:MM\", \"end\": "
                       "\"YYYY-MM-DDTHH:MM\" or null, \"allDay\": bool, \"location\": string or null, \"url\": string or null}."),
        QStringLiteral("Times are local to ") + id
            + QStringLiteral(". Resolve words like tomorrow, next Friday, at 3 against today; a time without am or pm is the likely "
                             "one for a meeting."),
        QStringLiteral("The title is short, like a calendar's: what the event is and with whom, not a sentence, in the text's own language."),
        QStringLiteral("The url is a video meeting link if the text has one. If the text has no date or time for an event at all, answer "
                       "{\"none\": true}."),
    };
    AIRequest request;
    request.system = lines.join(QLatin1Char('\n'));
    request.onDeviceSystem = request.system;
    QString content;
    if (subject && !subject->isEmpty())
        content = QStringLiteral("Subject: ") + *subject + QStringLiteral("\n\n");
    // The cut applies to the text alone; the subject line comes before it and is not counted in
    // the 6000 characters.
    content += text.left(6000);
    request.messages = {AIMessage{AIMessage::Role::user, content}};
    // An answer that reaches this cap before its closing brace gives parseAnswer nothing to read,
    // and readEvent then uses the detector.
    request.maxTokens = 300;
    request.suitsOnDevice = true;
    return request;
}

std::optional<CalendarDraft> CalendarFromMessage::parseAnswer(const QString &answer, const QTimeZone &zone)
{
    // Models often put words or a code fence around JSON, so only the part from the first opening
    // brace to the last closing one is parsed. The check below covers a missing brace as well as a
    // closing one that comes first.
    const qsizetype open = answer.indexOf(QLatin1Char('{'));
    const qsizetype close = answer.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close <= open)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.mid(open, close - open + 1).toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // Only a real JSON true counts here; the string "true" is ignored and the other keys are read
    // as usual.
    if (o.value(QStringLiteral("none")).isBool() && o.value(QStringLiteral("none")).toBool())
        return std::nullopt;
    // The start is the one value an event can't do without. A null, a number or an unreadable date
    // ends the reading, while the other keys have fallbacks.
    const auto start = o.value(QStringLiteral("start")).isString() ? localDate(o.value(QStringLiteral("start")).toString(), zone) : std::nullopt;
    if (!start)
        return std::nullopt;
    CalendarContext c;
    c.zone = zone;
    CalendarDraft d = readDefaults();
    d.isAllDay = o.value(QStringLiteral("allDay")).isBool() && o.value(QStringLiteral("allDay")).toBool();
    d.title = o.value(QStringLiteral("title")).isString() ? text::trimmedWhitespaceAndNewlines(o.value(QStringLiteral("title")).toString()) : QString();
    // An end that can't be read is treated like one that wasn't given.
    const auto end = o.value(QStringLiteral("end")).isString() ? localDate(o.value(QStringLiteral("end")).toString(), zone) : std::nullopt;
    // An all-day draft holds its last day, not the day after: a single day has an end equal to its
    // start. invitation relies on this when it adds a day for DTEND.
    if (d.isAllDay) {
        d.start = c.startOfDay(*start);
        d.end = end ? c.startOfDay(*end) : d.start;
    } else {
        d.start = *start;
        // A timed event must end after it starts, else it gets one hour: 15:00 with an end at
        // 14:00 becomes 15:00 to 16:00.
        d.end = end && *end > *start ? *end : start->addingSeconds(3600);
    }
    if (o.value(QStringLiteral("location")).isString())
        d.location = o.value(QStringLiteral("location")).toString();
    if (o.value(QStringLiteral("url")).isString())
        d.url = o.value(QStringLiteral("url")).toString();
    return d;
}

// Looks for a date without a model. Only the text is searched; the subject serves as the title and
// is not scanned for dates.
std::optional<CalendarDraft> CalendarFromMessage::detectEvent(const QString &text, const std::optional<QString> &subject, Date now)
{
    const CalendarContext c = CalendarContext::current();
    std::optional<DateDetector::Match> chosen;
    // Takes the first match in the detector's order, not the nearest in time, and passes over
    // those a day old or more. On Tuesday at 10:00, Monday at 12:00 still counts and Monday at
    // 09:00 does not.
    for (const auto &m : DateDetector::matches(text, now, c))
        if (m.date > now.addingSeconds(-86400)) {
            chosen = m;
            break;
        }
    if (!chosen)
        return std::nullopt;
    // The position and length count in this same text, so it must reach the detector and this line
    // unchanged. Lower case is needed because the pattern below is written in lower case.
    const QString matched = text.mid(chosen->position, chosen->length).toLower();
    static const QRegularExpression namesTime(QStringLiteral("\\d{1,2}[:.]\\d{2}|\\d\\s?(am|pm|a\\.m\\.|p\\.m\\.)|\\bat\\s+\\d|\\bsaat|\\bnoon|\\bmidnight"));
    const bool hasTime = namesTime.match(matched).hasMatch();
    CalendarDraft d = readDefaults();
    const QTime t = c.timeOf(chosen->date);
    // Noon alone doesn't tell a date from a time, so the matched words decide: "tomorrow" read as
    // 12:00 becomes an all-day event, while "tomorrow at noon" stays timed.
    if (!hasTime && t.hour() == 12 && t.minute() == 0) {
        d.isAllDay = true;
        d.start = c.startOfDay(chosen->date);
        d.end = d.start;
    } else {
        d.start = chosen->date;
        // A match without a length of its own gets one hour.
        d.end = chosen->date.addingSeconds(chosen->duration > 0 ? chosen->duration : 3600);
    }
    if (subject && !subject->isEmpty()) {
        d.title = *subject;
    } else {
        // Without a subject, the title is what remains of the text: "Lunch with Ann, tomorrow at
        // 3pm" loses the matched words and then the comma, leaving "Lunch with Ann". The removal
        // comes before the spaces are collapsed, since that would shift the match's position. Text
        // that is nothing but a date leaves an empty title.
        QString rest = text;
        rest.remove(chosen->position, chosen->length);
        static const QRegularExpression spaces(QStringLiteral("\\s+"));
        rest.replace(spaces, QStringLiteral(" "));
        static const QString edges = QStringLiteral(" \t\n\r,.-\u2013:");
        while (!rest.isEmpty() && (edges.contains(rest.front()) || rest.front().isSpace()))
            rest.remove(0, 1);
        while (!rest.isEmpty() && (edges.contains(rest.back()) || rest.back().isSpace()))
            rest.chop(1);
        d.title = rest;
    }
    return d;
}

// The arguments are taken by value because the coroutine can be suspended for longer than the
// caller's own strings live.
QCoro::Task<std::optional<CalendarDraft>> CalendarFromMessage::readEvent(QString text, std::optional<QString> subject, Date now, Model model)
{
    if (!model)
        co_return detectEvent(text, subject, now);
    // One zone is held for both the question and the answer, so a change of the system zone during
    // the wait can't shift the times.
    const QTimeZone zone = systemZone();
    try {
        AIStream stream = model(request(text, subject, now, zone));
        QString answer;
        // The answer comes in pieces that are no valid JSON by themselves, so they are joined
        // until the stream ends and parsed once.
        while (auto piece = co_await stream.next())
            answer += *piece;
        if (auto d = parseAnswer(answer, zone))
            co_return d;
    } catch (const AIFailure &e) {
        // A failed model is logged and not passed on to the caller; control goes on to the
        // detector below.
        qCInfo(lcMail).noquote() << "calendar: the AI read no event:" << e.error().description();
    } catch (const std::exception &e) {
        qCInfo(lcMail).noquote() << "calendar: the AI read no event:" << userMessageOf(e);
    }
    co_return detectEvent(text, subject, now);
}

std::optional<QString> CalendarFromMessage::invitation(const CalendarDraft &draft, const QString &uid, const QString &organizerName,
                                                       const QString &organizerAddress, Date now)
{
    using namespace ICalendarWriter;
    const auto organizer = mailAddress(organizerAddress);
    // A line break inside the UID would start a new line of the object, so control characters go
    // before the emptiness and length checks.
    const QString cleanUID = withoutControls(uid).trimmed();
    if (!organizer || cleanUID.isEmpty() || cleanUID.size() > 1000)
        return std::nullopt;
    const CalendarContext c = CalendarContext::current();
    // The method here must agree with the one in the content type that invitationPart sets.
    QStringList lines = {QStringLiteral("BEGIN:VCALENDAR"), QStringLiteral("PRODID:-//Quillbox//Calendar//EN"), QStringLiteral("VERSION:2.0"),
                         QStringLiteral("CALSCALE:GREGORIAN"), QStringLiteral("METHOD:REQUEST"), QStringLiteral("BEGIN:VEVENT"),
                         QStringLiteral("UID:") + escapeText(cleanUID), QStringLiteral("DTSTAMP:") + utcStamp(now)};
    if (draft.isAllDay) {
        const Date first = c.startOfDay(draft.start);
        // DTEND is exclusive for dates, so the last day is moved on by one: an event on the 4th
        // alone gets DTSTART on the 4th and DTEND on the 5th. A draft whose end lies before its
        // start counts as one day.
        const Date last = c.startOfDay(std::max(draft.start, draft.end));
        const Date after = c.addingDays(last, 1).value_or(last);
        lines << QStringLiteral("DTSTART;VALUE=DATE:") + dateStamp(first) << QStringLiteral("DTEND;VALUE=DATE:") + dateStamp(after);
    } else {
        // A timed event lasts at least a minute: start and end both at 15:00 are sent as 15:00 to
        // 15:01.
        const Date end = draft.end > draft.start.addingSeconds(60) ? draft.end : draft.start.addingSeconds(60);
        lines << QStringLiteral("DTSTART:") + utcStamp(draft.start) << QStringLiteral("DTEND:") + utcStamp(end);
    }
    const QString title = text::trimmedWhitespaceAndNewlines(draft.title);
    lines << QStringLiteral("SUMMARY:") + escapeText(title.isEmpty() ? localized("New Event") : title);
    const QString location = text::trimmedWhitespaceAndNewlines(draft.location);
    if (!location.isEmpty())
        lines << QStringLiteral("LOCATION:") + escapeText(location);
    const QString notes = text::trimmedWhitespaceAndNewlines(draft.notes);
    QString url = text::trimmedWhitespaceAndNewlines(draft.url);
    // An address typed without a scheme is taken as a web address; link then decides whether the
    // result may be used at all.
    if (!url.isEmpty() && !url.contains(QLatin1String("://")))
        url.prepend(QStringLiteral("https://"));
    const auto safeURL = url.isEmpty() ? std::nullopt : link(url);
    QStringList description;
    if (!notes.isEmpty())
        description << notes;
    if (safeURL)
        description << *safeURL;
    // The link stands in the description as well as in its own property, so it can still be read
    // where a calendar shows only the description.
    if (!description.isEmpty())
        lines << QStringLiteral("DESCRIPTION:") + escapeText(description.join(QStringLiteral("\n\n")));
    if (safeURL)
        lines << QStringLiteral("URL:") + *safeURL;
    if (auto rule = calendarRepeat::rule(draft.repeatRule)) {
        QString endPart;
        // UNTIL has to be of the same kind as DTSTART: a date for all-day events, a UTC time for
        // timed ones. The timed form runs to 23:59:59 on the current zone's clock, so a 15:00
        // event on the last day is still included.
        if (draft.repeatEnd) {
            if (draft.isAllDay)
                endPart = QStringLiteral(";UNTIL=") + dateStamp(*draft.repeatEnd);
            else
                endPart = QStringLiteral(";UNTIL=") + utcStamp(c.nextTime(*draft.repeatEnd, QTime(23, 59, 59)).value_or(*draft.repeatEnd));
        }
        lines << QStringLiteral("RRULE:") + *rule + endPart;
    }
    const QString name = text::trimmedWhitespaceAndNewlines(organizerName);
    lines << QStringLiteral("ORGANIZER") + (name.isEmpty() ? QString() : QStringLiteral(";CN=") + quotedParameter(name)) + QStringLiteral(":mailto:")
            + *organizer;
    // A guest that isn't a valid address is left out without stopping the invitation, unlike an
    // invalid organizer.
    for (const QString &guest : draft.guests)
        if (auto a = mailAddress(guest))
            lines << QStringLiteral("ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:") + *a;
    lines << QStringLiteral("SEQUENCE:0") << QStringLiteral("STATUS:CONFIRMED") << QStringLiteral("TRANSP:OPAQUE") << QStringLiteral("END:VEVENT")
          << QStringLiteral("END:VCALENDAR");
    return object(lines);
}

OutgoingAttachment CalendarFromMessage::invitationPart(const QString &object)
{
    OutgoingAttachment a;
    a.filename = QStringLiteral("invite.ics");
    // Mail programs use the method parameter to recognise an invitation, and it has to match the
    // METHOD line of the object.
    a.mimeType = QStringLiteral("text/calendar; charset=UTF-8; method=REQUEST");
    a.data = object.toUtf8();
    return a;
}

// Writes the mail for people to read: the date line, then place and link where given, then the
// notes after a blank line. Guests are passed on as typed, without the address check of
// invitation.
CalendarMailto CalendarFromMessage::draft(const CalendarDraft &saved)
{
    const CalendarContext c = CalendarContext::current();
    CalendarMailto m;
    m.to = saved.guests;
    const QString title = text::trimmedWhitespaceAndNewlines(saved.title);
    m.subject = title.isEmpty() ? localized("New Event") : title;
    QString dateLine = calendarFormats::date(saved.start, calendarFormats::Template::fullDate, c);
    if (!saved.isAllDay) {
        QString zoneName = c.zone.displayName(QTimeZone::StandardTime, QTimeZone::ShortName, c.locale);
        // Not every zone has a short name, so its ID fills the brackets instead.
        if (zoneName.isEmpty())
            zoneName = QString::fromUtf8(c.zone.id());
        dateLine += QStringLiteral(", ") + calendarFormats::range(calendarFormats::time(saved.start, c), calendarFormats::time(saved.end, c))
            + QStringLiteral(" (") + zoneName + QLatin1Char(')');
    }
    QStringList lines{dateLine};
    for (const QString &part : {saved.location, saved.url}) {
        const QString t = text::trimmedWhitespaceAndNewlines(part);
        if (!t.isEmpty())
            lines << t;
    }
    const QString notes = text::trimmedWhitespaceAndNewlines(saved.notes);
    if (!notes.isEmpty())
        lines << QString() << notes;
    m.body = lines.join(QLatin1Char('\n'));
    return m;
}

} // namespace qb
