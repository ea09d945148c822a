/*
 * Runs a one-purpose HTTP listener that catches the browser's return from a sign-in. listen()
 * opens the port, redirectURI() gives the address to send the browser to, and wait() suspends
 * until State::read() accepts a request or the time runs out. Bytes gather per socket until the
 * headers are complete; then method, path and state are checked in that order. The first request
 * that passes is stored, the listener closes and the waiter is woken. The socket handlers hold the
 * shared State weakly, while a running wait() keeps it alive.
 */
#include "mail/service/LoopbackRedirect.h"

#include "mail/model/Localized.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace qb {

namespace {

// The most one connection may have buffered: 16384 bytes are still parsed, one more is answered
// with 431.
constexpr qsizetype requestLimit = 16 * 1024;

// The length is taken from the UTF-8 body, since Content-Length counts bytes and a translated text
// may have more bytes than characters.
QByteArray page(int status, const QByteArray &reason, const QString &text)
{
    const QByteArray body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Quillbox</title></head>"
                            "<body style=\"font-family:sans-serif;margin:3em\"><p>"
        + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The first query item of that name, decoded; nothing when there is none.
std::optional<QString> firstItem(const QUrl &url, const QString &name)
{
    // Items are split while still encoded and decoded afterwards, so "state=a%26b" yields "a&b"
    // instead of being cut at the ampersand. A plus sign stays a plus sign.
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyEncoded))
        if (QUrl::fromPercentEncoding(key.toUtf8()) == name)
            return QUrl::fromPercentEncoding(value.toUtf8());
    return std::nullopt;
}

} // namespace

struct LoopbackRedirect::State {
    QString path;
    QString state;
    std::unique_ptr<QTcpServer> server;
    // Set once. From then on every further well-formed GET gets a 404.
    std::optional<QUrl> received;
    // Set only while wait() is suspended. A return that comes earlier is found in `received`
    // instead.
    std::shared_ptr<Wakeup> waiter;
    QHash<QTcpSocket *, QByteArray> buffers;

    void answer(QTcpSocket *socket, const QByteArray &response)
    {
        socket->write(response);
        // Qt sends the bytes still waiting to be written before it closes the connection.
        socket->disconnectFromHost();
    }

    // Runs on each arrival of data, so a request split over several packets is put together here.
    // Until the blank line that ends the headers has come, it just returns.
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers[socket];
        buffer += socket->readAll();
        if (buffer.size() > requestLimit) {
            answer(socket, page(431, "Request Header Fields Too Large", QStringLiteral("Request too large.")));
            return;
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // A valid line has three pieces, as in "GET /path?state=x HTTP/1.1". The target must begin
        // with a slash because it is appended directly after the port number below.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[1].startsWith('/')) {
            answer(socket, page(405, "Method Not Allowed", QStringLiteral("Not here.")));
            return;
        }
        const QUrl target(QStringLiteral("http://127.0.0.1:%1").arg(server ? server->serverPort() : 0)
                          + QString::fromLatin1(requestLine[1]));
        // Browsers also ask for things such as /favicon.ico; those get a 404 and the wait goes on.
        if (received || target.path() != path) {
            answer(socket, page(404, "Not Found", QStringLiteral("Not here.")));
            return;
        }
        // A missing state item compares unequal to any expected state, even an empty one.
        if (firstItem(target, QStringLiteral("state")) != state) {
            // Not the browser coming back from our sign-in page.
            qCInfo(lcMail) << "sign-in: a return to the loopback address without the sign-in's state was turned away";
            answer(socket, page(400, "Bad Request", QStringLiteral("Not the sign-in Quillbox is waiting for.")));
            return;
        }
        received = target;
        answer(socket, page(200, "OK",
                            localized("You can close this window and go back to Quillbox.",
                                      "You can close this window and go back to Quillbox.",
                                      "Shown in the browser after signing in with Microsoft or Google.")));
        // Stops new connections only. The server object must stay, because it owns the socket that
        // is still sending the page.
        if (server)
            server->close();
        if (waiter)
            waiter->wake();
    }
};

std::shared_ptr<LoopbackRedirect> LoopbackRedirect::listen(const QString &path, const QString &expectedState)
{
    std::shared_ptr<LoopbackRedirect> r(new LoopbackRedirect);
    r->m_state = std::make_shared<State>();
    State *state = r->m_state.get();
    state->path = path;
    state->state = expectedState;
    state->server = std::make_unique<QTcpServer>();
    if (!state->server->listen(QHostAddress::LocalHost, 0))
        throw Error(localized("The sign-in could not be started: no local port was free."),
                    QStringLiteral("loopback redirect: listen failed: ") + state->server->errorString());
    // The server belongs to State and its handlers belong to the server, so a strong pointer here
    // would be a cycle that never frees either.
    std::weak_ptr<State> weak = r->m_state;
    QObject::connect(state->server.get(), &QTcpServer::newConnection, state->server.get(), [weak] {
        auto s = weak.lock();
        if (!s || !s->server)
            return;
        // One signal may stand for several connections, so the queue is emptied.
        while (QTcpSocket *socket = s->server->nextPendingConnection()) {
            // The buffer goes with its socket, so a later socket at the same address starts empty.
            // The deletion is deferred because this runs inside the socket's own signal.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak, socket] {
                if (auto st = weak.lock())
                    st->buffers.remove(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak, socket] {
                if (auto st = weak.lock())
                    st->read(socket);
                else
                    socket->abort();
            });
        }
    });
    return r;
}

// A pending wait() can keep State alive longer than this object, so the port is given up
// explicitly.
LoopbackRedirect::~LoopbackRedirect() { close(); }

QString LoopbackRedirect::redirectURI() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()) + m_state->path; }

// Zero once the listener is closed, so redirectURI() must be read before close() or an accepted
// return.
quint16 LoopbackRedirect::port() const { return m_state->server ? m_state->server->serverPort() : 0; }

// Does not wake a pending wait(), which still ends by its limit or its token.
void LoopbackRedirect::close()
{
    if (m_state && m_state->server)
        m_state->server->close();
}

QCoro::Task<std::optional<QUrl>> LoopbackRedirect::wait(std::chrono::milliseconds limit, CancellationToken token)
{
    // Keeps State alive across the suspension even if the LoopbackRedirect is destroyed meanwhile.
    auto state = m_state;
    if (!state->received) {
        auto wakeup = Wakeup::create();
        state->waiter = wakeup;
        wakeup->armTimeout(limit);
        wakeup->armCancellation(token);
        const auto reason = co_await wakeup->wait();
        state->waiter.reset();
        // A time-out falls through instead and returns `received`, which is then still empty.
        if (reason == Wakeup::Reason::Cancelled)
            throw CancelledError();
    }
    co_return state->received;
}

} // namespace qb
