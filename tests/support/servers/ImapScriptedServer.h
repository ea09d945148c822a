#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <functional>
#include <map>
#include <memory>

namespace qb::test {

// A small IMAP server on 127.0.0.1 (implicit TLS with the test certificate,
// or plain text) that answers from a script, for what a real server can't be
// made to do: stay silent, answer late, send what can't be decoded, or speak
// the dialect of Gmail or of other servers (Cyrus, Courier).
class ImapScriptedServer : public QObject {
    Q_OBJECT
public:
    class Session {
    public:
        explicit Session(QSslSocket *s) : socket(s) {}
        void send(const QByteArray &bytes);
        // Sends after `ms` (if the client is still there).
        void sendLater(int ms, const QByteArray &bytes);
        void close();
        // Drops the connection with a reset (RST), as a server that went away
        // answers a connection it no longer knows.
        void reset();
        QPointer<QSslSocket> socket;
        QByteArray buffer;
        qint64 literalLeft = 0;
        QByteArray pendingLine;
        bool idling = false;
        QByteArray idleTag;
        // When set, takes the next line the client sends (an AUTHENTICATE answer).
        std::function<void(Session &, const QByteArray &line)> nextLine;
    };
    // Gets the tag and the rest of the command line (literals inlined).
    using Handler = std::function<void(Session &, const QByteArray &tag, const QByteArray &args)>;

    // ImplicitTls: TLS from the start. StartTls: plain with STARTTLS
    // announced. Plain: plain text only (for clients that ask for no
    // encryption to a loopback host).
    enum class Mode { ImplicitTls, StartTls, Plain };
    explicit ImapScriptedServer(Mode mode = Mode::ImplicitTls);
    ~ImapScriptedServer() override;

    quint16 port() const;
    // With Mode::StartTls: starts TLS on the session after STARTTLS was answered.
    void startTls(Session &s);
    // Capabilities sent in the greeting and to CAPABILITY.
    QByteArray capabilities = "IMAP4rev1 LITERAL+ IDLE UIDPLUS MOVE ID ENABLE";
    bool greet = true;
    // Handlers by upper-case command ("UID FETCH", "SELECT"); the defaults
    // answer LOGIN, CAPABILITY, NOOP, LOGOUT, SELECT, ENABLE, ID and DONE.
    std::map<QByteArray, Handler> handlers;
    // Every command line received, in order.
    QList<QByteArray> received;

    // Resets every open connection (Session::reset), as after a restart.
    void resetAll();
    // How many clients' connections are open now.
    int openSessions() const;
    // Waits for bytes from the newest connection without turning the event
    // loop (the client's, on this thread, stays where it is): what a client
    // left in its own buffer never comes. What arrives is dispatched.
    bool waitForClientBytes(int ms);

private:
    friend class ImapPlainListener;
    void onConnection();
    void adopt(QSslSocket *sock);
    void onData(Session &s);
    void dispatch(Session &s, const QByteArray &line);

    QSslServer m_server;
    std::unique_ptr<QTcpServer> m_plain;
    std::vector<std::unique_ptr<Session>> m_sessions;
};

} // namespace qb::test
