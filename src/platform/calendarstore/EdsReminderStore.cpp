#include "platform/calendarstore/EdsReminderStore.h"

#include "platform/base/Logging.h"
#include "platform/calendarstore/IcalEvents.h"

#include <QCoreApplication>
#include <QHash>
#include <QUuid>
#include <condition_variable>
#include <mutex>
#include <thread>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#pragma pop_macro("signals")

namespace qb {

namespace {
namespace edstasks {

// Opening a list does not wait for its account to be online: a task saved
// meanwhile goes up when the account is back.
constexpr guint32 noWait = guint32(-1);

QString tr(const char *text) { return QCoreApplication::translate("EdsReminderStore", text); }

QString fromUtf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// A GError taken over: freed when this goes.
struct Failure {
    GError *error = nullptr;
    ~Failure() { g_clear_error(&error); }
    Failure() = default;
    Failure(const Failure &) = delete;
    Failure &operator=(const Failure &) = delete;

    // The bus or a sandbox's proxy keeps this program from the service.
    bool isRefusal() const
    {
        if (!error)
            return false;
        if (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED)
            return true;
        if (!g_dbus_error_is_remote_error(error))
            return false;
        gchar *name = g_dbus_error_get_remote_error(error);
        const bool denied = name && qstrcmp(name, "org.freedesktop.DBus.Error.AccessDenied") == 0;
        g_free(name);
        return denied;
    }
    // The connection to the service broke (it stopped, or restarted).
    bool isLostService() const
    {
        return error && (error->domain == G_DBUS_ERROR || (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED));
    }
    bool isCancelled() const { return error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED; }
    QString message() const { return error ? fromUtf8(error->message) : QString(); }
};

// The calls under way, which a program that quits ends at once.
struct Calls {
    std::mutex lock;
    QList<GCancellable *> live;
    bool stopped = false;

    void stop()
    {
        std::lock_guard<std::mutex> held(lock);
        stopped = true;
        for (GCancellable *c : std::as_const(live))
            g_cancellable_cancel(c);
    }
};

// Cancels the call it guards once `limit` has passed: a service that
// hangs never holds the caller for longer.
class CallDeadline {
public:
    CallDeadline(std::chrono::seconds limit, Calls &calls) : m_cancel(g_cancellable_new()), m_calls(calls)
    {
        {
            std::lock_guard<std::mutex> held(m_calls.lock);
            m_calls.live.append(m_cancel);
            if (m_calls.stopped)
                g_cancellable_cancel(m_cancel);
        }
        m_watch = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_wake.wait_for(lock, limit, [this] { return m_done; }))
                g_cancellable_cancel(m_cancel);
        });
    }
    ~CallDeadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_watch.join();
        {
            std::lock_guard<std::mutex> held(m_calls.lock);
            m_calls.live.removeOne(m_cancel);
        }
        g_object_unref(m_cancel);
    }
    CallDeadline(const CallDeadline &) = delete;
    CallDeadline &operator=(const CallDeadline &) = delete;
    GCancellable *cancellable() const { return m_cancel; }

private:
    GCancellable *m_cancel;
    Calls &m_calls;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watch;
};

[[noreturn]] void refuse(const char *what)
{
    throw ReminderStoreError(ReminderStoreError::Kind::refused, tr("The desktop's task lists don't let Quillbox in."),
                             QStringLiteral("reminders: the task list service refused to ") + QLatin1String(what));
}

[[noreturn]] void fail(const Failure &f, const char *what)
{
    if (f.isRefusal())
        refuse(what);
    if (f.isCancelled())
        throw ReminderStoreError(ReminderStoreError::Kind::failed, tr("The task list didn't answer in time."),
                                 QStringLiteral("reminders: timed out: ") + QLatin1String(what));
    if (f.isLostService())
        throw ReminderStoreError(ReminderStoreError::Kind::failed, tr("The task list can't be reached."),
                                 QStringLiteral("reminders: the task list service didn't answer to ") + QLatin1String(what));
    // The list's own refusal (its account's server said no): its sentence.
    const QString why = f.message();
    throw ReminderStoreError(ReminderStoreError::Kind::failed, why.isEmpty() ? tr("The task list refused the reminder.") : why,
                             QStringLiteral("reminders: the task list refused to ") + QLatin1String(what));
}

