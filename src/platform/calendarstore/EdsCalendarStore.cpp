/*
 * Serves the calendars of Evolution Data Server through libecal: it lists them, reads occurrences
 * and writes changes back. One client per enabled calendar, with a view that reports changes, sits
 * in maps behind a lock; a method takes its own reference to a client, works on libical copies of
 * what the service returns and sends the result back. Changes, made here or reported by a view,
 * end in announce(), which emits one signal per burst. When the service stops answering, the
 * client is let go of, the calendar is remembered as lost and a timer opens it again on a thread
 * of its own.
 */
#include "platform/calendarstore/EdsCalendarStore.h"

#include "platform/base/Logging.h"
#include "platform/calendarstore/IcalEvents.h"
#include "platform/calendarstore/WallClock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

namespace qb {

namespace {

// Opening a calendar does not wait for its account to be online: what
// Evolution has at hand is shown, and a change on the server comes later.
constexpr guint32 noWait = guint32(-1);

// Reads the bytes as UTF-8 and turns null into an empty string, so the registry's optional fields
// can be passed straight in. The C string is not freed: it stays its owner's.
QString text(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Takes over the error: it is freed here, so a caller must not touch or clear it afterwards. A
// null error gives an empty string, which check() relies on to fall back to a general sentence.
QString errorText(GError *error)
{
    const QString t = error ? text(error->message) : QString();
    if (error)
        g_error_free(error);
    return t;
}

// The libical component inside libecal's wrapper, borrowed: it lives as long as the wrapper does.
// Whoever needs it longer clones it before releasing the wrapper, as masterOf() and changedOf()
// do.
icalcomponent *native(ICalComponent *c) { return c ? static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(c))) : nullptr; }

// A component libecal owns, copied into libical's hands and back.
ICalComponent *wrapped(icalcomponent *c)
{
    // The component passes through its iCalendar text, so the result shares nothing with `c`:
    // either can be freed first. The _r variant hands over the string, hence the free(); the
    // caller releases the returned wrapper with g_object_unref().
    char *s = icalcomponent_as_ical_string_r(c);
    ICalComponent *w = i_cal_component_new_from_string(s);
    free(s);
    return w;
}

// `tzid` and `named`: the event's TZID and the zone it names by its name,
// which stands when Evolution gave the time another zone (its default one,
// for a TZID it has no zone for) or none.
std::optional<Date> instantOf(ICalTime *t, const QTimeZone &local, const QByteArray &tzid = {},
                              const std::optional<QTimeZone> &named = std::nullopt)
{
    // No time at all, or libical's null time, gives no instant. gather() passes null for a
    // component that stands at its own times and then keeps what was read from the component.
    auto *n = t ? static_cast<icaltimetype *>(i_cal_object_get_native(I_CAL_OBJECT(t))) : nullptr;
    if (!n || icaltime_is_null_time(*n))
        return std::nullopt;
    // A plain date has no zone: it becomes midnight of that day on the user's clock, whatever TZID
    // stands beside it.
    const QDate date(n->year, n->month, n->day);
    if (n->is_date)
        return wallclock::instant(date, QTime(0, 0), local);
    // iCalendar allows second 60 for a leap second, which QTime holds to be invalid; 23:59:60 is
    // read as 23:59:59.
    const QTime time(n->hour, n->minute, std::min(n->second, 59));
    // UTC is settled before the zone's name is looked at, so a time ending in Z is not moved by
    // the event's TZID.
    if (icaltime_is_utc(*n))
        return wallclock::instant(date, time, QTimeZone::utc());
    // The zone attached to the time is believed against the named one when it carries the very
    // TZID the event wrote. With TZID Europe/Paris and a time that arrives with a zone of another
    // identifier, or with none, the clock reading is taken in Paris.
    const char *given = n->zone ? icaltimezone_get_tzid(const_cast<icaltimezone *>(n->zone)) : nullptr;
    if (named && !(given && tzid == given))
        return wallclock::instant(date, time, *named);
    if (n->zone) {
        // The zone's location is tried before its TZID, and the first of the two that names a
        // known zone decides. Both can be null.
        const char *location = icaltimezone_get_location(const_cast<icaltimezone *>(n->zone));
        const char *tzid = icaltimezone_get_tzid(const_cast<icaltimezone *>(n->zone));
        for (const char *name : {location, tzid})
            if (name)
                if (auto zone = wallclock::zoneNamed(QString::fromUtf8(name)))
                    return wallclock::instant(date, time, *zone);
        // A zone known by no name still has its own transition rules, so libical works out the
        // instant from them.
        icaltimetype copy = *n;
        return Date::fromSecondsSince1970(double(icaltime_as_timet_with_zone(copy, copy.zone)));
    }
    // Neither UTC nor any zone: a floating time, read on the user's wall clock.
    return wallclock::instant(date, time, local);
}

// The zone a property's TZID names, by name alone.
std::optional<QTimeZone> namedZoneOf(icalproperty *p)
{
    // Null-tolerant at each step: no property, no TZID parameter or a name that isn't known all
    // give none, and instantOf() then goes by the zone the time itself carries.
    icalparameter *tz = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
    const char *id = tz ? icalparameter_get_tzid(tz) : nullptr;
    return id ? wallclock::zoneNamed(QString::fromUtf8(id)) : std::nullopt;
}

// The zones a calendar of Evolution's defines itself (kept beside its
// events, as Outlook's "Eastern Standard Time" or a "Customized Time
// Zone" is), looked up once per TZID.
class CalendarZones {
public:
    // The client is borrowed without a reference of its own, so whoever makes this object must
    // keep the client for as long as zones are looked up.
    explicit CalendarZones(ECalClient *client) : m_client(client) {}
    ~CalendarZones()
    {
        // Entries can be null, for a TZID the calendar had no zone for; the others are copies that
        // belong to this cache.
        for (icalcomponent *z : std::as_const(m_zones))
            if (z)
                icalcomponent_free(z);
    }
    // The cache frees its zones in the destructor, so a copy of it would free them twice.
    CalendarZones(const CalendarZones &) = delete;
    CalendarZones &operator=(const CalendarZones &) = delete;

    // A copy of its VTIMEZONE, or none.
    icalcomponent *zone(const QByteArray &tzid)
    {
        // A miss is cached as null too, so a TZID the calendar doesn't define costs one call to
        // the service and not one per event. What is returned stays the cache's: callers clone it
        // and don't free it.
        if (auto it = m_zones.constFind(tzid); it != m_zones.constEnd())
            return *it;
        icalcomponent *found = nullptr;
        ICalTimezone *zone = nullptr;
        GError *error = nullptr;
        // A failure counts as "no such zone" and is not reported: the event is then read with
        // whatever zone its times can still be given.
        if (m_client && e_cal_client_get_timezone_sync(m_client, tzid.constData(), &zone, nullptr, &error) && zone) {
            auto *native = static_cast<icaltimezone *>(i_cal_object_get_native(I_CAL_OBJECT(zone)));
            // Cloned because this component belongs to the timezone object, while the cache frees
            // what it keeps.
            if (icalcomponent *vtz = native ? icaltimezone_get_component(native) : nullptr)
                found = icalcomponent_new_clone(vtz);
        }
        g_clear_error(&error);
        m_zones.insert(tzid, found);
        return found;
    }

private:
    ECalClient *m_client;
    QHash<QByteArray, icalcomponent *> m_zones;
};

// A component of Evolution's stands alone, without the VCALENDAR that a
// file gives its zones: one whose TZID names no zone by its name is read
// from a copy set in a VCALENDAR with the calendar's own zones.
class Zoned {
public:
    // Looks at each property with a TZID, not just the start: an end, an exception date or a
    // RECURRENCE-ID can name a zone of its own.
    Zoned(icalcomponent *c, CalendarZones &zones) : m_event(c)
    {
        QList<icalcomponent *> own;
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p; p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            icalparameter *tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
            const char *id = tz ? icalparameter_get_tzid(tz) : nullptr;
            // A TZID that names a zone by itself needs no definition; leaving it out spares a
            // question to the service and, in the usual case, the copy as well.
            if (!id || wallclock::zoneNamed(QString::fromUtf8(id)))
                continue;
            // Start and end mostly name the same zone. The cache returns the same pointer for the
            // same TZID, so comparing pointers keeps a VTIMEZONE from being put in twice.
            if (icalcomponent *z = zones.zone(QByteArray(id)); z && !own.contains(z))
                own.append(z);
        }
        // Nothing to add: event() is then the caller's component itself, not a copy, and that
        // component has to outlive this object.
        if (own.isEmpty())
            return;
        m_calendar = icalcomponent_new(ICAL_VCALENDAR_COMPONENT);
        // The calendar frees its children with itself, so it gets clones of the zones and the
        // cache keeps its own.
        for (icalcomponent *z : own)
            icalcomponent_add_component(m_calendar, icalcomponent_new_clone(z));
        // The event is cloned as well, since a component belongs to one parent. From here on,
        // changes made through event() reach this clone and leave the caller's component as it
        // was.
        m_event = icalcomponent_new_clone(c);
        icalcomponent_add_component(m_calendar, m_event);
    }
    ~Zoned()
    {
        // Frees the zones and the event copy along with the calendar; without a calendar there is
        // nothing here to free.
        if (m_calendar)
            icalcomponent_free(m_calendar);
    }
    Zoned(const Zoned &) = delete;
    Zoned &operator=(const Zoned &) = delete;
    // Borrowed: either the caller's component or the copy inside m_calendar, so it is not to be
    // freed and not to be used once this object is gone.
    icalcomponent *event() const { return m_event; }

private:
    icalcomponent *m_event;
    icalcomponent *m_calendar = nullptr;
};

