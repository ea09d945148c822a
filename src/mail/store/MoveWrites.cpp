/*
 * Carries moves and permanent deletions to the mail servers, one source folder at a time, and
 * keeps those that could not be sent. An IMAP batch is written down as a row first; its command
 * then runs through the shared write pacing, and the outcome clears the row, puts the messages
 * back or leaves a kept write to be tried again. Kept writes carry closures for sending, undoing
 * and finishing, which can be rebuilt from their JSON record. All paths share m_unlanded, the ids
 * whose change is still outstanding. A coroutine here can outlive its owner, so m_alive is tested
 * after a suspension before members are touched.
 */
#include "mail/store/MoveWrites.h"
#include "mail/store/ActionWrites.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace qb {

namespace {

// The text becomes the `what` of a kept write, so it serves both the log line and the report of an
// undone write.
QString movedWhat(qsizetype count)
{
    return count == 1 ? localized("Couldn't move the message") : localized("Couldn't move the messages");
}

QString deletedWhat(qsizetype count)
{
    return count == 1 ? localized("Couldn't delete the message") : localized("Couldn't delete the messages");
}

// A move's steps as its kept row holds them ("begun"): the row is there
// from before its first command.
const QString begunKey = QStringLiteral("begun");

// Numbers are widened to qint64 because QJsonValue has no constructor for quint32. The map of old
// to new UIDs goes as pairs, since JSON object keys would have to be text: 7 to 41 and 8 to 42
// become [[7,41],[8,42]].
QJsonObject stepsRecord(const MailSession::MoveSteps &steps)
{
    QJsonArray named;
    for (const auto &[from, to] : steps.named.uids)
        named.append(QJsonArray{qint64(from), qint64(to)});
    return QJsonObject{{QStringLiteral("sent"), steps.sent},
                       {QStringLiteral("targetNext"), qint64(steps.targetNext)},
                       {QStringLiteral("copied"), steps.copied},
                       {QStringLiteral("namedValidity"), qint64(steps.named.uidValidity)},
                       {QStringLiteral("named"), named}};
}

// The inverse of stepsRecord. A record with no "begun" entry, such as a deletion's, yields an
// empty object here and so the default of each field, which reads as a move with nothing sent yet.
MailSession::MoveSteps stepsOf(const QJsonObject &record)
{
    MailSession::MoveSteps steps;
    const QJsonObject o = record.value(begunKey).toObject();
    steps.sent = o.value(QStringLiteral("sent")).toBool();
    steps.targetNext = quint32(o.value(QStringLiteral("targetNext")).toInteger());
    steps.copied = o.value(QStringLiteral("copied")).toBool();
    steps.named.uidValidity = quint32(o.value(QStringLiteral("namedValidity")).toInteger());
    for (const auto &pair : o.value(QStringLiteral("named")).toArray()) {
        const QJsonArray p = pair.toArray();
        // IMAP UIDs start at 1, so a pair holding a 0, or one that is not exactly two numbers, is
        // passed over: [7,41] is taken, [7,0] is not.
        if (p.size() == 2 && p.at(0).toInteger() > 0 && p.at(1).toInteger() > 0)
            steps.named.uids[quint32(p.at(0).toInteger())] = quint32(p.at(1).toInteger());
    }
    // New UIDs mean something only together with the target's UIDVALIDITY. Without it the pairs
    // are dropped, while sent, copied and targetNext still stand.
    if (steps.named.uidValidity == 0)
        steps.named.uids.clear();
    return steps;
}

} // namespace

// m_alive holds a pointer to this object, and coroutines and closures take a weak_ptr to it. It
// expires when the object goes, which is how work still suspended learns that it must not touch
// members.
MoveWrites::MoveWrites(MessageCommits &changes, const StoreGround &ground, KeptWrites &kept, ActionWrites &writes,
                       const store::StoreHooks &hooks, FolderManagement &folders)
    : m_changes(changes), m_ground(ground), m_kept(kept),
      m_writes(writes), m_hooks(hooks), m_folders(folders), m_alive(std::make_shared<MoveWrites *>(this))
{
}

MoveWrites::~MoveWrites() = default;

// Written with the kept move and matched again when it is rebuilt, so a changed text would no
// longer match rows written under the old one.
QString MoveWrites::keptMoveKind()
{
    return QStringLiteral("move");
}

QString MoveWrites::keptDeletionKind()
{
    return QStringLiteral("delete");
}

// Finished handles are swept out at each call, so the list does not grow with every task ever
// started. A task that ran to its end before it got here is not added.
void MoveWrites::keepBackground(TaskHandle task)
{
    m_background.removeIf([](const TaskHandle &t) { return t.isFinished(); });
    if (!task.isFinished())
        m_background.append(std::move(task));
}

// Here landed means no longer outstanding, whatever the outcome: a finished write calls this, and
// so does putting messages back. From then on onTheirWay and keptShift leave these ids out.
void MoveWrites::landed(const QStringList &ids)
{
    for (const QString &id : ids)
        m_unlanded.remove(id);
}

// ---- beginning ----

void MoveWrites::began(const QList<MailMessage> &before, const std::optional<MailFolder> &to, const QStringList &ids)
{
    // Room for them all at once: a thousand archived grew the set step by step.
    m_unlanded.reserve(m_unlanded.size() + before.size());
    // With one id a message, the texts handed in are used as they are, which saves making each
    // anew from its message. A list of any other length can't stand for the messages, so their own
    // ids are taken.
    if (ids.size() == before.size())
        for (const QString &id : ids)
            m_unlanded.insert(id);
    else
        for (const MailMessage &m : before)
            m_unlanded.insert(m.id());
    // Only groups from accounts without a session are kept here. A source folder the directory
    // doesn't know is passed over, since the kept write needs its path.
    const auto signedIn = [this](const QString &accountID) { return m_ground.directory.hasSession(accountID); };
    for (const auto &[folderID, group] : unsentByFolder(before, signedIn)) {
        const auto source = m_ground.directory.folder(folderID);
        if (!source)
            continue;
        // Only a move carries the folder it was not sent from; a deletion gets nullopt.
        // batchFailed marks a move refused for want of sign-in in the same way.
        KeptWrite w = keptMoveWrite(*source, to, group, to ? std::optional<QString>(source->id()) : std::nullopt);
        qCInfo(lcMail).noquote() << QStringLiteral("kept: %1: the account is not signed in; sent when it is").arg(w.what);
        m_kept.keep(std::move(w));
    }
}

// Picks out messages that an earlier move put in their present folder and whose UID there is not
// known yet, so no command can name them. Noting them in m_awaitingLanding makes takeMovedUIDs
// record where that earlier move put them, which followMovesInFlight then reads.
QStringList MoveWrites::awaitLanding(const QList<MailMessage> &moving)
{
    QStringList inFlight;
    for (const MailMessage &m : moving)
        if (!m->uid && m.id().isIn(m_unlanded)) {
            const QString id = m.id().text();
            inFlight.append(id);
            m_awaitingLanding.insert(id);
        }
    return inFlight;
}

