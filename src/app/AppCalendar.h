#pragma once

#include "calendar/CalendarFromMessage.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class QWidget;

namespace qb {

class AIService;
class CalendarAdditions;
class CalendarBook;
class CalendarEvents;
class CalendarInvites;
class CalendarStore;
class InviteAnswers;
class MailMessage;
class MailStore;
class PreferencesStore;
class UserDefaults;
class WindowCommands;
struct CalendarMail;
struct ConversationMail;
struct SheetResult;
struct ViewMakers;

// The application's calendar and its wiring, one for the process: the
// system's calendar store (or our own files), opened on first use, the book
// over it, the invitations read from mail and what was answered or added;
// the event being read from a message or offered by the assistant for the
// editor sheet; the calendar screen, the invitation card, "Add to
// Calendar…", invitations written to guests and the assistant's listing.
class AppCalendar : public QObject {
    Q_OBJECT
public:
    // What the calendar is wired to; all but the folder outlive it.
    struct Parts {
        WindowCommands *windows = nullptr;
        MailStore *store = nullptr;
        // The store's parts an invitation card is handed.
        const CalendarMail *mail = nullptr;
        // What opening a calendar file says its failures through.
        const ConversationMail *conversation = nullptr;
        PreferencesStore *preferences = nullptr;
        UserDefaults *defaults = nullptr;
        // Reads events out of text; none: the model isn't configured.
        std::shared_ptr<AIService> ai;
        // The question before a calendar file opens, and the opening.
        const ViewMakers *makers = nullptr;
        QString appName;
        QString urlScheme;
        // Where our own calendar files go.
        QString folder;
    };
    explicit AppCalendar(Parts parts, QObject *parent = nullptr);
    ~AppCalendar() override;

    // Opened on first use: opening the system's store asks its service.
    CalendarStore &store() const { return *opened().store; }
    CalendarBook &book() const { return *opened().book; }
    CalendarInvites &invites() const { return *opened().invites; }
    CalendarAdditions &additions() const { return *opened().additions; }
    InviteAnswers &answers() const { return *opened().answers; }
    CalendarEvents &events() const { return *opened().events; }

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

    // "Add to Calendar…": the editor sheet reads an event out of the stored
    // message, once full calendar access is there; else the store says it is off.
    void addFromMessage(const QString &messageID);
    // The assistant's event, put in the editor sheet; `fromCard`: the user
    // pressed the assistant card's button.
    void offerEvent(const CalendarDraft &draft, bool fromCard = false);
    // The editor sheet over `window` for the event being read or offered.
    void presentEventSheet(QWidget *window, std::function<void(const SheetResult &)> done);
    // A new message to the event's guests with its REQUEST attached.
    QCoro::Task<void> composeInvitation(CalendarDraft saved);
    QCoro::Task<void> composeMail(CalendarMailto mail);
    // The assistant's list_events over the calendar book.
    std::optional<QString> listEvents(const QJsonObject &arguments);
    QWidget *makeScreen(QWidget *parent);
    QWidget *makeInviteCard(const MailMessage &message);

signals:
    void fromMessageChanged();

private:
    struct Opened {
        std::shared_ptr<CalendarStore> store;
        std::unique_ptr<CalendarBook> book;
        std::unique_ptr<CalendarInvites> invites;
        std::unique_ptr<CalendarAdditions> additions;
        std::unique_ptr<InviteAnswers> answers;
        std::unique_ptr<CalendarEvents> events;
    };
    const Opened &opened() const;
    CalendarFromMessage::Model model() const;

    Parts m_parts;
    mutable std::unique_ptr<Opened> m_opened;
    std::optional<CalendarFromMessage> m_fromMessage;
    Source m_source = Source::user;
};

} // namespace qb

Q_DECLARE_METATYPE(qb::CalendarDraft)