// The RECURRENCE-ID text for an occurrence the calendar holds no changed copy of. A timed one is
// written in UTC: 09:00 on 5 March 2024 at UTC+1 gives 20240305T080000Z.
QString ridText(Date occurrence, bool allDay)
{
    const QDateTime utc = wallclock::reading(occurrence, QTimeZone::utc());
    // An all-day occurrence is midnight on the user's clock, so its date has to be read in the
    // system's zone. Midnight of 5 March at UTC+1 is 23:00 of 4 March in UTC, which would name the
    // wrong day.
    if (allDay)
        return wallclock::reading(occurrence, QTimeZone::systemTimeZone()).date().toString(QStringLiteral("yyyyMMdd"));
    return utc.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Instants are compared with less than a second of tolerance, as they are floating-point seconds
// and iCalendar times carry whole seconds.
bool sameMoment(Date a, Date b) { return std::fabs(a.secondsSince(b)) < 1; }

} // namespace

// Holds the GLib objects and the thread apart from the QObject. Its destructor undoes them in a
// fixed order, and the store's members reach the maps through the lock.
struct EdsCalendarStore::Private {
    ESourceRegistry *registry = nullptr;
    mutable QMutex lock; // guards the clients, views and lost calendars, which other threads read through
    // Keyed by the source's UID, which is also the calendar ID outside. The map owns one reference
    // to each client; views has an entry for a calendar only if its view could be made.
    QHash<QString, ECalClient *> clients;
    QHash<QString, ECalClientView *> views;
    // Calendars whose service went away (and whether they took changes),
    // until they open again.
    QHash<QString, bool> lost;
    std::mutex connecting; // one connectAll at a time
    // Handler IDs of the registry's signals, kept so that the destructor can disconnect them one
    // by one.
    QList<gulong> registrySignals;
    // What the GLib callbacks get as their data is the address of this QPointer, not the store:
    // once the store is gone it reads null instead of dangling. The same address serves as the key
    // by which handlers are found and disconnected.
    std::shared_ptr<QPointer<EdsCalendarStore>> owner = std::make_shared<QPointer<EdsCalendarStore>>();
    // The thread of the latest attempt to reopen calendars. It works on this struct by raw
    // pointer, so it has to be joined before anything here goes away.
    std::thread reconnecting;
    // Starts true, as no attempt is running. The thread sets it when connectAll() has returned,
    // which tells reconnect() that a join won't wait for the service.
    std::atomic<bool> reconnected{true}; // the last attempt is over

    ~Private()
    {
        // The thread comes first: it may still be adding clients and views to the maps that are
        // emptied next, and it uses the registry.
        if (reconnecting.joinable())
            reconnecting.join();
        for (ECalClientView *v : std::as_const(views))
            drop(v);
        for (ECalClient *c : std::as_const(clients)) {
            // Handlers are matched by their data pointer, so those set with `owner` go and
            // handlers that others placed on the client stay.
            g_signal_handlers_disconnect_matched(c, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, owner.get());
            g_object_unref(c);
        }
        if (registry) {
            for (gulong id : registrySignals)
                g_signal_handler_disconnect(registry, id);
            g_object_unref(registry);
        }
    }

    // Takes over the map's reference to the view. The handlers go before the view is stopped, so
    // nothing it still sends calls back into a store that is letting go of it.
    void drop(ECalClientView *v)
    {
        g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, owner.get());
        e_cal_client_view_stop(v, nullptr);
        g_object_unref(v);
    }

    // Returns a new reference, or null, and the caller has to release it. That reference keeps a
    // client usable for a read on another thread even if lose() takes it out of the map meanwhile.
    ECalClient *client(const QString &id) const
    {
        QMutexLocker locker(&lock);
        ECalClient *c = clients.value(id);
        return c ? E_CAL_CLIENT(g_object_ref(c)) : nullptr;
    }

    bool isLost(const QString &id) const
    {
        QMutexLocker locker(&lock);
        return lost.contains(id);
    }

    // The client of a calendar, or none; a calendar whose service went away says so.
    ECalClient *reachable(const QString &id) const
    {
        // Three answers are told apart: a client with a reference for the caller, an exception for
        // a calendar whose service went away, and null for one that isn't open or isn't known.
        // Callers have to handle the null themselves.
        if (ECalClient *c = client(id))
            return c;
        if (isLost(id))
            throw unreachableError();
        return nullptr;
    }

    // The first text is for the user and translated; the second is the technical detail and is
    // not.
    static CalendarStoreError unreachableError()
    {
        return CalendarStoreError(QCoreApplication::translate("EdsCalendarStore", "The calendar can't be reached."),
                                  QStringLiteral("calendar: Evolution's calendar service is gone"));
    }

    // Serves the added, modified and removed signals alike. What changed is not looked at: the
    // notice says that something did, and readers ask again.
    static void changedCallback(gpointer, gpointer, gpointer data)
    {
        auto *owner = static_cast<QPointer<EdsCalendarStore> *>(data);
        if (owner && *owner)
            (*owner)->announce();
    }

    // Evolution's calendar service stopped (or restarted): its clients answer no more.
    static void diedCallback(EClient *client, gpointer data)
    {
        // The client names its calendar through its source; without a source or a UID there is
        // nothing to look up, and the signal is passed over.
        auto *owner = static_cast<QPointer<EdsCalendarStore> *>(data);
        ESource *source = client ? e_client_get_source(client) : nullptr;
        const QString id = source ? text(e_source_get_uid(source)) : QString();
        if (!owner || id.isEmpty())
            return;
        // Queued, because lose() releases the client whose signal is being handled right now. With
        // the store as context, the call falls away if the store is destroyed before its turn.
        if (EdsCalendarStore *store = *owner)
            QMetaObject::invokeMethod(store, [store, id] { store->lose(id); }, Qt::QueuedConnection);
    }

    // Opens a client (and its change view) for every enabled calendar;
    // whether every one is open.
    bool connectAll()
    {
        // Called by the constructor, on source signals, by createCalendar() and on the
        // reconnecting thread. Without this, two callers could both find a calendar missing and
        // open it twice.
        std::lock_guard<std::mutex> serial(connecting);
        bool all = true;
        QSet<QString> enabled;
        GList *sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
        for (GList *l = sources; l; l = l->next) {
            ESource *source = E_SOURCE(l->data);
            const QString id = text(e_source_get_uid(source));
            enabled.insert(id);
            {
                // The lock covers the lookup and not the connecting below, which can take long;
                // readers of other calendars are not held up meanwhile. Calendars already open are
                // passed over, so calling this repeatedly adds just what is missing.
                QMutexLocker locker(&lock);
                if (clients.contains(id))
                    continue;
            }
            GError *error = nullptr;
            EClient *c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, noWait, nullptr, &error);
            // One calendar that doesn't open doesn't stop the rest. It makes the result false, on
            // which reconnect() sets up another attempt.
            if (!c) {
                qCInfo(lcCalendar) << "calendar: a calendar of Evolution's didn't open:" << errorText(error);
                all = false;
                continue;
            }
            // Connected before the client is put in the map, so a service that dies after that is
            // noticed.
            g_signal_connect(c, "backend-died", G_CALLBACK(diedCallback), owner.get());
            // Floating times are the user's wall clock, as the store of our own reads them.
            if (ICalTimezone *zone = i_cal_timezone_get_builtin_timezone(QTimeZone::systemTimeZoneId().constData()))
                e_cal_client_set_default_timezone(E_CAL_CLIENT(c), zone);
            // The query "#t" is true for all objects, so the view reports any change in the
            // calendar. If no view can be had the calendar is still used; it then sends no change
            // signals from this client.
            ECalClientView *view = nullptr;
            if (e_cal_client_get_view_sync(E_CAL_CLIENT(c), "#t", &view, nullptr, &error) && view) {
                for (const char *signal : {"objects-added", "objects-modified", "objects-removed"})
                    g_signal_connect(view, signal, G_CALLBACK(changedCallback), owner.get());
                // Started after its handlers are connected, so its first reports are not missed.
                // An error here is dropped and the view kept.
                e_cal_client_view_start(view, &error);
                if (error)
                    g_clear_error(&error);
            } else if (error) {
                g_clear_error(&error);
            }
            // Client, view and the end of being lost are entered under one lock, so a reader
            // doesn't find a calendar both open and lost.
            QMutexLocker locker(&lock);
            clients.insert(id, E_CAL_CLIENT(c));
            if (view)
                views.insert(id, view);
            lost.remove(id);
        }
        g_list_free_full(sources, g_object_unref);
        // A lost calendar that was meanwhile removed or disabled won't be opened again. Forgetting
        // it here keeps unreachable() from complaining about it forever.
        QMutexLocker locker(&lock);
        lost.removeIf([&](const auto &it) { return !enabled.contains(it.key()); });
        return all;
    }
};

std::unique_ptr<EdsCalendarStore> EdsCalendarStore::connect(QString *why)
{
    // Called before the first use of the service, as the calls below may already make it read
    // iCalendar data.
    icalevents::quietLibical();
    GError *error = nullptr;
    // GLib ends the whole process when its session bus goes away; a mail
    // client quits through its own path (drafts kept), so the calendar's
    // connection just stops answering instead.
    if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    ESourceRegistry *registry = e_source_registry_new_sync(nullptr, &error);
    // The registry decides whether there is a store: without it the result is null and the reason
    // goes to `why` if the caller passed one. Calendars that don't open later are no reason to
    // fail.
    if (!registry) {
        if (why)
            *why = errorText(error);
        else if (error)
            g_error_free(error);
        return nullptr;
    }
    auto d = std::make_unique<Private>();
    d->registry = registry;
    std::unique_ptr<EdsCalendarStore> store(new EdsCalendarStore(std::move(d)));
    return store;
}

