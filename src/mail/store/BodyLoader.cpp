/*
 * Turns message ids into filled bodies. A load works through a shrinking list of messages source
 * by source and sends what is left to the server in pieces; a failure that may pass hands the ids
 * to a retry task, which runs the load again while they stay shown. Read-ahead is a separate path
 * that asks the session directly, collects the answers and fills them in groups. Both paths end in
 * one change of the stored messages. Members may be gone after a co_await, so the coroutines hold
 * a weak reference to m_alive and test it before they touch the loader again.
 */
#include "mail/store/BodyLoader.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/Notices.h"

#include "mail/store/AccountSessions.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/StoreDirectory.h"

#include "mail/database/MailCache.h"
#include "mail/model/MailErrors.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreTuning.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

const QString loadBodiesOperation = QStringLiteral("loadBodies(of:waitedFor:)");
const QString loadBodyOperation = QStringLiteral("loadBody(_:ignoringCache:)");

constexpr qsizetype readAheadBatch = 20;
constexpr qint64 readAheadPartLimit = 2000000;
// How long a read-ahead waits before it looks again whether its account is still ringing.
constexpr auto ringPause = std::chrono::milliseconds(250);
// Bodies read ahead are collected for at least this long before they are filled in, so the stored
// messages change in groups rather than after each request.
constexpr auto fillInterval = std::chrono::seconds(2);

QString couldNotOpen()
{
    return QCoreApplication::translate("Localizable", "Couldn't open the message",
                                       "A message body could not be loaded from its server.");
}

// The cast yields null for other exception types, so a network failure does not match. That
// matters because a match makes loadBody take the message out of the store.
bool isMessageGone(const std::exception &error)
{
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    return service && service->errorCase() == MailServiceError::Case::messageNotFound;
}

// Reads the bodies the database holds off the GUI thread: (id, body) for
// each pair whose message has one, in order.
QCoro::Task<BodyLoader::Bodies> cachedBodies(QThreadPool *pool, MailCache *cache,
                                             QList<QPair<QString, MailMessage>> pairs)
{
    auto read = [cache, pairs] {
        BodyLoader::Bodies found;
        // The id is only a label, since the lookup uses the message. A caller can pair one
        // message's id with another copy of it and get that copy's body back under the first id.
        for (const auto &[id, message] : pairs)
            if (auto body = cache->body(message))
                found.append({id, *body});
        return found;
    };
    // Without a pool of its own the read goes to the shared one for waiting jobs. The job works on
    // its own copy of the pairs and uses nothing of the loader.
    QFuture<BodyLoader::Bodies> future = QtConcurrent::run(pool ? pool : &waitingJobs(), read);
    co_return co_await future;
}

} // namespace

// A part that is present but empty counts as absent, so the result carries only parts with
// content.
RemoteBody MailArrival::body() const
{
    RemoteBody body;
    if (x && !x->isEmpty())
        body.text = x;
    if (h && !h->isEmpty())
        body.html = h;
    return body;
}

// Takes the first 50 candidates whether read or not, then only unread ones, and cuts the result to
// the limit. With 120 candidates, 10 of them unread after the first 50, and a limit of 55, the 60
// chosen are cut to 55. The order is kept, so the caller's sorting decides who falls off the end.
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

// m_alive points back at the loader. Tasks keep weak references to it, which expire when the
// loader's members are destroyed.
BodyLoader::BodyLoader(MessageCommits &changes, const StoreGround &ground, MailCache *cache, QThreadPool *pool,
                       ListState &list, const InboxWatches &watches, ActionWrites &writes)
    : m_changes(changes), m_ground(ground), m_cache(cache), m_pool(pool), m_list(list), m_watches(watches), m_writes(writes), m_alive(std::make_shared<BodyLoader *>(this))
{
}

// Joins the selection with the messages of the open conversation, since a message can be read
// there without being selected itself. The retries use this to decide what is still worth loading.
QSet<QString> BodyLoader::shownIDs()
{
    QSet<QString> shown = m_list.selection();
    if (const auto c = m_list.selectedConversation())
        for (const MailMessage &m : c->messages)
            shown.insert(m.id());
    return shown;
}

void BodyLoader::fetchFailed(const QString &accountID, const std::exception &error, const QString &operation)
{
    m_ground.notices.noteCrowded(accountID, error);
    m_ground.notices.logQuietFailure(couldNotOpen() + m_ground.directory.accountNameSuffix(accountID), error, std::nullopt, operation);
}

