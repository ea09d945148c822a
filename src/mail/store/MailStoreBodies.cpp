// Loading message bodies: from the database, from the same Gmail message in
// another folder, from a notification, then from the server in requests per
// folder (the newest first) and one at a time for what those left out.

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

const QString loadBodiesOperation = QStringLiteral("loadBodies(of:waitedFor:)");
const QString loadBodyOperation = QStringLiteral("loadBody(_:ignoringCache:)");

QString couldNotOpen()
{
    return QCoreApplication::translate("Localizable", "Couldn't open the message",
                                       "A message body could not be loaded from its server.");
}

bool isMessageGone(const std::exception &error)
{
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    return service && service->errorCase() == MailServiceError::Case::messageNotFound;
}

// Reads the bodies the database holds off the GUI thread: (id, body) for
// each pair whose message has one, in order.
QCoro::Task<QList<QPair<QString, RemoteBody>>> cachedBodies(QThreadPool *pool, MailCache *cache,
                                                            QList<QPair<QString, MailMessage>> pairs)
{
    auto read = [cache, pairs] {
        QList<QPair<QString, RemoteBody>> found;
        for (const auto &[id, message] : pairs)
            if (auto body = cache->body(message))
                found.append({id, *body});
        return found;
    };
    QFuture<QList<QPair<QString, RemoteBody>>> future = QtConcurrent::run(pool, read);
    co_return co_await future;
}

} // namespace

RemoteBody MailArrival::body() const
{
    RemoteBody body;
    if (x && !x->isEmpty())
        body.text = x;
    if (h && !h->isEmpty())
        body.html = h;
    return body;
}

std::optional<BodyTarget> MailStore::bodyTarget(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    if (!m || !(*m)->uid)
        return std::nullopt;
    const auto f = folder((*m)->folderID);
    if (!f)
        return std::nullopt;
    auto session = m_sessions.session(m->accountID());
    if (!session)
        return std::nullopt;
    return BodyTarget{std::move(session), *(*m)->uid, f->path};
}

QList<BodyBatch> MailStore::bodyBatches(const QList<MailMessage> &messages) const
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
            const auto f = folder(folderID);
            auto session = f ? m_sessions.session(f->accountID()) : nullptr;
            if (!session) {
                at.insert(folderID, -1);
                continue;
            }
            batches.append(BodyBatch{std::move(session), f->path, {}, {}});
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

TaskHandle MailStore::watchBodyWait(const MailMessage &message)
{
    QPointer<MailStore> self(this);
    const QString accountID = message.accountID();
    const auto wait = bodyWaitLimit;
    return TaskHandle::spawn([self, accountID, wait](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, wait, token);
        } catch (const CancelledError &) {
        }
        if (token.isCancelled() || !self)
            co_return;
        auto session = self->session(accountID);
        if (!session)
            co_return;
        qCInfo(lcMail).noquote() << QStringLiteral("bodies: the message open waited %1 s on").arg(double(wait.count()) / 1000.0)
                                 << priv(accountID) << "; over a fresh connection";
        if (auto usage = session->usage())
            usage->count(QStringLiteral("fresh_stuck"));
        co_await session->reset();
    });
}

