/*
 * Keeps calendars as folders on disk, one iCalendar file per event together with its changed
 * occurrences, and answers reads from memory. Loading parses each file into a Series, whose plain
 * values are refreshed from its libical components after a change; an index by calendar then
 * narrows a time window to the series that may reach into it. A change takes the write lock,
 * compares the file's stamp with the one last seen, edits the components, refreshes, writes the
 * file and announces. Readers share the read lock, so whatever they fill lazily has a mutex of its
 * own. Changes made by other processes arrive through a folder watcher, which rereads the
 * calendars whose stamps differ.
 */
#include "platform/calendarstore/LocalCalendarStore.h"

#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/calendarstore/IcalEvents.h"
#include "platform/calendarstore/WallClock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTimer>
#include <QUuid>
#include <cmath>

namespace qb {

namespace {

// An event file above this size is not parsed: readSeries gives nothing for it, and loading lists
// it among the unreadable files.
constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

// Each part is clamped to 0..1, scaled to 0..255, rounded and padded to two hex digits. The first
// calendar's colour 0.11, 0.68, 0.97 gives 28, 173, 247 and so "#1cadf7".
QString colorText(StoreColor c)
{
    auto part = [](double v) { return QStringLiteral("%1").arg(int(std::lround(std::clamp(v, 0.0, 1.0) * 255)), 2, 16, QLatin1Char('0')); };
    return QLatin1Char('#') + part(c.red) + part(c.green) + part(c.blue);
}

// The reverse of colorText; text of another length or without the leading # gives no colour, which
// covers a calendar file that names none. Dividing by 255 means that colorText turns the result
// back into the same digits.
std::optional<StoreColor> colorFrom(const QString &text)
{
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    bool ok = false;
    const uint v = text.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return StoreColor{((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

// A cheap fingerprint of a file: size, modification time and metadata change time. The last one
// tells apart a rewrite that kept the size and put the old modification time back. A missing file
// gives an empty stamp, equal to what m_seen.value() gives for a path never seen.
QByteArray stampOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return QByteArray::number(info.size()) + '/' + QByteArray::number(info.lastModified().toMSecsSinceEpoch())
        + '/' + QByteArray::number(info.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch());
}

// A UID may hold slashes or be very long, so its hash names the file: 40 hex digits whatever the
// UID is. The same UID maps to the same name, which is how writeSeries notices that a file for it
// already exists.
QString fileNameFor(const QString &uid)
{
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".ics");
}

// The calendar is part of the ID because two calendars may hold the same UID. An event moved to
// another calendar therefore gets a new ID.
QString eventIDOf(const QString &calendarID, const QString &uid) { return calendarID + QLatin1Char('/') + uid; }

// Less than a second apart counts as the same occurrence, since a caller's instant may carry a
// fraction that iCalendar's whole seconds drop: 10:00:00.4 matches 10:00:00.
bool sameLocalMoment(Date a, Date b) { return std::fabs(a.secondsSince(b)) < 1; }

} // namespace

// One event or series. The VCALENDAR is the truth and goes to the file; the values below are
// derived from it by refresh(), which has to run after each edit of the components. The store
// changes a Series under its write lock, while reads touch nothing but the block cache.
struct LocalCalendarStore::Series {
    QString calendarID;
    QString uid;
    QString path;
    icalcomponent *calendar = nullptr; // owned VCALENDAR: time zones, the event, its changed occurrences

    // What reads need, taken from the components so that no read touches libical.
    StoreEvent master;
    recurrence::Set set;
    // True for an RDATE without an RRULE too, as refresh() sets it.
    bool repeats = false;
    double length = 0;       // timed: seconds
    int days = 1;            // all-day: days, the last included
    // The zone of DTSTART; none for all-day and floating events, whose starts are reckoned in the
    // local zone instead.
    std::optional<QTimeZone> zone;
    // First the RECURRENCE-ID, the start the rule gave, then the event as changed, which may start
    // somewhere else entirely.
    QList<QPair<Date, StoreEvent>> overrides;

    // The rule's starts by block of time, filled as reads ask for them (reads
    // run on several threads at once) and emptied by every change.
    static constexpr double blockSeconds = 28 * 86400.0;
    // Both the most blocks kept and the widest window served from them: 512 blocks of 28 days are
    // 14336 days, about 39 years.
    static constexpr qsizetype blocksKept = 512;
    // Needed although reads hold the store's lock, because they share that lock and several may
    // fill the blocks of one series at the same time.
    mutable QMutex cacheLock;
    mutable QHash<qint64, QList<Date>> startsByBlock;
    // The zone the blocks were reckoned in. All-day and floating series follow the system's zone,
    // which can change while the program runs.
    mutable QByteArray cachedZone;

    // Frees the whole tree, so component pointers taken from this series end with it.
    ~Series()
    {
        if (calendar)
            icalcomponent_free(calendar);
    }

    // The master is the first VEVENT without a RECURRENCE-ID. The pointer is borrowed and dangles
    // once the calendar is freed or replaced.
    icalcomponent *masterComponent() const
    {
        for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
                return c;
        return nullptr;
    }

    // A list made beforehand, because libical keeps its iteration position inside the component:
    // callers can add or remove VEVENTs while they go through the list. The pointers are borrowed.
    QList<icalcomponent *> components() const
    {
        QList<icalcomponent *> list;
        for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            list.append(c);
        return list;
    }

    // Takes the cached values anew from the components.
    bool refresh(const QTimeZone &local, const std::function<bool(const QString &)> &isOwn)
    {
        // Without a master the values stay as they were and the caller learns of it by the false.
        icalcomponent *m = masterComponent();
        if (!m)
            return false;
        master = icalevents::read(m, local, isOwn);
        master.calendarID = calendarID;
        master.eventID = eventIDOf(calendarID, uid);
        set = icalevents::recurrenceOf(m, local);
        repeats = set.rule.has_value() || !set.extra.isEmpty();
        // An event that gives no further occurrences is treated as a single one, so it must not
        // show rules to its readers either.
        if (!repeats)
            master.rules.clear();
        bool isDate = false;
        zone.reset();
        icalevents::timeOf(icalcomponent_get_first_property(m, ICAL_DTSTART_PROPERTY), local, &zone, &isDate);
        length = master.end.secondsSince(master.start);
        {
            // The blocks depend on the start, the rule and the exceptions just read, so none of
            // them may outlive this point.
            QMutexLocker cached(&cacheLock);
            startsByBlock.clear();
        }
        // An all-day event ends on its last day, not the day after: 3 May to 5 May is a difference
        // of 2 and so 3 days. An end before the start still counts as one day.
        days = std::max<qint64>(1, wallclock::reading(master.start, local).date().daysTo(wallclock::reading(master.end, local).date()) + 1);
        overrides.clear();
        for (icalcomponent *c : components()) {
            if (c == m)
                continue;
            // A changed occurrence whose RECURRENCE-ID can't be read is not shown, but its
            // component stays in the calendar and so in the file.
            const auto rid = icalevents::recurrenceID(c, local);
            if (!rid)
                continue;
            StoreEvent e = icalevents::read(c, local, isOwn);
            e.calendarID = calendarID;
            e.eventID = master.eventID;
            // The component of a changed occurrence need not carry the rule, so the master's is
            // shown, and it shares the master's event ID. Its occurrenceDate is what tells it from
            // its siblings.
            e.rules = master.rules;
            e.occurrenceDate = *rid;
            overrides.append({*rid, e});
        }
        return true;
    }

    // An all-day end names the last day, so overlap tests need the midnight after it: an event on
    // 5 May reaches to 6 May.
    Date exclusiveEnd(const StoreEvent &e, const QTimeZone &local) const
    {
        if (!e.isAllDay)
            return e.end;
        return wallclock::startOfDay(e.end, local).addingSeconds(86400); // close enough for overlap tests
    }

    // `exclusive`: where the occurrence ends for overlap tests, as exclusiveEnd has it.
    StoreEvent occurrenceAt(Date start, const QTimeZone &local, Date *exclusive = nullptr) const
    {
        StoreEvent e = master;
        e.occurrenceDate = start;
        e.start = start;
        // Counted in calendar days and not in seconds, so that a day of 23 or 25 hours doesn't
        // shift the end. With 3 days from 3 May, the end is 5 May at midnight and the exclusive
        // one 6 May.
        if (master.isAllDay) {
            const QDate first = wallclock::reading(start, local).date();
            e.end = wallclock::instant(first.addDays(days - 1), QTime(0, 0), local).value_or(start);
            if (exclusive)
                *exclusive = wallclock::instant(first.addDays(days), QTime(0, 0), local).value_or(e.end.addingSeconds(86400));
        } else {
            // A timed occurrence keeps its elapsed length, even across a clock change.
            e.end = start.addingSeconds(length);
            if (exclusive)
                *exclusive = e.end;
        }
        return e;
    }

    // The rule's starts of the occurrences lasting `span` that overlap
    // [from, to), as recurrence::starts gives them, from the block cache.
    QList<Date> startsBetween(const QTimeZone &z, Date from, Date to, double span) const
    {
        // An end before the start counts as no length.
        const double reach = std::max(span, 0.0);
        // The walk begins early enough for an occurrence that started before the window and still
        // runs into it. With a window opening one hour into block 10 and a span of two hours, the
        // first block is 9.
        const double lo = std::floor(from.addingSeconds(-reach).secondsSinceReferenceDate() / blockSeconds);
        const double hi = std::floor(to.secondsSinceReferenceDate() / blockSeconds);
        // A window wider than the cache holds is walked directly, and so is a
        // counted rule: each block of it would walk from the first occurrence.
        const bool counted = set.rule && set.rule->count && *set.rule->count > 0;
        // The finiteness tests come first because an infinite or undefined bound can't be turned
        // into a qint64 for the loop below.
        if (counted || !std::isfinite(lo) || !std::isfinite(hi) || hi - lo + 1 > blocksKept)
            return recurrence::starts(master.start, master.isAllDay, z, set, from, to, span);
        // The second half admits an occurrence of no length that starts exactly at the window's
        // start; the strict comparison alone would miss it.
        auto overlaps = [&](Date s) { return (s < to && s.addingSeconds(reach) > from) || (s == from && s < to); };
        QList<Date> out;
        QMutexLocker cached(&cacheLock);
        // Held through the loop, so a second read of the same series waits and then finds the
        // blocks ready.
        if (cachedZone != z.id()) {
            startsByBlock.clear();
            cachedZone = z.id();
        }
        for (qint64 b = qint64(lo); b <= qint64(hi); ++b) {
            auto it = startsByBlock.constFind(b);
            if (it == startsByBlock.constEnd()) {
                // A full cache is emptied whole instead of block by block. This is harmless in
                // mid-walk, since `out` holds copies of the starts found so far.
                if (startsByBlock.size() >= blocksKept)
                    startsByBlock.clear();
                // Blocks are counted from the reference date, so block b covers [b, b+1) times 28
                // days for every series and window, and a start falls into exactly one of them.
                const Date bs(double(b) * blockSeconds), be(double(b + 1) * blockSeconds);
                // Length 0: exactly the starts inside the block.
                it = startsByBlock.insert(b, recurrence::starts(master.start, master.isAllDay, z, set, bs, be, 0));
            }
            // Blocks reach beyond the window at both ends, so each start is tested again.
            for (Date s : *it)
                if (overlaps(s))
                    out.append(s);
        }
        return out;
    }

    QList<StoreEvent> between(Date from, Date to, const QTimeZone &local) const
    {
        QList<StoreEvent> out;
        appendBetween(out, from, to, local);
        return out;
    }

    // The occurrences overlapping [from, to), in time order, added to `out`.
    void appendBetween(QList<StoreEvent> &out, Date from, Date to, const QTimeZone &local) const
    {
        // `out` may already hold other series' events; the sort at the end must leave those where
        // they are.
        const qsizetype first = out.size();
        auto overlapsUntil = [&](const StoreEvent &e, Date end) {
            return (e.start < to && end > from) || (e.start == end && e.start >= from && e.start < to);
        };
        auto overlaps = [&](const StoreEvent &e) { return overlapsUntil(e, exclusiveEnd(e, local)); };
        if (!repeats) {
            if (overlaps(master))
                out.append(master);
            return;
        }
        // An all-day series falls on the user's own days; a timed one keeps to the clock of its
        // zone, so a meeting at 9:00 there stays at 9:00 there across clock changes.
        const QTimeZone z = master.isAllDay ? local : zone.value_or(local);
        // The two extra hours make room for days longer than 24 hours, so that a long all-day
        // occurrence isn't missed at the window's edge. What this lets in too many is dropped by
        // the exact test below.
        const double span = master.isAllDay ? days * 86400.0 + 7200 : length;
        const QList<Date> starts = startsBetween(z, from, to, span);
        for (Date s : starts) {
            auto o = std::find_if(overrides.begin(), overrides.end(), [&](const auto &p) { return sameLocalMoment(p.first, s); });
            if (o != overrides.end())
                continue; // a changed occurrence stands where it was moved to, below
            Date end;
            StoreEvent e = occurrenceAt(s, local, &end);
            if (overlapsUntil(e, end))
                out.append(std::move(e));
        }
        // Tested by their own times and not the rule's: an occurrence moved from Monday to
        // Thursday has to appear in a window that holds Thursday alone.
        for (const auto &[rid, e] : overrides) {
            if (!overlaps(e))
                continue;
            // Only an occurrence the rule still gives.
            const bool given = sameLocalMoment(rid, master.start)
                || !recurrence::starts(master.start, master.isAllDay, z, set, rid, rid.addingSeconds(1), 0).isEmpty();
            if (given)
                out.append(e);
        }
        // The changed occurrences were added after the rule's, so only a series that has some
        // needs putting in order.
        if (!overrides.isEmpty())
            std::stable_sort(out.begin() + first, out.end(), [](const StoreEvent &a, const StoreEvent &b) { return a.start < b.start; });
    }

    // Fills the block cache for [from, to) ahead of a read.
    void prepare(Date from, Date to, const QTimeZone &local) const
    {
        // The zone and span must be the ones appendBetween uses, or the blocks filled here
        // wouldn't serve the later read. The starts themselves are thrown away; for a counted rule
        // or a very wide window nothing is kept.
        if (repeats)
            startsBetween(master.isAllDay ? local : zone.value_or(local), from, to, master.isAllDay ? days * 86400.0 + 7200 : length);
    }
};

LocalCalendarStore::LocalCalendarStore(QString folder, QObject *parent, bool watchNow) : CalendarStore(parent), m_folder(std::move(folder))
{
    // Before load(), so that damaged files met there already find libical quiet.
    icalevents::quietLibical();
    QDir().mkpath(m_folder);
    load();
    // A folder without calendars gets a writable one, and its ID is noted in store.json so that
    // the next start finds the same default.
    if (m_calendars.isEmpty()) {
        m_default = newCalendar(tr("Calendar"), StoreColor{0.11, 0.68, 0.97}, true);
        writeKeptFile(QDir(m_folder).filePath(QStringLiteral("store.json")),
                      QJsonDocument(QJsonObject{{QStringLiteral("default"), m_default}}).toJson(QJsonDocument::Compact));
    }
    // With watchNow false the caller starts watching later through watch(); until then there is no
    // watcher and other processes' changes go unnoticed, save by checkCurrent.
    if (watchNow)
        watch();
}

void LocalCalendarStore::watch()
{
    // Calling it again changes nothing.
    if (m_watcher)
        return;
    QStringList paths{m_folder};
    {
        QReadLocker lock(&m_lock);
        for (const auto &c : std::as_const(m_calendars))
            paths.append(c.path);
    }
    m_watcher = new QFileSystemWatcher(this);
    // The watcher doesn't look into subfolders, so each calendar's folder is added beside the
    // root. The root tells of new calendars, the others of event files that come, go or are
    // replaced.
    m_watcher->addPaths(paths);
    // A burst of changes (one per file written) is read once, shortly after
    // its first; a steady stream of them still gets read.
    m_rescanTimer = new QTimer(this);
    m_rescanTimer->setSingleShot(true);
    m_rescanTimer->setInterval(50);
    connect(m_rescanTimer, &QTimer::timeout, this, [this] { rescan(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_rescanTimer->isActive())
            m_rescanTimer->start();
    });
}

LocalCalendarStore::~LocalCalendarStore() = default;

void LocalCalendarStore::load()
{
    QWriteLocker lock(&m_lock);
    const QDir root(m_folder);
    QFile storeFile(root.filePath(QStringLiteral("store.json")));
    // A missing, oversized or broken store.json leaves no usable default; defaultCalendarID then
    // falls back to the first writable calendar.
    if (storeFile.open(QIODevice::ReadOnly) && storeFile.size() < 65536)
        m_default = QJsonDocument::fromJson(storeFile.readAll()).object().value(QStringLiteral("default")).toString();
    const auto entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Released here because loadCalendar takes the same lock for itself, and it is not recursive.
    lock.unlock();
    for (const QString &id : entries)
        loadCalendar(id);
}

// Reads one calendar's folder without the lock and then swaps the result in under it, so readers
// wait only for the swap. It serves the first load, a new calendar and a rescan alike; the caller
// must not hold m_lock.
void LocalCalendarStore::loadCalendar(const QString &id)
{
    const QDir dir(QDir(m_folder).filePath(id));
    const QString metaPath = dir.filePath(QStringLiteral("calendar.json"));
    QFile meta(metaPath);
    QJsonObject o;
    bool damaged = false;
    // A folder with neither its own file nor events is no calendar and is passed over.
    if (!meta.exists()) {
        // A folder of events that lost its own file is still that calendar.
        if (dir.entryList({QStringLiteral("*.ics")}, QDir::Files).isEmpty())
            return;
        damaged = true;
    } else {
        QJsonParseError error;
        const QJsonDocument doc = meta.open(QIODevice::ReadOnly) && meta.size() <= 65536 ? QJsonDocument::fromJson(meta.readAll(), &error)
                                                                                          : QJsonDocument();
        damaged = doc.isNull() || !doc.isObject() || doc.object().isEmpty();
        if (!damaged)
            o = doc.object();
    }
    Calendar c;
    c.path = dir.path();
    c.info.id = id;
    // A damaged file of its own is left as it is: the calendar shows with
    // its events under a plain name, and the file is named as unreadable.
    c.info.title = damaged ? tr("Calendar") : o.value(QStringLiteral("title")).toString();
    c.info.color = colorFrom(o.value(QStringLiteral("color")).toString());
    c.info.sourceID = QStringLiteral("local");
    c.info.sourceTitle = tr("On This Computer");
    c.info.allowsChanges = !o.value(QStringLiteral("readOnly")).toBool(false);
    QHash<QString, std::shared_ptr<Series>> found;
    QHash<QString, QByteArray> stamps{{metaPath, stampOf(metaPath)}};
    QStringList unreadable;
    if (damaged)
        unreadable.append(metaPath);
    for (const QString &name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        // The stamp is taken before the file is read. A write landing between the two leaves an
        // old stamp behind, and the next rescan reads the file again; the other way round it would
        // be missed.
        stamps.insert(path, stampOf(path));
        // The key comes from the UID inside the file, not from the file's name. When two files
        // carry the same UID, the later name replaces the earlier.
        if (auto s = readSeries(id, path))
            found.insert(s->master.eventID, s);
        else
            unreadable.append(path);
    }
    QWriteLocker lock(&m_lock);
    m_indexStale = true;
    // A calendar read again keeps its place in the order.
    if (!m_calendars.contains(id))
        m_order.append(id);
    m_calendars.insert(id, c);
    // The old series all go before the new ones come in, so an event whose file has vanished
    // disappears with them.
    for (auto it = m_series.begin(); it != m_series.end();)
        it = (*it)->calendarID == id ? m_series.erase(it) : std::next(it);
    m_series.insert(found);
    for (auto it = stamps.begin(); it != stamps.end(); ++it)
        m_seen.insert(it.key(), it.value());
    // The slash keeps the test to this folder, and not to another one whose name merely begins the
    // same way.
    m_unreadable.removeIf([&](const QString &p) { return p.startsWith(c.path + QLatin1Char('/')); });
    m_unreadable += unreadable;
    for (const QString &p : unreadable)
        qCWarning(lcCalendar) << "calendar: left an unreadable file as it is:" << priv(QFileInfo(p).fileName());
}

// Gives nothing when the file can't be opened, is too big, isn't a VCALENDAR, or has no master
// with a UID. It changes no state of the store; callers decide whether the file is recorded as
// unreadable.
std::shared_ptr<LocalCalendarStore::Series> LocalCalendarStore::readSeries(const QString &calendarID, const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > maxFileBytes)
        return nullptr;
    const QByteArray bytes = f.readAll();
    icalcomponent *cal = icalevents::parse(bytes);
    if (!cal)
        return nullptr;
    // Text can parse into some other component, such as a bare VEVENT, which is no calendar file
    // of this store.
    if (icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) {
        icalcomponent_free(cal);
        return nullptr;
    }
    auto s = std::make_shared<Series>();
    // From here on the Series owns the parsed tree, so the early returns below free it.
    s->calendar = cal;
    s->calendarID = calendarID;
    s->path = path;
    icalcomponent *m = s->masterComponent();
    if (!m)
        return nullptr;
    s->uid = icalevents::uidOf(m);
    if (s->uid.isEmpty() || !s->refresh(QTimeZone::systemTimeZone(), [this](const QString &a) { return isOwnAddress(a); }))
        return nullptr;
    return s;
}

// Run before a change touches the series, with the write lock held. It returns when the file is
// still the one last seen; otherwise it takes in the file's present state and throws, so the
// caller's change never begins.
void LocalCalendarStore::checkCurrent(const std::shared_ptr<Series> &series)
{
    if (series->path.isEmpty() || stampOf(series->path) == m_seen.value(series->path))
        return;
    // Another program changed the file since it was read here: its version
    // is the newer one and stays, and this change is refused.
    m_indexStale = true;
    m_series.remove(series->master.eventID);
    // The new stamp is recorded so that the user's second attempt, made on the fresh version, gets
    // through.
    m_seen.insert(series->path, stampOf(series->path));
    const bool gone = !QFileInfo::exists(series->path);
    if (!gone) {
        if (auto fresh = readSeries(series->calendarID, series->path))
            m_series.insert(fresh->master.eventID, fresh);
        else if (!m_unreadable.contains(series->path))
            m_unreadable.append(series->path);
    } else {
        m_seen.remove(series->path);
    }
    // Before the throw, so that views show the other program's version even though this change
    // failed.
    announce();
    if (gone)
        throw CalendarStoreError(tr("The event is no longer in your calendar."), QStringLiteral("calendar: another program removed the event"));
    throw CalendarStoreError(tr("Another program changed this event just now. Its change is kept; make yours again if it's still needed."),
                             QStringLiteral("calendar: another program changed the event"));
}

// Writes a series changed in place, and on failure puts back `before`, a copy of its calendar from
// before the change, so that memory and file still agree. It takes ownership of `before` whether
// or not the write succeeds.
void LocalCalendarStore::writeSeriesOrKeep(Series &series, icalcomponent *before)
{
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> kept(before, icalcomponent_free);
    try {
        writeSeries(series);
    } catch (const CalendarStoreError &) {
        // The changed calendar goes, the copy takes its place, and the refresh derives the values
        // from it again before the error travels on.
        icalcomponent_free(series.calendar);
        series.calendar = kept.release();
        series.refresh(QTimeZone::systemTimeZone(), [this](const QString &a) { return isOwnAddress(a); });
        throw;
    }
}

void LocalCalendarStore::writeSeries(Series &series)
{
    // A new series, or one just moved to another calendar, has no path yet and gets one from its
    // UID in its calendar's folder.
    if (series.path.isEmpty())
        series.path = QDir(m_calendars.value(series.calendarID).path).filePath(fileNameFor(series.uid));
    // A file that exists but was never seen here belongs to another program, and an unreadable one
    // may hold something worth rescuing. Neither is overwritten.
    if ((!m_seen.contains(series.path) && QFileInfo::exists(series.path)) || m_unreadable.contains(series.path))
        throw CalendarStoreError(tr("Another program added this event just now."), QStringLiteral("calendar: an event file appeared"));
    // Copied at once, since libical hands out this text from a ring buffer that it uses again.
    const QByteArray bytes = QByteArray(icalcomponent_as_ical_string(series.calendar));
    if (const KeptFileOutcome written = writeKeptFile(series.path, bytes); !written)
        throw CalendarStoreError(tr("The calendar couldn't be written: %1").arg(written.reason),
                                 QStringLiteral("calendar: couldn't write an event file"));
    // With the stamp of our own write recorded, the watcher's next rescan finds no difference and
    // doesn't read the file back.
    m_seen.insert(series.path, stampOf(series.path));
}

// A file that is already gone counts as removed; one that can't be removed throws before its stamp
// is dropped.
void LocalCalendarStore::removeSeriesFile(const Series &series)
{
    if (!series.path.isEmpty() && QFile::exists(series.path) && !QFile::remove(series.path))
        throw CalendarStoreError(tr("The event couldn't be removed from the calendar."),
                                 QStringLiteral("calendar: couldn't remove an event file"));
    m_seen.remove(series.path);
}

// Several calls before the event loop runs again give one changed(). The delay also allows calling
// it with the write lock held: a slot that reads the store runs later, when the lock is free.
void LocalCalendarStore::announce()
{
    if (m_announcing)
        return;
    m_announcing = true;
    QTimer::singleShot(0, this, [this] {
        m_announcing = false;
        emit changed();
    });
}

void LocalCalendarStore::rescan()
{
    // Another process changed a folder: read the calendars whose files moved.
    const QDir root(m_folder);
    bool any = false;
    // Goes by stamps and not by which folder the watcher named, so it finds whatever moved since
    // the last look. One differing file causes its whole calendar to be read again.
    for (const QString &id : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir dir(root.filePath(id));
        bool differs = !m_calendars.contains(id);
        const QString metaPath = dir.filePath(QStringLiteral("calendar.json"));
        QSet<QString> present{metaPath};
        // A calendar file that was missing before and still is gives two empty stamps, and so no
        // difference.
        if (m_seen.value(metaPath) != stampOf(metaPath))
            differs = true;
        for (const QString &name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files)) {
            const QString path = dir.filePath(name);
            present.insert(path);
            if (m_seen.value(path) != stampOf(path))
                differs = true;
        }
        for (auto it = m_seen.begin(); it != m_seen.end(); ++it)
            if (it.key().startsWith(dir.path() + QLatin1Char('/')) && !present.contains(it.key()))
                differs = true;
        if (differs) {
            loadCalendar(id);
            // A calendar that has just appeared isn't watched yet. The first test passes over a
            // folder that loadCalendar didn't take for a calendar.
            if (m_calendars.contains(id) && !m_watcher->directories().contains(dir.path()))
                m_watcher->addPath(dir.path());
            any = true;
        }
    }
    if (any)
        announce();
}

QList<StoreCalendar> LocalCalendarStore::calendars() const
{
    QReadLocker lock(&m_lock);
    QList<StoreCalendar> list;
    for (const QString &id : m_order)
        if (m_calendars.contains(id))
            list.append(m_calendars.value(id).info);
    return list;
}

// The stored default counts only while it exists and may be changed; otherwise the first writable
// calendar in order stands in, and there is none when all are read-only.
std::optional<QString> LocalCalendarStore::defaultCalendarID() const
{
    QReadLocker lock(&m_lock);
    if (m_calendars.contains(m_default) && m_calendars.value(m_default).info.allowsChanges)
        return m_default;
    for (const QString &id : m_order)
        if (m_calendars.value(id).info.allowsChanges)
            return id;
    return std::nullopt;
}

QList<StoreSource> LocalCalendarStore::sources() const
{
    return {StoreSource{QStringLiteral("local"), tr("On This Computer"), StoreSource::Kind::local}};
}

// Makes the folder, writes calendar.json and then loads it like any other, so memory holds what
// the disk holds. It throws when either can't be made. Since loadCalendar locks, the caller must
// not hold m_lock.
QString LocalCalendarStore::newCalendar(const QString &title, StoreColor color, bool writable)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDir dir(QDir(m_folder).filePath(id));
    if (!QDir().mkpath(dir.path()))
        throw CalendarStoreError(tr("The calendar couldn't be made."), QStringLiteral("calendar: mkpath failed"));
    QJsonObject o{{QStringLiteral("title"), title}, {QStringLiteral("color"), colorText(color)}};
    // Only the exception is written: a calendar file without this key is writable.
    if (!writable)
        o.insert(QStringLiteral("readOnly"), true);
    if (!writeKeptFile(dir.filePath(QStringLiteral("calendar.json")), QJsonDocument(o).toJson(QJsonDocument::Compact)))
        throw CalendarStoreError(tr("The calendar couldn't be made."), QStringLiteral("calendar: couldn't write calendar.json"));
    loadCalendar(id);
    // Before watch() has run there is no watcher; watch() then adds this folder with the rest.
    if (m_watcher)
        m_watcher->addPath(dir.path());
    announce();
    return id;
}