BodyLoader::~BodyLoader()
{
    // Read-aheads are cancelled while the members still exist; m_alive goes after this body, and a
    // task that wakes later finds it expired.
    stopReadingAhead();
}

// Also false for an id that is no longer stored, so callers drop removed messages the same way as
// filled ones.
bool BodyLoader::needsBody(const QString &id) const
{
    const MailMessage *m = m_ground.messages.find(id);
    return m && !(*m)->isBodyLoaded;
}

// Empty when the message is no longer stored, has no UID, or its folder or session is not known.
// loadBody then ends without logging or scheduling a retry.
std::optional<BodyTarget> BodyLoader::bodyTarget(const QString &id) const
{
    const MailMessage *m = m_ground.messages.find(id);
    if (!m || !(*m)->uid)
        return std::nullopt;
    const auto f = m_ground.directory.folder((*m)->folderID);
    if (!f)
        return std::nullopt;
    auto session = m_ground.directory.session(m->accountID());
    if (!session)
        return std::nullopt;
    return BodyTarget{std::move(session), *(*m)->uid, f->path};
}

// Each folder is looked up once and its outcome remembered in the hash. For messages from folders
// A, B, A where B has no session, A gets batch 0, B gets -1, and the third message joins batch 0,
// giving one batch with two UIDs.
QList<BodyBatch> BodyLoader::bodyBatches(const QList<MailMessage> &messages) const
{
    // Folders in the order they first appear, messages in the given order.
    QList<BodyBatch> batches;
    QHash<QString, qsizetype> at;   // folder id -> batch, -1 when the folder cannot be asked
    for (const MailMessage &m : messages) {
        if (!m->uid)
            continue;
        const QString &folderID = m->folderID;
        auto slot = at.constFind(folderID);
        if (slot == at.constEnd()) {
            const auto f = m_ground.directory.folder(folderID);
            auto session = f ? m_ground.directory.session(f->accountID()) : nullptr;
            if (!session) {
                at.insert(folderID, -1);
                continue;
            }
            batches.append(BodyBatch{std::move(session), f->path, {}, {}});
            // The hash keeps an index rather than a pointer, because a later append can move the
            // batches in memory.
            slot = at.insert(folderID, batches.size() - 1);
        }
        if (*slot < 0)
            continue;
        BodyBatch &batch = batches[*slot];
        batch.uids.append(*m->uid);
        batch.ids.insert(m.id());
    }
    return batches;
}

// Starts a timer that resets the account's session unless it is cancelled before the limit runs
// out. The caller has to cancel the handle once the awaited piece is done, whatever its outcome,
// or a working connection would be reset.
TaskHandle BodyLoader::watchWait(const MailMessage &message)
{
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    const QString accountID = message.accountID();
    const auto wait = m_ground.tuning.bodyWaitLimit;
    return TaskHandle::spawn([alive, accountID, wait](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, wait, token);
        } catch (const CancelledError &) {
        }
        // Cancellation can end the sleep by an exception or be set just as it ends normally; this
        // one test covers both.
        if (token.isCancelled())
            co_return;
        // The session is looked up after the wait, so it is the account's current one. The strong
        // reference to the loader is dropped before the reset is awaited, while the shared pointer
        // keeps the session itself.
        std::shared_ptr<MailSession> session;
        if (const auto strong = alive.lock(); strong)
            session = (*strong)->m_ground.directory.session(accountID);
        if (!session)
            co_return;
        qCInfo(lcMail).noquote() << QStringLiteral("bodies: the message open waited %1 s on").arg(double(wait.count()) / 1000.0)
                                 << priv(accountID) << "; over a fresh connection";
        if (auto usage = session->usage())
            usage->count(QStringLiteral("fresh_stuck"));
        co_await session->reset();
    });
}

