/*
 * Turns dates, times and lists into text for the locale of a CalendarContext. The context first
 * gives the day or time of day for a Date, and its locale then formats that with a pattern chosen
 * here. QLocale keeps the order of a custom pattern as written, so the order of day and month and
 * the choice of a 12-hour clock are read from the locale's own short formats. Ranges and ordinals
 * use no locale.
 */
#include "calendar/CalendarFormats.h"

#include "mail/model/Localized.h"

#include <QRegularExpression>

namespace qb::calendarFormats {

// Compares where the first M and d stand in the short date format: "M/d/yy" gives 0 < 2, true;
// "dd/MM/yyyy" gives 3 and 0, false. A year-first "yyyy-MM-dd" counts as month first too.
bool monthFirst(const QLocale &locale)
{
    const QString f = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype m = f.indexOf(QLatin1Char('M'));
    const qsizetype d = f.indexOf(QLatin1Char('d'));
    return m >= 0 && d >= 0 && m < d;
}

bool uses12Hours(const QLocale &locale)
{
    const QString f = locale.timeFormat(QLocale::ShortFormat);
    return f.contains(QLatin1String("AP"), Qt::CaseInsensitive);
}

QString date(Date d, Template t, const CalendarContext &calendar)
{
    const QDate day = calendar.dayOf(d);
    const QLocale &l = calendar.locale;
    const bool mf = monthFirst(l);
    // With no default case, a compiler that checks enum switches can report a new Template that
    // has no pattern.
    switch (t) {
    case Template::monthDay: return l.toString(day, mf ? QStringLiteral("MMM d") : QStringLiteral("d MMM"));
    case Template::monthDayYear: return l.toString(day, mf ? QStringLiteral("MMM d, yyyy") : QStringLiteral("d MMM yyyy"));
    case Template::weekdayMonthDay: return l.toString(day, mf ? QStringLiteral("dddd, MMMM d") : QStringLiteral("dddd d MMMM"));
    case Template::weekdayMonthDayYear:
        return l.toString(day, mf ? QStringLiteral("dddd, MMMM d, yyyy") : QStringLiteral("dddd d MMMM yyyy"));
    case Template::shortWeekdayMonthDay: return l.toString(day, mf ? QStringLiteral("ddd, MMM d") : QStringLiteral("ddd d MMM"));
    case Template::shortWeekdayMonthDayYear:
        return l.toString(day, mf ? QStringLiteral("ddd, MMM d, yyyy") : QStringLiteral("ddd d MMM yyyy"));
    case Template::fullMonthDay: return l.toString(day, mf ? QStringLiteral("MMMM d") : QStringLiteral("d MMMM"));
    case Template::fullDate: return l.toString(day, mf ? QStringLiteral("dddd, MMMM d, yyyy") : QStringLiteral("dddd d MMMM yyyy"));
    case Template::abbreviatedDate: return l.toString(day, mf ? QStringLiteral("ddd, MMM d, yyyy") : QStringLiteral("ddd d MMM yyyy"));
    case Template::mediumDate: return l.toString(day, mf ? QStringLiteral("MMM d, yyyy") : QStringLiteral("d MMM yyyy"));
    case Template::monthYear: return l.toString(day, QStringLiteral("MMMM yyyy"));
    case Template::dayMonthYear: return l.toString(day, mf ? QStringLiteral("MMMM d, yyyy") : QStringLiteral("d MMMM yyyy"));
    case Template::shortMonth: return l.toString(day, QStringLiteral("MMM"));
    case Template::day: return l.toString(day, QStringLiteral("d"));
    }
    return {};
}

QString time(Date d, const CalendarContext &calendar)
{
    // Hours and minutes: some locales' short form (the C locale's) has seconds too.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    QString format = calendar.locale.timeFormat(QLocale::ShortFormat);
    // The separator goes with the seconds, so "HH:mm:ss" becomes "HH:mm" and "h:mm:ss AP" becomes
    // "h:mm AP".
    format.remove(seconds);
    return calendar.locale.toString(calendar.timeOf(d), format.trimmed());
}

QString hour(Date d, const CalendarContext &calendar)
{
    const QTime t = calendar.timeOf(d);
    // The AP in the pattern is what makes h count to 12: 15:00 gives "3 PM", or "15" with H.
    return calendar.locale.toString(t, uses12Hours(calendar.locale) ? QStringLiteral("h AP") : QStringLiteral("H"));
}

QString range(const QString &from, const QString &to) { return from + QStringLiteral(" \u2013 ") + to; }

QString list(const QStringList &items, const CalendarContext &calendar)
{
    if (items.isEmpty())
        return {};
    const QString joined = calendar.locale.createSeparatedList(items);
    // Falls back to plain commas when the locale yields no joined text.
    return joined.isEmpty() ? items.join(QStringLiteral(", ")) : joined;
}

QString ordinal(int day)
{
    const int tens = day % 100;
    const char *suffix = "th";
    // 11 to 13 keep "th" whatever their last digit: 12 gives "12th", but 22 gives "22nd".
    if (tens < 11 || tens > 13) {
        switch (day % 10) {
        case 1: suffix = "st"; break;
        case 2: suffix = "nd"; break;
        case 3: suffix = "rd"; break;
        default: break;
        }
    }
    return QString::number(day) + QLatin1String(suffix);
}

} // namespace qb::calendarFormats
