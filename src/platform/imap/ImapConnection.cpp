/*
 * Runs one IMAP session over a socket: it connects, secures and signs in, then turns requests into
 * tagged commands and their answers into values and events. A command is registered in m_inflight
 * by send before it is written; onReadyRead cuts incoming bytes into frames, and handleResponse
 * gives them to the waiting Pending, from which awaitReply makes a reply or an exception. Changes
 * reported beside a result go to m_listener through deliver. Connecting comes before signing in,
 * and selecting before message commands. The object must be owned by a shared_ptr, since suspended
 * coroutines hold it through shared_from_this.
 */
#include "platform/imap/ImapConnection.h"

#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"
#include "platform/imap/ImapErrors.h"
#include "platform/imap/ImapParser.h"

#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <algorithm>

namespace qb::imap {

// One command waiting for its tagged answer, or the greeting, which has no tag. It is shared
// between m_inflight and the waiting coroutine, so either side can let go first. It ends with
// `tagged` set, with `error` set, or abandoned when the waiter gave up.
struct ImapConnection::Pending {
    QByteArray tag;
    QString name;
    std::vector<ImapResponse> untagged;
    // When set, untagged answers go straight here as they arrive and are not collected in
    // `untagged`.
    std::function<void(ImapResponse &)> onUntagged;
    std::function<void(const ImapResponse &, ImapConnection &)> onContinuation;
    // The closing answer. For the greeting waiter this holds the greeting itself, although that is
    // an untagged response.
    std::optional<ImapResponse> tagged;
    std::exception_ptr error;
    std::shared_ptr<Wakeup> done = Wakeup::create();
    // Exists only once a literal has to wait for the server's go-ahead; executeNow makes a new one
    // for each such literal.
    std::shared_ptr<Wakeup> cont;
    bool waitingContinuation = false;
    // The waiter is gone, but the entry may stay in m_inflight so that a late answer with its tag
    // is still recognised and not taken for another command's.
    bool abandoned = false;
    qint64 limit = 1024 * 1024;
    std::optional<quint64> messageSize;

    // Wakes both waits, because the server may refuse a command while executeNow is still waiting
    // to send a literal. Set `tagged` or `error` before calling this, since the woken code looks
    // at them to learn what happened.
    void finish()
    {
        done->wake();
        if (cont)
            cont->wake();
    }
};

namespace {

// Turns what is left of a shared deadline into a wait, held at zero or above, so several waits in
// a row can't add up to more than the time given for the whole.
std::chrono::milliseconds remaining(const QDeadlineTimer &d)
{
    return std::chrono::milliseconds(std::max<qint64>(0, d.remainingTime()));
}

// Gives the common failures a fixed wording with the host or Qt's own text in it; anything else
// keeps Qt's text unchanged.
QString socketErrorText(QAbstractSocket::SocketError e, const QString &qtText, const QString &host)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("Connection refused (%1)").arg(host);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("UnknownHost: %1 could not be found").arg(host);
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Network is unreachable: %1").arg(qtText);
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("Connect timeout (%1)").arg(host);
    case QAbstractSocket::RemoteHostClosedError:
        // The server hung up: not the network's doing, as a lost connection is.
        return QStringLiteral("The server closed the connection: %1").arg(qtText);
    default:
        return qtText;
    }
}

// Writes the date-time form APPEND takes. The month names come from a table because they must be
// English whatever the locale, and the day is padded with a space to two places. The date must be
// valid, since the month indexes the table; append checks this first.
QByteArray imapDateTime(const QDateTime &dt)
{
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = dt.date();
    const QTime t = dt.time();
    const int off = dt.offsetFromUtc();
    // The sign is written apart, so the offset is split from its absolute value. An offset of
    // -12600 seconds gives 210 minutes, hence "-0330"; 19800 seconds gives 330 minutes, hence
    // "+0530".
    const int a = std::abs(off) / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%2d-%s-%04d %02d:%02d:%02d %c%02d%02d", d.day(), months[d.month() - 1], d.year(),
                  t.hour(), t.minute(), t.second(), off < 0 ? '-' : '+', a / 60, a % 60);
    return QByteArray(buf);
}