EdsCalendarStore::EdsCalendarStore(std::unique_ptr<Private> p) : d(std::move(p))
{
    *d->owner = this;
    // The plus sign turns the lambda into the plain function pointer that a C callback needs; that
    // is why it captures nothing and finds the store through `data`.
    auto onSource = +[](ESourceRegistry *, ESource *, gpointer data) {
        auto *owner = static_cast<QPointer<EdsCalendarStore> *>(data);
        if (owner && *owner) {
            (*owner)->d->connectAll();
            (*owner)->announce();
        }
    };
    // Any of these can bring a calendar or take one away, and all get the same treatment: open
    // what is missing, then announce. They are connected before the first connectAll(), so a
    // source added in between is not overlooked.
    for (const char *signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
        d->registrySignals.append(g_signal_connect(d->registry, signal, G_CALLBACK(onSource), d->owner.get()));
    d->connectAll();
}

// Clears the pointer before `d` is destroyed: ~Private may wait for the reconnecting thread, and a
// callback that comes while things are taken down finds no store and does nothing.
EdsCalendarStore::~EdsCalendarStore()
{
    *d->owner = nullptr;
}

void EdsCalendarStore::announce()
{
    // One notice for the burst of signals one change makes.
    if (m_announcing)
        return;
    m_announcing = true;
    // Runs when control is back in the event loop, after the burst. The flag is cleared before the
    // signal is sent, so a change made by a slot of changed() gets a notice of its own.
    QTimer::singleShot(0, this, [this] {
        m_announcing = false;
        emit changed();
    });
}

// Moves a calendar from open to lost and sets up its reopening. It runs on the store's thread; the
// readers that find the service gone queue it instead of calling it.
void EdsCalendarStore::lose(const QString &calendarID)
{
    ECalClient *client = nullptr;
    ECalClientView *view = nullptr;
    {
        QMutexLocker locker(&d->lock);
        // Taking the client out decides who does the work: the signal and several failed reads can
        // each ask for the same calendar, and the second finds nothing and returns.
        client = d->clients.take(calendarID);
        if (!client)
            return;
        view = d->views.take(calendarID);
        // Whether it took changes is asked while the client is still at hand; calendars() goes on
        // listing the calendar with that answer.
        d->lost.insert(calendarID, !e_client_is_readonly(E_CLIENT(client)));
    }
    qCWarning(lcCalendar) << "calendar: Evolution's calendar service went away; connecting again when it's back";
    // Outside the lock, since stopping a view calls the service and readers would have to wait for
    // it.
    if (view)
        d->drop(view);
    g_signal_handlers_disconnect_matched(client, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, d->owner.get());
    // Releases the reference the map held. A read still under way on another thread has its own
    // and finishes with an error from the service, not with a freed client.
    g_object_unref(client);
    announce();
    reconnectLater();
}

void EdsCalendarStore::reconnectLater()
{
    // Made on the first loss, as most runs of the store never need it; the store is its parent and
    // deletes it.
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        QObject::connect(m_retry, &QTimer::timeout, this, [this] { reconnect(); });
    }
    // A running timer is left alone, so several calendars lost one after another share one attempt
    // and don't keep pushing it back.
    if (!m_retry->isActive())
        m_retry->start(m_retryDelay);
}

void EdsCalendarStore::reconnect()
{
    // An earlier attempt can still be waiting for the service. Joining it now would block this
    // thread, so the attempt is put off by another delay.
    if (!d->reconnected.load()) {
        reconnectLater();
        return;
    }
    // The thread has ended its work, but it has to be joined all the same: assigning to a joinable
    // std::thread ends the program.
    if (d->reconnecting.joinable())
        d->reconnecting.join();
    // Off this thread, as the store was opened: asking for a calendar starts
    // the service where the desktop starts services on demand, and that can
    // take seconds. Not one of Qt's threads, so that the clients tell of
    // changes on the main loop.
    d->reconnected = false;
    QPointer<EdsCalendarStore> self(this);
    // The raw pointer holds because ~Private joins the thread before it frees anything. `self` is
    // carried along without being looked at on that thread, since the store may be destroyed at
    // any moment there.
    Private *p = d.get();
    d->reconnecting = std::thread([p, self] {
        const bool all = p->connectAll();
        // Set before the result is posted, so that the handler, and a timer it starts, find the
        // attempt over.
        p->reconnected = true;
        // Posted to the application object and not to the store, which may be gone by now; the
        // handler checks `self` on the main thread, where the store lives.
        QMetaObject::invokeMethod(
            qApp,
            [self, all] {
                if (!self)
                    return;
                // Success resets the delay and has readers ask again. Failure doubles it up to
                // lastRetry: with a first delay of d the waits are d, 2d, 4d and so on, so a
                // service that stays away is asked less and less often.
                if (all) {
                    self->m_retryDelay = firstRetry;
                    qCInfo(lcCalendar) << "calendar: Evolution's calendars are open again";
                    self->announce();
                } else {
                    self->m_retryDelay = std::min(self->m_retryDelay * 2, lastRetry);
                    self->reconnectLater();
                }
            },
            Qt::QueuedConnection);
    });
}

// One lost calendar is enough for the sentence, even while others still answer.
std::optional<QString> EdsCalendarStore::unreachable() const
{
    QMutexLocker locker(&d->lock);
    if (d->lost.isEmpty())
        return std::nullopt;
    return tr("The calendar can't be reached.");
}

