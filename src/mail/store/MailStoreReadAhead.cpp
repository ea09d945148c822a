// Reading bodies ahead of the user: after a folder is listed its newest
// messages' bodies are fetched in the background, 20 at a time, kept in the
// database at once and handed to the stored messages every two seconds.

#include "mail/store/MailStore.h"

#include "mail/model/MailProvider.h"
#include "platform/base/Logging.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

// A cancelled run or newly ringing inbox is noticed between batches, so this also bounds how much
// is asked for before the run gives way.
constexpr qsizetype readAheadBatch = 20;
constexpr qint64 readAheadPartLimit = 2000000;
constexpr auto ringPause = std::chrono::milliseconds(250);
constexpr auto fillInterval = std::chrono::seconds(2);

} // namespace

// Expects the newest first. The first 50 are taken read or unread, later ones only if unread, and
// the result is then cut to limit. With 120 candidates, 30 of the last 70 unread, a limit of 200
// gives 80 and a limit of 30 gives the first 30. A negative limit gives none.
QList<MailMessage> readAheadChoice(const QList<MailMessage> &candidates, int limit)
{
    QList<MailMessage> chosen = candidates.mid(0, 50);
    for (qsizetype i = 50; i < candidates.size(); ++i)
        if (candidates[i]->isUnread)
            chosen.append(candidates[i]);
    if (chosen.size() > limit)
        chosen = chosen.mid(0, std::max(limit, 0));
    return chosen;
}

// Gmail gets the higher limit only with Google sign-in. An unknown account gets the default.
int MailStore::readAheadLimit(const QString &accountID) const
{
    const auto acc = account(accountID);
    if (!acc)
        return 200;
    switch (MailProvider::of(*acc)) {
    case MailProvider::gmail: return acc->signIn == MailAccount::SignIn::google ? 200 : 30;
    case MailProvider::yahoo:
    case MailProvider::aol: return 30;
    default: return 200;
    }
}

bool MailStore::isReadingAhead(const QString &folderID) const
{
    const auto it = m_readAheads.constFind(folderID);
    return it != m_readAheads.constEnd() && !it->isFinished();
}

