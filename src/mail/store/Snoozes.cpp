/*
 * Puts messages away until a chosen time and brings them back. snooze() finds or creates the
 * account's snooze folder, keeps a record per message and moves the messages there. Once records
 * are due, runDue() passes them to wakeAll(), which groups them by folder; wakeFrom() lists each
 * folder and wakeListed() returns each message. The records are the shared state, held in memory
 * and mirrored to the cache. A wake-up ends with its record forgotten or put off for a retry.
 * Coroutines hold a weak pointer to the owner and check it after a wait before using members
 * again.
 */
#include "mail/store/Snoozes.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/TellPacer.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/MailNotifier.h"
#include "mail/settings/StorePreferences.h"

#include "mail/database/MailCache.h"
#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/MailSession.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ReadState.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreTuning.h"
#include "platform/base/Async.h"
#include "platform/base/Cancellation.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"

#include <QHash>

namespace qb {

// m_alive owns a small cell with the pointer to this object. Weak copies of it expire once the
// object is destroyed, which is how a resumed coroutine learns that its members are gone.
Snoozes::Snoozes(MessageCommits &changes, UrgentTicks &urgent, SnoozeTells &tells, StoreSignals &storeSignals,
                 MailNotifier *notifier, const StoreGround &ground, const store::StoreHooks &hooks, LaterTimer &later,
                 MailCache *cache, SnoozePeers peers)
    : m_changes(changes), m_urgent(urgent), m_tells(tells), m_signals(storeSignals), m_notifier(notifier),
      m_ground(ground), m_hooks(hooks), m_later(later), m_cache(cache), m_reloads(peers.reloads), m_reads(peers.reads),
      m_folders(peers.folders), m_moves(peers.moves), m_alive(std::make_shared<Snoozes *>(this))
{
}

Snoozes::~Snoozes() = default;

// Tells of a change only when the list really differs. It touches memory alone: the cache row and
// the timer are the caller's business.
void Snoozes::setRecords(QList<Snooze> records)
{
    if (m_records == records)
        return;
    m_records = std::move(records);
    m_tells.snoozesChanged();
}

void Snoozes::setReturns(QList<SnoozeReturn> returns)
{
    if (m_returns == returns)
        return;
    m_returns = std::move(returns);
    emit m_signals.changed(StoreProperties::Property::snoozeReturns);
}

void Snoozes::setNotice(Notice notice) const
{
    m_ground.notices.setNotice(std::move(notice));
}

void Snoozes::playSound(SoundEvent event) const
{
    if (m_hooks.onSound)
        m_hooks.onSound(event);
}

// Called once the message is back in its folder. For a paused account, or one outside the current
// workspace, it stays silent, and the return itself still stands. A workspace without a list of
// accounts filters nothing.
void Snoozes::tellWoke(const Snooze &snooze, const MailMessage &woken)
{
    const StorePreferences *prefs = m_ground.directory.preferences();
    if (prefs && prefs->pausedAccounts().contains(snooze.accountID))
        return;
    if (const auto workspace = m_ground.directory.workspaceAccountIDs(); workspace && !workspace->contains(snooze.accountID))
        return;
    playSound(SoundEvent::reminder);
    Notice notice;
    notice.text = localized("“%@” is back from snooze", "“%@” is back from snooze",
                            "The placeholder is the message's subject.", {snooze.subject});
    notice.kind = Notice::Kind::done;
    setNotice(std::move(notice));
    if (m_notifier)
        if (const auto acc = m_ground.directory.account(snooze.accountID))
            m_notifier->notifyMessage(woken, *acc);
}

// Looks for the snoozed message in one folder by three spellings of its Message-ID: as recorded,
// trimmed, and trimmed within angle brackets. A copy with a UID is returned at once. The first
// copy without one is returned only when no spelling finds better, so the caller must still check
// the UID.
std::optional<MailMessage> Snoozes::stored(const Snooze &snooze, const QString &folderID) const
{
    const QString bare = MailSession::trimmedMessageID(snooze.messageID);
    std::optional<MailMessage> withoutUID;
    for (const QString &form : {snooze.messageID, bare, QLatin1Char('<') + bare + QLatin1Char('>')})
        for (const StoredMessages::Slot s : m_ground.messages.withMessageID(form)) {
            const MailMessage &m = m_ground.messages.at(s);
            // The same Message-ID can turn up in other folders and accounts; those copies must not
            // be woken in place of this one.
            if (m->folderID != folderID || m.accountID() != snooze.accountID)
                continue;
            if (m->uid)
                return m;
            if (!withoutUID)
                withoutUID = m;
        }
    return withoutUID;
}

// Gives nothing when there are no records. The moment comes from the timer by the record's id, not
// straight from its time, because retry() sets a later moment there without changing the record.
std::optional<Date> Snoozes::nextMoment() const
{
    std::optional<Date> earliest;
    for (const Snooze &s : m_records) {
        const Date d = m_later.dueMoment(s.id(), s.until);
        if (!earliest || d < *earliest)
            earliest = d;
    }
    return earliest;
}

// The due records are copied before the first wake-up, since waking removes records from the list
// being read here. A record due exactly now counts. The result is false when the owner was
// destroyed during the wait, so the caller must not go on using it.
QCoro::Task<bool> Snoozes::runDue(Date now)
{
    const std::weak_ptr<Snoozes *> alive = m_alive;
    QList<Snooze> due;
    for (const Snooze &s : std::as_const(m_records))
        if (m_later.dueMoment(s.id(), s.until) <= now)
            due.append(s);
    if (!due.isEmpty())
        co_await wakeAll(due);
    co_return !alive.expired();
}

// Holds one record per id: an earlier one is taken out and the new one goes to the end. The cache
// row is saved under the same key and so follows it.
void Snoozes::keep(const Snooze &snooze)
{
    QList<Snooze> list = m_records;
    const QString key = snooze.id();
    list.removeIf([&](const Snooze &s) { return s.id() == key; });
    list.append(snooze);
    setRecords(list);
    if (m_cache)
        m_cache->saveLaterBlocking(snooze, MailCache::LaterKind::snooze, key);
}

// Drops all that is kept under the record's key: the record, its pending retry and its cache row.
// A retry left behind would put off a later snooze of the same message.
void Snoozes::forget(const Snooze &snooze)
{
    const QString key = snooze.id();
    QList<Snooze> list = m_records;
    list.removeIf([&](const Snooze &s) { return s.id() == key; });
    setRecords(list);
    m_later.forgetRetry(key);
    if (m_cache)
        m_cache->deleteLaterBlocking(MailCache::LaterKind::snooze, key);
}

// Merges records that came from elsewhere. Equal ones are skipped, so receiving the same list
// twice writes nothing to the cache and leaves the timer alone. Removals run after the merge: a
// key in both lists ends up removed.
void Snoozes::save(const QList<Snooze> &received, const QStringList &removedKeys)
{
    bool changed = false;
    QList<Snooze> list = m_records;
    for (const Snooze &s : received) {
        const QString key = s.id();
        const auto at = std::find_if(list.begin(), list.end(), [&](const Snooze &own) { return own.id() == key; });
        if (at != list.end() && *at == s)
            continue;
        if (at == list.end())
            list.append(s);
        else
            *at = s;
        if (m_cache)
            m_cache->saveLaterBlocking(s, MailCache::LaterKind::snooze, key);
        changed = true;
    }
    setRecords(list);
    for (const QString &key : removedKeys) {
        const auto at = std::find_if(m_records.cbegin(), m_records.cend(), [&](const Snooze &s) { return s.id() == key; });
        if (at == m_records.cend())
            continue;
        // Copied because forget() replaces the list this iterator points into.
        const Snooze gone = *at;
        forget(gone);
        changed = true;
    }
    if (changed)
        m_later.arm();
}

// Finds the folder the message was snoozed from by its path. If that has been renamed or deleted,
// the inbox takes its place, and without an inbox there is no result.
std::optional<MailFolder> Snoozes::returnFolder(const QString &accountID, const QString &path) const
{
    for (const MailFolder &f : m_ground.directory.folderIndex().ofAccount(accountID))
        if (f.path == path)
            return f;
    return m_ground.directory.inbox(accountID);
}

// Returns the account's snooze folder, creating it when there is none. It throws when the account
// isn't signed in, when no folder can be found or made, and when the owner is destroyed during a
// wait.
QCoro::Task<MailFolder> Snoozes::ensureFolder(QString accountID)
{
    if (const auto found = m_ground.directory.snoozeFolder(accountID))
        co_return *found;
    if (!m_ground.directory.hasSession(accountID))
        throw MailServiceError::notSignedIn();

    const QStringList names{QStringLiteral("Snoozed"), QStringLiteral("Quillbox Snoozed")};
    // The paths are tried in order until one is accepted. With an inbox at INBOX and the delimiter
    // “/”, both plain names come first and INBOX/Snoozed is the third try.
    QStringList paths = names;
    // Servers that only allow folders under the inbox get it there.
    if (const auto inbox = m_ground.directory.inbox(accountID); inbox && inbox->delimiter && !inbox->delimiter->isEmpty())
        for (const QString &name : names)
            paths.append(inbox->path + *inbox->delimiter + encodeModifiedUTF7(name));

    const std::weak_ptr<Snoozes *> alive = m_alive;
    // Keeps the latest refusal and is cleared by a success. It is thrown only if the reloaded
    // folders still hold no snooze folder.
    std::exception_ptr lastFailure;
    for (const QString &path : std::as_const(paths)) {
        try {
            // Held for the call: the account may sign in afresh meanwhile.
            const std::shared_ptr<MailSession> session = m_ground.directory.session(accountID);
            if (!session)
                throw MailServiceError::notSignedIn();
            co_await session->createFolder(path);
            lastFailure = nullptr;
            break;
        } catch (...) {
            lastFailure = std::current_exception();
        }
        if (alive.expired())
            throw CancelledError();
    }
    if (alive.expired())
        throw CancelledError();
    // Also after every refusal: the folder may exist on the server already.
    co_await m_folders.reloadFolders(accountID);
    if (alive.expired())
        throw CancelledError();
    if (const auto found = m_ground.directory.snoozeFolder(accountID))
        co_return *found;
    if (lastFailure)
        std::rethrow_exception(lastFailure);
    // Reached when a creation went through but the reloaded folders still show no snooze folder.
    throw MailServiceError::messageNotFound();
}

// Works account by account, so a failure to get one account's snooze folder is reported and the
// others go on. Messages already in the snooze folder get a new time instead of a move.
QCoro::Task<void> Snoozes::snooze(QStringList ids, Date until)
{
    m_urgent.bumpUrgentTick();
    if (m_hooks.onAnalytics)
        m_hooks.onAnalytics(QStringLiteral("snoozed"), {{QStringLiteral("count"), ids.size()}});

    // By account, in the order of their first message.
    QList<QPair<QString, QList<MailMessage>>> byAccount;
    // Maps an account to its index in the list above. An index stays valid when appending moves
    // the list's elements, as a pointer would not.
    QHash<QString, qsizetype> at;
    bool lacksMessageID = false;
    for (const MailMessage &m : storedMessagesOf(m_ground.messages, ids)) {
        if (!m->uid)
            continue;   // not on the server yet: nothing to find it by there
        if (!m->messageID || m->messageID->isEmpty()) {
            // Remembered for the end: it is told only when nothing at all was snoozed.
            lacksMessageID = true;
            continue;
        }
        auto it = at.constFind(m.accountID());
        if (it == at.constEnd()) {
            it = at.insert(m.accountID(), byAccount.size());
            byAccount.append({m.accountID(), {}});
        }
        byAccount[*it].second.append(m);
    }

    const std::weak_ptr<Snoozes *> alive = m_alive;
    qint64 total = 0;
    for (const auto &[accountID, messages] : byAccount) {
        std::optional<MailFolder> found;
        try {
            found = co_await ensureFolder(accountID);
        } catch (const std::exception &error) {
            if (alive.expired())
                co_return;
            store::reportUndoneWrite(m_ground.notices, m_ground.directory, m_hooks, localized("Couldn't snooze"), error, accountID,
                                     QStringLiteral("snooze(_:until:)"));
            continue;
        }
        if (alive.expired())
            co_return;
        const MailFolder snoozeFolder = *found;
        QStringList moving;
        for (const MailMessage &m : messages) {
            if (m->folderID != snoozeFolder.id()) {
                const auto from = m_ground.directory.folder(m->folderID);
                // The record is kept before the move starts, so the message doesn't arrive in the
                // snooze folder without a time to return. The path is read now because it is the
                // folder being left; if that folder is unknown, INBOX is recorded.
                keep(Snooze{accountID, *m->messageID, until, from ? from->path : QStringLiteral("INBOX"), m->subject});
                moving.append(m.id());
                continue;
            }
            // Snoozed already: only its time changes.
            const QString key = Snooze{accountID, *m->messageID, {}, {}, {}}.id();
            for (const Snooze &s : std::as_const(m_records))
                if (s.id() == key) {
                    Snooze moved = s;
                    moved.until = until;
                    keep(moved);
                    // Must leave the loop: keep() has just replaced the list it runs over.
                    break;
                }
        }
        // Counts moved and re-timed messages alike: two put away and one given a new time make 3
        // in the notice.
        total += messages.size();
        if (!moving.isEmpty()) {
            const std::optional<QString> undoName =
                localized("Snooze", "Snooze", "The action: puts the message away until later.");
            co_await m_moves.move(moving, snoozeFolder.id(), false, undoName, true, false);
            if (alive.expired())
                co_return;
        }
    }

    const QString when = LaterDates::title(until, Date::now(), LaterCalendar());
    if (total > 0) {
        Notice notice;
        notice.text = total == 1
            ? localized("Snoozed until %@", "Snoozed until %@",
                        "The placeholder is when: “Tomorrow at 9:00”, “Mon, 3 Nov at 9:00”.", {when})
            : localized("%lld messages snoozed until %@", "%lld messages snoozed until %@",
                        "The second placeholder is when: “Tomorrow at 9:00”, “Mon, 3 Nov at 9:00”.",
                        {QString::number(total), when});
        notice.kind = Notice::Kind::done;
        setNotice(notice);
    } else if (lacksMessageID) {
        playSound(SoundEvent::error);
        Notice notice;
        notice.text = localized("This message can't be snoozed: it has no Message-ID to find it by.");
        notice.kind = Notice::Kind::failed;
        setNotice(notice);
    }
    // Armed after the last record is in, so the timer sees the new times of all accounts together.
    m_later.arm();
}

// Has no way back of its own: it sets the matching records to now and lets the timer run what is
// due, so the messages return along the same path as on time.
QCoro::Task<void> Snoozes::unsnooze(QStringList ids)
{
    QSet<QString> messageIDs;
    for (const MailMessage &m : storedMessagesOf(m_ground.messages, ids))
        if (m->messageID && !m->messageID->isEmpty())
            messageIDs.insert(*m->messageID);
    // Every account's snooze of the same message comes back: the user asked
    // for the message, not for one copy of it. The row goes with the wake-up.
    const Date now = m_later.now();
    QList<Snooze> list = m_records;
    for (Snooze &s : list)
        if (messageIDs.contains(s.messageID)) {
            s.until = now;
            // A retry still pending would hold the record back past the time just set.
            m_later.forgetRetry(s.id());
        }
    setRecords(list);
    co_await m_later.runDue();
}

// Keeps one entry per Message-ID with the time of its latest return. For a message woken before,
// the list without the old entry is published first and the list with the new one second, so
// listeners see two changes.
void Snoozes::noteReturn(const QString &messageID)
{
    QList<SnoozeReturn> returns = m_returns;
    if (returns.removeIf([&](const SnoozeReturn &r) { return r.messageID == messageID; }) > 0)
        setReturns(returns);
    const SnoozeReturn woke{messageID, m_ground.tuning.clock.now()};
    returns.append(woke);
    setReturns(returns);
    if (m_cache)
        m_cache->saveLaterBlocking(woke, MailCache::LaterKind::woke, messageID);
}

// The record keeps its original time and stays in the list. Just the moment the timer goes by
// moves, to now plus the retry delay.
void Snoozes::retry(const Snooze &snooze)
{
    m_later.retryAt(snooze.id(), m_later.now().addingSeconds(double(m_ground.tuning.snoozeRetryDelay.count())));
}

// Its outcomes mean different things to wakeListed(). An empty result says the message is not in
// the folder, and the record is forgotten. An exception says the server could not be asked, and
// the record is tried again later.
QCoro::Task<std::optional<MailMessage>> Snoozes::findOnServer(Snooze snooze, MailFolder folder)
{
    // The listing brings the newest page only: an older snoozed message is
    // asked for by its Message-ID and stored as the folder's listing would.
    const std::shared_ptr<MailSession> session = m_ground.directory.session(snooze.accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    // The request owns its session, Message-ID and path, so it doesn't depend on this coroutine's
    // frame or on the Snoozes object.
    auto ask = [session, messageID = snooze.messageID, path = folder.path]() {
        return session->foundByMessageID(messageID, path);
    };
    const std::weak_ptr<Snoozes *> alive = m_alive;
    QList<RemoteMessage> hits;
    try {
        hits = co_await withTimeout(QString::fromLatin1(MailOperation::foundByMessageID), m_ground.tuning.loadTimeout,
                                    std::move(ask));
    } catch (const TimeoutError &) {
        throw MailServiceError::timedOut();
    }
    // The folder is looked up again because it may have disappeared during the wait, and a row
    // must not be stored for a folder that is gone.
    if (alive.expired() || hits.isEmpty() || !m_ground.directory.folder(folder.id()))
        co_return std::nullopt;
    const MailMessage hit = listedMessage(hits.first(), folder);
    // The row may have been stored already, for instance by a listing during the wait. It is used
    // as it is, since appending would store the message twice.
    if (const MailMessage *stored = m_ground.messages.find(hit.id()))
        co_return *stored;
    // The found message takes the place of a copy without UID.
    const std::optional<MailMessage> stale = stored(snooze, folder.id());
    m_changes.changeMessages({}, [&](StoredMessages &table) {
        if (stale && !(*stale)->uid)
            table.removeIDs({stale->id()});
        table.append(hit);
    });
    co_return hit;
}

QCoro::Task<void> Snoozes::wake(Snooze snooze)
{
    QList<Snooze> one{snooze};
    co_await wakeAll(std::move(one));
}

QCoro::Task<void> Snoozes::wakeAll(QList<Snooze> due)
{
    // By snooze folder: each is listed once for all that wake from it.
    QList<QPair<QString, QList<Snooze>>> byFolder;
    for (const Snooze &snooze : std::as_const(due)) {
        // Without the account there is nothing to return the message to, so the record goes. A
        // missing session or snooze folder may come back, so that record is just put off.
        if (!m_ground.directory.hasAccount(snooze.accountID)) {
            forget(snooze);
            continue;
        }
        const auto from = m_ground.directory.snoozeFolder(snooze.accountID);
        if (!m_ground.directory.hasSession(snooze.accountID) || !from) {
            retry(snooze);
            continue;
        }
        const auto at = std::find_if(byFolder.begin(), byFolder.end(), [&](const auto &f) { return f.first == from->id(); });
        if (at == byFolder.end())
            byFolder.append({from->id(), {snooze}});
        else
            at->second.append(snooze);
    }
    // Every folder and every message at once: one slow server, or one
    // message's move, holds up no other.
    const std::weak_ptr<Snoozes *> alive = m_alive;
    // Shared by all the wake-up tasks, which add the folders their messages went to. It is read
    // once they have all been joined, when the list is complete.
    const auto backTo = std::make_shared<QStringList>();
    QList<TaskHandle> wakes;
    for (const auto &[folderID, snoozes] : std::as_const(byFolder))
        wakes.append(TaskHandle::spawn([alive, folderID, snoozes, backTo](CancellationToken) -> QCoro::Task<void> {
            if (Snoozes *const self = liveOwner(alive))
                co_await self->wakeFrom(folderID, snoozes, backTo);
        }));
    for (const TaskHandle &w : std::as_const(wakes))
        co_await w.join();
    if (alive.expired())
        co_return;
    // The folders they went back to are listed behind them, once each.
    for (const QString &folderID : std::as_const(*backTo))
        TaskHandle::spawn([alive, folderID](CancellationToken) -> QCoro::Task<void> {
            if (Snoozes *const self = liveOwner(alive))
                co_await self->m_reloads.reload(folderID, true);
        });
}

// Lists the snooze folder before looking for its messages, because a message moved there may be
// stored without its UID until then. If the listing fails or the folder is gone, all its records
// are put off: a message missing from an old listing proves nothing.
QCoro::Task<void> Snoozes::wakeFrom(QString folderID, QList<Snooze> snoozes, std::shared_ptr<QStringList> backTo)
{
    const std::weak_ptr<Snoozes *> alive = m_alive;
    // Its page, not the previews and labels that follow it.
    const bool listed = co_await m_reloads.relist(folderID, true);
    if (alive.expired())
        co_return;
    const auto from = m_ground.directory.folder(folderID);
    if (!listed || !from) {
        for (const Snooze &snooze : std::as_const(snoozes))
            retry(snooze);
        co_return;
    }
    QList<TaskHandle> wakes;
    for (const Snooze &snooze : std::as_const(snoozes))
        wakes.append(TaskHandle::spawn([alive, snooze, folder = *from, backTo](CancellationToken) -> QCoro::Task<void> {
            Snoozes *const self = liveOwner(alive);
            if (!self)
                co_return;
            const std::optional<QString> back = co_await self->wakeListed(snooze, folder);
            // Ten messages returning to the inbox add it once, so it is listed once afterwards.
            if (back && !alive.expired() && !backTo->contains(*back))
                backTo->append(*back);
        }));
    for (const TaskHandle &w : std::as_const(wakes))
        co_await w.join();
}

// Brings one message back and gives the id of the folder it went to, or nothing when it did not
// get there. By then the record has been forgotten or put off, unless the owner was destroyed on
// the way.
QCoro::Task<std::optional<QString>> Snoozes::wakeListed(Snooze snooze, MailFolder from)
{
    const std::weak_ptr<Snoozes *> alive = m_alive;
    std::optional<MailMessage> message = stored(snooze, from.id());
    // A copy moved here without learning its UID is asked for on the server too.
    if (!message || !(*message)->uid) {
        try {
            message = co_await findOnServer(snooze, from);
        } catch (const std::exception &error) {
            if (alive.expired())
                co_return std::nullopt;
            qCInfo(lcMail).noquote() << QStringLiteral("Snoozed message not looked up: %1").arg(describeMailError(error));
            // A failed lookup doesn't show that the message is gone, so the record must survive
            // it.
            retry(snooze);
            co_return std::nullopt;
        }
        if (alive.expired())
            co_return std::nullopt;
    }
    // Moved or removed elsewhere meanwhile: nothing goes back.
    if (!message || !(*message)->uid) {
        forget(snooze);
        co_return std::nullopt;
    }
    if (!m_ground.directory.hasSession(snooze.accountID)) {
        forget(snooze);
        co_return std::nullopt;
    }
    const auto back = returnFolder(snooze.accountID, snooze.returnPath);
    if (!back) {
        forget(snooze);
        co_return std::nullopt;
    }

    const QString id = message->id();
    const MailFolder to = *back;
    {
        try {
            const std::shared_ptr<MailSession> session = m_ground.directory.session(snooze.accountID);
            if (!session)
                throw MailServiceError::notSignedIn();
            // Marked unread before the move, because a UID belongs to the folder that gave it out:
            // after the move this one no longer names the message.
            const MailSession::UIDs uids{*(*message)->uid};
            co_await session->setSeen(false, uids, from.path);
        } catch (const std::exception &error) {
            // The move goes on; the local mark below still brings it back unread.
            qCInfo(lcMail).noquote() << QStringLiteral("Woken message not marked unread on the server: %1")
                                            .arg(describeMailError(error));
        }
        if (alive.expired())
            co_return std::nullopt;
    }
    // The slot is looked up after the wait, not before it, since slots can be renumbered when the
    // table changes.
    if (const auto slot = m_ground.messages.slotOf(id))
        m_reads.setStoredUnread({*slot}, true);
    const QStringList ids{id};
    const std::optional<QString> noUndo;
    co_await m_moves.move(ids, to.id(), false, noUndo, false, false);
    if (alive.expired())
        co_return std::nullopt;
    // The move's outcome is read from the table: the message must be there under its id and in the
    // target folder. Otherwise the record stays and the whole wake-up is tried again later.
    const MailMessage *moved = m_ground.messages.find(id);
    if (!moved || (*moved)->folderID != to.id()) {
        retry(snooze);
        co_return std::nullopt;
    }
    // Copied out of the table, because the calls below send signals, and a listener that changes
    // the table could leave the pointer dangling.
    const MailMessage woken = *moved;
    forget(snooze);
    noteReturn(snooze.messageID);
    tellWoke(snooze, woken);
    co_return to.id();
}

} // namespace qb
