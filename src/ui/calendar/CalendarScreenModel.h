#pragma once

#include "calendar/CalendarBook.h"
#include "calendar/CalendarFromMessage.h"

#include <QObject>
#include <functional>

namespace qb {

class UserDefaults;

// What the calendar views hand their host: new mail to write, links to
// open, the language model to read with.
struct CalendarHooks {
    std::function<void(const CalendarDraft &saved)> composeInvitation;
    std::function<void(const CalendarMailto &mail)> composeMailto;
    // Opens a web or mail address with the desktop.
    std::function<void(const QUrl &url)> openURL;
    // The model that reads events out of text; none while AI is off.
    std::function<CalendarFromMessage::Model()> model;
    // Who made an event when it wasn't the user; none: the user.
    std::function<std::optional<QString>(const QString &eventID)> eventWriter;
    std::function<Date()> now = [] { return Date::now(); };
};

// The calendar screen's state and rules: the span and date it shows, the
// selected occurrence, the event in the editor, the search text; the
// toolbar's title, stepping and new event.
class CalendarScreenModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char *spanKey = "calendarSpan";
    // The span name of the agenda: the month's events as a list of rows.
    static constexpr const char *agendaName = "agenda";

    CalendarScreenModel(CalendarBook &book, UserDefaults &defaults, CalendarHooks hooks, QObject *parent = nullptr);

    CalendarBook &book() const { return m_book; }
    const CalendarHooks &hooks() const { return m_hooks; }

    Date date() const { return m_date; }
    QString spanName() const { return m_spanName; }
    // The grid's span; the agenda loads a month's days.
    CalendarSpan span() const;
    bool isAgenda() const;
    const std::optional<CalendarItem> &selected() const { return m_selected; }
    const std::optional<CalendarDraft> &editing() const { return m_editing; }
    // A draft asked for while another is in the editor: it waits until the
    // open one is saved or let go (the screen asks the person first), then
    // takes the editor; dropped, the open one stays.
    const std::optional<CalendarDraft> &waiting() const { return m_waiting; }
    void dropWaiting();
    QString query() const { return m_query; }
    bool showsCalendars() const { return m_showsCalendars; }
    // Search results stand in for the grid while the query holds more than spaces.
    bool showsSearch() const;
    QList<Date> shownDays() const;
    CalendarContext calendar() const;

    void setDate(Date date);
    void setSpanName(const QString &name);
    void setQuery(const QString &query);
    void setShowsCalendars(bool shows);

    // The screen came on screen.
    void appear();
    void reload();
    void showFocus();
    void keepSelection();

    // What the views do.
    void select(const CalendarItem &item);
    void create(Date moment);
    void chooseDay(Date day);
    void openDay(Date day);
    void selectResult(const CalendarItem &item);
    void edit(const CalendarItem &item);
    void email(const CalendarMailto &mail);
    void deleted();
    void closeDetail();
    void finishEditing(const std::optional<CalendarDraft> &saved);
    // Moves an occurrence to a new start and end (a drag let go); for a
    // repeating event this one only or it and the later ones. The moved
    // occurrence stays selected. False, with the book's failure, when it
    // could not be saved.
    bool reschedule(const CalendarItem &item, Date start, Date end, bool futureEvents);
    // The move can reach the later occurrences without losing how they repeat.
    bool reschedulesFutureEvents(const CalendarItem &item, Date start, Date end) const;

    // The toolbar.
    QString titleText() const;
    std::optional<QString> weekText() const;
    bool todayDisabled() const;
    void today();
    void step(int direction);
    QString stepTip(int direction) const;
    bool newEventDisabled() const;
    void newEvent();
    int calendarsPopoverHeight() const;
    // The line under the toolbar that names the calendar's files that
    // couldn't be read (their events aren't shown); none when all read.
    std::optional<QString> unreadableFilesText() const;

signals:
    void changed();
    void selectionChanged();
    void editingChanged();
    // A new draft waits behind the one in the editor.
    void editingWaits();

private:
    CalendarDraft movedDraft(const CalendarItem &item, Date start, Date end) const;
    void setSelected(const std::optional<CalendarItem> &item);
    void setEditing(const std::optional<CalendarDraft> &draft);
    // Opens the draft in the editor, or lets it wait behind the one there.
    void openEditor(const CalendarDraft &draft);
    // Reloads the span shown and tells of the change once.
    void reloadAndTell();

    CalendarBook &m_book;
    UserDefaults &m_defaults;
    CalendarHooks m_hooks;
    Date m_date;
    QString m_spanName;
    std::optional<CalendarItem> m_selected;
    std::optional<CalendarDraft> m_editing;
    std::optional<CalendarDraft> m_waiting;
    QString m_query;
    bool m_showsCalendars = false;
    // While set, the items' change is told by the one who reloads.
    bool m_tellsOnce = false;
};

} // namespace qb