QString LocalCalendarStore::createCalendar(const QString &title, StoreColor color, const QString &sourceID)
{
    if (sourceID != QLatin1String("local"))
        throw CalendarStoreError(tr("That account takes no calendars."), QStringLiteral("calendar: unknown source"));
    return newCalendar(title, color, true);
}

QString LocalCalendarStore::createReadOnlyCalendar(const QString &title, StoreColor color) { return newCalendar(title, color, false); }

// Rebuilds the lookup by calendar if a change marked it stale. The caller holds m_lock, so
// m_series stands still; m_indexLock lets one of several readers build while the others wait.
void LocalCalendarStore::reindex() const
{
    // The acquire pairs with the release at the end: a reader that sees "not stale" also sees the
    // finished index. The second test, under the mutex, catches a build completed while waiting
    // for it.
    if (!m_indexStale.load(std::memory_order_acquire))
        return;
    QMutexLocker locked(&m_indexLock);
    if (!m_indexStale.load(std::memory_order_relaxed))
        return;
    const QTimeZone local = QTimeZone::systemTimeZone();
    QHash<QString, QList<std::shared_ptr<Series>>> byCalendar;
    for (const auto &series : m_series)
        byCalendar[series->calendarID].append(series);
    m_index.clear();
    for (auto it = byCalendar.begin(); it != byCalendar.end(); ++it) {
        auto &list = it.value();
        // By UID, because the hash's order can differ from run to run. The place in this list is
        // the rank by which candidates() puts singles and repeating series back into one order.
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->uid < b->uid; });
        CalendarIndex &index = m_index[it.key()];
        for (qsizetype rank = 0; rank < list.size(); ++rank) {
            const auto &series = list[rank];
            // A repeating series may reach into any window, so it is kept apart and offered for
            // each one.
            if (series->repeats) {
                index.repeating.append(series);
                index.repeatingRanks.append(rank);
                continue;
            }
            index.singles.append(Single{series->master.start, rank, series});
            // One long event widens the search for its whole calendar: how far back candidates()
            // has to look depends on this value.
            index.longest = std::max(index.longest, series->exclusiveEnd(series->master, local).secondsSince(series->master.start));
        }
        // Sorted by start for the binary search in candidates().
        std::sort(index.singles.begin(), index.singles.end(), [](const Single &a, const Single &b) { return a.start < b.start; });
    }
    m_indexStale.store(false, std::memory_order_release);
}