QCoro::Task<void> BodyLoader::loadBodies(QStringList ids, bool waitedFor)
{
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    // Copies of the messages are kept, because the stored ones can change or go during the waits
    // below.
    QList<MailMessage> needing;
    for (const QString &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id); m && !(*m)->isBodyLoaded)
            needing.append(*m);
    if (needing.isEmpty())
        co_return;
    QList<MailMessage> remaining = needing;
    // Drops what was just written, and also messages that were filled or removed by something else
    // during the wait, so later sources are asked for less.
    const auto keepRemaining = [&](const QSet<QString> &written) {
        QList<MailMessage> left;
        for (const MailMessage &m : std::as_const(remaining))
            if (!written.contains(m.id()) && needsBody(m.id()))
                left.append(m);
        remaining = left;
    };
    // Bodies read from the database count only for messages still without one.
    const auto stillNeeded = [&](const Bodies &found) {
        Bodies writing;
        for (const auto &pair : found)
            if (needsBody(pair.first))
                writing.append(pair);
        return writing;
    };
    const auto idsOf = [](const Bodies &pairs) {
        QSet<QString> out;
        for (const auto &pair : pairs)
            out.insert(pair.first);
        return out;
    };

    // The database.
    if (m_cache) {
        QList<QPair<QString, MailMessage>> asked;
        for (const MailMessage &m : std::as_const(needing))
            asked.append({m.id(), m});
        const auto found = co_await cachedBodies(m_pool, m_cache, asked);
        if (alive.expired())
            co_return;
        const auto writing = stillNeeded(found);
        applyBodies(writing);
        keepRemaining(idsOf(writing));
    }

    // The same Gmail message stored in another folder of its account.
    if (m_cache && !remaining.isEmpty()) {
        // Each pair joins the id that needs a body with another stored copy. If message a lies in
        // the inbox and its copy b in another folder, the pair is (a, b), and the body kept for b
        // comes back under a.
        QList<QPair<QString, MailMessage>> twins;
        for (const MailMessage &m : std::as_const(remaining)) {
            if (!m->messageID)
                continue;
            const auto acc = m_ground.directory.account(m.accountID());
            if (!acc || acc->kind != MailAccount::Kind::gmail)
                continue;
            for (const Slot s : m_ground.messages.withMessageID(*m->messageID)) {
                const MailMessage &t = m_ground.messages.at(s);
                if (t.accountID() == m.accountID() && t->folderID != m->folderID && t->messageID == m->messageID
                    && t->uid) {
                    // One copy is asked for per message: the first in the same account, in another
                    // folder, that has a UID.
                    twins.append({m.id(), t});
                    break;
                }
            }
        }
        if (!twins.isEmpty()) {
            const auto found = co_await cachedBodies(m_pool, m_cache, twins);
            if (alive.expired())
                co_return;
            const auto writing = stillNeeded(found);
            applyBodies(writing);
            // Saved again under the message itself, so the next load finds it in the first
            // database step without looking for a copy.
            for (const auto &[id, body] : writing)
                if (const MailMessage *m = m_ground.messages.find(id))
                    cacheBody(body, *m);
            keepRemaining(idsOf(writing));
        }
    }

    // Bodies a notification carried whole.
    if (m_takeArrival && !remaining.isEmpty()) {
        Bodies writing;
        QSet<QString> written;
        for (const MailMessage &m : std::as_const(remaining)) {
            const auto arrival = m_takeArrival(m.id());
            // The UIDs have to agree, otherwise the body carried could belong to a different
            // message than the stored one.
            if (arrival && m->uid && *m->uid == arrival->u) {
                writing.append({m.id(), arrival->body()});
                written.insert(m.id());
            }
        }
        if (!writing.isEmpty()) {
            qCInfo(lcMail).noquote() << QStringLiteral("arrival: %1 bodies kept whole by the notification").arg(writing.size());
            applyBodies(writing);
            QList<MailMessage> left;
            for (const MailMessage &m : std::as_const(remaining))
                if (!written.contains(m.id()))
                    left.append(m);
            remaining = left;
        }
    }

    // The servers, one folder after another.
    if (remaining.isEmpty())
        co_return;
    // Messages without a UID, a known folder or a session drop out here and are not scheduled for
    // a retry.
    const QList<BodyBatch> batches = bodyBatches(remaining);
    for (const BodyBatch &batch : batches) {
        QList<MailMessage> inBatch;
        for (const MailMessage &m : std::as_const(remaining))
            if (batch.ids.contains(m.id()))
                inBatch.append(m);
        std::stable_sort(inBatch.begin(), inBatch.end(),
                         [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
        // A failure inside a batch is dealt with there and does not come out as an exception, so
        // the next folder still gets its turn.
        co_await loadBatch(batch, inBatch, waitedFor);
        if (alive.expired())
            co_return;
    }
}

QCoro::Task<void> BodyLoader::loadBatch(BodyBatch batch, QList<MailMessage> messages, bool waitedFor)
{
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    const QList<QList<MailMessage>> pieces = bodyPieces(messages);
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        const QList<MailMessage> &piece = pieces[p];
        MailSession::UIDs uids;
        // The UID can be read without a test: bodyBatches leaves out messages without one, and the
        // caller picked these by the batch's ids.
        for (const MailMessage &m : piece)
            uids.append(*m->uid);
        TaskHandle watch;
        // Only the first piece is watched. The watch runs until the single fetches that may follow
        // the piece are done too.
        if (waitedFor && p == 0)
            watch = watchWait(piece.first());
        const QString accountID = piece.first().accountID();
        std::map<MailSession::UID, RemoteBody> answer;
        std::exception_ptr failure;
        // The lambda refers to locals of this coroutine, so it has to be awaited to its end before
        // they go out of scope.
        auto ask = [&]() -> QCoro::Task<void> { answer = co_await batch.session->bodies(uids, batch.path); };
        try {
            co_await m_writes.persisting(false, accountID, std::move(ask));
        } catch (...) {
            // The failure is kept for later because C++ does not allow co_await inside a catch
            // block.
            failure = std::current_exception();
        }
        if (alive.expired()) {
            watch.cancel();
            co_return;
        }
        if (failure) {
            // When the whole answer cannot be read, each message is asked for alone, so one bad
            // message does not cost the others their bodies. The next piece then goes on as usual.
            const bool unreadable = store::withFailure(failure, [](const std::exception &e) { return isIMAPDecoderError(e); });
            if (unreadable) {
                qCInfo(lcMail) << "bodies: an answer the library could not read; one at a time";
                for (const MailMessage &m : piece) {
                    co_await loadBody(m.id(), false);
                    // Leaves the loop instead of returning, so that the watch is cancelled first.
                    if (alive.expired())
                        break;
                }
                watch.cancel();
                if (alive.expired())
                    co_return;
                continue;
            }
            // Other failures end the batch. If the second of three pieces fails, the ids of the
            // second and third are given up, while the bodies of the first stay filled. A
            // permanent failure is logged but not tried again.
            QStringList givenUp;
            for (qsizetype q = p; q < pieces.size(); ++q)
                for (const MailMessage &m : pieces[q])
                    givenUp.append(m.id());
            const bool permanent = store::withFailure(failure, [&](const std::exception &e) {
                fetchFailed(accountID, e, loadBodiesOperation);
                return isPermanentFailure(e);
            });
            if (!permanent)
                scheduleRetry(givenUp);
            watch.cancel();
            co_return;
        }
        Bodies writing;
        QStringList missing;
        for (const MailMessage &m : piece) {
            const auto found = answer.find(*m->uid);
            // A blank body counts as not delivered: it is neither cached nor filled in, and the
            // message is asked for again alone.
            if (found != answer.end() && !isBlankBody(found->second.text, found->second.html)) {
                cacheBody(found->second, m);
                writing.append({m.id(), found->second});
            } else {
                missing.append(m.id());
            }
        }
        applyBodies(writing);
        // The single load is more than a second try: there a server that says the message does not
        // exist leads to its removal, which the batch request does not do.
        for (const QString &id : std::as_const(missing)) {
            co_await loadBody(id, false);
            if (alive.expired())
                break;
        }
        watch.cancel();
        if (alive.expired())
            co_return;
    }
}

