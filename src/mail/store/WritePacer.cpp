/*
 * Retries server operations that fail in passing and queues those a host has throttled. A call to
 * persisting enters a loop in run, which calls the body, sorts whatever it throws into pause, wait
 * for the limit, or give up, and goes round again. Calls share one Turns object, held by shared
 * pointer so that a suspended run never needs the pacer itself. Throttled calls for one host form
 * a chain in takeTurn, each waiting on the turn taken just before it, so a turn that is never
 * ended stalls those behind it.
 */
#include "mail/store/WritePacer.h"

#include "mail/model/MailErrors.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/base/Wakeup.h"

#include <vector>

namespace qb {

// A one-shot signal: ends once, and every waiter goes on.
struct WritePacer::Turn {
    bool ended = false;
    std::vector<std::shared_ptr<Wakeup>> waiters;

    void end()
    {
        if (ended)
            return;
        ended = true;
        // The list is emptied before anyone is woken, so a resumed waiter can't disturb the loop.
        for (auto &w : std::exchange(waiters, {}))
            w->wake();
    }
    // `self` keeps the turn alive in the coroutine's frame while it is suspended.
    QCoro::Task<void> finished(std::shared_ptr<Turn> self)
    {
        if (self->ended)
            co_return;
        auto wakeup = Wakeup::create();
        self->waiters.push_back(wakeup);
        co_await wakeup->wait();
    }
};

// Per host, the turn of the last write that was held; the pauses after
// passing failures, which tryNow cuts short.
struct WritePacer::Turns {
    // Entries stay after their turn has ended; a later caller finds `ended` set and goes straight
    // on.
    QHash<QString, std::shared_ptr<Turn>> last;
    std::vector<std::shared_ptr<CancellationSource>> pauses;
};

WritePacer::WritePacer() : m_turns(std::make_shared<Turns>()) {}

QCoro::Task<void> WritePacer::persisting(bool waitingOutLimits, std::optional<QString> account, Body body)
{
    // The call works on copies: the pacer may go before a held write ends.
    Settings settings{persistDelays, limitMargin, onPassingFailure};
    // Counted once per call, however many tries follow.
    if (account)
        ++m_loadsPaced[*account];
    co_await run(std::move(settings), m_turns, waitingOutLimits, std::move(account), std::move(body),
                 m_lifetime.token());
}

void WritePacer::tryNow()
{
    // Taken out of the shared list first, because a run that resumes erases its own pause from it.
    // A pause cut short still uses up one try.
    for (const auto &pause : std::exchange(m_turns->pauses, {}))
        pause->cancel();
}

QCoro::Task<WritePacer::Release> WritePacer::takeLimitTurn(QString host, Date until)
{
    auto release = co_await takeTurn(m_turns, limitMargin, std::move(host), until, m_lifetime.token());
    co_return release;
}

namespace {

const MailServiceError *throttling(const std::exception &error)
{
    // The result points into `error` and is valid only as long as that exception.
    const auto *e = dynamic_cast<const MailServiceError *>(&error);
    return e && e->errorCase() == MailServiceError::Case::throttled ? e : nullptr;
}


// Runs the release of a held turn once, on every way out.
struct HeldTurn {
    WritePacer::Release release;
    void let()
    {
        // Emptied before the call, so a later let() or the destructor finds nothing to run.
        if (auto r = std::exchange(release, {}))
            r();
    }
    ~HeldTurn() { let(); }
};

} // namespace

QCoro::Task<void> WritePacer::run(Settings settings, std::shared_ptr<Turns> turns, bool waitingOutLimits,
                                  std::optional<QString> account, Body body, CancellationToken token)
{
    // Counts pauses over the whole run and isn't reset by a limit: with four delays, a body that
    // meets only network errors runs at most five times.
    int tries = 0;
    HeldTurn held;
    for (;;) {
        std::exception_ptr failure;
        try {
            co_await body();
            held.let();
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // What the failure calls for is decided here; the waits follow
        // outside the handler, where a coroutine may suspend.
        enum class Next { pause, waitOutLimit, fail } next = Next::fail;
        QString host;
        Date until;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            // A cancellation is never retried, even if it also counts as a network error.
            if (isNetworkError(e) && !isCancellation(e)) {
                // Told before the tries are checked, so the last failure is reported too.
                if (account && settings.onPassingFailure)
                    settings.onPassingFailure(*account, e);
                if (tries < settings.delays.size()) {
                    qCInfo(lcMail).noquote()
                        << QStringLiteral("write: %1; again in %2 s")
                               .arg(describeMailError(e))
                               .arg(std::chrono::duration_cast<std::chrono::seconds>(settings.delays.at(tries)).count());
                    next = Next::pause;
                }
            } else if (const MailServiceError *limit = throttling(e); limit && waitingOutLimits && !held.release) {
                host = limit->host();
                until = limit->until();
                qCInfo(lcMail).noquote()
                    << QStringLiteral("write: %1 is limiting the account; held until the limit ends").arg(host);
                next = Next::waitOutLimit;
            }
        } catch (...) {
        }
        switch (next) {
        case Next::fail:
            held.let();
            std::rethrow_exception(failure);
        case Next::pause: {
            // Called off when the pacer goes, cut short when the server is back.
            const auto pause = std::make_shared<CancellationSource>(token);
            turns->pauses.push_back(pause);
            try {
                co_await sleepOn(ClockKind::Monotonic, settings.delays.at(tries), pause->token());
            } catch (const CancelledError &) {
            }
            std::erase(turns->pauses, pause);
            // Tells the two wake-ups apart: after tryNow the token is still live and the loop goes
            // on, but once the pacer has gone this throws.
            token.throwIfCancelled();
            ++tries;
            break;
        }
        case Next::waitOutLimit:
            // The turn is kept through later network retries, and holding it makes a second limit
            // final.
            held.release = co_await takeTurn(turns, settings.margin, host, until, token);
            break;
        }
    }
}

QCoro::Task<WritePacer::Release> WritePacer::takeTurn(std::shared_ptr<Turns> turns, double margin, QString host,
                                                      Date until, CancellationToken token)
{
    std::shared_ptr<Turn> previous = turns->last.value(host);
    auto turn = std::make_shared<Turn>();
    // Queued before the first suspension, so of three callers the second waits on the first and
    // the third on the second.
    turns->last.insert(host, turn);
    if (previous)
        co_await previous->finished(previous);
    // Measured after the queueing: with a limit ending in 10 s, a margin of 1 and 4 s spent behind
    // the previous holder, 7 s remain.
    const double wait = until.secondsSince(Date::now()) + margin;
    if (wait > 0) {
        bool calledOff = false;
        try {
            co_await sleepOn(ClockKind::Monotonic, secondsOf(wait), token);
        } catch (const CancelledError &) {
            calledOff = true;
        }
        if (calledOff) {
            // The next holder goes on rather than waiting for this one.
            turn->end();
            throw CancelledError();
        }
    }
    Release release = [turn] { turn->end(); };
    co_return release;
}

} // namespace qb
