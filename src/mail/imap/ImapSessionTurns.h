/*
 * Runs commands one after another on two connections, a background one and the main one. Queuing a
 * command swaps a new TurnEnd in as the tail of its chain and starts a task that waits for the old
 * tail, runs the body and then ends its own. The generation noted at queuing time is compared
 * again before and after the run, so a turn can tell that the connection was replaced and queue
 * itself once more. Results and errors reach the caller through a TurnOutcome, which can also be
 * failed early to let a waiting caller go while the command itself runs on.
 */
#pragma once

// The command turns of ImapMailSession: the chain of each connection, the
// re-run after a replaced connection, the repeat after a recovery on an
// unchanged one, the give-up of waiting callers and the throttle gate.
// Included by the session's own sources only.

#include "mail/imap/ImapMailSession.h"
#include "mail/model/MailErrors.h"
#include "mail/model/TurnGivenUp.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"
#include "platform/imap/ImapErrors.h"

#include <utility>
#include <vector>

namespace qb::imapsession {

// The end of one turn in a chain; the next turn waits for it. Ends once.
class TurnEnd {
public:
    static std::shared_ptr<TurnEnd> create() { return std::make_shared<TurnEnd>(); }
    void end()
    {
        if (m_ended)
            return;
        // Set before the wakes, and the list is moved out first: a waiter that resumes inside
        // wake() and looks at this turn again finds it ended, and can't disturb the list being
        // walked.
        m_ended = true;
        for (auto &w : std::exchange(m_waiters, {}))
            w->wake();
    }
    bool hasEnded() const { return m_ended; }
    // Takes the pointer by value so that the coroutine's frame keeps the turn, and with it the
    // waiter list, alive while it is suspended.
    static QCoro::Task<void> wait(std::shared_ptr<TurnEnd> turn)
    {
        if (turn->m_ended)
            co_return;
        auto w = Wakeup::create();
        turn->m_waiters.push_back(w);
        co_await w->wait();
    }

private:
    bool m_ended = false;
    std::vector<std::shared_ptr<Wakeup>> m_waiters;
};

// Rethrows the stored error so that `test` can look at its real type; the reference it gets is
// good only during that call. An empty pointer is answered first because rethrowing one is
// undefined. Errors not derived from std::exception match nothing.
template<typename F>
bool errorMatches(const std::exception_ptr &error, F test)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return test(e);
    } catch (...) {
        return false;
    }
}

inline bool rateLimited(const std::exception_ptr &e)
{
    return errorMatches(e, [](const std::exception &x) { return isRateLimited(x); });
}

// The library's own time-out of a command (not a caller's time limit).
inline bool libraryTimeout(const std::exception_ptr &e)
{
    return errorMatches(e, [](const std::exception &x) { return dynamic_cast<const imap::ImapTimeoutError *>(&x); });
}

inline bool timeoutError(const std::exception &e) { return dynamic_cast<const imap::ImapTimeoutError *>(&e); }

// The server's words when a failure says the account has as many
// connections open as the server allows (a refused sign-in or a BYE).
inline std::optional<QString> connectionLimitReason(const std::exception_ptr &e)
{
    // errorMatches serves here only to open the exception: the lambda leaves its find in `reason`,
    // and its return value isn't used.
    std::optional<QString> reason;
    errorMatches(e, [&](const std::exception &x) {
        // Already in the session's own terms, for instance tooManyConnections thrown by a nested
        // turn, so it isn't wrapped a second time.
        if (dynamic_cast<const MailServiceError *>(&x))
            return false;
        const QString text = loginFailureText(x).value_or(errorText(x));
        if (isConnectionLimitText(text))
            reason = text;
        return false;
    });
    return reason;
}

QString privText(const QString &text);

} // namespace qb::imapsession