QCoro::Task<void> BodyLoader::loadBody(QString id, bool ignoringCache)
{
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    const MailMessage *m = m_ground.messages.find(id);
    if (!m || (*m)->isBodyLoaded)
        co_return;
    // Copied because the pointer into the stored messages may not outlast the waits below.
    const MailMessage message = *m;

    if (!ignoringCache && m_cache) {
        const QList<QPair<QString, MailMessage>> asked{{id, message}};
        const auto found = co_await cachedBodies(m_pool, m_cache, asked);
        if (alive.expired())
            co_return;
        // A body in the database ends the load even if the message was filled or removed
        // meanwhile; then it is simply not applied.
        if (!found.isEmpty()) {
            if (needsBody(id))
                applyBodies(found);
            co_return;
        }
    }

    if (m_takeArrival) {
        const auto arrival = m_takeArrival(id);
        if (arrival && message->uid && *message->uid == arrival->u) {
            qCInfo(lcMail) << "arrival: a body kept whole by the notification";
            applyBodies({{id, arrival->body()}});
            co_return;
        }
    }

    const auto target = bodyTarget(id);
    if (!target)
        co_return;
    RemoteBody body;
    std::exception_ptr failure;
    auto ask = [&]() -> QCoro::Task<void> { body = co_await target->session->body(target->uid, target->path); };
    try {
        co_await m_writes.persisting(false, message.accountID(), std::move(ask));
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (!failure) {
        // The answer to a single request is taken as final, so even a blank body is applied,
        // though cacheBody will not keep it.
        applyBodies({{id, body}});
        cacheBody(body, message);
        co_return;
    }
    // Tested before the failure is reported, so a message the server lost is neither logged as a
    // failure nor tried again.
    const bool gone = store::withFailure(failure, [](const std::exception &e) { return isMessageGone(e); });
    if (gone) {
        messageGone(message);
        co_return;
    }
    const bool permanent = store::withFailure(failure, [&](const std::exception &e) {
        fetchFailed(message.accountID(), e, loadBodyOperation);
        return isPermanentFailure(e);
    });
    if (!permanent)
        scheduleRetry({id});
}

void BodyLoader::messageGone(const MailMessage &message)
{
    const QSet<QString> leaving{message.id()};
    // The list is told which ids leave while they are still stored, and the removal itself is
    // handed over as a callback.
    m_list.advanceAfterMove(leaving, [&] {
        m_changes.removeStored(leaving);
    });
    if (!m_reloads)
        return;
    // The task starts at once, while the listing is surely there.
    FolderReloads *reloads = m_reloads;
    // The task takes the folder id and the listing, not the loader, so it does not depend on the
    // loader still being there.
    const QString folderID = message->folderID;
    m_ground.background.keep(TaskHandle::spawn([reloads, folderID](CancellationToken) -> QCoro::Task<void> {
        co_await reloads->reload(folderID, true);
    }));
}

void BodyLoader::cacheBody(const RemoteBody &body, const MailMessage &message)
{
    // A blank body kept here would be found by the next load, which would then stop at the
    // database and not ask the server.
    if (isBlankBody(body.text, body.html) || !m_cache)
        return;
    m_cache->saveBody(body, message, m_ground.tuning.clock.now());
}

// Slots are looked up and used without a wait in between, so they still fit the table when commit
// writes. The conversion by filledBody runs on the calling thread here.
void BodyLoader::applyBodies(const Bodies &bodies)
{
    QList<QPair<Slot, FilledBody>> found;
    QSet<QString> ids;
    for (const auto &[id, body] : bodies)
        if (auto s = m_ground.messages.slotOf(id)) {
            found.append({*s, filledBody(body)});
            ids.insert(id);
        }
    commit(found, ids);
}

void BodyLoader::commit(const QList<QPair<Slot, FilledBody>> &bodies, const QSet<QString> &ids)
{
    // Nothing to fill means no change at all, so nobody is told of an empty one.
    if (bodies.isEmpty())
        return;
    store::ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.contentOnly = true;
    // The change is marked quiet when it does not touch the selection, as with most bodies read
    // ahead.
    hints.quietly = !m_list.changeTouchesSelection(ids);
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const auto &[slot, filled] : bodies)
            table.update(slot, [&](MailMessageFields &f) { applyFilledBody(f, filled); });
    });
}

