#pragma once

#include "calendar/CalendarEvents.h"
#include "calendar/CalendarInvites.h"
#include "calendar/CalendarItem.h"
#include "calendar/InviteRecords.h"
#include "calendar/InviteSummary.h"
#include "mail/model/MailMessage.h"
#include "ui/calendar/CalendarMail.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

namespace qb {

class CalendarBook;
class CalendarEvents;

// What every invitation card shares: the records, the calendar, and how
// the application opens things.
struct InviteCardContext {
    CalendarInvites *invites = nullptr;
    CalendarAdditions *additions = nullptr;
    InviteAnswers *answers = nullptr;
    CalendarBook *book = nullptr;
    CalendarEvents *events = nullptr;
    std::function<bool()> calendarPerAccount;
    // Brings the main window's calendar screen forward (the book's focus is set).
    std::function<void()> showCalendar;
    std::function<void(const QUrl &)> openURL;
    // Opens a calendar file, "<id>.ics" in the private folder, with the
    // desktop's calendar program; `shownName` is the name the user saw.
    std::function<void(const QString &path, const QString &shownName)> openCalendarFile;
    QString appName = QStringLiteral("Quillbox");
};

// The invitation card's state and rules: what it shows in each state of
// the invitation, and adding, answering and opening.
class InviteCardModel : public QObject {
    Q_OBJECT
public:
    enum class Look { loading, failed, unreadable, card };
    struct Problem {
        enum class Kind { failed, denied };
        Kind kind = Kind::failed;
        QString text;
        bool operator==(const Problem &) const = default;
    };
    // The actions row, by the summary's kind, whether the user can answer and
    // whether the event is in the calendar.
    struct Actions {
        bool goingQuestion = false; // "Going?" with Yes, Maybe, No
        std::optional<InviteReply::Answer> answered;
        bool addedLabel = false;
        bool addUpdated = false;
        bool addToCalendar = false;
        bool showInCalendar = false;
        bool removeFromCalendar = false; // a cancellation of an event the user added
        bool menu = false;
        // The "More" menu.
        QList<InviteReply::Answer> changeAnswer;
        bool answerWithoutSending = false;
        bool menuAddToCalendar = false;
        bool menuAddAgain = false;
        bool operator==(const Actions &) const = default;
    };

    InviteCardModel(InviteCardContext context, CalendarMail mail, MailMessage message, QObject *parent = nullptr);

    const InviteCardContext &context() const { return m_context; }

    Look look() const;
    QString reason() const;
    std::optional<CalendarInvite> invite() const;
    std::optional<CalendarEvent> event() const;
    std::optional<InviteSummary> summary(Date now = Date::now()) const;
    bool canAnswer() const;
    CalendarAdditions::State additionState() const;
    std::optional<InviteReply::Answer> storedAnswer() const;
    Actions actions() const;
    bool isAdding() const { return m_adding; }
    std::optional<InviteReply::Answer> answering() const { return m_answering; }
    std::optional<Problem> problem() const { return m_problem; }
    QList<CalendarItem> conflicts() const;

    QCoro::Task<void> load();
    QCoro::Task<void> retry();
    QCoro::Task<void> addToCalendar();
    // Removes the cancelled event the user had added.
    void removeFromCalendar();
    QCoro::Task<void> answer(InviteReply::Answer answer, bool sending);
    void showInCalendar();
    void openInApp();
    QCoro::Task<void> openInvitationFile();
    void openMeeting();
    void showInMaps();

signals:
    void changed();

private:
    // What adding the event needs, taken while the card is there: an add
    // after an answer may finish after the card is gone (the answer sent
    // joins the conversation, which makes its cards anew).
    struct Adding {
        InviteCardContext context;
        CalendarEvent event;
        QByteArray invitation;
        std::optional<CalendarEvents::Replacing> replacing;
        std::optional<MailAccount> account;
        QList<MailAccount> accounts;
        std::optional<CalendarEvents::Answered> answered;
    };
    Adding adding(const CalendarEvent &event, std::optional<InviteReply::Answer> answer) const;
    // Adds and records the event; the problem to show when it couldn't.
    static std::optional<Problem> add(const Adding &adding);
    // Marks the answer given on the event added before, as the calendar
    // holds it; the problem to show when it couldn't.
    static std::optional<Problem> markAnswer(const Adding &adding, const QString &identifier);
    // Whether an update of the added event comes from its organizer, who
    // alone may change it (asked of the calendar once per version).
    bool updateFromOrganizer(const CalendarAdditions::State &state, const CalendarEvent &event) const;
    QList<MailAddress> ownAddresses() const;
    QByteArray invitationBytes() const;
    // A cancellation of an event the user added marks it cancelled there.
    void applyCancellation();

    InviteCardContext m_context;
    CalendarMail m_mail;
    // Null once the store is gone (or when there is none).
    MailMessage m_message;
    bool m_adding = false;
    std::optional<InviteReply::Answer> m_answering;
    std::optional<Problem> m_problem;
    bool m_opening = false;
    bool m_removedOccurrence = false;
    mutable QString m_organizerAsked; // the added event's identifier and the update's SEQUENCE
    mutable bool m_fromOrganizer = true;
};

} // namespace qb