void MoveWrites::shiftTotals(const QHash<QString, qint64> &shifts, Shift shift)
{
    // Shifts made ahead of the server are recorded separately as well, so that takeBackAhead can
    // withdraw them later. Other shifts change the totals alone.
    if (shift == Shift::ahead) {
        m_ground.state.shiftCountedAhead(shifts);
        m_ground.state.shiftTotalsAhead(shifts);
    }
    const QHash<QString, qint64> &totals = m_ground.state.totals();
    QList<QPair<QString, qint64>> shifted;
    // A folder whose total is unknown stays unknown, as a shift alone says nothing of the sum.
    // Results stop at zero: a total of 3 shifted by -5 becomes 0.
    for (auto it = shifts.constBegin(); it != shifts.constEnd(); ++it)
        if (const auto total = totals.constFind(it.key()); total != totals.constEnd() && it.value() != 0)
            shifted.append({it.key(), std::max<qint64>(0, *total + it.value())});
    m_ground.state.setTotals(shifted);
}

// Withdraws what the ahead branch of shiftTotals recorded, so it expects the same signed shifts,
// not their negatives.
void MoveWrites::takeBackAhead(const QHash<QString, qint64> &shifts)
{
    m_ground.state.takeBackCountedAhead(shifts);
    m_ground.state.takeBackTotalsAhead(shifts);
}

// ---- the server half ----

QCoro::Task<void> MoveWrites::moveOnServers(QList<FolderBatch> batches, QList<MailMessage> before,
                                            QSet<QString> readIDs, MailFolder to, QStringList inFlight)
{
    // The batches, messages and folder are parameters by value because this coroutine's frame must
    // hold them while it waits for servers; the caller's may be gone by then.
    const std::weak_ptr<MoveWrites *> alive = m_alive;
    for (const FolderBatch &batch : batches) {
        // batch.ids and batch.uids run side by side, so one index gives both. The read mark is set
        // before the move because these UIDs name the messages only in the source folder.
        MailSession::UIDs reads;
        for (qsizetype i = 0; i < batch.ids.size(); ++i)
            if (readIDs.contains(batch.ids[i]))
                reads.append(batch.uids[i]);
        if (!reads.isEmpty()) {
            auto session = batch.session;
            const QString path = batch.path;
            auto seen = [session, reads, path]() -> QCoro::Task<void> { co_await session->setSeen(true, reads, path); };
            try {
                co_await m_writes.persisting(false, std::nullopt, std::move(seen));
            } catch (...) {
                // The move goes on whatever became of the read mark.
            }
            if (alive.expired())
                co_return;
        }
        auto session = batch.session;
        const auto uids = batch.uids;
        const QString path = batch.path;
        const QString toPath = to.path;
        // Shared with the write body, which may run more than once: the try that succeeds fills
        // it, and it is read after the write has ended.
        auto named = std::make_shared<MailSession::MovedUIDs>();
        const std::optional<WrittenAhead> ahead = co_await writeDownAhead(batch, before, to);
        if (alive.expired())
            co_return;
        // Each try (the pacing's, a turn run again) goes on from the steps the last one made.
        auto steps = ahead ? ahead->steps : std::make_shared<MailSession::MoveSteps>();
        // Without a row written ahead there is nothing to update, so the note stays empty; the
        // steps are still shared between tries.
        MailSession::MoveNote note = ahead ? noteSteps(ahead->write, ahead->steps, ahead->ended) : MailSession::MoveNote();
        auto moving = [session, uids, path, toPath, named, steps, note]() -> QCoro::Task<void> {
            *named = co_await session->moveNotingSteps(uids, path, toPath, *steps, note);
        };
        // False means that the owner is gone, not that the write failed. A failed batch returns
        // true and the next folder gets its turn; `named` is empty unless a try finished, and
        // takeMovedUIDs then does nothing.
        const bool remains = co_await writeFolderBatch(batch, before, to, std::move(moving), ahead);
        if (!remains)
            co_return;
        takeMovedUIDs(batch.ids, batch.uids, to.id(), *named);
        noteMassChange(batch, to.id());
    }
    // These come last because their wait depends on other moves, and the batches that can go now
    // should not be held up by it.
    if (!inFlight.isEmpty())
        co_await followMovesInFlight(std::move(inFlight), std::move(readIDs), std::move(to));
}

// Sends on messages that were moved again before their first move landed. Say one went from A to B
// and then to C: the store shows it in C without a UID, and once the server names it 41 in B, the
// second move is sent as UID 41 from B to C.
QCoro::Task<void> MoveWrites::followMovesInFlight(QStringList ids, QSet<QString> readIDs, MailFolder to)
{
    const std::weak_ptr<MoveWrites *> alive = m_alive;
    // The earlier moves land with the changes underway that carry them,
    // however long their servers take.
    auto landed = [alive, ids] {
        // An owner that is gone counts as landed, so that the wait ends instead of holding on for
        // ids nobody tracks any more.
        const MoveWrites *self = liveOwner(alive);
        return !self || !self->onTheirWay(ids);
    };
    const bool followed = co_await m_ground.underway.untilLanded(std::move(landed));
    if (!followed || alive.expired())
        co_return;
    QList<MailMessage> there;
    for (const QString &id : std::as_const(ids)) {
        // Both entries are used up here, so a later move of the same message starts afresh. take()
        // gives a pair with an empty folder when no place was recorded, which the test below
        // relies on.
        m_awaitingLanding.remove(id);
        const auto landedAt = m_landedAt.take(id);
        const MailMessage *m = m_ground.messages.find(id);
        // Still where this move put it, and the server said where it is.
        if (!m || (*m)->folderID != to.id() || (*m)->uid || landedAt.first.isEmpty())
            continue;
        // The stored message already shows the final folder. This copy is given the place the
        // server has it in, so that folderBatches groups it under the right source with a UID to
        // name it; the table itself is not changed.
        MailMessageFields fields = m->fields();
        fields.folderID = landedAt.first;
        fields.uid = landedAt.second;
        there.append(MailMessage(std::move(fields)));
    }
    if (there.size() < ids.size())
        qCWarning(lcMail).noquote() << QStringLiteral("move: %1 of %2 messages moved again before the server placed them; "
                                                      "the next listing finds them")
                                           .arg(ids.size() - there.size())
                                           .arg(ids.size());
    if (there.isEmpty())
        co_return;
    // The earlier move took these ids out of m_unlanded when it landed. The second move is a
    // change of its own, so they are outstanding again until it ends.
    for (const MailMessage &m : std::as_const(there))
        m_unlanded.insert(m.id());
    // Called without an in-flight list, so following goes one level deep and does not come back
    // here.
    co_await moveOnServers(m_ground.directory.folderBatches(there), there, readIDs, to);
}

// Ids held by a kept write are not waited for: it rests until its next try, which may be long in
// coming. An id counts only when it is outstanding and no kept write has it.
bool MoveWrites::onTheirWay(const QStringList &ids) const
{
    QSet<QString> resting;
    for (const auto &w : m_kept.writes())
        resting.unite(QSet<QString>(w->ids.cbegin(), w->ids.cend()));
    return std::any_of(ids.cbegin(), ids.cend(),
                       [&](const QString &id) { return m_unlanded.contains(id) && !resting.contains(id); });
}