// The series that may have something in the window, calendar by calendar and by UID within each.
// Some may turn out to have nothing there; the exact test is appendBetween's. The caller holds
// m_lock.
QList<std::shared_ptr<LocalCalendarStore::Series>> LocalCalendarStore::candidates(Date start, Date end, const QStringList &calendarIDs) const
{
    reindex();
    QList<std::shared_ptr<Series>> out;
    const QSet<QString> wanted(calendarIDs.begin(), calendarIDs.end());
    for (const QString &id : m_order) {
        if (!wanted.contains(id))
            continue;
        const auto found = m_index.constFind(id);
        if (found == m_index.constEnd())
            continue;
        const CalendarIndex &index = *found;
        // A single starting earlier than its longest span (and a zone's day) before the window can't reach it.
        const Date earliest = start.addingSeconds(-index.longest - 2 * 86400.0);
        // With a longest single of 3 days and a window from 10 May, the search begins at starts on
        // 5 May. It ends at the first start after the window's end.
        auto first = std::lower_bound(index.singles.begin(), index.singles.end(), earliest,
                                      [](const Single &s, Date d) { return s.start < d; });
        QList<QPair<qsizetype, const std::shared_ptr<Series> *>> ranked;
        for (auto it = first; it != index.singles.end() && !(end < it->start); ++it)
            ranked.append({it->rank, &it->series});
        for (qsizetype k = 0; k < index.repeating.size(); ++k)
            ranked.append({index.repeatingRanks[k], &index.repeating[k]});
        // Singles come by start and repeating series after them, so the ranks are needed to
        // restore the order by UID.
        std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &r : ranked)
            out.append(*r.second);
    }
    return out;
}

