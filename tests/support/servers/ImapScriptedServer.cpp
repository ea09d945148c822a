/*
 * Accepts IMAP clients on a loopback port and answers their commands from handlers set by the
 * test, or else from a few canned replies. Implicit TLS connections come in through
 * onConnection(), plain and STARTTLS ones through ImapPlainListener and adopt(); both create a
 * Session and feed its bytes to onData(). That method puts lines and literals together into whole
 * commands, and dispatch() records each one and picks the answer. It all runs on the event loop of
 * the server's thread, so a handler that blocks holds up the other sessions.
 */
#include "support/servers/ImapScriptedServer.h"

#include "support/servers/ImapTestCertificate.h"

#include <QSslConfiguration>
#include <QTimer>

#include <sys/socket.h>

namespace qb::test {

void ImapScriptedServer::Session::send(const QByteArray &bytes)
{
    if (socket)
        socket->write(bytes);
}

void ImapScriptedServer::Session::sendLater(int ms, const QByteArray &bytes)
{
    // The timer holds the socket and not the Session; as the timer's context, a deleted socket
    // also cancels the pending answer.
    QPointer<QSslSocket> s = socket;
    QTimer::singleShot(ms, s, [s, bytes] {
        if (s)
            s->write(bytes);
    });
}

void ImapScriptedServer::Session::close()
{
    // disconnectFromHost() first writes out what is still queued, so a reply sent just before,
    // such as the one to LOGOUT, still reaches the client.
    if (socket)
        socket->disconnectFromHost();
}

void ImapScriptedServer::Session::reset()
{
    if (!socket)
        return;
    // No lingering: closing then sends RST instead of FIN.
    const linger abrupt{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    // The linger option has to be set before this, since abort() gives up the descriptor.
    socket->abort();
}

void ImapScriptedServer::resetAll()
{
    for (auto &s : m_sessions)
        s->reset();
}

int ImapScriptedServer::openSessions() const
{
    // Sessions stay in m_sessions after their client has gone, so the state of each socket is what
    // counts and not the size of the list.
    int n = 0;
    for (const auto &s : m_sessions)
        n += s->socket && s->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

bool ImapScriptedServer::waitForClientBytes(int ms)
{
    if (m_sessions.empty() || !m_sessions.back()->socket)
        return false;
    QSslSocket *socket = m_sessions.back()->socket;
    // Bytes already read into the socket are checked first, because waitForReadyRead() reports new
    // data only. It emits readyRead when data comes, and that runs onData() inside this call.
    return socket->bytesAvailable() > 0 || socket->waitForReadyRead(ms);
}

// Accepts plain connections as QSslSocket so that STARTTLS can follow.
class ImapPlainListener : public QTcpServer {
public:
    explicit ImapPlainListener(ImapScriptedServer *owner) : m_owner(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket bypasses QTcpServer's queue of pending connections: the server object owns it
        // and adopt() sets up its session.
        auto *sock = new QSslSocket(m_owner);
        sock->setSocketDescriptor(descriptor);
        m_owner->adopt(sock);
    }

private:
    ImapScriptedServer *m_owner;
};

quint16 ImapScriptedServer::port() const { return m_plain ? m_plain->serverPort() : m_server.serverPort(); }

void ImapScriptedServer::startTls(Session &s)
{
    const auto &cert = ImapTestCertificate::get();
    // Sockets from the plain listener don't get the TLS configuration of m_server, so the
    // certificate and key are set on each one.
    s.socket->setLocalCertificate(cert.certificate);
    s.socket->setPrivateKey(cert.key);
    s.socket->startServerEncryption();
}

ImapScriptedServer::ImapScriptedServer(Mode mode)
{
    const auto &cert = ImapTestCertificate::get();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(cert.certificate);
    conf.setPrivateKey(cert.key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(conf);
    if (mode == Mode::Plain) {
        m_plain = std::make_unique<ImapPlainListener>(this);
        m_plain->listen(QHostAddress::LocalHost, 0);
        return;
    }
    if (mode == Mode::StartTls) {
        // Appended to the default list; a test that assigns `capabilities` anew has to name
        // STARTTLS itself if clients are to see it.
        capabilities += " STARTTLS";
        m_plain = std::make_unique<ImapPlainListener>(this);
        m_plain->listen(QHostAddress::LocalHost, 0);
        handlers["STARTTLS"] = [this](Session &s, const QByteArray &tag, const QByteArray &) {
            // The OK must leave as plain text before encryption begins, as the client starts its
            // handshake only after reading it.
            s.send(tag + " OK begin TLS\r\n");
            startTls(s);
        };
        return;
    }
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &ImapScriptedServer::onConnection);
    m_server.listen(QHostAddress::LocalHost, 0);
}

void ImapScriptedServer::adopt(QSslSocket *sock)
{
    m_sessions.push_back(std::make_unique<Session>(sock));
    // The raw pointer kept by the lambda stays good when the vector grows, because each Session is
    // its own allocation and none is removed before the server is destroyed.
    Session *s = m_sessions.back().get();
    connect(sock, &QSslSocket::readyRead, this, [this, s] { onData(*s); });
    if (greet)
        s->send("* OK [CAPABILITY " + capabilities + "] scripted server ready\r\n");
}

ImapScriptedServer::~ImapScriptedServer()
{
    // Adopted sockets are children of this object and are deleted only after its members, so they
    // are shut down here while their sessions still exist.
    for (auto &s : m_sessions)
        if (s->socket)
            s->socket->abort();
}

void ImapScriptedServer::onConnection()
{
    while (m_server.hasPendingConnections()) {
        auto *sock = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!sock)
            continue;
        m_sessions.push_back(std::make_unique<Session>(sock));
        Session *s = m_sessions.back().get();
        connect(sock, &QSslSocket::readyRead, this, [this, s] { onData(*s); });
        auto hello = [this, s] {
            if (greet)
                s->send("* OK [CAPABILITY " + capabilities + "] scripted server ready\r\n");
        };
        // The greeting may only travel encrypted here, so it waits for the handshake if that isn't
        // done yet.
        if (sock->isEncrypted())
            hello();
        else
            connect(sock, &QSslSocket::encrypted, this, hello);
    }
}

// Data can arrive in pieces or hold several commands, so the session keeps the parsing state
// between calls. For "a1 APPEND INBOX {5}", the line goes to pendingLine, literalLeft becomes 5
// and "+ go ahead" is sent. Once five bytes such as "hello" are there they are added, and the
// empty rest of the line completes the command, giving "a1 APPEND INBOX {5}\r\nhello".
void ImapScriptedServer::onData(Session &s)
{
    s.buffer += s.socket->readAll();
    while (true) {
        if (s.literalLeft > 0) {
            if (s.buffer.size() < s.literalLeft)
                return;
            s.pendingLine += s.buffer.left(s.literalLeft);
            s.buffer.remove(0, s.literalLeft);
            s.literalLeft = 0;
        }
        const qsizetype lf = s.buffer.indexOf("\r\n");
        if (lf < 0)
            return;
        QByteArray line = s.buffer.left(lf);
        s.buffer.remove(0, lf + 2);
        s.pendingLine += line;
        // A literal announcement continues the command.
        if (line.endsWith('}')) {
            const qsizetype open = line.lastIndexOf('{');
            QByteArray n = line.mid(open + 1, line.size() - open - 2);
            // With "{5+}" the client sends the literal without waiting, so the plus is cut off and
            // no go-ahead is sent.
            const bool nonSync = n.endsWith('+');
            if (nonSync)
                n.chop(1);
            s.literalLeft = n.toLongLong();
            s.pendingLine += "\r\n";
            if (!nonSync)
                s.send("+ go ahead\r\n");
            continue;
        }
        const QByteArray full = std::exchange(s.pendingLine, QByteArray());
        dispatch(s, full);
    }
}

void ImapScriptedServer::dispatch(Session &s, const QByteArray &line)
{
    received.append(line);
    if (s.nextLine) {
        // Cleared before the call, so that the callback can set nextLine again for a further
        // round.
        auto take = std::exchange(s.nextLine, {});
        take(s, line);
        return;
    }
    if (s.idling) {
        // While idling, other lines are recorded but get no answer. DONE carries no tag, so the
        // reply uses the one saved from IDLE.
        if (line.trimmed().compare("DONE", Qt::CaseInsensitive) == 0) {
            s.idling = false;
            auto it = handlers.find("DONE");
            if (it != handlers.end())
                it->second(s, s.idleTag, {});
            else
                s.send(s.idleTag + " OK IDLE done\r\n");
        }
        return;
    }
    const qsizetype sp = line.indexOf(' ');
    const QByteArray tag = line.left(sp);
    QByteArray rest = sp < 0 ? QByteArray() : line.mid(sp + 1);
    qsizetype sp2 = rest.indexOf(' ');
    QByteArray verb = (sp2 < 0 ? rest : rest.left(sp2)).toUpper();
    QByteArray args = sp2 < 0 ? QByteArray() : rest.mid(sp2 + 1);
    // "a2 UID FETCH 1:* (FLAGS)" gives the verb "UID FETCH" and the arguments "1:* (FLAGS)".
    if (verb == "UID") {
        const qsizetype sp3 = args.indexOf(' ');
        verb += ' ' + (sp3 < 0 ? args : args.left(sp3)).toUpper();
        args = sp3 < 0 ? QByteArray() : args.mid(sp3 + 1);
    }
    if (auto it = handlers.find(verb); it != handlers.end()) {
        // The idle state is set before a scripted IDLE handler runs, so the handler needn't do it
        // for DONE to be understood.
        if (verb == "IDLE") {
            s.idling = true;
            s.idleTag = tag;
        }
        it->second(s, tag, args);
        return;
    }
    if (verb == "CAPABILITY") {
        s.send("* CAPABILITY " + capabilities + "\r\n" + tag + " OK done\r\n");
    } else if (verb == "LOGIN" || verb == "AUTHENTICATE") {
        s.send(tag + " OK [CAPABILITY " + capabilities + "] signed in\r\n");
    } else if (verb == "NOOP" || verb == "ENABLE" || verb == "ID" || verb == "UNSELECT") {
        s.send(tag + " OK done\r\n");
    } else if (verb == "SELECT" || verb == "EXAMINE") {
        s.send("* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] ok\r\n"
               "* FLAGS (\\Seen \\Deleted)\r\n* OK [PERMANENTFLAGS (\\Seen \\Deleted \\*)] ok\r\n"
               + tag + " OK [READ-WRITE] selected\r\n");
    } else if (verb == "IDLE") {
        s.idling = true;
        s.idleTag = tag;
        s.send("+ idling\r\n");
    } else if (verb == "LOGOUT") {
        s.send("* BYE bye\r\n" + tag + " OK done\r\n");
        s.close();
    } else {
        s.send(tag + " BAD unknown command\r\n");
    }
}

} // namespace qb::test
