/*
 * Runs a real Dovecot for the tests on two loopback ports, one plain and one with TLS, out of a
 * temporary folder holding its configuration, keys, mail and log. start makes the folder, picks
 * the ports, writes the configuration and launches the daemon. restart launches it again on the
 * same folder and ports, while stop also removes the folder. m_running and m_dir carry the state
 * between these steps. doveadm and oauthToken rely on the configuration and the signing key that
 * start wrote, so start has to come first.
 */
#include "support/servers/DovecotServer.h"

#include "support/servers/ImapTestCertificate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <signal.h>
#include <unistd.h>

namespace qb::test {

namespace {

quint16 freePort()
{
    // The system picks the port, which is free again as soon as this socket closes on return.
    // Another process can take it before Dovecot does, which is why start tries more than once.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(data);
    return true;
}

QByteArray base64url(const QByteArray &data)
{
    // The form JWTs use: the bytes FB FF give "-_8", where plain base64 gives "+/8=".
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Who Dovecot's processes and the mail run as. As root (CI) it drops to its
// own unprivileged users and the mail belongs to nobody; as an ordinary user
// (a contributor's own run) everything runs as that user, which can neither
// change owners nor chroot.
struct Accounts {
    bool privileged = false;
    QByteArray loginUser;
    QByteArray internalUser;
    QByteArray internalGroup;
    // Names when run as root, decimal numbers otherwise; writeConfig puts either into the userdb
    // line as it is.
    QByteArray mailUid;
    QByteArray mailGid;
};

Accounts accounts()
{
    Accounts a;
    a.privileged = ::geteuid() == 0;
    if (a.privileged) {
        a.loginUser = "dovenull";
        a.internalUser = "dovecot";
        a.internalGroup = "dovecot";
        a.mailUid = "nobody";
        a.mailGid = "nogroup";
        return a;
    }
    // Both results point to storage the C library owns, so the names are copied out and nothing is
    // freed.
    const passwd *user = ::getpwuid(::geteuid());
    const group *grp = ::getgrgid(::getegid());
    if (!user || !grp)
        throw std::runtime_error("DovecotServer: the current user or group has no name");
    a.loginUser = a.internalUser = user->pw_name;
    a.internalGroup = grp->gr_name;
    a.mailUid = QByteArray::number(::geteuid());
    a.mailGid = QByteArray::number(::getegid());
    return a;
}

// Running, and not a zombie that nobody reaped (as in a container whose
// first process doesn't).
bool isAlive(qint64 pid)
{
    // Signal 0 delivers nothing; it tests whether the process exists and may be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or brackets, so the state
    // is read after the last one: in "42 (imap) Z 17" it is "Z".
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// The processes whose parent is `pid`.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> out;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        // After the name come the state and the parent's pid: "42 (imap) S 17 ..." gives "S" and
        // "17", so the parent is field 1.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1 && fields[1].toLongLong() == pid)
            out.append(candidate);
    }
    return out;
}

} // namespace

DovecotServer::DovecotServer() = default;

DovecotServer::~DovecotServer() { stop(); }

DovecotServer &DovecotServer::shared()
{
    // Made once and never deleted. The exit handler stops the daemon, which would otherwise
    // outlive the test process.
    static DovecotServer *server = [] {
        auto *s = new DovecotServer;
        std::atexit([] { DovecotServer::shared().stop(); });
        return s;
    }();
    // Once an error is recorded no new start is tried, so a missing Dovecot costs one attempt and
    // not one for every test that asks.
    if (!server->isRunning() && server->error().isEmpty())
        server->start();
    return *server;
}

QSslCertificate DovecotServer::certificate() const { return ImapTestCertificate::get().certificate; }

bool DovecotServer::writeConfig(const Options &options)
{
    const QString d = m_dir->path();
    const auto &cert = ImapTestCertificate::get();
    // Each call makes a new key, so tokens signed before another start no longer verify. restart
    // doesn't come through here and keeps the key.
    m_oauthKey = QByteArray::number(QRandomGenerator::global()->generate64()) + "-quillbox-test-key";
    // Dovecot looks up a key by client, algorithm and key id. The tokens of oauthToken name
    // neither client nor key id, so both parts are "default".
    QDir().mkpath(d + QStringLiteral("/keys/default/HS256"));
    // Dovecot reads the key as base64, while oauthToken signs with the raw bytes.
    if (!writeFile(d + QStringLiteral("/keys/default/HS256/default"), m_oauthKey.toBase64()))
        return false;
    // Dovecot may miss a change of the passwd file within the same second,
    // so every user a run can need is written up front.
    QByteArray users;
    for (int i = 1; i <= MaxUsers; ++i) {
        const QString u = userName(i);
        // The fields after the password (uid, gid, home and so on) stay empty, since the static
        // userdb below supplies them.
        users += u.toUtf8() + ":{PLAIN}" + password(u).toUtf8() + "::::::\n";
    }
    writeFile(d + QStringLiteral("/passwd"), users);
    // Tokens are checked against the local key without asking another server, and their "sub"
    // claim names the user who logs in.
    writeFile(d + QStringLiteral("/oauth2.conf"),
              QStringLiteral("introspection_mode = local\n"
                             "local_validation_key_dict = fs:posix:prefix=%1/keys/\n"
                             "username_attribute = sub\n")
                  .arg(d)
                  .toUtf8());
    QByteArray conf;
    conf += "base_dir = " + d.toUtf8() + "/run\n";
    conf += "state_dir = " + d.toUtf8() + "/state\n";
    conf += "log_path = " + d.toUtf8() + "/dovecot.log\n";
    conf += "protocols = imap\n";
    conf += "listen = 127.0.0.1\n";
    conf += "ssl = yes\n";
    // The "<" makes Dovecot read the value from the named file.
    conf += "ssl_cert = <" + cert.certificatePath.toUtf8() + "\n";
    conf += "ssl_key = <" + cert.keyPath.toUtf8() + "\n";
    conf += "ssl_min_protocol = TLSv1.2\n";
    const Accounts who = accounts();
    conf += "default_login_user = " + who.loginUser + "\n";
    conf += "default_internal_user = " + who.internalUser + "\n";
    conf += "default_internal_group = " + who.internalGroup + "\n";
    // Dovecot's default refuses low uids, and an ordinary user's run uses whatever uid that user
    // has.
    conf += "first_valid_uid = 1\n";
    // Lets clients send a password over the plain port, without TLS.
    conf += "disable_plaintext_auth = no\n";
    // Otherwise a test of a wrong password would wait out Dovecot's delay before the refusal.
    conf += "auth_failure_delay = 0\n";
    conf += "auth_mechanisms = plain login xoauth2 oauthbearer\n";
    conf += "mail_location = sdbox:" + d.toUtf8() + "/mail/%u\n";
    conf += "mail_max_keyword_length = 250\n";
    // All test connections come from one address, so the small default limit per user and address
    // would soon be reached.
    conf += "mail_max_userip_connections = 200\n";
    // Short intervals let a client in IDLE hear of changes after about a second.
    conf += "imap_idle_notify_interval = 1 secs\n";
    conf += "mailbox_idle_check_interval = 1 secs\n";
    // Left out when empty, so that Dovecot announces its own capabilities.
    if (!options.imapCapability.isEmpty())
        conf += "imap_capability = " + options.imapCapability + "\n";
    // Passwords and tokens have a database each, bound to its own mechanisms, so a password is not
    // tried as a token.
    conf += "passdb {\n  driver = passwd-file\n  mechanisms = plain login\n  args = scheme=PLAIN username_format=%u "
            + d.toUtf8() + "/passwd\n}\n";
    conf += "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " + d.toUtf8()
            + "/oauth2.conf\n}\n";
    // All users share one uid and gid; "%u" keeps their homes apart, as it does for their mail.
    conf += "userdb {\n  driver = static\n  args = uid=" + who.mailUid + " gid=" + who.mailGid + " home=" + d.toUtf8()
            + "/home/%u\n}\n";
    conf += "service imap-login {\n"
            "  inet_listener imap {\n    address = 127.0.0.1\n    port = "
            + QByteArray::number(m_plainPort)
            + "\n  }\n"
              "  inet_listener imaps {\n    address = 127.0.0.1\n    port = "
            + QByteArray::number(m_tlsPort) + "\n    ssl = yes\n  }\n  process_min_avail = 1\n"
            + (who.privileged ? "" : "  chroot =\n") + "}\n";
    // This service chroots by default too, so an ordinary user's run needs the same empty setting
    // as the login service.
    if (!who.privileged)
        conf += "service anvil {\n  chroot =\n}\n";
    conf += "service imap {\n  process_limit = 256\n}\n";
    conf += "namespace inbox {\n  inbox = yes\n  separator = " + QByteArray(1, options.separator) + "\n";
    if (!options.namespacePrefix.isEmpty())
        conf += "  prefix = " + options.namespacePrefix + "\n";
    // These folders exist for a user without a test making them. Their names leave out the
    // namespace prefix: with "INBOX." a client sees "INBOX.Drafts".
    conf += "  mailbox Drafts {\n    special_use = \\Drafts\n    auto = subscribe\n  }\n"
            "  mailbox Sent {\n    special_use = \\Sent\n    auto = subscribe\n  }\n"
            "  mailbox Trash {\n    special_use = \\Trash\n    auto = subscribe\n  }\n"
            "  mailbox Junk {\n    special_use = \\Junk\n    auto = subscribe\n  }\n"
            "  mailbox Archive {\n    special_use = \\Archive\n    auto = subscribe\n  }\n"
            "}\n";
    conf += "protocol imap {\n  mail_plugins = \n}\n";
    return writeFile(d + QStringLiteral("/dovecot.conf"), conf);
}

bool DovecotServer::waitForPort(quint16 port, int ms) const
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        // A refused connection returns at once, so this pause keeps the loop from spinning until
        // the server listens.
        QThread::msleep(30);
    }
    return false;
}

