/*
 * Runs an SMTP session as coroutines over one QSslSocket: connection, greeting, EHLO, sign-in,
 * mail transaction and QUIT. The public methods hand a shared Impl to free coroutines, so the
 * state outlives a client destroyed while an operation is suspended. Commands go through
 * command(), which sends with writeAll() and collects the answer with readReply(); both wait in
 * waitOnce(), which handles deadlines and cancellation. connectToServer() must finish before
 * signing in or sending, and BusyGuard admits one such operation at a time. A timeout or
 * cancellation closes the connection, because a half-finished exchange can't be resumed.
 */
#include "platform/smtp/SmtpClient.h"

#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"
#include "platform/mime/MessageWriter.h"
#include "platform/smtp/SmtpReply.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

namespace qb::smtp {

using Kind = SmtpConnectionError::Kind;
using namespace std::chrono;

namespace {
constexpr qsizetype kMaxLine = 64 * 1024;  // longer reply lines mean a hostile or broken peer
constexpr int kMaxReplyLines = 1000;
// Serves twice in writeAll(): as the largest single write, and as the amount of pending output
// below which the next chunk is queued.
constexpr qsizetype kUploadChunk = 64 * 1024;
} // namespace

// The state shared by the client and its running coroutines. The settings stay for the client's
// lifetime; the other fields describe the current or last connection.
struct SmtpClient::Impl {
    SmtpSettings settings;
    // Owned here without a QObject parent and released only through close(). Null means there is
    // no connection, and connectImpl() insists on that before it starts.
    QSslSocket *socket = nullptr;
    // Bytes taken from the socket but not yet handed out as lines. It can hold the beginning of a
    // later line, so it lives here and not in readLine().
    QByteArray buffer;
    QAbstractSocket::SocketError socketError = QAbstractSocket::UnknownSocketError;
    // Needed beside socketError, because UnknownSocketError is also a value that a real failure
    // can report.
    bool hadSocketError = false;
    QString socketErrorText;
    QStringList sslErrorTexts;
    bool certificateFailed = false;
    bool closedByUs = false;
    bool busy = false;
    bool ready = false; // greeted and EHLO/HELO done
    // Keys are upper case, values are the rest of the line: "SIZE 1000" is stored as SIZE with
    // "1000". Empty after a HELO login, since that answer lists no extensions.
    QMap<QString, QString> caps;

    ~Impl() { close(); }

    void close()
    {
        ready = false;
        if (!socket)
            return;
        closedByUs = true;
        // The member is cleared first, so a second close() returns early and no other code picks
        // up a socket that is being torn down.
        QSslSocket *s = std::exchange(socket, nullptr);
        // Disconnected before abort(), so the state changes that abort() causes don't reach the
        // handlers and overwrite the recorded error.
        QObject::disconnect(s, nullptr, nullptr, nullptr);
        s->abort();
        // Not a plain delete: close() may run while one of this socket's own signals is still
        // being delivered further up the stack.
        s->deleteLater();
    }

    bool isOpen() const { return socket && socket->state() == QAbstractSocket::ConnectedState; }
};

namespace {

using ImplPtr = std::shared_ptr<SmtpClient::Impl>;

QString whatWentWrong(const SmtpClient::Impl &d)
{
    return d.socketErrorText.isEmpty() ? QStringLiteral("connection closed") : d.socketErrorText;
}

// The connection failure that the socket's state explains.
SmtpConnectionError socketFailure(const SmtpClient::Impl &d)
{
    // The order of the tests matters. Our own close comes first, since errors recorded earlier no
    // longer explain why the socket is gone.
    if (d.closedByUs)
        return SmtpConnectionError(Kind::Closed, QStringLiteral("connection closed by the client"));
    // A rejected certificate also ends in a handshake error. Tested after the switch, it would be
    // reported as Kind::Tls and the certificate's own messages would be lost.
    if (d.certificateFailed)
        return SmtpConnectionError(Kind::Certificate,
                                   QStringLiteral("certificate verify failed: ") + d.sslErrorTexts.join(QStringLiteral("; ")));
    if (!d.hadSocketError)
        return SmtpConnectionError(Kind::Closed, QStringLiteral("connection closed by the server"));
    switch (d.socketError) {
    case QAbstractSocket::HostNotFoundError:
        return SmtpConnectionError(Kind::HostNotFound,
                                   QStringLiteral("hostname could not be found (UnknownHost): ") + d.settings.host);
    case QAbstractSocket::ConnectionRefusedError:
        return SmtpConnectionError(Kind::Refused, QStringLiteral("Connection refused"));
    case QAbstractSocket::NetworkError:
        return SmtpConnectionError(Kind::Offline, QStringLiteral("Network is unreachable: ") + d.socketErrorText);
    case QAbstractSocket::SocketTimeoutError:
        return SmtpConnectionError(Kind::Timeout, QStringLiteral("Connect timeout"));
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return SmtpConnectionError(Kind::Tls, QStringLiteral("TLS handshake failed: ") + d.socketErrorText);
    case QAbstractSocket::RemoteHostClosedError:
        return SmtpConnectionError(Kind::Closed, QStringLiteral("connection closed by the server"));
    default:
        return SmtpConnectionError(Kind::Closed, whatWentWrong(d));
    }
}

// Suspends until the socket shows any sign of life (data, written bytes,
// state change, error), the time runs out or the token is cancelled.
QCoro::Task<Wakeup::Reason> waitForSocket(QSslSocket *socket, milliseconds timeout, CancellationToken token)
{
    auto wakeup = Wakeup::create();
    std::weak_ptr<Wakeup> weak = wakeup;
    // Holds only a weak reference, so the connections don't keep the wakeup alive and a signal
    // that comes after the wait has ended does nothing.
    auto wake = [weak] {
        if (auto w = weak.lock())
            w->wake(Wakeup::Reason::Signalled);
    };
    QObject *ctx = wakeup->context();
    QObject::connect(socket, &QIODevice::readyRead, ctx, wake);
    QObject::connect(socket, &QIODevice::bytesWritten, ctx, wake);
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, ctx, wake);
    QObject::connect(socket, &QSslSocket::encrypted, ctx, wake);
    QObject::connect(socket, &QAbstractSocket::stateChanged, ctx, wake);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, ctx, wake);
    QObject::connect(socket, &QObject::destroyed, ctx, wake);
    wakeup->armTimeout(std::max(timeout, milliseconds(0)));
    wakeup->armCancellation(token);
    co_return co_await wakeup->wait();
}

