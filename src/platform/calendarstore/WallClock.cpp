#include "platform/calendarstore/WallClock.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace qb::wallclock {

namespace {

const QTimeZone &utcZone()
{
    static const QTimeZone utc = QTimeZone::utc();
    return utc;
}

int offsetAt(const QTimeZone &zone, qint64 utcSeconds)
{
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, utcZone()));
}

} // namespace

std::optional<Date> instant(QDate date, QTime time, const QTimeZone &zone)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return std::nullopt;
    // The reading as if it were UTC; the true instant lies within a day of it.
    const QDateTime naiveUtc(date, time, utcZone());
    if (!naiveUtc.isValid())
        return std::nullopt;
    const qint64 naive = naiveUtc.toSecsSinceEpoch();
    const double fraction = time.msec() / 1000.0;
    // Far from any clock change (the usual case) one offset holds for the whole reach.
    const int before = offsetAt(zone, naive - 2 * 86400), after = offsetAt(zone, naive + 2 * 86400);
    if (before == after && offsetAt(zone, naive) == before)
        return Date::fromSecondsSince1970(double(naive - before) + fraction);
    const int around[] = {offsetAt(zone, naive - 2 * 86400), offsetAt(zone, naive), offsetAt(zone, naive + 2 * 86400),
                          offsetAt(zone, naive - 86400), offsetAt(zone, naive + 86400)};
    std::optional<qint64> best;
    int largest = around[0];
    for (int o : around) {
        largest = std::max(largest, o);
        const qint64 t = naive - o;
        if (offsetAt(zone, t) == o && (!best || t < *best))
            best = t;
    }
    if (!best) // in a gap: the offset before it is the one in force earlier
        best = naive - offsetAt(zone, naive - largest - 1);
    return Date::fromSecondsSince1970(double(*best) + fraction);
}

QDateTime reading(Date instant, const QTimeZone &zone)
{
    const double s = instant.secondsSince1970();
    const qint64 whole = qint64(std::floor(s));
    QDateTime utc = QDateTime::fromSecsSinceEpoch(whole, utcZone());
    return utc.toTimeZone(zone);
}

Date startOfDay(Date instant, const QTimeZone &zone)
{
    const QDate day = reading(instant, zone).date();
    return wallclock::instant(day, QTime(0, 0), zone).value_or(instant);
}

std::optional<QTimeZone> zoneNamed(const QString &identifier)
{
    const QString id = identifier.trimmed();
    if (id.isEmpty())
        return std::nullopt;
    auto known = [](const QString &name) -> std::optional<QTimeZone> {
        if (name.isEmpty() || name.contains(QLatin1Char(' ')))
            return std::nullopt;
        const QByteArray bytes = name.toUtf8();
        if (!QTimeZone::isTimeZoneIdAvailable(bytes))
            return std::nullopt;
        QTimeZone zone(bytes);
        return zone.isValid() ? std::optional<QTimeZone>(zone) : std::nullopt;
    };
    if (id == QLatin1String("UTC") || id == QLatin1String("Z"))
        return QTimeZone::utc();
    if (auto z = known(id))
        return z;
    const QStringList pieces = id.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() >= 4)
        if (auto z = known(pieces.mid(pieces.size() - 3).join(QLatin1Char('/'))))
            return z;
    if (pieces.size() >= 3)
        if (auto z = known(pieces.mid(pieces.size() - 2).join(QLatin1Char('/'))))
            return z;
    // Outlook and Exchange name zones as Windows does ("W. Europe Standard Time").
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id.toUtf8());
    if (!iana.isEmpty())
        return known(QString::fromUtf8(iana));
    return std::nullopt;
}

} // namespace qb::wallclock