// The need for a body is tested twice: first to avoid converting for nothing, then after both
// waits, when a message may have been filled by an open or removed.
QCoro::Task<void> BodyLoader::fillBodies(Bodies bodies)
{
    Bodies kept;
    for (const auto &pair : std::as_const(bodies))
        if (needsBody(pair.first))
            kept.append(pair);
    if (kept.isEmpty())
        co_return;
    // Turning HTML into text runs off the GUI thread.
    auto make = [kept] {
        QList<QPair<QString, FilledBody>> out;
        for (const auto &[id, body] : kept)
            out.append({id, filledBody(body)});
        return out;
    };
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    QFuture<QList<QPair<QString, FilledBody>>> future =
        QtConcurrent::run(m_pool ? m_pool : &longJobs(), make);
    const QList<QPair<QString, FilledBody>> filled = co_await future;
    if (alive.expired())
        co_return;
    co_await m_list.waitOutOpening();
    if (alive.expired())
        co_return;
    // Only ids cross the waits; slots are resolved here, right before the commit. needsBody has
    // just found the message, so its slot can be read without a test.
    QList<QPair<Slot, FilledBody>> ready;
    QSet<QString> ids;
    for (const auto &[id, body] : filled)
        if (needsBody(id)) {
            ready.append({*m_ground.messages.slotOf(id), body});
            ids.insert(id);
        }
    commit(ready, ids);
}

