// The push watch: IDLE on a connection of its own, rung into the watch's
// two streams.

#include "mail/imap/ImapMailSession.h"
#include "mail/imap/ImapSessionTurns.h"
#include "mail/imap/ImapTranslations.h"
#include "platform/imap/ImapIdle.h"

namespace qb {

using namespace imapsession;

namespace {

// Compares the end of the name, so "imap.gmail.com" matches as well as the bare domain.
bool isGmailHost(const QString &host)
{
    return host.endsWith(QLatin1String("gmail.com")) || host.endsWith(QLatin1String("googlemail.com"));
}

// Rings that wait unread on `changes` at most. Each ring only says "look
// again", so one more adds nothing while this many wait, and a consumer that
// falls behind a busy folder doesn't make the queue grow without end.
constexpr std::size_t pendingChangesLimit = 16;

// Reads the IDLE events in order until they end, then ends both streams.
QCoro::Task<void> ring(std::shared_ptr<imap::ImapIdle> idle, AsyncChannel<FolderWatch::Signal> changes,
                       AsyncChannel<FolderWatch::Signal> flagChanges, AsyncChannel<bool> reach)
{
    const auto events = idle->events();
    while (true) {
        std::optional<imap::ImapEvent> event;
        // An error while reading leaves `event` empty and so ends the loop just as a normal end of
        // the events does.
        try {
            event = co_await events.next();
        } catch (...) {
        }
        if (!event)
            break;
        switch (event->kind) {
        case imap::ImapEvent::Kind::Exists:
        case imap::ImapEvent::Kind::Expunge:
        case imap::ImapEvent::Kind::Vanished:
        case imap::ImapEvent::Kind::Bye:
            if (changes.buffered() < pendingChangesLimit)
                changes.send(FolderWatch::Signal{});
            break;
        // Mail may have come or gone while the watch reconnected.
        case imap::ImapEvent::Kind::Reconnected:
            if (changes.buffered() < pendingChangesLimit)
                changes.send(FolderWatch::Signal{});
            reach.send(true);
            break;
        case imap::ImapEvent::Kind::Lost: reach.send(false); break;
        case imap::ImapEvent::Kind::Fetch:
            // A FETCH without flags says nothing about read or flagged state and rings nothing. No
            // limit is needed as on `changes`, since this stream keeps the newest ring only.
            if (event->fetch.flags)
                flagChanges.send(FolderWatch::Signal{});
            break;
        default: break;
        }
    }
    // Reached on every way out of the loop; a consumer waiting on one of the streams would
    // otherwise never learn that the watch is over.
    changes.finish();
    flagChanges.finish();
    reach.finish();
}

// Ends the IDLE and swallows its errors, so stopping a watch on a dead connection still completes.
QCoro::Task<void> stopIdle(std::shared_ptr<imap::ImapIdle> idle)
{
    try {
        co_await idle->done();
    } catch (...) {
    }
}

} // namespace

// Passes on news that another connection heard about a watched folder. The callback holds the
// watch list weakly, so it can outlive the list and then does nothing.
std::function<void(const imap::ImapEvent &)> ImapMailSession::hearingFor(std::shared_ptr<Watched> watched)
{
    const std::weak_ptr<Watched> weak = watched;
    return [weak](const imap::ImapEvent &event) {
        using Kind = imap::ImapEvent::Kind;
        // Live news only: VANISHED (EARLIER) answers a question of changes since.
        const bool news = event.kind == Kind::Exists || event.kind == Kind::Expunge
            || (event.kind == Kind::Vanished && !event.vanishedEarlier)
            || (event.kind == Kind::Fetch && event.fetch.flags);
        const auto w = weak.lock();
        if (!news || !w || event.mailbox.isEmpty())
            return;
        // Watches that have ended are cleared out here, on the way to the search, so the list
        // doesn't collect dead entries.
        std::erase_if(w->idles, [](const auto &e) { return e.second.expired(); });
        // IMAP treats the name INBOX alike in any case, while other folder names have to match
        // exactly.
        const auto same = [&](const QString &folder) {
            return folder == event.mailbox
                || (folder.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0
                    && event.mailbox.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0);
        };
        for (const auto &[folder, idle] : w->idles)
            if (same(folder))
                if (const auto i = idle.lock())
                    i->heardElsewhere();
    };
}

QCoro::Task<std::shared_ptr<imap::ImapIdle>> ImapMailSession::startIdle(QString folder)
{
    auto self = shared_from_this();
    imap::ImapIdleSettings settings;
    settings.renewInterval = std::chrono::seconds(285);
    // Gmail hosts get the NOOP twice as often, each 60 seconds against 120.
    settings.noopInterval = isGmailHost(m_host) ? std::chrono::seconds(60) : std::chrono::seconds(120);
    settings.noopAfterIdle = true;
    settings.noopDelay = std::chrono::milliseconds(500);
    settings.doneTimeout = std::chrono::seconds(15);
    settings.reconnectFirstDelay = std::chrono::seconds(1);
    settings.reconnectLongestDelay = std::chrono::seconds(120);
    settings.reconnectJitter = 0.2;
    settings.heardGrace = m_limits.watchHeardGrace;
    // Asked before makeRoom, so a throttled account is refused before anything is done to find
    // room for another connection.
    throttleGuard();
    makeRoom();
    const Server server = m_liveServer;
    std::exception_ptr error;
    try {
        co_return co_await server->startIdle(folder, settings);
    } catch (...) {
        error = std::current_exception();
    }
    if (rateLimited(error))
        throw noteThrottled();
    if (const auto reason = connectionLimitReason(error))
        throw MailServiceError::tooManyConnections(m_host, *reason);
    std::rethrow_exception(error);
}

QCoro::Task<FolderWatch> ImapMailSession::watch(QString folder)
{
    auto self = shared_from_this();
    co_await ensureSignedIn();
    std::shared_ptr<imap::ImapIdle> idle;
    std::exception_ptr error;
    try {
        idle = co_await startIdle(folder);
    } catch (...) {
        error = std::current_exception();
    }
    // Handled outside the catch block because the sign-in has to be awaited. One retry is made,
    // and only for errors that call for a sign-in; a second failure goes to the caller.
    if (error) {
        if (!errorMatches(error, [](const std::exception &e) { return needsSignInForIdle(e); }))
            std::rethrow_exception(error);
        co_await ensureSignedIn();
        idle = co_await startIdle(folder);
    }
    FolderWatch watch;
    // Without a bound of its own: ring() stops sending once 16 wait. The other two keep the newest
    // value only, which is enough for a ring or for the current reachability.
    watch.changes = AsyncChannel<FolderWatch::Signal>(BufferPolicy::Unbounded);
    watch.flagChanges = AsyncChannel<FolderWatch::Signal>(BufferPolicy::NewestOnly);
    watch.reach = AsyncChannel<bool>(BufferPolicy::NewestOnly);
    // Not awaited: it reads events beside the caller for as long as the IDLE gives them.
    ring(idle, watch.changes, *watch.flagChanges, *watch.reach);
    // `stop` owns the IDLE, while `renew` and the entry in m_watched refer to it weakly, so
    // neither of those keeps a finished one alive.
    watch.stop = [idle]() { return stopIdle(idle); };
    m_watched->idles.emplace_back(folder, idle);
    const std::weak_ptr<imap::ImapIdle> renewing = idle;
    watch.renew = [renewing] {
        if (const auto i = renewing.lock())
            i->renew();
    };
    co_return watch;
}

} // namespace qb