// A flag or keyword must be one atom: anything else could change the command.
bool isFlagAtom(const QByteArray &a)
{
    if (a.isEmpty())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const uchar u = uchar(a[i]);
        // Refuses spaces, control characters including CR and LF, DEL and every byte above ASCII.
        if (u <= 0x20 || u >= 0x7f)
            return false;
        switch (a[i]) {
        case '(': case ')': case '{': case '%': case '*': case '"': case ']':
            return false;
        // A backslash may only lead, as in "\Seen"; further in, it makes the flag unusable.
        case '\\':
            if (i != 0)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Builds the parenthesised list for STORE and APPEND, such as "(\Seen \Deleted)"; no flags give
// "()". It throws before anything is sent, so a refused flag leaves the connection as it was.
QByteArray flagList(const ImapFlags &flags)
{
    QByteArray out = "(";
    for (const auto &f : flags) {
        // A size above 1 means that something follows the opening bracket, so a separator is due.
        if (out.size() > 1)
            out += ' ';
        const QByteArray a = f.toImap();
        // The wildcard kind is let through by its kind, because isFlagAtom refuses any text with
        // '*' in it.
        if (!isFlagAtom(a) && f.kind != ImapFlag::Kind::Wildcard)
            throw ImapError(QStringLiteral("The flag could not be sent."),
                            QStringLiteral("refused a flag that is not a single atom"));
        out += a;
    }
    out += ')';
    return out;
}

// Built outside coroutines: g++ 12 mishandles initializer lists inside them.
MessageIdentifierSet oneUid(quint32 uid)
{
    MessageIdentifierSet s(MessageIdentifierSet::Kind::Uid);
    s.insert(uid);
    return s;
}

ImapFlags deletedFlag()
{
    ImapFlags f;
    f.append(ImapFlag::deleted());
    return f;
}

QStringList oneSection(const QString &s)
{
    QStringList l;
    l.append(s);
    return l;
}

} // namespace

// A missing `auth` is replaced by an empty one, so m_auth can be read without a null check and
// signIn finds a method there. The reader's limit comes from m_settings, as `settings` has already
// been moved from by then.
ImapConnection::ImapConnection(ImapServerSettings settings, std::shared_ptr<ImapAuthentication> auth, QString name)
    : m_settings(std::move(settings)), m_auth(auth ? std::move(auth) : std::make_shared<ImapAuthentication>()),
      m_name(std::move(name)), m_reader(m_settings.responseLimit)
{
}

ImapConnection::~ImapConnection()
{
    *m_alive = false;
    // The signals are cut before the abort; otherwise `disconnected` would call onDisconnected,
    // and emit closed(), on an object that is being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Commands still waiting are woken with an error and not left waiting for their time limit.
    failAll(std::make_exception_ptr(ImapConnectionError(QStringLiteral("connection closed"))));
}

// Looks in the list last announced by the server. The list is empty before the first announcement
// and again after STARTTLS, so the answer is false until the capabilities have been read anew.
bool ImapConnection::hasCapability(QByteArrayView name) const
{
    for (const auto &c : m_capabilities)
        if (c.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ImapConnection::isEncrypted() const
{
    return m_socket && m_socket->isEncrypted();
}

// Unencrypted sign-in needs both conditions: the settings ask for no security and the host is this
// machine. Either one alone is not enough.
bool ImapConnection::plainAllowed() const
{
    return m_settings.security == ImapServerSettings::Security::None && isLoopbackHost(m_settings.host);
}

// Every sign-in calls this before it sends anything, so a refusal leaves no user name or password
// on the wire.
void ImapConnection::requireEncryption() const
{
    if (!isEncrypted() && !plainAllowed())
        throw ImapNotEncryptedError(QStringLiteral("refused to sign in to %1 without TLS").arg(m_settings.host));
}

// Ready for commands: connected, past the greeting, and neither told BYE nor marked broken. It
// doesn't say whether the user is signed in.
bool ImapConnection::isChannelActive() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_byeReceived && !m_broken
           && m_greeted;
}

// Wider than isChannelActive: it is also true while the socket is still looking up the host,
// connecting or closing.
bool ImapConnection::holdsSocket() const
{
    return m_socket && m_socket->state() != QAbstractSocket::UnconnectedState;
}

// Gives A1, A2 and so on. makeSocket leaves the counter alone, so a tag isn't used again after a
// reconnect on the same object.
QByteArray ImapConnection::nextTag()
{
    return "A" + QByteArray::number(++m_tagCounter);
}

// Replaces the socket and resets everything that belongs to one connection. The sign-in data, the
// capabilities asked for with ENABLE and the tag counter are kept, as a reconnect needs them.
void ImapConnection::makeSocket()
{
    if (m_socket) {
        // Disconnected first, so that the old socket's end isn't taken for the loss of the new
        // connection. It is deleted later, not here, because this may run below one of its own
        // signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.release()->deleteLater();
    }
    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration conf = m_socket->sslConfiguration();
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    // The configured certificates are added to the system's, not put in their place, so ordinary
    // certificates go on working.
    if (!m_settings.trustedCertificates.isEmpty()) {
        auto cas = conf.caCertificates();
        cas += m_settings.trustedCertificates;
        conf.setCaCertificates(cas);
    }
    // Verification is left out only for a server on this machine (a local bridge or test server).
    const bool verify = m_settings.verifyCertificates || !isLoopbackHost(m_settings.host);
    conf.setPeerVerifyMode(verify ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    m_socket->setSslConfiguration(conf);
    // The name the certificate has to match, set here so that it also holds for a handshake
    // started later by STARTTLS.
    m_socket->setPeerVerifyName(m_settings.host);
    connect(m_socket.get(), &QSslSocket::readyRead, this, &ImapConnection::onReadyRead);
    connect(m_socket.get(), &QSslSocket::disconnected, this, &ImapConnection::onDisconnected);
    m_reader.clear();
    m_greeted = false;
    m_authenticated = false;
    m_byeReceived = false;
    m_broken = false;
    m_byeText.clear();
    m_selected.reset();
    m_capabilities.clear();
}

QCoro::Task<void> ImapConnection::waitEncrypted(CancellationToken token)
{
    // Waits for the transport to be ready (connected, or encrypted for TLS).
    auto self = shared_from_this();
    // The handlers get only a weak reference, so a connected lambda doesn't keep the wait alive by
    // itself.
    auto wake = Wakeup::create();
    std::weak_ptr<Wakeup> weak = wake;
    auto errorText = std::make_shared<QString>();
    QSslSocket *s = m_socket.get();
    // Tells which signal means ready. For STARTTLS this runs twice: at first the mode is still
    // unencrypted and `connected` counts; after startClientEncryption the mode has changed and
    // `encrypted` counts.
    const bool tls = m_settings.security == ImapServerSettings::Security::Tls || s->isEncrypted()
                     || s->mode() != QSslSocket::UnencryptedMode;
    auto ready = [weak] {
        if (auto w = weak.lock())
            w->wake();
    };
    // The handlers share nothing with this frame but `errorText` and are
    // disconnected before it ends.
    QList<QMetaObject::Connection> links;
    if (tls)
        links << connect(s, &QSslSocket::encrypted, wake->context(), ready);
    else
        links << connect(s, &QSslSocket::connected, wake->context(), ready);
    // Only notes the reason. The errors aren't ignored on the socket, so Qt ends the handshake and
    // errorOccurred follows, which does the waking.
    links << connect(s, &QSslSocket::sslErrors, wake->context(), [errorText](const QList<QSslError> &errors) {
        QStringList t;
        for (const auto &e : errors)
            t << e.errorString();
        *errorText = QStringLiteral("certificate verify failed: ") + t.join(QStringLiteral("; "));
    });
    const QString host = m_settings.host;
    links << connect(s, &QSslSocket::errorOccurred, wake->context(),
                     [errorText, s, weak, host](QAbstractSocket::SocketError e) {
                         // A certificate text noted before is more exact than the general
                         // handshake error that comes after it, so it is kept.
                         if (errorText->isEmpty())
                             *errorText = socketErrorText(e, s->errorString(), host);
                         // Failure shares the Cancelled reason with real cancellation; the code
                         // after the wait tells them apart by asking the token.
                         if (auto w = weak.lock())
                             w->wake(Wakeup::Reason::Cancelled);
                     });
    wake->armTimeout(m_settings.connectTimeout);
    CancellationSource cancel(token);
    wake->armCancellation(cancel.token());
    const auto reason = co_await wake->wait();
    // Disconnected on every path, before the aborts below, so that an abort doesn't call these
    // handlers again.
    for (const auto &l : links)
        QObject::disconnect(l);
    if (reason == Wakeup::Reason::Signalled)
        co_return;
    if (reason == Wakeup::Reason::TimedOut) {
        s->abort();
        throw ImapConnectionError(QStringLiteral("Connect timeout: no connection to %1 within %2 s")
                                      .arg(m_settings.host)
                                      .arg(m_settings.connectTimeout.count() / 1000));
    }
    // Only the caller's own cancellation becomes CancelledError; the same wake reason without it
    // is a socket failure and is reported below with its text.
    if (token.isCancelled()) {
        s->abort();
        throw CancelledError();
    }
    s->abort();
    throw ImapConnectionError(errorText->isEmpty() ? QStringLiteral("connection failed") : *errorText);
}

// Takes the connection from nothing to a greeted one with known capabilities, in this order:
// transport, greeting, STARTTLS if asked for, CAPABILITY. It doesn't sign in; that is left to
// login, authenticateXOAuth2 or signIn.
QCoro::Task<void> ImapConnection::connectToServer(CancellationToken token)
{
    auto self = shared_from_this();
    co_await m_queue.run(
        [&]() -> QCoro::Task<void> {
            // Checked before a socket is made, so no name lookup or connection happens for a
            // refused setup.
            if (m_settings.security == ImapServerSettings::Security::None && !isLoopbackHost(m_settings.host))
                throw ImapNotEncryptedError(
                    QStringLiteral("refused to connect to %1 without encryption").arg(m_settings.host));
            makeSocket();
            if (m_settings.security == ImapServerSettings::Security::Tls)
                m_socket->connectToHostEncrypted(m_settings.host, m_settings.port);
            else
                m_socket->connectToHost(m_settings.host, m_settings.port);
            try {
                co_await waitEncrypted(token);
                co_await greeting(token);
                if (m_settings.security == ImapServerSettings::Security::StartTls)
                    co_await startTls(token);
                // A greeting may already carry the capabilities, which saves this command. After
                // STARTTLS the list has been cleared, and it has to be asked for again over the
                // encrypted channel.
                if (m_capabilities.isEmpty() || m_settings.security == ImapServerSettings::Security::StartTls) {
                    ImapCommand cmd(QStringLiteral("CAPABILITY"));
                    cmd.raw("CAPABILITY");
                    // Called directly because this code already runs as a job of m_queue; execute
                    // would enter the queue again from within it.
                    co_await executeNow(std::move(cmd), token, {}, {});
                }
            } catch (...) {
                // Half set up is not set up: nothing may go over this socket
                // (above all no password after a failed STARTTLS).
                if (m_socket)
                    m_socket->abort();
                throw;
            }
        },
        token);
}

// Waits for the server's first line through a Pending of its own that isn't in m_inflight, since a
// greeting has no tag. While m_greetingWaiter is set, handleResponse and handleFrame send untagged
// answers and read errors to it.
QCoro::Task<void> ImapConnection::greeting(CancellationToken token)
{
    auto p = std::make_shared<Pending>();
    p->name = QStringLiteral("greeting");
    // Set before onReadyRead is called below, so that a greeting which is already there finds its
    // waiter.
    m_greetingWaiter = p;
    p->done->armTimeout(m_settings.connectTimeout);
    p->done->armCancellation(token);
    // The greeting may already be buffered.
    onReadyRead();
    const auto reason = co_await p->done->wait();
    m_greetingWaiter.reset();
    if (reason == Wakeup::Reason::TimedOut) {
        m_socket->abort();
        throw ImapConnectionError(QStringLiteral("Response timeout: %1 sent no greeting").arg(m_settings.host));
    }
    if (reason == Wakeup::Reason::Cancelled) {
        m_socket->abort();
        throw CancelledError();
    }
    // A connection lost during the wait also ends here, as failAll puts its error into the
    // greeting waiter.
    if (p->error)
        std::rethrow_exception(p->error);
    const ImapResponse &g = *p->tagged;
    if (g.status == ImapResponse::Status::Bye) {
        m_socket->abort();
        throw ImapConnectionError(QStringLiteral("the server refused the connection: %1").arg(g.text));
    }
    m_greeted = true;
    m_greetingText = g.text;
    // PREAUTH means the server regards the session as signed in, so signIn will return without
    // sending credentials.
    if (g.status == ImapResponse::Status::PreAuth)
        m_authenticated = true;
}

// Moves a plain connection to TLS. Nothing learned in the clear is kept, and when the server
// doesn't offer STARTTLS the connection is closed, not used unencrypted.
QCoro::Task<void> ImapConnection::startTls(CancellationToken token)
{
    if (m_capabilities.isEmpty()) {
        ImapCommand cmd(QStringLiteral("CAPABILITY"));
        cmd.raw("CAPABILITY");
        co_await executeNow(std::move(cmd), token, {}, {});
    }
    if (!hasCapability("STARTTLS")) {
        m_socket->abort();
        throw ImapNotSupportedError(QStringLiteral("STARTTLS"));
    }
    ImapCommand cmd(QStringLiteral("STARTTLS"));
    cmd.raw("STARTTLS");
    // Makes handleResponse stop the reading as soon as the tagged answer is in. Whatever the
    // server sent behind it then stays in the reader or the socket, where the check below can find
    // it.
    m_pauseAfterTagged = true;
    std::optional<QString> refused;
    try {
        co_await executeNow(std::move(cmd), token, {}, {});
    } catch (const ImapCommandFailedError &e) {
        // Held back until the pause flags are reset, then reported as a connection error, so the
        // caller sees a failed connect and not a failed command.
        refused = e.userMessage();
    } catch (...) {
        m_pauseAfterTagged = m_readingPaused = false;
        throw;
    }
    m_pauseAfterTagged = m_readingPaused = false;
    if (refused)
        throw ImapConnectionError(*refused);
    // Anything the server sent behind its answer came in the clear and must
    // not be read as if it had come over TLS.
    if (m_reader.buffered() > 0 || m_socket->bytesAvailable() > 0) {
        m_socket->abort();
        throw ImapConnectionError(QStringLiteral("the server sent data before the TLS handshake"));
    }
    // The old list came before encryption and could have been altered on the way, so
    // connectToServer asks for a new one.
    m_capabilities.clear();
    m_socket->startClientEncryption();
    co_await waitEncrypted(token);
}

// Drains the socket and hands complete frames on one by one. It also runs without a signal, from
// greeting, and returns at once while reading is paused, leaving the bytes in the socket.
void ImapConnection::onReadyRead()
{
    if (!m_socket)
        return;
    // Handling a frame can call outside code that drops the last reference to this object. The
    // copy outlives it, and the flag, cleared by the destructor, tells the loop below not to touch
    // any member.
    auto alive = m_alive;
    if (m_readingPaused)
        return;
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray chunk = m_socket->readAll();
        if (m_wireTap)
            m_wireTap(chunk);
        m_reader.append(chunk);
        while (true) {
            std::optional<ImapResponseReader::Frame> frame;
            try {
                frame = m_reader.next();
            } catch (const ImapDecodingError &) {
                // An error from the reader means the borders between answers are lost, so nothing
                // after it can be matched to a command. All waiting commands fail and the socket
                // is dropped. An unreadable single frame is milder and goes to handleFrame.
                m_broken = true;
                failAll(std::current_exception());
                m_socket->abort();
                return;
            }
            if (!frame)
                break;
            handleFrame(*frame);
            // The aliveness test must come first, because the other tests read members.
            if (!*alive || !m_socket || m_readingPaused || m_socket->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }
}

// Parses one frame, or finds out whom to tell when it is too large or can't be read. In that case
// only the command it belongs to fails and the connection goes on, since the reader still knows
// where the next answer starts.
void ImapConnection::handleFrame(ImapResponseReader::Frame &frame)
{
    std::exception_ptr error;
    if (frame.oversize) {
        qCWarning(lcNetwork) << "imap:" << m_name << "dropped an answer over" << m_reader.limit() << "bytes";
        error = std::make_exception_ptr(ImapResponseTooLargeError(m_reader.limit()));
    } else {
        try {
            ImapResponse r = ImapParser::parse(frame.bytes);
            handleResponse(r);
            return;
        } catch (const ImapDecodingError &e) {
            qCWarning(lcNetwork) << "imap:" << m_name << "could not read an answer:" << e.detail();
            error = std::current_exception();
        }
    }
    // Even when the rest can't be parsed, the tag at the front shows which command is meant.
    const QByteArray tag = ImapParser::tagOf(frame.bytes);
    if (m_greetingWaiter) {
        m_greetingWaiter->error = error;
        m_greetingWaiter->finish();
        return;
    }
    std::shared_ptr<Pending> target;
    // Untagged and continuation answers name no command, so the one at the head of the queue is
    // held responsible.
    if (tag == "*" || tag == "+" || tag.isEmpty()) {
        if (!m_inflight.empty())
            target = m_inflight.front();
    } else {
        for (auto it = m_inflight.begin(); it != m_inflight.end(); ++it) {
            if ((*it)->tag == tag) {
                target = *it;
                // An unreadable tagged answer still closes its command, so the entry goes; no
                // other answer for this tag is expected.
                m_inflight.erase(it);
                break;
            }
        }
    }
    if (target && !target->abandoned) {
        target->error = error;
        // It stays listed (when untagged) so that its own tagged answer is still recognised and dropped.
        target->abandoned = true;
        target->finish();
    }
    // The list or its abandoned entries may have changed, so the size limits are worked out again
    // for what is left.
    updateLimit();
}

// Picks out what matters whatever command is running. Every parsed response passes through here
// first, so a capability list is taken from a greeting, a sign-in answer or a CAPABILITY answer
// alike.
void ImapConnection::noteCodes(const ImapResponse &r)
{
    if (r.code == "CAPABILITY") {
        // Replaces the whole list, as the server announces a complete one. The arguments
        // "IMAP4rev1 Idle" become IMAP4REV1 and IDLE; empty pieces from double spaces are skipped.
        m_capabilities.clear();
        for (const auto &c : r.codeArgs.split(' '))
            if (!c.isEmpty())
                m_capabilities.append(c.toUpper());
    }
    if (r.data == ImapResponse::Data::Capability)
        m_capabilities = r.capabilities;
    if (r.code == "ALERT")
        qCInfo(lcNetwork).noquote() << "imap: alert from the server:" << r.text;
}

// Routes one parsed response: a continuation to a command that expects it, an untagged one to the
// greeting, the head of the queue or the listener, a tagged one to the command with that tag.
void ImapConnection::handleResponse(ImapResponse &r)
{
    noteCodes(r);
    if (r.kind == ImapResponse::Kind::Continuation) {
        // Searched from the newest, because the last command written is the one that can still
        // have something to send. A continuation nobody expects is ignored.
        for (auto it = m_inflight.rbegin(); it != m_inflight.rend(); ++it) {
            auto p = *it;
            if (p->abandoned)
                continue;
            if (p->onContinuation) {
                p->onContinuation(r, *this);
                return;
            }
            if (p->waitingContinuation && p->cont) {
                // Cleared before waking, so that a second "+" isn't taken as the go-ahead for the
                // same literal.
                p->waitingContinuation = false;
                p->cont->wake();
                return;
            }
        }
        return;
    }
    if (r.kind == ImapResponse::Kind::Untagged) {
        if (m_greetingWaiter) {
            // Only OK, PREAUTH and BYE can open a session; other untagged lines are dropped and
            // the wait goes on.
            if (r.status == ImapResponse::Status::Ok || r.status == ImapResponse::Status::PreAuth
                || r.status == ImapResponse::Status::Bye) {
                m_greetingWaiter->tagged = std::move(r);
                m_greetingWaiter->finish();
            }
            return;
        }
        if (r.status == ImapResponse::Status::Bye) {
            m_byeReceived = true;
            m_byeText = r.text;
            // A BYE is the normal first half of the answer to LOGOUT, so it is collected like any
            // other line there; at other times it ends the connection.
            const bool loggingOut = !m_inflight.empty() && m_inflight.front()->name == QLatin1String("LOGOUT");
            if (!loggingOut) {
                closeAfterBye(r);
                return;
            }
        }
        // Untagged answers go to the oldest command. With pipelining, one command may therefore
        // collect lines that belong to a later one, which fetchParts allows for by reading all
        // replies together.
        if (!m_inflight.empty()) {
            auto &p = m_inflight.front();
            // A command nobody waits for still gathers its lines, but only up to 65536 of them, so
            // a long answer can't fill the memory without end.
            if (p->abandoned) {
                // Kept: if the server skipped the abandoned command, this belongs to the next one.
                if (p->untagged.size() < 65536)
                    p->untagged.push_back(std::move(r));
                return;
            }
            if (p->onUntagged)
                p->onUntagged(r);
            else
                p->untagged.push_back(std::move(r));
            return;
        }
        // No command is running, so the server speaks on its own account and the news goes
        // straight to the listener.
        if (auto e = eventFor(r, selectedName()))
            deliver({std::move(*e)});
        return;
    }
    // Tagged.
    for (auto it = m_inflight.begin(); it != m_inflight.end(); ++it) {
        if ((*it)->tag == r.tag) {
            auto p = *it;
            std::vector<ImapResponse> skipped;
            // With A5 abandoned and A6 waiting, a tagged A6 shows that A5 was passed over: A5 is
            // dropped, and the lines it gathered at the head are handed to A6.
            if (!p->abandoned && it != m_inflight.begin()) {
                // Abandoned commands ahead of this one will get no answer now; what
                // arrived while they headed the queue was this command's.
                std::deque<std::shared_ptr<Pending>> kept;
                bool before = true;
                for (auto &q : m_inflight) {
                    // Turns false at this command and stays so; abandoned commands behind it are
                    // kept, since their answers can still come.
                    before = before && q != p;
                    if (before && q->abandoned) {
                        for (auto &u : q->untagged)
                            skipped.push_back(std::move(u));
                        continue;
                    }
                    kept.push_back(std::move(q));
                }
                m_inflight = std::move(kept);
                // Assigning the new queue made the old iterator invalid, so the position is looked
                // up again before the erase.
                it = std::find(m_inflight.begin(), m_inflight.end(), p);
            }
            m_inflight.erase(it);
            if (!skipped.empty()) {
                if (p->onUntagged) {
                    // Replayed before finish() is called, so the callback has seen all lines by
                    // the time the waiter goes on.
                    for (auto &u : skipped)
                        p->onUntagged(u);
                } else {
                    // The inherited lines arrived earlier, so they go in front and the order of
                    // arrival is kept.
                    for (auto &u : p->untagged)
                        skipped.push_back(std::move(u));
                    p->untagged = std::move(skipped);
                }
            }
            if (!p->abandoned) {
                p->tagged = std::move(r);
                p->finish();
            } else {
                // Nobody waits for this answer any more; what it reported still happened.
                deliver(readEvents(p->untagged, selectedName()));
                p->untagged.clear();
            }
            // Set during STARTTLS; onReadyRead checks it after each frame and stops before it
            // touches the next one.
            if (m_pauseAfterTagged)
                m_readingPaused = true;
            updateLimit();
            return;
        }
    }
    qCDebug(lcNetwork) << "imap:" << m_name << "an answer for an unknown tag" << r.tag;
}

// Ends the connection after an unexpected BYE. The response goes first to the running command's
// callback if it has one, otherwise to the listener as an event, and then everything waiting
// fails.
void ImapConnection::closeAfterBye(ImapResponse &r)
{
    // The server is leaving; waiting commands fail now with its words
    // rather than at their time limit if it leaves the socket open.
    const QString text = r.text;
    if (!m_inflight.empty() && !m_inflight.front()->abandoned && m_inflight.front()->onUntagged)
        m_inflight.front()->onUntagged(r);
    else if (auto e = eventFor(r, selectedName()))
        deliver({std::move(*e)});
    qCInfo(lcNetwork).noquote() << "imap:" << m_name << "the server said BYE";
    // Set before the waiters are woken, so that one which tries again at once is refused by
    // executeNow.
    m_broken = true;
    failAll(std::make_exception_ptr(ImapConnectionError(
        QStringLiteral("The network connection was lost: the server said BYE: %1").arg(text))));
    if (m_socket)
        m_socket->abort();
}

// Passes events to the listener in order; without a listener they are dropped.
void ImapConnection::deliver(std::vector<ImapEvent> events)
{
    if (events.empty() || !m_listener)
        return;
    // Held: the listener may replace itself.
    const auto listener = m_listener;
    for (const auto &e : events)
        listener(e);
}

// Fails everything in flight, quoting the BYE text if there was one, and forgets the state that
// ended with the connection. closed() comes last, so its receivers already see the object signed
// out and without a mailbox.
void ImapConnection::onDisconnected()
{
    const QString why = m_byeReceived ? QStringLiteral("The network connection was lost: the server said BYE: %1").arg(m_byeText)
                                      : QStringLiteral("The network connection was lost");
    failAll(std::make_exception_ptr(ImapConnectionError(why)));
    m_authenticated = false;
    m_selected.reset();
    emit closed();
}

// Gives one error to every command still waited for, and to the greeting if that is pending. With
// nothing waiting it does nothing, so calling it twice does no harm.
void ImapConnection::failAll(std::exception_ptr error)
{
    // The list is emptied first, so that code woken below can add a new command without getting
    // into this loop.
    auto all = std::move(m_inflight);
    m_inflight.clear();
    for (auto &p : all) {
        if (!p->abandoned) {
            p->error = error;
            // Marked as well as failed, so that any code still holding the entry treats it as
            // finished.
            p->abandoned = true;
            p->finish();
        }
    }
    if (m_greetingWaiter) {
        m_greetingWaiter->error = error;
        m_greetingWaiter->finish();
    }
}

// Sets what the reader accepts from the commands in flight; call it whenever m_inflight changes.
// The largest limit wins, as the next answer may be for any of them: with a default of 1 MiB and
// commands allowing 2 and 5 MiB, the limit is 5 MiB.
void ImapConnection::updateLimit()
{
    qint64 limit = m_settings.responseLimit;
    // Untagged answers name no command: the size bounds them only when every
    // command in flight knows its message's.
    std::optional<quint64> size;
    // Message sizes of 40000 and 90000 give a bound of 90000, but one command without a size
    // removes the bound altogether, and so does an empty queue.
    bool sized = !m_inflight.empty();
    for (const auto &p : m_inflight) {
        limit = std::max(limit, p->limit);
        if (!p->messageSize)
            sized = false;
        else
            size = std::max(size.value_or(0), *p->messageSize);
    }
    m_reader.setLimit(limit);
    m_reader.setMessageSize(sized ? size : std::nullopt);
}

// Tells whether a literal may follow its length at once, without waiting for "+". LITERAL+ allows
// that for any size, LITERAL- only up to 4096 bytes; without either the server has to be asked
// each time.
bool ImapConnection::useNonSynchronizingLiteral(qsizetype size) const
{
    return hasCapability("LITERAL+") || (hasCapability("LITERAL-") && size <= 4096);
}

void ImapConnection::writeLine(const QByteArray &line)
{
    writeOut(line + "\r\n");
}

// Flushed right away so that the bytes don't wait in Qt's buffer for the event loop. Without a
// socket the data is dropped; callers check the connection beforehand.
void ImapConnection::writeOut(const QByteArray &bytes)
{
    if (!m_socket)
        return;
    m_socket->write(bytes);
    m_socket->flush();
}

// Registers a command but writes nothing. The entry has to be in m_inflight, and the reader's
// limits raised, before the first byte goes out, or a quick answer would find no owner.
std::shared_ptr<ImapConnection::Pending> ImapConnection::send(
    ImapCommand &command, std::function<void(ImapResponse &)> onUntagged,
    std::function<void(const ImapResponse &, ImapConnection &)> onContinuation)
{
    auto p = std::make_shared<Pending>();
    p->tag = nextTag();
    p->name = command.name();
    p->onUntagged = std::move(onUntagged);
    p->onContinuation = std::move(onContinuation);
    p->limit = command.responseLimit;
    p->messageSize = command.messageSize;
    m_inflight.push_back(p);
    updateLimit();
    // Arguments stay out of the log: they hold folder names, search words and credentials.
    qCDebug(lcNetwork).noquote() << "imap:" << m_name << p->tag << command.name();
    return p;
}

// Waits for the end of a sent command and returns the reply only for OK; everything else becomes
// an exception. On success the caller must deliver the events in the reply itself, as run does,
// because only the caller knows which lines are its result.
QCoro::Task<ImapReply> ImapConnection::awaitReply(std::shared_ptr<Pending> p, std::chrono::milliseconds limit,
                                                  CancellationToken token, bool allowNo)
{
    Q_UNUSED(allowNo);
    p->done->armTimeout(limit);
    p->done->armCancellation(token);
    const auto reason = co_await p->done->wait();
    if (reason == Wakeup::Reason::TimedOut || reason == Wakeup::Reason::Cancelled) {
        // The entry stays in m_inflight, since the server may still answer. What was reported so
        // far did happen in the mailbox, so it is passed on as events, then cleared so that it
        // isn't delivered again with a late tagged answer.
        p->abandoned = true;
        deliver(readEvents(p->untagged, selectedName()));
        p->untagged.clear();
        if (reason == Wakeup::Reason::TimedOut) {
            qCInfo(lcNetwork).noquote() << "imap:" << m_name << p->name << "got no answer in time";
            throw ImapTimeoutError(p->name);
        }
        throw CancelledError();
    }
    if (p->error)
        std::rethrow_exception(p->error);
    // Woken with neither an answer nor an error, there is nothing to report but a lost connection.
    if (!p->tagged)
        throw ImapConnectionError(QStringLiteral("The network connection was lost"));
    ImapReply reply{std::move(p->untagged), std::move(*p->tagged)};
    if (reply.tagged.status != ImapResponse::Status::Ok) {
        // A refused command may still bring news, such as new messages, which would be lost with
        // the exception.
        deliver(readEvents(reply.untagged, selectedName()));
        throw ImapCommandFailedError(p->name,
                                     reply.tagged.status == ImapResponse::Status::No ? ImapCommandFailedError::Status::No
                                                                                     : ImapCommandFailedError::Status::Bad,
                                     QString::fromLatin1(reply.tagged.code), reply.tagged.text);
    }
    co_return reply;
}

// Sends one command and waits for its answer without entering m_queue. Use it only from a job
// already running there, as connectToServer and startTls do; others go through execute.
QCoro::Task<ImapReply> ImapConnection::executeNow(
    ImapCommand command, CancellationToken token, std::function<void(ImapResponse &)> onUntagged,
    std::function<void(const ImapResponse &, ImapConnection &)> onContinuation)
{
    auto self = shared_from_this();
    token.throwIfCancelled();
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_broken)
        throw ImapConnectionError(m_byeReceived ? QStringLiteral("The network connection was lost: the server said BYE: %1").arg(m_byeText)
                                                : QStringLiteral("The network connection was lost (not connected)"));
    // One deadline covers all literal waits and the final answer, so a command with several
    // literals gets no more time than one without.
    QDeadlineTimer deadline(command.timeout.value_or(m_settings.commandTimeout));
    auto p = send(command, std::move(onUntagged), std::move(onContinuation));
    QByteArray out = p->tag + ' ';
    for (const auto &piece : command.pieces()) {
        if (!piece.literal) {
            out += piece.bytes;
            continue;
        }
        // A five-byte literal goes out as "{5+}" with its bytes right behind it when the server
        // allows that. Otherwise "{5}" ends the write, and the bytes follow only after the
        // server's "+".
        if (useNonSynchronizingLiteral(piece.bytes.size())) {
            out += '{' + QByteArray::number(piece.bytes.size()) + "+}\r\n";
            out += piece.bytes;
            continue;
        }
        out += '{' + QByteArray::number(piece.bytes.size()) + "}\r\n";
        // Waiting before the write: the flush may take the go-ahead in at once.
        p->cont = Wakeup::create();
        p->waitingContinuation = true;
        p->cont->armTimeout(remaining(deadline));
        p->cont->armCancellation(token);
        writeOut(out);
        out.clear();
        const auto reason = co_await p->cont->wait();
        p->waitingContinuation = false;
        // Looked at before the wake reason, because finish() wakes this wait too. The literal must
        // then not be sent, or the server would read its bytes as new commands.
        if (p->tagged || p->error)
            break; // refused: the tagged answer ends it below
        if (reason != Wakeup::Reason::Signalled) {
            // The server waits for literal bytes we will not send: the stream can't be resynchronised.
            p->abandoned = true;
            m_broken = true;
            m_socket->abort();
            if (reason == Wakeup::Reason::Cancelled)
                throw CancelledError();
            throw ImapTimeoutError(p->name);
        }
        out += piece.bytes;
    }
    // The closing line end is left out if the command has already been answered, as it would reach
    // the server as an empty command.
    if (!p->tagged && !p->error) {
        out += "\r\n";
        writeOut(out);
    }
    co_return co_await awaitReply(p, remaining(deadline), token);
}

// The ordinary way to send a command: it runs executeNow as a job of m_queue. Events in the reply
// aren't delivered here. The lambda may capture by reference because this coroutine's frame lives
// until the job is done.
QCoro::Task<ImapReply> ImapConnection::execute(ImapCommand command, CancellationToken token,
                                               std::function<void(ImapResponse &)> onUntagged,
                                               std::function<void(const ImapResponse &, ImapConnection &)> onContinuation)
{
    auto self = shared_from_this();
    co_return co_await m_queue.run(
        [&]() -> QCoro::Task<ImapReply> {
            return executeNow(std::move(command), token, std::move(onUntagged), std::move(onContinuation));
        },
        token);
}

// For commands whose untagged lines are news for the listener. Those with a result of their own
// use execute and let a read function separate the result from the events.
QCoro::Task<ImapReply> ImapConnection::run(ImapCommand command, CancellationToken token)
{
    auto self = shared_from_this();
    auto reply = co_await execute(std::move(command), token);
    deliver(readEvents(reply.untagged, selectedName()));
    co_return reply;
}

// Sends several commands in one write and collects the replies in the same order. `limit` covers
// the whole batch, not each command. Literals can't be used here, as nothing waits for a go-ahead.
QCoro::Task<std::vector<ImapReply>> ImapConnection::executePipelined(std::vector<ImapCommand> commands,
                                                                     std::chrono::milliseconds limit,
                                                                     CancellationToken token)
{
    auto self = shared_from_this();
    co_return co_await m_queue.run(
        [&]() -> QCoro::Task<std::vector<ImapReply>> {
            token.throwIfCancelled();
            if (!isChannelActive())
                throw ImapConnectionError(QStringLiteral("The network connection was lost (not connected)"));
            QDeadlineTimer deadline(limit);
            std::vector<std::shared_ptr<Pending>> pending;
            QByteArray out;
            for (auto &c : commands) {
                // All commands are registered before the one write below, so every answer finds
                // its entry.
                auto p = send(c, {}, {});
                out += p->tag + ' ';
                for (const auto &piece : c.pieces())
                    out += piece.bytes; // pipelined commands carry no literals
                out += "\r\n";
                pending.push_back(p);
            }
            writeOut(out);
            std::vector<ImapReply> replies;
            for (size_t i = 0; i < pending.size(); ++i) {
                try {
                    replies.push_back(co_await awaitReply(pending[i], remaining(deadline), token));
                } catch (...) {
                    // One failure ends the batch. The later commands have already been sent, so
                    // they stay listed as abandoned and their answers are still recognised.
                    for (size_t k = i + 1; k < pending.size(); ++k)
                        pending[k]->abandoned = true;
                    throw;
                }
            }
            co_return replies;
        },
        token);
}

// ---- session commands

QCoro::Task<QList<std::pair<QString, QString>>> ImapConnection::identify(ImapIdentification id, CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("ID"));
    cmd.raw("ID");
    if (id.isEmpty()) {
        cmd.raw("NIL");
    } else {
        cmd.raw("(");
        for (const auto &[k, v] : id) {
            cmd.quoted(k.toUtf8());
            if (v)
                cmd.quoted(v->toUtf8());
            else
                cmd.raw("NIL");
        }
        cmd.raw(")");
    }
    auto reply = co_await execute(std::move(cmd), token);
    auto out = readId(reply.untagged);
    deliver(readEvents(reply.untagged, selectedName()));
    co_return out;
}

// Signs in with a password. The order matters: encryption is checked first, the identification
// goes out before the credentials, and the credentials are stored for later reconnects only once
// the server has accepted them.
QCoro::Task<void> ImapConnection::login(QString user, QString password, CancellationToken token)
{
    auto self = shared_from_this();
    requireEncryption();
    if (m_identification && hasCapability("ID"))
        co_await identify(*m_identification, token);
    ImapCommand cmd(QStringLiteral("LOGIN"));
    cmd.raw("LOGIN").quoted(user.toUtf8()).quoted(password.toUtf8());
    // Hides the arguments when the command is written as text for the log.
    cmd.setSecret(true);
    try {
        co_await run(std::move(cmd), token);
    } catch (const ImapCommandFailedError &e) {
        // A refusal becomes its own error type, with the server's words when it gave any. Timeouts
        // and lost connections pass through, so they aren't mistaken for a wrong password.
        throw ImapLoginFailedError(e.serverText().isEmpty() ? e.userMessage() : e.serverText());
    }
    m_authenticated = true;
    m_auth->method = ImapAuthentication::Method::Login;
    m_auth->user = user;
    m_auth->password = password;
    // Servers often announce a new list with the sign-in answer, which noteCodes has then stored;
    // it is asked for only when the known list is empty or lacks the basic entry.
    if (m_capabilities.isEmpty() || !hasCapability("IMAP4REV1"))
        co_await refreshCapabilities(token);
}

// Signs in with an access token. The token itself isn't stored in m_auth, only the method and the
// user; signIn gets a token from tokenSource when it needs one.
QCoro::Task<void> ImapConnection::authenticateXOAuth2(QString user, QString accessToken, CancellationToken token)
{
    auto self = shared_from_this();
    requireEncryption();
    if (m_identification && hasCapability("ID"))
        co_await identify(*m_identification, token);
    // The literals are split after "\x01" on purpose: in one piece, the "a" of "auth" would be
    // read as another hex digit of the escape.
    const QByteArray payload =
        ("user=" + user.toUtf8() + "\x01" + "auth=Bearer " + accessToken.toUtf8() + "\x01\x01").toBase64();
    const bool initial = hasCapability("SASL-IR");
    ImapCommand cmd(QStringLiteral("AUTHENTICATE"));
    cmd.raw("AUTHENTICATE XOAUTH2");
    if (initial)
        cmd.raw(payload);
    cmd.setSecret(true);
    // Starts as true when the payload goes out with the command. A "+" is then already the error
    // challenge and not a request for the payload. It is shared because the callback can outlive
    // this frame's locals.
    auto sent = std::make_shared<bool>(initial);
    // Named, not a temporary: g++ 12 destroys temporaries in co_await expressions twice.
    std::function<void(const ImapResponse &, ImapConnection &)> onContinuation =
        [sent, payload](const ImapResponse &, ImapConnection &c) {
            if (!*sent) {
                *sent = true;
                c.writeLine(payload);
            } else {
                // The server's error challenge: an empty answer lets it finish with NO.
                c.writeLine(QByteArray());
            }
        };
    std::function<void(ImapResponse &)> noUntagged;
    try {
        co_await execute(std::move(cmd), token, std::move(noUntagged), std::move(onContinuation));
    } catch (const ImapCommandFailedError &e) {
        throw ImapAuthenticationFailedError(e.serverText().isEmpty() ? e.userMessage() : e.serverText());
    }
    m_authenticated = true;
    if (m_auth->method != ImapAuthentication::Method::XOAuth2 || m_auth->user != user) {
        m_auth->method = ImapAuthentication::Method::XOAuth2;
        m_auth->user = user;
    }
    if (m_capabilities.isEmpty() || !hasCapability("IMAP4REV1"))
        co_await refreshCapabilities(token);
}

// Signs in with whatever m_auth remembers, and returns at once if the session is already signed
// in, for instance by PREAUTH. Without stored credentials it throws, so a first login has to be
// made through login or authenticateXOAuth2.
QCoro::Task<void> ImapConnection::signIn(CancellationToken token)
{
    auto self = shared_from_this();
    if (m_authenticated)
        co_return;
    const auto auth = m_auth;
    switch (auth->method) {
    case ImapAuthentication::Method::Login:
        co_await login(auth->user, auth->password, token);
        break;
    case ImapAuthentication::Method::XOAuth2: {
        if (!auth->tokenSource)
            throw ImapAuthenticationFailedError(QStringLiteral("no token source"));
        // Asked for at every sign-in, because an earlier token may have expired since.
        const QString accessToken = co_await auth->tokenSource();
        co_await authenticateXOAuth2(auth->user, accessToken, token);
        break;
    }
    case ImapAuthentication::Method::None:
        throw ImapConnectionError(QStringLiteral("no sign-in to use for a new connection"));
    }
    // ENABLE holds for one connection only, so what was asked for before is asked for again on the
    // new one.
    if (!m_enabled.isEmpty())
        co_await enable(m_enabled, token);
}

// Starts over with a new socket and the stored sign-in. No mailbox is selected afterwards, so the
// caller has to select again. A failed connect needs no clean-up here, as connectToServer aborts
// its own socket.
QCoro::Task<void> ImapConnection::reconnect(CancellationToken token)
{
    auto self = shared_from_this();
    disconnectFromServer();
    co_await connectToServer(token);
    std::exception_ptr refused;
    try {
        co_await signIn(token);
    } catch (...) {
        refused = std::current_exception();
    }
    if (refused) {
        // Left open, it would look usable and take commands it may not run.
        disconnectFromServer();
        std::rethrow_exception(refused);
    }
}

// Returns what the server confirmed, but remembers what was asked for, so signIn repeats the same
// request after a reconnect. A refused command throws before anything is remembered.
QCoro::Task<QByteArrayList> ImapConnection::enable(QByteArrayList capabilities, CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("ENABLE"));
    cmd.raw("ENABLE");
    for (const auto &c : capabilities)
        cmd.raw(c);
    auto reply = co_await run(std::move(cmd), token);
    const QByteArrayList enabled = readEnabled(reply.untagged);
    for (const auto &c : capabilities)
        if (!m_enabled.contains(c))
            m_enabled.append(c);
    co_return enabled;
}

// Has no result to read: noteCodes stores the new list while the answer comes in.
QCoro::Task<void> ImapConnection::refreshCapabilities(CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("CAPABILITY"));
    cmd.raw("CAPABILITY");
    co_await run(std::move(cmd), token);
}