// The result is in time order within a series, but not across them: it goes by calendar, then by
// UID. An empty or reversed window gives nothing.
QList<StoreEvent> LocalCalendarStore::events(Date start, Date end, const QStringList &calendarIDs) const
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    QReadLocker lock(&m_lock);
    QList<StoreEvent> out;
    if (!(end > start))
        return out;
    for (const auto &s : candidates(start, end, calendarIDs))
        s->appendBetween(out, start, end, local);
    return out;
}

void LocalCalendarStore::prepare(Date start, Date end, const QStringList &calendarIDs) const
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    QReadLocker lock(&m_lock);
    if (!(end > start))
        return;
    for (const auto &s : candidates(start, end, calendarIDs))
        s->prepare(start, end, local);
}

// Finds the same occurrences as events() but asks `matches` about the texts of a series once
// instead of for each occurrence. It is called with the read lock held, so it must not change the
// store.
QList<StoreEvent> LocalCalendarStore::matchingEvents(Date start, Date end, const QStringList &calendarIDs,
                                                     const std::function<bool(const StoreEvent &)> &matches) const
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    QReadLocker lock(&m_lock);
    QList<StoreEvent> out;
    if (!(end > start))
        return out;
    for (const auto &s : candidates(start, end, calendarIDs)) {
        // The series' texts decide for every occurrence the rule gives; a changed one answers for itself.
        const bool series = matches(s->master);
        bool anyChanged = false;
        for (const auto &o : s->overrides)
            anyChanged = anyChanged || matches(o.second);
        // Neither the master nor a changed occurrence matches, so the costly walk through the
        // occurrences is spared.
        if (!series && !anyChanged)
            continue;
        for (StoreEvent &e : s->between(start, end, local)) {
            // A changed occurrence carries its RECURRENCE-ID as occurrenceDate, which is how it is
            // recognised. If one "Standup" was renamed "Lunch", a search for "Lunch" finds that
            // day alone, and one for "Standup" finds all the others.
            const bool changed = std::any_of(s->overrides.begin(), s->overrides.end(),
                                             [&](const auto &o) { return e.occurrenceDate && sameMoment(o.first, *e.occurrenceDate); });
            if (changed ? matches(e) : series)
                out.append(std::move(e));
        }
    }
    return out;
}

