/*
 * Runs python-dbusmock's notification daemon on a private bus and lets a test read which calls it
 * received and make it emit signals. start() has to succeed first: it brings up the bus, then the
 * Python process, and waits for the service name. After that, calls() fetches the mock's log over
 * D-Bus, and notifyCalls() and closeCalls() pick out and decode their part of it. The emit methods
 * and clearCalls() go to the same mock interface through the one connection named in the
 * constructor.
 */
#include "support/servers/NotificationTestServer.h"

#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace qb::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// Unwraps repeatedly, since a variant can hold another variant: a number inside two QDBusVariants
// comes out as the bare number. Other values are returned unchanged.
QVariant plain(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return plain(v.value<QDBusVariant>().variant());
    return v;
}

QString python()
{
    // The system's interpreter goes before whatever PATH would find first, such as one in a
    // virtual environment that lacks the distribution's dbusmock package.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

} // namespace

NotificationTestServer::NotificationTestServer(QStringList capabilities) : m_capabilities(std::move(capabilities))
{
    // Qt keeps connections by name for the whole process. With a fixed name, a second server could
    // be given the first one's connection, which leads to another bus.
    m_connectionName = QStringLiteral("notification-test-") + QUuid::createUuid().toString(QUuid::Id128);
}

NotificationTestServer::~NotificationTestServer()
{
    // Taken down in the reverse order of start(): the connection, the daemon, and last the bus
    // that both used.
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_service && m_service->state() != QProcess::NotRunning) {
        m_service->terminate();
        if (!m_service->waitForFinished(5000))
            m_service->kill();
        m_service->waitForFinished(5000);
    }
    m_bus.reset();
}

// On failure the reason is written through `why` without a check, so it must not be null.
bool NotificationTestServer::start(QString *why)
{
    // A bus with this service alone: the machine's own notification daemon
    // is never started in its place.
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->start(why))
        return false;
    m_address = m_bus->address();

    m_service = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // Keeps a search path set for the test run from changing which modules the daemon loads.
    env.remove(QStringLiteral("PYTHONPATH"));
    m_service->setProcessEnvironment(env);
    m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The template gets the capabilities as one string with spaces between them: "body" and
    // "actions" become {"capabilities":"body actions"}.
    const QJsonObject parameters{{"capabilities", m_capabilities.join(u' ')}};
    m_service->start(python(), {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                                QStringLiteral("notification_daemon"), QStringLiteral("--parameters"),
                                QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))});
    if (!m_service->waitForStarted(10000)) {
        *why = QStringLiteral("python3 did not start");
        return false;
    }
    QDBusConnection bus = connection();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no connection to the private bus");
        return false;
    }
    // The wait also ends when the process exits, for example because the dbusmock module is
    // missing, so that a failure doesn't take the full 30 seconds. That is why the name is checked
    // once more afterwards.
    const bool up = waitUntil([&] {
        return m_service->state() == QProcess::NotRunning || bus.interface()->isServiceRegistered(service).value();
    }, std::chrono::seconds(30));
    if (!up || !bus.interface()->isServiceRegistered(service).value()) {
        *why = QStringLiteral("the notification daemon of python3-dbusmock did not come up (install python3-dbusmock)");
        return false;
    }
    return true;
}

QDBusConnection NotificationTestServer::connection() const
{
    // The first call opens the connection; later ones get the same one back by its name.
    return QDBusConnection::connectToBus(m_address, m_connectionName);
}

// The reply is an array of structures, each with a time stamp, the method's name and an array of
// variants for its arguments. An error or an empty reply gives an empty list, which looks the same
// as no calls received.
QList<NotificationTestServer::Call> NotificationTestServer::calls() const
{
    auto call = QDBusMessage::createMethodCall(service, path, mockInterface, QStringLiteral("GetCalls"));
    const QDBusMessage reply = connection().call(call, QDBus::Block, 10000);
    QList<Call> out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return out;
    const QDBusArgument arg = reply.arguments().first().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        quint64 stamp = 0;
        Call c;
        arg.beginStructure();
        // The stamp isn't used, but it has to be read to move on to the name.
        arg >> stamp >> c.method;
        arg.beginArray();
        while (!arg.atEnd()) {
            QDBusVariant v;
            arg >> v;
            c.args.append(v.variant());
        }
        arg.endArray();
        arg.endStructure();
        out.append(c);
    }
    arg.endArray();
    return out;
}

QList<NotificationTestServer::Notification> NotificationTestServer::notifyCalls() const
{
    QList<Notification> out;
    for (const Call &c : calls()) {
        // Notify has eight arguments, read below by position, so an entry with fewer is skipped
        // rather than indexed past its end.
        if (c.method != QLatin1String("Notify") || c.args.size() < 8)
            continue;
        Notification n;
        n.appName = plain(c.args[0]).toString();
        n.replacesID = plain(c.args[1]).toUInt();
        n.appIcon = plain(c.args[2]).toString();
        n.summary = plain(c.args[3]).toString();
        n.body = plain(c.args[4]).toString();
        const QVariant actions = plain(c.args[5]);
        // QtDBus can deliver a container still in marshalled form as a QDBusArgument, which
        // toStringList() would turn into an empty list; qdbus_cast decodes it. The hints below
        // need the same.
        n.actions = actions.userType() == qMetaTypeId<QDBusArgument>() ? qdbus_cast<QStringList>(actions)
                                                                        : actions.toStringList();
        const QVariant hints = plain(c.args[6]);
        const QVariantMap raw = hints.userType() == qMetaTypeId<QDBusArgument>() ? qdbus_cast<QVariantMap>(hints)
                                                                                 : hints.toMap();
        // Hint values are variants on the wire, so each is unwrapped for tests to compare
        // directly.
        for (auto it = raw.cbegin(); it != raw.cend(); ++it)
            n.hints.insert(it.key(), plain(it.value()));
        n.timeout = plain(c.args[7]).toInt();
        out.append(n);
    }
    return out;
}

QList<quint32> NotificationTestServer::closeCalls() const
{
    QList<quint32> out;
    for (const Call &c : calls())
        if (c.method == QLatin1String("CloseNotification") && !c.args.isEmpty())
            out.append(plain(c.args[0]).toUInt());
    return out;
}

void NotificationTestServer::clearCalls()
{
    auto call = QDBusMessage::createMethodCall(service, path, mockInterface, QStringLiteral("ClearCalls"));
    // Blocks until the mock has replied or the time is up, so after a reply the next calls() holds
    // only what came later.
    connection().call(call, QDBus::Block, 10000);
}

void NotificationTestServer::emitActionInvoked(quint32 id, const QString &key)
{
    auto call = QDBusMessage::createMethodCall(service, path, mockInterface, QStringLiteral("EmitSignal"));
    // "us" is the D-Bus signature of the signal's arguments, an unsigned number and a string; the
    // list has to hold the values in that order and number.
    call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked") << QStringLiteral("us")
         << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(id)), QVariant::fromValue(QDBusVariant(key))});
    connection().call(call, QDBus::Block, 10000);
}

void NotificationTestServer::emitClosed(quint32 id, quint32 reason)
{
    auto call = QDBusMessage::createMethodCall(service, path, mockInterface, QStringLiteral("EmitSignal"));
    // Both arguments are unsigned here, hence "uu": the notification's id and then the reason.
    call << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("NotificationClosed")
         << QStringLiteral("uu")
         << QVariant::fromValue(
                QVariantList{QVariant::fromValue(QDBusVariant(id)), QVariant::fromValue(QDBusVariant(reason))});
    connection().call(call, QDBus::Block, 10000);
}

} // namespace qb::test
