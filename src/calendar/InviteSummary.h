#pragma once

#include "calendar/CalendarContext.h"
#include "calendar/CalendarInvite.h"

#include <optional>

namespace qb {

// An invitation as the card words it.
struct InviteSummary {
    enum class Kind { invitation, cancellation, reply };

    Kind kind = Kind::invitation;
    QString replyText; // for a reply: the guest's answer
    QString title;
    QString month;
    QString day;
    QString when;
    std::optional<QString> recurrence;
    std::optional<QString> location;
    std::optional<MeetingLink> meeting;
    std::optional<QString> organizer;
    // What of the file the card leaves out: the other events beside this one.
    std::optional<QString> leftOut;
    // Beside the organizer's name, as a sender's address beside theirs: a
    // name alone could be anyone's.
    std::optional<QString> organizerAddress;
    bool operator==(const InviteSummary &) const = default;

    static InviteSummary make(const CalendarInvite &invite, const CalendarEvent &event, const CalendarContext &calendar, Date now);

    static QString describe(const CalendarEvent &event);
    // A COUNTER's line: the guest who proposes another time.
    static QString proposal(const CalendarEvent &event);
    static QString dateText(const CalendarEvent &event, const CalendarContext &calendar, Date now);
    static QString repeatText(const RecurrenceRule &rule, Date start, const CalendarContext &calendar);
    static std::optional<QString> place(const std::optional<QString> &location, const std::optional<MeetingLink> &meeting);
    static QString weekdayName(int weekday, const CalendarContext &calendar);
    static QString weekdayOfMonth(int ordinal, int weekday, const CalendarContext &calendar);
    static QString dayOfMonth(int day, const CalendarContext &calendar);
};

} // namespace qb
