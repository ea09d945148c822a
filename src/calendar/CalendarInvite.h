#pragma once

// An invitation read from iCalendar data, and its events.

#include "calendar/ICalendar.h"
#include "calendar/MeetingLink.h"
#include "calendar/RecurrenceRule.h"
#include "mail/model/MailAddress.h"

#include <QList>
#include <QTimeZone>
#include <QUrl>
#include <optional>

namespace qb {

struct CalendarEvent {
    enum class Status { tentative, confirmed, cancelled };
    enum class Participation { needsAction, accepted, declined, tentative, delegated };
    struct Attendee {
        MailAddress address;
        std::optional<Participation> participation;
        bool operator==(const Attendee &) const = default;
    };

    QString uid;
    int sequence = 0;
    QString summary;
    Date start;
    Date end;
    bool isAllDay = false;
    std::optional<QTimeZone> timeZone;
    std::optional<QString> location;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    std::optional<MailAddress> organizer;
    QList<Attendee> attendees;
    std::optional<Status> status;
    std::optional<RecurrenceRule> recurrence;
    // The RRULE as written when it can't be read (a frequency the calendar
    // has no name for, a COUNT of zero): the event is then read as one time.
    std::optional<QString> unreadRule;
    std::optional<QString> recurrenceID;
    // The RECURRENCE-ID's instant when it names a time in a zone (a TZID or
    // UTC); none for a date or a floating time.
    std::optional<Date> recurrenceInstant;
    std::optional<MeetingLink> meeting;

    bool operator==(const CalendarEvent &) const = default;

    static std::optional<Status> statusFromRaw(const QString &raw);
    static std::optional<Participation> participationFromRaw(const QString &raw);
    static QString raw(Participation p);
};

struct CalendarInvite {
    enum class Method { request, publish, cancel, reply, counter };

    std::optional<Method> method;
    QList<CalendarEvent> events;
    // Events of the file beside the primary one's series (other UIDs):
    // shown, answered and added is only the primary event.
    int otherEvents = 0;

    bool operator==(const CalendarInvite &) const = default;

    // The first event that is not an override, else the first.
    std::optional<CalendarEvent> primaryEvent() const;
    std::optional<CalendarEvent> mainEvent() const { return primaryEvent(); }
    bool isCancelled() const;

    static std::optional<Method> methodFromRaw(const QString &raw);
};

namespace ICalendar {
// The invitation in the bytes of a calendar part, read with floating and
// all-day times in `local`; none when it holds no readable event, and none
// for bytes beyond the size read at all.
std::optional<CalendarInvite> parse(const QByteArray &bytes, const QTimeZone &local = QTimeZone::systemTimeZone());
std::optional<CalendarEvent> event(const Component &vevent, const Zones &zones);
} // namespace ICalendar

} // namespace qb