milliseconds remaining(const QDeadlineTimer &deadline)
{
    // Deadlines must be finite: Qt reports -1 for one that never expires, and that would become 0
    // here, leaving no time to wait.
    return milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

// Waits once; throws on cancellation and on a closed socket. Returns false
// when the deadline passed.
QCoro::Task<bool> waitOnce(ImplPtr d, QDeadlineTimer deadline, CancellationToken token)
{
    if (!d->socket)
        throw socketFailure(*d);
    if (deadline.hasExpired())
        co_return false;
    // The socket is passed as a plain pointer, and d->socket may have been cleared by the time
    // this resumes. Callers must look at d again after each wait.
    const auto reason = co_await waitForSocket(d->socket, remaining(deadline), token);
    if (reason == Wakeup::Reason::Cancelled) {
        // The answer to a command already sent may still be on its way. On a reused connection it
        // would be taken for the answer to the next command.
        d->close();
        throw CancelledError();
    }
    // True means only that something happened, not that the awaited thing did, so callers loop and
    // test their own condition again.
    co_return reason != Wakeup::Reason::TimedOut;
}

// The caller supplies the error to throw on timeout, so a late greeting and a late answer to a
// command can be told apart.
QCoro::Task<QByteArray> readLine(ImplPtr d, QDeadlineTimer deadline, CancellationToken token, SmtpConnectionError onTimeout)
{
    for (;;) {
        const qsizetype nl = d->buffer.indexOf('\n');
        if (nl >= 0) {
            // With "250-a\r\n250 b\r\n" buffered, this returns "250-a" and leaves "250 b\r\n" for
            // the next call. A bare "\n" is accepted as a line end too.
            QByteArray line = d->buffer.left(nl);
            d->buffer.remove(0, nl + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            co_return line;
        }
        // Reached only when the buffer holds no newline, so this bounds how much an endless line
        // can pile up in memory.
        if (d->buffer.size() > kMaxLine) {
            d->close();
            throw SmtpConnectionError(Kind::Protocol, QStringLiteral("reply line too long"));
        }
        // Data is drained before the connection is checked, so a last reply sent just before the
        // server hung up, such as a 421, is still read.
        if (d->socket && d->socket->bytesAvailable() > 0) {
            d->buffer += d->socket->readAll();
            continue;
        }
        if (!d->isOpen())
            throw socketFailure(*d);
        const bool active = co_await waitOnce(d, deadline, token);
        if (!active) {
            d->close();
            throw onTimeout;
        }
    }
}

QCoro::Task<SmtpReply> readReply(ImplPtr d, milliseconds timeout, CancellationToken token, SmtpConnectionError onTimeout)
{
    // One deadline covers the whole reply; a server that sends its lines slowly doesn't gain time
    // with each of them.
    const QDeadlineTimer deadline(timeout);
    SmtpReplyParser parser;
    for (int n = 0; n < kMaxReplyLines; ++n) {
        const QByteArray line = co_await readLine(d, deadline, token, onTimeout);
        switch (parser.feed(line)) {
        case SmtpReplyParser::Status::NeedMore:
            continue;
        case SmtpReplyParser::Status::Complete:
            co_return parser.take();
        case SmtpReplyParser::Status::Malformed:
            // After an unreadable line there is no telling where the next reply starts, so the
            // connection is given up.
            d->close();
            throw SmtpConnectionError(Kind::Protocol,
                                      QStringLiteral("unreadable reply: ") + QString::fromUtf8(line.left(200)));
        }
    }
    d->close();
    throw SmtpConnectionError(Kind::Protocol, QStringLiteral("reply has too many lines"));
}

// 421: the server is closing the session, whatever the command was.
void closeOn421(SmtpClient::Impl &d, const SmtpReply &reply)
{
    if (reply.code != 421)
        return;
    d.close();
    throw SmtpConnectionError(Kind::Closed, QStringLiteral("the server closed the session: ") + reply.text(), reply.code,
                              reply.enhancedStatus, reply.text());
}

SmtpConnectionError noAnswer(const QString &what)
{
    return SmtpConnectionError(Kind::Timeout, QStringLiteral("the server did not answer %1 in time (timed out)").arg(what));
}

// Writes everything and waits until the socket has handed it to the network.
QCoro::Task<void> writeAll(ImplPtr d, QByteArray bytes, QDeadlineTimer deadline, CancellationToken token,
                           QString what)
{
    qsizetype offset = 0;
    for (;;) {
        // Checked on every round, because the connection can go away during the wait below.
        if (!d->isOpen())
            throw socketFailure(*d);
        // On an encrypted connection, bytes move from the plain queue to the encrypted one before
        // they leave, so both have to be counted.
        const qint64 pending = d->socket->bytesToWrite() + d->socket->encryptedBytesToWrite();
        if (pending < kUploadChunk && offset < bytes.size()) {
            // 150000 bytes go out as 65536, 65536 and 18928. Holding back while 64 KiB or more is
            // pending keeps a large message from being copied into the socket's queue at once.
            const qsizetype n = std::min(kUploadChunk, bytes.size() - offset);
            if (d->socket->write(bytes.constData() + offset, n) != n) {
                d->close();
                throw SmtpConnectionError(Kind::Closed, QStringLiteral("write failed"));
            }
            offset += n;
            continue;
        }
        // Having queued the last chunk is not enough: returning early would start the clock for
        // the reply while data is still leaving.
        if (offset >= bytes.size() && pending == 0)
            co_return;
        // Replies that arrive early stay in the socket until they are read.
        const bool active = co_await waitOnce(d, deadline, token);
        if (!active) {
            d->close();
            throw noAnswer(what);
        }
    }
}

QCoro::Task<SmtpReply> command(ImplPtr d, QByteArray line, milliseconds timeout, CancellationToken token,
                               QString what)
{
    // Sending and answering each get the full timeout, so a command can take up to twice as long
    // as the value given. An empty line is valid and sends just CRLF, which xoauth2() relies on.
    co_await writeAll(d, line + "\r\n", QDeadlineTimer(timeout), token, what);
    SmtpReply reply = co_await readReply(d, timeout, token, noAnswer(what));
    closeOn421(*d, reply);
    co_return reply;
}

void parseCapabilities(SmtpClient::Impl &d, const SmtpReply &reply)
{
    d.caps.clear();
    for (qsizetype i = 1; i < reply.lines.size(); ++i) {
        QString line = reply.lines[i].trimmed();
        if (line.isEmpty())
            continue;
        // Old servers write "AUTH=PLAIN LOGIN".
        qsizetype split = line.indexOf(u' ');
        if (line.startsWith(QStringLiteral("AUTH="), Qt::CaseInsensitive))
            split = 4;
        // "AUTH=PLAIN LOGIN" splits at index 4 into AUTH and "PLAIN LOGIN", the same result as for
        // "AUTH PLAIN LOGIN". A line without a space, such as "STARTTLS", becomes a key with an
        // empty value.
        const QString key = (split < 0 ? line : line.left(split)).toUpper();
        const QString value = split < 0 ? QString() : line.mid(split + 1).trimmed();
        // A server may send both spellings of AUTH; their mechanisms are joined. For other keys a
        // repeated line replaces the earlier one.
        if (d.caps.contains(key) && key == u"AUTH")
            d.caps[key] += u' ' + value;
        else
            d.caps.insert(key, value);
    }
}

QCoro::Task<void> hello(ImplPtr d, CancellationToken token)
{
    const QByteArray name = d->settings.clientName.toUtf8();
    const SmtpReply ehlo = co_await command(d, "EHLO " + name, d->settings.commandTimeout, token, QStringLiteral("EHLO"));
    if (ehlo.code == 250) {
        parseCapabilities(*d, ehlo);
        co_return;
    }
    // An old server without ESMTP; STARTTLS needs EHLO, so only then.
    if (d->settings.security == SmtpSecurity::Tls && ehlo.code >= 500) {
        const SmtpReply helo = co_await command(d, "HELO " + name, d->settings.commandTimeout, token, QStringLiteral("HELO"));
        if (helo.code == 250) {
            // HELO announces no extensions, so none may be left over. plainLogin() then finds no
            // mechanisms and tries PLAIN.
            d->caps.clear();
            co_return;
        }
        d->close();
        throw SmtpConnectionError(Kind::Refused, QStringLiteral("the server refused HELO"), helo.code, helo.enhancedStatus,
                                  helo.text());
    }
    d->close();
    throw SmtpConnectionError(Kind::Refused, QStringLiteral("the server refused EHLO"), ehlo.code, ehlo.enhancedStatus,
                              ehlo.text());
}

QCoro::Task<void> waitEncrypted(ImplPtr d, QDeadlineTimer deadline, CancellationToken token)
{
    // Serves both ways into TLS: for a connection encrypted from the start this wait includes name
    // lookup and TCP connect, after STARTTLS it covers the handshake alone.
    while (!d->socket || !d->socket->isEncrypted()) {
        // Tested before waiting, because the error may have been signalled already, and then no
        // further signal need come.
        if (!d->socket || d->hadSocketError || d->socket->state() == QAbstractSocket::UnconnectedState)
            throw socketFailure(*d);
        const bool active = co_await waitOnce(d, deadline, token);
        if (!active) {
            d->close();
            throw SmtpConnectionError(Kind::Timeout, QStringLiteral("Connect timeout (TLS handshake)"));
        }
    }
}

QCoro::Task<void> connectImpl(ImplPtr d, CancellationToken token)
{
    // One socket per client at a time; close() clears the pointer and so makes a new connection
    // possible.
    if (d->socket)
        throw SmtpConnectionError(Kind::Protocol, QStringLiteral("already connected"));
    d->closedByUs = false;
    d->hadSocketError = false;
    d->certificateFailed = false;
    d->sslErrorTexts.clear();
    d->buffer.clear();
    d->caps.clear();

    auto *socket = new QSslSocket();
    d->socket = socket;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    // Both conditions are needed. With verifyCertificate off but a host that isLoopbackHost()
    // rejects, the certificate is still verified.
    const bool skipVerify = !d->settings.verifyCertificate && isLoopbackHost(d->settings.host);
    conf.setPeerVerifyMode(skipVerify ? QSslSocket::VerifyNone : QSslSocket::VerifyPeer);
    socket->setSslConfiguration(conf);
    // A plain pointer, since a shared one inside the handlers would keep Impl alive through its
    // own socket. Impl's destructor calls close(), which disconnects the handlers before the
    // pointer goes stale.
    SmtpClient::Impl *raw = d.get();
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [raw](QAbstractSocket::SocketError e) {
        raw->hadSocketError = true;
        raw->socketError = e;
        if (raw->socket)
            raw->socketErrorText = raw->socket->errorString();
    });
    // Only records what was wrong. The errors are not ignored, so Qt ends the handshake itself and
    // socketFailure() then reports the texts collected here.
    QObject::connect(socket, &QSslSocket::sslErrors, socket, [raw](const QList<QSslError> &errors) {
        for (const QSslError &e : errors) {
            raw->sslErrorTexts.append(e.errorString());
            if (e.error() != QSslError::NoError)
                raw->certificateFailed = true;
        }
    });

    // Shared by name lookup, TCP connect and, for SmtpSecurity::Tls, the handshake. The greeting
    // has its own timeout, and the handshake after STARTTLS starts a fresh one.
    const QDeadlineTimer connectDeadline(d->settings.connectTimeout);
    if (d->settings.security == SmtpSecurity::Tls) {
        socket->connectToHostEncrypted(d->settings.host, d->settings.port);
        co_await waitEncrypted(d, connectDeadline, token);
    } else {
        socket->connectToHost(d->settings.host, d->settings.port);
        while (d->socket && d->socket->state() != QAbstractSocket::ConnectedState) {
            if (d->hadSocketError || d->socket->state() == QAbstractSocket::UnconnectedState)
                throw socketFailure(*d);
            const bool active = co_await waitOnce(d, connectDeadline, token);
        if (!active) {
                d->close();
                throw SmtpConnectionError(Kind::Timeout, QStringLiteral("Connect timeout"));
            }
        }
    }

    // A separate error kind, so callers can tell a server that accepted the connection but stayed
    // silent from one that could not be reached.
    const SmtpReply greeting =
        co_await readReply(d, d->settings.greetingTimeout, token,
                           SmtpConnectionError(Kind::SlowGreeting, QStringLiteral("Response timeout")));
    closeOn421(*d, greeting);
    if (greeting.code != 220) {
        d->close();
        throw SmtpConnectionError(Kind::Refused, QStringLiteral("the server refused the session"), greeting.code,
                                  greeting.enhancedStatus, greeting.text());
    }
    co_await hello(d, token);

    if (d->settings.security == SmtpSecurity::StartTls) {
        // No falling back to an unencrypted session: the settings ask for encryption, and going on
        // would send the sign-in in plain text.
        if (!d->caps.contains(QStringLiteral("STARTTLS"))) {
            d->close();
            throw SmtpConnectionError(Kind::TlsUnavailable, QStringLiteral("the server does not offer STARTTLS"));
        }
        const SmtpReply reply =
            co_await command(d, "STARTTLS", d->settings.commandTimeout, token, QStringLiteral("STARTTLS"));
        if (reply.code != 220) {
            d->close();
            throw SmtpConnectionError(Kind::Tls, QStringLiteral("the server refused STARTTLS"), reply.code,
                                      reply.enhancedStatus, reply.text());
        }
        // Anything sent before the handshake could be an attacker's command
        // injection; a correct server sends nothing.
        if (!d->buffer.isEmpty() || d->socket->bytesAvailable() > 0) {
            d->close();
            throw SmtpConnectionError(Kind::Protocol, QStringLiteral("data after the STARTTLS answer"));
        }
        // This only starts the handshake. Nothing may be written until waitEncrypted() returns.
        d->socket->startClientEncryption();
        co_await waitEncrypted(d, QDeadlineTimer(d->settings.connectTimeout), token);
        // Capabilities learnt before encryption don't count any more. The second EHLO replaces
        // them, and servers often offer AUTH only now.
        co_await hello(d, token);
    }
    // Set last, so BusyGuard turns away sign-in and sending until the whole exchange above has
    // succeeded.
    d->ready = true;
    qCDebug(lcNetwork).noquote() << "smtp:" << d->settings.host << "connected, offers"
                                 << d->caps.keys().join(u' ');
}

// Marks the client busy for one operation.
struct BusyGuard {
    // Stays valid because the coroutine that creates the guard also holds a shared pointer to the
    // Impl, which is released after the guard.
    SmtpClient::Impl *d;
    explicit BusyGuard(SmtpClient::Impl *impl) : d(impl)
    {
        // Replies carry no mark of the command they answer, so two interleaved operations would
        // read each other's. Throwing from the constructor means the destructor doesn't run, and
        // the flag of the operation in progress stays set.
        if (d->busy)
            throw SmtpConnectionError(Kind::Protocol, QStringLiteral("another operation is in progress"));
        if (!d->ready || !d->isOpen())
            throw socketFailure(*d);
        d->busy = true;
    }
    // Runs on exceptions as well, so a refused message or sign-in leaves the client usable for the
    // next operation.
    ~BusyGuard() { d->busy = false; }
};

QStringList mechanisms(const SmtpClient::Impl &d)
{
    // Gives an empty list when the server announced no AUTH.
    return d.caps.value(QStringLiteral("AUTH")).toUpper().split(u' ', Qt::SkipEmptyParts);
}

[[noreturn]] void authFailed(const SmtpReply &reply)
{
    throw SmtpAuthenticationError(reply.code, reply.enhancedStatus, reply.text());
}

QCoro::Task<void> plainLogin(ImplPtr d, QString user, QString password, CancellationToken token)
{
    BusyGuard busy(d.get());
    const QStringList offered = mechanisms(*d);
    // PLAIN is also the choice when neither is announced; LOGIN is used only where the server
    // offers it without PLAIN.
    const bool usePlain = offered.contains(u"PLAIN") || !offered.contains(u"LOGIN");
    const milliseconds timeout = d->settings.commandTimeout;
    if (usePlain) {
        // The part before the first NUL, a separate identity to act as, is left empty. User "a"
        // with password "b" gives the bytes 0, a, 0, b, encoded as "AGEAYg==".
        const QByteArray payload = ('\0' + user.toUtf8() + '\0' + password.toUtf8()).toBase64();
        // A 334 here means that the server did not take the payload from the command line and asks
        // for it, so it is sent once more by itself.
        SmtpReply reply = co_await command(d, "AUTH PLAIN " + payload, timeout, token, QStringLiteral("AUTH"));
        if (reply.code == 334)
            reply = co_await command(d, payload, timeout, token, QStringLiteral("AUTH"));
        if (reply.code != 235)
            authFailed(reply);
    } else {
        SmtpReply reply = co_await command(d, "AUTH LOGIN", timeout, token, QStringLiteral("AUTH"));
        // Each step goes on only after a 334. Any other code skips the remaining steps, so the
        // password isn't sent after a refused user name, and the code is judged at the end.
        if (reply.code == 334)
            reply = co_await command(d, user.toUtf8().toBase64(), timeout, token, QStringLiteral("AUTH"));
        if (reply.code == 334)
            reply = co_await command(d, password.toUtf8().toBase64(), timeout, token, QStringLiteral("AUTH"));
        if (reply.code != 235)
            authFailed(reply);
    }
    qCDebug(lcNetwork).noquote() << "smtp:" << d->settings.host << "signed in with" << (usePlain ? "PLAIN" : "LOGIN");
}

QCoro::Task<void> xoauth2(ImplPtr d, QString user, QString accessToken, CancellationToken token)
{
    BusyGuard busy(d.get());
    const milliseconds timeout = d->settings.commandTimeout;
    // The literal is split before "auth" because a hex escape takes every hex digit that follows:
    // "\x01auth" would begin with the character 0x1A.
    const QByteArray payload =
        ("user=" + user.toUtf8() + "\x01" "auth=Bearer " + accessToken.toUtf8() + "\x01\x01").toBase64();
    SmtpReply reply = co_await command(d, "AUTH XOAUTH2 " + payload, timeout, token, QStringLiteral("AUTH"));
    if (reply.code == 334) {
        // A base64 JSON error; the final answer follows an empty response.
        const QByteArray json = QByteArray::fromBase64(reply.text().toLatin1());
        const QJsonObject details = QJsonDocument::fromJson(json).object();
        reply = co_await command(d, QByteArray(), timeout, token, QStringLiteral("AUTH"));
        if (reply.code != 235) {
            QString text = reply.text();
            // If the 334 text was not base64 JSON, the object is empty, and the error carries the
            // server's final reply alone.
            const QString status = details.value(QStringLiteral("status")).toString();
            if (!status.isEmpty())
                text += QStringLiteral(" (status %1)").arg(status);
            throw SmtpAuthenticationError(reply.code, reply.enhancedStatus, text);
        }
    } else if (reply.code != 235) {
        authFailed(reply);
    }
    qCDebug(lcNetwork).noquote() << "smtp:" << d->settings.host << "signed in with XOAUTH2";
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Normalises line ends to CRLF, doubles leading dots and ends with the
// terminating line.
QByteArray dotStuffed(const QByteArray &message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 50 + 8);
    bool lineStart = true;
    const qsizetype n = message.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = message[i];
        // Example: "a\n.b" becomes "a\r\n..b\r\n.\r\n". Without the extra dot, a line consisting
        // of a single dot would end the message early. The text counts as starting a line, so a
        // dot in first place is doubled too.
        if (lineStart && c == '.')
            out += '.';
        if (c == '\r') {
            out += "\r\n";
            // CRLF is consumed as a pair; otherwise its "\n" would add an empty line. A lone "\r"
            // counts as a line end as well.
            if (i + 1 < n && message[i + 1] == '\n')
                ++i;
            lineStart = true;
        } else if (c == '\n') {
            out += "\r\n";
            lineStart = true;
        } else {
            out += c;
            lineStart = false;
        }
    }
    // The terminating dot must stand on a line of its own. An empty message needs no line end here
    // and yields just ".\r\n".
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

// The address as it goes into MAIL FROM / RCPT TO; nothing when it cannot
// be sent (control characters, brackets, or non-ASCII before the at sign
// on a server without SMTPUTF8).
std::optional<QByteArray> pathAddress(const QString &address, bool smtpUtf8)
{
    const QString a = address.trimmed();
    // Spaces inside the address are refused too. What passes can neither close the angle brackets
    // early nor end the command line and begin another command.
    for (const QChar c : a)
        if (c.unicode() <= 0x20 || c == u'<' || c == u'>' || c.unicode() == 0x7F)
            return std::nullopt;
    // Empty is a valid result, different from nothing: as a sender it gives "MAIL FROM:<>", the
    // null sender of bounce messages. sendMailImpl() refuses it for recipients.
    if (a.isEmpty())
        return QByteArray();
    const QByteArray utf8 = a.toUtf8();
    if (smtpUtf8 || isAscii(utf8))
        return utf8;
    const qsizetype at = a.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    const QByteArray local = a.left(at).toUtf8();
    if (!isAscii(local))
        return std::nullopt;
    const QByteArray domain = QUrl::toAce(a.mid(at + 1));
    if (domain.isEmpty())
        return std::nullopt;
    return local + '@' + domain;
}

QCoro::Task<void> resetQuietly(ImplPtr d, CancellationToken token)
{
    // The caller is about to throw the server's refusal. A failure or cancellation during RSET
    // must not replace it, so everything is swallowed here.
    try {
        if (d->isOpen())
            co_await command(d, "RSET", d->settings.commandTimeout, token, QStringLiteral("RSET"));
    } catch (...) {
    }
}

QCoro::Task<void> sendMailImpl(ImplPtr d, SmtpEnvelope envelope, QByteArray message, CancellationToken token)
{
    BusyGuard busy(d.get());
    // This and the other checks before MAIL FROM fail without sending anything, so the session
    // stays as it was. Code 0 stands for a refusal that did not come from the server.
    if (envelope.recipients.isEmpty())
        throw SmtpMessageRefusedError(0, QStringLiteral("5.5.1"), QStringLiteral("the message has no recipients"));

    const bool eightBit = !isAscii(message);
    bool needsUtf8 = !isAscii(envelope.sender.toUtf8());
    for (const QString &r : envelope.recipients)
        needsUtf8 = needsUtf8 || !isAscii(r.toUtf8());
    // Asked for only when an address needs it. Without the extension, pathAddress() tries to get
    // by with an ASCII domain.
    const bool useUtf8 = needsUtf8 && d->caps.contains(QStringLiteral("SMTPUTF8"));

    const QByteArray data = dotStuffed(message);
    // Checked and declared is the size as transmitted, with doubled dots and the terminating line:
    // the 4 bytes of "a\n.b" count as 11.
    const qint64 size = data.size();
    const QString sizeCap = d->caps.value(QStringLiteral("SIZE"));
    // Gives 0 when SIZE is absent, has no number or is 0; each of these means there is no known
    // limit to check.
    const qint64 limit = sizeCap.toLongLong();
    if (d->caps.contains(QStringLiteral("SIZE")) && limit > 0 && size > limit)
        throw SmtpMessageRefusedError(
            552, QStringLiteral("5.3.4"),
            QStringLiteral("the message is larger than the server accepts (%1 of %2 bytes)").arg(size).arg(limit));

    const auto sender = pathAddress(envelope.sender, useUtf8);
    if (!sender)
        throw SmtpMessageRefusedError(0, QStringLiteral("5.1.7"), QStringLiteral("the sender address can't be sent"));
    QList<QByteArray> recipients;
    QStringList unusable;
    for (const QString &r : envelope.recipients) {
        const auto path = pathAddress(r, useUtf8);
        if (!path || path->isEmpty())
            unusable.append(r);
        else
            recipients.append(*path);
    }
    // Throwing here also guarantees that recipients matches envelope.recipients index by index,
    // which the RCPT TO loop relies on to name the refused ones.
    if (!unusable.isEmpty())
        throw SmtpRecipientRefusedError(unusable, 0, QStringLiteral("5.1.3"),
                                        QStringLiteral("the address can't be sent to this server"));

    QByteArray mailFrom = "MAIL FROM:<" + *sender + '>';
    if (d->caps.contains(QStringLiteral("SIZE")))
        mailFrom += " SIZE=" + QByteArray::number(size);
    if (eightBit && d->caps.contains(QStringLiteral("8BITMIME")))
        mailFrom += " BODY=8BITMIME";
    if (useUtf8)
        mailFrom += " SMTPUTF8";
    const SmtpReply mail = co_await command(d, mailFrom, d->settings.mailFromTimeout, token, QStringLiteral("MAIL FROM"));
    if (mail.code != 250) {
        // RSET clears the transaction on the server, so the next sendMail() on this connection
        // starts afresh.
        co_await resetQuietly(d, token);
        throw SmtpMessageRefusedError(mail.code, mail.enhancedStatus, mail.text());
    }

    QStringList refused;
    std::optional<SmtpReply> firstRefusal;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const SmtpReply rcpt = co_await command(d, "RCPT TO:<" + recipients[i] + '>', d->settings.rcptToTimeout, token,
                                                QStringLiteral("RCPT TO"));
        // 251 is acceptance too: the user is not local and the server will forward the message.
        // The loop goes on after a refusal, so the error can list every refused address.
        if (rcpt.code == 250 || rcpt.code == 251)
            continue;
        refused.append(envelope.recipients[i]);
        if (!firstRefusal)
            firstRefusal = rcpt;
    }
    if (!refused.isEmpty()) {
        // Nobody gets a message that some of its recipients would miss.
        co_await resetQuietly(d, token);
        throw SmtpRecipientRefusedError(refused, firstRefusal->code, firstRefusal->enhancedStatus, firstRefusal->text());
    }

    const SmtpReply dataReply = co_await command(d, "DATA", d->settings.dataTimeout, token, QStringLiteral("DATA"));
    if (dataReply.code != 354) {
        co_await resetQuietly(d, token);
        throw SmtpMessageRefusedError(dataReply.code, dataReply.enhancedStatus, dataReply.text());
    }
    // From here on the server takes whatever arrives as message text, so no command can be sent
    // until the terminating line is out.
    co_await writeAll(d, data, QDeadlineTimer(d->settings.uploadTimeout), token, QStringLiteral("the message upload"));
    // A separate timeout, as servers may process the message before they answer. If it runs out,
    // it stays open whether the message was accepted, so sending it again may deliver it twice.
    const SmtpReply done =
        co_await readReply(d, d->settings.afterContentTimeout, token, noAnswer(QStringLiteral("the message")));
    closeOn421(*d, done);
    // No RSET is needed: the end of the data finishes the transaction, whether the message was
    // accepted or not.
    if (done.code != 250)
        throw SmtpMessageRefusedError(done.code, done.enhancedStatus, done.text());
    qCDebug(lcNetwork).noquote() << "smtp:" << d->settings.host << "accepted a message of" << size << "bytes for"
                                 << recipients.size() << "recipients";
}