namespace qb {

// ---------------------------------------------------------------- background chain

template<typename T>
QCoro::Task<T> ImapMailSession::perform(bool isRerun, std::optional<QString> usageKey, BackgroundBody<T> body)
{
    // A coroutine doesn't keep its object alive by itself; this copy holds the session until the
    // last suspension is over.
    auto self = shared_from_this();
    if (usageKey && m_usage)
        m_usage->count(*usageKey);
    // The tail is read and replaced with no suspension in between, so two callers can't end up
    // behind the same turn. With A and B queued, C waits for B's end, and B for A's.
    auto previous = m_backgroundQueue;
    const qint64 g = m_generation;
    auto end = imapsession::TurnEnd::create();
    m_backgroundQueue = end;
    auto outcome = TurnOutcome<T>::create();
    // Its own task: a caller that stops waiting doesn't stop the turn, and
    // the chain moves on whatever the turn ends with.
    backgroundTurn<T>(self, std::move(previous), g, isRerun, std::move(body), outcome, end);
    co_return co_await outcome->wait();
}

// Static, with the session passed as a shared pointer, because nobody awaits this task. Everything
// it needs must live in its own parameters, and no error may leave it unreported.
template<typename T>
QCoro::Task<void> ImapMailSession::backgroundTurn(std::shared_ptr<ImapMailSession> self,
                                                  std::shared_ptr<imapsession::TurnEnd> previous, qint64 generation,
                                                  bool isRerun, BackgroundBody<T> body,
                                                  std::shared_ptr<TurnOutcome<T>> outcome,
                                                  std::shared_ptr<imapsession::TurnEnd> end)
{
    try {
        if (previous)
            co_await imapsession::TurnEnd::wait(previous);
        T value = co_await self->runBackgroundTurn<T>(generation, isRerun, std::move(body));
        outcome->finish(std::move(value));
    } catch (...) {
        outcome->fail(std::current_exception());
    }
    // Reached after success and failure alike. If a path skipped it, every later turn of the chain
    // would wait for good.
    end->end();
}

template<typename T>
QCoro::Task<T> ImapMailSession::runBackgroundTurn(qint64 generation, bool isRerun, BackgroundBody<T> body)
{
    auto self = shared_from_this();
    // The connection was replaced while this turn waited, so the turn queues again under the new
    // generation, without a usage key so that it is counted once. The new turn waits for the
    // current tail while this one has yet to end: a change of generation therefore has to come
    // with a fresh chain, or the turn would wait for itself.
    if (m_generation != generation)
        co_return co_await perform<T>(isRerun, std::nullopt, std::move(body));
    // Asked only now, after the wait in the chain, since a throttle may have begun while earlier
    // turns ran.
    if (throttledNow())
        throw throttledError();
    // The error is carried out of the handler because co_await isn't allowed inside a catch block;
    // the other turn functions use the same shape.
    std::exception_ptr error;
    try {
        co_return co_await runOnBackground<T>(isRerun, body, generation);
    } catch (...) {
        error = std::current_exception();
    }
    if (imapsession::rateLimited(error))
        throw noteThrottled();
    if (const auto reason = imapsession::connectionLimitReason(error))
        throw MailServiceError::tooManyConnections(m_host, *reason);
    std::rethrow_exception(error);
}

// Gives the body one run and, where the failure looks like the connection's or the selected
// folder's doing, one repeat. An error of the repeat goes to the caller as it is.
template<typename T>
QCoro::Task<T> ImapMailSession::runOnBackground(bool isRerun, BackgroundBody<T> body, qint64 generation)
{
    auto self = shared_from_this();
    Conn connection = co_await backgroundConnection();
    // Holds copies of the body and the connection, so the same call can be made again after
    // reconnect() on the same connection object.
    std::function<QCoro::Task<T>()> run = [body, connection]() { return body(connection); };
    std::exception_ptr error;
    try {
        T value = co_await untilDisconnected<T>(run);
        noteUsed(connection);
        co_return value;
    } catch (...) {
        error = std::current_exception();
    }
    // Not repeated here: runBackgroundTurn has to see the refusal and note the throttle.
    if (imapsession::rateLimited(error))
        std::rethrow_exception(error);
    // The connection was replaced during the run. The first time, the body goes to the new chain
    // marked as a rerun; a rerun that meets another replacement gives its error back, so this
    // can't go on without end.
    if (m_generation != generation) {
        if (isRerun)
            std::rethrow_exception(error);
        co_return co_await perform<T>(true, std::nullopt, std::move(body));
    }
    // A connection that another turn dropped (a throttle) is not brought back here.
    if (m_background != connection)
        std::rethrow_exception(error);
    // Comes before the channel check, so that the check sees whatever this did to a connection
    // whose command timed out.
    dropAfterTimeout(connection, error);
    // On an open channel the one thing left to doubt is the remembered folder. With none
    // remembered, the error is the command's own; otherwise the memory is cleared, and the repeat
    // can't rely on a selection that may be stale.
    if (connection->isChannelActive()) {
        if (!m_backgroundFolder)
            std::rethrow_exception(error);
        m_backgroundFolder.reset();
    } else {
        qCInfo(lcMail).noquote()
            << QStringLiteral("%1: the background connection was closed; opening it again").arg(m_host);
        // A new IMAP connection starts with no folder selected, so the old selection must not be
        // believed after reconnecting.
        m_backgroundFolder.reset();
        co_await connection->reconnect();
    }
    co_return co_await untilDisconnected<T>(run);
}

// Starts the body as its own task and waits for its outcome, not for the task. Calling the entry
// in m_abandons fails that outcome with TurnGivenUp, which frees the caller while the command goes
// on.
template<typename T>
QCoro::Task<T> ImapMailSession::untilDisconnected(std::function<QCoro::Task<T>()> body)
{
    auto self = shared_from_this();
    auto outcome = TurnOutcome<T>::create();
    const QUuid id = QUuid::createUuid();
    m_abandons.insert(id, [outcome] { outcome->fail(std::make_exception_ptr(TurnGivenUp())); });
    Server server = m_liveServer;
    // Raised before the command starts, because a body that ends without suspending reaches
    // finishRunning inside the call below.
    ++m_running[server.get()];
    commandTask<T>(self, server, std::move(body), outcome);
    std::exception_ptr error;
    try {
        T value = co_await outcome->wait();
        m_abandons.remove(id);
        co_return value;
    } catch (...) {
        error = std::current_exception();
    }
    // The entry goes on failure as well as on success; left behind, it would keep the outcome
    // alive and be called for a caller long gone.
    m_abandons.remove(id);
    std::rethrow_exception(error);
}

// The Server copy in the parameters keeps the object, whose address is the key in m_running, alive
// until the count is lowered.
template<typename T>
QCoro::Task<void> ImapMailSession::commandTask(std::shared_ptr<ImapMailSession> self, Server server,
                                               std::function<QCoro::Task<T>()> body,
                                               std::shared_ptr<TurnOutcome<T>> outcome)
{
    try {
        T value = co_await body();
        outcome->finish(std::move(value));
    } catch (...) {
        outcome->fail(std::current_exception());
    }
    // Counted until the command itself ends, also when its caller was let go.
    self->finishRunning(server.get());
}

// ---------------------------------------------------------------- main chain

template<typename T>
QCoro::Task<T> ImapMailSession::performOnMain(std::optional<QString> name, bool rerunsOnNewConnection, int attempt,
                                              bool isListingOverMain, MainBody<T> body)
{
    auto self = shared_from_this();
    if (name && m_usage)
        m_usage->count(*name);
    // Same hand-over as in perform, on the main connection's own chain, so the two chains don't
    // hold each other up.
    auto previous = m_queue;
    const qint64 g = m_generation;
    auto end = imapsession::TurnEnd::create();
    m_queue = end;
    auto outcome = TurnOutcome<T>::create();
    mainTurn<T>(self, std::move(previous), g, rerunsOnNewConnection, attempt, isListingOverMain, std::move(body),
                outcome, end);
    co_return co_await outcome->wait();
}

template<typename T>
QCoro::Task<void> ImapMailSession::mainTurn(std::shared_ptr<ImapMailSession> self,
                                            std::shared_ptr<imapsession::TurnEnd> previous, qint64 generation,
                                            bool rerunsOnNewConnection, int attempt, bool isListingOverMain,
                                            MainBody<T> body, std::shared_ptr<TurnOutcome<T>> outcome,
                                            std::shared_ptr<imapsession::TurnEnd> end)
{
    try {
        if (previous)
            co_await imapsession::TurnEnd::wait(previous);
        T value = co_await self->runMainTurn<T>(generation, rerunsOnNewConnection, attempt, isListingOverMain,
                                                std::move(body));
        outcome->finish(std::move(value));
    } catch (...) {
        outcome->fail(std::current_exception());
    }
    end->end();
}

// Adds the rerun after a replaced connection around the gated run. Each rerun is a new turn at the
// tail of the chain, not a loop inside this one.
template<typename T>
QCoro::Task<T> ImapMailSession::runMainTurn(qint64 generation, bool rerunsOnNewConnection, int attempt,
                                            bool isListingOverMain, MainBody<T> body)
{
    auto self = shared_from_this();
    // The body hasn't run yet, so `attempt` stays as it is and even a command that must not run
    // twice may move to the new chain.
    if (m_generation != generation)
        co_return co_await performOnMain<T>(std::nullopt, rerunsOnNewConnection, attempt, isListingOverMain,
                                            std::move(body));
    std::function<QCoro::Task<T>()> signedIn = [this, rerunsOnNewConnection, body, generation]() {
        return runSignedIn<T>(rerunsOnNewConnection, body, generation);
    };
    std::exception_ptr error;
    try {
        co_return co_await runOnMainGated<T>(isListingOverMain, signedIn);
    } catch (...) {
        error = std::current_exception();
    }
    // A rerun needs a replaced connection, a body that may run twice and an attempt left. Starting
    // from 0, the turn is queued again as 1 and then as 2, and a failure of attempt 2 goes to the
    // caller.
    if (m_generation == generation || !rerunsOnNewConnection || attempt >= 2 || imapsession::rateLimited(error))
        std::rethrow_exception(error);
    qCInfo(lcMail).noquote() << QStringLiteral("%1: a command given up with its connection runs again on the new one")
                                    .arg(m_host);
    co_return co_await performOnMain<T>(std::nullopt, true, attempt + 1, isListingOverMain, std::move(body));
}

template<typename T>
QCoro::Task<T> ImapMailSession::runOnMainGated(bool isListingOverMain, std::function<QCoro::Task<T>()> body)
{
    auto self = shared_from_this();
    // While the server holds the account back, only a main connection that
    // is signed in and open still serves the user's own commands.
    if (throttledNow() && !(m_isSignedIn && mainChannelActive()))
        throw throttledError();
    std::exception_ptr error;
    try {
        co_return co_await body();
    } catch (...) {
        error = std::current_exception();
    }
    if (const auto reason = imapsession::connectionLimitReason(error))
        throw MailServiceError::tooManyConnections(m_host, *reason);
    if (!imapsession::rateLimited(error))
        std::rethrow_exception(error);
    // The gate above let this listing through during a wait that was already running. The refusal
    // is remembered against the end of that same wait, and noteThrottled isn't called for it.
    if (isListingOverMain && throttledNow()) {
        m_mainListingRefusedIn = m_throttledUntil;
        qCInfo(lcMail).noquote()
            << QStringLiteral("throttled by %1: a listing over the main connection was refused too; none until the "
                              "wait is over")
                   .arg(m_host);
        throw throttledError();
    }
    throw noteThrottled();
}

template<typename T>
QCoro::Task<T> ImapMailSession::runSignedIn(bool rerunsOnNewConnection, MainBody<T> body, qint64 generation)
{
    auto self = shared_from_this();
    if (m_isSignedIn && mainChannelActive()) {
        // Kept for the comparison below: m_liveServer may point to another server by the time the
        // quiet connection has answered or failed to.
        const Server asked = m_liveServer;
        const bool answers = co_await answersAfterQuiet(asked->main(), m_mainUsedAt);
        if (!answers && asked != m_liveServer)
            throw TurnGivenUp();   // replaced while it was asked
    }
    if (m_isSignedIn && !mainChannelActive())
        qCInfo(lcMail).noquote() << QStringLiteral("%1: the main connection was closed; opening it again").arg(m_host);
    // Looked at afresh, since the question above may have suspended for a while and the channel
    // may have closed meanwhile.
    if (!m_isSignedIn || !mainChannelActive())
        co_await reopenMain();
    // Taken after any reopening, so that a later time-out is laid to the connection the command
    // really ran on.
    const Server server = m_liveServer;
    std::exception_ptr error;
    try {
        co_return co_await runOnMainConnection<T>(rerunsOnNewConnection, body);
    } catch (...) {
        error = std::current_exception();
    }
    if (m_generation != generation || imapsession::rateLimited(error))
        std::rethrow_exception(error);
    // Commands that must not run twice (appends, emptying a folder) end here:
    // their first run may have taken effect before it failed.
    if (!rerunsOnNewConnection)
        std::rethrow_exception(error);
    dropAfterTimeout(server->main(), error);
    if (m_isSignedIn && mainChannelActive()) {
        if (!m_selectedFolder)
            std::rethrow_exception(error);
        // Forgotten so that the repeat below doesn't build on a selection the server may no longer
        // hold.
        m_selectedFolder.reset();
    } else {
        qCInfo(lcMail).noquote() << QStringLiteral("%1: the main connection was closed; opening it again").arg(m_host);
        co_await reopenMain();
    }
    co_return co_await runOnMainConnection<T>(rerunsOnNewConnection, body);
}

// With `asTurn` the caller can be let go early through untilDisconnected. Without it the body is
// awaited directly, so a command that must not run twice reports its own end and not TurnGivenUp.
template<typename T>
QCoro::Task<T> ImapMailSession::runOnMainConnection(bool asTurn, MainBody<T> body)
{
    auto self = shared_from_this();
    const Server server = m_liveServer;
    if (asTurn) {
        std::function<QCoro::Task<T>()> run = [body, server]() { return body(server); };
        T value = co_await untilDisconnected<T>(run);
        noteUsed(server->main());
        co_return value;
    }
    // Counted here by hand because this path bypasses commandTask; success and failure both have
    // to lower it again.
    ++m_running[server.get()];
    std::exception_ptr error;
    try {
        T value = co_await body(server);
        finishRunning(server.get());
        noteUsed(server->main());
        co_return value;
    } catch (...) {
        error = std::current_exception();
    }
    finishRunning(server.get());
    std::rethrow_exception(error);
}

} // namespace qb
