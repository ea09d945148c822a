/*
 * Plays scripted HTTP answers over real local connections, so clients run through their own
 * network code. A connection's bytes are gathered until one whole request is in; it is recorded,
 * and the next queued answer is taken. The answer goes out piece by piece from timers, then the
 * connection is closed. A connection that ends before the last piece is out counts as a hang-up,
 * which is how a test sees a cancelled transfer.
 */
#include "FakeAIServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace qb::test {

FakeAnswer FakeAnswer::events(const QList<QByteArray> &payloads, int pauseMs)
{
    FakeAnswer a;
    a.headers = {{"Content-Type", "text/event-stream"}};
    for (const QByteArray &p : payloads)
        a.pieces.append({"data: " + p + "\n\n", pauseMs});
    return a;
}

FakeAnswer FakeAnswer::namedEvents(const QList<QByteArray> &payloads, int pauseMs)
{
    FakeAnswer a;
    a.headers = {{"Content-Type", "text/event-stream"}};
    for (const QByteArray &p : payloads) {
        // The event's name is copied from the payload's own "type" field; a payload without one
        // gets an empty name.
        const QByteArray type = QJsonDocument::fromJson(p).object().value(QStringLiteral("type")).toString().toUtf8();
        a.pieces.append({"event: " + type + "\ndata: " + p + "\n\n", pauseMs});
    }
    return a;
}

FakeAnswer FakeAnswer::json(int status, const QByteArray &body)
{
    FakeAnswer a;
    a.status = status;
    a.headers = {{"Content-Type", "application/json"}};
    a.pieces = {{body, 0}};
    return a;
}

FakeAIServer::FakeAIServer()
{
    // With no port given the system picks a free one, which url() reads back, so several servers
    // can run side by side.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

QUrl FakeAIServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void FakeAIServer::serve(QTcpSocket *socket)
{
    // Shared between calls of the handler, as one request may arrive in several reads; each call
    // parses it again from the start.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        FakeRequest request;
        // Splitting at \n leaves the \r on each line, and the trimming below takes it off.
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line \r\n\r\n: with a head of 100 bytes and a body of 20, the request
        // is whole at 124. Without a length header the body counts as empty.
        if (buffer->size() < headEnd + 4 + length)
            return;
        request.body = buffer->mid(headEnd + 4, length);
        buffer->clear();
        // One request per connection: the handler goes away before the answer starts, so later
        // bytes can't be taken for another request.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        m_requests.append(request);
        answer(socket);
    });
}

void FakeAIServer::answer(QTcpSocket *socket)
{
    // A request beyond the script gets a 500 that says so, and the client fails at once where it
    // would otherwise wait.
    FakeAnswer a = m_answers.isEmpty() ? FakeAnswer::json(500, "{\"error\":\"nothing scripted\"}") : m_answers.takeFirst();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
    for (const auto &[name, value] : a.headers)
        head += name + ": " + value + "\r\n";
    qsizetype total = 0;
    for (const auto &p : a.pieces)
        total += p.bytes.size();
    // A cut answer promises more than it sends; a whole one ends with the connection.
    if (a.cut)
        head += "Content-Length: " + QByteArray::number(total + 1000) + "\r\n";
    else
        head += "Connection: close\r\n";
    head += "\r\n";

    auto done = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::disconnected, this, [this, done, socket] {
        if (!*done)
            ++m_hangUps;
        socket->deleteLater();
    });
    QPointer<QTcpSocket> guard(socket);
    auto pieces = std::make_shared<QList<FakeAnswer::Piece>>(a.pieces);
    // Each pending timer holds the next step; the step itself only points
    // back weakly, so the chain is freed once the answer is sent.
    auto step = std::make_shared<std::function<void()>>();
    *step = [guard, pieces, weakStep = std::weak_ptr<std::function<void()>>(step), done] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        // The flag is set before the close, because the disconnected handler reads it to tell a
        // finished answer from a hang-up.
        if (pieces->isEmpty()) {
            *done = true;
            guard->flush();
            guard->disconnectFromHost();
            return;
        }
        const auto piece = pieces->takeFirst();
        QTimer::singleShot(piece.pauseMs, guard, [guard, piece, step = weakStep.lock()] {
            if (!guard || !step)
                return;
            guard->write(piece.bytes);
            guard->flush();
            (*step)();
        });
    };
    auto first = [guard, head, step] {
        if (!guard)
            return;
        guard->write(head);
        guard->flush();
        (*step)();
    };
    // The head is held back too: first for the fixed pause, then until the condition holds, if one
    // was given.
    QTimer::singleShot(a.firstBytePauseMs, socket, [guard, first, after = a.firstByteAfter] {
        if (!guard)
            return;
        if (!after || after()) {
            first();
            return;
        }
        // Owned by the socket, so the polling ends with the connection if the client leaves first.
        auto *look = new QTimer(guard);
        QObject::connect(look, &QTimer::timeout, guard, [look, first, after] {
            if (!after())
                return;
            // Deletion waits for the event loop because this code runs inside the timer's own
            // signal; stopping it keeps the answer from starting twice.
            look->deleteLater();
            look->stop();
            first();
        });
        look->start(5);
    });
}

} // namespace qb::test
