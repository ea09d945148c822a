/*
 * Keeps an IMAP account reachable over a pair of connections owned by one live server object: the
 * main one, which signs in, and a background one, opened ahead once a sign-in has succeeded
 * before. Connecting, signing in and selecting share state such as the selected folders, and since
 * a reset may replace the server object during a wait, much of the code compares its server with
 * the live one before writing that state. A reset lets waiting callers go and leaves the old
 * object to be retired. A throttling refusal closes the background connection and makes new
 * openings throw until its time is over.
 */
#include "mail/imap/ImapMailSession.h"

#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/LibraryErrors.h"
#include "platform/base/Async.h"
#include "platform/base/Hosts.h"

namespace qb {

using namespace imapsession;

namespace imapsession {

QString privText(const QString &text) { return logsPrivateData() ? text : QStringLiteral("<private>"); }

} // namespace imapsession

// ---------------------------------------------------------------- construction

std::shared_ptr<ImapMailSession> ImapMailSession::create(ImapSessionParts parts)
{
    return create(std::move(parts), Limits{});
}

std::shared_ptr<ImapMailSession> ImapMailSession::create(ImapSessionParts parts, Limits limits)
{
    return std::make_shared<ImapMailSession>(std::move(parts), limits);
}

std::function<std::shared_ptr<ImapSessionOpening>(ImapSessionParts)> ImapMailSession::maker()
{
    return [](ImapSessionParts parts) -> std::shared_ptr<ImapSessionOpening> { return create(std::move(parts)); };
}

// The host may come from the parts or from the settings, and each fills in for the other when
// empty.
ImapMailSession::ImapMailSession(ImapSessionParts parts, Limits limits)
    : m_usage(parts.usage ? parts.usage : std::make_shared<MailUsage>()), m_settings(std::move(parts.settings)),
      m_limits(limits), m_username(parts.username), m_host(parts.host.isEmpty() ? m_settings.host : parts.host),
      m_hasSignedIn(parts.hasSignedIn)
{
    // Classification of failures rests on the library's typed errors.
    registerLibraryErrorReaders();
    // Must come before the loopback check, which would otherwise judge an empty host instead of
    // the one connected to.
    if (m_settings.host.isEmpty())
        m_settings.host = m_host;
    // Certificate checks may be off only for a server on this machine.
    if (!isLoopbackHost(m_settings.host))
        m_settings.verifyCertificates = true;
    m_signIn = parts.signIn;
    if (m_signIn.isXOAuth2()) {
        // Every token request of the session, the library's included, goes through one gate.
        m_signIn.accessToken = OneTokenAtATime::wrap(OneTokenAtATime::create(), parts.signIn.accessToken);
    }
    // Needed before makeServer(), which hands it to the server's hearing.
    m_watched = std::make_shared<Watched>();
    m_liveServer = makeServer();
}

ImapMailSession::~ImapMailSession() = default;

ImapMailSession::Server ImapMailSession::makeServer() const
{
    Server server = imap::ImapServer::create(m_settings);
    server->setHearing(hearingFor(m_watched));
    return server;
}

// ---------------------------------------------------------------- throttle rules

bool ImapMailSession::throttledNow() const { return m_throttledUntil && *m_throttledUntil > Date::now(); }

MailServiceError ImapMailSession::throttledError() const
{
    return MailServiceError::throttled(m_host, m_throttledUntil.value_or(Date::now()));
}

void ImapMailSession::throttleGuard() const
{
    if (throttledNow())
        throw throttledError();
}

// Each refusal in a row waits longer: 15 minutes, then 30, then 60 for the third and all later
// ones. A sign-in that succeeds sets the count back to zero, but does not shorten a wait already
// running.
MailServiceError ImapMailSession::noteThrottled()
{
    static constexpr qint64 waits[] = {900, 1800, 3600};
    const qint64 delay = waits[std::min<qint64>(m_throttles, 2)];
    ++m_throttles;
    const Date until = Date::now().addingSeconds(double(delay));
    m_throttledUntil = until;
    if (m_usage)
        m_usage->count(QStringLiteral("limit_refusals"));
    qCInfo(lcMail).noquote()
        << QStringLiteral("throttled by %1: background work left alone for %2 min; the main connection stays")
               .arg(m_host)
               .arg(delay / 60);
    if (m_background) {
        // Taken out of the member before it is closed, so nothing reached from the disconnect can
        // still find it as the background connection.
        const Conn old = std::exchange(m_background, nullptr);
        m_backgroundFolder.reset();
        old->disconnectFromServer();
    }
    return MailServiceError::throttled(m_host, until);
}

// True only during a throttle wait, when the background connection is left alone. A refusal of the
// main connection is remembered by the wait it happened in, so the next wait, with another end
// time, allows it again.
bool ImapMailSession::mayListOverMain() const
{
    if (!m_throttledUntil || !(*m_throttledUntil > Date::now()))
        return false;
    if (m_mainListingRefusedIn == m_throttledUntil)
        return false;
    return m_isSignedIn && mainChannelActive();
}

bool ImapMailSession::mainChannelActive() const { return m_liveServer->main()->isChannelActive(); }

QCoro::Task<bool> ImapMailSession::isThrottled() { co_return throttledNow(); }

// The entry is erased when the count reaches zero, because retire() takes a missing entry to mean
// that nothing runs on that server. A call without an entry does nothing.
void ImapMailSession::finishRunning(const imap::ImapServer *server)
{
    auto it = m_running.find(server);
    const qint64 count = it == m_running.end() ? 1 : it->second;
    if (count - 1 <= 0) {
        if (it != m_running.end())
            m_running.erase(it);
    } else {
        it->second = count - 1;
    }
}

// Only a library timeout closes the connection; after other errors it stays open for the next
// command.
void ImapMailSession::dropAfterTimeout(const Conn &connection, std::exception_ptr error)
{
    if (connection && libraryTimeout(error))
        connection->disconnectFromServer();
}

// ---------------------------------------------------------------- opening and sign-in

QCoro::Task<void> ImapMailSession::connectAndSignIn()
{
    auto self = shared_from_this();
    throttleGuard();
    m_openingSince = Clock::now();
    // Room for two when startBackground() below is going to open a second connection; the
    // condition mirrors its own check and has to change with it.
    makeRoom(m_hasSignedIn && !m_background ? 2 : 1);
    startBackground();
    const Server server = m_liveServer;
    std::exception_ptr error;
    try {
        co_await server->main()->connectToServer();
        m_greeted = true;
        co_await signInOnMain(server);
        noteUsed(server->main());
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // Rate limiting is looked for first, since it also starts a wait through noteThrottled(). A
    // connection limit is only reported, and anything else goes on unchanged.
    if (rateLimited(error))
        throw noteThrottled();
    if (const auto reason = connectionLimitReason(error))
        throw MailServiceError::tooManyConnections(m_host, *reason);
    std::rethrow_exception(error);
}

QCoro::Task<void> ImapMailSession::reopenMain()
{
    auto self = shared_from_this();
    throttleGuard();
    // A newly opened connection has no folder selected, so the old selection must not be trusted
    // by selectIfNeededOnMain(). Unlike connectAndSignIn(), this method passes failures on without
    // sorting them.
    m_selectedFolder.reset();
    m_openingSince = Clock::now();
    makeRoom(m_hasSignedIn && !m_background ? 2 : 1);
    startBackground();
    const Server server = m_liveServer;
    co_await server->main()->connectToServer();
    co_await signInOnMain(server);
    noteUsed(server->main());
}

QCoro::Task<void> ImapMailSession::signInOnMain(Server server)
{
    auto self = shared_from_this();
    server->setIdentification(ImapMailService::identification(m_host));
    std::exception_ptr error;
    try {
        if (m_signIn.isXOAuth2()) {
            const QString token = co_await m_signIn.accessToken();
            co_await server->main()->authenticateXOAuth2(m_signIn.email, token);
            // Handed over only after the token was accepted; the server gets the token source, not
            // this one token, so later connections can ask for a fresh one.
            server->setXOAuth2(m_signIn.email, m_signIn.accessToken);
        } else {
            co_await server->main()->login(m_username, m_signIn.password);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The session may have been reset while the server answered. The outcome then concerns a
    // replaced object, and the flags of the live one are left alone.
    const bool current = server == m_liveServer;
    if (!error) {
        if (m_usage)
            m_usage->count(QStringLiteral("sign_ins"));
        if (current) {
            m_isSignedIn = true;
            m_hasSignedIn = true;
            m_throttles = 0;
        }
        co_return;
    }
    // A session state error counts as signed in, but it is not counted as a new sign-in and leaves
    // m_hasSignedIn as it was.
    if (errorMatches(error, [](const std::exception &e) { return isSessionStateError(e); })) {
        if (current) {
            m_isSignedIn = true;
            m_throttles = 0;
        }
        co_return;
    }
    if (const auto reason = connectionLimitReason(error)) {
        // The username and password may well be right: nothing of the
        // account's sign-in is forgotten, only this connection closed.
        if (current)
            m_isSignedIn = false;
        server->main()->disconnectFromServer();
        throw MailServiceError::tooManyConnections(m_host, *reason);
    }
    // Any other failure, a lost network included, clears m_hasSignedIn, so startBackground() opens
    // nothing ahead until a sign-in has worked again.
    if (current) {
        m_isSignedIn = false;
        m_hasSignedIn = false;
        m_background.reset();
        m_backgroundFolder.reset();
        m_backgroundAhead.reset();
    }
    server->main()->disconnectFromServer();
    // The two typed refusals become a sign-in error with the server's text. Other errors leave as
    // they are, which lets connectAndSignIn() still recognise a rate limit.
    try {
        std::rethrow_exception(error);
    } catch (const imap::ImapLoginFailedError &e) {
        throw MailServiceError::signInRefused(serverReasonText(e.serverText()));
    } catch (const imap::ImapAuthenticationFailedError &e) {
        throw MailServiceError::signInRefused(serverReasonText(e.serverText()));
    }
}

// openConnection() signs in without signInOnMain(), so the server object must hold the credentials
// before a background connection is opened ahead.
void ImapMailSession::handAuthentication(const Server &server) const
{
    server->setIdentification(ImapMailService::identification(m_host));
    if (m_signIn.isXOAuth2()) {
        server->setXOAuth2(m_signIn.email, m_signIn.accessToken);
    } else {
        const auto auth = server->authentication();
        auth->method = imap::ImapAuthentication::Method::Login;
        auth->user = m_username;
        auth->password = m_signIn.password;
    }
}

// Whether QRESYNC is on after an ENABLE that succeeded. A connection that
// signs in again enables it again by itself, and then the server leaves it
// out of what this ENABLE turned on; and SELECT with QRESYNC goes only to a
// server that announces it.
static bool resyncEnabled(const QByteArrayList &, const imap::ImapConnection &connection)
{
    return connection.hasCapability("QRESYNC");
}

void ImapMailSession::startBackground()
{
    if (!m_hasSignedIn || m_background)
        return;
    auto end = TurnEnd::create();
    // Stored before the coroutine starts, because it runs at once up to its first wait;
    // backgroundConnection() waits on this end instead of opening a second connection. The task is
    // not awaited and goes on by itself.
    m_backgroundAhead = end;
    openBackgroundAhead(shared_from_this(), m_liveServer, end);
}

// The session is passed as a shared pointer so that it outlives the opening, which nobody awaits.
// A failure is not reported; the end is signalled on every path, or callers in
// backgroundConnection() would wait forever.
QCoro::Task<void> ImapMailSession::openBackgroundAhead(std::shared_ptr<ImapMailSession> self, Server server,
                                                       std::shared_ptr<TurnEnd> end)
{
    self->handAuthentication(server);
    self->makeRoom();
    Conn connection;
    try {
        connection = co_await server->openConnection(QStringLiteral("background"));
    } catch (...) {
        end->end();
        co_return;
    }
    bool resyncs = false;
    try {
        QByteArrayList wanted{"QRESYNC", "CONDSTORE"};
        const QByteArrayList enabled = co_await connection->enable(wanted);
        resyncs = resyncEnabled(enabled, *connection);
    } catch (...) {
    }
    // By now a reset, a refused sign-in or a close may have come. The connection is adopted only
    // if none did and no other has taken the place; otherwise it is closed, so that it does not
    // use up one of the account's connections.
    if (server == self->m_liveServer && self->m_hasSignedIn && !self->m_isClosed) {
        if (!self->m_background) {
            self->m_background = connection;
            self->m_resyncsInBackground = resyncs;
            self->noteUsed(connection);
        } else if (self->m_background != connection) {
            connection->disconnectFromServer();
        }
    } else {
        connection->disconnectFromServer();
    }
    end->end();
}

// Tries the cheapest way first: the kept connection, after a probe or a reconnect if needed, then
// one being opened ahead, and only then a new one. Throws TurnGivenUp when the kept connection was
// replaced during the probe.
QCoro::Task<ImapMailSession::Conn> ImapMailSession::backgroundConnection()
{
    auto self = shared_from_this();
    if (const Conn kept = m_background) {
        if (kept->isChannelActive()) {
            const bool answers = co_await answersAfterQuiet(kept, m_backgroundUsedAt);
            if (answers)
                co_return kept;
            if (m_background != kept)
                throw TurnGivenUp();   // replaced while it was asked
        } else {
            // Closed under us (the server went away or restarted): a command
            // sent now could only fail, so it is opened again first.
            qCInfo(lcMail).noquote()
                << QStringLiteral("%1: the background connection was closed; opening it again").arg(m_host);
        }
        // Reconnecting keeps the same object but loses its selection, so the next selectIfNeeded()
        // has to select again.
        m_backgroundFolder.reset();
        makeRoom();
        co_await kept->reconnect();
        noteUsed(kept);
        co_return kept;
    }
    if (auto ahead = m_backgroundAhead) {
        co_await TurnEnd::wait(ahead);
        if (m_background)
            co_return Conn(m_background);
    }
    co_await ensureSignedIn();
    // Looked at a second time because reopening the main connection may have started a new opening
    // ahead.
    if (auto ahead = m_backgroundAhead) {
        co_await TurnEnd::wait(ahead);
        if (m_background)
            co_return Conn(m_background);
    }
    for (int attempt = 0;; ++attempt) {
        const Server server = m_liveServer;
        std::exception_ptr error;
        try {
            makeRoom();
            Conn connection = co_await server->openConnection(QStringLiteral("background"));
            if (server != m_liveServer) {
                // A reset came while it opened: it belongs to the old pair.
                connection->disconnectFromServer();
                throw TurnGivenUp();
            }
            m_background = connection;
            noteUsed(connection);
            co_await enableResync(connection);
            co_return connection;
        } catch (...) {
            error = std::current_exception();
        }
        // At most two attempts. The second is made only if the main connection is not signed in or
        // not active, as signing in again may then cure the failure; with a working main
        // connection the error is final. The TurnGivenUp thrown above passes through here too.
        if (attempt > 0 || (m_isSignedIn && mainChannelActive()))
            std::rethrow_exception(error);
        co_await ensureSignedIn();
    }
}

QCoro::Task<void> ImapMailSession::enableResync(Conn connection)
{
    auto self = shared_from_this();
    // Lowered before the wait, so that nobody relies on QRESYNC while the answer is pending. A
    // failed ENABLE leaves it off and the connection usable.
    m_resyncsInBackground = false;
    try {
        QByteArrayList wanted{"QRESYNC", "CONDSTORE"};
        const QByteArrayList enabled = co_await connection->enable(wanted);
        m_resyncsInBackground = resyncEnabled(enabled, *connection);
    } catch (...) {
    }
}

// The body does nothing; what matters is what performOnMain does before running it.
QCoro::Task<void> ImapMailSession::ensureSignedIn()
{
    auto self = shared_from_this();
    MainBody<Unit> nothing = [](Server) -> QCoro::Task<Unit> { co_return Unit{}; };
    co_await performOnMain<Unit>(QStringLiteral("ensureSignedIn()"), true, 0, false, nothing);
}

QCoro::Task<void> ImapMailSession::closeAfterFailedOpening()
{
    auto self = shared_from_this();
    // Set before the logout, so that a background opening still under way closes its connection
    // instead of handing it to the session.
    m_isClosed = true;
    const Server server = m_liveServer;
    try {
        co_await server->main()->logout();
    } catch (...) {
    }
    server->main()->disconnectFromServer();
}

// ---------------------------------------------------------------- selection

QCoro::Task<imap::ImapSelectInfo> ImapMailSession::select(QString folder, Conn connection)
{
    auto self = shared_from_this();
    // Cleared before the command: if SELECT fails, no folder counts as selected and the next call
    // selects again.
    m_backgroundFolder.reset();
    // What a walk listed ahead was listed in the selection this one ends.
    m_readAhead.reset();
    m_nextStretch.reset();
    imap::ImapSelectInfo info = co_await connection->select(folder);
    // Noted only if this is still the session's background connection. A missing UIDNEXT becomes
    // 0, which every UID reaches, so any later call that names UIDs selects again.
    if (m_background && m_background == connection) {
        m_backgroundFolder = folder;
        m_backgroundUIDNext = info.uidNext.value_or(0);
        m_backgroundValidity = info.uidValidity;
        m_keywordFolders.insert(folder, takesKeywordsOf(info));
    }
    co_return info;
}

QCoro::Task<imap::ImapSelectInfo> ImapMailSession::selectOnMain(QString folder, Server server)
{
    auto self = shared_from_this();
    m_selectedFolder.reset();
    imap::ImapSelectInfo info = co_await server->main()->select(folder);
    if (server == m_liveServer) {
        m_selectedFolder = folder;
        m_selectedUIDNext = info.uidNext.value_or(0);
        m_selectedValidity = info.uidValidity;
        m_keywordFolders.insert(folder, takesKeywordsOf(info));
    }
    co_return info;
}

// Tells whether a UID is newer than the selection knows. With UIDNEXT 120 at the time of
// selecting, 118 was already there, while 120 came later and calls for a fresh SELECT. An empty
// list is never newer.
static bool anyAtOrAbove(const QList<quint32> &uids, quint32 next)
{
    return std::any_of(uids.cbegin(), uids.cend(), [next](quint32 u) { return u >= next; });
}

QCoro::Task<void> ImapMailSession::selectIfNeeded(QString folder, QList<quint32> uids, Conn connection)
{
    auto self = shared_from_this();
    if (!m_backgroundFolder || *m_backgroundFolder != folder || anyAtOrAbove(uids, m_backgroundUIDNext))
        co_await select(folder, connection);
}

QCoro::Task<void> ImapMailSession::selectIfNeededOnMain(QString folder, QList<quint32> uids, Server server)
{
    auto self = shared_from_this();
    if (!m_selectedFolder || *m_selectedFolder != folder || anyAtOrAbove(uids, m_selectedUIDNext))
        co_await selectOnMain(folder, server);
}

// ---------------------------------------------------------------- reset, resume, close

void ImapMailSession::resetNow()
{
    const Server old = m_liveServer;
    // Only reads run on the background connection, and their callers are
    // let go below to run again on the new pair: it is closed now instead
    // of holding one of the account's connections while the old object is
    // retired (a listing that hangs would keep it for all that time).
    if (const Conn stale = old->connection(QStringLiteral("background")))
        stale->disconnectFromServer();
    // Kept in the list so that makeRoom() still counts its connections and can close them early.
    m_retiring.push_back(old);
    m_mainUsedAt.reset();
    m_backgroundUsedAt.reset();
    m_liveServer = makeServer();
    m_openingSince.reset();
    m_backgroundAhead.reset();
    // The list is taken out whole first, so a callback that registers a new turn does not disturb
    // the loop. The live server is already replaced, so callers let go here find the new one.
    const auto abandons = std::exchange(m_abandons, {});
    for (const auto &giveUp : abandons)
        giveUp();
    m_isSignedIn = false;
    m_selectedFolder.reset();
    m_background.reset();
    m_backgroundFolder.reset();
    m_readAhead.reset();
    m_nextStretch.reset();
    m_queue.reset();
    m_backgroundQueue.reset();
    ++m_generation;
    retire(weak_from_this(), old, m_limits);
}

// Polls until nothing runs on the old server, the session is gone or the deadline has passed, and
// then closes its connections in any case. The weak pointer keeps a retirement from prolonging the
// session's life.
QCoro::Task<void> ImapMailSession::retire(std::weak_ptr<ImapMailSession> session, Server old, Limits limits)
{
    const auto deadline = Clock::now() + limits.retire;
    while (true) {
        {
            // Not held over the sleep: a session let go of meanwhile is not kept alive by its own retirement.
            const auto s = session.lock();
            if (!s || s->m_running.find(old.get()) == s->m_running.end() || Clock::now() >= deadline)
                break;
        }
        try {
            co_await sleepOn(ClockKind::Continuous, limits.retirePoll);
        } catch (...) {
        }
    }
    old->disconnectAll();
    if (const auto s = session.lock())
        std::erase(s->m_retiring, old);
}

// Closes retired pairs, oldest first, until the connections about to be opened fit the limit. With
// a limit of 5, two live connections, two retired pairs of two and one to open, 7 is too many;
// closing the older pair gives 5 and the other stays. Live connections are never closed, so the
// limit can still be passed.
void ImapMailSession::makeRoom(int opening)
{
    const auto open = [this] {
        int n = m_liveServer->openConnections();
        for (const Server &s : m_retiring)
            n += s->openConnections();
        return n;
    };
    while (!m_retiring.empty() && open() + opening > m_limits.connections) {
        // Its callers were let go when it was replaced; what still runs there
        // ends with the connection.
        const Server oldest = m_retiring.front();
        m_retiring.erase(m_retiring.begin());
        qCInfo(lcMail).noquote()
            << QStringLiteral("%1: %2 connections open; closing those of a replaced connection pair")
                   .arg(m_host)
                   .arg(m_limits.connections);
        oldest->disconnectAll();
    }
}

// A connection that is neither the live main one nor the current background one is ignored, so a
// late answer on a replaced connection does not make the new one look recently used.
void ImapMailSession::noteUsed(const Conn &connection)
{
    if (connection == m_liveServer->main())
        m_mainUsedAt = m_limits.now();
    else if (connection && connection == m_background)
        m_backgroundUsedAt = m_limits.now();
}

// Without a noted use, or with one recent enough, the answer is yes without asking the server.
// Otherwise a NOOP must succeed in time; if not, the connection is closed here and the caller has
// to reopen it.
QCoro::Task<bool> ImapMailSession::answersAfterQuiet(Conn connection, std::optional<Clock::time_point> usedAt)
{
    auto self = shared_from_this();
    if (!usedAt || m_limits.now() - *usedAt < m_limits.quietProbeAfter)
        co_return true;
    bool answered = false;
    try {
        auto noop = [connection]() { return connection->noop(); };
        co_await withTimeout(QStringLiteral("NOOP"), m_limits.quietProbe, std::move(noop));
        answered = true;
    } catch (...) {
    }
    if (answered) {
        noteUsed(connection);
        co_return true;
    }
    qCInfo(lcMail).noquote()
        << QStringLiteral("%1: a connection quiet for a while gave no answer; opening it again").arg(m_host);
    connection->disconnectFromServer();
    co_return false;
}

QCoro::Task<void> ImapMailSession::reset()
{
    resetNow();
    co_return;
}

QCoro::Task<void> ImapMailSession::resume()
{
    // An opening begun a moment ago belongs to the time after waking and is left to go on, as a
    // reset would only throw it away. The time stays set after the opening succeeds, so a fresh
    // connection is spared too.
    if (m_openingSince && Clock::now() - *m_openingSince < m_limits.resumeGrace)
        co_return;
    resetNow();
}

QCoro::Task<void> ImapMailSession::close()
{
    auto self = shared_from_this();
    // Raised first, so an opening ahead that finishes during the logout is closed and not adopted.
    // A failed logout does not matter, as the connections are closed right after.
    m_isClosed = true;
    try {
        co_await m_liveServer->main()->logout();
    } catch (...) {
    }
    m_liveServer->disconnectAll();
}

ImapMailSession::Inspection ImapMailSession::inspect() const
{
    Inspection i;
    i.generation = m_generation;
    i.isSignedIn = m_isSignedIn;
    i.hasSignedIn = m_hasSignedIn;
    i.hasBackground = bool(m_background);
    i.selectedFolder = m_selectedFolder;
    i.backgroundFolder = m_backgroundFolder;
    i.throttledUntil = m_throttledUntil;
    i.throttles = m_throttles;
    i.listsFromHeaders = m_listsFromHeaders;
    i.slowListPiece = m_slowListPiece;
    i.searchesPlainly = m_searchesPlainly;
    i.resyncsInBackground = m_resyncsInBackground;
    i.waitingTurns = m_abandons.size();
    const auto it = m_running.find(m_liveServer.get());
    i.runningOnLive = it == m_running.end() ? 0 : it->second;
    i.importantPath = m_importantPath;
    return i;
}

} // namespace qb