// Takes no lock: the caller holds it. Null for an unknown ID. The shared pointer keeps the series
// alive even when checkCurrent drops it from the store.
std::shared_ptr<LocalCalendarStore::Series> LocalCalendarStore::seriesFor(const QString &eventID) const
{
    return m_series.value(eventID);
}

std::optional<StoreEvent> LocalCalendarStore::event(const QString &eventID) const
{
    QReadLocker lock(&m_lock);
    const auto s = seriesFor(eventID);
    if (!s)
        return std::nullopt;
    return s->master;
}

// Without an event ID a new event is made. Otherwise one of three things happens: the whole event
// is rewritten, one occurrence becomes or updates a changed one, or the series is split in two.
// Returns the ID to use from then on, which differs from the given one after a split or a move.
// Throws when the calendar is read-only, the event is gone or the file changed.
QString LocalCalendarStore::saveEvent(const StoreEvent &event, std::optional<Date> occurrence, StoreSpan span, bool writesRules)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    auto isOwn = [this](const QString &a) { return isOwnAddress(a); };
    QWriteLocker lock(&m_lock);
    // Set before anything can throw, since parts of the work may already have changed m_series by
    // then. No reader can rebuild the index before the write lock is released.
    m_indexStale = true;
    auto calendarOK = [&](const QString &id) { return m_calendars.contains(id) && m_calendars.value(id).info.allowsChanges; };
    auto makeSeries = [&](const StoreEvent &fields, const QString &calendarID) {
        if (!calendarOK(calendarID))
            throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only or unknown calendar"));
        auto s = std::make_shared<Series>();
        s->calendarID = calendarID;
        // A UID the event brings along is kept, so that it stays the same event to other programs;
        // if the calendar already holds it, a new one is drawn instead.
        s->uid = fields.externalID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : fields.externalID;
        if (m_series.contains(eventIDOf(calendarID, s->uid)))
            s->uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        const QByteArray uid = s->uid.toUtf8();
        icalcomponent_set_uid(vevent, uid.constData());
        icalcomponent_add_property(vevent, icalproperty_new_created(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
        icalcomponent_add_property(vevent, icalproperty_new_sequence(0));
        icalevents::write(vevent, fields, true, local);
        // calendarOf copies what it is given, so the original is freed right after.
        s->calendar = icalevents::calendarOf({vevent});
        icalcomponent_free(vevent);
        s->refresh(local, isOwn);
        // Written before it is added to the store: when writing fails, the throw leaves no event
        // in memory that the disk lacks.
        writeSeries(*s);
        m_series.insert(s->master.eventID, s);
        return s->master.eventID;
    };

    if (event.eventID.isEmpty()) {
        const QString id = makeSeries(event, event.calendarID);
        lock.unlock();
        announce();
        return id;
    }
    const auto found = seriesFor(event.eventID);
    if (!found)
        throw CalendarStoreError(tr("The event is no longer in your calendar."), QStringLiteral("calendar: no such event"));
    if (!calendarOK(found->calendarID))
        throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
    checkCurrent(found);
    Series &s = *found;
    icalcomponent *master = s.masterComponent();
    // Reads `master`, so it has to be called before rebuild(), which frees the calendar that
    // `master` belongs to.
    auto revise = [&](icalcomponent *c) { icalevents::revised(c, master, isOwn); };
    // Puts the series into a fresh VCALENDAR with the time zones it needs. The copy is made before
    // the old calendar is freed, because components and zones both still live in it. Afterwards
    // every component pointer taken earlier dangles, `master` included.
    auto rebuild = [&](const QList<icalcomponent *> &components) {
        icalcomponent *cal = icalevents::calendarOf(components, icalevents::zonesOf(s.calendar));
        icalcomponent_free(s.calendar);
        s.calendar = cal;
    };

    QString result = s.master.eventID;
    // "This and the later ones" from the first occurrence on is the whole series, so nothing is
    // split off that would leave an empty earlier part.
    const bool whole = !s.repeats || !occurrence || (span == StoreSpan::futureEvents && sameLocalMoment(*occurrence, s.master.start));
    if (whole) {
        // A new start moves the series' exceptions and changed occurrences with it.
        if (s.repeats) {
            // Has to happen before write(), which overwrites the old start this is measured from.
            // When a series moves from 9:00 to 10:00, an EXDATE at 9:00 must become 10:00 as well,
            // or the deleted occurrence would come back.
            QList<icalcomponent *> changed;
            for (icalcomponent *c : s.components())
                if (icalevents::recurrenceID(c, local))
                    changed.append(c);
            bool isDate = false;
            if (const auto from = icalevents::timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, nullptr, &isDate)) {
                // All-day starts are compared by the day's beginning, so a time of day left in the
                // event's start doesn't count as a move.
                const Date to = isDate || event.isAllDay ? wallclock::startOfDay(event.start, local) : event.start;
                // UNTIL moves along only when the old rule stays; with writesRules, write()
                // replaces the rule anyway.
                icalevents::shiftSeries(master, changed, *from, to, !writesRules, local);
            }
        }
        // A single event's rules are written whatever the caller said, which is how it can become
        // a series.
        icalevents::write(master, event, writesRules || !s.repeats, local);
        revise(master);
        rebuild(s.components());
    } else if (span == StoreSpan::thisEvent) {
        icalcomponent *instance = nullptr;
        for (icalcomponent *c : s.components())
            if (auto rid = icalevents::recurrenceID(c, local); rid && sameLocalMoment(*rid, *occurrence))
                instance = c;
        // The first change to this occurrence: a new VEVENT with the master's UID and SEQUENCE.
        // Its RECURRENCE-ID takes the form of the series' start, a date or a time in the same
        // zone, by which other programs match the two.
        if (!instance) {
            instance = icalcomponent_new(ICAL_VEVENT_COMPONENT);
            const QByteArray uid = s.uid.toUtf8();
            icalcomponent_set_uid(instance, uid.constData());
            icalcomponent_set_sequence(instance, icalcomponent_get_sequence(master));
            icalevents::setTime(instance, ICAL_RECURRENCEID_PROPERTY, *occurrence, s.master.isAllDay,
                                s.master.isAllDay ? std::nullopt : std::optional<QTimeZone>(s.zone.value_or(local)));
            // The calendar owns the instance from here on, and components() below finds it.
            icalcomponent_add_component(s.calendar, instance);
        }
        StoreEvent fields = event;
        // A changed occurrence is one event; a rule of its own would make it repeat.
        fields.rules.clear();
        icalevents::write(instance, fields, false, local);
        revise(instance);
        rebuild(s.components());
    } else {
        // This and the later ones: the series ends before it, a new one begins.
        const QString targetID = event.calendarID.isEmpty() ? s.calendarID : event.calendarID;
        if (!calendarOK(targetID))
            throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only target"));
        // `kept` is what stays with the earlier part: the master and the changed occurrences
        // before the split. `changed` holds all changed occurrences, from which splitOff takes
        // those of the later part.
        QList<icalcomponent *> kept, changed;
        for (icalcomponent *c : s.components()) {
            const auto rid = icalevents::recurrenceID(c, local);
            if (!rid || *rid < *occurrence)
                kept.append(c);
            if (rid)
                changed.append(c);
        }
        QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Before endBefore, which cuts the master's rule short: the later part needs the rule, its
        // COUNT and its exceptions as they still stand here.
        const QList<icalcomponent *> parts = icalevents::splitOff(master, changed, event, *occurrence, !writesRules, uid.toUtf8(), local);
        icalevents::endBefore(master, *occurrence, local);
        revise(master);
        // The later part keeps the zones the file defined.
        QList<icalcomponent *> zones;
        // Cloned because rebuild() frees the calendar these belong to; adopt() frees the clones.
        for (icalcomponent *z : icalevents::zonesOf(s.calendar))
            zones.append(icalcomponent_new_clone(z));
        rebuild(kept);
        s.refresh(local, isOwn);
        writeSeries(s);
        result = adopt(parts, targetID, uid, zones);
        lock.unlock();
        announce();
        return result;
    }
    s.refresh(local, isOwn);
    // Moving the event to another calendar moves its file.
    if (!event.calendarID.isEmpty() && event.calendarID != s.calendarID && whole) {
        if (!calendarOK(event.calendarID))
            throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only target"));
        const QString oldPath = s.path;
        const QString oldID = s.master.eventID;
        s.calendarID = event.calendarID;
        // With no path, writeSeries picks one in the new calendar's folder. The old file is
        // removed after the new one is written, so a failed write leaves the event on disk.
        s.path.clear();
        s.refresh(local, isOwn);
        writeSeries(s);
        QFile::remove(oldPath);
        m_seen.remove(oldPath);
        m_series.remove(oldID);
        // The event's ID contains its calendar, so it is filed anew, and the caller gets the new
        // ID.
        m_series.insert(s.master.eventID, found);
        result = s.master.eventID;
    } else {
        writeSeries(s);
    }
    lock.unlock();
    announce();
    return result;
}

