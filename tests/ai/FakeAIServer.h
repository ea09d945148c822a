#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <functional>

namespace qb::test {

// One scripted answer: status, headers and body pieces with pauses between
// them. `cut` closes the connection before the body is complete.
struct FakeAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    struct Piece {
        QByteArray bytes;
        int pauseMs = 0; // before this piece
    };
    QList<Piece> pieces;
    int firstBytePauseMs = 0;
    // When set, the first byte waits past the pause until this holds too
    // (looked at as the server's event loop turns).
    std::function<bool()> firstByteAfter;
    bool cut = false;

    // A stream of server-sent events, one "data:" line each.
    static FakeAnswer events(const QList<QByteArray> &payloads, int pauseMs = 0);
    // The same with an "event:" line naming each payload by its "type", as
    // Anthropic and the Responses interface send them.
    static FakeAnswer namedEvents(const QList<QByteArray> &payloads, int pauseMs = 0);
    static FakeAnswer json(int status, const QByteArray &body);
};

struct FakeRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// A loopback HTTP server that answers each request with the next scripted
// answer and records what it got; knows when a client hung up early.
class FakeAIServer : public QObject {
public:
    FakeAIServer();
    QUrl url(const QString &path = {}) const;
    void script(FakeAnswer answer) { m_answers.append(std::move(answer)); }

    const QList<FakeRequest> &requests() const { return m_requests; }
    // Connections the client closed before the answer was complete.
    int hangUps() const { return m_hangUps; }

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    QList<FakeAnswer> m_answers;
    QList<FakeRequest> m_requests;
    int m_hangUps = 0;
};

} // namespace qb::test
