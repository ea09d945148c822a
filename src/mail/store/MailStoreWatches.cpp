// Inbox watches and their rings, going away for sleep, checking every
// inbox, and resuming after sleep or a network change.

#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/store/OutgoingDrafts.h"
#include "mail/store/StoreFailures.h"
#include "platform/base/Logging.h"
#include "platform/network/NetworkWatcher.h"

#include <algorithm>

namespace qb {

namespace {


// Runs the tasks side by side and waits for all of them.
QCoro::Task<void> joinAll(QList<TaskHandle> tasks)
{
    for (const TaskHandle &t : std::as_const(tasks))
        co_await t.join();
}

QCoro::Task<void> stopWatch(FolderWatch watch)
{
    if (watch.stop)
        co_await watch.stop();
}

// Answers every flag change the watch reports, until its stream ends.
QCoro::Task<void> followFlagChanges(QPointer<MailStore> store, AsyncChannel<FolderWatch::Signal> flagChanges,
                                    QString accountID, QString inboxID, CancellationToken token)
{
    while (true) {
        std::optional<FolderWatch::Signal> signal;
        try {
            signal = co_await flagChanges.next(token);
        } catch (const CancelledError &) {
            co_return;
        }
        if (!signal || !store)
            co_return;
        // Not awaited: changes that come during a look are taken along by it.
        TaskHandle::spawn([store, accountID, inboxID](CancellationToken) -> QCoro::Task<void> {
            if (store)
                co_await store->flagsChangedElsewhere(accountID, inboxID);
        });
    }
}

// One account's watch task: runs the watch it is given, answers each change
// with a ring, and opens the watch again after growing waits when it ends or
// cannot be opened. Holds the store weakly.
QCoro::Task<void> keepWatching(QPointer<MailStore> store, std::optional<FolderWatch> watch, QString accountID,
                               QString inboxID, CancellationToken token)
{
    // Failed or short-lived watches in a row: the index of the next wait.
    int count = watch ? 0 : 1;
    while (true) {
        if (token.isCancelled()) {
            if (watch)
                co_await stopWatch(*watch);
            co_return;
        }
        if (watch) {
            if (store)
                store->watching.insert(accountID);
            const auto started = ContinuousClock::now();
            TaskHandle flagTask;
            if (watch->flagChanges) {
                auto follow = [store, flags = *watch->flagChanges, accountID, inboxID](CancellationToken t) {
                    return followFlagChanges(store, flags, accountID, inboxID, t);
                };
                flagTask = TaskHandle::spawn(std::move(follow));
            }
            while (true) {
                std::optional<FolderWatch::Signal> signal;
                try {
                    signal = co_await watch->changes.next(token);
                } catch (const CancelledError &) {
                }
                if (!signal)
                    break;
                if (!store) {
                    flagTask.cancel();
                    co_return;
                }
                co_await store->answerRing(accountID, inboxID);
            }
            flagTask.cancel();
            co_await stopWatch(*watch);
            watch.reset();
            // Whoever cancelled the task has put `watching` right already.
            if (token.isCancelled())
                co_return;
            if (store)
                store->watching.remove(accountID);
            count = ContinuousClock::now() - started > std::chrono::seconds(600) ? 1 : count + 1;
            qCInfo(lcMail).noquote() << "watch:" << priv(accountID) << ": the inbox's watch ended; watching again";
            if (store)
                co_await store->reload(inboxID, true, true);
        }
        double wait = 300;
        if (store && !store->tuning().rewatchDelays.isEmpty()) {
            const qsizetype last = store->tuning().rewatchDelays.size() - 1;
            wait = store->tuning().rewatchDelays[std::clamp<qsizetype>(count - 1, 0, last)];
        }
        co_await napOn(ClockKind::Continuous, secondsOf(wait), token);
        if (token.isCancelled() || !store)
            co_return;
        watch = co_await store->openWatch(accountID, count);
        if (!watch)
            ++count;
    }
}

} // namespace

QCoro::Task<std::optional<FolderWatch>> MailStore::openWatch(QString accountID, int failures)
{
    const std::shared_ptr<MailSession> session = m_sessions.value(accountID);
    if (!session)
        co_return std::nullopt;
    const auto inbox = roleFolder(MailFolder::Role::inbox, accountID);
    if (!inbox || isCrowded(accountID))
        co_return std::nullopt;
    QPointer<MailStore> self(this);
    std::optional<FolderWatch> watch;
    std::exception_ptr failure;
    try {
        watch = co_await session->watch(inbox->path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self) {
        std::optional<FolderWatch> opened = watch;
        co_return opened;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        noteCrowded(accountID, e);
        qCInfo(lcMail).noquote() << "watch:" << priv(accountID) << ": couldn't watch the inbox:" << describeMailError(e);
        const bool lasting = failures >= 3 && !isAway && NetworkWatcher::isOnline() && !isOfflineError(e);
        reportError(e, QStringLiteral("openWatch(_:failures:)"), account(accountID), false, lasting);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> MailStore::watchInbox(QString accountID)
{
    if (auto old = watches.take(accountID); !old.isFinished())
        old.cancel();
    watching.remove(accountID);
    const auto inbox = roleFolder(MailFolder::Role::inbox, accountID);
    if (!inbox)
        co_return;
    const QString inboxID = inbox->id();
    QPointer<MailStore> self(this);
    openingWatches.insert(accountID);
    std::optional<FolderWatch> watch = co_await openWatch(accountID, 0);
    if (!self) {
        if (watch)
            TaskHandle::spawn([w = *watch](CancellationToken) { return stopWatch(w); });
        co_return;
    }
    openingWatches.remove(accountID);
    // Went to sleep meanwhile: the watch would only hold a dead connection.
    if (isAway) {
        if (watch)
            co_await stopWatch(*watch);
        co_return;
    }
    if (auto other = watches.take(accountID); !other.isFinished())
        other.cancel();
    if (watch)
        watching.insert(accountID);
    auto keep = [self, watch, accountID, inboxID](CancellationToken token) {
        return keepWatching(self, watch, accountID, inboxID, token);
    };
    watches.insert(accountID, TaskHandle::spawn(std::move(keep)));
}

std::optional<NewMailMark> MailStore::inboxMark(const QString &folderID)
{
    const auto &marks = newMailMarks();
    const auto mark = marks.find(folderID);
    if (mark == marks.end())
        return std::nullopt;
    return mark->second;
}

QCoro::Task<void> MailStore::answerRing(QString accountID, QString folderID)
{
    rangAt.insert(folderID, Date::now());
    qCInfo(lcMail).noquote() << "watch: rang for" << priv(folderID);
    QPointer<MailStore> self(this);
    if (changesUnderway.contains(folderID)) {
        // Our own changes are landing there: list at most once a minute and
        // answer the ring when they have landed.
        heldRings.insert(folderID);
        const auto now = ContinuousClock::now();
        const auto listed = ringListedWhileUnderway.constFind(folderID);
        if (listed != ringListedWhileUnderway.constEnd() && now - *listed < std::chrono::seconds(60))
            co_return;
        ringListedWhileUnderway.insert(folderID, now);
        co_await reload(folderID, true, true);
        co_return;
    }
    const std::optional<NewMailMark> before = inboxMark(folderID);
    ringing.insert(accountID);
    co_await reload(folderID, false, true);
    if (!self)
        co_return;
    ringing.remove(accountID);
    const std::optional<NewMailMark> after = inboxMark(folderID);
    const bool nothingNew = after ? before && before->highestUID == after->highestUID : !before;
    if (!nothingNew || secondLooks.contains(folderID))
        co_return;
    // Some servers ring before the new message can be listed.
    secondLooks.insert(folderID);
    const double delay = m_tuning.secondLookDelay;
    keepBackground(TaskHandle::spawn([self, folderID, delay](CancellationToken) -> QCoro::Task<void> {
        co_await napOn(ClockKind::Continuous, secondsOf(delay));
        if (!self)
            co_return;
        self->secondLooks.remove(folderID);
        co_await self->reload(folderID, true, true);
    }));
}

QCoro::Task<void> MailStore::flagsChangedElsewhere(QString accountID, QString folderID)
{
    if (flagLooks.contains(folderID))
        co_return;
    flagLooks.insert(folderID);
    QPointer<MailStore> self(this);
    co_await napOn(ClockKind::Continuous, secondsOf(m_tuning.flagRingPause));
    if (!self)
        co_return;
    // A flag the user set here lately comes back from the server as a change: not ours to list.
    const auto now = ContinuousClock::now();
    bool ownWrite = false;
    for (auto it = m_recentFlagWrites.cbegin(); it != m_recentFlagWrites.cend() && !ownWrite; ++it) {
        if (it->until <= now)
            continue;
        const MailMessage *m = m_messages.find(it.key());
        ownWrite = m && m->accountID() == accountID;
    }
    if (!isAway && !changesUnderway.contains(folderID) && !ownWrite) {
        qCInfo(lcMail).noquote() << "watch: flags changed elsewhere in" << priv(folderID);
        co_await reload(folderID, true, true);
        if (!self)
            co_return;
    }
    flagLooks.remove(folderID);
}

// ---- going away and coming back ----

void MailStore::goAway()
{
    isAway = true;
    passingLoadTrouble.clear();
    for (const TaskHandle &w : std::as_const(watches))
        w.cancel();
    watches.clear();
    watching.clear();
    for (const TaskHandle &r : std::as_const(m_readAheads))
        r.cancel();
    m_readAheads.clear();
    m_kept.disarm();
}

QCoro::Task<void> MailStore::resetSessionsForSleep()
{
    const QList<std::shared_ptr<MailSession>> sessions = m_sessions.values();
    for (const std::shared_ptr<MailSession> &session : sessions) {
        if (const auto usage = session->usage())
            usage->count(QStringLiteral("fresh_sleep"));
        co_await session->reset();
    }
}

QCoro::Task<QStringList> MailStore::checkAccountsInParallel(QSet<QString> ids, bool quietly)
{
    QPointer<MailStore> self(this);
    auto back = std::make_shared<QStringList>();
    QList<TaskHandle> children;
    for (const MailAccount &a : std::as_const(m_accounts)) {
        if (!ids.contains(a.id))
            continue;
        auto check = [self, a, quietly, back](CancellationToken) -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->waitOutHold(a.id);
            if (!self)
                co_return;
            const auto s = self->status().constFind(a.id);
            const bool wasReady = s != self->status().constEnd() && s->kind == AccountStatus::Kind::ready;
            const bool hadWatch = self->watches.contains(a.id);
            const bool ok = co_await self->checkInbox(a, quietly, false);
            if (!self || !ok)
                co_return;
            if (wasReady && hadWatch) {
                co_await self->watchInbox(a.id);
                if (!self)
                    co_return;
            }
            back->append(a.id);
        };
        children.append(TaskHandle::spawn(std::move(check)));
    }
    co_await joinAll(children);
    QStringList result = *back;
    co_return result;
}

QStringList MailStore::foldersToRefresh(const QString &accountID) const
{
    QStringList out;
    for (const QString &id : sourceFolders(m_selectedMailbox)) {
        const MailFolder *f = m_folders.byID(id);
        if (f && f->accountID() == accountID && f->role != MailFolder::Role::inbox && m_loadedFolders.contains(id)
            && !out.contains(id))
            out.append(id);
    }
    return out;
}

std::optional<QStringList> MailStore::foldersToCount(const QString &accountID, ContinuousClock::time_point now)
{
    const auto interval = std::chrono::seconds(requestBudget(accountID) == 30 ? 1800 : 900);
    const auto last = fullCountAt.constFind(accountID);
    if (last == fullCountAt.constEnd() || now - *last >= interval) {
        fullCountAt.insert(accountID, now);
        return std::nullopt;
    }
    QStringList out;
    if (const MailFolder *inbox = m_folders.byRole(MailFolder::Role::inbox, accountID))
        out.append(inbox->id());
    for (const QString &id : sourceFolders(m_selectedMailbox)) {
        const MailFolder *f = m_folders.byID(id);
        if (f && f->accountID() == accountID && !out.contains(id))
            out.append(id);
    }
    return out;
}

// ---- checking every inbox ----

QCoro::Task<void> MailStore::checkEveryInbox()
{
    if (isAway)
        co_return;
    qCInfo(lcMail).noquote() << QStringLiteral("check: every inbox (%1 accounts)").arg(m_accounts.size());
    lastCheck = ContinuousClock::now();
    const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
    QPointer<MailStore> self(this);
    QList<TaskHandle> children;
    for (const MailAccount &a : std::as_const(m_accounts)) {
        if (paused.contains(a.id))
            continue;
        auto check = [self, a](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->checkInbox(a, false, true);
        };
        children.append(TaskHandle::spawn(std::move(check)));
    }
    co_await joinAll(children);
    if (self)
        co_await uploadKeptDrafts();
}

QCoro::Task<void> MailStore::checkIfStale(std::chrono::milliseconds within)
{
    if (lastCheck && ContinuousClock::now() - *lastCheck < within)
        co_return;
    if (checkTracker)
        checkTracker();
    co_await checkEveryInbox();
}

QCoro::Task<bool> MailStore::checkInbox(MailAccount account, bool quietly, bool retries)
{
    const QString id = account.id;
    const auto s = m_status.constFind(id);
    if (s == m_status.constEnd() || s->kind == AccountStatus::Kind::connecting)
        co_return true;
    QPointer<MailStore> self(this);
    if (s->kind == AccountStatus::Kind::failed) {
        co_await connectAccount(account);
        if (!self)
            co_return false;
        const auto now = m_status.constFind(id);
        co_return now != m_status.constEnd() && now->kind == AccountStatus::Kind::ready;
    }
    const auto inbox = roleFolder(MailFolder::Role::inbox, id);
    if (!inbox)
        co_return true;
    const QString inboxID = inbox->id();
    TaskHandle opening;
    const bool opens = !watches.contains(id) && !openingWatches.contains(id) && !isAway;
    if (opens)
        opening = TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->watchInbox(id);
        });
    bool result = co_await reload(inboxID, quietly, retries);
    if (!self)
        co_return false;
    if (opens) {
        co_await opening.join();
        if (!self)
            co_return false;
        // What came between the listing and the watch's opening.
        if (result && watching.contains(id)) {
            co_await reload(inboxID, true);
            if (!self)
                co_return false;
            result = true;
        }
    }
    if (isAway)
        co_return result;

    QStringList inView = foldersToRefresh(id);
    if (const MailFolder *sent = m_folders.byRole(MailFolder::Role::sent, id); sent && !inView.contains(sent->id()))
        inView.append(sent->id());
    QHash<QString, quint32> nextUIDs;
    for (const QString &folderID : std::as_const(inView)) {
        const auto c = m_folderCounts.constFind(folderID);
        if (c != m_folderCounts.constEnd() && c->server.nextUID)
            nextUIDs.insert(folderID, *c->server.nextUID);
    }
    std::optional<QStringList> counting = foldersToCount(id, ContinuousClock::now());
    if (counting)
        for (const QString &folderID : std::as_const(inView))
            if (!counting->contains(folderID))
                counting->append(folderID);
    const QSet<QString> including(inView.cbegin(), inView.cend());
    co_await refreshCounts(id, counting, including);
    if (!self)
        co_return false;
    co_await relistChangedFolders(inView, nextUIDs);
    co_return result;
}

QCoro::Task<void> MailStore::relistChangedFolders(QStringList folderIDs, QHash<QString, quint32> nextUIDs)
{
    QPointer<MailStore> self(this);
    for (const QString &folderID : std::as_const(folderIDs)) {
        if (!self)
            co_return;
        if (changesUnderway.contains(folderID))
            continue;
        const auto counted = m_folderCounts.constFind(folderID);
        bool relist = false;
        if (counted != m_folderCounts.constEnd()) {
            const auto noted = nextUIDs.constFind(folderID);
            relist = counted->server.nextUID && noted != nextUIDs.constEnd() && *noted != *counted->server.nextUID;
            const MailFolder *f = m_folders.byID(folderID);
            const bool isInbox = f && f->role == MailFolder::Role::inbox;
            const auto listed = m_totals.constFind(folderID);
            if (!isInbox && listed != m_totals.constEnd() && *listed != counted->server.total)
                relist = true;
        }
        if (relist)
            co_await reload(folderID, true);
    }
}

// ---- resuming ----

QCoro::Task<void> MailStore::resume()
{
    if (isAway)
        co_return;
    if (isResuming) {
        resumeAgain = true;
        co_return;
    }
    isResuming = true;
    resumeAgain = false;
    const auto started = ContinuousClock::now();
    QPointer<MailStore> self(this);
    co_await resumeInboxes();
    while (self && resumeAgain) {
        resumeAgain = false;
        co_await resumeInboxes();
    }
    if (!self)
        co_return;
    isResuming = false;
    lastCheck = ContinuousClock::now();
    if (checkTracker)
        checkTracker();
    keepBackground(TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->retryKeptWrites(true);
        if (!self)
            co_return;
        const QSet<QString> selection = self->selection();
        co_await self->loadBodies(QStringList(selection.cbegin(), selection.cend()), false);
    }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ContinuousClock::now() - started);
    qCInfo(lcMail).noquote() << QStringLiteral("resume: the inboxes in %1 ms").arg(took.count());
}

