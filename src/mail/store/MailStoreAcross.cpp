// Moving messages into another account: each message's raw source is read
// from its own server and appended to the destination, and only after the
// copy is in is the original moved to its Trash (or deleted). What could not
// be copied comes back to the list and is told in one report.
//
// An append whose answer was lost may have stored the copy all the same, so
// a retry first looks for the message's Message-ID in the destination. A
// message with a Message-ID has a row in the later table from before its
// append until its original is gone; a row left by a quit or crash is
// finished at the next start: the original goes when the copy is in, and
// stays otherwise.

#include "mail/store/MailStore.h"
#include "mail/store/ActionGrouping.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "platform/base/Logging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace qb {

namespace {

// Runs a move between two accounts as copy first, remove later, one message after another.
// moveAcrossAccounts takes the messages off the list at once and hands them to copyAcross, which
// puts back what fails and counts the outcome for a single closing report. The row saved around an
// append is what finishMovesAcross reads back later, and m_movesAcrossUnderway keeps it off rows
// that a running move still works on. The store may be destroyed during a wait, so the coroutines
// look at a QPointer before they touch members again.
const QString acrossOperation = QStringLiteral("move(_:acrossAccountsTo:announcing:undoName:registersUndo:)");
// Saving, loading and deleting rows must use this same kind, or a row left behind would not be
// found again.
const QString acrossKind = QStringLiteral("across");

// One message of a move across accounts, from before its copy until its
// original is gone.
struct AcrossRow {
    // A fresh UUID for each row, used both to delete it from the later table and to mark it in
    // m_movesAcrossUnderway.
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
        // The UID goes in as qint64 because 4294967295, the largest one, doesn't fit an int.
        QJsonObject o{{QStringLiteral("key"), key},
                      {QStringLiteral("sourceAccountID"), sourceAccountID},
                      {QStringLiteral("sourcePath"), sourcePath},
                      {QStringLiteral("uid"), qint64(uid)},
                      {QStringLiteral("messageID"), messageID},
                      {QStringLiteral("targetAccountID"), targetAccountID},
                      {QStringLiteral("targetPath"), targetPath}};
        // Left out, not written empty, so that reading back can tell a move to Trash from a
        // deletion.
        if (trashPath)
            o.insert(QStringLiteral("trashPath"), *trashPath);
        return o;
    }
    // Gives nothing unless the row is complete. Bytes that aren't a JSON object parse to an empty
    // object and fail the same check, so the caller has one case to handle.
    static std::optional<AcrossRow> fromJson(const QByteArray &bytes)
    {
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        AcrossRow r;
        r.key = o.value(QStringLiteral("key")).toString();
        r.sourceAccountID = o.value(QStringLiteral("sourceAccountID")).toString();
        r.sourcePath = o.value(QStringLiteral("sourcePath")).toString();
        // Read as 64 bits and checked before narrowing: a missing UID becomes -1 and is refused,
        // and 4294967296 is refused too, where a plain cast would have turned it into 0.
        const qint64 uid = o.value(QStringLiteral("uid")).toInteger(-1);
        r.messageID = o.value(QStringLiteral("messageID")).toString();
        r.targetAccountID = o.value(QStringLiteral("targetAccountID")).toString();
        r.targetPath = o.value(QStringLiteral("targetPath")).toString();
        if (o.value(QStringLiteral("trashPath")).isString())
            r.trashPath = o.value(QStringLiteral("trashPath")).toString();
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
    // Outlives a single try: the next one reads it to decide whether to look for a copy first. A
    // later append that is refused outright sets it back to false.
    bool unsure = false;   // a try failed in a way that may have stored the copy
};

} // namespace

