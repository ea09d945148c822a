/*
 * Carries one message into another account as three server steps, read, append and remove, so that
 * a break between them can be picked up later. `copy` saves an AcrossRow as JSON before the append
 * and deletes it once the original is gone or the outcome is certain; `finish` reads the rows back
 * and asks both servers by Message-ID how far each got. The keys in `m_underway` make `finish`
 * pass over a row whose append this run is still trying. Both coroutines hold a weak pointer to
 * `m_alive` and test it after their awaits, before they touch a member again.
 */
#include "mail/store/MovesAcross.h"
#include "mail/store/ActionWrites.h"

#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailLabels.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace qb {

namespace {

// Rows are saved, loaded and deleted under this kind, so a changed value would strand the rows an
// earlier run left.
const QString acrossKind = QStringLiteral("across");

// One message of a move across accounts, from before its copy until its
// original is gone.
struct AcrossRow {
    QString key;
    QString sourceAccountID;
    QString sourcePath;
    quint32 uid = 0;
    QString messageID;
    QString targetAccountID;
    QString targetPath;
    std::optional<QString> trashPath;   // absent: the original is deleted for good

    QJsonObject toJson() const
    {
        // The UID is widened because QJsonValue has no unsigned constructor; every quint32 fits in
        // a qint64.
        QJsonObject o{{QStringLiteral("key"), key},
                      {QStringLiteral("sourceAccountID"), sourceAccountID},
                      {QStringLiteral("sourcePath"), sourcePath},
                      {QStringLiteral("uid"), qint64(uid)},
                      {QStringLiteral("messageID"), messageID},
                      {QStringLiteral("targetAccountID"), targetAccountID},
                      {QStringLiteral("targetPath"), targetPath}};
        if (trashPath)
            o.insert(QStringLiteral("trashPath"), *trashPath);
        return o;
    }
    // Gives nothing for bytes that aren't a JSON object or lack a required field, so `finish`
    // doesn't act on half a row. A missing `trashPath` is no error, since it says the original is
    // to be deleted.
    static std::optional<AcrossRow> fromJson(const QByteArray &bytes)
    {
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        AcrossRow r;
        r.key = o.value(QStringLiteral("key")).toString();
        r.sourceAccountID = o.value(QStringLiteral("sourceAccountID")).toString();
        r.sourcePath = o.value(QStringLiteral("sourcePath")).toString();
        const qint64 uid = o.value(QStringLiteral("uid")).toInteger(-1);
        r.messageID = o.value(QStringLiteral("messageID")).toString();
        r.targetAccountID = o.value(QStringLiteral("targetAccountID")).toString();
        r.targetPath = o.value(QStringLiteral("targetPath")).toString();
        if (o.value(QStringLiteral("trashPath")).isString())
            r.trashPath = o.value(QStringLiteral("trashPath")).toString();
        // The range is tested on the 64-bit value before it is narrowed: 4294967296 would
        // otherwise become UID 0. A missing or non-numeric uid reads as -1 and fails here too.
        if (r.key.isEmpty() || r.sourceAccountID.isEmpty() || r.sourcePath.isEmpty() || uid <= 0 || uid > 0xFFFFFFFFll
            || r.messageID.isEmpty() || r.targetAccountID.isEmpty() || r.targetPath.isEmpty())
            return std::nullopt;
        r.uid = quint32(uid);
        return r;
    }
};

// An append whose answer was lost, of a message without a Message-ID to
// look for it by: a second try could leave two copies, so there is none.
class UnsureCopy : public Error {
public:
    UnsureCopy()
        : Error(localized("The other account's server didn't confirm the copy, and it can't be looked for there."),
                QStringLiteral("append not confirmed, no Message-ID"))
    {
    }
};

// What the tries of one append learned.
struct AppendTries {
    bool unsure = false;   // a try failed in a way that may have stored the copy
};

} // namespace

MovesAcross::MovesAcross(MessageCommits &changes, const StoreGround &ground, ActionWrites &writes, MailCache *cache,
                         MailLabels &labels, const store::StoreHooks &hooks)
    : m_changes(changes), m_ground(ground), m_folders(ground.directory.folderIndex()), m_writes(writes), m_cache(cache), m_labels(labels), m_hooks(hooks),
      m_alive(std::make_shared<MovesAcross *>(this))
{
}

MovesAcross::~MovesAcross() = default;

QString MovesAcross::operation()
{
    return QStringLiteral("move(_:acrossAccountsTo:announcing:undoName:registersUndo:)");
}

