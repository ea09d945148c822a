#pragma once

#include "calendar/CalendarFromMessage.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace qb {

class CalendarAdditions;
class CalendarBook;
class CalendarEvents;
class CalendarInvites;
class CalendarStore;
class InviteAnswers;
class UserDefaults;

// The application's calendar: the system's calendar store (or our own
// files), the book over it, the invitations read from mail and what was
// answered or added, and the event being read from a message for the
// editor. One for the process; the views and tools share it.
class AppCalendar : public QObject {
    Q_OBJECT
public:
    AppCalendar(UserDefaults &defaults, const QString &folder, QObject *parent = nullptr);
    ~AppCalendar() override;

    CalendarStore &store() const { return *m_store; }
    CalendarBook &book() const { return *m_book; }
    CalendarInvites &invites() const { return *m_invites; }
    CalendarAdditions &additions() const { return *m_additions; }
    InviteAnswers &answers() const { return *m_answers; }
    CalendarEvents &events() const { return *m_events; }

    // The event the main window's editor sheet is showing, read from a
    // message or offered by the assistant; none: no sheet.
    const std::optional<CalendarFromMessage> &fromMessage() const { return m_fromMessage; }
    // Who put it there: the user, the assistant on its own, or the user from
    // the assistant's card. The model's events never add on Return.
    enum class Source { user, assistant, assistantCard };
    Source fromMessageSource() const { return m_source; }
    void setFromMessage(std::optional<CalendarFromMessage> value, Source source = Source::user);

    // Whether full access is there, asking for it once when it isn't.
    bool ensureAccess();

    // Who made an event the user didn't (the assistant, an AI app), kept by
    // the store's event identifier so that its detail can say so.
    std::optional<QString> writerOf(const QString &eventID) const;
    void noteWriter(const std::optional<QString> &eventID, const QString &writer);
    static constexpr const char *writersKey = "calendarEventWriters";

signals:
    void fromMessageChanged();

private:
    std::shared_ptr<CalendarStore> m_store;
    std::unique_ptr<CalendarBook> m_book;
    std::unique_ptr<CalendarInvites> m_invites;
    std::unique_ptr<CalendarAdditions> m_additions;
    std::unique_ptr<InviteAnswers> m_answers;
    std::unique_ptr<CalendarEvents> m_events;
    std::optional<CalendarFromMessage> m_fromMessage;
    Source m_source = Source::user;
    UserDefaults &m_defaults;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::CalendarDraft)
