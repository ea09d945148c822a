/*
 * Turns an invitation and one of its events into the texts a summary shows. make() is the entry:
 * it settles the kind, then fills title, date, repetition, place and organizer, each through a
 * helper that can also be called alone. The calendar context passed along supplies the locale and
 * the day boundaries, so dates and weekdays are read the same way throughout. Weekdays are
 * numbered from 1 for Sunday to 7 for Saturday, unlike Qt's, and are converted where the two meet.
 * Optional parts stay unset when there is nothing to say.
 */
#include "calendar/InviteSummary.h"

#include "calendar/CalendarFormats.h"
#include "mail/model/Localized.h"
#include "mail/text/ContactNames.h"
#include "platform/base/Text.h"

#include <QRegularExpression>
#include <QSet>

namespace qb {

using calendarFormats::Template;

// Describes the first guest who has actually answered. If none has, the first attendee is named
// with the neutral "replied".
QString InviteSummary::describe(const CalendarEvent &event)
{
    if (event.attendees.isEmpty())
        return localized("A reply to the invitation.");
    const CalendarEvent::Attendee *chosen = &event.attendees.first();
    for (const auto &a : event.attendees)
        if (a.participation && *a.participation != CalendarEvent::Participation::needsAction) {
            chosen = &a;
            break;
        }
    // The name from the user's contacts comes first, then the one in the invitation, then the bare
    // address.
    QString name = ContactNames::name(chosen->address.email).value_or(QString());
    if (name.isEmpty())
        name = chosen->address.name.isEmpty() ? chosen->address.email : chosen->address.name;
    const char *comment = "A guest's answer to an invitation.";
    // A guest without a stated participation is treated as one who still needs to act, and both
    // reach the general sentence after the switch.
    switch (chosen->participation.value_or(CalendarEvent::Participation::needsAction)) {
    case CalendarEvent::Participation::accepted: return localized("%@ accepted.", "%@ accepted.", comment, {name});
    case CalendarEvent::Participation::declined: return localized("%@ declined.", "%@ declined.", comment, {name});
    case CalendarEvent::Participation::tentative: return localized("%@ might attend.", "%@ might attend.", comment, {name});
    case CalendarEvent::Participation::delegated:
        return localized("%@ passed the invitation on.", "%@ passed the invitation on.", comment, {name});
    case CalendarEvent::Participation::needsAction: break;
    }
    return localized("%@ replied.", "%@ replied.", comment, {name});
}

// Takes the first attendee as the one proposing, whatever participation is given.
QString InviteSummary::proposal(const CalendarEvent &event)
{
    if (event.attendees.isEmpty())
        return localized("A guest proposed another time.");
    const MailAddress &guest = event.attendees.first().address;
    QString name = ContactNames::name(guest.email).value_or(QString());
    if (name.isEmpty())
        name = guest.name.isEmpty() ? guest.email : guest.name;
    return localized("%@ proposed another time.", {name});
}

QString InviteSummary::dateText(const CalendarEvent &event, const CalendarContext &calendar, Date now)
{
    // The year appears only when the event starts in another year than now. Both years are taken
    // in the calendar's zone, which matters around New Year.
    const bool otherYear = calendar.dayOf(event.start).year() != calendar.dayOf(now).year();
    if (event.isAllDay) {
        // The end of an all-day event is the day after its last. From March 3 to March 4 the last
        // day is March 3 and one date is shown; with an end of March 6 it reads March 3 to March
        // 5. If the subtraction fails, the start stands in.
        const Date last = calendar.addingDays(event.end, -1).value_or(event.start);
        QString date;
        if (!(last > event.start))
            date = calendarFormats::date(event.start, otherYear ? Template::weekdayMonthDayYear : Template::weekdayMonthDay, calendar);
        else
            date = calendarFormats::range(calendarFormats::date(event.start, otherYear ? Template::monthDayYear : Template::monthDay, calendar),
                                          calendarFormats::date(last, otherYear ? Template::monthDayYear : Template::monthDay, calendar));
        return localized("%@ \u00b7 All day", "%@ \u00b7 All day", "The placeholder is a date, or a range of dates.", {date});
    }
    const QString day = calendarFormats::date(event.start, otherYear ? Template::weekdayMonthDayYear : Template::weekdayMonthDay, calendar);
    const QString separator = QStringLiteral(" \u00b7 ");
    // An event with no length, or an end before its start, shows its start time alone.
    if (!(event.end > event.start))
        return day + separator + calendarFormats::time(event.start, calendar);
    if (calendar.sameDay(event.start, event.end))
        return day + separator + calendarFormats::range(calendarFormats::time(event.start, calendar), calendarFormats::time(event.end, calendar));
    // A late evening still belongs to the day it began. 22:00 to 02:00 lasts 14400 seconds and
    // ends at hour 2, so it gets one date. An end at 05:59 still qualifies; one at 06:00 gets both
    // dates.
    if (event.end.secondsSince(event.start) < 43200 && calendar.timeOf(event.end).hour() <= 5)
        return day + separator + calendarFormats::range(calendarFormats::time(event.start, calendar), calendarFormats::time(event.end, calendar));
    // Two dates and two times share the line, so the weekday is shortened.
    const Template t = otherYear ? Template::shortWeekdayMonthDayYear : Template::shortWeekdayMonthDay;
    return calendarFormats::range(calendarFormats::date(event.start, t, calendar) + QLatin1Char(' ') + calendarFormats::time(event.start, calendar),
                                  calendarFormats::date(event.end, t, calendar) + QLatin1Char(' ') + calendarFormats::time(event.end, calendar));
}

QString InviteSummary::weekdayName(int weekday, const CalendarContext &calendar)
{
    if (weekday < 1 || weekday > 7)
        return {};
    // Qt counts from Monday as 1 to Sunday as 7: Sunday goes from 1 to 7, Monday from 2 to 1,
    // Saturday from 7 to 6.
    const int qtDay = weekday == 1 ? 7 : weekday - 1;
    return calendar.locale.standaloneDayName(qtDay, QLocale::LongFormat);
}

// Common positions have a whole phrase to look up; the others are put together from a number and
// the weekday's name.
QString InviteSummary::weekdayOfMonth(int ordinal, int weekday, const CalendarContext &calendar)
{
    static const char *const words[] = {"first", "second", "third", "fourth", "fifth"};
    static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    if (weekday >= 1 && weekday <= 7) {
        QString word;
        if (ordinal >= 1 && ordinal <= 5)
            word = QLatin1String(words[ordinal - 1]);
        else if (ordinal == -1)
            word = QStringLiteral("last");
        else if (ordinal == -2)
            word = QStringLiteral("second to last");
        if (!word.isEmpty()) {
            // The English phrase is itself the key, so a translation can inflect position and
            // weekday together. Ordinal 2 with weekday 3 looks up "the second Tuesday".
            const QString phrase = QStringLiteral("the ") + word + QLatin1Char(' ') + QLatin1String(names[weekday - 1]);
            const QByteArray key = phrase.toUtf8();
            return localized(key.constData(), key.constData());
        }
    }
    // Reached for positions beyond the fifth, as a yearly rule can have, and for those before the
    // second to last. The sign is dropped for the latter: -5 is written as the 5th to last.
    if (ordinal > 0)
        return localized("the %lldth %@", {QString::number(ordinal), weekdayName(weekday, calendar)});
    return localized("the %lldth to last %@", {QString::number(-ordinal), weekdayName(weekday, calendar)});
}

QString InviteSummary::dayOfMonth(int day, const CalendarContext &calendar)
{
    // Ordinals are formed only for English and the C locale; other languages get a translatable
    // pattern around the plain number.
    if (!calendar.locale.name().startsWith(QLatin1String("en")) && calendar.locale.language() != QLocale::C)
        return localized("%lld (a day of the month)", {QString::number(day)});
    return calendarFormats::ordinal(day);
}

// Builds the sentence from frequency and interval first, then adds the limit. Each case words an
// interval of 1 separately, because "every week" and "every 2 weeks" need different sentences.
QString InviteSummary::repeatText(const RecurrenceRule &rule, Date start, const CalendarContext &calendar)
{
    const QSet<int> working{2, 3, 4, 5, 6};
    // Converts Qt's weekday: Sunday is 7, and 7 % 7 + 1 gives 1; Monday is 1 and gives 2.
    const int startWeekday = calendar.dayOf(start).dayOfWeek() % 7 + 1;
    const QString interval = QString::number(rule.interval);
    QString s;
    // Finds which occurrence of a single weekday is meant. The second Tuesday can come as a day
    // with ordinal 2 or as a plain Tuesday with set position 2; the day's own ordinal wins. With
    // several days there is no single position, and the result is none.
    auto dayOrdinal = [&]() -> std::optional<int> {
        if (rule.days.size() != 1)
            return std::nullopt;
        if (rule.days.first().ordinal)
            return rule.days.first().ordinal;
        if (!rule.setPositions.isEmpty())
            return rule.setPositions.first();
        return std::nullopt;
    };
    switch (rule.frequency) {
    case RecurrenceRule::Frequency::daily: {
        QSet<int> days;
        bool ordinals = false;
        for (const auto &d : rule.days) {
            days.insert(d.weekday);
            ordinals = ordinals || d.ordinal.has_value();
        }
        // Reads as every weekday only when the days are exactly Monday to Friday and none carries
        // an ordinal.
        if (rule.interval == 1)
            s = days == working && !ordinals ? localized("Every weekday") : localized("Every day");
        else
            s = localized("Every %lld days", {interval});
        break;
    }
    case RecurrenceRule::Frequency::weekly: {
        QList<int> days;
        for (const auto &d : rule.days)
            if (!days.contains(d.weekday))
                days.append(d.weekday);
        // A weekly rule that names no day repeats on the weekday it starts on.
        if (days.isEmpty())
            days = {startWeekday};
        // Puts Monday first for the list: Monday 2 maps to 0, Saturday 7 to 5 and Sunday 1 to 6.
        std::sort(days.begin(), days.end(), [](int a, int b) { return (a + 5) % 7 < (b + 5) % 7; });
        if (rule.interval == 1 && QSet<int>(days.begin(), days.end()) == working) {
            s = localized("Every weekday");
            break;
        }
        QStringList names;
        for (int d : days)
            names << weekdayName(d, calendar);
        const QString list = calendarFormats::list(names, calendar);
        if (rule.interval == 1)
            s = localized("Every week on %@", "Every week on %@", "The placeholder is a weekday, or a list of them: \u201cMonday and Thursday\u201d.", {list});
        else
            s = localized("Every %lld weeks on %@", "Every %lld weeks on %@",
                          "The second placeholder is a weekday, or a list of them: \u201cMonday and Thursday\u201d.", {interval, list});
        break;
    }
    case RecurrenceRule::Frequency::monthly: {
        // A position within the month takes precedence over month days, which are then not
        // mentioned.
        if (const auto ordinal = dayOrdinal()) {
            const QString phrase = weekdayOfMonth(*ordinal, rule.days.first().weekday, calendar);
            if (rule.interval == 1)
                s = localized("Every month on %@", "Every month on %@", "The placeholder is a weekday of the month: \u201cthe second Tuesday\u201d.", {phrase});
            else
                s = localized("Every %lld months on %@", "Every %lld months on %@",
                              "The second placeholder is a weekday of the month: \u201cthe second Tuesday\u201d.", {interval, phrase});
            break;
        }
        QStringList texts;
        for (int md : rule.monthDays)
            texts << (md == -1 ? localized("last day", "last day", "Of the month, in a list of days: \u201cEvery month on the 15th and last day\u201d.")
                               : dayOfMonth(md, calendar));
        // Without month days the rule repeats on the day of the month it starts on.
        if (texts.isEmpty())
            texts << dayOfMonth(calendar.dayOf(start).day(), calendar);
        const QString list = calendarFormats::list(texts, calendar);
        if (rule.interval == 1)
            s = localized("Every month on the %@", "Every month on the %@",
                          "The placeholder is a day of the month, or a list of them: \u201c15th\u201d, \u201c1st and last day\u201d.", {list});
        else
            s = localized("Every %lld months on the %@", "Every %lld months on the %@",
                          "The second placeholder is a day of the month, or a list of them: \u201c15th\u201d, \u201c1st and last day\u201d.",
                          {interval, list});
        break;
    }
    case RecurrenceRule::Frequency::yearly: {
        const QDate startDay = calendar.dayOf(start);
        const int month = rule.months.isEmpty() ? startDay.month() : rule.months.first();
        const auto ordinal = dayOrdinal();
        // The month is used to look up a name, so one outside 1 to 12 goes on to the plain date
        // below, where it is clamped.
        if (ordinal && month >= 1 && month <= 12) {
            const QString phrase = weekdayOfMonth(*ordinal, rule.days.first().weekday, calendar);
            const QString monthName = calendar.locale.standaloneMonthName(month, QLocale::LongFormat);
            if (rule.interval == 1)
                s = localized("Every year on %@ of %@", "Every year on %@ of %@",
                              "The placeholders are a weekday of the month (\u201cthe last Sunday\u201d) and the month.", {phrase, monthName});
            else
                s = localized("Every %lld years on %@ of %@", "Every %lld years on %@ of %@",
                              "The second and third placeholders are a weekday of the month (\u201cthe last Sunday\u201d) and the month.",
                              {interval, phrase, monthName});
            break;
        }
        // A day counted from the month's end (BYMONTHDAY=-1) is that many days before its close.
        int day = rule.monthDays.isEmpty() ? startDay.day() : rule.monthDays.first();
        // The first of the month always exists, so the month's length can be asked of it before
        // the day is known.
        QDate date(startDay.year(), std::clamp(month, 1, 12), 1);
        // In October, -1 gives 31 - 1 + 1 = 31; in April, -3 gives 30 - 3 + 1 = 28.
        if (day < 0)
            day = date.daysInMonth() + day + 1;
        // Keeps the date valid, since an invalid one would print as nothing: day 31 in a month of
        // 30 becomes 30, and a count reaching back past the first becomes 1.
        day = std::clamp(day, 1, date.daysInMonth());
        date = QDate(startDay.year(), date.month(), day);
        // Only day and month are printed; the year in the date comes from the start and serves to
        // settle the month's length.
        const QString text = calendar.locale.toString(date, calendarFormats::monthFirst(calendar.locale) ? QStringLiteral("MMMM d") : QStringLiteral("d MMMM"));
        if (rule.interval == 1)
            s = localized("Every year on %@", "Every year on %@", "The placeholder is a day of the year: \u201cOctober 20\u201d.", {text});
        else
            s = localized("Every %lld years on %@", "Every %lld years on %@", "The second placeholder is a day of the year: \u201cOctober 20\u201d.",
                          {interval, text});
        break;
    }
    }
    // The count is looked at first, so a rule that also has an end date shows only the count.
    if (rule.count) {
        if (*rule.count == 1)
            return localized("%@, once", "%@, once", "The placeholder is how an event repeats: \u201cEvery week on Tuesday\u201d.", {s});
        return localized("%@, %lld times", "%@, %lld times", "The first placeholder is how an event repeats: \u201cEvery week on Tuesday\u201d.",
                         {s, QString::number(*rule.count)});
    }
    if (rule.until)
        return localized("%@, until %@", "%@, until %@",
                         "The first placeholder is how an event repeats (\u201cEvery week on Tuesday\u201d), the second a date.",
                         {s, calendarFormats::date(*rule.until, Template::mediumDate, calendar)});
    return s;
}

// Gives the location as it stands when there is no meeting link. With one, whatever merely repeats
// the meeting is taken out, and none is returned when no real place remains.
std::optional<QString> InviteSummary::place(const std::optional<QString> &location, const std::optional<MeetingLink> &meeting)
{
    if (!location)
        return std::nullopt;
    QString t = text::trimmedWhitespaceAndNewlines(*location);
    if (t.isEmpty())
        return std::nullopt;
    if (!meeting)
        return t;
    // A match runs to the next white space, so a comma directly after a link goes with it.
    static const QRegularExpression web(QStringLiteral("https?://\\S+"));
    t.remove(web);
    static const QString edges = QStringLiteral(",;-|");
    // Trimming white space can bare a separator and the other way round, so both steps repeat
    // until nothing changes. "; - Room 4 ," first becomes " - Room 4 ", then " Room 4", then "Room
    // 4". Each further pass needs a shorter text, so the loop ends.
    auto strip = [&](QString s) {
        for (;;) {
            const QString before = s;
            s = text::trimmedWhitespaceAndNewlines(s);
            while (!s.isEmpty() && edges.contains(s.front()))
                s.remove(0, 1);
            while (!s.isEmpty() && edges.contains(s.back()))
                s.chop(1);
            if (s == before)
                return s;
        }
    };
    t = strip(t);
    // Text that names the meeting's service is dropped whole, as the meeting is shown by itself.
    if (t.isEmpty() || t.contains(meeting->service, Qt::CaseInsensitive))
        return std::nullopt;
    return t;
}

InviteSummary InviteSummary::make(const CalendarInvite &invite, const CalendarEvent &event, const CalendarContext &calendar, Date now)
{
    InviteSummary s;
    // Cancellation is tested before the method, so a cancelled invitation is shown as such
    // whatever its method. When no branch applies, the kind keeps its default.
    if (invite.isCancelled()) {
        s.kind = Kind::cancellation;
    } else if (invite.method == CalendarInvite::Method::reply) {
        s.kind = Kind::reply;
        s.replyText = describe(event);
    } else if (invite.method == CalendarInvite::Method::counter) {
        s.kind = Kind::reply;
        s.replyText = proposal(event);
    }
    s.title = event.summary.isEmpty() ? localized("(No Title)") : event.summary;
    // Short month names end in a period in some languages; the periods are stripped before the
    // name is put in capitals.
    QString month = calendarFormats::date(event.start, Template::shortMonth, calendar);
    while (month.startsWith(QLatin1Char('.')))
        month.remove(0, 1);
    while (month.endsWith(QLatin1Char('.')))
        month.chop(1);
    // The locale does the conversion because capitals depend on the language: Turkish turns i into
    // a dotted capital.
    s.month = calendar.locale.toUpper(month);
    s.day = calendarFormats::date(event.start, Template::day, calendar);
    s.when = dateText(event, calendar, now);
    // A rule that could be read is put into words; one that couldn't is quoted, cut to 60
    // characters because its text comes from the mail and may be long.
    if (event.recurrence)
        s.recurrence = repeatText(*event.recurrence, event.start, calendar);
    else if (event.unreadRule)
        s.recurrence = localized("Repeats in a way the calendar can't read (%@): only its first time is shown.",
                                 {event.unreadRule->left(60)});
    // One further event has a sentence of its own for the singular. With none, the field stays
    // unset.
    if (invite.otherEvents == 1)
        s.leftOut = localized("The file holds 1 more event, which isn't shown or added.");
    else if (invite.otherEvents > 1)
        s.leftOut = localized("The file holds %lld more events, which aren't shown or added.", {QString::number(invite.otherEvents)});
    s.location = place(event.location, event.meeting);
    s.meeting = event.meeting;
    if (event.organizer) {
        QString name = ContactNames::name(event.organizer->email).value_or(QString());
        if (name.isEmpty())
            name = event.organizer->name.isEmpty() ? event.organizer->email : event.organizer->name;
        s.organizer = name;
        // The address is added only when it says more than the name. If the name fell back to the
        // address, the two are equal and it isn't shown twice.
        if (!event.organizer->email.isEmpty() && name.compare(event.organizer->email, Qt::CaseInsensitive) != 0)
            s.organizerAddress = event.organizer->email;
    }
    return s;
}

} // namespace qb