QCoro::Task<void> quitImpl(ImplPtr d)
{
    try {
        // Skipped while another operation runs, whose replies QUIT would mix with. The wait is
        // capped: a command timeout of 60 s becomes 10 s each for sending and for the answer.
        if (d->isOpen() && !d->busy)
            co_await command(d, "QUIT", std::min<milliseconds>(d->settings.commandTimeout, 10s), {},
                             QStringLiteral("QUIT"));
    } catch (...) {
    }
    // Reached whatever QUIT did, so after quit() the connection is closed in every case.
    d->close();
}

} // namespace

SmtpClient::SmtpClient(SmtpSettings settings) : m_impl(std::make_shared<Impl>())
{
    m_impl->settings = std::move(settings);
}

// Running coroutines may still share the Impl, so the connection is closed explicitly and not left
// to Impl's destructor.
SmtpClient::~SmtpClient() { disconnect(); }

const SmtpSettings &SmtpClient::settings() const { return m_impl->settings; }

// Like the methods below, not a coroutine itself: the coroutine it starts holds the shared Impl
// and never uses this client object.
QCoro::Task<void> SmtpClient::connectToServer(CancellationToken token) { return connectImpl(m_impl, std::move(token)); }

QCoro::Task<void> SmtpClient::login(QString user, QString password, CancellationToken token)
{
    return plainLogin(m_impl, std::move(user), std::move(password), std::move(token));
}

