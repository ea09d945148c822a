#pragma once

// The reader of the iCalendar objects that arrive in mail. It never fails
// as a whole: a line that is no content line is skipped, a stray END is
// ignored, components still open at the end are closed there. What a
// hostile object could make endless is bounded: its size, the nesting of
// its components, their number, the length of a line and of a number.

#include "mail/model/MailAddress.h"
#include "platform/base/Date.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace qb {

struct RecurrenceRule;

namespace ICalendar {

// How much of an object is read.
inline constexpr qsizetype maxBytes = 4 * 1024 * 1024;
inline constexpr int maxDepth = 12;
inline constexpr int maxComponents = 5000;
inline constexpr int maxProperties = 50000;
inline constexpr qsizetype maxLineLength = 256 * 1024;

struct Property {
    QString name;
    QHash<QString, QString> parameters;
    QString value;
    bool operator==(const Property &) const = default;

    // One content line; none when the line is not one.
    static std::optional<Property> parse(QStringView line);
};

struct Component {
    QString name;
    QList<Property> properties;
    QList<Component> components;
    bool operator==(const Component &) const = default;
};

QByteArray unfold(const QByteArray &bytes);
QString decode(const QByteArray &unfolded);
QList<Component> components(const QString &text);

const Property *property(const QString &name, const QList<Property> &properties);
QList<Property> properties(const QString &name, const QList<Property> &properties);
std::optional<QString> text(const QString &name, const QList<Property> &properties);
QString unescape(const QString &value);
std::optional<MailAddress> address(const QHash<QString, QString> &parameters, const QString &value);
// A DURATION as days and seconds; none when malformed or beyond what a
// 64-bit count holds.
struct Duration {
    qint64 days = 0;
    qint64 seconds = 0;
    bool operator==(const Duration &) const = default;
};
std::optional<Duration> duration(const QString &value);
// The longest span an event's DURATION may give (a hundred years): a longer
// one reads as none, here and in the calendar's copy, which other programs
// would read wrapped around.
inline constexpr qint64 maxEventSeconds = 100LL * 366 * 86400;
// Whether a DURATION's whole length stays within `limit` seconds either way.
bool durationWithin(const Duration &d, qint64 limit);

// A whole number in base 10 with an optional sign; none when it does not
// read or does not fit 32 bits.
std::optional<int> integer(QStringView text);

// Dates and times.
struct WallClock {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool hasTime = false;
    bool isUTC = false;
    bool operator==(const WallClock &) const = default;

    static std::optional<WallClock> parse(const QString &text);
    QDate date() const { return QDate(year, month, day); }
    QTime time() const { return QTime(hour, minute, std::min(second, 59)); }
};

struct Time {
    Date date;
    bool isAllDay = false;
    std::optional<QTimeZone> zone;
};

struct Zones {
    QHash<QString, Component> definitions;
    QTimeZone local = QTimeZone::systemTimeZone();
};

std::optional<Time> time(const Property &property, const Zones &zones);
std::optional<Date> untilDate(const QString &text, const std::optional<QTimeZone> &startZone, const Zones &zones);
// The date of a value's components in a zone (observance starts: UTC).
std::optional<Date> wallDate(const QString &text, const QTimeZone &zone);
std::optional<QTimeZone> zone(const QString &tzid, const WallClock &clock, const Zones &zones);
std::optional<QTimeZone> systemZone(const QString &tzid);
std::optional<int> zoneOffset(const QList<Component> &observances, const WallClock &clock);
std::optional<Date> onset(const RecurrenceRule &rule, int year, const WallClock &start);
std::optional<int> utcOffset(const QString &text);

} // namespace ICalendar

} // namespace qb