// The list follows the registry's enabled sources, not the client map: what was disabled or
// removed disappears here even before its client does.
QList<StoreCalendar> EdsCalendarStore::calendars() const
{
    QList<StoreCalendar> list;
    GList *sources = e_source_registry_list_enabled(d->registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList *l = sources; l; l = l->next) {
        ESource *source = E_SOURCE(l->data);
        StoreCalendar c;
        c.id = text(e_source_get_uid(source));
        c.title = text(e_source_get_display_name(source));
        auto *ext = static_cast<ESourceSelectable *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
        const QString color = text(e_source_selectable_get_color(ext));
        // Only the form #rrggbb is understood: #3366cc gives 0x33 = 51, 51 / 255 = 0.2 for red,
        // 0.4 for green and 0.8 for blue. Anything else leaves the colour unset.
        if (color.size() == 7 && color.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const uint v = color.mid(1).toUInt(&ok, 16);
            if (ok)
                c.color = StoreColor{((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
        }
        c.sourceID = text(e_source_get_parent(source));
        // The ref_ function hands over a reference, released below, unlike the e_source_get_
        // functions around it. A parent the registry doesn't know leaves the title empty.
        if (ESource *parent = c.sourceID.isEmpty() ? nullptr : e_source_registry_ref_source(d->registry, e_source_get_parent(source))) {
            c.sourceTitle = text(e_source_get_display_name(parent));
            g_object_unref(parent);
        }
        ECalClient *client = d->client(c.id);
        if (!client) {
            // One whose service went away stays listed until it is back;
            // one that doesn't open has nothing that can be shown.
            QMutexLocker locker(&d->lock);
            if (const auto it = d->lost.constFind(c.id); it != d->lost.constEnd()) {
                c.allowsChanges = *it;
                list.append(c);
            }
            continue;
        }
        // Asked of the open client each time, so a calendar that turns read-only shows it at the
        // next listing.
        c.allowsChanges = !e_client_is_readonly(E_CLIENT(client));
        g_object_unref(client);
        list.append(c);
    }
    // The registry gives the list and a reference to each source in it to the caller; both are
    // released here, so no source may be kept from the loop.
    g_list_free_full(sources, g_object_unref);
    return list;
}

// Taken from the registry as it stands, without a look at the clients: it can name a calendar that
// isn't open just now.
std::optional<QString> EdsCalendarStore::defaultCalendarID() const
{
    ESource *source = e_source_registry_ref_default_calendar(d->registry);
    if (!source)
        return std::nullopt;
    const QString id = text(e_source_get_uid(source));
    g_object_unref(source);
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// Accounts are found by way of their calendars, as the parents of the enabled ones. An account
// without an enabled calendar is not listed, apart from this computer.
QList<StoreSource> EdsCalendarStore::sources() const
{
    QList<StoreSource> list;
    QSet<QString> seen;
    GList *sources = e_source_registry_list_enabled(d->registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList *l = sources; l; l = l->next) {
        const QString parentID = text(e_source_get_parent(E_SOURCE(l->data)));
        if (parentID.isEmpty() || seen.contains(parentID))
            continue;
        // Noted before the parent is looked up, so a parent that can't be found is asked for once
        // and not once per calendar.
        seen.insert(parentID);
        ESource *parent = e_source_registry_ref_source(d->registry, parentID.toUtf8().constData());
        if (!parent)
            continue;
        StoreSource s;
        s.id = parentID;
        s.title = text(e_source_get_display_name(parent));
        auto *backend = static_cast<ESourceBackend *>(e_source_get_extension(E_SOURCE(l->data), E_SOURCE_EXTENSION_CALENDAR));
        const QString name = text(e_source_backend_get_backend_name(backend));
        // The parent is looked at first, then the backend of the first calendar met under it. A
        // calendar under local-stub is local whatever its backend, one with the backend caldav
        // under another parent is calDAV, and the rest are other.
        s.kind = parentID == QLatin1String("local-stub") || name == QLatin1String("local") ? StoreSource::Kind::local
                 : name == QLatin1String("caldav")                                          ? StoreSource::Kind::calDAV
                                                                                            : StoreSource::Kind::other;
        list.append(s);
        g_object_unref(parent);
    }
    g_list_free_full(sources, g_object_unref);
    // Listed even when no local calendar exists yet, since it is the one source createCalendar()
    // accepts.
    if (!seen.contains(QStringLiteral("local-stub")))
        list.append(StoreSource{QStringLiteral("local-stub"), tr("On This Computer"), StoreSource::Kind::local});
    return list;
}

QString EdsCalendarStore::createCalendar(const QString &title, StoreColor color, const QString &sourceID)
{
    if (sourceID != QLatin1String("local-stub"))
        throw CalendarStoreError(tr("That account takes no new calendars here."), QStringLiteral("calendar: not a local source"));
    GError *error = nullptr;
    // Without a D-Bus object this is a new source that exists in this process alone, with a UID of
    // its own, until it is committed below.
    ESource *source = e_source_new(nullptr, nullptr, &error);
    if (!source)
        throw CalendarStoreError(tr("The calendar couldn't be made."), errorText(error));
    e_source_set_parent(source, "local-stub");
    e_source_set_display_name(source, title.toUtf8().constData());
    auto *ext = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
    e_source_backend_set_backend_name(static_cast<ESourceBackend *>(ext), "local");
    // Each part is rounded and padded to two hex digits: 0.2 * 255 = 51 gives 33, and 0 gives 00.
    // The parts are expected between 0 and 1, as more would need a third digit, which calendars()
    // would not read back.
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(int(std::lround(color.red * 255)), 2, 16, QLatin1Char('0'))
                            .arg(int(std::lround(color.green * 255)), 2, 16, QLatin1Char('0'))
                            .arg(int(std::lround(color.blue * 255)), 2, 16, QLatin1Char('0'));
    e_source_selectable_set_color(static_cast<ESourceSelectable *>(ext), hex.toUtf8().constData());
    // Read before the source is released; from then on the new calendar is known by this ID alone.
    const QString id = text(e_source_get_uid(source));
    const bool ok = e_source_registry_commit_source_sync(d->registry, source, nullptr, &error);
    g_object_unref(source);
    if (!ok)
        throw CalendarStoreError(tr("The calendar couldn't be made."), errorText(error));
    // The registry tells of the new source on the bus, and the calendar
    // factory learns of it after that: a busy desktop takes a while.
    const QDeadlineTimer deadline(std::chrono::seconds(15));
    // The main context is turned by hand, without blocking, because the registry learns of the
    // source through messages handled there. That can also run the source-added handler, which
    // itself calls connectAll().
    while (!deadline.hasExpired()) {
        if (ESource *made = e_source_registry_ref_source(d->registry, id.toUtf8().constData())) {
            g_object_unref(made);
            break;
        }
        g_main_context_iteration(nullptr, FALSE);
        QThread::msleep(20);
    }
    // Uses what is left of the same 15 seconds. The client is looked for before the clock, so one
    // attempt to open it is made even when the first wait used up the time.
    while (true) {
        d->connectAll();
        {
            QMutexLocker locker(&d->lock);
            if (d->clients.contains(id))
                break;
        }
        // Running out of time is no error: the source has been committed, so its ID is returned
        // although its client isn't open yet.
        if (deadline.hasExpired())
            break;
        g_main_context_iteration(nullptr, FALSE);
        QThread::msleep(50);
    }
    announce();
    return id;
}

namespace {

// Takes over the reference that client() or reachable() returned, without adding one, and releases
// it on any way out, exceptions included. It must not be copied, as the reference would be
// released twice; pass it by reference.
struct Client {
    ECalClient *client = nullptr;
    explicit Client(ECalClient *c) : client(c) {}
    ~Client()
    {
        if (client)
            g_object_unref(client);
    }
};

// What gather() needs beside the component, in one struct because libecal's callback passes a
// single pointer through. It lives on the stack of events() for one calendar; the store and the
// zones are borrowed.
struct Gathered {
    QList<StoreEvent> events;
    QString calendarID;
    const EdsCalendarStore *store;
    QTimeZone local;
    CalendarZones *zones;
    // The rules of the series whose occurrences are gathered: a changed
    // occurrence repeats as its series does, whatever its own copy says.
    QList<StoreRule> seriesRules;
};

// The first RRULE is read and put in a list of one. No master, or a series made of RDATEs alone,
// gives an empty list.
QList<StoreRule> rulesOf(icalcomponent *master, const QTimeZone &local)
{
    QList<StoreRule> rules;
    if (icalproperty *rrule = master ? icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) : nullptr)
        rules.append(icalevents::ruleFrom(icalproperty_get_rrule(rrule), local));
    return rules;
}

// One occurrence: `start` and `end` as Evolution placed it, none for the
// component's own times.
void gather(Gathered &g, icalcomponent *raw, ICalTime *start, ICalTime *end)
{
    // The copy with its zones has to outlive `c`, which may point into it, so it stays for the
    // whole function.
    const Zoned zoned(raw, *g.zones);
    icalcomponent *c = zoned.event();
    StoreEvent e = icalevents::read(c, g.local, [&g](const QString &a) { return g.store->isOwnAddress(a); });
    e.calendarID = g.calendarID;
    // The calendar goes into the identifier because the same UID can stand in two calendars.
    // event() and OpenedEvent take it apart again at the first slash.
    e.eventID = g.calendarID + QLatin1Char('/') + e.externalID;
    icalproperty *dtstart = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    // The TZID as the event wrote it and the zone it names go to instantOf() for both ends, as
    // Evolution may have attached another zone to the times it passes in.
    icalparameter *tz = dtstart ? icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER) : nullptr;
    const QByteArray tzid = tz && icalparameter_get_tzid(tz) ? QByteArray(icalparameter_get_tzid(tz)) : QByteArray();
    const auto named = namedZoneOf(dtstart);
    const auto s = instantOf(start, g.local, tzid, named);
    const auto f = instantOf(end, g.local, tzid, named);
    const bool detached = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    // A master counts as repeating here only when Evolution placed it, that is with `start` given;
    // a changed occurrence does by its RECURRENCE-ID alone.
    const bool repeats = detached || (start && (icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)
                                                || icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY)));
    // The RECURRENCE-ID comes first, then the placed start, then the component's own. For a weekly
    // 10:00 event whose occurrence was moved to 14:00, start becomes 14:00 and occurrenceDate
    // stays 10:00, which is how saveEvent() finds it again.
    if (repeats)
        e.occurrenceDate = icalevents::recurrenceID(c, g.local).value_or(s.value_or(e.start));
    if (s) {
        // Taken before start is overwritten: the component's end still belongs to its own start,
        // which for a series is the first occurrence.
        const double length = e.end.secondsSince(e.start);
        e.start = *s;
        // Evolution's end of an all-day event is the midnight after it, while StoreEvent holds the
        // start of the last day. From 3 March to 5 March, one second less is 4 March 23:59:59, and
        // its day begins 4 March 00:00. Without a later end it lasts one day.
        if (e.isAllDay)
            e.end = wallclock::startOfDay((f && *f > *s ? *f : s->addingSeconds(86400)).addingSeconds(-1), g.local);
        else
            e.end = f && *f >= *s ? *f : s->addingSeconds(length);
    }
    if (detached)
        e.rules = g.seriesRules;
    g.events.append(e);
}

// Adapter from libecal's callback to gather(). TRUE asks for the next occurrence; FALSE would end
// the run early.
gboolean gatherInstance(ICalComponent *icomp, ICalTime *start, ICalTime *end, gpointer data, GCancellable *, GError **)
{
    if (icalcomponent *raw = native(icomp))
        gather(*static_cast<Gathered *>(data), raw, start, end);
    return TRUE;
}

// The changed occurrences of `uid` as Evolution holds them now, with their
// series' rules. Its file calendar keeps a changed occurrence it removed in
// its index of times (until it reads its file again) and lists it for a
// window that its series no longer reaches: what is gone is not gathered.
void gatherChangedAlone(Gathered &g, ECalClient *client, const QByteArray &uid)
{
    GSList *list = nullptr;
    GError *error = nullptr;
    // A failure gathers nothing for this UID and the other events still go in.
    if (!e_cal_client_get_objects_for_uid_sync(client, uid.constData(), &list, nullptr, &error)) {
        g_clear_error(&error);
        return;
    }
    QList<icalcomponent *> changed;
    icalcomponent *master = nullptr;
    for (GSList *l = list; l; l = l->next) {
        // Borrowed from the list, which is why the list is freed after the gathering and not here.
        icalcomponent *c = native(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(l->data)));
        if (c && icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            changed.append(c);
        else if (c)
            master = c;
    }
    // Set before the occurrences are gathered, because gather() copies the rules into each changed
    // one. Without a master, as when just one occurrence of a series was received, they have none.
    g.seriesRules = rulesOf(master, g.local);
    for (icalcomponent *c : std::as_const(changed))
        gather(g, c, nullptr, nullptr);
    // Emptied again so that the next event of this calendar doesn't take over another series'
    // rules.
    g.seriesRules.clear();
    g_slist_free_full(list, g_object_unref);
}

} // namespace