// Makes a stored series of loose components, for the later part of a split and for an import. It
// takes ownership of `parts` and `zones`: calendarOf copies them and they are freed here, even
// when the refresh then fails. The caller holds the write lock.
QString LocalCalendarStore::adopt(const QList<icalcomponent_impl *> &parts, const QString &calendarID, const QString &uid,
                                  const QList<icalcomponent_impl *> &zones)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    auto s = std::make_shared<Series>();
    s->calendarID = calendarID;
    s->uid = uid;
    s->calendar = icalevents::calendarOf(parts, zones);
    for (icalcomponent *c : parts + zones)
        icalcomponent_free(c);
    if (!s->refresh(local, [this](const QString &a) { return isOwnAddress(a); }))
        throw CalendarStoreError(tr("The event couldn't be read."), QStringLiteral("calendar: no master component"));
    writeSeries(*s);
    m_series.insert(s->master.eventID, s);
    return s->master.eventID;
}

// Adds the first event of an iCalendar text under its own UID. The parsing needs no state of the
// store, so it is done before the lock is taken.
QString LocalCalendarStore::importEvent(const QByteArray &ics, const QString &calendarID)
{
    QString uid;
    QList<icalcomponent *> zones;
    const QList<icalcomponent *> parts = icalevents::partsOf(ics, &uid, &zones);
    if (parts.isEmpty())
        throw CalendarStoreError(tr("The file holds no event that could be added."), QStringLiteral("calendar: nothing to import"));
    QWriteLocker lock(&m_lock);
    m_indexStale = true;
    const bool writable = m_calendars.contains(calendarID) && m_calendars.value(calendarID).info.allowsChanges;
    // A refusal never reaches adopt(), which would have freed these, so they are freed here.
    if (!writable || m_series.contains(eventIDOf(calendarID, uid))) {
        for (icalcomponent *c : parts + zones)
            icalcomponent_free(c);
        throw CalendarStoreError(writable ? tr("The event is already in that calendar.") : tr("That calendar can't be changed."),
                                 QStringLiteral("calendar: import refused"));
    }
    const QString id = adopt(parts, calendarID, uid, zones);
    lock.unlock();
    announce();
    return id;
}