// The VTODO of a new task, as libecal takes it.
ICalComponent *todoOf(const StoreReminder &r, const QByteArray &uid, Date now)
{
    icalcomponent *todo = icalevents::newTodo(r, uid, now);
    char *ics = icalcomponent_as_ical_string_r(todo);
    icalcomponent_free(todo);
    ICalComponent *w = i_cal_component_new_from_string(ics);
    free(ics);
    return w;
}

} // namespace edstasks
} // namespace

struct EdsReminderStore::Private {
    ESourceRegistry *registry = nullptr;
    QHash<QString, ECalClient *> clients; // the lists opened, by source UID
    bool refused = false;
    edstasks::Calls calls; // any thread

    ~Private()
    {
        for (ECalClient *c : std::as_const(clients))
            g_object_unref(c);
        if (registry)
            g_object_unref(registry);
    }

    // Reaches the registry (again, after it kept us out); throws when it doesn't answer.
    void ensureRegistry()
    {
        if (registry)
            return;
        const edstasks::CallDeadline deadline(callLimit, calls);
        edstasks::Failure f;
        registry = e_source_registry_new_sync(deadline.cancellable(), &f.error);
        if (!registry) {
            refused = f.isRefusal();
            edstasks::fail(f, "list the task lists");
        }
    }

    void forget(const QString &uid)
    {
        if (ECalClient *c = clients.take(uid))
            g_object_unref(c);
    }

    // The open list of that source; `fresh` drops what was open first.
    ECalClient *client(ESource *source, bool fresh)
    {
        const QString uid = edstasks::fromUtf8(e_source_get_uid(source));
        if (fresh)
            forget(uid);
        if (ECalClient *c = clients.value(uid))
            return c;
        const edstasks::CallDeadline deadline(callLimit, calls);
        edstasks::Failure f;
        EClient *c = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, edstasks::noWait, deadline.cancellable(), &f.error);
        if (!c) {
            refused = f.isRefusal();
            edstasks::fail(f, "open a task list");
        }
        refused = false;
        clients.insert(uid, E_CAL_CLIENT(c));
        return E_CAL_CLIENT(c);
    }

    // The open list of that source, opened again once when it says it takes
    // no changes: one whose service went away says so too.
    ECalClient *writableClient(ESource *source)
    {
        ECalClient *c = client(source, false);
        if (e_client_is_readonly(E_CLIENT(c)))
            c = client(source, true);
        return c;
    }

    // The default list's source (a reference), when it is on and holds tasks.
    ESource *defaultSource()
    {
        ensureRegistry();
        ESource *source = e_source_registry_ref_default_task_list(registry);
        if (!source)
            return nullptr;
        if (!e_source_has_extension(source, E_SOURCE_EXTENSION_TASK_LIST) || !e_source_registry_check_enabled(registry, source)) {
            g_object_unref(source);
            return nullptr;
        }
        return source;
    }
};

std::unique_ptr<EdsReminderStore> EdsReminderStore::connect(QString *why)
{
    icalevents::quietLibical();
    // GLib ends the whole process when its session bus goes away; the
    // reminders' connection just stops answering instead.
    if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    auto d = std::make_unique<Private>();
    try {
        d->ensureRegistry();
    } catch (const ReminderStoreError &e) {
        // Kept out is something to tell the user; not being there is not.
        if (e.kind() != ReminderStoreError::Kind::refused) {
            if (why)
                *why = e.detail();
            return nullptr;
        }
    }
    return std::unique_ptr<EdsReminderStore>(new EdsReminderStore(std::move(d)));
}

EdsReminderStore::EdsReminderStore(std::unique_ptr<Private> p) : d(std::move(p)) {}

