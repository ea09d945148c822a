/*
 * Keeps one running copy per data folder with a file lock, and passes a later start's links to
 * that copy over a local socket. start tries takeLock; when refused, it calls offer, which sends
 * one line of JSON and waits for the answer, and it repeats both until one succeeds or the time is
 * up. On the listening side onConnection reads the line, answers it and emits handedOver. The lock
 * must be tried before listening, because listenHere removes whatever socket is at the path.
 */
#include "app/SingleInstance.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qb {

namespace {

// offer compares everything it received with this, so a different line counts as no answer. Both
// sides must agree on it.
const QByteArray answer = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(QString socketPath, QString lockPath, QObject *parent)
    : QObject(parent), m_path(std::move(socketPath)), m_lockPath(std::move(lockPath))
{
    const QString data = AppPaths::applicationSupport();
    if (m_lockPath.isEmpty())
        m_lockPath = QDir(data).filePath(QStringLiteral("instance.lock"));
    if (m_path.isEmpty()) {
        // One socket per data folder: a copy over another folder has its own.
        const QByteArray folder = QCryptographicHash::hash(QFile::encodeName(QDir(data).canonicalPath()),
                                                           QCryptographicHash::Sha256)
                                      .toHex()
                                      .left(16);
        // The name is the prefix and 16 hex digits, the first 8 bytes of the hash. A digest keeps
        // it short however long the folder's path is, which matters because the system limits the
        // length of socket paths.
        m_path = QDir(AppPaths::privateTemp()).filePath(QStringLiteral("instance-") + QString::fromLatin1(folder));
    }
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: once the lock is free, the socket
    // there is the next holder's.
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QByteArray SingleInstance::encodeLinks(const QStringList &links)
{
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and marks the end of the message.
    return QJsonDocument(QJsonObject{{QStringLiteral("links"), QJsonArray::fromStringList(links)}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

std::optional<QStringList> SingleInstance::decodeLinks(const QByteArray &line)
{
    QStringList all;
    try {
        all = json::required<QStringList>(json::decodeBytes<QJsonObject>(line.trimmed()), QStringLiteral("links"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
    QStringList links;
    // Links beyond the limits are left out without failing the message: of 101 short links the
    // first 100 stay, and an overlong one is skipped without using up a place.
    for (const auto &link : std::as_const(all))
        if (links.size() < maxLinks && link.size() <= maxLinkLength)
            links.append(link);
    return links;
}

SingleInstance::Lock SingleInstance::takeLock()
{
    if (m_holds)
        return Lock::taken;
    if (m_lockFd < 0) {
        // The descriptor is kept when the lock is refused, so the next try needs only flock.
        // O_CLOEXEC keeps it from programs this one runs, which would otherwise hold the lock on
        // after this copy has ended.
        m_lockFd = ::open(QFile::encodeName(m_lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0)
            return Lock::unavailable;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Lock::held : Lock::unavailable;
    m_holds = true;
    // Who holds it, for the words of a later start.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // Emptied first, since a shorter number would leave the end of a longer one behind: "123"
    // written over "45678" would leave a stray "8" line that holder can't read. A failure here is
    // only logged, as the lock is already held.
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        qCDebug(lcApp) << "app: can't write the process id into the lock file";
    return Lock::taken;
}

// Reads the file without testing the lock, so the number tells something only just after the lock
// was refused, as in start.
std::optional<qint64> SingleInstance::holder() const
{
    QFile file(m_lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

SingleInstance::Offer SingleInstance::offer(const QStringList &links, const QDeadlineTimer &deadline)
{
    // Every wait takes what is left of the one deadline. The floor of 0 matters because a negative
    // time makes Qt's waits endless.
    const auto left = [&] { return int(std::max<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(left()))
        return Offer::nobody;
    socket.write(encodeLinks(links));
    // Still connected means a copy that is there but slow; a lost connection means one that went
    // away.
    if (!socket.waitForBytesWritten(left()))
        return socket.state() == QLocalSocket::ConnectedState ? Offer::unanswered : Offer::nobody;
    QByteArray received;
    while (!received.contains('\n')) {
        const bool more = socket.waitForReadyRead(left());
        // Read also after a failed wait, because the answer may have arrived together with the
        // hang-up.
        received += socket.readAll();
        if (more)
            continue;
        if (socket.state() != QLocalSocket::ConnectedState)
            // It hung up unanswered: a copy that is ending.
            return received == answer ? Offer::answered : Offer::nobody;
        if (deadline.hasExpired())
            return Offer::unanswered;
    }
    return received == answer ? Offer::answered : Offer::nobody;
}

SingleInstance::Start SingleInstance::start(const QStringList &links, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    for (;;) {
        const Lock lock = takeLock();
        // Saved at once, before a later call can change errno.
        const int why = errno;
        // A lock that can't be had for another reason than a holder, such as a file that can't be
        // opened, doesn't stop the start: it warns, listens and counts as the first, with m_holds
        // still false.
        if (lock != Lock::held) {
            if (lock == Lock::unavailable)
                qCWarning(lcApp) << "app: can't lock the data folder; another copy of the app would not be noticed:"
                                 << ::strerror(why);
            listenHere();
            return Start::first;
        }
        // Another copy holds the folder: it is offered this start, never
        // joined, however long it takes to answer.
        if (offer(links, deadline) == Offer::answered) {
            ::close(std::exchange(m_lockFd, -1));
            return Start::handedOver;
        }
        if (deadline.hasExpired()) {
            const auto pid = holder();
            qCWarning(lcApp).noquote() << QStringLiteral("app: another copy of the app is open (pid %1) but not answering; "
                                                         "this start ends")
                                              .arg(pid ? QString::number(*pid) : QStringLiteral("unknown"));
            ::close(std::exchange(m_lockFd, -1));
            return Start::notAnswering;
        }
        // Not listening yet, or ending: asked again in a moment.
        QThread::msleep(ulong(std::clamp<qint64>(deadline.remainingTime(), 0, 50)));
    }
}

bool SingleInstance::listen()
{
    if (takeLock() == Lock::held)
        return false;
    return listenHere();
}

// Expects the caller to have tried the lock and not found it held. Repeated calls keep the same
// server and return true while it listens.
bool SingleInstance::listenHere()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        // The access option must be set before listen, as it applies when the socket is created.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    }
    if (m_server->isListening())
        return true;
    // Under the lock a socket left here belongs to a copy that is gone.
    QLocalServer::removeServer(m_path);
    const bool ok = m_server->listen(m_path);
    if (!ok)
        qCWarning(lcApp) << "app: can't listen for later starts:" << m_server->errorString();
    return ok;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        QPointer<QLocalSocket> guard(socket);
        // The line may arrive in several pieces, so each connection gathers its own bytes here
        // until the newline; the buffer goes when the socket is destroyed.
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A start that sends nothing useful is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
            if (!guard)
                return;
            *buffer += guard->readAll();
            const auto end = buffer->indexOf('\n');
            if (end < 0) {
                // The size limit of 1048576 bytes is checked while no newline has come, so a
                // sender can't make the buffer grow without end.
                if (buffer->size() > maxMessage)
                    guard->abort();
                return;
            }
            const auto links = decodeLinks(buffer->left(end));
            // A copy that is quitting leaves it unanswered: the start then
            // waits for this copy to end and runs in its place.
            if (!links || (m_answering && !m_answering())) {
                guard->abort();
                return;
            }
            guard->write(answer);
            // The answer is flushed before the signal, so the waiting start isn't held up by what
            // the listeners do with the links.
            guard->flush();
            guard->disconnectFromServer();
            emit handedOver(*links);
        });
    }
}

} // namespace qb