// Arguments are taken by value because the coroutine goes on after its caller's own objects may be
// gone. Without a session for the destination it ends before anything has changed.
QCoro::Task<void> MailStore::moveAcrossAccounts(QList<MailMessage> messages, MailFolder to, bool announcing,
                                                std::optional<QString> undoName, bool registersUndo)
{
    const auto destination = m_sessions.session(to.accountID());
    if (!destination)
        co_return;
    QList<MailMessage> movable;
    // A message without a UID can't be named to its server. It is left out here, so it also stays
    // in the list.
    for (const MailMessage &m : messages)
        if (m->uid)
            movable.append(m);
    if (movable.isEmpty())
        co_return;
    // Asked before any message leaves the list, so a destination that can't take raw messages
    // leaves nothing to put back.
    if (!destination->canAppendRaw()) {
        reportUndoneWrite(localized("Couldn't move the message"), MailServiceError::cannotMoveBetweenAccounts(),
                          std::nullopt, acrossOperation);
        co_return;
    }
    if (registersUndo)
        registerMoveUndo(moveSteps(byFolderInOrder(movable), to),
                         undoName.value_or(localized("Move to %@", "Move to %@", nullptr, {to.title()})));
    QSet<QString> leaving;
    // The destination comes first, then the source folders without repeats: messages from A, A and
    // B going to C give C, A, B.
    QStringList involved{to.id()};
    for (const MailMessage &m : std::as_const(movable)) {
        leaving.insert(m.id());
        if (!involved.contains(m->folderID))
            involved.append(m->folderID);
    }
    // The list changes before any server has answered; copyAcross puts a message back if its copy
    // or the removal of its original fails.
    advanceAfterMove(leaving, [&] { removeStored(leaving); });
    if (announcing) {
        store::Notice n;
        n.text = movable.size() == 1 ? localized("Moving to %@…", "Moving to %@…", nullptr, {to.title()})
                                     : localized("Moving %lld messages to %@…", "Moving %lld messages to %@…", nullptr,
                                                 {QString::number(movable.size()), to.title()});
        setNotice(n);
    }
    struct Tally {
        int moved = 0;
        int failed = 0;
        std::exception_ptr lastFailure;
    };
    // Shared with the closure below, because copyAcross writes to these fields through references
    // across its waits.
    auto tally = std::make_shared<Tally>();
    QPointer<MailStore> self(this);
    auto copying = [self, movable, to, destination, tally]() -> QCoro::Task<void> {
        // One message is finished before the next begins. A failed copy is recorded in the tally,
        // not thrown, so the messages after it still get their turn.
        for (const MailMessage &m : movable) {
            if (!self)
                co_return;
            co_await self->copyAcross(m, to, destination, tally->moved, tally->failed, tally->lastFailure);
        }
    };
    co_await whileUnderway(involved, std::move(copying));
    if (!self)
        co_return;
    // The copies have UIDs of their own that the store hasn't seen, so the folder no longer counts
    // as loaded. This holds even if nothing was counted as moved, since a lost answer may have
    // left a copy there.
    m_loadedFolders.remove(to.id());
    // Counts copies that are in, even where the original couldn't be removed. With five messages
    // and two failed copies, this says three were moved and the report below says two of five
    // weren't.
    if (announcing && tally->moved > 0) {
        store::Notice n;
        n.text = tally->moved == 1 ? localized("Moved to %@", "Moved to %@", nullptr, {to.title()})
                                   : localized("%lld messages moved to %@", "%lld messages moved to %@", nullptr,
                                               {QString::number(tally->moved), to.title()});
        if (registersUndo) {
            n.actionTitle = localized("Undo");
            n.duration = 4;
            n.undoes = true;
        }
        setNotice(n);
    }
    // Only the last failure is kept, and its kind sets the wording for all of them. Rethrowing is
    // how an exception_ptr is turned back into an exception that can be read.
    if (tally->failed > 0 && tally->lastFailure) {
        try {
            std::rethrow_exception(tally->lastFailure);
        } catch (const std::exception &e) {
            reportNotMoved(tally->failed, int(movable.size()), to, e);
        }
    }
}