QCoro::Task<void> SmtpClient::authenticateXOAuth2(QString user, QString accessToken, CancellationToken token)
{
    return xoauth2(m_impl, std::move(user), std::move(accessToken), std::move(token));
}

QCoro::Task<void> SmtpClient::sendMail(SmtpEnvelope envelope, QByteArray message, CancellationToken token)
{
    return sendMailImpl(m_impl, std::move(envelope), std::move(message), std::move(token));
}

QCoro::Task<void> SmtpClient::send(mime::OutgoingEmail email, CancellationToken token)
{
    mime::WriteOptions options;
    // Depends on the capabilities, so the connection must be up before the message is written;
    // without them the writer is not allowed 8-bit content.
    options.allow8Bit = supports8BitMime();
    // Keeps Bcc out of the message text. Who receives it is decided by the envelope filled in
    // below, not by the headers.
    options.includeBcc = false;
    const QByteArray message = mime::writeMessage(email, options);
    SmtpEnvelope envelope;
    envelope.sender = email.from.address;
    for (const mime::Mailbox &m : email.envelopeRecipients())
        envelope.recipients.append(m.address);
    return sendMailImpl(m_impl, std::move(envelope), message, std::move(token));
}

QCoro::Task<void> SmtpClient::quit() { return quitImpl(m_impl); }

void SmtpClient::disconnect() { m_impl->close(); }

bool SmtpClient::isConnected() const { return m_impl->ready && m_impl->isOpen(); }
bool SmtpClient::isEncrypted() const { return m_impl->socket && m_impl->socket->isEncrypted(); }
// close() leaves the capabilities in place, so this and the queries below answer from the last
// session until the next connect clears them.
QMap<QString, QString> SmtpClient::capabilities() const { return m_impl->caps; }
QStringList SmtpClient::authMechanisms() const { return mechanisms(*m_impl); }

std::optional<qint64> SmtpClient::maxMessageSize() const
{
    // A missing, unreadable or zero SIZE all come out as 0 and are reported as no known limit.
    const qint64 n = m_impl->caps.value(QStringLiteral("SIZE")).toLongLong();
    if (n > 0)
        return n;
    return std::nullopt;
}

bool SmtpClient::supports8BitMime() const { return m_impl->caps.contains(QStringLiteral("8BITMIME")); }
bool SmtpClient::supportsSmtpUtf8() const { return m_impl->caps.contains(QStringLiteral("SMTPUTF8")); }

} // namespace qb::smtp