// Works calendar by calendar: query the wider window, expand series, add single events, cut to the
// window asked for. An exception from one calendar discards what the earlier ones gave, so the
// answer is complete or there is none.
QList<StoreEvent> EdsCalendarStore::events(Date start, Date end, const QStringList &calendarIDs) const
{
    QList<StoreEvent> out;
    if (!(end > start))
        return out;
    // Evolution places the window's edges by its own zone, not the event's:
    // occurrences of a series in a far zone near an edge would be missed.
    // It is asked for a wider window, and the answer is cut to this one.
    // Its query takes times from 1970 to the end of year 9999 only.
    constexpr time_t margin = 2 * 86400;
    constexpr double earliest = 0, latest = 253402300799.0; // 9999-12-31T23:59:59Z
    // The edges are rounded outwards, widened by two days and then clamped. A window that ends
    // more than two days before 1970 has both edges clamped to 0 and is answered as empty just
    // below.
    const time_t from = time_t(std::clamp(std::floor(start.secondsSince1970()) - margin, earliest, latest));
    const time_t to = time_t(std::clamp(std::ceil(end.secondsSince1970()) + margin, earliest, latest));
    if (!(to > from))
        return out;
    const QTimeZone local = QTimeZone::systemTimeZone();
    auto stamp = [](time_t t) {
        return QDateTime::fromSecsSinceEpoch(qint64(t), QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    };
    const QByteArray query = QStringLiteral("(occur-in-time-range? (make-time \"%1\") (make-time \"%2\"))")
                                 .arg(stamp(from), stamp(to))
                                 .toUtf8();
    for (const QString &id : calendarIDs) {
        ECalClient *client = d->reachable(id);
        // Not open and not lost: the calendar is passed over. A lost one has already thrown in
        // reachable().
        if (!client)
            continue;
        Client held(client);
        CalendarZones zones(client);
        Gathered g{{}, id, this, local, &zones, {}};
        GSList *masters = nullptr;
        GError *error = nullptr;
        if (!e_cal_client_get_object_list_sync(client, query.constData(), &masters, nullptr, &error)) {
            // Never "no events": what the calendar didn't answer is an error.
            if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || d->isLost(id))) {
                // Cleared here since the sentence thrown is our own; the branch below hands the
                // error to errorText(), which frees it.
                g_clear_error(&error);
                // The service is gone even if it hasn't said so yet: its client is let go of and opened again later.
                auto *self = const_cast<EdsCalendarStore *>(this);
                // Queued because this may be another thread, while lose() works with the store's
                // timer.
                QMetaObject::invokeMethod(self, [self, id] { self->lose(id); }, Qt::QueuedConnection);
                throw Private::unreachableError();
            }
            throw CalendarStoreError(tr("The calendar couldn't be read."), QStringLiteral("calendar: Evolution refused a query: ") + errorText(error));
        }
        // The occurrences a series gives include its detached ones, which
        // the list holds again as objects of their own.
        QSet<QByteArray> series;
        // A first pass collects the UIDs of the series, as a changed occurrence can come before
        // its master in the list and the second pass has to know which kind it meets.
        for (GSList *l = masters; l; l = l->next)
            if (icalcomponent *c = native(static_cast<ICalComponent *>(l->data));
                c && !icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)
                && (icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY) || icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY)))
                series.insert(QByteArray(icalcomponent_get_uid(c)));
        // UIDs whose changed occurrences came without their master. The query can return several
        // of one UID and gatherChangedAlone() fetches them all at once, so each UID is taken once.
        QSet<QByteArray> alone;
        for (GSList *l = masters; l; l = l->next) {
            auto *comp = static_cast<ICalComponent *>(l->data);
            icalcomponent *c = native(comp);
            if (!c)
                continue;
            const QByteArray uid(icalcomponent_get_uid(c));
            const bool detached = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
            // Three cases: a series is expanded over the wide window, a single event is taken at
            // its own times, and a changed occurrence without its series in the answer is fetched
            // by UID. One whose series is in the list is left out here, since the expansion brings
            // it.
            if (!detached && series.contains(uid)) {
                // Evolution puts in the changed occurrences of the series.
                g.seriesRules = rulesOf(c, local);
                // gatherInstance() is called during this call, so `g` and the rules just set are
                // in place; they are cleared once it returns.
                e_cal_client_generate_instances_for_object_sync(client, comp, from, to, nullptr, gatherInstance, &g);
                g.seriesRules.clear();
            } else if (!detached) {
                gather(g, c, nullptr, nullptr);
            } else if (!series.contains(uid) && !alone.contains(uid)) {
                alone.insert(uid);
                gatherChangedAlone(g, client, uid);
            }
        }
        g_slist_free_full(masters, g_object_unref);
        for (StoreEvent &e : g.events) {
            // Evolution includes what touches the window's edges; the store's
            // answer is what overlaps it.
            const Date exclusive = e.isAllDay ? wallclock::startOfDay(e.end, local).addingSeconds(86400) : e.end;
            // Touching is not overlapping: an all-day event of 5 March ends at 00:00 on 6 March
            // and is left out of a window starting then. An event without length would fail that
            // test at the start, so 10:00 to 10:00 is let into [10:00, 11:00) by the second part.
            const bool overlaps = (e.start < end && exclusive > start) || (e.start == exclusive && e.start >= start && e.start < end);
            if (overlaps)
                out.append(std::move(e));
        }
    }
    return out;
}

// Gives none for anything that can't be read, a lost calendar included, and doesn't throw; a
// caller tells the cases apart by asking unreachable().
std::optional<StoreEvent> EdsCalendarStore::event(const QString &eventID) const
{
    // Split at the first slash, so a UID may hold slashes itself: cal/a/b is UID a/b in calendar
    // cal.
    const qsizetype slash = eventID.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString calendarID = eventID.left(slash);
    const QByteArray uid = eventID.mid(slash + 1).toUtf8();
    ECalClient *client = d->client(calendarID);
    if (!client)
        return std::nullopt;
    Client held(client);
    ICalComponent *comp = nullptr;
    GError *error = nullptr;
    // Null for the recurrence ID asks for the event itself and not for one occurrence.
    const bool ok = e_cal_client_get_object_sync(client, uid.constData(), nullptr, &comp, nullptr, &error);
    if (!ok || !comp) {
        // A service that stopped answering is not a calendar without the
        // event: the calendar counts as lost now, before its died signal
        // comes, so that a caller says it can't be reached.
        if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)) {
            {
                QMutexLocker locker(&d->lock);
                // Marked under the lock at once; the client stays in the map until the queued
                // lose() takes it. An entry already there is kept.
                if (!d->lost.contains(calendarID))
                    d->lost.insert(calendarID, !e_client_is_readonly(E_CLIENT(client)));
            }
            auto *self = const_cast<EdsCalendarStore *>(this);
            QMetaObject::invokeMethod(self, [self, calendarID] { self->lose(calendarID); }, Qt::QueuedConnection);
        }
        g_clear_error(&error);
        return std::nullopt;
    }
    CalendarZones zones(client);
    StoreEvent e;
    {
        // The scope ends the copy before `comp` is released, as it may point into it.
        const Zoned zoned(native(comp), zones);
        e = icalevents::read(zoned.event(), QTimeZone::systemTimeZone(), [this](const QString &a) { return isOwnAddress(a); });
    }
    g_object_unref(comp);
    e.calendarID = calendarID;
    // The identifier the caller asked with is given back unchanged, so it can be compared with
    // what events() returned.
    e.eventID = eventID;
    return e;
}

namespace {

// Turns a failed call into the exception for the user and takes over the error in doing so. `what`
// completes the log sentence and isn't shown to the user.
void check(bool ok, GError *error, const char *what)
{
    if (ok)
        return;
    // Errors of the bus or of the connection say nothing about the change itself, so their own
    // text is replaced by the sentence that the calendar can't be reached. Others are shown in
    // Evolution's words when there are any.
    if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)) {
        g_clear_error(&error);
        throw CalendarStoreError(QCoreApplication::translate("EdsCalendarStore", "The calendar can't be reached."),
                                 QStringLiteral("calendar: Evolution's calendar service didn't answer to ") + QLatin1String(what));
    }
    const QString why = errorText(error);
    throw CalendarStoreError(why.isEmpty() ? QCoreApplication::translate("EdsCalendarStore", "The calendar refused the change.") : why,
                             QStringLiteral("calendar: Evolution refused to ") + QLatin1String(what));
}

// The zones a component names, given to the calendar before the component.
// Gives the calendar a zone as a VTIMEZONE (copied).
void addZone(ECalClient *client, icalcomponent *vtimezone)
{
    char *text = icalcomponent_as_ical_string_r(vtimezone);
    ICalComponent *comp = i_cal_component_new_from_string(text);
    free(text);
    ICalTimezone *zone = comp ? i_cal_timezone_new() : nullptr;
    // A zone that can't be read or isn't taken does not stop the event from being written: at most
    // it is logged.
    if (zone && i_cal_timezone_set_component(zone, comp)) {
        GError *error = nullptr;
        if (!e_cal_client_add_timezone_sync(client, zone, nullptr, &error))
            qCInfo(lcCalendar) << "calendar: Evolution didn't take an event's zone:" << errorText(error);
    }
    if (zone)
        g_object_unref(zone);
    if (comp)
        g_object_unref(comp);
}

// The zones a component names, given to the calendar before the component:
// Evolution reads a TZID it has no zone for as UTC.
void addZones(ECalClient *client, icalcomponent *c)
{
    QSet<QByteArray> done;
    // All properties are searched, since exception dates and the RECURRENCE-ID can name zones
    // other than the start's.
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p; p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
        icalparameter *tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char *tzid = tz ? icalparameter_get_tzid(tz) : nullptr;
        // Each TZID is sent once per component, as each sending is a call to the service.
        if (!tzid || done.contains(QByteArray(tzid)))
            continue;
        done.insert(QByteArray(tzid));
        // A name libical has built in is sent as that zone. The zone belongs to libical and is not
        // released; if the calendar doesn't take it, the event is written all the same.
        if (ICalTimezone *zone = i_cal_timezone_get_builtin_timezone(tzid)) {
            GError *error = nullptr;
            e_cal_client_add_timezone_sync(client, zone, nullptr, &error);
            g_clear_error(&error);
            continue;
        }
        // A Windows name: the zone it stands for, under that name.
        const auto named = wallclock::zoneNamed(QString::fromUtf8(tzid));
        icaltimezone *builtin = named ? icaltimezone_get_builtin_timezone(named->id().constData()) : nullptr;
        icalcomponent *vtz = builtin ? icaltimezone_get_component(builtin) : nullptr;
        // A name known neither way is left alone: its definition has to come from the calendar
        // itself or, on import, from the file's own zones, which are added earlier.
        if (!vtz)
            continue;
        icalcomponent *copy = icalcomponent_new_clone(vtz);
        // The definition carries the identifier of the built-in zone. It is replaced by the name
        // the event uses, as the service looks the zone up by that name and would not find it
        // otherwise.
        while (icalproperty *old = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY)) {
            icalcomponent_remove_property(copy, old);
            icalproperty_free(old);
        }
        icalcomponent_add_property(copy, icalproperty_new_tzid(tzid));
        addZone(client, copy);
        icalcomponent_free(copy);
    }
}

