#include "organizer/ListDate.h"

#include "platform/base/Text.h"

namespace qb {

QString listDateText(Date date, Date now, const QTimeZone &zone, const QLocale &locale)
{
    const QDateTime when = date.toDateTime().toTimeZone(zone);
    const QDateTime today = now.toDateTime().toTimeZone(zone);
    if (when.date() == today.date())
        return text::shortTime(locale, when.time());
    // The locale's long date tells whether the month comes before the day
    // of the month ("d" or "dd"; "ddd" and "dddd" name the weekday).
    const QString longFormat = locale.dateFormat(QLocale::LongFormat);
    qsizetype month = -1, day = -1;
    for (qsizetype i = 0; i < longFormat.size();) {
        qsizetype j = i;
        while (j < longFormat.size() && longFormat[j] == longFormat[i])
            ++j;
        if (longFormat[i] == QLatin1Char('M') && month < 0)
            month = i;
        if (longFormat[i] == QLatin1Char('d') && j - i <= 2 && day < 0)
            day = i;
        i = j;
    }
    const bool monthFirst = month >= 0 && day >= 0 && month < day;
    if (when.date().year() == today.date().year())
        return locale.toString(when.date(), monthFirst ? QStringLiteral("MMM d") : QStringLiteral("d MMM"));
    return locale.toString(when.date(), monthFirst ? QStringLiteral("MMM d, yyyy") : QStringLiteral("d MMM yyyy"));
}

} // namespace qb