// Dovecot runs as a daemon: a test run that crashed leaves its server
// behind. Each folder records the test process that owns it; servers whose
// owner is gone are stopped and their folders removed.
static void stopOrphans()
{
    const QDir tmp(QDir::tempPath());
    for (const QString &name : tmp.entryList({QStringLiteral("qb-dovecot-*")}, QDir::Dirs)) {
        const QString dir = tmp.filePath(name);
        // Another user's servers are theirs to stop.
        if (QFileInfo(dir).ownerId() != ::geteuid())
            continue;
        QFile owner(dir + QStringLiteral("/owner.pid"));
        // A folder without a readable owner file is left alone: a test process may have just made
        // it and not written its pid yet.
        if (!owner.open(QIODevice::ReadOnly))
            continue;
        const qint64 ownerPid = owner.readAll().trimmed().toLongLong();
        // Text that is no number reads as 0, and kill would take 0 for our own process group, so
        // that is ruled out first. EPERM means the owner exists but belongs to another user.
        if (ownerPid <= 0 || ::kill(pid_t(ownerPid), 0) == 0 || errno == EPERM)
            continue;
        QFile master(dir + QStringLiteral("/run/master.pid"));
        if (master.open(QIODevice::ReadOnly)) {
            const qint64 pid = master.readAll().trimmed().toLongLong();
            // The pid may by now belong to an unrelated process, so it gets the signal only if its
            // command line names this folder, as the configuration path that launch passes does.
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (pid > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(dir.toUtf8()))
                ::kill(pid_t(pid), SIGTERM);
        }
        QDir(dir).removeRecursively();
    }
}

