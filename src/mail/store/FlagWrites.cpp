/*
 * Writes read and star marks to the server and shields them from listings that still show the
 * older state. An action's batches go out one after another; an answered batch gets a short trust,
 * a failed one a day's trust and a row in the kept table, from which it is tried again. Marks of
 * accounts without a session go straight to that table. The trust entries in m_recent are what
 * incoming messages are overlaid with, and they also collect differing values a later listing
 * reports, which a single timer hands over when the trust ends. Coroutines and callbacks reach the
 * object through a weak pointer, since it can be gone when they resume.
 */
#include "mail/store/FlagWrites.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/FolderSyncState.h"

#include "mail/store/ActionGrouping.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/WriteLinks.h"
#include "platform/base/Logging.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonObject>

namespace qb {

namespace {

// Rows are saved under this kind and found again by it after a restart, so a changed text would
// leave the earlier rows without their reader.
const QString keptFlagsKind = QStringLiteral("flags");

// Goes through a double so that fractions count: 0.5 becomes half a second, not zero.
ContinuousClock::duration span(double seconds)
{
    return std::chrono::duration_cast<ContinuousClock::duration>(std::chrono::duration<double>(seconds));
}

// The read and star states a kept row writes.
std::pair<std::optional<bool>, std::optional<bool>> markedIn(const QJsonObject &record)
{
    // A missing part must stay apart from false, which is a mark of its own: a record with only
    // "unread": false gives (false, none), meaning mark as read and leave the star alone.
    std::optional<bool> isUnread;
    std::optional<bool> isFlagged;
    if (record.value(QStringLiteral("unread")).isBool())
        isUnread = record.value(QStringLiteral("unread")).toBool();
    if (record.value(QStringLiteral("flagged")).isBool())
        isFlagged = record.value(QStringLiteral("flagged")).toBool();
    return {isUnread, isFlagged};
}

} // namespace

// m_alive is the one lasting owner of the pointer; what is handed out is weak, so destruction
// expires every copy at once.
FlagWrites::FlagWrites(const StoreDirectory &directory, const FolderSyncState &listing,
                       const StoredMessages &messages, KeptWrites &kept, ActionWrites &writes,
                       const StoreTuning &tuning)
    : m_directory(directory), m_listing(listing), m_messages(messages), m_kept(kept), m_writes(writes),
      m_tuning(tuning),
      m_alive(std::make_shared<FlagWrites *>(this))
{
}

FlagWrites::~FlagWrites() { m_reportsTimer.cancel(); }

// ---- flag writes ----

void FlagWrites::trust(const QStringList &ids, std::optional<bool> isUnread, std::optional<bool> isFlagged,
                                double seconds)
{
    // Both parts of an entry share this one deadline, and each part not named in the call keeps
    // its value.
    const auto until = now() + span(seconds);
    for (const QString &id : ids) {
        // Found or made in one look-up: a thousand given back hashed each twice.
        RecentFlagWrite &write = m_recent[id];
        // A new mark waits for its own answer; what was reported before it is moot.
        if (isUnread) {
            write.isUnread = isUnread;
            write.readAnsweredAt.reset();
            write.reportedUnread.reset();
        }
        if (isFlagged) {
            write.isFlagged = isFlagged;
            write.starAnsweredAt.reset();
            write.reportedFlagged.reset();
        }
        write.until = until;
    }
}

void FlagWrites::trustAnswered(const QStringList &ids, std::optional<bool> isUnread, std::optional<bool> isFlagged,
                               double seconds)
{
    const auto at = now();
    const auto until = at + span(seconds);
    for (const QString &id : ids) {
        RecentFlagWrite &write = m_recent[id];
        bool waiting = false;
        // The answer counts for a part only if that part is unmarked or still holds the written
        // value. If a message was marked read and then unread before the first answer came, the
        // entry says unread, the answer says read, and the entry keeps waiting for the second
        // write's answer.
        if (isUnread && (!write.isUnread || *write.isUnread == *isUnread)) {
            write.isUnread = isUnread;
            write.readAnsweredAt = at;
        } else if (isUnread) {
            waiting = true;
        }
        if (isFlagged && (!write.isFlagged || *write.isFlagged == *isFlagged)) {
            write.isFlagged = isFlagged;
            write.starAnsweredAt = at;
        } else if (isFlagged) {
            waiting = true;
        }
        // While a part still waits, the answer to an older write may not shorten its trust: with
        // 50 seconds left and 30 offered, 50 stay. Otherwise the new deadline replaces the old
        // one, which is how a day's trust shrinks once the server has answered.
        write.until = waiting ? std::max(write.until, until) : until;
    }
}

void FlagWrites::forget(const QStringList &ids, bool readPart, bool starPart)
{
    for (const QString &id : ids) {
        auto it = m_recent.find(id);
        if (it == m_recent.end())
            continue;
        if (readPart) {
            it->isUnread.reset();
            it->reportedUnread.reset();
        }
        if (starPart) {
            it->isFlagged.reset();
            it->reportedFlagged.reset();
        }
        // An entry with one part left stays, under its old deadline; an empty one would only cost
        // look-ups.
        if (!it->isUnread && !it->isFlagged)
            m_recent.erase(it);
    }
}

// The batches and the flags are taken by value because the coroutine outlives the caller's
// expression. The batches run in order, and a failed one is kept without stopping those after it.
QCoro::Task<void> FlagWrites::write(QList<FolderBatch> batches, Write flags)
{
    const std::weak_ptr<FlagWrites *> alive = m_alive;
    const bool read = flags.isUnread.has_value();
    const bool star = flags.isFlagged.has_value();
    for (const FolderBatch &batch : batches) {
        auto call = flags.call;
        auto body = [call, batch]() -> QCoro::Task<void> { co_await call(batch.session, batch); };
        // The failure comes back as a value, so the loop decides per batch. The object may have
        // been destroyed during this await, so no member may be touched before the check that
        // follows.
        const std::exception_ptr failure = co_await m_writes.failureOfWrite(std::move(body));
        if (alive.expired())
            co_return;
        if (!failure) {
            trustAnswered(batch.ids, flags.isUnread, flags.isFlagged, m_tuning.flagWriteDoubt);
            if (massChanged && batch.uids.size() >= m_tuning.massChange)
                massChanged(batch.accountID, batch.folderID);
            continue;
        }
        // The local state wins over listings while the write is pending.
        trust(batch.ids, flags.isUnread, flags.isFlagged, 86400);
        const auto source = m_directory.folder(batch.folderID);
        // Without its folder there is no path or account to build a kept row from, so the trust
        // given just above is taken back and listings decide again.
        if (!source) {
            forget(batch.ids, read, star);
            continue;
        }
        // keptWrite already fills in all callbacks from the record. Undo and write are replaced
        // below with ones that use this action's own revert and call; done and stale stay as
        // filled in.
        KeptWrite kept = keptWrite(flags, *source, batch.uids, batch.ids);
        // In this run the action's own revert puts the local state back.
        auto revert = flags.revert;
        // The revert is foreign code and may end the owner, hence the second look at the weak
        // pointer before the trust is dropped.
        kept.undo = [alive, revert, batch, read, star] {
            if (alive.expired())
                return;
            if (revert)
                revert(batch);
            if (const auto writes = alive.lock())
                (*writes)->forget(batch.ids, read, star);
        };
        // The session is looked up at each try: the batch's own may have
        // been replaced by a new sign-in.
        const QString batchAccount = batch.accountID;
        const auto validity = kept.uidValidity;
        kept.write = [alive, call, batch, batchAccount, validity]() -> QCoro::Task<void> {
            FlagWrites *writes = liveOwner(alive);
            if (!writes)
                throw store::AccountNotSignedIn(batchAccount);
            auto session = writes->m_directory.session(batchAccount);
            if (!session)
                throw store::AccountNotSignedIn(batchAccount);
            // A UID names the same message only under the same UIDVALIDITY, so this has to come
            // before the call, or the flag could land on another message.
            co_await checkFolderValidity(session, batch.path, validity);
            co_await call(session, batch);
        };
        // An exception pointer can be read only by throwing it again; this gives keepFailed the
        // exception itself.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            m_kept.keepFailed(std::move(kept), e, flags.function);
        }
    }
}