// Returns a copy the caller frees, or null when the calendar doesn't hold the event. A service
// that doesn't answer throws, so null can be taken as "not there".
icalcomponent *masterOf(ECalClient *client, const QByteArray &uid)
{
    ICalComponent *comp = nullptr;
    GError *error = nullptr;
    if (!e_cal_client_get_object_sync(client, uid.constData(), nullptr, &comp, nullptr, &error) || !comp) {
        // A service that stopped answering is not a calendar without the event.
        if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR))
            check(false, error, "read an event");
        g_clear_error(&error);
        return nullptr;
    }
    // Cloned before the wrapper is released, because the component inside goes with it.
    icalcomponent *copy = icalcomponent_new_clone(native(comp));
    g_object_unref(comp);
    // Evolution answers a series with detached occurrences as a VCALENDAR.
    if (icalcomponent_isa(copy) == ICAL_VCALENDAR_COMPONENT) {
        icalcomponent *found = nullptr;
        // The master is the VEVENT without a RECURRENCE-ID. It is cloned out before the calendar
        // around it is freed; a calendar with changed occurrences alone has none and gives null.
        for (icalcomponent *e = icalcomponent_get_first_component(copy, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(copy, ICAL_VEVENT_COMPONENT))
            if (!icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
                found = e;
        icalcomponent *master = found ? icalcomponent_new_clone(found) : nullptr;
        icalcomponent_free(copy);
        return master;
    }
    return copy;
}

// A stored event by its id ("calendar/uid") in a calendar that answers, its
// master read with the zones the calendar defines for it. Says so when the
// calendar can't be reached or no longer holds the event.
class OpenedEvent {
public:
    // The members are initialised in the order of their declaration, and each builds on the ones
    // before: the ID gives the client, the client the master, the zones and then the zoned
    // reading. Reordering the declarations would use members before they exist. An ID without a
    // slash gets no client and ends as an event that isn't there.
    OpenedEvent(const EdsCalendarStore::Private &d, const QString &eventID)
        : calendarID(eventID.left(eventID.indexOf(QLatin1Char('/')))),
          uid(eventID.mid(eventID.indexOf(QLatin1Char('/')) + 1).toUtf8()),
          c(eventID.indexOf(QLatin1Char('/')) > 0 ? d.reachable(calendarID) : nullptr), m_held(found(d), icalcomponent_free),
          zones(c.client), m_zoned(m_held.get(), zones)
    {
    }
    // Changes made to this component stay in memory until it is sent to the service, so an
    // exception in between leaves the stored event as it was.
    icalcomponent *master() const { return m_zoned.event(); }

    const QString calendarID;
    const QByteArray uid;
    Client c;

private:
    // Runs while the object is still being built and so uses nothing but the ID, the UID and the
    // client, which are set by then. It returns a component or throws, hence master() needs no
    // null check.
    icalcomponent *found(const EdsCalendarStore::Private &d) const
    {
        icalcomponent *master = c.client ? masterOf(c.client, uid) : nullptr;
        // Asked again after the read, as the calendar can have been marked lost in the meantime;
        // that is a different sentence from an event that was deleted.
        if (!master && d.isLost(calendarID))
            throw EdsCalendarStore::Private::unreachableError();
        if (!master)
            throw CalendarStoreError(EdsCalendarStore::tr("The event is no longer in your calendar."),
                                     QStringLiteral("calendar: no such event"));
        return master;
    }
    std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> m_held;

public:
    CalendarZones zones;

private:
    const Zoned m_zoned;
};

// The detached occurrences of a series: when they were meant to be, and
// their RECURRENCE-ID as Evolution keeps it, which is how it finds them.
QList<QPair<Date, QByteArray>> detachedOf(ECalClient *client, const QByteArray &uid, const QTimeZone &local)
{
    QList<QPair<Date, QByteArray>> found;
    GSList *list = nullptr;
    GError *error = nullptr;
    if (!e_cal_client_get_objects_for_uid_sync(client, uid.constData(), &list, nullptr, &error)) {
        g_clear_error(&error);
        return found;
    }
    for (GSList *l = list; l; l = l->next) {
        icalcomponent *c = native(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(l->data)));
        icalproperty *p = c ? icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) : nullptr;
        // Both forms are needed: the instant to compare with, and the text to name the occurrence
        // to the service. The text is copied at once, since libical returns it in a buffer it uses
        // again.
        if (auto rid = c ? icalevents::recurrenceID(c, local) : std::nullopt; rid && p)
            found.append({*rid, QByteArray(icaltime_as_ical_string(icalproperty_get_recurrenceid(p)))});
    }
    g_slist_free_full(list, g_object_unref);
    return found;
}

// A series can also be given by RDATEs alone, without any rule, so both are looked for.
bool repeats(icalcomponent *master)
{
    return icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) || icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY);
}

// Copies of the detached occurrences of a series.
QList<icalcomponent *> changedOf(ECalClient *client, const QByteArray &uid)
{
    QList<icalcomponent *> found;
    GSList *list = nullptr;
    GError *error = nullptr;
    if (!e_cal_client_get_objects_for_uid_sync(client, uid.constData(), &list, nullptr, &error)) {
        g_clear_error(&error);
        return found;
    }
    // The clones belong to the caller, who frees each of them; the originals go with the list.
    for (GSList *l = list; l; l = l->next)
        if (icalcomponent *c = native(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(l->data)));
            c && icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
            found.append(icalcomponent_new_clone(c));
    g_slist_free_full(list, g_object_unref);
    return found;
}

// A new series of those components (the master first), which are freed; its UID.
QString createParts(ECalClient *client, const QList<icalcomponent *> &parts)
{
    // Ownership is taken before anything can throw, so the caller gives the components away even
    // when the calendar turns out to be read-only.
    std::vector<std::unique_ptr<icalcomponent, void (*)(icalcomponent *)>> held;
    for (icalcomponent *c : parts)
        held.emplace_back(c, icalcomponent_free);
    if (e_client_is_readonly(E_CLIENT(client)))
        throw CalendarStoreError(QCoreApplication::translate("EdsCalendarStore", "That calendar can't be changed."),
                                 QStringLiteral("calendar: read-only calendar"));
    QString uid;
    for (icalcomponent *c : parts) {
        addZones(client, c);
        ICalComponent *w = wrapped(c);
        GError *error = nullptr;
        bool ok = false;
        // The first part creates the event and gives the UID; the later ones are written as
        // changes of single occurrences of it. That is why the master has to come first.
        if (uid.isEmpty()) {
            gchar *made = nullptr;
            ok = e_cal_client_create_object_sync(client, w, E_CAL_OPERATION_FLAG_NONE, &made, nullptr, &error);
            // The service may assign a UID of its own and reports it; if it reports none, the
            // component's own stands.
            uid = made ? QString::fromUtf8(made) : icalevents::uidOf(c);
            g_free(made);
        } else {
            ok = e_cal_client_modify_object_sync(client, w, E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        }
        g_object_unref(w);
        check(ok, error, "add an event");
    }
    return uid;
}

} // namespace

