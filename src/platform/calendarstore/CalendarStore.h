#pragma once

// The system calendar store as the calendar book sees it: calendars,
// occurrences between two dates, saving and removing one occurrence or the
// future ones, and a signal when anything changed. Two stores stand behind
// it: Evolution Data Server (the store GNOME Calendar and Evolution share)
// when its service is on the session bus, else iCalendar files of our own.

#include "platform/base/Date.h"
#include "platform/base/Error.h"

#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

// A store refused or failed a change; the sentence is for the user.
class CalendarStoreError : public Error {
public:
    using Error::Error;
};

struct StoreColor {
    double red = 0, green = 0, blue = 0;
    bool operator==(const StoreColor &) const = default;
};

// Where calendars live: an account (CalDAV, Google, Exchange) or this computer.
struct StoreSource {
    enum class Kind { local, calDAV, other };
    QString id;
    QString title;
    Kind kind = Kind::other;
    bool operator==(const StoreSource &) const = default;
};

struct StoreCalendar {
    QString id;
    QString title;
    std::optional<StoreColor> color;
    QString sourceID;
    QString sourceTitle;
    bool allowsChanges = true;
    bool operator==(const StoreCalendar &) const = default;
};

struct StoreParticipant {
    // Numbered as the platform's participant statuses.
    enum class Status { unknown = 0, pending = 1, accepted = 2, declined = 3, tentative = 4, delegated = 5, completed = 6, inProcess = 7 };
    QString name;
    QString url; // "mailto:..." as the store holds it
    Status status = Status::unknown;
    bool isCurrentUser = false;
    bool operator==(const StoreParticipant &) const = default;
};

// An alarm relative to the start (seconds, negative before it) or at a fixed time.
struct StoreAlarm {
    double relativeOffset = 0;
    std::optional<Date> absoluteDate;
    bool operator==(const StoreAlarm &) const = default;
};

// A recurrence rule in the terms of the platform's calendar store.
struct StoreRule {
    enum class Frequency { daily, weekly, monthly, yearly };
    struct Day {
        int weekday = 1;    // 1 Sunday ... 7 Saturday
        int weekNumber = 0; // 0: every such weekday; negative from the end
        bool operator==(const Day &) const = default;
    };
    Frequency frequency = Frequency::daily;
    int interval = 1;
    QList<Day> days;
    QList<int> monthDays;
    QList<int> months;
    QList<int> setPositions;
    std::optional<Date> endDate;
    std::optional<int> count;
    bool operator==(const StoreRule &) const = default;
};

// One occurrence as the store gives it, or the fields of an event to write.
struct StoreEvent {
    QString eventID;    // the series' identifier: calendar and UID
    QString externalID; // the UID other programs know it by
    QString calendarID;
    Date start;
    Date end; // all-day: a moment of the last day (its start)
    bool isAllDay = false;
    QString title;
    QString location;
    QString notes;
    std::optional<QUrl> url;
    std::optional<StoreParticipant> organizer;
    QList<StoreParticipant> attendees;
    bool isCancelled = false;
    int sequence = 0; // the organizer's version of the event (SEQUENCE)
    std::optional<QString> timeZoneID; // none: floating
    QList<StoreAlarm> alarms;
    QList<StoreRule> rules;
    // For an occurrence of a repeating event: the start the rule gave it,
    // which stays when the occurrence itself was moved.
    std::optional<Date> occurrenceDate;
    bool operator==(const StoreEvent &) const = default;
};

// Which occurrences a change of a repeating event reaches.
enum class StoreSpan { thisEvent, futureEvents };

class CalendarStore : public QObject {
    Q_OBJECT
public:
    enum class Authorization { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

    using QObject::QObject;
    ~CalendarStore() override;

    // The store on this computer: Evolution Data Server when its calendar
    // service answers on the session bus, else our own files in `folder`.
    static std::unique_ptr<CalendarStore> open(const QString &folder);
    // The same store, opened off this thread: until it is open (isOpen()
    // false) every call waits for it, and `changed` tells when it is.
    static std::unique_ptr<CalendarStore> openLater(const QString &folder);
    // False while the store is still being opened; whatever is asked of it
    // then waits until it is.
    virtual bool isOpen() const { return true; }

    virtual QString name() const = 0;
    virtual Authorization authorization() const { return Authorization::fullAccess; }
    virtual bool requestFullAccess() { return authorization() == Authorization::fullAccess; }