// Gives the server an occasion to report changes, which run passes to the listener.
QCoro::Task<void> ImapConnection::noop(CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("NOOP"));
    cmd.raw("NOOP");
    co_await run(std::move(cmd), token);
}

// Says goodbye politely and then drops the socket; on an inactive connection it does nothing. The
// wait is at most ten seconds even when commands are normally given longer, so closing doesn't
// hang on a silent server.
QCoro::Task<void> ImapConnection::logout(CancellationToken token)
{
    auto self = shared_from_this();
    if (!isChannelActive())
        co_return;
    ImapCommand cmd(QStringLiteral("LOGOUT"));
    cmd.raw("LOGOUT");
    cmd.timeout = std::min<std::chrono::milliseconds>(m_settings.commandTimeout, 10s);
    try {
        co_await execute(std::move(cmd), token);
    } catch (const ImapConnectionError &) {
        // The server may close before its tagged OK.
    }
    disconnectFromServer();
}

// Drops the connection at once, without LOGOUT, and fails whatever is waiting. The sign-in data
// stays, so reconnect can be used afterwards.
void ImapConnection::disconnectFromServer()
{
    if (m_socket) {
        m_socket->abort();
        // Aborting an open socket already fails the commands through onDisconnected, and this call
        // then finds none. It counts when the socket was closed before and no signal comes.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            failAll(std::make_exception_ptr(ImapConnectionError(QStringLiteral("The network connection was closed"))));
    }
    m_authenticated = false;
    m_selected.reset();
}