// ---- flag writes kept across quitting ----

FlagWrites::KeptWrite FlagWrites::keptWrite(const Write &flags, const MailFolder &source, const QList<quint32> &uids,
                                            const QStringList &ids)
{
    // The record must hold all that fillKept needs to rebuild the callbacks after a restart, apart
    // from the ids, which travel in the row. A function cannot be saved, so of the revert only its
    // presence is noted. Parts not marked, and an unknown UIDVALIDITY, are left out rather than
    // written as a default.
    KeptWrite w;
    w.what = flags.what;
    w.accountID = source.accountID();
    w.ids = ids;
    w.kind = keptFlagsKind;
    QJsonArray uidList;
    for (quint32 uid : uids)
        uidList.append(qint64(uid));
    w.record = QJsonObject{{QStringLiteral("account"), source.accountID()},
                           {QStringLiteral("folder"), source.id()},
                           {QStringLiteral("path"), source.path},
                           {QStringLiteral("uids"), uidList},
                           {QStringLiteral("reverts"), bool(flags.revert)}};
    if (flags.isUnread)
        w.record.insert(QStringLiteral("unread"), *flags.isUnread);
    if (flags.isFlagged)
        w.record.insert(QStringLiteral("flagged"), *flags.isFlagged);
    if (const auto validity = m_listing.uidValidity(source.id()))
        w.record.insert(QStringLiteral("uidValidity"), qint64(*validity));
    fillKept(w);
    return w;
}