QCoro::Task<void> MailStore::resumeInboxes()
{
    QPointer<MailStore> self(this);
    const QList<std::shared_ptr<MailSession>> sessions = m_sessions.values();
    for (const std::shared_ptr<MailSession> &session : sessions) {
        if (const auto usage = session->usage())
            usage->count(QStringLiteral("fresh_resume"));
        co_await session->reset();
        if (!self)
            co_return;
    }
    QSet<QString> pending;
    for (const MailAccount &a : std::as_const(m_accounts))
        pending.insert(a.id);
    if (pending.isEmpty())
        co_return;
    const QList<double> delays = m_tuning.retryDelays;
    qsizetype attempt = 0;
    // Failures stay quiet while further attempts remain; the last one is shown.
    bool quiet = !delays.isEmpty();
    while (true) {
        const QStringList back = co_await checkAccountsInParallel(pending, quiet);
        if (!self)
            co_return;
        for (const QString &id : back)
            pending.remove(id);
        if (pending.isEmpty()) {
            armLaterTimer();
            co_return;
        }
        if (attempt == delays.size())
            co_return;
        co_await napOn(ClockKind::Continuous, secondsOf(delays[attempt]));
        if (!self)
            co_return;
        ++attempt;
        quiet = attempt != delays.size();
    }
}