QCoro::Task<void> MailStore::loadBodies(QStringList ids, bool waitedFor)
{
    QPointer<MailStore> self(this);
    const auto stillNeeds = [this](const QString &id) {
        const MailMessage *m = m_messages.find(id);
        return m && !(*m)->isBodyLoaded;
    };
    QList<MailMessage> needing;
    for (const QString &id : ids)
        if (const MailMessage *m = m_messages.find(id); m && !(*m)->isBodyLoaded)
            needing.append(*m);
    if (needing.isEmpty())
        co_return;
    QList<MailMessage> remaining = needing;
    const auto keepRemaining = [&](const QSet<QString> &written) {
        QList<MailMessage> left;
        for (const MailMessage &m : std::as_const(remaining))
            if (!written.contains(m.id()) && stillNeeds(m.id()))
                left.append(m);
        remaining = left;
    };
    // Bodies read from the database count only for messages still without one.
    const auto stillNeeded = [&](const QList<QPair<QString, RemoteBody>> &found) {
        QList<QPair<QString, RemoteBody>> writing;
        for (const auto &pair : found)
            if (stillNeeds(pair.first))
                writing.append(pair);
        return writing;
    };
    const auto idsOf = [](const QList<QPair<QString, RemoteBody>> &pairs) {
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
        const auto found = co_await cachedBodies(&m_cacheWork, m_cache, asked);
        if (!self)
            co_return;
        const auto writing = stillNeeded(found);
        applyBodies(writing);
        keepRemaining(idsOf(writing));
    }

    // The same Gmail message stored in another folder of its account.
    if (m_cache && !remaining.isEmpty()) {
        QList<QPair<QString, MailMessage>> twins;
        for (const MailMessage &m : std::as_const(remaining)) {
            if (!m->messageID)
                continue;
            const auto acc = account(m.accountID());
            if (!acc || acc->kind != MailAccount::Kind::gmail)
                continue;
            for (const Slot s : m_messages.withMessageID(*m->messageID)) {
                const MailMessage &t = m_messages.at(s);
                if (t.accountID() == m.accountID() && t->folderID != m->folderID && t->messageID == m->messageID
                    && t->uid) {
                    twins.append({m.id(), t});
                    break;
                }
            }
        }
        if (!twins.isEmpty()) {
            const auto found = co_await cachedBodies(&m_cacheWork, m_cache, twins);
            if (!self)
                co_return;
            const auto writing = stillNeeded(found);
            applyBodies(writing);
            for (const auto &[id, body] : writing)
                if (const MailMessage *m = m_messages.find(id))
                    cacheBody(body, *m);
            keepRemaining(idsOf(writing));
        }
    }

    // Bodies a notification carried whole.
    if (takeArrival && !remaining.isEmpty()) {
        QList<QPair<QString, RemoteBody>> writing;
        QSet<QString> written;
        for (const MailMessage &m : std::as_const(remaining)) {
            const auto arrival = takeArrival(m.id());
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
    const QList<BodyBatch> batches = bodyBatches(remaining);
    for (const BodyBatch &batch : batches) {
        QList<MailMessage> inBatch;
        for (const MailMessage &m : std::as_const(remaining))
            if (batch.ids.contains(m.id()))
                inBatch.append(m);
        std::stable_sort(inBatch.begin(), inBatch.end(),
                         [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
        co_await loadBodyBatch(batch, inBatch, waitedFor);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> MailStore::loadBodyBatch(BodyBatch batch, QList<MailMessage> messages, bool waitedFor)
{
    QPointer<MailStore> self(this);
    const QList<QList<MailMessage>> pieces = bodyPieces(messages);
    for (qsizetype p = 0; p < pieces.size(); ++p) {
        const QList<MailMessage> &piece = pieces[p];
        MailSession::UIDs uids;
        for (const MailMessage &m : piece)
            uids.append(*m->uid);
        TaskHandle watch;
        if (waitedFor && p == 0)
            watch = watchBodyWait(piece.first());
        const QString accountID = piece.first().accountID();
        std::map<MailSession::UID, RemoteBody> answer;
        std::exception_ptr failure;
        auto ask = [&]() -> QCoro::Task<void> { answer = co_await batch.session->bodies(uids, batch.path); };
        try {
            co_await persisting(false, accountID, std::move(ask));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            watch.cancel();
            co_return;
        }
        if (failure) {
            const bool unreadable = store::withFailure(failure, [](const std::exception &e) { return isIMAPDecoderError(e); });
            if (unreadable) {
                qCInfo(lcMail) << "bodies: an answer the library could not read; one at a time";
                for (const MailMessage &m : piece) {
                    co_await loadBody(m.id(), false);
                    if (!self)
                        break;
                }
                watch.cancel();
                if (!self)
                    co_return;
                continue;
            }
            QStringList givenUp;
            for (qsizetype q = p; q < pieces.size(); ++q)
                for (const MailMessage &m : pieces[q])
                    givenUp.append(m.id());
            const bool permanent = store::withFailure(failure, [&](const std::exception &e) {
                noteCrowded(accountID, e);
                logQuietFailure(couldNotOpen() + accountNameSuffix(accountID), e, std::nullopt, loadBodiesOperation);
                return isPermanentFailure(e);
            });
            if (!permanent)
                scheduleBodyRetry(givenUp);
            watch.cancel();
            co_return;
        }
        QList<QPair<QString, RemoteBody>> writing;
        QStringList missing;
        for (const MailMessage &m : piece) {
            const auto found = answer.find(*m->uid);
            if (found != answer.end() && !isBlankBody(found->second.text, found->second.html)) {
                cacheBody(found->second, m);
                writing.append({m.id(), found->second});
            } else {
                missing.append(m.id());
            }
        }
        applyBodies(writing);
        for (const QString &id : std::as_const(missing)) {
            co_await loadBody(id, false);
            if (!self)
                break;
        }
        watch.cancel();
        if (!self)
            co_return;
    }
}

QCoro::Task<void> MailStore::loadBody(QString id, bool ignoringCache)
{
    QPointer<MailStore> self(this);
    const MailMessage *m = m_messages.find(id);
    if (!m || (*m)->isBodyLoaded)
        co_return;
    const MailMessage message = *m;

    if (!ignoringCache && m_cache) {
        const QList<QPair<QString, MailMessage>> asked{{id, message}};
        const auto found = co_await cachedBodies(&m_cacheWork, m_cache, asked);
        if (!self)
            co_return;
        if (!found.isEmpty()) {
            if (const MailMessage *now = m_messages.find(id); now && !(*now)->isBodyLoaded)
                applyBodies(found);
            co_return;
        }
    }

    if (takeArrival) {
        const auto arrival = takeArrival(id);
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
        co_await persisting(false, message.accountID(), std::move(ask));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        applyBodies({{id, body}});
        cacheBody(body, message);
        co_return;
    }
    const bool gone = store::withFailure(failure, [](const std::exception &e) { return isMessageGone(e); });
    if (gone) {
        // The server no longer has it: it leaves the list and the folder is listed again.
        const QSet<QString> leaving{id};
        advanceAfterMove(leaving, [&] { removeStored(leaving); });
        const QString folderID = message->folderID;
        keepBackground(TaskHandle::spawn([self, folderID](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->reload(folderID, true);
        }));
        co_return;
    }
    const bool permanent = store::withFailure(failure, [&](const std::exception &e) {
        noteCrowded(message.accountID(), e);
        logQuietFailure(couldNotOpen() + accountNameSuffix(message.accountID()), e, std::nullopt, loadBodyOperation);
        return isPermanentFailure(e);
    });
    if (!permanent)
        scheduleBodyRetry({id});
}

QCoro::Task<void> MailStore::reloadBody(QString id)
{
    const auto slot = m_messages.slotOf(id);
    if (!slot)
        co_return;
    ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.contentOnly = true;
    hints.quietly = !changeTouchesSelection({id});
    changeMessages(hints, [&](StoredMessages &table) {
        table.update(*slot, [](MailMessageFields &f) { f.isBodyLoaded = false; });
    });
    co_await loadBody(id, true);
}

} // namespace qb
