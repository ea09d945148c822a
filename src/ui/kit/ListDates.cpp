#include "ui/kit/ListDates.h"

#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QThreadPool>
#include <QTimeZone>
#include <memory>
#include <unicode/dtptngen.h>

namespace qb {

namespace {

QDateTime local(Date date, const LaterCalendar &calendar)
{
    return date.toDateTime().toTimeZone(calendar.timeZone);
}

// The first day of the week in the calendar's locale, as a date at or before `day`.
QDate weekStart(QDate day, const QLocale &locale)
{
    const int first = int(locale.firstDayOfWeek());
    const int back = (day.dayOfWeek() - first + 7) % 7;
    return day.addDays(-back);
}

// Whole days from `from` to `to` (`from` not later) as the local clock counts
// them: the days that can be added to `from`, keeping its time of day, without
// passing `to`. A day of 23 or 25 hours counts as one.
qint64 wholeDays(const QDateTime &from, const QDateTime &to, const QTimeZone &zone)
{
    qint64 days = from.date().daysTo(to.date());
    if (days > 0 && QDateTime(from.date().addDays(days), from.time(), zone) > to)
        --days;
    return days;
}

// An ICU date pattern as a QLocale format: a year of one letter (ICU's
// whole year) is written out in four digits; quoted text stays quoted.
QString qtFormatOf(const QString &pattern)
{
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end + 1;
            out += pattern.mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        out += c == u'y' && run != 2 ? QStringLiteral("yyyy") : pattern.mid(i, run);
        i += run;
    }
    return out;
}

} // namespace

QString localizedDateFormat(const QLocale &locale, const QString &skeleton)
{
    static QMutex mutex;
    static QHash<QString, QString> formats;
    const QString name = locale.name();
    const QString key = name + QLatin1Char(' ') + skeleton;
    const QMutexLocker lock(&mutex);
    if (const auto it = formats.constFind(key); it != formats.constEnd())
        return *it;
    QString format;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(name.toUtf8().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern =
            generator->getBestPattern(icu::UnicodeString(reinterpret_cast<const UChar *>(skeleton.utf16()), int32_t(skeleton.size())), status);
        if (U_SUCCESS(status))
            format = qtFormatOf(QString(reinterpret_cast<const QChar *>(pattern.getBuffer()), pattern.length()));
    }
    if (format.isEmpty()) {
        // Qt's short date, whose year has two digits, with the whole year.
        format = locale.dateFormat(QLocale::ShortFormat);
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    formats.insert(key, format);
    return format;
}

namespace {

// The locale's numeric date with the whole year ("12/15/2026" in US English,
// "15.12.2026" in German), worked out once per locale, since every row of a
// list asks.
QString numericDateFormat(const QLocale &locale)
{
    return localizedDateFormat(locale, QStringLiteral("yMd"));
}

} // namespace

void readDateFormatAhead()
{
    longJobs().start([locale = QLocale()] { numericDateFormat(locale); });
}

QString listDateText(Date date, Date now, const LaterCalendar &calendar)
{
    const QDateTime d = local(date, calendar);
    const QDateTime n = local(now, calendar);
    if (d.date() == n.date()) {
        // The locale's short time, never with seconds.
        QString format = calendar.locale.timeFormat(QLocale::ShortFormat);
        format.remove(QStringLiteral(":ss"));
        return calendar.locale.toString(d.time(), format);
    }
    const QDate yesterday = n.date().addDays(-1);
    if (yesterday.isValid() && d.date() == yesterday)
        return QCoreApplication::translate("ListDates", "Yesterday");
    // Whole calendar days between the two, counted on the local clock, so a
    // daylight-saving change moves no date across the week's edge; a date
    // ahead gives none here.
    if (date <= now && wholeDays(d, n, calendar.timeZone) < 7)
        return calendar.locale.dayName(d.date().dayOfWeek(), QLocale::LongFormat);
    return calendar.locale.toString(d.date(), numericDateFormat(calendar.locale));
}

QString listDateText(Date date)
{
    return listDateText(date, Date::now());
}

QString title(MailDateGroup group)
{
    switch (group) {
    case MailDateGroup::today: return QCoreApplication::translate("ListDates", "Today");
    case MailDateGroup::yesterday: return QCoreApplication::translate("ListDates", "Yesterday");
    case MailDateGroup::thisWeek: return QCoreApplication::translate("ListDates", "This Week");
    case MailDateGroup::lastWeek: return QCoreApplication::translate("ListDates", "Last Week");
    case MailDateGroup::thisMonth: return QCoreApplication::translate("ListDates", "This Month");
    case MailDateGroup::lastMonth: return QCoreApplication::translate("ListDates", "Last Month");
    case MailDateGroup::older: return QCoreApplication::translate("ListDates", "Older");
    }
    return {};
}

DateGroups::DateGroups(Date now, const LaterCalendar &calendar)
{
    const QDateTime n = local(now, calendar);
    const QDate today = n.date();
    const QDate week = weekStart(today, calendar.locale);
    const QDate monthStart(today.year(), today.month(), 1);
    // Group starts, newest first, each as a local midnight.
    const auto startOf = [&](QDate day) { return Date::fromDateTime(QDateTime(day, QTime(0, 0), calendar.timeZone)); };
    m_starts = {{
        {MailDateGroup::today, startOf(today)},
        {MailDateGroup::yesterday, startOf(today.addDays(-1))},
        {MailDateGroup::thisWeek, startOf(week)},
        {MailDateGroup::lastWeek, startOf(week.addDays(-7))},
        {MailDateGroup::thisMonth, startOf(monthStart)},
        {MailDateGroup::lastMonth, startOf(monthStart.addMonths(-1))},
    }};
}

QList<std::optional<MailDateGroup>> dateHeadings(const QList<Date> &dates, Date now, const LaterCalendar &calendar)
{
    QList<std::optional<MailDateGroup>> out(dates.size());
    placeHeadings(dates.size(), DateGroups(now, calendar), [&](qsizetype i) { return dates[i]; },
                  [&](qsizetype i, MailDateGroup g) { out[i] = g; });
    return out;
}

} // namespace qb
