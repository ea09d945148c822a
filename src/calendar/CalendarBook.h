#pragma once

// The calendar book: the one model through which the program reads and
// changes the system calendar store (its calendars, the events of the span
// on screen, saving, deleting and searching), observed by the views.

#include "calendar/CalendarItem.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>

namespace qb {

class CalendarStore;
struct StoreCalendar;
struct StoreEvent;
struct StoreParticipant;
struct StoreRule;
class UserDefaults;
struct CalendarEvent;

// An event being created or changed.
struct CalendarDraft {
    std::optional<QString> eventID;
    std::optional<Date> occurrenceStart;
    QString title;
    Date start = Date::now();
    Date end = start.addingSeconds(3600);
    bool isAllDay = false;
    QString location;
    QString url;
    QString notes;
    std::optional<QString> calendarID;
    QStringList guests;
    bool isRecurring = false;
    std::optional<double> alert;
    CalendarRepeat repeatRule = CalendarRepeat::never;
    std::optional<Date> repeatEnd;
    QString timeZoneID = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    std::optional<QString> uid;

    bool operator==(const CalendarDraft &) const = default;

    static CalendarDraft newEvent(DateInterval interval);
    static CalendarDraft fromItem(const CalendarItem &item, const CalendarContext &calendar = CalendarContext::current());
};

class CalendarBook : public QObject {
    Q_OBJECT
public:
    using Draft = CalendarDraft;

    enum class Access { notAsked, full, writeOnly, denied };

    struct Info {
        QString id;
        QString title;
        CalendarColor color;
        QString source;
        bool allowsChanges = true;
        bool operator==(const Info &) const = default;
    };

    struct Focus {
        Date date;
        std::optional<QString> title;
        bool operator==(const Focus &) const = default;
    };

    static constexpr const char *hiddenKey = "calendarHiddenCalendars";
    // The store the application's calendars were in when it last opened them
    // ("eds" or "local"), for the agents' server, which may run where the
    // desktop's calendar service can't be reached.
    static constexpr const char *storeKey = "calendarStoreInUse";

    CalendarBook(std::shared_ptr<CalendarStore> store, UserDefaults &defaults, QObject *parent = nullptr);
    ~CalendarBook() override;

    CalendarStore *store() const { return m_store.get(); }

    Access access() const { return m_access; }
    const QList<Info> &calendars() const { return m_calendars; }
    const QSet<QString> &hiddenIDs() const { return m_hidden; }
    const QList<CalendarItem> &items() const { return m_items; }
    std::optional<DateInterval> loaded() const { return m_loaded; }
    qint64 revision() const { return m_revision; }
    // Counts the changes of `items`, so that views lay them out once per change.
    qint64 itemsGeneration() const { return m_itemsGeneration; }
    std::optional<QString> failure() const { return m_failure; }
    // Why the store couldn't be read at the last load (its service stopped):
    // the items shown before stay until it can be read again.
    std::optional<QString> unreachable() const { return m_unreachable; }
    // The store's files that couldn't be read and are left as they are.
    const QStringList &unreadableFiles() const { return m_unreadableFiles; }
    std::optional<Focus> focus() const { return m_focus; }
    std::optional<QString> lastSavedUID() const { return m_lastSavedUID; }
    // The store's identifier of the event saved last (its items' eventID).
    std::optional<QString> lastSavedEventID() const { return m_lastSavedEventID; }

    void setAccess(Access access);
    void setFailure(const std::optional<QString> &failure);
    void setFocus(const std::optional<Focus> &focus);

    void requestAccess();
    void refreshAccess();

    QList<QPair<QString, QList<Info>>> calendarsBySource() const;
    QList<Info> writableCalendars() const;
    std::optional<QString> defaultCalendarID() const;
    void setHidden(const QString &calendarID, bool shown);

    void load(DateInterval span, bool force);
    // Throws CalendarStoreError when the store can't be read.
    QList<CalendarItem> itemsBetween(Date start, Date end) const;

    bool save(const Draft &draft, bool futureEvents);
    bool remove(const CalendarItem &item, bool futureEvents);
    // Whether the draft can be saved for this and the later occurrences
    // without losing how the series repeats.
    bool savesFutureEvents(const Draft &draft) const;
    // The draft's series repeats by a rule no repeat choice names.
    bool repeatsCustom(const Draft &draft) const;

    // The occurrences from a year back to two years ahead that hold every
    // word, coming ones first, at most `resultLimit`; the store is read off
    // this thread.
    static constexpr qsizetype resultLimit = 200;
    QCoro::Task<QList<CalendarItem>> search(QString query, std::optional<Date> now = std::nullopt);
    static QList<CalendarItem> matching(const QList<CalendarItem> &items, const QString &query, Date reference);
    static bool matchesWords(const CalendarItem &item, const QStringList &words);

    // The user's events that clash with an invitation's event, earliest first.
    QList<CalendarItem> conflicts(const CalendarEvent &event);

    // One store event as an occurrence, given the store's calendars by identifier.
    static CalendarItem makeItem(const StoreEvent &event, const QHash<QString, StoreCalendar> &calendars,
                                 const CalendarContext &calendar = CalendarContext::current());
    static CalendarPerson makePerson(const StoreParticipant &participant);
    static std::optional<CalendarRepeat> readRepeat(const StoreRule &rule);
    static std::optional<StoreRule> recurrenceRule(CalendarRepeat repeat, std::optional<Date> end,
                                                   const CalendarContext &calendar = CalendarContext::current());
    // The occurrence of an event: the series when it does not repeat, else
    // the one that starts at `occurrenceStart`; none when there is no such.
    // Throws CalendarStoreError when the store can't be read.
    std::optional<StoreEvent> findEvent(const QString &eventID, std::optional<Date> occurrenceStart) const;

signals:
    void accessChanged();
    void calendarsChanged();
    void hiddenIDsChanged();
    void itemsChanged();
    void loadedChanged();
    void revisionChanged();
    void failureChanged();
    void unreachableChanged();
    void unreadableFilesChanged();
    void focusChanged();

private:
    void storeChanged();
    void reloadCalendars();
    QStringList shownCalendarIDs() const;
    QHash<QString, StoreCalendar> storeCalendars() const;
    void setItems(QList<CalendarItem> items);
    void setUnreachable(const std::optional<QString> &why);
    void readAhead(DateInterval span, const QStringList &shown);

    std::shared_ptr<CalendarStore> m_store;
    UserDefaults &m_defaults;
    Access m_access = Access::notAsked;
    bool m_watching = false;
    QList<Info> m_calendars;
    QSet<QString> m_hidden;
    QList<CalendarItem> m_items;
    std::optional<DateInterval> m_loaded;
    qint64 m_revision = 0;
    qint64 m_itemsGeneration = 0;
    std::optional<QString> m_failure;
    std::optional<QString> m_unreachable;
    QStringList m_unreadableFiles;
    std::optional<Focus> m_focus;
    std::optional<QString> m_lastSavedUID;
    std::optional<QString> m_lastSavedEventID;
    QList<QFuture<void>> m_readingAhead;
};

} // namespace qb