// Both `m` and `to` are taken by value because the caller's objects may be gone when the coroutine
// resumes. Failed server steps don't leave as exceptions: they end up in `tally` or in a notice.
QCoro::Task<void> MovesAcross::copy(MailMessage m, MailFolder to, std::shared_ptr<MailSession> destination,
                                    std::shared_ptr<Tally> tally)
{
    const auto source = m_ground.directory.folder(m->folderID);
    auto session = m_ground.directory.session(m.accountID());
    if (!source || !session)
        co_return;
    const std::weak_ptr<MovesAcross *> alive = m_alive;
    // Shows the message again in the store. The test for its id keeps it from being listed twice
    // when something else has already brought it back during an await.
    const auto putBack = [&] {
        if (!alive.expired() && !m_ground.messages.contains(m.id()))
            m_changes.changeMessages({}, [&](StoredMessages &table) { table.append(m); });
    };
    const quint32 uid = *m->uid;
    const QString path = source->path;
    const auto trash = m_ground.directory.roleFolder(MailFolder::Role::trash, m.accountID());
    // A message already in Trash, or in an account with no Trash folder, is deleted for good
    // instead of being moved.
    const bool toTrash = trash && trash->id() != source->id();
    const QString trashPath = toTrash ? trash->path : QString();
    std::optional<QString> messageID;
    if (m->messageID && !MailSession::trimmedMessageID(*m->messageID).isEmpty())
        messageID = m->messageID;
    auto raw = std::make_shared<QByteArray>();
    // Shared by pointer so that what one try learns is still there when `persisting` runs the
    // append again, and to settle the row's fate after the last try.
    auto tries = std::make_shared<AppendTries>();
    std::optional<AcrossRow> row;
    std::exception_ptr failure;
    try {
        auto reading = [session, uid, path, raw]() -> QCoro::Task<void> {
            *raw = co_await session->rawMessage(uid, path);
            // An empty answer is no message: nothing may be appended for it,
            // and the original must stay.
            if (raw->trimmed().isEmpty())
                throw MailServiceError::messageNotFound();
        };
        co_await m_writes.persisting(false, std::nullopt, std::move(reading));
        if (alive.expired())
            co_return;
        // Without a Message-ID `finish` would have nothing to search for, so no row is written.
        // The values follow AcrossRow's field order; most are strings, so a swapped pair would
        // still compile.
        if (messageID && m_cache) {
            row = AcrossRow{QUuid::createUuid().toString(QUuid::WithoutBraces), m.accountID(), path, uid, *messageID,
                            to.accountID(), to.path, toTrash ? std::optional<QString>(trashPath) : std::nullopt};
            m_underway.insert(row->key);
            // Saved before the append starts: a quit after this leaves a row that `finish` can
            // check, while a quit between an append and a later save would leave two copies and no
            // record.
            m_cache->saveLaterJsonBlocking(row->toJson(), acrossKind, row->key);
        }
        const QString toPath = to.path;
        const bool seen = !m->isUnread;
        const bool flagged = m->isFlagged;
        const Date date = m->date;
        auto appending = [destination, raw, toPath, seen, flagged, date, messageID, tries]() -> QCoro::Task<void> {
            // Only when the try before ended in doubt is the destination searched before
            // appending. This lookup lies outside the try block below, so if it fails `unsure`
            // stays true and the next try looks again.
            if (tries->unsure) {
                if (!messageID)
                    throw UnsureCopy();
                const QList<RemoteMessage> there = co_await destination->foundByMessageID(*messageID, toPath);
                if (!there.isEmpty())
                    co_return;   // the lost answer's copy is in
            }
            // Each failed append sets the flag anew. If the first try loses the connection it is
            // true; if the second finds no copy and is then refused, it goes back to false and the
            // row can be dropped.
            try {
                co_await destination->appendRaw(*raw, toPath, seen, flagged, date);
            } catch (const std::exception &e) {
                // A refusal stored nothing; trouble on the way may have.
                tries->unsure = isNetworkError(e) && !isCancellation(e);
                throw;
            }
        };
        co_await m_writes.persisting(true, std::nullopt, std::move(appending));
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (row)
        m_underway.remove(row->key);
    if (failure) {
        // A copy that may be in stays on record: the next start removes the
        // original when it finds the copy.
        if (row && !tries->unsure)
            m_cache->deleteLaterBlocking(acrossKind, row->key);
        putBack();
        ++tally->failed;
        tally->lastFailure = failure;
        co_return;
    }
    raw.reset();
    if (m->messageID)
        m_labels.carryLabels(m, to.accountID());
    // Counts the copy, not the removal: if the original can't be removed below, the message still
    // counts as moved and a notice tells of the rest.
    ++tally->moved;

    auto removing = [session, uid, path, toTrash, trashPath]() -> QCoro::Task<void> {
        const MailSession::UIDs one{uid};
        if (toTrash)
            co_await session->move(one, path, trashPath);
        else
            co_await session->deletePermanently(one, path);
    };
    failure = co_await m_writes.failureOfWrite(std::move(removing));
    if (alive.expired())
        co_return;
    if (!failure) {
        if (row)
            m_cache->deleteLaterBlocking(acrossKind, row->key);
        co_return;
    }
    // The copy is in and the original still on its server: it shows in both
    // until the next start removes it, unless its server refused for good.
    putBack();
    store::withFailure(failure, [&](const std::exception &e) {
        if (row && isPermanentFailure(e))
            m_cache->deleteLaterBlocking(acrossKind, row->key);
        store::reportUndoneWrite(m_ground.notices, m_ground.directory, m_hooks,
                                 localized("Copied to %@, but couldn't remove it from %@",
                                           "Copied to %@, but couldn't remove it from %@", nullptr,
                                           {to.title(), source->title()}),
                                 e, std::nullopt, operation());
    });
}

QCoro::Task<void> MovesAcross::finish()
{
    if (!m_cache || m_isFinishing)
        co_return;
    m_isFinishing = true;
    const std::weak_ptr<MovesAcross *> alive = m_alive;
    const QList<QByteArray> rows = m_cache->loadLaterJson(acrossKind);
    for (const QByteArray &bytes : rows) {
        const std::optional<AcrossRow> row = AcrossRow::fromJson(bytes);
        if (!row || m_underway.contains(row->key))
            continue;   // not ours to read, or this run's own move
        // With either account removed the move can't be ended any more, so its row goes; an
        // account that merely has no session now keeps its row for later.
        if (!m_ground.directory.hasAccount(row->sourceAccountID) || !m_ground.directory.hasAccount(row->targetAccountID)) {
            m_cache->deleteLaterBlocking(acrossKind, row->key);
            continue;
        }
        const std::shared_ptr<MailSession> source = m_ground.directory.session(row->sourceAccountID);
        const std::shared_ptr<MailSession> target = m_ground.directory.session(row->targetAccountID);
        if (!source || !target)
            continue;   // when both accounts are back
        bool copied = false;
        bool removed = false;
        std::exception_ptr failure;
        try {
            const QList<RemoteMessage> copies = co_await target->foundByMessageID(row->messageID, row->targetPath);
            copied = !copies.isEmpty();
            if (copied) {
                // Only the original itself goes: its UID, holding the same Message-ID.
                const QList<RemoteMessage> originals = co_await source->foundByMessageID(row->messageID, row->sourcePath);
                // A UID alone may name another message after the server renumbers a folder, and a
                // Message-ID alone may match several. If the row says UID 57 and the search gives
                // 57 and 90, just 57 is removed.
                const bool there = std::any_of(originals.cbegin(), originals.cend(),
                                               [&](const RemoteMessage &r) { return r.uid == row->uid; });
                if (there) {
                    const MailSession::UIDs one{row->uid};
                    if (row->trashPath)
                        co_await source->move(one, row->sourcePath, *row->trashPath);
                    else
                        co_await source->deletePermanently(one, row->sourcePath);
                    removed = true;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
        if (failure) {
            const bool passing = store::withFailure(failure, [&](const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("move: an unfinished move across accounts waits: %1")
                                                .arg(describeMailError(e));
                return !isPermanentFailure(e);
            });
            // A permanent failure would be met again at the next start, so its row is dropped; a
            // passing one keeps it. Either way the loop goes on with the next row.
            if (!passing)
                m_cache->deleteLaterBlocking(acrossKind, row->key);
            continue;
        }
        // Reached on three outcomes: original removed now, original already gone, or no copy
        // found. None leaves work for a later start.
        m_cache->deleteLaterBlocking(acrossKind, row->key);
        qCInfo(lcMail).noquote() << (removed   ? QStringLiteral("move: an unfinished move across accounts was finished")
                                     : copied  ? QStringLiteral("move: an unfinished move across accounts had ended")
                                               : QStringLiteral("move: an unfinished move across accounts was undone; the original stays"));
        if (!removed)
            continue;
        for (const MailFolder &f : m_folders.ofAccount(row->sourceAccountID)) {
            if (f.path != row->sourcePath)
                continue;
            QSet<QString> gone;
            for (StoredMessages::Slot slot : m_ground.messages.inFolder(f.id()))
                if (m_ground.messages.at(slot)->uid == row->uid)
                    gone.insert(m_ground.messages.at(slot).id());
            if (!gone.isEmpty())
                m_changes.removeStored(gone);
        }
        // The copy reached this folder outside the store's own listing; dropping its loaded state
        // lets it be listed anew.
        for (const MailFolder &f : m_folders.ofAccount(row->targetAccountID))
            if (f.path == row->targetPath)
                m_ground.state.forgetLoaded(f.id());
    }
    m_isFinishing = false;
}

} // namespace qb
