#include "app/SingleInstance.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Json.h"
#include "platform/base/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qb {

namespace {

const QByteArray answer = QByteArrayLiteral("ok\n");

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent)
    : QObject(parent),
      m_path(socketPath.isEmpty() ? QDir(AppPaths::privateTemp()).filePath(QStringLiteral("instance")) : socketPath)
{
}

SingleInstance::~SingleInstance()
{
    releaseLock();
}

QByteArray SingleInstance::encodeLinks(const QStringList &links)
{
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
    for (const auto &link : std::as_const(all))
        if (links.size() < maxLinks && link.size() <= maxLinkLength)
            links.append(link);
    return links;
}

void SingleInstance::takeLock()
{
    if (m_lockFd >= 0)
        return;
    const auto lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
    m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Two starts at once: the second waits here until the first listens.
    if (m_lockFd >= 0)
        ::flock(m_lockFd, LOCK_EX);
}

void SingleInstance::releaseLock()
{
    if (m_lockFd < 0)
        return;
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
    m_lockFd = -1;
}

bool SingleInstance::handOver(const QStringList &links, std::chrono::milliseconds limit)
{
    takeLock();
    QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(encodeLinks(links));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    QByteArray received;
    while (!received.contains('\n')) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        received += socket.readAll();
    }
    if (received != answer) {
        qCWarning(lcApp) << "app: the running copy did not answer; this one takes over";
        return false;
    }
    releaseLock();
    return true;
}

bool SingleInstance::listen()
{
    takeLock();
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    }
    // Under the lock a socket left here belongs to a copy that is gone or didn't answer.
    QLocalServer::removeServer(m_path);
    const bool ok = m_server->listen(m_path);
    if (!ok)
        qCWarning(lcApp) << "app: can't listen for later starts:" << m_server->errorString();
    releaseLock();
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
                if (buffer->size() > maxMessage)
                    guard->abort();
                return;
            }
            const auto links = decodeLinks(buffer->left(end));
            if (!links) {
                guard->abort();
                return;
            }
            guard->write(answer);
            guard->flush();
            guard->disconnectFromServer();
            emit handedOver(*links);
        });
    }
}

} // namespace qb