// Follows the same path as a move, but nothing arrives anywhere: there is no target, there are no
// new UIDs to take and no steps to note between commands.
QCoro::Task<void> MoveWrites::deleteOnServers(QList<FolderBatch> batches, QList<MailMessage> before)
{
    for (const FolderBatch &batch : batches) {
        auto session = batch.session;
        const auto uids = batch.uids;
        const QString path = batch.path;
        auto removing = [session, uids, path]() -> QCoro::Task<void> { co_await session->deletePermanently(uids, path); };
        const std::weak_ptr<MoveWrites *> alive = m_alive;
        const std::optional<WrittenAhead> ahead = co_await writeDownAhead(batch, before, std::nullopt);
        if (alive.expired())
            co_return;
        const bool remains = co_await writeFolderBatch(batch, before, std::nullopt, std::move(removing), ahead);
        if (!remains)
            co_return;
        noteMassChange(batch, std::nullopt);
    }
}

// The size is that of one folder's batch, not of the whole action. Were the threshold 500, two
// folders of 300 each would stay silent and a single one of 500 would be told.
void MoveWrites::noteMassChange(const FolderBatch &batch, const std::optional<QString> &to) const
{
    if (!massChanged || batch.uids.size() < m_ground.tuning.massChange)
        return;
    massChanged(batch.accountID, batch.folderID);
    // A flood of messages coming in (an Undo of a large archive) as well as
    // going out.
    if (to && *to != batch.folderID)
        massChanged(batch.accountID, *to);
}

QCoro::Task<std::optional<MoveWrites::WrittenAhead>> MoveWrites::writeDownAhead(FolderBatch batch,
                                                                               QList<MailMessage> before,
                                                                               std::optional<MailFolder> to)
{
    // Only an IMAP server makes a move of several commands (or a deletion of
    // a store and an expunge) that a crash can leave half done.
    const auto source = m_ground.directory.folder(batch.folderID);
    // A null session or an unknown source folder also ends here. The callers take nullopt as leave
    // to go on without a row, not as a failure.
    if (!batch.session || !batch.session->isIMAP() || !source)
        co_return std::nullopt;
    QList<MailMessage> mine;
    // `before` covers every folder of the action, while a row describes one batch, so only the
    // messages with this batch's ids go into it.
    const QSet<QString> batchIDs = batch.idSet();
    for (const MailMessage &m : std::as_const(before))
        if (batchIDs.contains(m.id()))
            mine.append(m);
    if (mine.isEmpty())
        co_return std::nullopt;
    WrittenAhead ahead;
    ahead.write = std::make_shared<KeptWrite>(keptMoveWrite(*source, to, mine, std::nullopt));
    // A move's row starts with default steps, which say that no command has been seen to work yet.
    // Deletions note no steps, so they get no such entry.
    if (to)
        ahead.write->record.insert(begunKey, stepsRecord({}));
    // The callers wait for this before they send anything, which is what puts the row ahead of the
    // first command.
    co_await m_kept.writeDown(ahead.write);
    co_return ahead;
}

// Makes the callback through which a running move reports its progress. The row and the retries
// share `steps`: each report updates it in memory and then on record, so another try or a later
// start goes on from the same point.
MailSession::MoveNote MoveWrites::noteSteps(std::shared_ptr<KeptWrite> write,
                                            std::shared_ptr<MailSession::MoveSteps> steps,
                                            std::shared_ptr<bool> ended) const
{
    const std::weak_ptr<MoveWrites *> alive = m_alive;
    return [alive, write, steps, ended](MailSession::MoveSteps now) -> QCoro::Task<void> {
        *steps = now;
        // The shared steps were updated before this test on purpose: they serve the next try even
        // when the row may no longer be written.
        MoveWrites *moves = liveOwner(alive);
        // A try abandoned by a time-out that goes on after its write ended
        // leaves the row as the end left it.
        if (!moves || (ended && *ended))
            co_return;
        write->record.insert(begunKey, stepsRecord(now));
        co_await moves->m_kept.writeDown(write);
    };
}

// Runs one batch's write to its end and settles the outcome here, including a failure. The result
// only tells the caller whether the owner still exists and the loop may go on.
QCoro::Task<bool> MoveWrites::writeFolderBatch(FolderBatch batch, QList<MailMessage> before,
                                               std::optional<MailFolder> to, WritePacer::Body write,
                                               std::optional<WrittenAhead> ahead)
{
    const std::weak_ptr<MoveWrites *> alive = m_alive;
    const std::exception_ptr failure = co_await m_writes.failureOfWrite(std::move(write));
    if (alive.expired())
        co_return false;
    // Set before the row is erased or handed over below. A note that arrives late from an
    // abandoned try shares this flag and then leaves the row alone; otherwise it would bring an
    // erased row back.
    if (ahead)
        *ahead->ended = true;
    if (failure) {
        batchFailed(batch, before, to, failure, ahead);
    } else {
        landed(batch.ids);
        if (ahead)
            m_kept.eraseRow(ahead->write->key);
    }
    co_return true;
}