// Takes one of four ways: a new event, a change of the whole event (perhaps into another
// calendar), a change of one occurrence, or a split into an ended series and a new one. The last
// returns a new identifier, as does a move to another calendar.
QString EdsCalendarStore::saveEvent(const StoreEvent &event, std::optional<Date> occurrence, StoreSpan span, bool writesRules)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    auto create = [&](const StoreEvent &fields, const QString &calendarID) {
        Client c(d->reachable(calendarID));
        if (!c.client)
            throw CalendarStoreError(tr("That calendar isn't open."), QStringLiteral("calendar: no client for the calendar"));
        if (e_client_is_readonly(E_CLIENT(c.client)))
            throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
        icalcomponent *vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        // An event that brings the UID other programs know it by keeps it, so later messages about
        // it still find it; otherwise one is made.
        const QString uid = fields.externalID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : fields.externalID;
        icalcomponent_set_uid(vevent, uid.toUtf8().constData());
        icalcomponent_add_property(vevent, icalproperty_new_sequence(0));
        icalevents::write(vevent, fields, true, local);
        // The zones go ahead of the event, which is read with them when it arrives.
        addZones(c.client, vevent);
        ICalComponent *w = wrapped(vevent);
        icalcomponent_free(vevent);
        gchar *made = nullptr;
        GError *error = nullptr;
        const bool ok = e_cal_client_create_object_sync(c.client, w, E_CAL_OPERATION_FLAG_NONE, &made, nullptr, &error);
        g_object_unref(w);
        check(ok, error, "add an event");
        // The identifier is built from the UID the service reports, not the one sent, as the two
        // may differ.
        const QString id = calendarID + QLatin1Char('/') + (made ? QString::fromUtf8(made) : uid);
        g_free(made);
        return id;
    };

    if (event.eventID.isEmpty()) {
        const QString id = create(event, event.calendarID);
        announce();
        return id;
    }
    const OpenedEvent opened(*d, event.eventID);
    const QString &calendarID = opened.calendarID;
    const QByteArray &uid = opened.uid;
    const Client &c = opened.c;
    icalcomponent *master = opened.master();
    bool isDate = false;
    std::optional<QTimeZone> zone;
    // Beside the start this yields its zone and whether it is a plain date, the form in which a
    // RECURRENCE-ID has to be written further down.
    const auto first = icalevents::timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, &zone, &isDate);
    const bool series = repeats(master);
    // From the first occurrence on is the same as the whole series. For one that starts on 4
    // March, futureEvents at 4 March changes the master, while at 11 March it splits the series;
    // thisEvent at 4 March still changes that one occurrence only.
    const bool whole = !series || !occurrence || (span == StoreSpan::futureEvents && first && sameMoment(*first, *occurrence));

    auto modify = [&](icalcomponent *comp, ECalObjModType mod) {
        addZones(c.client, comp);
        ICalComponent *w = wrapped(comp);
        GError *error = nullptr;
        const bool ok = e_cal_client_modify_object_sync(c.client, w, mod, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        g_object_unref(w);
        check(ok, error, "change an event");
    };
    // Removes the changed occurrences meant for `from` or later, going by the date the rule gave
    // them and not by where they were moved. Failures are passed over, so one that can't be
    // removed doesn't stop the change.
    auto removeDetachedFrom = [&](Date from) {
        for (const auto &[rid, text] : detachedOf(c.client, uid, local)) {
            if (rid < from)
                continue;
            GError *error = nullptr;
            e_cal_client_remove_object_sync(c.client, uid.constData(), text.constData(), E_CAL_OBJ_MOD_ONLY_THIS, E_CAL_OPERATION_FLAG_NONE,
                                            nullptr, &error);
            g_clear_error(&error);
        }
    };

    if (whole) {
        // A new start moves the series' exceptions and changed occurrences with it.
        QList<icalcomponent *> changed;
        bool shifted = false;
        if (series && first) {
            changed = changedOf(c.client, uid);
            // An all-day series is placed by days, so the new start is cut to the start of its day
            // before the shift is worked out.
            const Date to = isDate || event.isAllDay ? wallclock::startOfDay(event.start, local) : event.start;
            shifted = icalevents::shiftSeries(master, changed, *first, to, !writesRules, local);
        }
        std::vector<std::unique_ptr<icalcomponent, void (*)(icalcomponent *)>> heldChanged;
        // Held only after the shift, which works on the plain list; the pointers in `changed` stay
        // valid beside their owners until the function ends.
        for (icalcomponent *x : changed)
            heldChanged.emplace_back(x, icalcomponent_free);
        if (!event.calendarID.isEmpty() && event.calendarID != calendarID) {
            // Another calendar: the event is added there (as it is, with its
            // guests and changed occurrences), then taken from here.
            Client target(d->reachable(event.calendarID));
            if (!target.client)
                throw CalendarStoreError(tr("That calendar isn't open."), QStringLiteral("calendar: no client for the calendar"));
            QList<icalcomponent *> parts{icalcomponent_new_clone(master)};
            icalevents::write(parts.first(), event, writesRules || !series, local);
            // With new rules the old changed occurrences are left behind, as they belong to the
            // repetition that was replaced. release() hands each to createParts(), which frees it.
            if (series && !writesRules)
                for (auto &x : heldChanged)
                    parts.append(x.release());
            const QString id = event.calendarID + QLatin1Char('/') + createParts(target.client, parts);
            GError *error = nullptr;
            // Taken away after the copy stands in the other calendar: if adding fails, the
            // exception comes before this and the event is still here.
            const bool ok = e_cal_client_remove_object_sync(c.client, uid.constData(), nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                                            nullptr, &error);
            check(ok, error, "move an event");
            announce();
            return id;
        }
        // The shift gives the occurrences new RECURRENCE-IDs, under which they are written below.
        // Those under the old ones would otherwise stay beside them, so they go first, from the
        // distant past on, which means all.
        if (shifted && !changed.isEmpty())
            removeDetachedFrom(Date::distantPast());
        icalevents::write(master, event, writesRules || !series, local);
        icalevents::revised(master, master, [this](const QString &a) { return isOwnAddress(a); });
        modify(master, E_CAL_OBJ_MOD_ALL);
        // After the master, since an occurrence is attached to the series as it now stands.
        if (shifted)
            for (icalcomponent *x : changed)
                modify(x, E_CAL_OBJ_MOD_THIS);
        announce();
        return event.eventID;
    }
    if (span == StoreSpan::thisEvent) {
        // Begins as a copy of the series, so properties that StoreEvent has no field for come
        // along; the fields of `event` are then written over it.
        icalcomponent *instance = icalcomponent_new_clone(master);
        std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> heldInstance(instance, icalcomponent_free);
        // A single occurrence must not repeat, nor carry the series' exceptions and extra dates.
        // Each kind can stand several times, hence the loop until none is left.
        for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_RECURRENCEID_PROPERTY}) {
            while (icalproperty *p = icalcomponent_get_first_property(instance, kind)) {
                icalcomponent_remove_property(instance, p);
                icalproperty_free(p);
            }
        }
        // Names the occurrence by the time the rule gave it, in the form of the series' start: a
        // date for an all-day series, else a time in the series' zone or, without one, the user's.
        icalevents::setTime(instance, ICAL_RECURRENCEID_PROPERTY, *occurrence, isDate, isDate ? std::nullopt : std::optional<QTimeZone>(zone.value_or(local)));
        StoreEvent fields = event;
        fields.rules.clear();
        icalevents::write(instance, fields, false, local);
        modify(instance, E_CAL_OBJ_MOD_THIS);
        announce();
        return event.eventID;
    }
    // This occurrence and the later ones: the series ends before it and a new one starts.
    const QString targetID = event.calendarID.isEmpty() ? calendarID : event.calendarID;
    // The calendar for the new series is opened before anything is changed, so a lost or missing
    // one leaves the old series whole.
    Client target(d->reachable(targetID));
    if (!target.client)
        throw CalendarStoreError(tr("That calendar isn't open."), QStringLiteral("calendar: no client for the calendar"));
    const QList<icalcomponent *> changed = changedOf(c.client, uid);
    const QByteArray newUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
    // Makes the parts of the new series under a UID of its own. The copies in `changed` are still
    // ours afterwards and are freed, while `parts` goes to createParts().
    const QList<icalcomponent *> parts = icalevents::splitOff(master, changed, event, *occurrence, !writesRules, newUID, local);
    for (icalcomponent *x : changed)
        icalcomponent_free(x);
    // The new series is stored before the old one is cut short, so a failure here loses no
    // occurrence. For Mondays from 4 March changed from 18 March on, the new series begins on 18
    // March and the old one then keeps 4 and 11 March.
    const QString made = createParts(target.client, parts);
    removeDetachedFrom(*occurrence);
    icalevents::endBefore(master, *occurrence, local);
    icalevents::revised(master, master, [this](const QString &a) { return isOwnAddress(a); });
    modify(master, E_CAL_OBJ_MOD_ALL);
    announce();
    return targetID + QLatin1Char('/') + made;
}

QString EdsCalendarStore::importEvent(const QByteArray &ics, const QString &calendarID)
{
    QString uid;
    QList<icalcomponent *> zones;
    // These are raw components that belong to this function, so each way out below has to free
    // them or pass them on.
    const QList<icalcomponent *> parts = icalevents::partsOf(ics, &uid, &zones);
    if (parts.isEmpty())
        throw CalendarStoreError(tr("The file holds no event that could be added."), QStringLiteral("calendar: nothing to import"));
    ECalClient *open = nullptr;
    // reachable() throws for a lost calendar; it is caught just long enough to free the components
    // and then passed on unchanged.
    try {
        open = d->reachable(calendarID);
    } catch (const CalendarStoreError &) {
        for (icalcomponent *x : parts + zones)
            icalcomponent_free(x);
        throw;
    }
    Client c(open);
    if (!c.client) {
        for (icalcomponent *x : parts + zones)
            icalcomponent_free(x);
        throw CalendarStoreError(tr("That calendar isn't open."), QStringLiteral("calendar: no client for the calendar"));
    }
    // The file's own zones go to the calendar first: a TZID no zone is
    // known by (Outlook's names, a "Customized Time Zone") reads by them.
    for (icalcomponent *z : zones) {
        addZone(c.client, z);
        icalcomponent_free(z);
    }
    // The master first: the changed occurrences are added to it.
    QList<icalcomponent *> ordered = parts;
    // Stable, so the changed occurrences keep the order of the file among themselves. `ordered`
    // holds the same pointers as `parts`, and createParts() frees them.
    std::stable_partition(ordered.begin(), ordered.end(), [](icalcomponent *x) { return !icalcomponent_get_first_property(x, ICAL_RECURRENCEID_PROPERTY); });
    const QString made = createParts(c.client, ordered);
    announce();
    return calendarID + QLatin1Char('/') + made;
}

