#pragma once

#include "calendar/CalendarInvite.h"
#include "calendar/InviteRecords.h"
#include "mail/model/MailAccount.h"
#include "platform/base/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace qb {

class CalendarStore;
struct StoreRule;
class UserDefaults;

// Puts an invitation's event into the user's calendar: the default one,
// or, per account, a calendar of that account's own, found or made.
class CalendarEvents {
public:
    class Failure : public Error {
    public:
        enum class Kind { denied, noCalendar, needsFullAccess };
        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    static constexpr const char *recordKey = "accountCalendars";

    // The user's answer to an invitation, which the calendar's copy carries
    // for the attendee of that address.
    struct Answered {
        QString name;
        QString address;
        InviteReply::Answer answer = InviteReply::Answer::yes;
    };

    // The event an earlier version of an invitation went in as, and the
    // organizer's SEQUENCE it went in with (the calendar-additions record's):
    // the calendar's own number may have been raised by the user's changes.
    struct Replacing {
        Replacing(QString identifier, std::optional<int> sequence = std::nullopt)
            : identifier(std::move(identifier)), sequence(sequence)
        {
        }
        QString identifier;
        std::optional<int> sequence;
    };

    CalendarEvents(CalendarStore &store, UserDefaults &defaults) : m_store(store), m_defaults(defaults) {}

    // An event made of the invitation's fields. The new event's identifier.
    // Throws Failure, or the store's error.
    QString add(const CalendarEvent &event, const std::optional<MailAccount> &account, const QList<MailAccount> &accounts);
    // The invitation's own event as its file `invitation` holds it (UID,
    // organizer, guests, exceptions, changed occurrences, zones); one made
    // of the fields only when the file holds no event of that UID.
    // `replacing` names the event an older version went in as: the new one
    // takes its place in its calendar, unless the organizer's version there
    // is newer (a higher SEQUENCE than the event's), which stays: that
    // throws. An update of changed occurrences alone (no series part) changes
    // those occurrences of the series there and nothing else of it. An event
    // of that UID already in the calendar and not being replaced is kept and
    // named, with `answered` marked on it. The copy carries `answered` as the
    // user's participation. The identifier.
    QString add(const CalendarEvent &event, const QByteArray &invitation, const std::optional<Replacing> &replacing,
                const std::optional<MailAccount> &account, const QList<MailAccount> &accounts,
                const std::optional<Answered> &answered = std::nullopt);
    // Whether an update may take the place of the event with that
    // identifier: it comes from that event's organizer (true as well when
    // the event is gone).
    bool fromOrganizerOf(const QString &identifier, const CalendarEvent &update) const;
    // Marks the event with that identifier cancelled as the cancellation's
    // file gives it; false, leaving the event as it is, when it is marked
    // already, when another organizer sent the cancellation or when the file
    // holds no whole event to write. Throws the store's error.
    bool cancel(const QString &identifier, const CalendarEvent &cancelled, const QByteArray &cancellation);
    // The answer given after the event went in, marked on the event with
    // that identifier as the calendar holds it: the user's attendee carries
    // it (added as calendarCopy adds it when the event doesn't list them)
    // and is asked for no answer any more, with nothing else of the event
    // changed (the user's own changes stay). An answer to one changed
    // occurrence (`event` has a RECURRENCE-ID, as `invitation` writes it)
    // marks that occurrence only. False, changing nothing, when the event
    // or that occurrence is gone, or when it has another organizer than
    // the answered invitation. Throws the store's error.
    bool markAnswered(const QString &identifier, const CalendarEvent &event, const QByteArray &invitation, const Answered &answered);
    // Removes the event with that identifier, every occurrence of it or the
    // one starting at `occurrence`; an event already gone is no failure.
    void remove(const QString &identifier, std::optional<Date> occurrence = std::nullopt);
    // The event `uid` of an iCalendar object as it goes into a calendar: the
    // zones and that UID's VEVENTs with what the organizer wrote, but for
    // what the card didn't show or a calendar shouldn't open: links other
    // than web links (a URL may be mailto too), inline files, HTML
    // descriptions, a length or an alarm time beyond what a calendar holds,
    // alarms that run or send anything, and people as other than the one
    // address the card read for each. With `answered`, the user's attendee
    // carries that answer; when `cancelled`, the status. Empty when it
    // holds no such VEVENT.
    static QByteArray calendarCopy(const QByteArray &ics, const QString &uid, bool cancelled,
                                   const std::optional<Answered> &answered = std::nullopt);
    // Whether a link is one an event may keep: http or https with a host, or
    // mailto to an address, with nothing added to the mail.
    static bool keepsLink(const QUrl &url);
    // Whether a link is a web page's: http or https with a host.
    static bool keepsWebLink(const QUrl &url);
    // The calendar that takes an account's invitations.
    QString accountCalendar(const MailAccount &account, const QList<MailAccount> &accounts);
    static StoreRule storeRule(const RecurrenceRule &rule);
    static QString calendarTitle(const MailAccount &account);

private:
    QString calendarFor(const std::optional<MailAccount> &account, const QList<MailAccount> &accounts);
    QString addFields(const CalendarEvent &event, const QString &calendarID);

    CalendarStore &m_store;
    UserDefaults &m_defaults;
};

} // namespace qb
