#include "support/PrivateBus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qb::test {

namespace {

// The daemon, looked up before forking: after a fork in a process with
// threads only async-signal-safe calls are allowed, and a PATH search isn't one.
std::string daemonProgram()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, colon - at) + "/dbus-daemon";
        if (colon > at && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return {};
}

// The bus's configuration: a session bus with the session's limits and
// policy, its socket and its only service folder in its own folder.
QByteArray configText(const QString &folder, const QString &rules)
{
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <keep_umask/>\n"
               "  <listen>unix:path=%1/bus</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <servicedir>%1/services</servicedir>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "    %2\n"
               "  </policy>\n"
               "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
               "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
               "  <limit name=\"max_message_size\">1000000000</limit>\n"
               "  <limit name=\"service_start_timeout\">120000</limit>\n"
               "  <limit name=\"max_completed_connections\">100000</limit>\n"
               "  <limit name=\"max_connections_per_user\">100000</limit>\n"
               "  <limit name=\"max_names_per_connection\">50000</limit>\n"
               "  <limit name=\"max_match_rules_per_connection\">50000</limit>\n"
               "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
               "</busconfig>\n")
        .arg(folder, rules)
        .toUtf8();
}

PrivateBus *sessionBus = nullptr;

} // namespace

PrivateBus::~PrivateBus() { stop(); }

bool PrivateBus::start(QString *why)
{
    const auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
        stop();
        return false;
    };
    if (isRunning())
        return true;
    const std::string program = daemonProgram();
    if (program.empty())
        return fail(QStringLiteral("dbus-daemon is not installed (install dbus)"));
    // A socket's path has room for about a hundred bytes: the short one
    // under /tmp when the temporary folder's is long.
    QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/qb-bus-XXXXXX";
    if (pattern.size() > 80)
        pattern = "/tmp/qb-bus-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return fail(QStringLiteral("no folder for the bus"));
    m_folder = QFile::decodeName(pattern);
    if (!QDir().mkpath(m_folder + QStringLiteral("/services")) || !writeConfig())
        return fail(QStringLiteral("the bus's configuration could not be written"));

    const std::string config = "--config-file=" + QFile::encodeName(m_folder + QStringLiteral("/bus.conf")).toStdString();
    const std::string log = QFile::encodeName(m_folder + QStringLiteral("/daemon.log")).toStdString();
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return fail(QStringLiteral("no pipe for the bus's address"));
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string printAddress = "--print-address=" + std::to_string(pipeFds[1]);
    std::vector<char *> argv{const_cast<char *>(program.c_str()), const_cast<char *>(config.c_str()),
                             const_cast<char *>("--nofork"), const_cast<char *>(printAddress.c_str()), nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Ends with the test however the test ends (a crash, a time-out's kill).
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::fcntl(pipeFds[1], F_SETFD, 0);
        if (logFd >= 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (logFd >= 0)
        ::close(logFd);
    if (pid < 0) {
        ::close(pipeFds[0]);
        return fail(QStringLiteral("dbus-daemon could not be started"));
    }
    m_pid = pid;

    // The daemon writes its address once it listens. A hang guard only.
    QByteArray address;
    while (!address.endsWith('\n')) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, 60000);
        if (ready < 0 && errno == EINTR)
            continue;
        char buffer[256];
        const ssize_t n = ready > 0 ? ::read(pipeFds[0], buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        address.append(buffer, qsizetype(n));
    }
    ::close(pipeFds[0]);
    m_address = QString::fromUtf8(address).trimmed();
    if (m_address.isEmpty())
        return fail(QStringLiteral("dbus-daemon gave no address"));
    return true;
}

void PrivateBus::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    m_address.clear();
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
    m_folder.clear();
}

bool PrivateBus::writeConfig() const
{
    QFile config(m_folder + QStringLiteral("/bus.conf"));
    return config.open(QIODevice::WriteOnly | QIODevice::Truncate) && config.write(configText(m_folder, m_rules)) > 0
        && config.flush();
}

bool PrivateBus::reload() const
{
    const QString name = QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
        // The reply comes once the bus has read its configuration and
        // service folder again.
        const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
        ok = bus.isConnected() && bus.call(call, QDBus::Block, 60000).type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(name);
    return ok;
}

bool PrivateBus::addStartableService(const QString &name, const QString &command)
{
    if (!isRunning())
        return false;
    QFile file(m_folder + QStringLiteral("/services/") + name + QStringLiteral(".service"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, command).toUtf8());
    file.close();
    return reload();
}

bool PrivateBus::removeStartableService(const QString &name)
{
    return isRunning() && QFile::remove(m_folder + QStringLiteral("/services/") + name + QStringLiteral(".service")) && reload();
}

bool PrivateBus::setPolicyRules(const QString &rules)
{
    if (!isRunning())
        return false;
    m_rules = rules;
    return writeConfig() && reload();
}

PrivateBus *PrivateBus::session() { return sessionBus && sessionBus->isRunning() ? sessionBus : nullptr; }

void PrivateBus::startSession()
{
    // The bus the run was started on (a desktop's, or one for the whole run)
    // is left alone: what a test starts or finds there is shared with every
    // other test and with the machine's own programs. The machine's system
    // bus too: a test reads the logins and the screen from its own services.
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "DBUS_STARTER_ADDRESS",
                             "DBUS_STARTER_BUS_TYPE"})
        qunsetenv(name);
    static PrivateBus bus;
    QString why;
    if (!bus.start(&why)) {
        std::fprintf(stderr, "test: no session bus of its own: %s\n", qPrintable(why));
        // Never the machine's system bus in its place.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
        return;
    }
    sessionBus = &bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
}

} // namespace qb::test