// Takes one message through reading, recording, appending and removing. The message must have a
// UID, which moveAcrossAccounts has checked. The last three parameters are results, and the caller
// must keep them alive until the coroutine ends.
QCoro::Task<void> MailStore::copyAcross(MailMessage m, MailFolder to, std::shared_ptr<MailSession> destination,
                                        int &moved, int &failed, std::exception_ptr &lastFailure)
{
    const auto source = folder(m->folderID);
    auto session = m_sessions.session(m.accountID());
    if (!source || !session)
        co_return;
    QPointer<MailStore> self(this);
    // The message may have come back to the table during a wait, so it is looked up first;
    // appending blindly could list it twice.
    const auto putBack = [&] {
        if (self && !self->m_messages.contains(m.id()))
            self->changeMessages({}, [&](StoredMessages &table) { table.append(m); });
    };
    const quint32 uid = *m->uid;
    const QString path = source->path;
    const auto trash = roleFolder(MailFolder::Role::trash, m.accountID());
    // Without a Trash folder, or when the message already lies in it, there is nowhere to move the
    // original, and it is deleted for good instead.
    const bool toTrash = trash && trash->id() != source->id();
    const QString trashPath = toTrash ? trash->path : QString();
    std::optional<QString> messageID;
    // A Message-ID that is blank once trimmed can't be searched for, so it counts as none: no row
    // is saved and a doubtful append isn't repeated.
    if (m->messageID && !MailSession::trimmedMessageID(*m->messageID).isEmpty())
        messageID = m->messageID;
    auto raw = std::make_shared<QByteArray>();
    // Held outside the closure so that what one run of the append learned is there for the next
    // run and for the failure handling below.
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
        co_await persisting(false, std::nullopt, std::move(reading));
        if (!self)
            co_return;
        if (messageID && m_cache) {
            // Made only once the source text is in hand, since until then there is nothing to
            // finish, and before the append, so that a quit at any later point leaves a trace.
            row = AcrossRow{QUuid::createUuid().toString(QUuid::WithoutBraces), m.accountID(), path, uid, *messageID,
                            to.accountID(), to.path, toTrash ? std::optional<QString>(trashPath) : std::nullopt};
            // Tells finishMovesAcross to pass over this row while its append is still being
            // settled here.
            m_movesAcrossUnderway.insert(row->key);
            m_cache->saveLaterJsonBlocking(row->toJson(), acrossKind, row->key);
        }
        const QString toPath = to.path;
        const bool seen = !m->isUnread;
        const bool flagged = m->isFlagged;
        const Date date = m->date;
        auto appending = [destination, raw, toPath, seen, flagged, date, messageID, tries]() -> QCoro::Task<void> {
            // After a doubtful try there are three ways on: no Message-ID ends in UnsureCopy, a
            // copy found counts as success, and no copy found leads to a new append.
            if (tries->unsure) {
                if (!messageID)
                    throw UnsureCopy();
                // If this search itself fails, unsure stays true, and so the row is kept for the
                // next start.
                const QList<RemoteMessage> there = co_await destination->foundByMessageID(*messageID, toPath);
                if (!there.isEmpty())
                    co_return;   // the lost answer's copy is in
            }
            try {
                co_await destination->appendRaw(*raw, toPath, seen, flagged, date);
            } catch (const std::exception &e) {
                // A refusal stored nothing; trouble on the way may have.
                tries->unsure = isNetworkError(e) && !isCancellation(e);
                throw;
            }
        };
        co_await persisting(true, std::nullopt, std::move(appending));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the store gone the row stays saved, and finishMovesAcross settles it at a later start.
    if (!self)
        co_return;
    if (row)
        m_movesAcrossUnderway.remove(row->key);
    if (failure) {
        // A copy that may be in stays on record: the next start removes the
        // original when it finds the copy.
        if (row && !tries->unsure)
            m_cache->deleteLaterBlocking(acrossKind, row->key);
        putBack();
        ++failed;
        lastFailure = failure;
        co_return;
    }
    // The removal needs only the UID and path, so the message source isn't held by this method
    // while it waits for the server.
    raw.reset();
    // Done only once the copy is in, so a failed copy leaves the labels as they were.
    if (m->messageID)
        m_labels->carryLabels(m, to.accountID());
    ++moved;

    auto removing = [session, uid, path, toTrash, trashPath]() -> QCoro::Task<void> {
        const MailSession::UIDs one{uid};
        if (toTrash)
            co_await session->move(one, path, trashPath);
        else
            co_await session->deletePermanently(one, path);
    };
    // Here a failure comes back as a value instead of being thrown, and null means the original is
    // gone.
    failure = co_await failureOfWrite(std::move(removing));
    if (!self)
        co_return;
    if (!failure) {
        // The row goes only after the original has. A quit between the two leaves a row whose copy
        // is found but whose original isn't, and finishMovesAcross then just drops it.
        if (row)
            m_cache->deleteLaterBlocking(acrossKind, row->key);
        co_return;
    }
    // The copy is in and the original still on its server: it shows in both
    // until the next start removes it, unless its server refused for good.
    putBack();
    store::withFailure(failure, [&](const std::exception &e) {
        // A lasting refusal would only be met again at the next start, so the row is dropped and
        // both messages stay. After a passing failure the row is kept, to try the removal again.
        if (row && isPermanentFailure(e))
            m_cache->deleteLaterBlocking(acrossKind, row->key);
        reportUndoneWrite(localized("Copied to %@, but couldn't remove it from %@", "Copied to %@, but couldn't remove it from %@",
                                    nullptr, {to.title(), source->title()}),
                          e, std::nullopt, acrossOperation);
    });
}

