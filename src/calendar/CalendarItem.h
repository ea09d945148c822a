#pragma once

// The user's events as the calendar views see them: one occurrence, its
// people and its calendar's colour, the span the window shows, and the
// small texts and lists derived from them.

#include "calendar/CalendarChoices.h"
#include "calendar/CalendarContext.h"
#include "calendar/MeetingLink.h"
#include "platform/base/Date.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace qb {

// A colour in sRGB, each part from 0 to 1.
struct CalendarColor {
    double red = 0.55, green = 0.55, blue = 0.58;
    bool operator==(const CalendarColor &) const = default;

    // The grey of an event without a calendar or a colour.
    static CalendarColor fallback() { return {0.55, 0.55, 0.58}; }
    // The text colour on a tint of this colour: lighter toward white in the
    // dark appearance, darker toward black in the light one.
    CalendarColor textTone(bool dark) const;
};

struct CalendarPerson {
    enum class Status { accepted, declined, tentative, pending, unknown };

    QString name;
    std::optional<QString> email;
    Status status = Status::unknown;
    bool isMe = false;
    bool operator==(const CalendarPerson &) const = default;

    // The trimmed name; else the address; else "?".
    QString displayName() const;

    static QString raw(Status s);
    static std::optional<Status> statusFromRaw(const QString &raw);
    // The words for a guest's answer ("Going", "Not going", "Maybe", "No answer yet").
    static QString label(Status s);
};

// One occurrence of an event.
struct CalendarItem {
    QString eventID;
    // The event's UID, as invitations name it.
    QString externalID;
    QString title;
    Date start;
    Date end; // all-day: the midnight after the last day
    bool isAllDay = false;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    QString calendarID;
    QString calendarTitle;
    CalendarColor color;
    std::optional<CalendarPerson> organizer;
    QList<CalendarPerson> attendees;
    bool isRecurring = false;
    bool isCancelled = false;
    bool allowsChanges = false;
    std::optional<CalendarPerson::Status> myStatus;
    std::optional<double> alert;
    std::optional<CalendarRepeat> repeatRule;
    std::optional<Date> repeatEnd;
    std::optional<QString> timeZoneID;

    bool operator==(const CalendarItem &) const = default;

    // The event's identifier, "|" and the start in whole seconds since 1970.
    QString id() const;
    QString occurrenceKey() const { return id(); }
    // All-day, or 24 hours or more.
    bool isLong() const;
    bool isDeclinedOrCancelled() const { return isCancelled || myStatus == CalendarPerson::Status::declined; }

    QString timeText(const CalendarContext &calendar) const;
    // Its times in the event's own zone with the zone's place, when that
    // zone's offset differs from the user's.
    std::optional<QString> zoneTimeText(const CalendarContext &calendar) const;
    std::optional<MeetingLink> meetingLink() const;
    QList<CalendarPerson> otherGuests() const;
    // The organizer's and the guests' addresses but the user's own, each once.
    QStringList guestAddresses() const;
};

// The day, week or month the calendar window shows.
enum class CalendarSpan { day, week, month };

namespace calendarSpan {
QString raw(CalendarSpan s);
std::optional<CalendarSpan> fromRaw(const QString &raw);
QString title(CalendarSpan s);
// The shown days: one; the seven of its week; six weeks from the week of the month's first.
QList<Date> days(CalendarSpan s, Date d, const CalendarContext &calendar);
Date startOfWeek(Date d, const CalendarContext &calendar);
} // namespace calendarSpan

// The hour after the one that holds `d`: what a new event is proposed for.
DateInterval newEventInterval(Date d, const CalendarContext &calendar);

} // namespace qb

// Occurrences are moved about by the thousand: lists move them as bytes.
Q_DECLARE_TYPEINFO(qb::CalendarPerson, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qb::CalendarItem, Q_RELOCATABLE_TYPE);