// With ids a, b, a and b already waiting, only a is scheduled, once.
void BodyLoader::scheduleRetry(const QStringList &ids)
{
    QStringList fresh;
    for (const QString &id : ids)
        if (!m_retries.contains(id) && !fresh.contains(id))
            fresh.append(id);
    if (fresh.isEmpty())
        return;
    // Marked before the task starts, so a second call for the same ids finds them waiting.
    for (const QString &id : fresh)
        m_retries.insert(id);
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    m_ground.background.keep(TaskHandle::spawn([alive, fresh](CancellationToken token) -> QCoro::Task<void> {
        BodyLoader *self = nullptr;
        if (const auto strong = alive.lock())
            self = *strong;
        if (self)
            co_await self->retry(fresh, token);
    }));
}

// One load follows each delay. With delays of 5, 15 and 60 seconds there are at most three, the
// last when attempt is 2. With an empty list the first wait falls back to 5 seconds and there is
// one load.
QCoro::Task<void> BodyLoader::retry(QStringList ids, CancellationToken token)
{
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    const QList<double> delays = m_ground.tuning.bodyRetryDelays;
    const auto release = [&] {
        for (const QString &id : ids)
            m_retries.remove(id);
    };
    qsizetype attempt = 0;
    // The store's going ends the waits (the task's token).
    co_await napOn(ClockKind::Continuous, secondsOf(delays.value(0, 5)), token);
    while (true) {
        if (alive.expired() || token.isCancelled())
            co_return;
        // Asked anew each round, because the user may have moved on during the wait. Once no id is
        // both shown and without a body, the retry ends and the ids may be scheduled again.
        const QSet<QString> shown = shownIDs();
        QStringList due;
        for (const QString &id : ids)
            if (shown.contains(id) && needsBody(id))
                due.append(id);
        if (due.isEmpty() || m_watches.isAway()) {
            release();
            co_return;
        }
        // If this load fails it calls scheduleRetry for the same ids, but they are still in
        // m_retries, so no second task starts beside this one. For that reason release has to wait
        // until after the last load.
        co_await loadBodies(due, false);
        if (attempt >= delays.size() - 1) {
            if (!alive.expired())
                release();
            co_return;
        }
        ++attempt;
        co_await napOn(ClockKind::Continuous, secondsOf(delays[attempt]), token);
    }
}

// A finished task stays in the hash until it is replaced or cleared, so finding an entry is not
// enough.
bool BodyLoader::isReadingAhead(const QString &folderID) const
{
    const auto it = m_readAheads.constFind(folderID);
    return it != m_readAheads.constEnd() && !it->isFinished();
}

QCoro::Task<void> BodyLoader::resumed()
{
    const QSet<QString> selection = m_list.selection();
    co_await loadBodies(QStringList(selection.cbegin(), selection.cend()), false);
}

void BodyLoader::stopReadingAhead()
{
    for (const TaskHandle &r : std::as_const(m_readAheads))
        r.cancel();
    m_readAheads.clear();
}