bool DovecotServer::start(const Options &options)
{
    // A server already running keeps its options; those passed here are not applied.
    if (m_running)
        return true;
    stopOrphans();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qb-dovecot-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString d = m_dir->path();
    // As root, Dovecot's unprivileged processes must reach the folder and
    // the mail belongs to nobody; otherwise all of it is the user's own.
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                 | QFileDevice::ExeOther);
    // Written before Dovecot is launched, so that a later stopOrphans can tell whose server this
    // was if this process dies.
    writeFile(d + QStringLiteral("/owner.pid"), QByteArray::number(QCoreApplication::applicationPid()));
    QDir().mkpath(d + QStringLiteral("/mail"));
    QDir().mkpath(d + QStringLiteral("/home"));
    if (accounts().privileged
        && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), d + QStringLiteral("/mail"),
                                                       d + QStringLiteral("/home")})
               != 0) {
        m_error = QStringLiteral("could not hand the mail folders to nobody");
        return false;
    }
    m_options = options;
    // A test running beside this one may take a port between its pick and
    // Dovecot's listen: picked again then.
    for (int tries = 1;; ++tries) {
        m_tlsPort = freePort();
        m_plainPort = freePort();
        // The first port is free again by the time the second is picked, so the system may hand
        // out the same number twice.
        while (m_plainPort == m_tlsPort)
            m_plainPort = freePort();
        // Inside the loop because the ports are part of the configuration.
        if (!writeConfig(options)) {
            m_error = QStringLiteral("could not write the configuration");
            return false;
        }
        if (launch())
            return true;
        // Tries up to five times, and again only when a port was taken. When the daemon started
        // but didn't listen, launch has called stop and m_dir is gone, so there is no folder to
        // write another configuration into.
        if (tries == 5 || m_running || !m_dir || !m_error.contains(QLatin1String("Address already in use")))
            return false;
    }
}

