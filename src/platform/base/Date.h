#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QTimeZone>
#include <compare>

namespace qb {

// The system's time zone, read again at most once a minute: asking the
// system looks at three files each time, and every date shown asks.
QTimeZone systemZone();

// A point in time as seconds since 2001-01-01 00:00:00 UTC, kept as a double
// so that a date read from a stored or synced record is written back bit for
// bit (QDateTime keeps only milliseconds).
class Date {
public:
    static constexpr double secondsFrom1970To2001 = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : m_seconds(secondsSinceReferenceDate) {}

    static Date now();
    static Date fromDateTime(const QDateTime &dt);
    static constexpr Date fromSecondsSince1970(double s) { return Date(s - secondsFrom1970To2001); }
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }
    // RFC 3339 / ISO 8601 text, with or without fractional seconds; nothing when unreadable.
    static std::optional<Date> fromISO8601(const QString &text);

    constexpr double secondsSinceReferenceDate() const { return m_seconds; }
    constexpr double secondsSince1970() const { return m_seconds + secondsFrom1970To2001; }
    QDateTime toDateTime() const; // UTC, to the millisecond
    QString toISO8601() const;    // UTC, to the second

    constexpr Date addingSeconds(double s) const { return Date(m_seconds + s); }
    constexpr double secondsSince(Date other) const { return m_seconds - other.m_seconds; }

    constexpr auto operator<=>(const Date &) const = default;
    constexpr bool operator==(const Date &) const = default;

private:
    double m_seconds = 0;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::Date)