// Builds the row's callbacks from its record and ids alone. It serves new rows, rows narrowed by
// supersede and rows read back, so a field added to the record has to be handled here too.
bool FlagWrites::fillKept(KeptWrite &w)
{
    const QJsonObject &r = w.record;
    const QString accountID = r.value(QStringLiteral("account")).toString();
    const QString path = r.value(QStringLiteral("path")).toString();
    MailSession::UIDs uids;
    for (const auto &u : r.value(QStringLiteral("uids")).toArray())
        uids.append(quint32(u.toInteger()));
    const auto marked = markedIn(r);
    const std::optional<bool> isUnread = marked.first;
    const std::optional<bool> isFlagged = marked.second;
    // UIDs and ids belong together by position, so three ids with two UIDs are refused, as is a
    // record that marks nothing. A refused row has not been changed yet at this point.
    if (accountID.isEmpty() || path.isEmpty() || uids.isEmpty() || uids.size() != w.ids.size() || (!isUnread && !isFlagged))
        return false;
    w.folderID = r.value(QStringLiteral("folder")).toString();
    if (r.contains(QStringLiteral("uidValidity")))
        w.uidValidity = quint32(r.value(QStringLiteral("uidValidity")).toInteger());
    const bool reverts = r.value(QStringLiteral("reverts")).toBool();
    const QStringList ids = w.ids;
    const auto validity = w.uidValidity;
    const std::weak_ptr<FlagWrites *> alive = m_alive;
    w.write = [alive, accountID, uids, path, validity, isUnread, isFlagged, ids]() -> QCoro::Task<void> {
        FlagWrites *writes = liveOwner(alive);
        if (!writes)
            throw store::AccountNotSignedIn(accountID);
        // While it waits the local state wins over listings.
        writes->trust(ids, isUnread, isFlagged, 86400);
        auto body = [uids, path, validity, isUnread, isFlagged](std::shared_ptr<MailSession> session) -> QCoro::Task<void> {
            co_await checkFolderValidity(session, path, validity);
            // The server's flag is the opposite of the local one: isUnread false sets seen to
            // true.
            if (isUnread)
                co_await session->setSeen(!*isUnread, uids, path);
            if (isFlagged)
                co_await session->setFlagged(*isFlagged, uids, path);
        };
        // The look-up comes after the trust on purpose: a try that finds no session still renews
        // the day's trust.
        std::shared_ptr<MailSession> session = writes->m_directory.session(accountID);
        if (!session)
            throw store::AccountNotSignedIn(accountID);
        co_await body(std::move(session));
    };
    // Replaces the day's trust with the short one, except for a part marked otherwise in the
    // meantime.
    w.done = [alive, ids, isUnread, isFlagged] {
        if (const auto writes = alive.lock())
            (*writes)->trustAnswered(ids, isUnread, isFlagged, (*writes)->m_tuning.flagWriteDoubt);
    };
    // The action that made the mark may belong to an earlier run, so its change is put back
    // through m_reads and m_stars, each skipped when not set. The owner is looked up afresh after
    // each step because a revert may end it.
    w.undo = [alive, ids, isUnread, isFlagged, reverts] {
        if (alive.expired())
            return;
        if (reverts && isUnread && (*alive.lock())->m_reads)
            (*alive.lock())->m_reads->revertKeptRead(ids, *isUnread);
        if (reverts && isFlagged && !alive.expired() && (*alive.lock())->m_stars)
            (*alive.lock())->m_stars->revertKeptStar(ids, !*isFlagged);
        if (const auto writes = alive.lock())
            (*writes)->forget(ids, isUnread.has_value(), isFlagged.has_value());
    };
    // The messages under the old UIDs are gone from the store with the
    // folder's listing; only the trust is left to drop.
    w.stale = [alive, ids, isUnread, isFlagged] {
        if (const auto writes = alive.lock())
            (*writes)->forget(ids, isUnread.has_value(), isFlagged.has_value());
    };
    return true;
}