EdsReminderStore::~EdsReminderStore() = default;

void EdsReminderStore::stopCalls()
{
    d->calls.stop();
}

ReminderStore::Authorization EdsReminderStore::authorization() const
{
    return d->refused ? Authorization::denied : Authorization::fullAccess;
}

bool EdsReminderStore::requestFullAccess()
{
    try {
        if (ESource *source = d->defaultSource()) {
            const std::unique_ptr<ESource, void (*)(gpointer)> held(source, g_object_unref);
            d->client(source, true);
        }
        d->refused = false;
    } catch (const ReminderStoreError &e) {
        if (e.kind() == ReminderStoreError::Kind::refused)
            return false;
        // The service failing is not a refusal: the call that needs it says why.
    }
    return !d->refused;
}

std::optional<StoreTaskList> EdsReminderStore::defaultList()
{
    ESource *source = d->defaultSource();
    if (!source)
        return std::nullopt;
    std::unique_ptr<ESource, void (*)(gpointer)> held(source, g_object_unref);
    ECalClient *c = d->writableClient(source);
    if (e_client_is_readonly(E_CLIENT(c)))
        return std::nullopt;
    return StoreTaskList{edstasks::fromUtf8(e_source_get_uid(source)), edstasks::fromUtf8(e_source_get_display_name(source))};
}

QString EdsReminderStore::save(const StoreReminder &reminder, const QString &listID)
{
    d->ensureRegistry();
    ESource *source = e_source_registry_ref_source(d->registry, listID.toUtf8().constData());
    if (!source)
        throw ReminderStoreError(ReminderStoreError::Kind::noList, edstasks::tr("That task list is gone."), QStringLiteral("reminders: no such task list"));
    std::unique_ptr<ESource, void (*)(gpointer)> held(source, g_object_unref);
    const QByteArray uid = reminder.uid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8() : reminder.uid.toUtf8();
    ICalComponent *todo = edstasks::todoOf(reminder, uid, Date::now());
    std::unique_ptr<ICalComponent, void (*)(gpointer)> heldTodo(todo, g_object_unref);
    // A list whose service restarted since it was opened answers no more:
    // opened again, once.
    for (int attempt = 0;; ++attempt) {
        ECalClient *c = attempt > 0 ? d->client(source, true) : d->writableClient(source);
        if (e_client_is_readonly(E_CLIENT(c)))
            throw ReminderStoreError(ReminderStoreError::Kind::noList, edstasks::tr("That task list can't be changed."),
                                     QStringLiteral("reminders: read-only task list"));
        const edstasks::CallDeadline deadline(callLimit, d->calls);
        edstasks::Failure f;
        // Saved under this UID before (a move cut short): that task is replaced.
        if (!reminder.uid.isEmpty()) {
            ICalComponent *existing = nullptr;
            GError *missing = nullptr;
            if (e_cal_client_get_object_sync(c, uid.constData(), nullptr, &existing, deadline.cancellable(), &missing) && existing) {
                g_object_unref(existing);
                if (e_cal_client_modify_object_sync(c, todo, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, deadline.cancellable(), &f.error))
                    return QString::fromUtf8(uid);
            } else if (missing && (missing->domain == G_DBUS_ERROR || missing->domain == G_IO_ERROR)) {
                f.error = missing; // the service, not the task, is missing
            } else {
                g_clear_error(&missing);
            }
        }
        gchar *made = nullptr;
        if (!f.error && e_cal_client_create_object_sync(c, todo, E_CAL_OPERATION_FLAG_NONE, &made, deadline.cancellable(), &f.error)) {
            const QString saved = made ? QString::fromUtf8(made) : QString::fromUtf8(uid);
            g_free(made);
            return saved;
        }
        if (f.isRefusal())
            d->refused = true;
        if (attempt == 0 && f.isLostService() && !f.isRefusal()) {
            qCInfo(lcApp) << "reminders: the task list service went away; opening the list again";
            continue;
        }
        edstasks::fail(f, "add a task");
    }
}

} // namespace qb
