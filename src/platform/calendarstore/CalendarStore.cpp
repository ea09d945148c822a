#include "platform/calendarstore/CalendarStore.h"

#include "platform/base/Logging.h"
#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/calendarstore/LocalCalendarStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qb {

CalendarStore::~CalendarStore() = default;

QList<StoreEvent> CalendarStore::matchingEvents(Date start, Date end, const QStringList &calendarIDs,
                                                const std::function<bool(const StoreEvent &)> &matches) const
{
    QList<StoreEvent> out;
    for (StoreEvent &e : events(start, end, calendarIDs))
        if (matches(e))
            out.append(std::move(e));
    return out;
}

void CalendarStore::setOwnAddresses(QSet<QString> addresses)
{
    QWriteLocker lock(&m_ownLock);
    m_own = std::move(addresses);
}

bool CalendarStore::isOwnAddress(const QString &mailtoOrAddress) const
{
    QString a = mailtoOrAddress.trimmed();
    if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        a = a.mid(7);
    a = a.toLower();
    QReadLocker lock(&m_ownLock);
    return !a.isEmpty() && m_own.contains(a);
}

bool EdsCalendarStore::isRuledOut()
{
    return qgetenv("QUILLBOX_CALENDAR_STORE") == "local";
}

bool EdsCalendarStore::isOnSessionBus()
{
    if (isRuledOut())
        return false;
    if (qgetenv("QUILLBOX_CALENDAR_STORE") == "eds")
        return true;
    // Evolution's registry answers, or the bus can start it.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    const QString name = QString::fromLatin1(EdsCalendarStore::registryService);
    if (bus->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
}

namespace {

// Evolution's store when its calendars answer on the session bus (or the
// bus can start them); none otherwise.
std::unique_ptr<CalendarStore> openEvolution()
{
    if (!EdsCalendarStore::isOnSessionBus())
        return nullptr;
    QString why;
    if (auto eds = EdsCalendarStore::connect(&why)) {
        qCInfo(lcCalendar) << "calendar: the calendars are Evolution's";
        return eds;
    }
    qCInfo(lcCalendar) << "calendar: Evolution's calendars don't answer, so ours are used:" << why;
    return nullptr;
}

// Starting Evolution's services and opening each of its calendars takes
// from a fraction of a second to several: that is done on a thread of its
// own, and whoever asks sooner waits for it. Our own store, when Evolution's
// doesn't answer, is read there too (a first run writes its first calendar,
// synced to disk); it watches its folder from the thread this one lives on.
class OpeningCalendarStore final : public CalendarStore {
public:
    explicit OpeningCalendarStore(QString folder) : m_folder(std::move(folder))
    {
        QThread *home = thread();
        // Not one of Qt's threads: they make a GLib main context of their
        // own, and Evolution's objects made there would tell of changes on
        // it, where nothing listens. Here they use the main loop's.
        m_opener = std::thread([this, home] {
            std::unique_ptr<CalendarStore> made = openEvolution();
            if (!made) {
                try {
                    made = std::make_unique<LocalCalendarStore>(m_folder, nullptr, false);
                } catch (...) {
                    // Made again where it is first asked for, which says why it can't be.
                }
            }
            if (made)
                made->moveToThread(home);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_made = std::move(made);
                m_tried = true;
            }
            m_wake.notify_all();
            QMetaObject::invokeMethod(this, [this] { store(); }, Qt::QueuedConnection);
        });
    }

    ~OpeningCalendarStore() override
    {
        if (m_opener.joinable())
            m_opener.join();
    }

    bool isOpen() const override { return m_open.load(std::memory_order_acquire); }

    QString name() const override { return store().name(); }
    // Both stores behind it grant full access; asking the one that opens
    // would wait for it.
    Authorization authorization() const override { return isOpen() ? store().authorization() : Authorization::fullAccess; }
    bool requestFullAccess() override { return store().requestFullAccess(); }

    QList<StoreCalendar> calendars() const override { return store().calendars(); }
    std::optional<QString> defaultCalendarID() const override { return store().defaultCalendarID(); }
    QList<StoreSource> sources() const override { return store().sources(); }
    QString createCalendar(const QString &title, StoreColor color, const QString &sourceID) override
    {
        return store().createCalendar(title, color, sourceID);
    }
    QList<StoreEvent> events(Date start, Date end, const QStringList &calendarIDs) const override
    {
        return store().events(start, end, calendarIDs);
    }
    void prepare(Date start, Date end, const QStringList &calendarIDs) const override { store().prepare(start, end, calendarIDs); }
    QList<StoreEvent> matchingEvents(Date start, Date end, const QStringList &calendarIDs,
                                     const std::function<bool(const StoreEvent &)> &matches) const override
    {
        return store().matchingEvents(start, end, calendarIDs, matches);
    }
    std::optional<StoreEvent> event(const QString &eventID) const override { return store().event(eventID); }
    QString saveEvent(const StoreEvent &event, std::optional<Date> occurrence, StoreSpan span, bool writesRules) override
    {
        return store().saveEvent(event, occurrence, span, writesRules);
    }
    void removeEvent(const QString &eventID, std::optional<Date> occurrence, StoreSpan span) override
    {
        store().removeEvent(eventID, occurrence, span);
    }
    QString importEvent(const QByteArray &ics, const QString &calendarID) override { return store().importEvent(ics, calendarID); }
    int importOccurrences(const QString &eventID, const QByteArray &ics) override { return store().importOccurrences(eventID, ics); }
    bool setParticipation(const QString &eventID, std::optional<Date> occurrence, const QString &address, const QString &name,
                          StoreParticipant::Status status) override
    {
        return store().setParticipation(eventID, occurrence, address, name, status);
    }
    std::optional<QString> unreachable() const override { return isOpen() ? store().unreachable() : std::nullopt; }
    QStringList unreadableFiles() const override { return isOpen() ? store().unreadableFiles() : QStringList(); }
    void setOwnAddresses(QSet<QString> addresses) override
    {
        CalendarStore::setOwnAddresses(addresses);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_own = addresses;
        if (m_inner)
            m_inner->setOwnAddresses(std::move(addresses));
    }

private:
    // The store behind, once it is open; waits for it until then.
    CalendarStore &store() const
    {
        if (isOpen())
            return *m_inner;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_tried; });
        if (!m_inner) {
            auto *self = const_cast<OpeningCalendarStore *>(this);
            if (m_made) {
                m_inner = std::move(m_made);
                if (auto *local = qobject_cast<LocalCalendarStore *>(m_inner.get())) {
                    const bool here = QThread::currentThread() == local->thread();
                    QMetaObject::invokeMethod(local, &LocalCalendarStore::watch, here ? Qt::DirectConnection : Qt::QueuedConnection);
                }
            } else {
                m_inner = std::make_unique<LocalCalendarStore>(m_folder);
                if (m_inner->thread() != thread())
                    m_inner->moveToThread(thread());
            }
            m_inner->setOwnAddresses(m_own);
            QObject::connect(m_inner.get(), &CalendarStore::changed, self, &CalendarStore::changed);
            m_open.store(true, std::memory_order_release);
            qCInfo(lcCalendar).noquote() << "calendar: the calendars of" << m_inner->name();
            // What was read while it opened was nothing: read it again.
            QMetaObject::invokeMethod(self, [self] { emit self->changed(); }, Qt::QueuedConnection);
        }
        return *m_inner;
    }

    const QString m_folder;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    mutable std::unique_ptr<CalendarStore> m_made; // what the opener made, until taken
    mutable std::unique_ptr<CalendarStore> m_inner;
    mutable std::atomic<bool> m_open{false};
    bool m_tried = false; // the opener is done (guarded by m_mutex)
    QSet<QString> m_own;  // for the store behind (guarded by m_mutex)
    std::thread m_opener;
};

} // namespace

std::unique_ptr<CalendarStore> CalendarStore::open(const QString &folder)
{
    if (auto eds = openEvolution())
        return eds;
    return std::make_unique<LocalCalendarStore>(folder);
}

std::unique_ptr<CalendarStore> CalendarStore::openLater(const QString &folder)
{
    return std::make_unique<OpeningCalendarStore>(folder);
}

} // namespace qb
