/*
 * Runs a private D-Bus session with Evolution's source registry and calendar factory as child
 * processes whose home is a temporary folder. start() brings up the bus, then the registry, then
 * the factory, and points this process's own environment at that bus. launch() gives each child
 * its environment, and waitForName() decides when it is ready by polling the bus. The factory can
 * be frozen, refused, stopped and started again while bus, registry and folder stay; stop() ends
 * the processes before the bus.
 */
#include "support/servers/EdsCalendarServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <sys/types.h>

namespace qb::test {

namespace {

const char *const registryName = "org.gnome.evolution.dataserver.Sources5";
const char *const factoryName = "org.gnome.evolution.dataserver.Calendar8";

QString program(const QString &name)
{
    // The first folder with an executable file of that name wins; with none the result is an empty
    // string, which start() reports as not installed.
    for (const char *dir : {"/usr/libexec", "/usr/lib/evolution-data-server", "/usr/libexec/evolution-data-server"}) {
        const QString path = QDir(QString::fromLatin1(dir)).filePath(name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

// The factory leaves once its last client has gone, and nothing on this bus
// starts it again: a test that comes after a quiet spell (a loaded machine)
// would find no calendars.
QStringList factoryArguments() { return {QStringLiteral("--keep-running")}; }

} // namespace

EdsCalendarServer::EdsCalendarServer() = default;

EdsCalendarServer::~EdsCalendarServer() { stop(); }

EdsCalendarServer &EdsCalendarServer::shared()
{
    // A failed start leaves m_error set, so later callers get the failed server back at once
    // instead of going through the long waits again; they have to check error().
    static EdsCalendarServer server;
    if (!server.m_started && server.m_error.isEmpty())
        server.start();
    return server;
}

// Success only means that the process exists, so callers follow it with waitForName(). The output
// of each program goes to a log named after it in the temporary home, and starting the same
// program again overwrites that log.
bool EdsCalendarServer::launch(QProcess &process, const QString &path, const QStringList &arguments)
{
    const QString home = m_dir->path();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(home + QStringLiteral("/") + QFileInfo(path).fileName() + QStringLiteral(".log"));
    process.start(path, arguments);
    if (!process.waitForStarted(10000)) {
        m_error = QStringLiteral("couldn't start ") + path;
        return false;
    }
    return true;
}

bool EdsCalendarServer::waitForName(const QString &name, int ms)
{
    // connectToBus() hands back the existing connection when the name is already in use, so
    // repeated waits here and in stopFactory() share one connection until stop() drops it.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("eds-calendar-fixture"));
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(name))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return false;
}

// Searches the raw bytes of each .ics file below the home folder for the UTF-8 form of `text`. A
// text that the file escapes or folds over two lines is not found, so short plain words work best.
bool EdsCalendarServer::waitForSaved(const QString &text, int ms)
{
    const QByteArray needle = text.toUtf8();
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QDirIterator files(home(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return false;
}

bool EdsCalendarServer::start()
{
    if (m_started)
        return true;
    const QString registry = program(QStringLiteral("evolution-source-registry"));
    const QString factory = program(QStringLiteral("evolution-calendar-factory"));
    if (registry.isEmpty() || factory.isEmpty()) {
        m_error = QStringLiteral("evolution-data-server is not installed");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    const QString home = m_dir->path();
    for (const char *sub : {"/data", "/config", "/cache", "/run"})
        QDir().mkpath(home + QLatin1String(sub));
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A session bus of its own on which nothing is started by activation,
    // so that nothing runs there with another home.
    if (!m_bus.start(&m_error))
        return false;
    m_address = m_bus.address();
    // This process talks to that session from now on, and keeps Evolution's
    // settings (the default lists) in memory, never in the machine's dconf.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    qputenv("GSETTINGS_BACKEND", "memory");

    // The registry must own its name before the factory starts, because the factory gets its
    // calendar sources from it and this bus activates nothing on demand. An error already set by
    // launch() is kept, as it says more than the general one.
    if (!launch(m_registry, registry) || !waitForName(QString::fromLatin1(registryName), 30000)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the source registry didn't come up");
        return false;
    }
    if (!launch(m_factory, factory, factoryArguments()) || !waitForName(QString::fromLatin1(factoryName), 30000)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the calendar factory didn't come up");
        return false;
    }
    m_started = true;
    return true;
}

bool EdsCalendarServer::pauseFactory(bool paused)
{
    // processId() is 0 when the factory isn't running, and kill() with pid 0 would signal this
    // process's whole group, so only a positive pid is used.
    const qint64 pid = m_factory.processId();
    return pid > 0 && ::kill(pid_t(pid), paused ? SIGSTOP : SIGCONT) == 0;
}

bool EdsCalendarServer::refuseFactory(bool refuses)
{
    // Later rules win: the refusal stands over the bus's allowance.
    return m_started
        && m_bus.setPolicyRules(refuses ? QStringLiteral("<deny send_destination=\"%1\"/>").arg(QLatin1String(factoryName)) : QString());
}

bool EdsCalendarServer::stopFactory()
{
    if (m_factory.state() != QProcess::NotRunning) {
        m_factory.terminate();
        // A factory frozen by pauseFactory() doesn't act on SIGTERM until it continues, so it uses
        // up this whole wait and is then ended by SIGKILL, which works on a stopped process too.
        if (!m_factory.waitForFinished(10000)) {
            m_factory.kill();
            m_factory.waitForFinished(5000);
        }
    }
    // The end of the process and the bus dropping its name are separate events, so the name is
    // polled as well. A factory that wasn't running passes straight through to this check.
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("eds-calendar-fixture"));
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (bus.isConnected() && bus.interface() && !bus.interface()->isServiceRegistered(QString::fromLatin1(factoryName)))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return false;
}

bool EdsCalendarServer::startFactory()
{
    if (m_factory.state() != QProcess::NotRunning)
        return true;
    // The new process gets the same home folder and bus as the one before, so it finds the
    // calendars that were already saved.
    const QString factory = program(QStringLiteral("evolution-calendar-factory"));
    return !factory.isEmpty() && launch(m_factory, factory, factoryArguments()) && waitForName(QString::fromLatin1(factoryName), 30000);
}

void EdsCalendarServer::stop()
{
    // Goes by the state of the processes rather than m_started, so that a start() that failed
    // halfway is cleaned up too. The factory goes first, while the registry it uses is still
    // there.
    for (QProcess *p : {&m_factory, &m_registry}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(5000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Without this, a later start() on a new bus would be given the old connection under the same
    // name, and waitForName() would ask the wrong bus.
    QDBusConnection::disconnectFromBus(QStringLiteral("eds-calendar-fixture"));
    m_bus.stop();
    m_started = false;
}

} // namespace qb::test
