/*
 * Converts Date to and from the system clock, QDateTime and ISO text by way of seconds since 1970,
 * and caches the system time zone per thread.
 */
#include "platform/base/Date.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace qb {

QTimeZone systemZone()
{
    // One per thread, so that no lock is taken for it.
    thread_local QTimeZone zone;
    thread_local QByteArray tz;
    thread_local std::chrono::steady_clock::time_point readAt;
    const auto now = std::chrono::steady_clock::now();
    const QByteArray tzNow = qgetenv("TZ");
    // A changed TZ takes effect at once, other zone changes within a minute; the steady clock
    // keeps wall-clock jumps from stretching that.
    if (!zone.isValid() || tzNow != tz || now - readAt >= std::chrono::minutes(1)) {
        zone = QTimeZone::systemTimeZone();
        tz = tzNow;
        readAt = now;
    }
    return zone;
}

Date Date::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return fromSecondsSince1970(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9);
}

Date Date::fromDateTime(const QDateTime &dt)
{
    return fromSecondsSince1970(double(dt.toMSecsSinceEpoch()) / 1000.0);
}

QDateTime Date::toDateTime() const
{
    // Rounds to the nearest millisecond instead of truncating: 1.0006 s becomes 1001 ms, not 1000.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970() * 1000.0)), Qt::UTC);
}

QString Date::toISO8601() const { return toDateTime().toString(Qt::ISODate); }

std::optional<Date> Date::fromISO8601(const QString &text)
{
    auto dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!dt.isValid())
        return std::nullopt;
    return fromDateTime(dt);
}

} // namespace qb
