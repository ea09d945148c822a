#pragma once

#include "platform/calendarstore/CalendarStore.h"

#include <QHash>
#include <QMutex>
#include <QReadWriteLock>
#include <atomic>
#include <memory>

class QFileSystemWatcher;
struct icalcomponent_impl;
class QTimer;

namespace qb {

// The calendar store of our own, for a desktop without Evolution Data
// Server: one folder per calendar under `folder`, holding "calendar.json"
// (title and colour) and one iCalendar file per event with its changed
// occurrences. Files are replaced whole and atomically; a file that does
// not read is left where it is and never written over. Another process
// writing the folder (the MCP server, a second window) is noticed.
class LocalCalendarStore : public CalendarStore {
    Q_OBJECT
public:
    // Read on a thread that isn't the one it serves, it watches its folder
    // once watch() is called there (`watchNow` false).
    explicit LocalCalendarStore(QString folder, QObject *parent = nullptr, bool watchNow = true);
    ~LocalCalendarStore() override;
    // Starts noticing other processes' writes; on the store's own thread.
    void watch();

    QString name() const override { return QStringLiteral("local"); }
    QString folder() const { return m_folder; }

    QList<StoreCalendar> calendars() const override;
    std::optional<QString> defaultCalendarID() const override;
    QList<StoreSource> sources() const override;
    QString createCalendar(const QString &title, StoreColor color, const QString &sourceID) override;
    // Makes a calendar that may not be changed (tests: a read-only subscription).
    QString createReadOnlyCalendar(const QString &title, StoreColor color);

    QList<StoreEvent> events(Date start, Date end, const QStringList &calendarIDs) const override;
    void prepare(Date start, Date end, const QStringList &calendarIDs) const override;
    QList<StoreEvent> matchingEvents(Date start, Date end, const QStringList &calendarIDs,
                                     const std::function<bool(const StoreEvent &)> &matches) const override;
    std::optional<StoreEvent> event(const QString &eventID) const override;
    QString saveEvent(const StoreEvent &event, std::optional<Date> occurrence, StoreSpan span, bool writesRules) override;
    void removeEvent(const QString &eventID, std::optional<Date> occurrence, StoreSpan span) override;
    QString importEvent(const QByteArray &ics, const QString &calendarID) override;
    int importOccurrences(const QString &eventID, const QByteArray &ics) override;
    bool setParticipation(const QString &eventID, std::optional<Date> occurrence, const QString &address, const QString &name,
                          StoreParticipant::Status status) override;

    QStringList unreadableFiles() const override;

    struct Series;

private:
    void load();
    void loadCalendar(const QString &id);
    void rescan();
    std::shared_ptr<Series> readSeries(const QString &calendarID, const QString &path) const;
    // Throws, keeping the file's version, when another program changed the
    // series' file since it was last read or written here.
    void checkCurrent(const std::shared_ptr<Series> &series);
    // Throws when a new series' file is already there, and never writes
    // over a file that didn't read.
    void writeSeries(Series &series);
    // Writes a changed series; when it can't be written, the series holds
    // `before` (taken over) again and the error goes on to the caller.
    void writeSeriesOrKeep(Series &series, icalcomponent_impl *before);
    void removeSeriesFile(const Series &series);
    // A new series of those components and the zones they name (both taken
    // over), with the lock held.
    QString adopt(const QList<icalcomponent_impl *> &parts, const QString &calendarID, const QString &uid,
                  const QList<icalcomponent_impl *> &zones = {});
    void announce();
    std::shared_ptr<Series> seriesFor(const QString &eventID) const;
    QString newCalendar(const QString &title, StoreColor color, bool writable);
    // The series of `calendarIDs` that may overlap [start, end), in the
    // order reads answer in: calendars as listed, then series by UID.
    QList<std::shared_ptr<Series>> candidates(Date start, Date end, const QStringList &calendarIDs) const;
    void reindex() const;

    struct Calendar {
        StoreCalendar info;
        QString path;
    };

    QString m_folder;
    mutable QReadWriteLock m_lock;
    QHash<QString, Calendar> m_calendars;
    QStringList m_order;
    QString m_default;
    QHash<QString, std::shared_ptr<Series>> m_series; // by event identifier
    QHash<QString, QByteArray> m_seen;                 // file path -> stamp of what was read or written
    QStringList m_unreadable;
    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_rescanTimer = nullptr;

    // Each calendar's series in answer order, and its events that don't
    // repeat by start, so that a read looks only at what may overlap it.
    // Changes mark it stale; the next read rebuilds it.
    struct Single {
        Date start;
        qsizetype rank = 0;
        std::shared_ptr<Series> series;
    };
    struct CalendarIndex {
        QList<std::shared_ptr<Series>> repeating; // with their ranks
        QList<qsizetype> repeatingRanks;
        QList<Single> singles; // by start
        double longest = 0;    // the longest single's span, seconds
    };
    mutable QMutex m_indexLock;
    mutable QHash<QString, CalendarIndex> m_index;
    mutable std::atomic<bool> m_indexStale{true};
    bool m_announcing = false;
};

} // namespace qb