// Sorts a failure into one of four ends. A missing target or a permanent refusal puts the messages
// back and tells the user, a cancellation puts them back silently, and the rest, sign-in refusals
// among them, become a kept write that is tried again.
void MoveWrites::batchFailed(const FolderBatch &batch, const QList<MailMessage> &before,
                             const std::optional<MailFolder> &to, std::exception_ptr failure,
                             const std::optional<WrittenAhead> &ahead)
{
    // The row written ahead becomes the kept write's, or goes.
    const QString aheadKey = ahead ? ahead->write->key : QString();
    const auto eraseAhead = [&] { m_kept.eraseRow(aheadKey); };
    QList<MailMessage> mine;
    const QSet<QString> batchIDs = batch.idSet();
    for (const MailMessage &m : before)
        if (batchIDs.contains(m.id()))
            mine.append(m);
    const QString operation = to ? QStringLiteral("move(_:to:announcing:undoName:registersUndo:marksRead:)")
                                 : QStringLiteral("delete(_:)");
    // An exception_ptr can't be looked into directly; throwing it again is the way to get at the
    // exception's type and text.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        // TRYCREATE is the IMAP answer for a target mailbox that does not exist. It is handled
        // before the general cases because trying again can't help, and the folder list itself is
        // out of date.
        if (to && isTryCreate(e)) {
            landed(batch.ids);
            // `mine` holds the messages as they were before the move, so their folder and UID here
            // are the place to go back to.
            QHash<QString, QPair<QString, quint32>> was;
            for (const MailMessage &m : std::as_const(mine))
                was.insert(m.id(), {m->folderID, m->uid.value_or(0)});
            putBackMoved(batch.ids, was);
            eraseAhead();
            m_ground.state.forgetLoaded(to->id());
            // The general report comes first and the sentence naming the folder second, so the one
            // set last is the one that tells the user what happened.
            m_ground.notices.reportError(e, operation, m_ground.directory.account(to->accountID()), true, false);
            m_ground.notices.setError(localized("Couldn't move to %@: the server says it doesn't exist. It may have been "
                                         "renamed or deleted in another app.",
                                         "Couldn't move to %@: the server says it doesn't exist. It may have been "
                                         "renamed or deleted in another app.",
                                         nullptr, {to->title()}),
                               store::ErrorKind::problem);
            const std::weak_ptr<MoveWrites *> alive = m_alive;
            const QString accountID = to->accountID();
            // This function is not a coroutine and can't wait for the reload, so it runs as a task
            // of its own. It looks the owner up when it starts, and a failure is swallowed because
            // the user has already been told about the move.
            keepBackground(TaskHandle::spawn([alive, accountID](CancellationToken) -> QCoro::Task<void> {
                MoveWrites *moves = liveOwner(alive);
                if (!moves)
                    co_return;
                try {
                    co_await moves->m_folders.reloadFolders(accountID);
                } catch (...) {
                }
            }));
            return;
        }
        // From here on the messages count as outstanding. Where the change is undone below, w.undo
        // takes them out again; where it is kept, they stay until the kept write ends.
        m_unlanded.unite(batchIDs);
        const std::optional<QString> accountID =
            mine.isEmpty() ? std::nullopt : std::optional<QString>(mine.first().accountID());
        const auto source = m_ground.directory.folder(batch.folderID);
        const bool signIn = isSignInRefusal(e);
        std::optional<QString> unsentFrom;
        if (to && signIn && !mine.isEmpty())
            unsentFrom = mine.first()->folderID;
        if (!source) {
            eraseAhead();
            return;
        }
        // Handing over `ahead` gives the kept write the row's key and the steps already seen, so a
        // later try continues a half-done move instead of starting it over.
        KeptWrite w = keptMoveWrite(*source, to, mine, unsentFrom, ahead);
        // A cancellation is no fault of the server's, so the messages go back without a report.
        if (isCancellation(e)) {
            w.undo();
            eraseAhead();
            return;
        }
        // A sign-in refusal is left out even if it counts as permanent: the same write can succeed
        // once the user has signed in again, so it is kept rather than undone.
        if (isPermanentFailure(e) && !signIn) {
            w.undo();
            eraseAhead();
            store::reportUndoneWrite(m_ground.notices, m_ground.directory, m_hooks, w.what, e, accountID, operation);
            return;
        }
        if (!signIn)
            m_ground.notices.reportError(e, operation, accountID ? m_ground.directory.account(*accountID) : std::nullopt, false, true);
        qCInfo(lcMail).noquote()
            << QStringLiteral("kept: %1: %2; tried again in the background").arg(w.what, describeMailError(e));
        // The kept write now owns the row written ahead, under the same key, which is why this
        // path is the one that does not erase it.
        m_kept.keep(std::move(w));
    }
}

// ---- kept moves and deletions ----

MoveWrites::KeptWrite MoveWrites::keptMoveWrite(const MailFolder &source, const std::optional<MailFolder> &to,
                                                const QList<MailMessage> &before, std::optional<QString> unsentFrom,
                                                const std::optional<WrittenAhead> &ahead)
{
    // Builds a kept write from messages as they were before the change, in two forms at once:
    // closures that work now, and a record from which the other fillKeptMove can rebuild them. A
    // field added to one form is needed in the other too.
    KeptWrite w;
    // The row written before the first command goes on as this one's, with
    // the steps the server was seen to take.
    if (ahead)
        w.key = ahead->write->key;
    w.what = to ? movedWhat(before.size()) : deletedWhat(before.size());
    w.accountID = source.accountID();
    w.matters = true;
    w.unsentFrom = std::move(unsentFrom);
    // For a deletion both target fields stay empty, and w.kind, not their emptiness, decides later
    // which command is sent.
    KeptMove move{source.accountID(), source.id(), source.path, to ? to->id() : QString(), to ? to->path : QString(), {}, {}};
    move.uids.reserve(before.size());
    move.was.reserve(before.size());
    w.ids.reserve(before.size());
    QStringList folders;
    folders.reserve(before.size());
    for (const MailMessage &m : before) {
        // A UID of 0 stands for none in these lists, as IMAP never gives that number to a message.
        const quint32 uid = m->uid.value_or(0);
        const QString id = m.id().text();
        w.ids.append(id);
        folders.append(m->folderID.text());
        move.uids.append(uid);
        move.was.insert(id, {m->folderID, uid});
    }
    w.kind = to ? keptMoveKind() : keptDeletionKind();
    w.record = QJsonObject{{QStringLiteral("account"), source.accountID()},
                           {QStringLiteral("folder"), source.id()},
                           {QStringLiteral("path"), source.path}};
    // A message's UID and where it was, as fillKeptMove reads them back.
    w.recordLists = [ids = w.ids, folders, uids = move.uids](QJsonObject &record) {
        // The three lists share one index. Ids a and b from folder F with UIDs 7 and 9 give "uids"
        // [7,9] and "before" with {a, F, 7} and {b, F, 9}. They are copied into the closure
        // because the messages may have changed by the time it runs.
        QJsonArray uidList;
        QJsonArray was;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            uidList.append(qint64(uids.at(i)));
            was.append(QJsonObject{{QStringLiteral("id"), ids.at(i)},
                                   {QStringLiteral("folder"), folders.at(i)},
                                   {QStringLiteral("uid"), qint64(uids.at(i))}});
        }
        record.insert(QStringLiteral("uids"), uidList);
        record.insert(QStringLiteral("before"), was);
    };
    if (to) {
        w.record.insert(QStringLiteral("to"), to->id());
        w.record.insert(QStringLiteral("toPath"), to->path);
        // The record was made anew above, so the steps have to be put in again. fillKeptMove reads
        // them back from the record, hence this comes before the call below.
        if (ahead)
            w.record.insert(begunKey, stepsRecord(*ahead->steps));
    }
    // UIDs hold only as long as the folder's UIDVALIDITY stays the same. The value goes with the
    // write so that it can be compared before those UIDs are used again.
    if (const auto validity = m_ground.state.uidValidity(source.id())) {
        w.record.insert(QStringLiteral("uidValidity"), qint64(*validity));
        w.uidValidity = *validity;
    }
    // Comes last because it reads the key, ids, kind, record and validity already set on w;
    // anything set after it would be missing from the closures.
    fillKeptMove(w, std::move(move), before);
    return w;
}