// Takes changed occurrences of a series already stored, replacing those it has for the same
// starts. Returns how many were taken: 0 when the text holds none of this series or none that the
// series gives, and then nothing is written.
int LocalCalendarStore::importOccurrences(const QString &eventID, const QByteArray &ics)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    const auto isOwn = [this](const QString &a) { return isOwnAddress(a); };
    QWriteLocker lock(&m_lock);
    const auto found = seriesFor(eventID);
    if (!found)
        throw CalendarStoreError(tr("The event is no longer in your calendar."), QStringLiteral("calendar: no such event"));
    if (!m_calendars.value(found->calendarID).info.allowsChanges)
        throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
    checkCurrent(found);
    Series &s = *found;
    if (!s.repeats)
        throw CalendarStoreError(tr("Your calendar holds this event as a single one, not as a series."),
                                 QStringLiteral("calendar: occurrences of an event that doesn't repeat"));
    const std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> incoming(icalevents::occurrencesOf(ics, s.uid), icalcomponent_free);
    if (!incoming)
        return 0;
    // What the file holds stays what the series holds when it can't be written.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> before(icalcomponent_new_clone(s.calendar), icalcomponent_free);
    // The rule is walked in the zone appendBetween uses; the RECURRENCE-ID is written with none
    // for an all-day series, as its starts are dates.
    const QTimeZone ruleZone = s.master.isAllDay ? local : s.zone.value_or(local);
    const std::optional<QTimeZone> ridZone = s.master.isAllDay ? std::nullopt : std::optional<QTimeZone>(ruleZone);
    int taken = 0;
    for (icalcomponent *c = icalcomponent_get_first_component(incoming.get(), ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(incoming.get(), ICAL_VEVENT_COMPONENT)) {
        const auto rid = icalevents::recurrenceID(c, local);
        if (!rid)
            continue;
        icalcomponent *stored = nullptr;
        for (icalcomponent *o : s.components())
            if (const auto its = icalevents::recurrenceID(o, local); its && sameLocalMoment(*its, *rid))
                stored = o;
        // Accepted are an occurrence already changed, the first one, and one the rule gives within
        // that second. Any other would be stored but never shown, as appendBetween demands the
        // same.
        const bool given = stored || sameLocalMoment(*rid, s.master.start)
                           || !recurrence::starts(s.master.start, s.master.isAllDay, ruleZone, s.set, *rid, rid->addingSeconds(1), 0).isEmpty();
        if (!given)
            continue;
        // Named as the series names that occurrence, whatever form the sender wrote.
        icalcomponent *copy = icalcomponent_new_clone(c);
        // The stored RECURRENCE-ID is cloned before its component is freed. Removing a property or
        // component in libical only detaches it, so each is freed by hand.
        if (stored) {
            while (icalproperty *p = icalcomponent_get_first_property(copy, ICAL_RECURRENCEID_PROPERTY)) {
                icalcomponent_remove_property(copy, p);
                icalproperty_free(p);
            }
            icalcomponent_add_property(copy, icalproperty_new_clone(icalcomponent_get_first_property(stored, ICAL_RECURRENCEID_PROPERTY)));
            icalcomponent_remove_component(s.calendar, stored);
            icalcomponent_free(stored);
        } else {
            icalevents::setTime(copy, ICAL_RECURRENCEID_PROPERTY, *rid, s.master.isAllDay, ridZone);
        }
        icalcomponent_add_component(s.calendar, copy);
        ++taken;
    }
    if (taken == 0)
        return 0;
    m_indexStale = true;
    // With the zones the occurrences name, the file's own among them.
    icalcomponent *cal = icalevents::calendarOf(s.components(), icalevents::zonesOf(s.calendar) + icalevents::zonesOf(incoming.get()));
    // Not before calendarOf has copied what it needs from the old calendar.
    icalcomponent_free(s.calendar);
    s.calendar = cal;
    s.refresh(local, isOwn);
    // From here writeSeriesOrKeep owns the copy, and puts it back if the write fails.
    writeSeriesOrKeep(s, before.release());
    lock.unlock();
    announce();
    return taken;
}