// Settles saved rows one by one by asking the servers, not by trusting how far the move had come.
// A copy in the destination means the original may go; no copy means it stays. A row is deleted
// once it is settled or can't ever be, and kept when a later start may do better.
QCoro::Task<void> MailStore::finishMovesAcross()
{
    if (!m_cache || m_isFinishingAcross)
        co_return;
    // The waits below let other code run, and a second call in that time would work through the
    // same rows again.
    m_isFinishingAcross = true;
    QPointer<MailStore> self(this);
    const QList<QByteArray> rows = m_cache->loadLaterJson(acrossKind);
    for (const QByteArray &bytes : rows) {
        const std::optional<AcrossRow> row = AcrossRow::fromJson(bytes);
        if (!row || m_movesAcrossUnderway.contains(row->key))
            continue;   // not ours to read, or this run's own move
        // With either account removed, the row can't be settled any more. This differs from an
        // account that is still known but has no session, whose row is kept below.
        if (!account(row->sourceAccountID) || !account(row->targetAccountID)) {
            m_cache->deleteLaterBlocking(acrossKind, row->key);
            continue;
        }
        const std::shared_ptr<MailSession> source = m_sessions.session(row->sourceAccountID);
        const std::shared_ptr<MailSession> target = m_sessions.session(row->targetAccountID);
        if (!source || !target)
            continue;   // when both accounts are back
        bool copied = false;
        bool removed = false;
        std::exception_ptr failure;
        try {
            // The destination is asked first, because nothing may be removed from the source until
            // a copy has been seen.
            const QList<RemoteMessage> copies = co_await target->foundByMessageID(row->messageID, row->targetPath);
            copied = !copies.isEmpty();
            if (copied) {
                // Only the original itself goes: its UID, holding the same Message-ID.
                const QList<RemoteMessage> originals = co_await source->foundByMessageID(row->messageID, row->sourcePath);
                // Several messages in the folder may hold the same Message-ID: if UIDs 12 and 40
                // both do and the row says 40, only 40 goes. If 40 isn't among them, the original
                // has already left and nothing is removed.
                const bool there = std::any_of(originals.cbegin(), originals.cend(),
                                               [&](const RemoteMessage &r) { return r.uid == row->uid; });
                if (there) {
                    const MailSession::UIDs one{row->uid};
                    if (row->trashPath)
                        co_await source->move(one, row->sourcePath, *row->trashPath);
                    else
                        co_await source->deletePermanently(one, row->sourcePath);
                    // Reached only if the server call didn't throw, so true means that this run
                    // took the original away.
                    removed = true;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            // True when the failure may pass, in which case the row waits for another start. A
            // permanent one drops the row, or it would fail in the same way at each start.
            const bool passing = store::withFailure(failure, [&](const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("move: an unfinished move across accounts waits: %1")
                                                .arg(describeMailError(e));
                return !isPermanentFailure(e);
            });
            if (!passing)
                m_cache->deleteLaterBlocking(acrossKind, row->key);
            continue;
        }
        // Only rows whose questions were all answered get here: the original was removed just now,
        // was already gone, or stays because no copy was found.
        m_cache->deleteLaterBlocking(acrossKind, row->key);
        qCInfo(lcMail).noquote() << (removed   ? QStringLiteral("move: an unfinished move across accounts was finished")
                                     : copied  ? QStringLiteral("move: an unfinished move across accounts had ended")
                                               : QStringLiteral("move: an unfinished move across accounts was undone; the original stays"));
        if (!removed)
            continue;
        // The original may still be listed from before, so it has to leave the store too. UIDs are
        // unique only within a folder, which is why the folder is found by its path before UIDs
        // are compared.
        for (const MailFolder &f : m_folders.ofAccount(row->sourceAccountID)) {
            if (f.path != row->sourcePath)
                continue;
            QSet<QString> gone;
            for (Slot slot : m_messages.inFolder(f.id()))
                if (m_messages.at(slot)->uid == row->uid)
                    gone.insert(m_messages.at(slot).id());
            if (!gone.isEmpty())
                removeStored(gone);
        }
        // The destination no longer counts as loaded, since the store may not have seen the copy
        // there yet.
        for (const MailFolder &f : m_folders.ofAccount(row->targetAccountID))
            if (f.path == row->targetPath)
                m_loadedFolders.remove(f.id());
    }
    // The loop leaves a row with continue, never with a return while the store lives, so this is
    // reached and a later call can run.
    m_isFinishingAcross = false;
}

// Hands the failure to reportError in any case, but shows the user a message only when it is
// permanent; otherwise a log line is all.
void MailStore::reportNotMoved(int failed, int total, const MailFolder &to, const std::exception &error)
{
    const bool shown = isPermanentFailure(error);
    const auto acc = account(to.accountID());
    reportError(error, QStringLiteral("reportNotMoved(_:of:to:_:)"), acc, shown, true,
                {{QStringLiteral("not_moved"), failed}, {QStringLiteral("of"), total}});
    const QString folderName = to.title() + accountNameSuffix(to.accountID());
    // The account may have been removed while the move ran; the folder's title then stands in for
    // its name.
    const QString accountName = acc ? acc->displayName() : to.title();
    if (!shown) {
        qCInfo(lcMail).noquote() << QStringLiteral("move: %1 of %2 not taken by").arg(failed).arg(total)
                                 << priv(accountName) << QStringLiteral(": %1 (not shown)").arg(describeMailError(error));
        return;
    }
    const auto *service = dynamic_cast<const MailServiceError *>(&error);
    // The cast gives null for errors of other types, which then don't count as throttled.
    const bool throttled = service && service->errorCase() == MailServiceError::Case::throttled;
    // Passing failures have already returned above. Among those left, the ones that speak of the
    // network or of a server's limits ask the user to try again later, and are set as a notice,
    // not as a problem.
    if (isNetworkError(error) || throttled || isRateLimited(error)) {
        const QString text = failed == 1
            ? localized("The message wasn't moved to %@: %@ didn't take it just now. It's still where it was; try again "
                        "in a while.",
                        "The message wasn't moved to %@: %@ didn't take it just now. It's still where it was; try again "
                        "in a while.",
                        "The first placeholder is a folder, such as “Inbox (Work)”; the second is an account's name.",
                        {folderName, accountName})
            : localized("%lld of %lld messages weren't moved to %@: %@ didn't take them just now. They're still where "
                        "they were; try again in a while.",
                        "%lld of %lld messages weren't moved to %@: %@ didn't take them just now. They're still where "
                        "they were; try again in a while.",
                        "The third placeholder is a folder, such as “Inbox (Work)”; the fourth is an account's name.",
                        {QString::number(failed), QString::number(total), folderName, accountName});
        setError(text, ErrorKind::notice);
        return;
    }
    // One failure gets a sentence without numbers, even out of many; two of five gives both
    // numbers. The cause is added after a colon.
    const QString text = failed == 1
        ? localized("The message wasn't moved to %@", "The message wasn't moved to %@",
                    "The placeholder is a folder, such as “Inbox (Work)”.", {folderName})
        : localized("%lld of %lld messages weren't moved to %@", "%lld of %lld messages weren't moved to %@",
                    "The last placeholder is a folder, such as “Inbox (Work)”.",
                    {QString::number(failed), QString::number(total), folderName});
    setError(text + QStringLiteral(": ") + describeMailError(error), ErrorKind::problem);
}

} // namespace qb