// Reads a move or deletion back from its record and hands it to the overload that makes the
// closures. False means that the record lacks something a command would need.
bool MoveWrites::fillKeptMove(KeptWrite &w, const QList<MailMessage> &before)
{
    KeptMove move;
    move.accountID = w.record.value(QStringLiteral("account")).toString();
    move.from = w.record.value(QStringLiteral("folder")).toString();
    move.path = w.record.value(QStringLiteral("path")).toString();
    move.to = w.record.value(QStringLiteral("to")).toString();
    move.toPath = w.record.value(QStringLiteral("toPath")).toString();
    for (const auto &u : w.record.value(QStringLiteral("uids")).toArray())
        move.uids.append(quint32(u.toInteger()));
    // Keyed by message id, so putting back does not depend on the order of the ids. An id listed
    // twice keeps its last place.
    for (const auto &v : w.record.value(QStringLiteral("before")).toArray()) {
        const QJsonObject o = v.toObject();
        move.was.insert(o.value(QStringLiteral("id")).toString(),
                        {o.value(QStringLiteral("folder")).toString(), quint32(o.value(QStringLiteral("uid")).toInteger())});
    }
    // A record without the entry leaves w.uidValidity as it was, so that an unknown validity is
    // not mistaken for 0.
    if (w.record.contains(QStringLiteral("uidValidity")))
        w.uidValidity = quint32(w.record.value(QStringLiteral("uidValidity")).toInteger());
    return fillKeptMove(w, std::move(move), before);
}

// Gives the write its closures for sending, undoing, finishing and giving up on stale UIDs. They
// capture copies of the values and a weak owner, never w itself, which is moved about after this.
bool MoveWrites::fillKeptMove(KeptWrite &w, KeptMove move, const QList<MailMessage> &before)
{
    const QString accountID = std::move(move.accountID);
    const QString from = std::move(move.from);
    const QString path = std::move(move.path);
    const QString to = std::move(move.to);
    const QString toPath = std::move(move.toPath);
    const MailSession::UIDs uids = std::move(move.uids);
    const QHash<QString, QPair<QString, quint32>> was = std::move(move.was);
    const bool moving = w.kind == keptMoveKind();
    // Without these no command can be formed, so the write is refused before any closure is set.
    // Only a move needs a target path.
    if (accountID.isEmpty() || path.isEmpty() || uids.isEmpty() || (moving && toPath.isEmpty()))
        return false;
    const QStringList ids = w.ids;
    const std::weak_ptr<MoveWrites *> alive = m_alive;
    w.folderID = from;
    const auto validity = w.uidValidity;
    // The link between two closures: `write` fills it with the UIDs the server named, and `done`
    // passes them to takeMovedUIDs.
    auto named = std::make_shared<MailSession::MovedUIDs>();
    // Its row tells the steps the server was seen to take (across a crash
    // too), and each try goes on from them.
    if (w.key.isEmpty())
        w.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The note below finds its write again by this key, so the key must be there, and settled,
    // before the closures capture it.
    const QString key = w.key;
    // Starts from what the record says the server already did, or from default steps when it says
    // nothing.
    auto steps = std::make_shared<MailSession::MoveSteps>(stepsOf(w.record));
    MailSession::MoveNote note = [alive, key, steps](MailSession::MoveSteps now) -> QCoro::Task<void> {
        *steps = now;
        MoveWrites *moves = liveOwner(alive);
        if (!moves)
            co_return;
        // Looked up by key at each report instead of being held. A write that was dropped or has
        // finished is no longer in the list, so a late report can't write its row again.
        std::shared_ptr<KeptWrite> kept;
        for (const auto &k : moves->m_kept.writes())
            if (k->key == key)
                kept = k;
        if (!kept)
            co_return;
        kept->record.insert(begunKey, stepsRecord(now));
        co_await moves->m_kept.writeDown(kept);
    };
    // The session is fetched at each try, because the account may have signed out and in again
    // since the last one. With no session it throws AccountNotSignedIn, so the try ends as a
    // failure and not as a silent success.
    w.write = [alive, accountID, uids, path, toPath, moving, validity, named, steps, note]() -> QCoro::Task<void> {
        MoveWrites *moves = liveOwner(alive);
        if (!moves)
            throw store::AccountNotSignedIn(accountID);
        auto body = [uids, path, toPath, moving, validity, named, steps, note](std::shared_ptr<MailSession> session) -> QCoro::Task<void> {
            // Checked before any UID is used: if the server has renumbered the folder, the same
            // numbers could name other messages, and these would be moved or deleted in their
            // place.
            co_await checkFolderValidity(session, path, validity);
            if (moving)
                *named = co_await session->moveNotingSteps(uids, path, toPath, *steps, note);
            else
                co_await session->deletePermanently(uids, path);
        };
        std::shared_ptr<MailSession> session = moves->m_ground.directory.session(accountID);
        if (!session)
            throw store::AccountNotSignedIn(accountID);
        co_await body(std::move(session));
    };
    // Wraps an action so that it runs only while the owner exists. The action gets the owner as an
    // argument and has no need to capture a raw pointer.
    const auto with = [alive](const std::function<void(MoveWrites &)> &act) {
        return [alive, act] {
            if (const auto moves = alive.lock())
                act(**moves);
        };
    };
    if (moving) {
        w.undo = with([ids, was](MoveWrites &m) { m.putBackMoved(ids, was); });
        // The target is marked as not loaded and the ids as landed before the new UIDs are fitted
        // to the shown copies. A server that named none leaves those copies for a listing to
        // settle.
        w.done = with([ids, uids, to, named](MoveWrites &m) {
            m.landed(ids);
            m.m_ground.state.forgetLoaded(to);
            m.takeMovedUIDs(ids, uids, to, *named);
        });
        // The server never moved them: the copies shown in the destination
        // go, and the source's next listing shows them under their new UIDs.
        w.stale = with([ids, from, to](MoveWrites &m) { m.dropUnsentMoves(ids, from, to); });
    } else {
        // A deleted message is gone from the table, so undo needs the whole messages and not just
        // their places. After a rebuild from the record `before` is empty, and putBackDeleted then
        // relies on the folder's next listing.
        w.undo = with([ids, before, from](MoveWrites &m) { m.putBackDeleted(ids, before, from); });
        w.done = with([ids](MoveWrites &m) { m.landed(ids); });
        w.stale = with([ids, from](MoveWrites &m) { m.dropUnsentMoves(ids, from, std::nullopt); });
    }
    return true;
}

void MoveWrites::addKeptKinds()
{
    // Turns a stored record back into a working write: closures first, then the ids count as
    // outstanding, then the table is made to show the change. An unusable record stops at the
    // first step and leaves the table alone.
    const auto rebuild = [this](KeptWrite &w) {
        if (!fillKeptMove(w, {}))
            return false;
        m_unlanded.unite(QSet<QString>(w.ids.begin(), w.ids.end()));
        placeAsKept(w);
        return true;
    };
    // The test makes a second call harmless: each kind is added once.
    if (!m_kept.hasKind(keptMoveKind()))
        m_kept.addKind(keptMoveKind(), rebuild);
    if (!m_kept.hasKind(keptDeletionKind()))
        m_kept.addKind(keptDeletionKind(), rebuild);
}