    virtual QList<StoreCalendar> calendars() const = 0;
    virtual std::optional<QString> defaultCalendarID() const = 0;
    virtual QList<StoreSource> sources() const = 0;
    // Makes a calendar in a source; its identifier. Throws CalendarStoreError.
    virtual QString createCalendar(const QString &title, StoreColor color, const QString &sourceID) = 0;

    // Every occurrence that overlaps [start, end) in those calendars, in the
    // store's order. Safe to call from any thread. Throws CalendarStoreError
    // when a calendar can't be read: never an empty answer instead.
    virtual QList<StoreEvent> events(Date start, Date end, const QStringList &calendarIDs) const = 0;
    // Readies what a later events() over that span needs, so that it answers
    // sooner; safe to call from any thread.
    virtual void prepare(Date start, Date end, const QStringList &calendarIDs) const
    {
        Q_UNUSED(start);
        Q_UNUSED(end);
        Q_UNUSED(calendarIDs);
    }
    // The occurrences of `events` for which `matches` holds. It is asked
    // once of a series' shared fields and once of each changed occurrence,
    // so it may look at texts and people, not at times.
    virtual QList<StoreEvent> matchingEvents(Date start, Date end, const QStringList &calendarIDs,
                                             const std::function<bool(const StoreEvent &)> &matches) const;
    // The series (its first occurrence's fields) with that identifier.
    virtual std::optional<StoreEvent> event(const QString &eventID) const = 0;

    // Writes `event` (new when its eventID is empty, else a change); for an
    // occurrence of a repeating event, `occurrence` names it by the start the
    // rule gave it and `span` says whether later ones change too. `writesRules`
    // false keeps the series' repetition as it is. The saved event's
    // identifier. Throws CalendarStoreError.
    virtual QString saveEvent(const StoreEvent &event, std::optional<Date> occurrence, StoreSpan span, bool writesRules) = 0;
    // Removes an event, one occurrence of it, or that and the later ones.
    virtual void removeEvent(const QString &eventID, std::optional<Date> occurrence, StoreSpan span) = 0;
    // Adds the event of an iCalendar text as it stands (its changed
    // occurrences and every property, as another program wrote it) to a
    // calendar; its identifier. Throws CalendarStoreError.
    virtual QString importEvent(const QByteArray &ics, const QString &calendarID) = 0;

    // Puts the changed occurrences of an iCalendar text (its VEVENTs of the
    // series' UID with a RECURRENCE-ID, as another program wrote them) into
    // the series `eventID`: each takes the place of the series' change of
    // that occurrence, or becomes one; the series and its other occurrences
    // stay as they are. An occurrence the series doesn't have (any more) is
    // left out. How many went in. Throws CalendarStoreError (no such series,
    // or one that doesn't repeat).
    virtual int importOccurrences(const QString &eventID, const QByteArray &ics) = 0;

    // The user's answer to an invitation on its event, as a calendar
    // program marks it: the attendee of `address` (without regard to case)
    // takes `status` and is asked for no answer any more, in the series and
    // each of its changed occurrences, or with `occurrence` (the start the
    // rule gave it) in that changed occurrence only; an event that lists no
    // such attendee gets one, named `name`. Nothing else of the event
    // changes, its SEQUENCE neither: an answer is no new version. False,
    // changing nothing, when the event or that changed occurrence isn't
    // there. Throws CalendarStoreError.
    virtual bool setParticipation(const QString &eventID, std::optional<Date> occurrence, const QString &address, const QString &name,
                                  StoreParticipant::Status status) = 0;

    // Why the store can't be reached just now (its service stopped), while
    // it can't; reads and changes then fail with that sentence.
    virtual std::optional<QString> unreachable() const { return std::nullopt; }
    // The files of the store's own that couldn't be read and are kept as
    // they are (their events are not shown); none for a store of another
    // program's.
    virtual QStringList unreadableFiles() const { return {}; }

    // The user's own addresses, lower-case: attendees with one of them are the user.
    virtual void setOwnAddresses(QSet<QString> addresses);
    bool isOwnAddress(const QString &mailtoOrAddress) const;

signals:
    // Something in the store changed, here or in another program.
    void changed();

private:
    mutable QReadWriteLock m_ownLock; // read by events() on other threads
    QSet<QString> m_own;
};

} // namespace qb

// Occurrences are moved about by the thousand: lists move them as bytes.
Q_DECLARE_TYPEINFO(qb::StoreParticipant, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(qb::StoreEvent, Q_RELOCATABLE_TYPE);