// ---- mailbox commands

QCoro::Task<ImapSelectInfo> ImapConnection::select(QString mailbox, ImapSelectOptions options, CancellationToken token)
{
    auto self = shared_from_this();
    ImapCommand cmd(options.readOnly ? QStringLiteral("EXAMINE") : QStringLiteral("SELECT"));
    cmd.raw(options.readOnly ? "EXAMINE" : "SELECT").str(mailbox.toUtf8());
    if (options.qresync && hasCapability("QRESYNC")) {
        // A validity of 7, a mod-sequence of 900 and known UIDs 1 to 50 give "(QRESYNC (7 900
        // 1:50))". The UIDs are left out when there are none, as an empty set can't be written.
        QByteArray q = "(QRESYNC (" + QByteArray::number(options.qresync->uidValidity) + ' '
                       + QByteArray::number(options.qresync->modSeq);
        if (options.qresync->knownUids && !options.qresync->knownUids->isEmpty())
            q += ' ' + options.qresync->knownUids->toImapString();
        q += "))";
        cmd.raw(q);
    } else if (options.condStore && hasCapability("CONDSTORE")) {
        cmd.raw("(CONDSTORE)");
    }
    // Selecting closes the old mailbox even if the new one can't be opened, so m_selected is
    // cleared before sending and set only on success. The old name is kept for readSelect, which
    // can no longer get it from the member.
    const QString previous = selectedName();
    m_selected.reset();
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readSelect(reply.untagged, reply.tagged, options.readOnly, mailbox, previous);
    m_selected = mailbox;
    deliver(std::move(answer.events));
    ImapSelectInfo info = std::move(answer.value);
    if (!info.uidNext || !info.uidValidity) {
        // Some servers leave them out of SELECT, though they are required there.
        QByteArrayList items;
        if (!info.uidNext)
            items.append("UIDNEXT");
        if (!info.uidValidity)
            items.append("UIDVALIDITY");
        // Asks only for what is missing. If the server refuses this too, the selection still
        // stands and the value stays absent; a validity missing from a successful answer becomes
        // 0.
        try {
            const ImapStatus st = co_await status(mailbox, items, token);
            if (!info.uidNext)
                info.uidNext = st.uidNext;
            if (!info.uidValidity)
                info.uidValidity = st.uidValidity.value_or(0);
        } catch (const ImapCommandFailedError &) {
        }
    }
    co_return info;
}