QCoro::Task<void> MailStore::uploadKeptDrafts()
{
    if (isSavingKept || m_keptDrafts.isEmpty())
        co_return;
    isSavingKept = true;
    QPointer<MailStore> self(this);
    const QList<KeptDraft> copy = m_keptDrafts;
    for (const KeptDraft &kept : copy) {
        const auto acc = account(kept.draft.accountID);
        const std::shared_ptr<MailSession> session = acc ? m_sessions.value(acc->id) : nullptr;
        if (!acc || !session)
            continue;
        std::optional<SavedDraft> location;
        std::exception_ptr failure;
        try {
            const MailFolder drafts = co_await draftsFolder(*acc, session);
            const OutgoingMessage message = outgoing::messageOf(kept.draft, *acc, outgoing::newMessageID(*acc), false);
            const std::optional<quint32> uid = co_await session->append(message, drafts.path, true);
            location = SavedDraft{drafts.id(), uid, message.messageID};
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            store::withFailure(failure, [](const std::exception &e) {
                qCInfo(lcMail).noquote() << "drafts: a draft kept on this device did not go to Drafts yet:"
                                         << describeMailError(e);
            });
            continue;
        }
        if (const auto earlier = keptReference(kept.draft.savedAs))
            m_uploadedKept.insert(*earlier, *location);
        co_await discardSavedDraft(kept.draft);
        if (!self)
            co_return;
        m_loadedFolders.remove(location->folderID);
        keepBackground(TaskHandle::spawn([self, folderID = location->folderID](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->reload(folderID, true, true);
        }));
        QList<KeptDraft> now = m_keptDrafts;
        const auto current = std::find_if(now.begin(), now.end(), [&](const KeptDraft &k) { return k.id == kept.id; });
        if (current != now.end() && !(current->draft == kept.draft)) {
            // Changed while it went up: it stays kept and replaces this copy next time.
            current->draft.savedAs = *location;
            const KeptDraft changed = *current;
            setKeptDrafts(now);
            if (m_cache)
                m_cache->saveLaterBlocking(changed, MailCache::LaterKind::draft, changed.rowID());
        } else {
            m_uploadedKept.insert(kept.id, *location);
            forgetKeptDraft(kept.id);
        }
    }
    isSavingKept = false;
}

} // namespace qb
