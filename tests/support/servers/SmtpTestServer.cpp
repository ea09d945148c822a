/*
 * Runs the node script as a child process and talks to it over pipes: commands go to its stdin as
 * text lines, events come back on its stdout as one JSON object per line. start() hands over the
 * configuration as an argument and waits for the event that carries the port, so it comes before
 * the rest. Events become state in readOutput(), which the getters and the waits call; none is
 * taken in between those calls. Messages and sign-ins pile up for the object's life, and stop()
 * does not clear them.
 */
#include "support/servers/SmtpTestServer.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <mutex>

namespace qb::test {
namespace {

// Both files sit in `dir`, which deletes them when it goes, so the paths hold only while this
// struct lives.
struct Certificate {
    QTemporaryDir dir;
    QString cert;
    QString key;
    bool ok = false;
};

// Made by the first caller and kept until the process ends. A failed attempt is not repeated:
// later callers get the same object with `ok` still false.
Certificate &certificate()
{
    static Certificate c;
    static std::once_flag once;
    std::call_once(once, [] {
        c.cert = c.dir.filePath(QStringLiteral("cert.pem"));
        c.key = c.dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-keyout"), c.key, QStringLiteral("-out"), c.cert,
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
        c.ok = openssl.waitForFinished(30000) && openssl.exitCode() == 0 && QFile::exists(c.cert);
    });
    return c;
}

} // namespace

SmtpTestServer::SmtpTestServer(QJsonObject config) : m_config(std::move(config)) {}

SmtpTestServer::~SmtpTestServer() { stop(); }

QString SmtpTestServer::certificatePath() { return certificate().cert; }
QString SmtpTestServer::keyPath() { return certificate().key; }

bool SmtpTestServer::start(QString *error)
{
    auto failWith = [&](const QString &why) {
        if (error)
            *error = why;
        // Ends a process that was started but never listened, which also sets the port back to 0.
        stop();
        return false;
    };
    if (!certificate().ok)
        return failWith(QStringLiteral("openssl could not make a certificate"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return failWith(QStringLiteral("node is not installed"));
    const QString script = sourceDir() + QStringLiteral("/tests/node/smtp-server.mjs");
    if (!QFile::exists(script))
        return failWith(QStringLiteral("missing ") + script);

    QJsonObject config = m_config;
    config.insert(QStringLiteral("cert"), certificatePath());
    config.insert(QStringLiteral("key"), keyPath());
    if (!config.contains(QStringLiteral("mode")))
        config.insert(QStringLiteral("mode"), QStringLiteral("tls"));

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->setWorkingDirectory(sourceDir() + QStringLiteral("/tests/node"));
    m_process->start(node, {script, QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))});
    if (!m_process->waitForStarted(10000))
        return failWith(QStringLiteral("node did not start"));
    const bool listening = waitUntil(
        [this] {
            readOutput();
            // A script that exits early ends the wait at once instead of using up the 15 seconds;
            // the port, still 0, then tells failure from success.
            return m_port != 0 || m_process->state() == QProcess::NotRunning;
        },
        std::chrono::seconds(15));
    if (!listening || m_port == 0)
        return failWith(QStringLiteral("the SMTP server did not start listening"));
    return true;
}

// With a stuck script this can take about six seconds: three for the polite end, three after the
// kill. A second call finds no process and does nothing.
void SmtpTestServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel(); // the script exits when its stdin ends
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    m_process.reset();
    m_port = 0;
}

void SmtpTestServer::readOutput()
{
    if (!m_process)
        return;
    // A read can end inside a line. After `{"event":"synced","n":1}` with its newline and then
    // `{"ev`, the loop handles the first object and `{"ev` waits here for the next read.
    m_pending += m_process->readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(nl);
        m_pending.remove(0, nl + 1);
        const QJsonObject obj = QJsonDocument::fromJson(line).object();
        const QString event = obj.value(QStringLiteral("event")).toString();
        if (event == u"synced") {
            m_synced = std::max(m_synced, obj.value(QStringLiteral("n")).toInt());
        } else if (event == u"listening") {
            m_port = static_cast<quint16>(obj.value(QStringLiteral("port")).toInt());
        } else if (event == u"auth") {
            m_auths.append({obj.value(QStringLiteral("method")).toString(), obj.value(QStringLiteral("username")).toString()});
        } else if (event == u"message") {
            Message m;
            m.from = obj.value(QStringLiteral("from")).toString();
            for (const auto &v : obj.value(QStringLiteral("to")).toArray())
                m.to.append(v.toString());
            m.user = obj.value(QStringLiteral("user")).toString();
            m.secure = obj.value(QStringLiteral("secure")).toBool();
            m.bodyType = obj.value(QStringLiteral("body")).toString();
            m.smtpUtf8 = obj.value(QStringLiteral("smtputf8")).toBool();
            m.data = QByteArray::fromBase64(obj.value(QStringLiteral("data")).toString().toLatin1());
            m_messages.append(m);
        }
    }
}

QList<SmtpTestServer::Message> SmtpTestServer::messages()
{
    readOutput();
    return m_messages;
}

QList<SmtpTestServer::Auth> SmtpTestServer::auths()
{
    readOutput();
    return m_auths;
}

bool SmtpTestServer::hold()
{
    if (!m_process)
        return false;
    m_process->write("hold\n");
    // Held once the server has read it.
    return sync();
}

void SmtpTestServer::release(bool taken)
{
    if (m_process)
        m_process->write(taken ? "release ok\n" : "release fail\n");
}

bool SmtpTestServer::sync(std::chrono::milliseconds timeout)
{
    if (!m_process || m_process->state() != QProcess::Running)
        return false;
    // Each call has its own number. If sync 2 timed out and its answer arrives during sync 3,
    // m_synced becomes 2 and the wait for 3 goes on.
    const int mark = ++m_syncsAsked;
    m_process->write(QByteArray("sync ") + QByteArray::number(mark) + '\n');
    return waitUntil(
        [this, mark] {
            readOutput();
            return m_synced >= mark;
        },
        timeout);
}

// Counts from the object's creation, not from this call, and more than `count` also satisfies it.
bool SmtpTestServer::waitForMessages(int count, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [this, count] {
            readOutput();
            return m_messages.size() >= count;
        },
        timeout);
}

} // namespace qb::test