void FlagWrites::supersede(const QSet<QString> &ids, bool readPart, bool starPart)
{
    // Goes over a copy of the list, since dropping a row changes the table's own.
    for (const auto &w : QList(m_kept.writes())) {
        if (w->kind != keptFlagsKind)
            continue;
        const bool read = w->record.contains(QStringLiteral("unread"));
        const bool star = w->record.contains(QStringLiteral("flagged"));
        if (!((read && readPart) || (star && starPart)))
            continue;
        const QJsonArray uids = w->record.value(QStringLiteral("uids")).toArray();
        QStringList keptIDs;
        QJsonArray keptUIDs;
        // Filters ids and UIDs in step to keep their pairing: with ids a, b, c under UIDs 5, 6, 7,
        // a new mark of b leaves a, c under 5, 7.
        for (qsizetype i = 0; i < w->ids.size() && i < uids.size(); ++i)
            if (!ids.contains(w->ids.at(i))) {
                keptIDs.append(w->ids.at(i));
                keptUIDs.append(uids.at(i));
            }
        if (keptIDs.size() == w->ids.size())
            continue;
        // A newer mark of the same messages decides: the older one would
        // undo it if it went through later.
        if (keptIDs.isEmpty()) {
            m_kept.drop(w, false);
            continue;
        }
        w->ids = keptIDs;
        w->record.insert(QStringLiteral("uids"), keptUIDs);
        // The callbacks captured the old ids and UIDs, so they must be rebuilt, or a retry would
        // still write the superseded messages. From here on the row's undo goes through m_reads
        // and m_stars.
        fillKept(*w);
        m_kept.save(w);
    }
}

bool FlagWrites::supersedes(bool readPart, bool starPart) const
{
    // Looks only at kind and part, not at ids, so true means that a search is worthwhile, not that
    // a message matches.
    return std::any_of(m_kept.writes().cbegin(), m_kept.writes().cend(), [&](const auto &w) {
        return w->kind == keptFlagsKind
            && ((readPart && w->record.contains(QStringLiteral("unread")))
                || (starPart && w->record.contains(QStringLiteral("flagged"))));
    });
}

void FlagWrites::keepUnsent(const QList<MailMessage> &messages, const Write &flags, const QStringList &idsOfMessages)
{
    const bool readPart = flags.isUnread.has_value();
    const bool starPart = flags.isFlagged.has_value();
    // Each id's text as the caller made it, else made here once.
    const bool given = idsOfMessages.size() == messages.size();
    // A list of another length than the messages is ignored as a whole, so ids can never shift
    // against their messages.
    const auto idOf = [&](qsizetype i) { return given ? idsOfMessages.at(i) : messages.at(i).id().text(); };
    // The marked ids are a set only where a kept mark of the same part may
    // be superseded.
    if (supersedes(readPart, starPart)) {
        QSet<QString> marked;
        marked.reserve(messages.size());
        for (qsizetype i = 0; i < messages.size(); ++i)
            marked.insert(idOf(i));
        // Runs for all the messages, also those whose account is signed in, because an older kept
        // mark of theirs could otherwise go out after the new one.
        supersede(marked, readPart, starPart);
    }
    // The messages with a UID whose account has no session now, by folder
    // in the order each folder first comes (as unsentByFolder gives them),
    // each by its place so that its id's text goes with it.
    QList<qsizetype> unsent;
    // A message without a UID cannot be addressed on the server, so no row is made for it.
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (messages.at(i)->uid && !m_directory.hasSession(messages.at(i).accountID()))
            unsent.append(i);
    for (const auto &[folderID, places] : groupedBy(unsent, [&](qsizetype i) { return messages.at(i)->folderID; })) {
        const auto source = m_directory.folder(folderID);
        if (!source)
            continue;
        QList<quint32> uids;
        QStringList ids;
        uids.reserve(places.size());
        ids.reserve(places.size());
        for (const qsizetype i : places) {
            uids.append(*messages.at(i)->uid);
            ids.append(idOf(i));
        }
        trust(ids, flags.isUnread, flags.isFlagged, 86400);
        // No callbacks are replaced here, unlike after a failed write: the ones built from the
        // record do the sending and the undoing.
        KeptWrite w = keptWrite(flags, *source, uids, ids);
        qCInfo(lcMail).noquote() << QStringLiteral("kept: %1: the account is not signed in; sent when it is").arg(w.what);
        m_kept.keep(std::move(w));
    }
}

