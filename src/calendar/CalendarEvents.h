#pragma once

#include "calendar/CalendarInvite.h"
#include "mail/model/MailAccount.h"
#include "platform/base/Error.h"

#include <QList>
#include <optional>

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

    CalendarEvents(CalendarStore &store, UserDefaults &defaults) : m_store(store), m_defaults(defaults) {}

    // The new event's identifier. Throws Failure, or the store's error.
    QString add(const CalendarEvent &event, const std::optional<MailAccount> &account, const QList<MailAccount> &accounts);
    // The calendar that takes an account's invitations.
    QString accountCalendar(const MailAccount &account, const QList<MailAccount> &accounts);
    static StoreRule storeRule(const RecurrenceRule &rule);
    static QString calendarTitle(const MailAccount &account);

private:
    CalendarStore &m_store;
    UserDefaults &m_defaults;
};

} // namespace qb