// Without an occurrence the answer is set on the master and each changed occurrence. With one,
// only a changed occurrence stored for that start is marked: for one that merely comes from the
// rule this returns false and changes nothing. False also means an unknown event.
bool LocalCalendarStore::setParticipation(const QString &eventID, std::optional<Date> occurrence, const QString &address,
                                          const QString &name, StoreParticipant::Status status)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    QWriteLocker lock(&m_lock);
    const auto found = seriesFor(eventID);
    if (!found)
        return false;
    if (!m_calendars.value(found->calendarID).info.allowsChanges)
        throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
    checkCurrent(found);
    Series &s = *found;
    // What the file holds stays what the series holds when it can't be written.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> before(icalcomponent_new_clone(s.calendar), icalcomponent_free);
    bool there = false;
    bool changed = false;
    for (icalcomponent *c : s.components()) {
        const auto rid = icalevents::recurrenceID(c, local);
        if (occurrence && !(rid && sameLocalMoment(*rid, *occurrence)))
            continue;
        there = true;
        // markAttendee stands first so that it runs for each component; after `changed ||` it
        // would be skipped from the first change on.
        changed = icalevents::markAttendee(c, address, name, status) || changed;
    }
    // Someone already marked that way gives true without the file being written or a change
    // announced.
    if (!changed)
        return there;
    m_indexStale = true;
    const auto isOwn = [this](const QString &a) { return isOwnAddress(a); };
    s.refresh(local, isOwn);
    writeSeriesOrKeep(s, before.release());
    lock.unlock();
    announce();
    return true;
}

// Removes the file when nothing would be left, else drops one occurrence or ends the series before
// it. Throws for an unknown event, a read-only calendar or a file changed meanwhile.
void LocalCalendarStore::removeEvent(const QString &eventID, std::optional<Date> occurrence, StoreSpan span)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    QWriteLocker lock(&m_lock);
    m_indexStale = true;
    const auto found = seriesFor(eventID);
    if (!found)
        throw CalendarStoreError(tr("The event is no longer in your calendar."), QStringLiteral("calendar: no such event"));
    if (!m_calendars.value(found->calendarID).info.allowsChanges)
        throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
    checkCurrent(found);
    Series &s = *found;
    // An occurrence at or before the first start, with the later ones, leaves nothing to keep.
    const bool whole = !s.repeats || !occurrence
        || (span == StoreSpan::futureEvents && !(*occurrence > s.master.start));
    if (whole) {
        // The file goes first: if it can't be removed, the throw leaves the event in memory as
        // well.
        removeSeriesFile(s);
        m_series.remove(eventID);
        lock.unlock();
        announce();
        return;
    }
    icalcomponent *master = s.masterComponent();
    QList<icalcomponent *> kept;
    // Two things are needed: the changed occurrence, if there is one, is left out, and an EXDATE
    // keeps the rule from giving the plain one again in its place.
    if (span == StoreSpan::thisEvent) {
        for (icalcomponent *c : s.components()) {
            const auto rid = icalevents::recurrenceID(c, local);
            if (!rid || !sameLocalMoment(*rid, *occurrence))
                kept.append(c);
        }
        icalproperty *ex = icalproperty_new(ICAL_EXDATE_PROPERTY);
        const std::optional<QTimeZone> zone = s.master.isAllDay ? std::nullopt : std::optional<QTimeZone>(s.zone.value_or(local));
        // The EXDATE takes the form of the series' start, a date for all-day and otherwise a time
        // in its zone, so that it names the same start the rule gives.
        const icaltimetype t = icalevents::timeValue(*occurrence, s.master.isAllDay, zone.value_or(local));
        icalproperty_set_value(ex, s.master.isAllDay ? icalvalue_new_date(t) : icalvalue_new_datetime(t));
        // A time in UTC is marked as such in its value and takes no TZID; any other zone has to be
        // named.
        if (zone && !(*zone == QTimeZone::utc())) {
            const QByteArray id = zone->id();
            icalproperty_add_parameter(ex, icalparameter_new_tzid(id.constData()));
        }
        icalcomponent_add_property(master, ex);
    } else {
        // Changed occurrences from this one on go too; endBefore deals with the rule, the EXDATEs
        // and the RDATEs.
        for (icalcomponent *c : s.components()) {
            const auto rid = icalevents::recurrenceID(c, local);
            if (!rid || *rid < *occurrence)
                kept.append(c);
        }
        icalevents::endBefore(master, *occurrence, local);
    }
    // While `master` still belongs to the old calendar: the copies made next then carry the raised
    // SEQUENCE.
    icalevents::revised(master, master, [this](const QString &a) { return isOwnAddress(a); });
    icalcomponent *cal = icalevents::calendarOf(kept, icalevents::zonesOf(s.calendar));
    icalcomponent_free(s.calendar);
    s.calendar = cal;
    s.refresh(local, [this](const QString &a) { return isOwnAddress(a); });
    writeSeries(s);
    lock.unlock();
    announce();
}

// A copy of the list. A file repaired by hand leaves it when its calendar is next read.
QStringList LocalCalendarStore::unreadableFiles() const
{
    QReadLocker lock(&m_lock);
    return m_unreadable;
}

} // namespace qb