// Shows a kept change in the table again where the table still holds the state from before it, for
// instance when the messages were loaded in their old folder.
void MoveWrites::placeAsKept(const KeptWrite &w)
{
    const bool moving = w.kind == keptMoveKind();
    const QString to = w.record.value(QStringLiteral("to")).toString();
    // With an unknown target the messages would vanish into a folder nobody can open, so they stay
    // where they are shown.
    if (moving && !m_ground.directory.folder(to))
        return;
    QList<StoredMessages::Slot> left;
    for (const auto &v : w.record.value(QStringLiteral("before")).toArray()) {
        const QJsonObject o = v.toObject();
        const auto slot = m_ground.messages.slotOf(o.value(QStringLiteral("id")).toString());
        if (!slot)
            continue;
        const MailMessage &m = m_ground.messages.at(*slot);
        // Folder and UID must both match the record. A message recorded in F with UID 7 is taken
        // if it is still there as 7; one already shown moved, without a UID, or listed under
        // another number is left alone.
        if (m->folderID == o.value(QStringLiteral("folder")).toString() && m->uid
            && qint64(*m->uid) == o.value(QStringLiteral("uid")).toInteger())
            left.append(*slot);
    }
    if (left.isEmpty())
        return;
    if (!moving) {
        QSet<QString> gone;
        for (const StoredMessages::Slot s : std::as_const(left))
            gone.insert(m_ground.messages.at(s).id());
        m_changes.removeStored(gone);
        return;
    }
    store::ChangeHints hints;
    hints.addressingKept = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const StoredMessages::Slot s : std::as_const(left))
            table.update(s, [&](MailMessageFields &f) {
                // The old UID belongs to the source folder, so it goes with the move. In the
                // target and without a UID is the mark of a move not yet confirmed, which
                // takeMovedUIDs, dropUnsentMoves and keptShift look for.
                f.folderID = to;
                f.uid.reset();
            });
    });
}

void MoveWrites::putBackMoved(const QStringList &ids, const QHash<QString, QPair<QString, quint32>> &was)
{
    // While takeBackKeptMoves is giving up writes, their undo closures end up here and are only
    // collected, to be put back in one change afterwards.
    if (m_puttingBack) {
        // The kept move holds the step's refs in their order: where they
        // are is where the step last found them.
        m_puttingBack->append({ids, was, m_givingUp ? m_givingUp->at : store::RefSlots()});
        return;
    }
    putBackMoved(QList<PutBack>{{ids, was, {}}});
}

// Returns messages to the folder and UID they had, for any number of moves in one change. It first
// finds the slots, then works out the shift of each folder's total, and only then edits the table.
void MoveWrites::putBackMoved(const QList<PutBack> &putBacks, const Change &alsoThen, const PutBackEdit &alsoEach)
{
    struct Back {
        StoredMessages::Slot slot;
        QPair<QString, quint32> place;
        const QString *id;   // its text, taken by the change's journal as it is
    };
    std::vector<Back> back;
    for (const auto &[ids, was, at] : putBacks) {
        landed(ids);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            m_ground.messages.fetchHeldAhead(at, std::size_t(i));
            const QString &id = ids.at(i);
            const auto place = was.constFind(id);
            if (place == was.cend())
                continue;
            // The hints may be shorter than the ids or empty; -1 then says that no slot is known.
            // An id with no recorded place, or no longer held, is skipped.
            const StoredMessages::Slot hint = std::size_t(i) < at.size() ? at[std::size_t(i)] : -1;
            if (const auto s = m_ground.messages.heldAt(id, hint))
                back.push_back({*s, *place, &id});
        }
    }
    // With nothing to put back there is no change at all, so alsoThen is not run either.
    if (back.empty())
        return;
    QHash<QString, qint64> shifts;
    std::vector<StoredMessages::Slot> taken;
    taken.reserve(back.size());
    for (const Back &b : back)
        taken.push_back(b.slot);
    // Sorting brings equal slots together, so one look at neighbours finds a message put back
    // twice: 4, 9, 4 becomes 4, 4, 9.
    std::sort(taken.begin(), taken.end());
    const bool eachOnce = std::adjacent_find(taken.begin(), taken.end()) == taken.end();
    if (eachOnce) {
        // Each put back once: counted a run at a time (most go from one
        // folder to one other), not a look-up of two folders each.
        const KeptText *runFrom = nullptr;
        const QString *runTo = nullptr;
        qint64 run = 0;
        // Books a run of messages sharing both folders. Thirty from Archive to INBOX and then two
        // from Archive to Work give Archive -30 and INBOX +30, then Archive -2 and Work +2.
        // runFrom and runTo point into the table and `back`, so neither may change before the last
        // flush.
        const auto flush = [&] {
            if (run == 0)
                return;
            shifts[runFrom->text()] -= run;
            shifts[*runTo] += run;
            run = 0;
        };
        for (const Back &b : back) {
            const KeptText &from = m_ground.messages.at(b.slot)->folderID;
            if (!runFrom || !(*runFrom == from) || *runTo != b.place.first) {
                flush();
                runFrom = &from;
                runTo = &b.place.first;
            }
            ++run;
        }
        flush();
    } else {
        // Where each is while they go back (one may be put back twice).
        QHash<StoredMessages::Slot, QString> at;
        // Follows each message through its stops. One shown in C that goes back to B and then to A
        // counts C -1, B +1, B -1 and A +1, so B ends at 0; reading the table each time would take
        // it from C twice.
        for (const Back &b : back) {
            const auto it = at.constFind(b.slot);
            --shifts[it != at.cend() ? *it : m_ground.messages.at(b.slot)->folderID];
            ++shifts[b.place.first];
            at.insert(b.slot, b.place.first);
        }
    }
    // The shifts had to be worked out while the table still showed the old folders; after the
    // change below they could not be told any more.
    shiftTotals(shifts);
    // Only a folder and a UID change: nothing the correspondence reads.
    store::ChangeHints hints;
    hints.addressingKept = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        // The journal's room for them all at once, not grown step by step.
        table.expectChanges(qsizetype(back.size()));
        for (const Back &b : back)
            table.update(
                b.slot,
                [&](MailMessageFields &f) {
                    // Folder and UID are set before alsoEach runs, so it sees the message back in
                    // its place. It is left out when a message goes back more than once.
                    f.folderID = b.place.first;
                    f.uid = b.place.second;
                    // One copy of the message, not a second for the edit.
                    if (alsoEach && eachOnce)
                        alsoEach(table, b.slot, f);
                },
                b.id);
        // Runs inside the same change, after all messages are back, so what it edits is told
        // together with them.
        if (alsoThen)
            alsoThen(table);
    });
}

// Forgets a move or deletion whose UIDs no longer hold. There is no place to go back to, so both
// folders are marked as not loaded and a listing decides what is there.
void MoveWrites::dropUnsentMoves(const QStringList &ids, const QString &from, const std::optional<QString> &to)
{
    QSet<QString> gone;
    for (const QString &id : ids) {
        m_unlanded.remove(id);
        // Only a copy still in the target without a UID goes. One with a UID has been placed by
        // the server, and one in another folder has been moved on since. For a deletion there is
        // no copy to remove.
        if (const MailMessage *m = m_ground.messages.find(id); m && to && (*m)->folderID == *to && !(*m)->uid)
            gone.insert(id);
    }
    if (!gone.isEmpty())
        m_changes.removeStored(gone);
    m_ground.state.forgetLoaded(from);
    if (to)
        m_ground.state.forgetLoaded(*to);
}