// Matches each incoming occurrence to the series by the time the rule gave it and writes it as a
// change of that occurrence. The master is read for its rule and start and is not written.
int EdsCalendarStore::importOccurrences(const QString &eventID, const QByteArray &ics)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    OpenedEvent opened(*d, eventID);
    const QByteArray &uid = opened.uid;
    const Client &c = opened.c;
    CalendarZones &zones = opened.zones;
    icalcomponent *master = opened.master();
    if (e_client_is_readonly(E_CLIENT(c.client)))
        throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
    if (!repeats(master))
        throw CalendarStoreError(tr("Your calendar holds this event as a single one, not as a series."),
                                 QStringLiteral("calendar: occurrences of an event that doesn't repeat"));
    bool isDate = false;
    std::optional<QTimeZone> zone;
    const auto first = icalevents::timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, &zone, &isDate);
    const std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> incoming(icalevents::occurrencesOf(ics, QString::fromUtf8(uid)),
                                                                             icalcomponent_free);
    // A series without a readable start, or a text without occurrences of this UID, is no error:
    // nothing went in.
    if (!first || !incoming)
        return 0;
    const recurrence::Set set = icalevents::recurrenceOf(master, local);
    // The zone in which the rule is expanded, so that an event at 09:00 stays at 09:00 across a
    // clock change; dates and floating times use the user's.
    const QTimeZone ruleZone = isDate ? local : zone.value_or(local);
    // The file's own zones go to the calendar first: a TZID no zone is known by reads by them.
    for (icalcomponent *z : icalevents::zonesOf(incoming.get()))
        addZone(c.client, z);
    // Read once before the loop, so that no further question to the service is needed per incoming
    // occurrence.
    std::vector<std::unique_ptr<icalcomponent, void (*)(icalcomponent *)>> changed;
    for (icalcomponent *o : changedOf(c.client, uid))
        changed.emplace_back(o, icalcomponent_free);
    int taken = 0;
    for (icalcomponent *ic = icalcomponent_get_first_component(incoming.get(), ICAL_VEVENT_COMPONENT); ic;
         ic = icalcomponent_get_next_component(incoming.get(), ICAL_VEVENT_COMPONENT)) {
        const auto rid = icalevents::recurrenceID(ic, local);
        if (!rid)
            continue;
        icalcomponent *stored = nullptr;
        for (const auto &o : changed) {
            // Read with the calendar's own zones, since a RECURRENCE-ID in a zone the calendar
            // defines would otherwise give another instant and not match.
            const Zoned z(o.get(), zones);
            if (const auto its = icalevents::recurrenceID(z.event(), local); its && sameMoment(*its, *rid))
                stored = o.get();
        }
        // The series has an occurrence that it holds as changed, that is its start, or that its
        // rule yields within one second from the given time. For a daily 09:00 series an incoming
        // 09:00 passes and a 10:00 is left out.
        const bool given = stored || sameMoment(*rid, *first)
                           || !recurrence::starts(*first, isDate, ruleZone, set, *rid, rid->addingSeconds(1), 0).isEmpty();
        if (!given)
            continue;
        // Named as the series names that occurrence, whatever form the
        // sender wrote: Evolution finds the occurrence it changes by its text.
        const std::unique_ptr<icalcomponent, void (*)(icalcomponent *)> copy(icalcomponent_new_clone(ic), icalcomponent_free);
        // For an occurrence already changed, the stored RECURRENCE-ID is cloned to the letter, so
        // the new version replaces it instead of standing beside it.
        if (stored) {
            while (icalproperty *p = icalcomponent_get_first_property(copy.get(), ICAL_RECURRENCEID_PROPERTY)) {
                icalcomponent_remove_property(copy.get(), p);
                icalproperty_free(p);
            }
            icalcomponent_add_property(copy.get(), icalproperty_new_clone(icalcomponent_get_first_property(stored, ICAL_RECURRENCEID_PROPERTY)));
        } else {
            // The first change of this occurrence: it is named in the form of the series' start,
            // as saveEvent() does it.
            icalevents::setTime(copy.get(), ICAL_RECURRENCEID_PROPERTY, *rid, isDate,
                                isDate ? std::nullopt : std::optional<QTimeZone>(ruleZone));
        }
        addZones(c.client, copy.get());
        ICalComponent *w = wrapped(copy.get());
        GError *error = nullptr;
        const bool ok = e_cal_client_modify_object_sync(c.client, w, E_CAL_OBJ_MOD_THIS, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        g_object_unref(w);
        // Throws at the first refusal, so the count returned stands for a run in which each
        // matching occurrence was taken.
        check(ok, error, "change an occurrence");
        ++taken;
    }
    if (taken > 0)
        announce();
    return taken;
}

bool EdsCalendarStore::setParticipation(const QString &eventID, std::optional<Date> occurrence, const QString &address,
                                        const QString &name, StoreParticipant::Status status)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    const qsizetype slash = eventID.indexOf(QLatin1Char('/'));
    const QString calendarID = eventID.left(slash);
    const QByteArray uid = eventID.mid(slash + 1).toUtf8();
    // An ID without a slash, or with nothing before it, gets no client and ends in false; a lost
    // calendar throws instead.
    Client c(slash > 0 ? d->reachable(calendarID) : nullptr);
    if (!c.client)
        return false;
    // The series and its changed occurrences, the series first: each is changed by itself.
    std::vector<std::unique_ptr<icalcomponent, void (*)(icalcomponent *)>> parts;
    GSList *list = nullptr;
    GError *error = nullptr;
    // A service that doesn't answer throws through check(); any other failure means that the event
    // isn't there, which is false.
    if (!e_cal_client_get_objects_for_uid_sync(c.client, uid.constData(), &list, nullptr, &error)) {
        if (error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR))
            check(false, error, "read an event");
        g_clear_error(&error);
        return false;
    }
    for (GSList *l = list; l; l = l->next)
        if (icalcomponent *part = native(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(l->data))))
            parts.emplace_back(icalcomponent_new_clone(part), icalcomponent_free);
    g_slist_free_full(list, g_object_unref);
    // The series is written before its changed occurrences, which keep their order among
    // themselves.
    std::stable_partition(parts.begin(), parts.end(), [](const auto &p) { return !icalcomponent_get_first_property(p.get(), ICAL_RECURRENCEID_PROPERTY); });
    CalendarZones zones(c.client);
    bool there = false;
    bool changed = false;
    for (const auto &held : parts) {
        icalcomponent *part = held.get();
        const bool detached = icalcomponent_get_first_property(part, ICAL_RECURRENCEID_PROPERTY);
        // With an occurrence given, the master has no RECURRENCE-ID to compare and is passed over,
        // as are the other changed ones. An occurrence that was never changed matches none, so the
        // result is false and nothing is written.
        if (occurrence) {
            const Zoned zoned(part, zones);
            const auto rid = detached ? icalevents::recurrenceID(zoned.event(), local) : std::nullopt;
            if (!rid || !sameMoment(*rid, *occurrence))
                continue;
        }
        // Set before the marking: an attendee who already has this answer leaves nothing to write,
        // and the result is still true.
        there = true;
        if (!icalevents::markAttendee(part, address, name, status))
            continue;
        // Asked only once there is something to write, so an answer that already stands in a
        // read-only calendar is no error.
        if (e_client_is_readonly(E_CLIENT(c.client)))
            throw CalendarStoreError(tr("That calendar can't be changed."), QStringLiteral("calendar: read-only calendar"));
        ICalComponent *w = wrapped(part);
        // A changed occurrence is written by itself and the master as the series. Sending the
        // wrong kind would put one occurrence's fields in place of the other's.
        const bool ok = e_cal_client_modify_object_sync(c.client, w, detached ? E_CAL_OBJ_MOD_THIS : E_CAL_OBJ_MOD_ALL,
                                                        E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        g_object_unref(w);
        check(ok, error, "mark an answer");
        changed = true;
    }
    if (changed)
        announce();
    return there;
}

// Deletes the whole event, one occurrence, or the end of a series. An event that is no longer
// there throws from OpenedEvent before anything is touched.
void EdsCalendarStore::removeEvent(const QString &eventID, std::optional<Date> occurrence, StoreSpan span)
{
    const QTimeZone local = QTimeZone::systemTimeZone();
    const OpenedEvent opened(*d, eventID);
    const QByteArray &uid = opened.uid;
    const Client &c = opened.c;
    icalcomponent *master = opened.master();
    bool isDate = false;
    const auto first = icalevents::timeOf(icalcomponent_get_first_property(master, ICAL_DTSTART_PROPERTY), local, nullptr, &isDate);
    // Removing from the first occurrence on, or from before it, would leave a series with nothing
    // in it, so the event is deleted as a whole. For a start of 4 March that holds at 4 March,
    // while 11 March cuts the series there.
    const bool whole = !repeats(master) || !occurrence || (span == StoreSpan::futureEvents && first && !(*occurrence > *first));
    GError *error = nullptr;
    if (whole) {
        const bool ok = e_cal_client_remove_object_sync(c.client, uid.constData(), nullptr, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE,
                                                        nullptr, &error);
        check(ok, error, "delete an event");
    } else if (span == StoreSpan::thisEvent) {
        // A changed occurrence is found by its RECURRENCE-ID as Evolution
        // keeps it; by another form it would stay, only its date taken out.
        QByteArray rid = ridText(*occurrence, isDate).toUtf8();
        for (const auto &[when, kept] : detachedOf(c.client, uid, local))
            if (sameMoment(when, *occurrence))
                rid = kept;
        const bool ok = e_cal_client_remove_object_sync(c.client, uid.constData(), rid.constData(), E_CAL_OBJ_MOD_THIS,
                                                        E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        check(ok, error, "delete an occurrence");
    } else {
        // The changed occurrences from that point on are objects of their own and would outlast
        // the shortened rule, so they are removed one by one. Those meant for an earlier date stay
        // even if they were moved to a later one.
        for (const auto &[rid, text] : detachedOf(c.client, uid, local)) {
            if (rid < *occurrence)
                continue;
            e_cal_client_remove_object_sync(c.client, uid.constData(), text.constData(), E_CAL_OBJ_MOD_ONLY_THIS, E_CAL_OPERATION_FLAG_NONE,
                                            nullptr, &error);
            g_clear_error(&error);
        }
        // Ends the series in memory just before the occurrence; the call below stores it. Unlike
        // the removals above, a failure there is reported.
        icalevents::endBefore(master, *occurrence, local);
        icalevents::revised(master, master, [this](const QString &a) { return isOwnAddress(a); });
        ICalComponent *w = wrapped(master);
        const bool ok = e_cal_client_modify_object_sync(c.client, w, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        g_object_unref(w);
        check(ok, error, "end a series");
    }
    announce();
}

} // namespace qb