// Picks the messages and starts a background run for the folder. It can be called after every
// listing, since bodies already loaded or tried are not chosen again.
void MailStore::readAhead(const MailFolder &folder)
{
    const bool onScreen = sourceFolders(m_selectedMailbox).contains(folder.id());
    if (!m_tuning.readsAhead || isAway())
        return;
    auto session = m_sessions.session(folder.accountID());
    if (!session)
        return;
    // Inbox and Sent are read ahead even off screen, other folders only while the selected mailbox
    // shows them.
    if (folder.role != MailFolder::Role::inbox && folder.role != MailFolder::Role::sent && !onScreen)
        return;
    QList<MailMessage> candidates;
    for (const Slot s : m_messages.inFolder(folder.id())) {
        const MailMessage &m = m_messages.at(s);
        if (!m->isBodyLoaded && m->uid && !m_readAheadTried.contains(m.id()))
            candidates.append(m);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    const int limit = folder.role == MailFolder::Role::sent && !onScreen ? 20 : readAheadLimit(folder.accountID());
    const QList<MailMessage> chosen = readAheadChoice(candidates, limit);
    if (chosen.isEmpty())
        return;
    // A new run replaces the folder's earlier one, which stops at its next look at the token. This
    // comes after the empty check, so a listing with nothing to choose leaves a running one alone.
    if (const auto running = m_readAheads.constFind(folder.id()); running != m_readAheads.constEnd())
        running->cancel();
    QPointer<MailStore> self(this);
    auto run = [self, folder, session, chosen](CancellationToken token) -> QCoro::Task<void> {
        if (self)
            co_await self->readAheadRun(folder, session, chosen, token);
    };
    TaskHandle task = TaskHandle::spawn(std::move(run));
    m_readAheads.insert(folder.id(), task);
    keepBackground(task);
}

// Waits, drops what the database already holds, then fetches batch by batch. The parameters are
// copies because the coroutine outlives the call that started it, and after each wait the store is
// checked before its members are used.
QCoro::Task<void> MailStore::readAheadRun(MailFolder folder, std::shared_ptr<MailSession> session,
                                          QList<MailMessage> chosen, CancellationToken token)
{
    QPointer<MailStore> self(this);
    MailCache *cache = m_cache;
    // The tuning value is in seconds and may be fractional: 0.5 becomes 500,000,000 ns.
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(m_tuning.readAheadDelay));
    if (delay.count() > 0) {
        try {
            co_await sleepOn(ClockKind::Continuous, delay, token);
        } catch (const CancelledError &) {
            co_return;
        }
    }
    if (token.isCancelled() || !self)
        co_return;
    if (cache) {
        // Bodies the database holds are read from there when needed.
        auto ask = [cache, chosen] { return cache->idsWithBodies(chosen); };
        // Runs on the pool of m_cacheWork; the lambda carries the cache pointer and its own list,
        // not the store.
        QFuture<QSet<QString>> future = QtConcurrent::run(&m_cacheWork, ask);
        const QSet<QString> held = co_await future;
        if (!self || token.isCancelled())
            co_return;
        chosen.removeIf([&](const MailMessage &m) { return held.contains(m.id()); });
    }
    auto started = ContinuousClock::now();
    QList<QPair<QString, RemoteBody>> fetched;
    for (qsizetype at = 0; at < chosen.size(); at += readAheadBatch) {
        if (!self || token.isCancelled())
            co_return;
        // New mail of the account goes first.
        while (self->m_inboxWatches.ringing().contains(folder.accountID())) {
            try {
                co_await sleepFor(ringPause, token);
            } catch (const CancelledError &) {
                co_return;
            }
            if (!self)
                co_return;
        }
        // Looked up again because a message may have gone, or had its body loaded, since it was
        // chosen.
        QList<MailMessage> pending;
        for (const MailMessage &m : chosen.mid(at, readAheadBatch))
            if (const MailMessage *now = m_messages.find(m.id()); now && !(*now)->isBodyLoaded)
                pending.append(*now);
        if (pending.isEmpty())
            continue;
        MailSession::UIDs uids;
        for (const MailMessage &m : std::as_const(pending))
            if (m->uid)
                uids.append(*m->uid);
        std::map<MailSession::UID, RemoteBody> answer;
        bool failed = false;
        try {
            answer = co_await session->prefetchBodies(uids, folder.path, readAheadPartLimit);
        } catch (...) {
            failed = true;   // the messages stay candidates for a later read-ahead
        }
        if (!self)
            co_return;
        // Nothing is marked as tried here. After a failure the loop goes on to the next batch;
        // after a cancel the check at its top ends the run.
        if (failed || token.isCancelled())
            continue;
        for (const MailMessage &m : std::as_const(pending)) {
            // Marked even when the answer has no body or a blank one, or the same message would be
            // asked for after every listing.
            m_readAheadTried.insert(m.id());
            const auto body = m->uid ? answer.find(*m->uid) : answer.end();
            if (body == answer.end() || isBlankBody(body->second.text, body->second.html))
                continue;
            // A second lookup, as the user may have opened the message during the fetch.
            if (const MailMessage *now = m_messages.find(m.id()); now && !(*now)->isBodyLoaded) {
                fetched.append({m.id(), body->second});
                cacheBody(body->second, *now);
            }
        }
        // Looked at only after a batch, with no timer behind it: batches ending at 0.9, 1.8 and
        // 2.7 seconds hand over at 2.7.
        if (ContinuousClock::now() - started >= fillInterval) {
            // Emptied before the wait, so a body is handed over once.
            const QList<QPair<QString, RemoteBody>> handing = std::exchange(fetched, {});
            co_await fillBodies(handing);
            if (!self)
                co_return;
            started = ContinuousClock::now();
        }
        co_await sleepFor(std::chrono::milliseconds(0));
    }
    // Hands over what came in since the last fill. A cancelled run skips this, though those bodies
    // have already gone to cacheBody.
    if (self && !token.isCancelled() && !fetched.isEmpty())
        co_await fillBodies(fetched);
}

} // namespace qb