bool DovecotServer::launch()
{
    // Works from the dovecot.conf already on disk, which lets restart use it too.
    const QString d = m_dir->path();
    // An ordinary user's PATH often leaves out the sbin folders.
    QString dovecot = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (dovecot.isEmpty())
        dovecot = QStandardPaths::findExecutable(QStringLiteral("dovecot"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
    if (dovecot.isEmpty()) {
        m_error = QStringLiteral("dovecot is not installed (scripts/setup --tests installs it)");
        return false;
    }
    QProcess p;
    p.start(dovecot, {QStringLiteral("-c"), d + QStringLiteral("/dovecot.conf")});
    // Dovecot puts itself in the background, so the process started here ends soon and its exit
    // code tells whether the daemon came up. The error text matters beyond the message: start
    // searches it for a taken port.
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
        m_error = QStringLiteral("dovecot did not start: ") + QString::fromUtf8(p.readAllStandardError()) + logTail();
        return false;
    }
    // Set before the ports are probed, because stop does nothing while this is false.
    m_running = true;
    if (!waitForPort(m_tlsPort, 10000) || !waitForPort(m_plainPort, 10000)) {
        // The log is read before stop, which removes the folder the log lies in.
        m_error = QStringLiteral("dovecot does not listen: ") + logTail();
        stop();
        return false;
    }
    return true;
}

void DovecotServer::stop()
{
    // A second call does nothing. After a start that failed before the daemon ran, the folder
    // stays until the next start replaces it or this object ends.
    if (!m_running)
        return;
    stopMaster();
    m_dir.reset();
}

bool DovecotServer::restart()
{
    // Mail, users, ports and the token key all survive, unlike with stop followed by start.
    if (!m_running)
        return false;
    stopMaster();
    return launch();
}

void DovecotServer::stopMaster()
{
    // Needs m_dir, as the pid file and the configuration are found through it; stop resets it only
    // afterwards.
    m_running = false;
    const QString pidFile = m_dir->path() + QStringLiteral("/run/master.pid");
    QFile f(pidFile);
    qint64 pid = 0;
    if (f.open(QIODevice::ReadOnly))
        pid = f.readAll().trimmed().toLongLong();
    // Listed while the master still lives: once it has ended, its children get another parent and
    // can't be found by its pid.
    const QList<qint64> children = pid > 0 ? childrenOf(pid) : QList<qint64>{};
    // The result isn't looked at, since the wait below ends in SIGKILL if the master is still
    // there after about two seconds (200 times 10 ms).
    QProcess::execute(QStringLiteral("doveadm"),
                      {QStringLiteral("-c"), m_dir->path() + QStringLiteral("/dovecot.conf"), QStringLiteral("stop")});
    // Wait for the master to go away so the folder can be removed.
    if (pid > 0) {
        for (int i = 0; i < 200 && isAlive(pid); ++i)
            QThread::msleep(10);
        if (isAlive(pid)) {
            ::kill(pid_t(pid), SIGKILL);
            for (int i = 0; i < 200 && isAlive(pid); ++i)
                QThread::msleep(10);
        }
    }
    // Processes the master left behind would go on serving their clients,
    // which a stopped server doesn't.
    for (const qint64 child : children)
        if (isAlive(child))
            ::kill(pid_t(child), SIGKILL);
    // A master that nobody reaped leaves its pid file behind, and a new one
    // would take it for itself still running.
    QFile::remove(pidFile);
}

QString DovecotServer::addUser(const QString &prefix)
{
    // The prefix has no effect. Names come from the fixed set that writeConfig put into the passwd
    // file, so MaxUsers is the limit for one object, and restarting the server doesn't start the
    // count anew.
    Q_UNUSED(prefix);
    if (m_userCounter >= MaxUsers)
        throw std::runtime_error("DovecotServer: out of test users");
    return userName(++m_userCounter);
}

QString DovecotServer::oauthToken(const QString &user, int validSeconds) const
{
    // The token counts as issued five seconds ago, so it is valid at once. A negative validSeconds
    // makes an expired one: with now at 1000, -60 gives an "exp" of 940.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")}, {QStringLiteral("typ"), QStringLiteral("JWT")}};
    QJsonObject claims{{QStringLiteral("sub"), user},
                       {QStringLiteral("iat"), now - 5},
                       {QStringLiteral("nbf"), now - 5},
                       {QStringLiteral("exp"), now + validSeconds}};
    const QByteArray signingInput = base64url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
                                    + base64url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The signature covers the encoded text "header.claims", not the JSON itself, so nothing may
    // be encoded again after this.
    const QByteArray sig = QMessageAuthenticationCode::hash(signingInput, m_oauthKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64url(sig));
}

int DovecotServer::doveadm(const QStringList &args, QByteArray *out, const QByteArray &input) const
{
    QProcess p;
    p.start(QStringLiteral("doveadm"), QStringList{QStringLiteral("-c"), m_dir->path() + QStringLiteral("/dovecot.conf")} + args);
    if (!input.isEmpty()) {
        p.write(input);
    }
    // Gives the command its end of input, without which one that reads a message there would go on
    // waiting.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    // Errors follow the whole of the output, not in the order in which the two were written.
    if (out)
        *out = p.readAllStandardOutput() + p.readAllStandardError();
    // A command that crashed or was killed has no meaningful exit code, so it gives -1.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString DovecotServer::logTail(int lines) const
{
    if (!m_dir)
        return {};
    QFile f(m_dir->path() + QStringLiteral("/dovecot.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> all = f.readAll().split('\n');
    // The newline at the end of the log makes an empty last element that counts as a line:
    // "a\nb\n" with 2 lines gives "b\n". A log shorter than asked for is returned whole, since the
    // start is held at 0.
    return QString::fromUtf8(all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n'));
}

} // namespace qb::test
