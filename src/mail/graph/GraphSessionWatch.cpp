// The doorbell: raw messages stored over IMAP, the inbox watched over IMAP
// IDLE (each ring echoed after 2 s, the counts checked every 120 s), and
// every other watch polling the folder's counts.

#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphSession.h"

#include "mail/model/MailServiceError.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

// Matches the whole path exactly, case included, so a nested folder such as "Work/Archive" has no
// role here. imapPath uses the role to find the IMAP folder even when the server lists it under
// another name.
std::optional<MailFolder::Role> wellKnownRole(const QString &path)
{
    if (path == QLatin1String("Sent Items"))
        return MailFolder::Role::sent;
    if (path == QLatin1String("Drafts"))
        return MailFolder::Role::drafts;
    if (path == QLatin1String("Deleted Items"))
        return MailFolder::Role::trash;
    if (path == QLatin1String("Junk Email"))
        return MailFolder::Role::spam;
    if (path == QLatin1String("Archive"))
        return MailFolder::Role::archive;
    return std::nullopt;
}

} // namespace

QCoro::Task<void> GraphSession::close()
{
    auto doorbell = m_doorbell;
    if (doorbell)
        co_await doorbell->close();
}

QCoro::Task<void> GraphSession::reset()
{
    auto doorbell = m_doorbell;
    if (doorbell)
        co_await doorbell->reset();
}