void MoveWrites::putBackDeleted(const QStringList &ids, const QList<MailMessage> &before, const QString &folderID)
{
    landed(ids);
    QList<MailMessage> back;
    // A listing may have brought a message back already; adding it again would hold it twice.
    for (const MailMessage &m : before)
        if (!m_ground.messages.contains(m.id()))
            back.append(m);
    if (back.isEmpty()) {
        // Kept from before a restart: the folder's next listing brings them back.
        m_ground.state.forgetLoaded(folderID);
        return;
    }
    // Each message adds one to its own folder and nothing is taken elsewhere, as a deletion has no
    // other folder. Only those really added are counted.
    QHash<QString, qint64> shifts;
    for (const MailMessage &m : std::as_const(back))
        ++shifts[m->folderID];
    shiftTotals(shifts);
    m_changes.changeMessages({}, [&](StoredMessages &table) {
        for (const MailMessage &m : std::as_const(back))
            table.append(m);
    });
}

// Gives the copies shown in the target the UIDs the server named for them. With uids [7,8] and a
// map of 7 to 41 and 8 to 42, the second id gets 42. The pairing goes by index, so lists of
// different length are refused.
void MoveWrites::takeMovedUIDs(const QStringList &ids, const QList<quint32> &uids, const QString &to,
                               const MailSession::MovedUIDs &named)
{
    if (named.uids.empty() || ids.size() != uids.size())
        return;
    // UIDs named under another UIDVALIDITY than the folder's known one would point at the wrong
    // messages. When none is known yet, the new numbers are taken.
    if (const auto known = m_ground.state.uidValidity(to); known && *known != named.uidValidity)
        return;
    QSet<quint32> shown;
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(to))
        if (const auto uid = m_ground.messages.at(s)->uid)
            shown.insert(*uid);
    QList<QPair<StoredMessages::Slot, quint32>> given;
    QSet<QString> listedAlready;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto namedUID = named.uids.find(uids.at(i));
        const auto slot = m_ground.messages.slotOf(ids.at(i));
        if (namedUID == named.uids.end() || !slot)
            continue;
        const MailMessage &m = m_ground.messages.at(*slot);
        // Tested before the next condition, which would pass this message over too, as it is no
        // longer in `to`, and its landing place would be lost.
        if (m->folderID != to && !m->uid && m_awaitingLanding.contains(m.id())) {
            // Moved on meanwhile: its next move starts from here.
            m_landedAt.insert(m.id(), {to, namedUID->second});
            continue;
        }
        // A message moved elsewhere, or one that has a UID by now, must not get this number.
        if (m->folderID != to || m->uid)
            continue;
        // A listing that ran while the move was under way shows the
        // server's copy already: this one would be its double.
        if (shown.contains(namedUID->second)) {
            listedAlready.insert(ids.at(i));
            continue;
        }
        // Added at once, so that a second id named with the same UID counts as a double and does
        // not become another copy with that number.
        shown.insert(namedUID->second);
        given.append({*slot, namedUID->second});
    }
    if (given.isEmpty() && listedAlready.isEmpty())
        return;
    store::ChangeHints hints;
    // The index can stay only when no message is removed; setting UIDs alone leaves each one in
    // its slot.
    hints.keepsMessageIndex = listedAlready.isEmpty();
    hints.quietly = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        // The slots were taken before this change, so they are used up before removeIDs takes
        // messages out of the table.
        for (const auto &[slot, uid] : std::as_const(given))
            table.update(slot, [&](MailMessageFields &f) { f.uid = uid; });
        table.removeIDs(listedAlready);
    });
}

// Tells how far a folder as shown differs from the server's because of changes still outstanding:
// how many came in, how many went away, and whether a kept write touching it is being sent.
MoveWrites::KeptShift MoveWrites::keptShift(const QString &folderID) const
{
    KeptShift out;
    // An id's text up to its last bar names the folder it came from. F|7 now shown in G without a
    // UID counts as into for G and away for F. A deleted message is no longer found and counts as
    // away too.
    for (const QString &id : m_unlanded) {
        if (const MailMessage *m = m_ground.messages.find(id); m && (*m)->folderID == folderID) {
            if (!(*m)->uid)
                ++out.into;
        } else if (QStringView(id).left(id.lastIndexOf(QLatin1Char('|'))) == folderID) {
            ++out.away;
        }
    }
    // Both ends count, the folder left and the one moved to; a kept write that is only waiting
    // does not.
    for (const auto &w : m_kept.writes())
        if (w->sending && (w->kind == keptMoveKind() || w->kind == keptDeletionKind())
            && (w->record.value(QStringLiteral("folder")).toString() == folderID
                || w->record.value(QStringLiteral("to")).toString() == folderID))
            out.sending = true;
    return out;
}

// ---- undo ----

QList<MailMessage> MoveWrites::findRefs(const MoveStep &step, store::RefSlots *at, std::vector<qint32> *foundAt) const
{
    // Finds the messages a step is about. Each ref is tried by its id first and, if that is not in
    // step.from, by its Message-ID within the same account and folder. Refs without a match are
    // left out, so the result can be shorter than step.refs.
    QList<MailMessage> found;
    // By their own ids' texts: no text made of each. While each id is held
    // once, by their slots: no text of theirs read again.
    const bool bySlot = m_ground.messages.holdsEachIDOnce();
    QSet<CompactText> taken;
    QSet<StoredMessages::Slot> takenAt;
    const auto isTaken = [&](const MailMessage &c, StoredMessages::Slot s) {
        return bySlot ? takenAt.contains(s) : taken.contains(c.id());
    };
    if (bySlot)
        takenAt.reserve(step.refs.size());
    // One slot a ref is needed below, so missing ones are filled with -1, which stands for not
    // known.
    if (at)
        at->resize(std::size_t(step.refs.size()), -1);
    for (qsizetype i = 0; i < step.refs.size(); ++i) {
        if (at)
            m_ground.messages.fetchHeldAhead(*at, std::size_t(i));
        const store::MessageRef &ref = step.refs.at(i);
        StoredMessages::Slot slot = at ? (*at)[std::size_t(i)] : -1;
        const MailMessage *m = m_ground.messages.find(ref.id, slot);
        // Written back so that the next pass over the same refs starts from what this one found.
        if (at)
            (*at)[std::size_t(i)] = slot;
        if (!m || (*m)->folderID != step.from) {
            m = nullptr;
            // The same Message-ID can occur more than once in a folder. Leaving out those already
            // taken gives two refs with one Message-ID two different messages, not the first one
            // twice.
            if (ref.messageID)
                for (StoredMessages::Slot s : m_ground.messages.withMessageID(*ref.messageID)) {
                    const MailMessage &c = m_ground.messages.at(s);
                    if (c.accountID() == ref.accountID && c->folderID == step.from && !isTaken(c, s)) {
                        m = &c;
                        slot = s;
                        break;
                    }
                }
        }
        if (m && !isTaken(*m, slot)) {
            if (bySlot)
                takenAt.insert(slot);
            else
                taken.insert(m->id());
            found.append(*m);
            // Runs beside the result and not beside the refs: a ref without a match leaves no
            // entry.
            if (foundAt)
                foundAt->push_back(slot);
        }
    }
    return found;
}

