#include "platform/calendarstore/CalendarStore.h"

#include "platform/base/Logging.h"
#include "platform/calendarstore/EdsCalendarStore.h"
#include "platform/calendarstore/LocalCalendarStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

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

std::unique_ptr<CalendarStore> CalendarStore::open(const QString &folder)
{
    const QByteArray forced = qgetenv("QUILLBOX_CALENDAR_STORE");
    bool tryEds = forced != "local";
    if (tryEds && forced != "eds") {
        // Evolution's registry answers, or the bus can start it.
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        tryEds = false;
        if (bus) {
            const QString name = QString::fromLatin1(EdsCalendarStore::registryService);
            if (bus->isServiceRegistered(name)) {
                tryEds = true;
            } else {
                const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
                tryEds = activatable.isValid() && activatable.value().contains(name);
            }
        }
    }
    if (tryEds) {
        QString why;
        if (auto eds = EdsCalendarStore::connect(&why)) {
            qCInfo(lcCalendar) << "calendar: the calendars are Evolution's";
            return eds;
        }
        qCInfo(lcCalendar) << "calendar: Evolution's calendars don't answer, so ours are used:" << why;
    }
    return std::make_unique<LocalCalendarStore>(folder);
}

} // namespace qb
