/*
 * Works out the moments offered for putting something off and names a chosen moment in words.
 * choices reads now on the zone's wall clock, decides by hour and weekday which entries apply, and
 * turns wall-clock times into instants through resolve, which copes with clock changes; nextOn
 * searches days for a weekday and uses resolve too. title compares calendar days in the same zone
 * and turns to monthAndDay for dates that a weekday name would not make clear.
 */
#include "mail/model/LaterDates.h"

#include "mail/model/Localized.h"
#include "platform/base/Text.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace qb {

namespace {

QDateTime local(Date d, const QTimeZone &zone) { return d.toDateTime().toTimeZone(zone); }

Date fromSeconds(qint64 secondsSince1970) { return Date::fromSecondsSince1970(double(secondsSince1970)); }

// The moment the wall clock of `zone` shows `time` on `date`. A time the clock
// skips gives the first moment after the gap; a time it shows twice, the first.
Date resolve(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    // The wanted wall-clock reading taken as if it were UTC; subtracting the zone's offset gives
    // the real instant.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    const auto offsetAt = [&](qint64 u) { return qint64(zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(u, Qt::UTC))); };
    // The right offset is not known beforehand, so those a day either side are tried too, which
    // covers a clock change near the wanted time.
    std::vector<qint64> offsets{offsetAt(wall - 86400), offsetAt(wall), offsetAt(wall + 86400)};
    std::optional<qint64> best;
    for (qint64 o : offsets) {
        const qint64 u = wall - o;
        // An offset counts only if it is in force at the instant it yields. Clocks going back from
        // +2 to +1 at 03:00 show 02:30 twice; both offsets pass, and the earlier instant, 00:30
        // UTC, is kept.
        if (offsetAt(u) == o && (!best || u < *best))
            best = u;
    }
    if (best)
        return fromSeconds(*best);
    // In a gap: the first instant whose wall clock is at or after the time.
    qint64 lo = wall - *std::max_element(offsets.begin(), offsets.end()) - 3600;
    qint64 hi = wall - *std::min_element(offsets.begin(), offsets.end()) + 3600;
    // Clocks going from +1 to +2 at 02:00 skip 02:30. The bisection then ends at 01:00 UTC, the
    // first instant reading 03:00. The hour added at either end keeps the answer inside the range.
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        if (mid + offsetAt(mid) >= wall)
            hi = mid;
        else
            lo = mid + 1;
    }
    return fromSeconds(lo);
}

// Sunday = 1 ... Saturday = 7.
int weekday(const QDate &d) { return d.dayOfWeek() % 7 + 1; }

std::optional<Date> nextOn(Date now, int wantedWeekday, QTime time, const QTimeZone &zone)
{
    const QDate today = local(now, zone).date();
    // Today counts while the time is still ahead; once it has passed, the same weekday comes up
    // again at i = 7.
    for (int i = 0; i <= 8; ++i) {
        const QDate d = today.addDays(i);
        if (weekday(d) != wantedWeekday)
            continue;
        const Date candidate = resolve(d, time, zone);
        if (candidate > now)
            return candidate;
    }
    return std::nullopt;
}

QString monthAndDay(const QDate &date, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icuLocale, status));
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
        icu::SimpleDateFormat format(pattern, icuLocale, status);
        if (U_SUCCESS(status)) {
            // Noon UTC is formatted in UTC, so no zone offset can move the date to a neighbouring
            // day.
            format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
            const UDate noon = double(QDateTime(date, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
            icu::UnicodeString out;
            format.format(noon, out);
            return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
        }
    }
    return locale.toString(date, QStringLiteral("MMM d"));
}

} // namespace

namespace LaterDates {

QList<Choice> choices(Date now, const LaterCalendar &calendar)
{
    const QTimeZone &zone = calendar.timeZone;
    const QDateTime here = local(now, zone);
    const int hour = here.time().hour();
    const QDate today = here.date();
    const QDate tomorrow = today.addDays(1);
    QList<Choice> out;

    if (hour <= 20) {
        // At 14:20 this gives 17:20 and then 18:00. At 20:30 it gives 23:30, which rounds up to
        // midnight and is dropped below.
        const Date later = now.addingSeconds(3 * 3600);
        const QDateTime l = local(later, zone);
        Date at = later;
        if (l.time().minute() != 0) {
            // The start of the following hour.
            const qint64 s = qint64(std::floor(later.secondsSince1970()));
            // Measured on the local clock, as some zones are offset from UTC by part of an hour.
            const qint64 intoHour = l.time().minute() * 60 + l.time().second();
            at = fromSeconds(s - intoHour + 3600);
        }
        // Late in the evening that moment is tomorrow: not "Later Today".
        if (local(at, zone).date() == today)
            out.append({localized("Later Today"), at});
    }
    if (hour <= 16)
        out.append({localized("This Evening"), resolve(today, QTime(18, 0), zone)});
    out.append({localized("Tomorrow Morning"), resolve(tomorrow, QTime(8, 0), zone)});
    const int wd = weekday(today);
    // Monday to Thursday; on Friday, Saturday is already tomorrow.
    if (wd >= 2 && wd <= 5) {
        if (auto saturday = nextOn(now, 7, QTime(9, 0), zone))
            out.append({localized("This Weekend"), *saturday});
    }
    if (auto monday = nextOn(now, 2, QTime(8, 0), zone)) {
        // On Sunday that Monday is tomorrow, and its 08:00 is already listed.
        if (local(*monday, zone).date() != tomorrow)
            out.append({localized("Next Week"), *monday});
    }
    return out;
}

QString title(Date date, Date now, const LaterCalendar &calendar)
{
    const QTimeZone &zone = calendar.timeZone;
    const QDateTime when = local(date, zone);
    const QDate today = local(now, zone).date();
    const QString time = text::shortTime(calendar.locale, when.time());
    if (when.date() == today)
        return localized("Today at %@", {time});
    if (when.date() == today.addDays(1))
        return localized("Tomorrow at %@", {time});
    const qint64 days = today.daysTo(when.date());
    // Seven days ahead would carry the same weekday name as today, so names stop at six; past
    // dates show month and day.
    const QString day = days >= 0 && days <= 6 ? calendar.locale.dayName(when.date().dayOfWeek(), QLocale::LongFormat)
                                               : monthAndDay(when.date(), calendar.locale);
    return localized("%@ at %@", "%@ at %@", "The placeholders are a day (“Saturday”, “Oct 21”) and a time.", {day, time});
}

} // namespace LaterDates

size_t qHash(const LaterDates::Choice &c, size_t seed)
{
    return qHashMulti(seed, c.title, c.date.secondsSinceReferenceDate());
}

} // namespace qb