QList<MailMessage> MoveWrites::takeBackKeptMoves(const QList<MailMessage> &found, const MoveStep &step)
{
    return takeBackKeptMoves(QList<QList<MailMessage>>{found}, QList<MoveStep>{step}).value(0);
}

// Gives up unsent moves for several steps and returns, step by step, the messages that still have
// to be moved on the server.
QList<QList<MailMessage>> MoveWrites::takeBackKeptMoves(const QList<QList<MailMessage>> &found,
                                                        const QList<MoveStep> &steps, const Change &alsoThen,
                                                        const PutBackEdit &alsoEach)
{
    // One change for every step: each change of the messages retells the
    // lists and counts, so an undo of many steps costs what its move did.
    m_puttingBack.emplace();
    QList<QList<MailMessage>> out;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // Lets putBackMoved pass on the step's known slots as hints. It points into `steps`, so it
        // must be cleared before this call ends.
        m_givingUp = &steps.at(i);
        out.append(giveUpKeptMoves(found.value(i), steps.at(i)));
    }
    m_givingUp = nullptr;
    // Emptying m_puttingBack ends the collecting, so that later undos put messages back at once
    // again.
    const QList<PutBack> back = *std::exchange(m_puttingBack, std::nullopt);
    putBackMoved(back, alsoThen, alsoEach);
    return out;
}

QList<MailMessage> MoveWrites::giveUpKeptMoves(const QList<MailMessage> &found, const MoveStep &step)
{
    // A kept move from the step's target into its source has not reached
    // the server: giving it up puts the messages back with their UIDs.
    // The found are distinct by id: those without a UID are the ones left out.
    const auto uidless = [](const MailMessage &m) { return !m->uid; };
    // If each message has a UID, the server knows them all and there is nothing unsent to give up.
    if (std::none_of(found.cbegin(), found.cend(), uidless))
        return found;
    // Goes over a copy of the list, because dropping a write changes the list itself.
    for (const auto &w : QList(m_kept.writes())) {
        // An undo step runs the other way round from the move. For a move from INBOX to Archive
        // the step goes from Archive to INBOX, so the write sought has INBOX as its folder and
        // Archive as its target.
        if (w->kind != keptMoveKind() || w->record.value(QStringLiteral("folder")).toString() != step.to
            || w->record.value(QStringLiteral("to")).toString() != step.from)
            continue;
        // The write's ids hashed as they are; no text made of a found one's.
        const QSet<QString> ids(w->ids.cbegin(), w->ids.cend());
        // One matching message is enough to drop the write, and it is dropped whole, not just for
        // the messages found.
        if (std::any_of(found.cbegin(), found.cend(), [&](const MailMessage &m) { return uidless(m) && m.id().isIn(ids); }))
            m_kept.drop(w, true);
    }
    // Only messages with a UID can be named in a command, so these are the ones left for the
    // server to move.
    QList<MailMessage> out;
    for (const MailMessage &m : found)
        if (!uidless(m))
            out.append(m);
    return out;
}

// Asks the server for messages of a step that have no usable UID here, searching the folder by
// Message-ID, and returns those known before together with those found. The table is brought in
// line in one change at the end.
QCoro::Task<QList<MailMessage>> MoveWrites::lookUpMovedCopies(MoveStep step, QList<MailMessage> found, store::RefSlots at)
{
    const auto from = m_ground.directory.folder(step.from);
    const auto session = from ? m_ground.directory.session(from->accountID()) : nullptr;
    QSet<QString> placedIDs;
    QSet<QString> placedMessageIDs;
    for (const MailMessage &m : std::as_const(found))
        if (m->uid) {
            placedIDs.insert(m.id());
            if (m->messageID)
                placedMessageIDs.insert(*m->messageID);
        }
    QList<store::MessageRef> missing;
    at.resize(std::size_t(step.refs.size()), -1);
    for (qsizetype i = 0; i < step.refs.size(); ++i) {
        m_ground.messages.fetchHeldAhead(at, std::size_t(i));
        const store::MessageRef &ref = step.refs.at(i);
        if (const MailMessage *m = m_ground.messages.find(ref.id, at[std::size_t(i)]); m && (*m)->folderID == step.to)
            continue;   // back already
        // A ref counts as placed under its own id or through its Message-ID, as a moved message is
        // often listed under a new id. Refs without a Message-ID are dropped below, since there is
        // nothing to search by.
        const bool placed = placedIDs.contains(ref.id) || (ref.messageID && placedMessageIDs.contains(*ref.messageID));
        if (!placed && ref.messageID && !ref.messageID->isEmpty())
            missing.append(ref);
    }
    QList<MailMessage> out;
    for (const MailMessage &m : std::as_const(found))
        if (m->uid)
            out.append(m);
    // With nobody to ask or nothing to ask for, the messages already known are the whole answer.
    if (!session || missing.isEmpty())
        co_return out;
    const std::weak_ptr<MoveWrites *> alive = m_alive;
    // Keeps one server copy from serving two refs. If both have the same Message-ID and the server
    // answers 41 and 42, the first takes 41 and the second 42.
    QSet<QString> taken;
    for (const MailMessage &m : std::as_const(out))
        taken.insert(m.id());
    QSet<QString> stale;   // UID-less copies a server copy stands in for
    QList<MailMessage> added;
    for (const store::MessageRef &ref : std::as_const(missing)) {
        QList<RemoteMessage> hits;
        try {
            auto ask = [session, ref, path = from->path]() { return session->foundByMessageID(*ref.messageID, path); };
            // Each look-up has a time limit of its own, so a slow or failed one costs only its ref
            // and the loop goes on with the next.
            hits = co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), m_ground.tuning.lookupTimeout,
                                        std::move(ask));
        } catch (...) {
            if (alive.expired())
                co_return {};
            continue;
        }
        if (alive.expired())
            co_return {};
        for (const RemoteMessage &r : std::as_const(hits)) {
            MailMessage hit = listedMessage(r, *from);
            if (taken.contains(hit.id()))
                continue;
            taken.insert(hit.id());
            // If the table already holds this message, its stored form is used, unless it is now
            // shown in another folder; then the next hit is tried.
            if (const MailMessage *stored = m_ground.messages.find(hit.id())) {
                if ((*stored)->folderID != from->id())
                    continue;
                out.append(*stored);
            } else {
                added.append(hit);
                out.append(hit);
            }
            // The copy without a UID and the server's are the same message, so the old one is
            // noted for removal; otherwise it would be shown twice.
            if (const MailMessage *old = m_ground.messages.find(ref.id); old && (*old)->folderID == from->id() && !(*old)->uid)
                stale.insert(ref.id);
            break;
        }
    }
    // Waits until all look-ups are over, so the lists are retold once. The copies replaced go out
    // in the same change that brings in the server's.
    if (!added.isEmpty() || !stale.isEmpty())
        m_changes.changeMessages({}, [&](StoredMessages &table) {
            table.removeIDs(stale);
            for (const MailMessage &m : std::as_const(added))
                table.append(m);
        });
    co_return out;
}

} // namespace qb