void BodyLoader::readAhead(const MailFolder &folder)
{
    const bool onScreen = m_list.isInView(folder.id());
    if (!m_ground.tuning.readsAhead || m_watches.isAway())
        return;
    auto session = m_ground.directory.session(folder.accountID());
    if (!session)
        return;
    // The inbox and sent folders are read ahead even when not in view, other folders only when
    // they are.
    if (folder.role != MailFolder::Role::inbox && folder.role != MailFolder::Role::sent && !onScreen)
        return;
    QList<MailMessage> candidates;
    for (const Slot s : m_ground.messages.inFolder(folder.id())) {
        const MailMessage &m = m_ground.messages.at(s);
        // Messages already tried are left out, so one whose body the server did not give is not
        // requested after every listing.
        if (!m->isBodyLoaded && m->uid && !m_readAheadTried.contains(m.id()))
            candidates.append(m);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    // As many as the account's server takes in a row.
    const int budget = AccountSessions::requestBudget(m_ground.directory.account(folder.accountID()));
    // A sent folder that is not in view gets at most 20 messages, whatever the account's budget.
    const int limit = folder.role == MailFolder::Role::sent && !onScreen ? 20 : budget;
    const QList<MailMessage> chosen = readAheadChoice(candidates, limit);
    if (chosen.isEmpty())
        return;
    // Reached only when there is something to fetch, so a listing that brings no candidates leaves
    // a running read-ahead alone.
    if (const auto running = m_readAheads.constFind(folder.id()); running != m_readAheads.constEnd())
        running->cancel();
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    auto run = [alive, folder, session, chosen](CancellationToken token) -> QCoro::Task<void> {
        BodyLoader *self = nullptr;
        if (const auto strong = alive.lock())
            self = *strong;
        if (self)
            co_await self->readAheadRun(folder, session, chosen, token);
    };
    TaskHandle task = TaskHandle::spawn(std::move(run));
    m_readAheads.insert(folder.id(), task);
    m_ground.background.keep(task);
}

QCoro::Task<void> BodyLoader::readAheadRun(MailFolder folder, std::shared_ptr<MailSession> session,
                                           QList<MailMessage> chosen, CancellationToken token)
{
    const std::weak_ptr<BodyLoader *> alive = m_alive;
    MailCache *cache = m_cache;
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(m_ground.tuning.readAheadDelay));
    if (delay.count() > 0) {
        try {
            co_await sleepOn(ClockKind::Continuous, delay, token);
        } catch (const CancelledError &) {
            co_return;
        }
    }
    if (token.isCancelled() || alive.expired())
        co_return;
    if (cache) {
        // Bodies the database holds are read from there when needed.
        auto ask = [cache, chosen] { return cache->idsWithBodies(chosen); };
        QFuture<QSet<QString>> future = QtConcurrent::run(m_pool ? m_pool : &waitingJobs(), ask);
        const QSet<QString> held = co_await future;
        if (alive.expired() || token.isCancelled())
            co_return;
        // These are left to the database and are not marked as tried.
        chosen.removeIf([&](const MailMessage &m) { return held.contains(m.id()); });
    }
    auto started = ContinuousClock::now();
    Bodies fetched;
    // With 45 messages chosen the steps start at 0, 20 and 40 and take 20, 20 and 5.
    for (qsizetype at = 0; at < chosen.size(); at += readAheadBatch) {
        if (alive.expired() || token.isCancelled())
            co_return;
        // New mail of the account goes first.
        while (m_watches.ringing().contains(folder.accountID())) {
            // Counts each turn of this loop, so a ring that lasts one second adds about four.
            ++m_readAheadPauses;
            try {
                co_await sleepFor(ringPause, token);
            } catch (const CancelledError &) {
                co_return;
            }
            if (alive.expired())
                co_return;
        }
        // Messages are looked up again for every batch, since one may have been opened, changed or
        // removed since the choice; the current copy also supplies the UID.
        QList<MailMessage> pending;
        for (const MailMessage &m : chosen.mid(at, readAheadBatch))
            if (const MailMessage *now = m_ground.messages.find(m.id()); now && !(*now)->isBodyLoaded)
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
        if (alive.expired())
            co_return;
        // A failed batch is skipped without a log entry or a retry, and the next one is still
        // asked for.
        if (failed || token.isCancelled())
            continue;
        for (const MailMessage &m : std::as_const(pending)) {
            // Marked once the server has answered, even if the answer holds no body for this
            // message or a blank one.
            m_readAheadTried.insert(m.id());
            const auto body = m->uid ? answer.find(*m->uid) : answer.end();
            if (body == answer.end() || isBlankBody(body->second.text, body->second.html))
                continue;
            if (const MailMessage *now = m_ground.messages.find(m.id()); now && !(*now)->isBodyLoaded) {
                // The body goes to the database at once but into the stored message later, so a
                // run cancelled before the next fill has still handed it to the cache.
                fetched.append({m.id(), body->second});
                cacheBody(body->second, *now);
            }
        }
        if (ContinuousClock::now() - started >= fillInterval) {
            // The collected bodies are taken out before the wait, so none is filled twice. The
            // interval starts again only after filling, so the time spent there does not count.
            const Bodies handing = std::exchange(fetched, {});
            co_await fillBodies(handing);
            if (alive.expired())
                co_return;
            started = ContinuousClock::now();
        }
        co_await sleepFor(std::chrono::milliseconds(0));
    }
    // Fills what was collected since the last interval; without this a short run would end with
    // its bodies only in the database.
    if (!alive.expired() && !token.isCancelled() && !fetched.isEmpty())
        co_await fillBodies(fetched);
}

} // namespace qb