// Leaves the mailbox, with CLOSE when UNSELECT isn't offered. CLOSE by the standard also removes
// messages marked \Deleted if the mailbox was opened for writing. The name is forgotten only after
// the server agreed.
QCoro::Task<void> ImapConnection::unselect(CancellationToken token)
{
    auto self = shared_from_this();
    ImapCommand cmd(hasCapability("UNSELECT") ? QStringLiteral("UNSELECT") : QStringLiteral("CLOSE"));
    cmd.raw(hasCapability("UNSELECT") ? "UNSELECT" : "CLOSE");
    co_await run(std::move(cmd), token);
    m_selected.reset();
}

// Lists mailboxes below `reference` that match `pattern`. Both are quoted even when empty, since
// LIST needs two arguments. Asking for special-use mailboxes without server support throws and
// doesn't fall back to the full list.
QCoro::Task<QList<ImapMailbox>> ImapConnection::list(QString reference, QString pattern, bool specialUseOnly,
                                                     CancellationToken token)
{
    auto self = shared_from_this();
    ImapCommand cmd(QStringLiteral("LIST"));
    cmd.raw("LIST");
    cmd.quoted(reference.toUtf8());
    cmd.quoted(pattern.toUtf8());
    if (specialUseOnly) {
        if (!hasCapability("SPECIAL-USE"))
            throw ImapNotSupportedError(QStringLiteral("SPECIAL-USE"));
        cmd.raw("RETURN (SPECIAL-USE)");
    }
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readList(reply.untagged, specialUseOnly, selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

QCoro::Task<ImapNamespaces> ImapConnection::namespaces(CancellationToken token)
{
    auto self = shared_from_this();
    if (!hasCapability("NAMESPACE"))
        throw ImapNotSupportedError(QStringLiteral("NAMESPACE"));
    ImapCommand cmd(QStringLiteral("NAMESPACE"));
    cmd.raw("NAMESPACE");
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readNamespace(reply.untagged, selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

// Asks for counters of a mailbox without selecting it. An empty `items` means the usual set, with
// HIGHESTMODSEQ added only under CONDSTORE, because a server without it would refuse the whole
// command.
QCoro::Task<ImapStatus> ImapConnection::status(QString mailbox, QByteArrayList items, CancellationToken token)
{
    auto self = shared_from_this();
    if (items.isEmpty()) {
        items = {"MESSAGES", "RECENT", "UNSEEN", "UIDNEXT", "UIDVALIDITY"};
        if (hasCapability("CONDSTORE"))
            items += "HIGHESTMODSEQ";
    }
    ImapCommand cmd(QStringLiteral("STATUS"));
    cmd.raw("STATUS").str(mailbox.toUtf8()).raw("(" + items.join(' ') + ")");
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readStatus(reply.untagged, mailbox.toUtf8(), selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

// ---- messages

// Section specifiers and header names are written into the command as they
// are: refuse anything that could end the line or leave ASCII.
static QByteArray wireText(const QString &text)
{
    // Passes only codes 0x20 to 0x7e, which keeps out CR and LF and makes the conversion to
    // Latin-1 below lossless.
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            throw ImapError(QStringLiteral("The request could not be sent."),
                            QStringLiteral("refused a section or header name with control or non-ASCII characters"));
    return text.toLatin1();
}

// Turns the request into the item list of a FETCH. Bodies and headers are asked for with PEEK, so
// that reading them doesn't mark the message as seen.
static QByteArray fetchItems(const ImapFetchRequest &q, bool uid)
{
    QByteArrayList items;
    // Asked for by name, so that each answer can be matched to the UID it was requested with.
    if (uid)
        items << "UID";
    if (q.envelope)
        items << "ENVELOPE";
    if (q.internalDate)
        items << "INTERNALDATE";
    if (q.flags)
        items << "FLAGS";
    if (q.size)
        items << "RFC822.SIZE";
    if (q.bodyStructure)
        items << "BODYSTRUCTURE";
    if (!q.headerFields.isEmpty()) {
        QByteArray h = "BODY.PEEK[HEADER.FIELDS (";
        QByteArrayList names;
        for (const auto &n : q.headerFields)
            names << wireText(n);
        h += names.join(' ') + ")]";
        items << h;
    }
    // An empty section gives "BODY.PEEK[]", the whole message. A section with "<" comes from
    // fetchPartial and brings its own closing bracket: "2]<100.500>" becomes
    // "BODY.PEEK[2]<100.500>".
    for (const auto &s : q.sections)
        items << "BODY.PEEK[" + wireText(s) + (s.contains(QLatin1Char('<')) ? "" : "]");
    if (q.modSeq)
        items << "MODSEQ";
    if (q.gmail)
        items << "X-GM-MSGID" << "X-GM-THRID" << "X-GM-LABELS";
    // FETCH needs at least one item, and this is a cheap one. With UIDs the list already holds
    // "UID" and this isn't reached.
    if (items.isEmpty())
        items << "FLAGS";
    return "(" + items.join(' ') + ")";
}

static ImapCommand makeFetch(const MessageIdentifierSet &set, const ImapFetchRequest &request,
                             const ImapServerSettings &settings)
{
    const bool uid = set.isUid();
    ImapCommand cmd(uid ? QStringLiteral("UID FETCH") : QStringLiteral("FETCH"));
    cmd.raw(uid ? "UID FETCH" : "FETCH").raw(set.toImapString()).raw(fetchItems(request, uid));
    // Limits the answer to messages changed after this mod-sequence: 900 gives "(CHANGEDSINCE
    // 900)". VANISHED is added only for UID sets, as it isn't allowed with sequence numbers.
    if (request.changedSince) {
        QByteArray m = "(CHANGEDSINCE " + QByteArray::number(*request.changedSince);
        if (request.vanished && uid)
            m += " VANISHED";
        cmd.raw(m + ")");
    }
    // Message information (no body sections) gets the short limit the listing is built around.
    cmd.timeout = request.timeout.value_or(request.sections.isEmpty() ? ImapConnection::InfoFetchTimeout
                                                                      : settings.commandTimeout);
    cmd.responseLimit = request.responseLimit.value_or(settings.responseLimit);
    return cmd;
}

// Fetches information about the messages in `set`. An empty set returns at once, since IMAP can't
// express one. A request for Gmail items on a server without them throws before sending.
QCoro::Task<std::vector<ImapMessageInfo>> ImapConnection::fetch(MessageIdentifierSet set, ImapFetchRequest request,
                                                                CancellationToken token)
{
    auto self = shared_from_this();
    if (set.isEmpty())
        co_return {};
    if (request.gmail && !hasCapability("X-GM-EXT-1"))
        throw ImapNotSupportedError(QStringLiteral("X-GM-EXT-1"));
    auto reply = co_await execute(makeFetch(set, request, m_settings), token);
    auto answer = readFetch(reply.untagged, set, selectedName());
    deliver(std::move(answer.events));
    co_return std::move(answer.value.messages);
}

// Like fetch, but returns the whole value that readFetch made and not just its messages. VANISHED
// is dropped without an error when the server lacks QRESYNC, so the caller can't count on being
// told of removed messages.
QCoro::Task<ImapConnection::FetchChanges> ImapConnection::fetchChanges(MessageIdentifierSet set,
                                                                       ImapFetchRequest request,
                                                                       CancellationToken token)
{
    auto self = shared_from_this();
    FetchChanges out;
    if (set.isEmpty())
        co_return out;
    if (request.vanished && !hasCapability("QRESYNC"))
        request.vanished = false;
    auto reply = co_await execute(makeFetch(set, request, m_settings), token);
    auto answer = readFetch(reply.untagged, set, selectedName());
    deliver(std::move(answer.events));
    out = std::move(answer.value);
    co_return out;
}

// Fetches one section for each pair in a single pipelined batch and groups the results by UID. A
// UID may come in several pairs; its sections then share one list. A UID the server sent nothing
// for has no entry.
QCoro::Task<QHash<quint32, ImapConnection::PartData>> ImapConnection::fetchParts(
    QList<std::pair<quint32, QString>> pairs, std::optional<std::chrono::milliseconds> limit, CancellationToken token,
    std::optional<qint64> responseLimit, QHash<quint32, quint64> messageSizes)
{
    auto self = shared_from_this();
    QHash<quint32, PartData> out;
    if (pairs.isEmpty())
        co_return out;
    std::vector<ImapCommand> commands;
    for (const auto &[uid, section] : pairs) {
        ImapCommand cmd(QStringLiteral("UID FETCH"));
        // wireText may throw here, before any command of the batch has been sent.
        cmd.raw("UID FETCH").raw(QByteArray::number(uid)).raw("(BODY.PEEK[" + wireText(section) + "])");
        cmd.responseLimit = responseLimit.value_or(m_settings.responseLimit);
        if (const auto size = messageSizes.constFind(uid); size != messageSizes.constEnd())
            cmd.messageSize = *size;
        commands.push_back(std::move(cmd));
    }
    // Sixty seconds for the first part and thirty for each further one, at most five minutes:
    // three parts get 120 s, nine get 300 s, and so does any larger number. A given limit replaces
    // this sum.
    const auto total = limit.value_or(std::min<std::chrono::milliseconds>(
        300s, 60s + 30s * (qsizetype(pairs.size()) - 1)));
    auto replies = co_await executePipelined(std::move(commands), total, token);
    // Servers may send every untagged answer before the first tagged one:
    // read them as one answer.
    std::vector<ImapResponse> untagged;
    MessageIdentifierSet asked(MessageIdentifierSet::Kind::Uid);
    for (const auto &[uid, section] : pairs)
        asked.insert(uid);
    for (auto &reply : replies)
        std::move(reply.untagged.begin(), reply.untagged.end(), std::back_inserter(untagged));
    auto answer = readFetch(untagged, asked, selectedName());
    deliver(std::move(answer.events));
    for (auto &m : answer.value.messages) {
        auto &list = out[*m.uid];
        // A section the server reported without data is listed with empty bytes, so the entry
        // shows that it was answered.
        for (auto &s : m.sections)
            list.append({s.section, s.data.value_or(QByteArray())});
    }
    co_return out;
}

// Fetches a whole message by asking for the empty section. The wait is at least a minute, as the
// message may be large, and `limit` bounds the size of the answer. Returns nothing if the UID
// isn't there or came without data.
QCoro::Task<std::optional<QByteArray>> ImapConnection::fetchRaw(quint32 uid, qint64 limit, CancellationToken token)
{
    auto self = shared_from_this();
    ImapFetchRequest q;
    q.sections = oneSection(QString());
    q.responseLimit = limit;
    q.timeout = std::max<std::chrono::milliseconds>(m_settings.commandTimeout, 60s);
    auto msgs = co_await fetch(oneUid(uid), q, token);
    for (const auto &m : msgs)
        if (m.uid == uid)
            if (const auto *s = m.section(u""); s && s->data)
                co_return *s->data;
    co_return std::nullopt;
}

// Fetches `length` bytes of a section from `offset`. Both have to fit in 32 bits and the length
// can't be zero. Past the section's end the server may send fewer bytes than asked for, so check
// the size of the result.
QCoro::Task<std::optional<QByteArray>> ImapConnection::fetchPartial(quint32 uid, QString section, quint64 offset,
                                                                    quint64 length, CancellationToken token)
{
    auto self = shared_from_this();
    if (offset > 0xffffffffull || length > 0xffffffffull || length == 0)
        throw ImapPartialRangeError(offset, length);
    ImapFetchRequest q;
    // The closing bracket is put in here because the range stands behind it; fetchItems sees the
    // "<" and doesn't add another.
    q.sections = oneSection(section + QStringLiteral("]<%1.%2>").arg(offset).arg(length));
    // Leaves 64 KiB for the rest of the answer, with 2 GiB as the ceiling: a length of 500 gives a
    // limit of 66036.
    q.responseLimit = qint64(std::min<quint64>(length + 64 * 1024, quint64(1) << 31));
    q.timeout = std::max<std::chrono::milliseconds>(m_settings.commandTimeout, 60s);
    auto msgs = co_await fetch(oneUid(uid), q, token);
    // Only one section was asked for, so the first one with data is taken without comparing its
    // name.
    for (const auto &m : msgs)
        if (m.uid == uid)
            for (const auto &s : m.sections)
                if (s.data)
                    co_return *s.data;
    co_return std::nullopt;
}

// SEARCH needs at least one key, so no criteria become ALL. Several keys are written one after
// another, which IMAP reads as "all of them must match".
static void writeCriteria(ImapCommand &cmd, const std::vector<ImapSearchKey> &criteria)
{
    if (criteria.empty()) {
        cmd.raw("ALL");
        return;
    }
    for (const auto &k : criteria)
        k.write(cmd);
}

static bool needsUtf8(const std::vector<ImapSearchKey> &criteria)
{
    for (const auto &k : criteria)
        if (k.needsUtf8())
            return true;
    return false;
}

// Returns the UIDs matching all criteria in the selected mailbox. The charset is named only if a
// key needs it and has to stand before the keys it applies to.
QCoro::Task<QList<quint32>> ImapConnection::search(std::vector<ImapSearchKey> criteria, CancellationToken token)
{
    auto self = shared_from_this();
    ImapCommand cmd(QStringLiteral("Search"));
    cmd.raw("UID SEARCH");
    if (needsUtf8(criteria))
        cmd.raw("CHARSET UTF-8");
    writeCriteria(cmd, criteria);
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readSearch(reply.untagged, selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

QCoro::Task<ImapSearchResult> ImapConnection::extendedSearch(std::vector<ImapSearchKey> criteria,
                                                             CancellationToken token)
{
    auto self = shared_from_this();
    // Without ESEARCH the same result is built from a plain search. The first and last UID are
    // taken as the lowest and highest, which relies on readSearch giving them in rising order;
    // with no match, min and max stay unset.
    if (!hasCapability("ESEARCH")) {
        const auto uids = co_await search(std::move(criteria), token);
        ImapSearchResult res;
        res.all = MessageIdentifierSet::uids(uids);
        res.count = quint64(uids.size());
        if (!uids.isEmpty()) {
            res.min = uids.front();
            res.max = uids.back();
        }
        co_return res;
    }
    ImapCommand cmd(QStringLiteral("Extended search"));
    // CHARSET goes after RETURN (Dovecot refuses it before).
    cmd.raw("UID SEARCH RETURN (ALL COUNT MIN MAX)");
    if (needsUtf8(criteria))
        cmd.raw("CHARSET UTF-8");
    writeCriteria(cmd, criteria);
    auto reply = co_await execute(std::move(cmd), token);
    // The tag is passed along because an ESEARCH answer names the command it belongs to.
    auto answer = readExtendedSearch(reply.untagged, reply.tagged.tag, selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

// Add and FLAGS give "+FLAGS", Remove gives "-FLAGS", and any other mode has no sign, which
// replaces the whole set. Silent appends ".SILENT", which asks the server not to send the new
// values back.
static QByteArray storeVerb(ImapStoreMode mode, const char *item, bool silent)
{
    QByteArray v = mode == ImapStoreMode::Add ? "+" : mode == ImapStoreMode::Remove ? "-" : "";
    v += item;
    if (silent)
        v += ".SILENT";
    return v;
}

// Changes flags and returns what the server reported about the messages in `set`. With `silent`
// the list may well be empty although the change was made, so an empty result is no sign of
// failure.
QCoro::Task<std::vector<ImapMessageInfo>> ImapConnection::store(MessageIdentifierSet set, ImapStoreMode mode,
                                                                ImapFlags flags, bool silent, CancellationToken token)
{
    auto self = shared_from_this();
    if (set.isEmpty())
        co_return {};
    ImapCommand cmd(set.isUid() ? QStringLiteral("UID STORE") : QStringLiteral("STORE"));
    cmd.raw(set.isUid() ? "UID STORE" : "STORE").raw(set.toImapString()).raw(storeVerb(mode, "FLAGS", silent));
    cmd.raw(flagList(flags));
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readFetch(reply.untagged, set, selectedName());
    deliver(std::move(answer.events));
    co_return std::move(answer.value.messages);
}

// Labels are sent like flags but may hold spaces and other characters. Names with a leading
// backslash, such as "\Inbox", are system labels and must go out as atoms; quoted, they would be
// ordinary text.
QCoro::Task<void> ImapConnection::storeGmailLabels(MessageIdentifierSet set, ImapStoreMode mode, QStringList labels,
                                                   CancellationToken token)
{
    auto self = shared_from_this();
    if (!hasCapability("X-GM-EXT-1"))
        throw ImapNotSupportedError(QStringLiteral("X-GM-EXT-1"));
    ImapCommand cmd(QStringLiteral("UID STORE"));
    cmd.raw("UID STORE").raw(set.toImapString()).raw(storeVerb(mode, "X-GM-LABELS", false)).raw("(");
    for (const auto &l : labels) {
        // The two encodings are equal only for pure ASCII, so a label that would change when
        // narrowed to Latin-1 is quoted and not sent as an atom.
        if (l.startsWith(QLatin1Char('\\')) && isFlagAtom(l.toLatin1()) && l.toLatin1() == l.toUtf8())
            cmd.raw(l.toLatin1());
        else
            cmd.quoted(encodeMailboxName(l));
    }
    cmd.raw(")");
    co_await run(std::move(cmd), token);
}

// The common part of COPY and MOVE. The new UIDs are looked for in the untagged lines as well as
// in the tagged answer, because servers report them before the end for MOVE and with the OK for
// COPY.
QCoro::Task<std::optional<ImapCopyUid>> ImapConnection::copyOrMove(const char *verb, MessageIdentifierSet set,
                                                                   QString mailbox, CancellationToken token)
{
    auto self = shared_from_this();
    const bool uid = set.isUid();
    const QByteArray v = (uid ? QByteArray("UID ") : QByteArray()) + verb;
    ImapCommand cmd(QString::fromLatin1(v));
    cmd.raw(v).raw(set.toImapString()).str(mailbox.toUtf8());
    auto reply = co_await run(std::move(cmd), token);
    co_return readCopyUid(reply.untagged, reply.tagged);
}

QCoro::Task<std::optional<ImapCopyUid>> ImapConnection::move(MessageIdentifierSet set, QString mailbox,
                                                             CancellationToken token)
{
    if (!hasCapability("MOVE"))
        throw ImapNotSupportedError(QStringLiteral("MOVE"));
    co_return co_await copyOrMove("MOVE", std::move(set), std::move(mailbox), token);
}

QCoro::Task<std::optional<ImapCopyUid>> ImapConnection::copy(MessageIdentifierSet set, QString mailbox,
                                                             CancellationToken token)
{
    co_return co_await copyOrMove("COPY", std::move(set), std::move(mailbox), token);
}

// Moves messages on any server. MOVE is used when the new UIDs will be reported too; otherwise the
// messages are copied, marked \Deleted and expunged. A failed copy throws before anything is
// marked, so the originals stay.
QCoro::Task<std::optional<ImapCopyUid>> ImapConnection::moveOrCopyAndExpunge(MessageIdentifierSet set,
                                                                             QString mailbox,
                                                                             CancellationToken token)
{
    auto self = shared_from_this();
    if (hasCapability("MOVE") && hasCapability("UIDPLUS"))
        co_return co_await move(set, mailbox, token);
    std::optional<ImapCopyUid> result;
    std::exception_ptr copyUidError;
    try {
        result = co_await copy(set, mailbox, token);
    } catch (const ImapCopyUidUnreadableError &) {
        copyUidError = std::current_exception(); // the copy happened; finish the move first
    }
    co_await store(set, ImapStoreMode::Add, deletedFlag(), true, token);
    // UID EXPUNGE removes just the messages in `set`. Plain EXPUNGE takes no set and removes every
    // message marked \Deleted in the mailbox.
    if (hasCapability("UIDPLUS") && set.isUid())
        co_await uidExpunge(set, token);
    else
        co_await expunge(token);
    // Reported only now that the move is complete: the caller learns that the new UIDs are
    // unknown, not that the messages stayed behind.
    if (copyUidError)
        std::rethrow_exception(copyUidError);
    co_return result;
}

QCoro::Task<ImapExpunged> ImapConnection::expunge(CancellationToken token)
{
    auto self = shared_from_this();
    ImapCommand cmd(QStringLiteral("EXPUNGE"));
    cmd.raw("EXPUNGE");
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readExpunge(reply.untagged, selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

// Removes only messages that are both in `set` and marked \Deleted, so the flag has to be stored
// first. Without UIDPLUS it throws and doesn't widen to a plain EXPUNGE.
QCoro::Task<ImapExpunged> ImapConnection::uidExpunge(MessageIdentifierSet set, CancellationToken token)
{
    auto self = shared_from_this();
    if (!hasCapability("UIDPLUS"))
        throw ImapNotSupportedError(QStringLiteral("UIDPLUS"));
    ImapCommand cmd(QStringLiteral("UID EXPUNGE"));
    cmd.raw("UID EXPUNGE").raw(set.toImapString());
    auto reply = co_await execute(std::move(cmd), token);
    auto answer = readExpunge(reply.untagged, selectedName());
    deliver(std::move(answer.events));
    co_return answer.value;
}

// Stores a message in a mailbox, which needn't be the selected one. The message always goes as a
// literal, so executeNow may have to wait for the server before sending it. Without a valid
// `internalDate` the server sets its own time.
QCoro::Task<std::optional<ImapAppendUid>> ImapConnection::append(QString mailbox, QByteArray message, ImapFlags flags,
                                                                 std::optional<QDateTime> internalDate,
                                                                 CancellationToken token)
{
    auto self = shared_from_this();
    ImapCommand cmd(QStringLiteral("APPEND"));
    cmd.raw("APPEND").str(mailbox.toUtf8());
    if (!flags.isEmpty())
        cmd.raw(flagList(flags));
    if (internalDate && internalDate->isValid())
        cmd.raw('"' + imapDateTime(*internalDate) + '"');
    const qsizetype size = message.size();
    cmd.literal(message);
    // Adds one millisecond for every 50 bytes, that is, it counts on at least 50 kB per second:
    // 10,000,000 bytes give 60 s plus 200 s. A longer command limit in the settings wins.
    cmd.timeout = std::max<std::chrono::milliseconds>(m_settings.commandTimeout,
                                                      60s + std::chrono::milliseconds(size / 50));
    auto reply = co_await run(std::move(cmd), token);
    co_return readAppendUid(reply.tagged);
}

QCoro::Task<void> ImapConnection::createMailbox(QString mailbox, CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("CREATE"));
    cmd.raw("CREATE").str(mailbox.toUtf8());
    co_await run(std::move(cmd), token);
}

QCoro::Task<void> ImapConnection::renameMailbox(QString from, QString to, CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("RENAME"));
    cmd.raw("RENAME").str(from.toUtf8()).str(to.toUtf8());
    co_await run(std::move(cmd), token);
}

QCoro::Task<void> ImapConnection::deleteMailbox(QString mailbox, CancellationToken token)
{
    ImapCommand cmd(QStringLiteral("DELETE"));
    cmd.raw("DELETE").str(mailbox.toUtf8());
    co_await run(std::move(cmd), token);
}

} // namespace qb::imap
