#pragma once

#include "calendar/CalendarBook.h"
#include "calendar/CalendarFromMessage.h"

#include <QObject>
#include <functional>

namespace qb {

// What the event detail shows of an occurrence and what its buttons do.
class CalendarEventDetailModel : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const CalendarItem &)> edit;
        std::function<void(const CalendarMailto &)> email;
        std::function<void()> deleted;
        std::function<void(const QUrl &)> openURL;
        // Who made the event when it wasn't the user (the assistant, an AI app).
        std::function<std::optional<QString>(const QString &eventID)> writer;
    };
    struct Person {
        CalendarPerson person;
        bool isOrganizer = false;
    };

    CalendarEventDetailModel(CalendarBook &book, CalendarItem item, Actions actions, QObject *parent = nullptr);

    const CalendarItem &item() const { return m_item; }
    void setItem(const CalendarItem &item);

    // The organizer first, then the guests but an attendee who is the organizer.
    QList<Person> people() const;
    QString guestsHeading() const;
    bool showsLinkRow() const;
    std::optional<QString> repetitionText() const;
    std::optional<QString> alertText() const;
    std::optional<QString> ownAnswerText() const;
    std::optional<QString> notesText() const;
    // "Added by QuillAI" for an event the assistant or an AI app made.
    std::optional<QString> writerText() const;
    bool canEdit() const { return m_item.allowsChanges; }
    bool canEmail() const { return !m_item.guestAddresses().isEmpty(); }
    bool canDelete() const { return m_item.allowsChanges; }
    // The choices the delete confirmation offers, each with whether it reaches later occurrences.
    QList<std::pair<QString, bool>> deleteChoices() const;
    static QUrl mapsURL(const QString &location);
    // Only web and mail addresses are opened: a link an invitation carries
    // could name any program's scheme.
    static bool opensSafely(const QUrl &url);

    void edit();
    void email();
    void openPlace();
    void openLink();
    void join();
    // A delete choice was made; false leaves the detail as it is.
    bool confirmDelete(bool futureEvents);

signals:
    void changed();

private:
    void open(const QUrl &url);

    CalendarBook &m_book;
    CalendarItem m_item;
    Actions m_actions;
};

} // namespace qb