void FlagWrites::addKeptKind()
{
    if (m_kept.hasKind(keptFlagsKind))
        return;
    m_kept.addKind(keptFlagsKind, [this](KeptWrite &w) {
        if (!fillKept(w))
            return false;
        // The first listing after the next sign-in must not undo the marks.
        const auto [isUnread, isFlagged] = markedIn(w.record);
        trust(w.ids, isUnread, isFlagged, 86400);
        return true;
    });
}

MailMessage FlagWrites::applyRecent(MailMessage message, std::optional<ContinuousClock::time_point> listedSince)
{
    const auto it = m_recent.find(message.id());
    if (it == m_recent.end())
        return message;
    // An ended trust is cleared when its message next comes by, and the listed state then stands,
    // even if a report was still waiting.
    if (it->until <= now()) {
        m_recent.erase(it);
        return message;
    }
    RecentFlagWrite &entry = *it;
    // What a listing asked after the write's answer says of one part: a
    // change there since, kept for the trust's end (the listing may still
    // lag behind our write), or the written state again (nothing kept).
    bool reported = false;
    // Say read was written and answered at second 10. A listing begun at 9 that says unread is
    // ignored; one begun at 12 is noted as a report, while the message still shows as read. If a
    // later listing says read again, the report is cleared.
    const auto hear = [&](const std::optional<bool> &written,
                          const std::optional<ContinuousClock::time_point> &answeredAt, std::optional<bool> &kept,
                          bool listed) {
        if (!written || !answeredAt || !listedSince || *listedSince < *answeredAt)
            return;
        if (*written == listed) {
            kept.reset();
        } else {
            kept = listed;
            reported = true;
        }
    };
    hear(entry.isUnread, entry.readAnsweredAt, entry.reportedUnread, message->isUnread);
    hear(entry.isFlagged, entry.starAnsweredAt, entry.reportedFlagged, message->isFlagged);
    const RecentFlagWrite write = entry;
    // Only a new report needs the timer. A cleared one may leave it running; it then finds nothing
    // due and is set anew.
    if (reported)
        armReports();
    if ((write.isUnread && *write.isUnread != message->isUnread) ||
        (write.isFlagged && *write.isFlagged != message->isFlagged))
        message.update([&](MailMessageFields &f) {
            if (write.isUnread)
                f.isUnread = *write.isUnread;
            if (write.isFlagged)
                f.isFlagged = *write.isFlagged;
        });
    return message;
}

void FlagWrites::armReports()
{
    // One timer serves all reports by sleeping until the earliest deadline. With reports due at 20
    // and 35 seconds it wakes at 20, and handOverReports arms it again for 35.
    std::optional<ContinuousClock::time_point> earliest;
    for (const RecentFlagWrite &w : std::as_const(m_recent))
        if ((w.reportedUnread || w.reportedFlagged) && (!earliest || w.until < *earliest))
            earliest = w.until;
    // The same deadline with a running timer needs no restart, so repeated listings do not keep
    // replacing the task.
    if (earliest == m_reportsAt && (!earliest || !m_reportsTimer.isFinished()))
        return;
    m_reportsTimer.cancel();
    m_reportsAt = earliest;
    if (!earliest)
        return;
    // A deadline already past gives a zero wait instead of a negative one.
    const auto wait = std::max(ContinuousClock::duration::zero(), *earliest - now());
    const std::weak_ptr<FlagWrites *> alive = m_alive;
    m_reportsTimer = TaskHandle::spawn([alive, wait](CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sleepOn(ClockKind::Continuous, wait, token);
        } catch (const CancelledError &) {
            co_return;
        }
        // The sleep may end just as the timer is replaced, so the token is checked once more.
        if (FlagWrites *writes = liveOwner(alive); writes && !token.isCancelled())
            writes->handOverReports();
    });
}

void FlagWrites::handOverReports()
{
    // Called from the timer, this runs while that task is not finished yet. If the deadline stayed
    // set and an entry were not quite due, armReports would take the timer for still waiting and
    // never arm it again.
    m_reportsAt.reset();
    const auto at = now();
    Reports due;
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        // Entries without a report stay even when their trust has ended; applyRecent removes them.
        if (it->until > at || !(it->reportedUnread || it->reportedFlagged)) {
            ++it;
            continue;
        }
        due.insert(it.key(), {it->reportedUnread, it->reportedFlagged});
        it = m_recent.erase(it);
    }
    // The receiver is called only after the loop, as it may change m_recent and so invalidate the
    // iterator.
    if (!due.isEmpty() && reportsDue)
        reportsDue(due);
    armReports();
}

} // namespace qb