// Turns a folder path of this session into the path the IMAP server uses, trying the surest match
// first: the inbox, a remembered answer, the role, the full path, then a name that occurs once. It
// uses m_doorbell unchecked, so callers must first make sure there is one, as appendRaw does.
QCoro::Task<QString> GraphSession::imapPath(QString path)
{
    if (path == QLatin1String("INBOX"))
        co_return QStringLiteral("INBOX");
    if (const auto it = m_imapPaths.find(path); it != m_imapPaths.end())
        co_return QString(it->second);
    auto doorbell = m_doorbell;
    const QList<RemoteFolder> folders = co_await doorbell->folders();
    const auto role = wellKnownRole(path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only the last component counts: "Work/Plans" has its slash at index 4, so the key is taken
    // from "Plans". U+2215, which stands in for a slash inside a name, becomes a real "/" again,
    // so the key can equal the name the server reports.
    const QString nameKey =
        displayNameOfComponent(slash < 0 ? path : path.mid(slash + 1)).replace(QChar(0x2215), QLatin1Char('/')).toLower();
    std::optional<QString> chosen;
    if (role)
        for (const RemoteFolder &f : folders)
            if (f.role == *role) {
                chosen = f.path;
                break;
            }
    if (!chosen) {
        const QString wanted = path.toLower();
        for (const RemoteFolder &f : folders) {
            QString p = f.path;
            const QString delimiter = f.delimiter.value_or(QStringLiteral("/"));
            // With "." as delimiter, "Work.Plans" becomes "Work/Plans" and can be compared. An
            // empty delimiter must be skipped, because QString::replace would then insert a slash
            // between all the characters.
            if (!delimiter.isEmpty())
                p.replace(delimiter, QStringLiteral("/"));
            if (p.toLower() == wanted) {
                chosen = f.path;
                break;
            }
        }
    }
    if (!chosen) {
        QStringList matches;
        for (const RemoteFolder &f : folders)
            if (f.name.toLower() == nameKey)
                matches.append(f.path);
        // Two folders named "Plans" under different parents leave the choice open, and the lookup
        // fails rather than storing a message in the wrong one.
        if (matches.size() == 1)
            chosen = matches.first();
    }
    if (!chosen)
        throw MailServiceError::cannotMoveBetweenAccounts();
    // Only a successful match is remembered; after a failure the next call lists the folders
    // again.
    m_imapPaths[path] = *chosen;
    co_return QString(*chosen);
}

QCoro::Task<std::optional<MailSession::UID>> GraphSession::appendRaw(QByteArray source, QString folder, bool seen,
                                                                    bool flagged, std::optional<Date> date)
{
    // Holds the session through the waits below, since imapPath reads and writes its members after
    // suspending.
    auto self = shared_from_this();
    auto doorbell = m_doorbell;
    if (!doorbell)
        throw MailServiceError::cannotMoveBetweenAccounts();
    const QString path = co_await imapPath(folder);
    co_await doorbell->appendRaw(std::move(source), path, seen, flagged, date);
    // The copy is numbered when a Graph listing of the folder meets it.
    co_return std::nullopt;
}

// ---------------------------------------------------------------- watching

QCoro::Task<bool> GraphSession::pause(std::weak_ptr<GraphSession> session, std::chrono::milliseconds duration,
                                      CancellationToken token)
{
    // QCoro starts a task at once and runs it to its first suspension, so sleep has already read
    // m_sleep when the strong reference is dropped below. After its wait it touches no member,
    // which is why the session may go away meanwhile.
    auto self = session.lock();
    if (!self)
        co_return false;
    // The wait does not keep the session alive.
    auto waiting = self->sleep(duration, token);
    self.reset();
    bool cancelled = false;
    try {
        co_await std::move(waiting);
    } catch (const CancelledError &) {
        cancelled = true;
    }
    // True means go on: the wait ran out, nobody cancelled, and the session still exists.
    co_return !cancelled && !token.isCancelled() && !session.expired();
}

QCoro::Task<void> GraphSession::pollCounts(std::weak_ptr<GraphSession> session, QString path, QString folderID,
                                           std::chrono::milliseconds interval,
                                           AsyncChannel<FolderWatch::Signal> changes, CancellationToken token,
                                           bool finishes)
{
    // The stream ends with the loop (the watch stopped, or the session is gone).
    struct Finish {
        // The destructor closes the channel on whichever way the coroutine ends, exceptions
        // included. It is switched off where forwardRings shares the channel and closes it itself.
        AsyncChannel<FolderWatch::Signal> channel;
        bool enabled;
        ~Finish()
        {
            if (enabled)
                channel.finish();
        }
    } finish{changes, finishes};
    const auto read = [&session, &folderID]() -> QCoro::Task<std::optional<QList<qint64>>> {
        // Locked anew for each reading, so the session is held only while a request runs and not
        // between polls.
        auto self = session.lock();
        if (!self)
            co_return std::nullopt;
        try {
            co_return co_await self->folderCounts(folderID);
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
    };
    // Counts alone miss what keeps them equal (a flag, one message in and
    // another out): the folder's delta tells those.
    const auto look = [&session, &path](std::optional<QString> link) -> QCoro::Task<DeltaLook> {
        auto self = session.lock();
        if (!self)
            co_return DeltaLook{};
        co_return co_await self->lookAlongDelta(path, std::move(link));
    };
    // The first counts and delta link are the starting point and send no signal; what changed
    // before the watch began is not reported.
    std::optional<QList<qint64>> previous = co_await read();
    std::optional<QString> link = (co_await look(std::nullopt)).link;
    while (true) {
        if (token.isCancelled() || session.expired())
            co_return;
        const bool waited = co_await pause(session, interval, token);
        if (!waited)
            co_return;
        const std::optional<QList<qint64>> current = co_await read();
        const DeltaLook delta = co_await look(link);
        // Each look continues from the link the last one returned, so one change is not met again
        // at every poll.
        link = delta.link;
        // A failed reading is no change by itself. If the first reading failed, the first one that
        // succeeds signals, as there is nothing to compare it with.
        const bool counted = current && (!previous || *previous != *current);
        if (counted || delta.changed)
            changes.send(FolderWatch::Signal{});
        if (token.isCancelled())
            co_return;
        // Keeping the old counts over a failure means nothing is lost: 5, then a failed reading,
        // then 6 still signals.
        if (current)
            previous = current;
    }
}

QCoro::Task<void> GraphSession::forwardRings(std::weak_ptr<GraphSession> session, FolderWatch doorbellWatch,
                                             QString path, QString folderID, AsyncChannel<FolderWatch::Signal> changes,
                                             CancellationToken token)
{
    struct Finish {
        AsyncChannel<FolderWatch::Signal> channel;
        ~Finish() { channel.finish(); }
    } finish{changes};
    while (true) {
        std::optional<FolderWatch::Signal> ring;
        bool cancelled = false;
        try {
            // Three outcomes are kept apart: a ring is forwarded, cancelling ends the coroutine,
            // and an empty result or another error leads to the polling below.
            ring = co_await doorbellWatch.changes.next(token);
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (const std::exception &) {
            // A failed IDLE stream ends like a finished one.
        }
        if (cancelled || token.isCancelled())
            co_return;
        if (!ring)
            break;
        changes.send(FolderWatch::Signal{});
        // The change may still be settling on the Graph side: ring again.
        const bool waited = co_await pause(session, std::chrono::milliseconds(2000), token);
        if (!waited)
            co_return;
        changes.send(FolderWatch::Signal{});
    }
    // IDLE ended by itself: the counts are polled instead.
    qCInfo(lcMail).noquote() << "graph: IMAP IDLE for the inbox ended; the counts are polled instead";
    auto self = session.lock();
    if (!self)
        co_return;
    // Only the interval is needed from the session; holding it through the polling would keep it
    // alive as long as the watch.
    const auto interval = self->m_pollInterval;
    self.reset();
    co_await pollCounts(session, path, folderID, interval, changes, token, false);
}

FolderWatch GraphSession::pollingWatch(const QString &path, const QString &folderID)
{
    FolderWatch watch;
    // The task and the returned watch must use the same channel, so the code relies on copies of
    // it sharing one stream.
    auto changes = watch.changes;
    std::weak_ptr<GraphSession> weak = weak_from_this();
    const auto interval = m_pollInterval;
    TaskHandle poller = TaskHandle::spawn([weak, path, folderID, interval, changes](CancellationToken token) {
        return pollCounts(weak, path, folderID, interval, changes, token, true);
    });
    watch.stop = [poller, changes]() -> QCoro::Task<void> {
        poller.cancel();
        changes.finish();
        co_return;
    };
    return watch;
}

FolderWatch GraphSession::idleWatch(FolderWatch doorbellWatch, const QString &path, const QString &folderID)
{
    FolderWatch watch;
    auto changes = watch.changes;
    std::weak_ptr<GraphSession> weak = weak_from_this();
    // With a poll interval of 15 s the checker looks every 120 s, a slow backstop for changes IDLE
    // does not announce.
    const auto checkInterval = m_pollInterval * 8;
    TaskHandle forwarder = TaskHandle::spawn([weak, doorbellWatch, path, folderID, changes](CancellationToken token) {
        return forwardRings(weak, doorbellWatch, path, folderID, changes, token);
    });
    TaskHandle checker = TaskHandle::spawn([weak, path, folderID, checkInterval, changes](CancellationToken token) {
        return pollCounts(weak, path, folderID, checkInterval, changes, token, false);
    });
    const auto stopDoorbell = doorbellWatch.stop;
    watch.stop = [forwarder, checker, changes, stopDoorbell]() -> QCoro::Task<void> {
        // Cancel before stopping the doorbell: otherwise the end of its stream would look to
        // forwardRings like IDLE ending by itself, and polling would start.
        forwarder.cancel();
        checker.cancel();
        changes.finish();
        if (stopDoorbell) {
            // The copy lives in this coroutine's frame, so the callable outlasts its own suspended
            // task even if the watch is destroyed meanwhile.
            auto stop = stopDoorbell;
            co_await stop();
        }
    };
    return watch;
}

QCoro::Task<FolderWatch> GraphSession::watch(QString folder)
{
    auto self = shared_from_this();
    const QString folderID = requireFolder(folder);
    auto doorbell = m_doorbell;
    if (doorbell && folder == QLatin1String("INBOX")) {
        std::optional<FolderWatch> idle;
        // A failure to start IDLE does not fail the watch; like an empty result, it falls through
        // to polling at the normal interval.
        try {
            idle = co_await doorbell->watchInbox();
        } catch (const std::exception &e) {
            qCInfo(lcMail).noquote()
                << QStringLiteral("graph: no IMAP IDLE for the inbox (%1); the counts are polled instead")
                       .arg(describeMailError(e));
        }
        if (idle) {
            qCInfo(lcMail).noquote() << "graph: the inbox is watched over IMAP IDLE";
            co_return idleWatch(std::move(*idle), folder, folderID);
        }
    }
    co_return pollingWatch(folder, folderID);
}

} // namespace qb
