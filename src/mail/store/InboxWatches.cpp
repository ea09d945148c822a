/*
 * Keeps one task per account that waits on the inbox's change stream, lists the inbox when it
 * rings and opens the stream again after it ends. watchInbox opens through openWatch and hands the
 * result to keepWatching, which does the retrying from then on; rings go through answerRing to the
 * linked listing. checkInbox, run side by side for many accounts by checkEveryInbox and resume,
 * also opens a watch where there is none. These paths share m_watches, m_watching, m_opening and
 * m_isAway. goAway ends the tasks, and comeBack has to run before resume, which does nothing while
 * away.
 */
#include "mail/store/InboxWatches.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/FolderSyncState.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/LiveOwner.h"

#include "mail/model/MailErrors.h"
#include "mail/store/StoreTuning.h"
#include "platform/base/Logging.h"
#include "platform/network/NetworkWatcher.h"

#include <algorithm>

namespace qb {

namespace {

// Runs the tasks side by side and waits for all of them.
QCoro::Task<void> joinEvery(QList<TaskHandle> tasks)
{
    // The list was taken by value, so the handles live in this coroutine's frame across the waits,
    // whatever the caller does with its own.
    for (const TaskHandle &t : std::as_const(tasks))
        co_await t.join();
}

// Takes the watch by value: its stop function has to stay alive while it is being awaited, even if
// the caller's copy is reset. A watch without one needs no closing.
QCoro::Task<void> stopFolderWatch(FolderWatch watch)
{
    if (watch.stop)
        co_await watch.stop();
}

// The watches, while they exist; a task holds them only this weakly, so that
// nothing it holds across a wait keeps the token from expiring.
InboxWatches *liveWatches(const std::weak_ptr<InboxWatches *> &alive)
{
    // The strong hold ends with this call, so the pointer is good only up to the next co_await;
    // after that it has to be asked for again.
    const auto strong = alive.lock();
    return strong ? *strong : nullptr;
}

} // namespace

InboxWatches::InboxWatches(const StoreGround &ground, LaterTimer &later)
    : m_ground(ground), m_later(later), m_alive(std::make_shared<InboxWatches *>(this))
{
    m_ground.notices.pauseThrough(this);
}

InboxWatches::~InboxWatches()
{
    // Only our own registration is taken back: another set of watches may have put itself there
    // since.
    if (m_ground.notices.crowdedWatches() == this)
        m_ground.notices.pauseThrough(nullptr);
    // Each watch's task ends with the watches, stopping its IDLE: left
    // running it would keep its connection, and reconnect it, for good.
    for (const TaskHandle &w : std::as_const(m_watches))
        w.cancel();
}

// Empty means that the account has no entry at all, which checkInbox treats differently from a
// failed one.
std::optional<store::AccountStatus> InboxWatches::statusOf(const QString &accountID) const
{
    const auto s = m_ground.state.status().constFind(accountID);
    if (s == m_ground.state.status().constEnd())
        return std::nullopt;
    return *s;
}

// Answers every flag change the watch reports, until its stream ends.
QCoro::Task<void> InboxWatches::followFlagChanges(std::weak_ptr<InboxWatches *> alive,
                                                  AsyncChannel<FolderWatch::Signal> flagChanges, QString accountID,
                                                  QString inboxID, CancellationToken token)
{
    while (true) {
        std::optional<FolderWatch::Signal> signal;
        try {
            signal = co_await flagChanges.next(token);
        } catch (const CancelledError &) {
            co_return;
        }
        // An empty signal is the end of the stream, not a change.
        if (!signal || alive.expired())
            co_return;
        // Not awaited: changes that come during a look are taken along by it.
        TaskHandle::spawn([alive, accountID, inboxID](CancellationToken) -> QCoro::Task<void> {
            if (InboxWatches *const self = liveWatches(alive))
                co_await self->flagsChangedElsewhere(accountID, inboxID);
        });
    }
}

// Answers each word of the watch's reach, the newest only, until its stream ends.
QCoro::Task<void> InboxWatches::followReach(std::weak_ptr<InboxWatches *> alive, AsyncChannel<bool> reach,
                                            QString accountID, QString inboxID, CancellationToken token)
{
    while (true) {
        std::optional<bool> reached;
        try {
            reached = co_await reach.next(token);
        } catch (const CancelledError &) {
            co_return;
        }
        InboxWatches *const self = liveWatches(alive);
        if (!reached || !self)
            co_return;
        // Awaited, unlike the flag looks: a loss and the return after it are answered one after
        // the other, in the order they came.
        co_await self->serverReached(accountID, inboxID, *reached);
    }
}

// One account's watch task: runs the watch it is given, answers each change
// with a ring, and opens the watch again after growing waits when it ends or
// cannot be opened. Holds the watches weakly.
QCoro::Task<void> InboxWatches::keepWatching(std::weak_ptr<InboxWatches *> alive, std::optional<FolderWatch> watch,
                                             QString accountID, QString inboxID, CancellationToken token)
{
    // Failed or short-lived watches in a row: the index of the next wait.
    int count = watch ? 0 : 1;
    while (true) {
        // The opening at the end of the loop is not given the token, so a cancel that came during
        // it is first seen here, and a watch that was just opened has to be closed before the task
        // ends.
        if (token.isCancelled()) {
            if (watch)
                co_await stopFolderWatch(*watch);
            co_return;
        }
        if (watch) {
            // Taken off again only by this task: a watch opened after it has its own.
            const auto renewal =
                watch->renew ? std::make_shared<const std::function<void()>>(watch->renew) : nullptr;
            // Done in each round, since the end of the last watch took the account out of
            // m_watching. No wait lies between the cancel test above and this, so an account that
            // was stopped is not marked as watched again.
            if (InboxWatches *const self = liveWatches(alive)) {
                self->m_watching.insert(accountID);
                if (renewal)
                    self->m_renewals.insert(accountID, renewal);
            }
            const auto started = ContinuousClock::now();
            TaskHandle flagTask;
            if (watch->flagChanges) {
                auto follow = [alive, flags = *watch->flagChanges, accountID, inboxID](CancellationToken t) {
                    return followFlagChanges(alive, flags, accountID, inboxID, t);
                };
                flagTask = TaskHandle::spawn(std::move(follow));
            }
            TaskHandle reachTask;
            if (watch->reach) {
                auto follow = [alive, reach = *watch->reach, accountID, inboxID](CancellationToken t) {
                    return followReach(alive, reach, accountID, inboxID, t);
                };
                reachTask = TaskHandle::spawn(std::move(follow));
            }
            while (true) {
                // A cancel leaves this empty and so takes the same way out as an ended stream: the
                // followers, the renewal and the watch itself are cleaned up in both cases.
                std::optional<FolderWatch::Signal> signal;
                try {
                    signal = co_await watch->changes.next(token);
                } catch (const CancelledError &) {
                }
                if (!signal)
                    break;
                InboxWatches *const self = liveWatches(alive);
                if (!self) {
                    flagTask.cancel();
                    reachTask.cancel();
                    co_return;
                }
                co_await self->answerRing(accountID, inboxID);
            }
            flagTask.cancel();
            reachTask.cancel();
            // Functions can't be compared, so the shared pointer's address tells whose renewal
            // this is. If a newer watch has put in its own, that one stays.
            if (InboxWatches *const self = liveWatches(alive); self && renewal
                && self->m_renewals.value(accountID) == renewal)
                self->m_renewals.remove(accountID);
            co_await stopFolderWatch(*watch);
            watch.reset();
            // Whoever cancelled the task has put `watching` right already.
            if (token.isCancelled())
                co_return;
            if (InboxWatches *const self = liveWatches(alive))
                self->m_watching.remove(accountID);
            // A watch that ran for more than ten minutes starts the waits over at the first one.
            // Otherwise they grow: a given watch that ends after 20 seconds makes count 1, and if
            // the one opened next ends as soon, count is 2.
            count = ContinuousClock::now() - started > std::chrono::seconds(600) ? 1 : count + 1;
            qCInfo(lcMail).noquote() << "watch:" << priv(accountID) << ": the inbox's watch ended; watching again";
            if (InboxWatches *const self = liveWatches(alive))
                co_await self->listAgain(inboxID, true, true);
        }
        // Used when the delays are empty. With delays of 5, 30 and 120, a count of 1 waits 5
        // seconds, 2 waits 30, and 3 or more stays at 120, as the index is clamped to the list.
        double wait = 300;
        if (InboxWatches *const self = liveWatches(alive); self && !self->m_ground.tuning.rewatchDelays.isEmpty()) {
            const QList<double> &delays = self->m_ground.tuning.rewatchDelays;
            wait = delays[std::clamp<qsizetype>(count - 1, 0, delays.size() - 1)];
        }
        co_await napOn(ClockKind::Continuous, secondsOf(wait), token);
        if (token.isCancelled())
            co_return;
        InboxWatches *const self = liveWatches(alive);
        if (!self)
            co_return;
        // An empty answer also covers a missing session, a missing inbox and a crowded server;
        // each makes the next wait longer just as a failed opening does.
        watch = co_await self->openWatch(accountID, count);
        if (!watch)
            ++count;
    }
}

// Tries once and leaves the retrying to the caller. `failures` only decides how a failure is
// reported: watchInbox passes 0, keepWatching its count. An opened watch belongs to the caller,
// who has to stop it, also when the watches went away during the wait.
QCoro::Task<std::optional<FolderWatch>> InboxWatches::openWatch(QString accountID, int failures)
{
    const std::shared_ptr<MailSession> session = m_ground.directory.session(accountID);
    if (!session)
        co_return std::nullopt;
    const std::optional<MailFolder> inbox = m_ground.directory.inbox(accountID);
    if (!inbox || m_ground.notices.isCrowded(accountID))
        co_return std::nullopt;
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    std::optional<FolderWatch> watch;
    std::exception_ptr failure;
    try {
        watch = co_await session->watch(inbox->path);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before anything else is touched: once the watches are gone, m_ground is gone with
    // them, and a failure can no longer be reported.
    if (!failure || alive.expired()) {
        std::optional<FolderWatch> opened = watch;
        co_return opened;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        m_ground.notices.noteCrowded(accountID, e);
        qCInfo(lcMail).noquote() << "watch:" << priv(accountID)
                                 << ": couldn't watch the inbox:" << describeMailError(e);
        // Called lasting only when the failures can't be put down to sleep or a missing network.
        // If the first opening fails, the retries come with 1, 2 and 3, so the third retry is the
        // first that can count as lasting.
        const bool lasting = failures >= 3 && !m_isAway && NetworkWatcher::isOnline() && !isOfflineError(e);
        m_ground.notices.reportError(e, QStringLiteral("openWatch(_:failures:)"), m_ground.directory.account(accountID), false,
                              lasting);
    } catch (...) {
    }
    co_return std::nullopt;
}

// Leaves m_renewals alone: the cancelled task takes its own entry off as it winds down. It does
// take the account out of m_watching, because a cancelled task returns before it would do that
// itself.
void InboxWatches::stopWatching(const QString &accountID)
{
    // For an unknown account, take gives a default handle, so calling this without a watch is
    // fine.
    if (auto watch = m_watches.take(accountID); !watch.isFinished())
        watch.cancel();
    m_watching.remove(accountID);
}

void InboxWatches::renewWatch(const QString &accountID)
{
    // An entry can outlive its watch for a moment, until the stopped task has cleaned up; the test
    // of m_watching keeps such a leftover from being called.
    if (const auto renew = m_renewals.value(accountID); renew && *renew && m_watching.contains(accountID)) {
        qCInfo(lcMail).noquote() << "watch:" << priv(accountID) << ": renewed after a mass change of ours";
        (*renew)();
    }
}

// Opens nothing, and overwrites an earlier handle without cancelling it: end the old watch with
// stopWatching first.
void InboxWatches::adoptWatch(const QString &accountID, TaskHandle task)
{
    m_watches.insert(accountID, std::move(task));
    m_watching.insert(accountID);
}

// Starts the account's task even if the opening fails: keepWatching then begins with a wait and
// tries again. Without an inbox no task is started, and the account stays unwatched until this is
// called again.
QCoro::Task<void> InboxWatches::watchInbox(QString accountID)
{
    stopWatching(accountID);
    const std::optional<MailFolder> inbox = m_ground.directory.inbox(accountID);
    if (!inbox)
        co_return;
    const QString inboxID = inbox->id();
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    // Keeps checkInbox from starting a second opening while this one waits, when m_watches has no
    // entry yet. It has to come off before the early return for sleep below, or later checks would
    // take the opening as still running.
    m_opening.insert(accountID);
    std::optional<FolderWatch> watch = co_await openWatch(accountID, 0);
    if (alive.expired()) {
        // Nobody is left to own the watch, so a task with its own copy closes it, and this call
        // needn't wait for that.
        if (watch)
            TaskHandle::spawn([w = *watch](CancellationToken) { return stopFolderWatch(w); });
        co_return;
    }
    m_opening.remove(accountID);
    // Went to sleep meanwhile: the watch would only hold a dead connection.
    if (m_isAway) {
        if (watch)
            co_await stopFolderWatch(*watch);
        co_return;
    }
    // Another call for the same account may have finished while this one waited. The last to get
    // here wins; the other's task is cancelled before its entry is replaced, as otherwise two
    // watches would run with only one in reach.
    if (auto other = m_watches.take(accountID); !other.isFinished())
        other.cancel();
    // The new task marks this too, but checkInbox tests it right after joining this call and must
    // not depend on whether the task has run yet.
    if (watch)
        m_watching.insert(accountID);
    // A plain function, not a coroutine: keepWatching takes its arguments by value into its own
    // frame, so it needs nothing of this closure once it was called.
    auto keep = [alive, watch, accountID, inboxID](CancellationToken token) {
        return keepWatching(alive, watch, accountID, inboxID, token);
    };
    m_watches.insert(accountID, TaskHandle::spawn(std::move(keep)));
}

void InboxWatches::setRinging(const QString &accountID, bool ringing)
{
    if (ringing)
        m_ringing.insert(accountID);
    else
        m_ringing.remove(accountID);
}

QCoro::Task<bool> InboxWatches::listAgain(QString folderID, bool quietly, bool retries)
{
    // With nothing linked the answer is false, the same as for a failed listing, so checkInbox
    // won't count the account as back.
    WatchedListing *const listing = m_listed;
    if (!listing)
        co_return false;
    const bool listed = co_await listing->listAgain(std::move(folderID), quietly, retries);
    co_return listed;
}

std::optional<NewMailMark> InboxWatches::inboxMark(const QString &folderID) const
{
    return m_listed ? m_listed->inboxMark(folderID) : std::nullopt;
}

// Lists the inbox and compares its newest mark from before and after. If nothing new turned up,
// one later look is planned for the folder.
QCoro::Task<void> InboxWatches::answerRing(QString accountID, QString folderID)
{
    m_rangAt.insert(folderID, Date::now());
    qCInfo(lcMail).noquote() << "watch: rang for" << priv(folderID);
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    if (m_ground.underway.isUnderway(folderID)) {
        // Our own changes are landing there: the ring is answered when they
        // have landed, with a listing meanwhile at most once a minute.
        const bool listNow = m_ground.underway.holdRing(folderID, ContinuousClock::now());
        if (listNow)
            co_await listAgain(folderID, true, true);
        co_return;
    }
    // Has to be read before the listing, which may move it on.
    const std::optional<NewMailMark> before = inboxMark(folderID);
    m_ringing.insert(accountID);
    co_await listAgain(folderID, false, true);
    if (alive.expired())
        co_return;
    m_ringing.remove(accountID);
    const std::optional<NewMailMark> after = inboxMark(folderID);
    // With highest UIDs of 41 before and 41 after, nothing came and a second look is due; 42 after
    // means the message is there. No mark on either side counts as nothing new, while a mark found
    // or lost by the listing counts as a change.
    const bool nothingNew = after ? before && before->highestUID == after->highestUID : !before;
    if (!nothingNew || m_secondLooks.contains(folderID))
        co_return;
    // Some servers ring before the new message can be listed.
    m_secondLooks.insert(folderID);
    const double delay = m_ground.tuning.secondLookDelay;
    TaskHandle look = TaskHandle::spawn([alive, folderID, delay](CancellationToken token) -> QCoro::Task<void> {
        co_await napOn(ClockKind::Continuous, secondsOf(delay), token);
        InboxWatches *const self = liveWatches(alive);
        if (!self || token.isCancelled())
            co_return;
        // Taken off before the listing, so that a ring coming during it can plan a look of its
        // own.
        self->m_secondLooks.remove(folderID);
        co_await self->listAgain(folderID, true, true);
    });
    m_ground.background.keep(std::move(look));
}

// Gathers a burst of changes into one listing. With a pause of 2 seconds, signals at 0, 0.5 and
// 1.5 seconds give one listing at 2: the first holds the folder's place in m_flagLooks, and the
// others return at once.
QCoro::Task<void> InboxWatches::flagsChangedElsewhere(QString, QString folderID)
{
    if (m_flagLooks.contains(folderID))
        co_return;
    m_flagLooks.insert(folderID);
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    co_await napOn(ClockKind::Continuous, secondsOf(m_ground.tuning.flagRingPause), m_lifetime.token());
    if (alive.expired())
        co_return;
    // Listed even after a flag write of ours: the listing keeps our recent
    // writes for our own messages only, and another's change must show.
    const bool underway = m_ground.underway.isUnderway(folderID);
    if (!m_isAway && !underway) {
        qCInfo(lcMail).noquote() << "watch: flags changed elsewhere in" << priv(folderID);
        co_await listAgain(folderID, true, true);
        if (alive.expired())
            co_return;
    }
    // Taken off also when the listing was skipped; left in, it would turn away every later flag
    // change in this folder.
    m_flagLooks.remove(folderID);
}

QCoro::Task<void> InboxWatches::serverReached(QString accountID, QString inboxID, bool reached)
{
    if (m_isAway)
        co_return;
    if (reached) {
        qCInfo(lcMail).noquote() << "watch:" << priv(accountID) << ": back on its server";
        if (WatchedListing *const listing = m_listed)
            co_await listing->listOnceBack(inboxID);
        co_return;
    }
    // Our own change under way there says how it went when it ends.
    if (m_ground.underway.isUnderway(inboxID))
        co_return;
    qCInfo(lcMail).noquote() << "watch:" << priv(accountID) << ": lost its server; listing the inbox";
    // Neither quiet nor retried: a server that is really gone should show at the first failed
    // listing.
    co_await listAgain(inboxID, false, false);
}

// ---- going away and coming back ----

void InboxWatches::goAway()
{
    // Set before the cancels. An opening that is still waiting has no entry in m_watches to
    // cancel; it finds this flag when it wakes and closes its watch itself.
    m_isAway = true;
    for (const TaskHandle &w : std::as_const(m_watches))
        w.cancel();
    m_watches.clear();
    // Cleared here because the cancelled tasks return without touching it.
    m_watching.clear();
    for (AwayListener *listener : std::as_const(m_awayListeners))
        listener->wentAway();
}

void InboxWatches::tellAway(AwayListener *listener)
{
    // Adding a listener twice has it told once. The pointers are not owned, so a listener must
    // take itself off before it is destroyed.
    if (!m_awayListeners.contains(listener))
        m_awayListeners.append(listener);
}

void InboxWatches::stopTellingAway(AwayListener *listener)
{
    m_awayListeners.removeAll(listener);
}

void InboxWatches::tellChecked(InboxesChecked *listener)
{
    if (!m_checkedListeners.contains(listener))
        m_checkedListeners.append(listener);
}

void InboxWatches::stopTellingChecked(InboxesChecked *listener)
{
    m_checkedListeners.removeAll(listener);
}

// Only lifts the flag and notes the time. The watches are opened again by resume or the next
// check, which return early as long as the flag is set.
void InboxWatches::comeBack()
{
    m_isAway = false;
    m_cameBack = ContinuousClock::now();
}

// Asking is also noting: a true answer starts the interval anew, so ask only when the count will
// follow. With an interval of 3600 seconds and a count at second 0, second 3599 gives false and
// leaves the time as it was, and second 3600 gives true. An account not counted yet is due at
// once.
bool InboxWatches::fullCountDue(const QString &accountID, ContinuousClock::time_point now,
                                std::chrono::seconds interval)
{
    const auto last = m_fullCountAt.constFind(accountID);
    if (last != m_fullCountAt.constEnd() && now - *last < interval)
        return false;
    m_fullCountAt.insert(accountID, now);
    return true;
}

// ---- checking every inbox ----

QCoro::Task<QStringList> InboxWatches::checkAccountsInParallel(QSet<QString> ids, bool quietly)
{
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    // Shared with the tasks, so that each can add its account after its own waits without relying
    // on this coroutine's frame.
    auto back = std::make_shared<QStringList>();
    QList<TaskHandle> children;
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    for (const MailAccount &a : accounts) {
        if (!ids.contains(a.id))
            continue;
        auto check = [alive, a, quietly, back](CancellationToken) -> QCoro::Task<void> {
            InboxWatches *w = liveWatches(alive);
            if (!w)
                co_return;
            // Read before the check, which can change the status and open a watch itself.
            const std::optional<AccountStatus> s = w->statusOf(a.id);
            const bool wasReady = s && s->kind == AccountStatus::Kind::ready;
            const bool hadWatch = w->m_watches.contains(a.id);
            const bool ok = co_await w->checkInbox(a, quietly, false);
            if (alive.expired() || !ok)
                co_return;
            // A watch from before the check still belongs to the time before the sessions were
            // reset, so it is replaced. If there was none, checkInbox has seen to one, and opening
            // it here again would only end it.
            if (wasReady && hadWatch) {
                co_await w->watchInbox(a.id);
                if (alive.expired())
                    co_return;
            }
            back->append(a.id);
        };
        children.append(TaskHandle::spawn(std::move(check)));
    }
    co_await joinEvery(children);
    QStringList result = *back;
    co_return result;
}

QCoro::Task<void> InboxWatches::checkEveryInbox()
{
    if (m_isAway)
        co_return;
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    qCInfo(lcMail).noquote() << QStringLiteral("check: every inbox (%1 accounts)").arg(accounts.size());
    // Noted at the start, so that a checkIfStale during a slow check doesn't begin another.
    m_lastCheck = ContinuousClock::now();
    const StorePreferences *preferences = m_ground.directory.preferences();
    const QStringList paused = preferences ? preferences->pausedAccounts() : QStringList();
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    QList<TaskHandle> children;
    for (const MailAccount &a : accounts) {
        if (paused.contains(a.id))
            continue;
        auto check = [alive, a](CancellationToken) -> QCoro::Task<void> {
            if (InboxWatches *const self = liveWatches(alive))
                co_await self->checkInbox(a, false, true);
        };
        children.append(TaskHandle::spawn(std::move(check)));
    }
    co_await joinEvery(children);
    // A copy, because a listener may be added or taken off while another one is awaited.
    const QList<InboxesChecked *> listeners = m_checkedListeners;
    for (InboxesChecked *listener : listeners) {
        // One taken off while an earlier one ran is gone.
        InboxWatches *self = liveOwner(alive);
        if (!self)
            co_return;
        if (self->m_checkedListeners.contains(listener))
            co_await listener->everyInboxChecked();
    }
}

// No check so far counts as stale. With a limit of 60 seconds, a check begun 45 seconds ago is
// fresh enough, and nothing is done.
QCoro::Task<void> InboxWatches::checkIfStale(std::chrono::milliseconds within)
{
    if (m_lastCheck && ContinuousClock::now() - *m_lastCheck < within)
        co_return;
    if (m_checkTracker)
        m_checkTracker();
    co_await checkEveryInbox();
}

// True means that there is nothing to try again, not that a listing was made: an account without a
// status, one still connecting and one without an inbox give true as well. False makes
// resumeInboxes ask again.
QCoro::Task<bool> InboxWatches::checkInbox(MailAccount account, bool quietly, bool retries)
{
    const QString id = account.id;
    const std::optional<AccountStatus> s = statusOf(id);
    if (!s || s->kind == AccountStatus::Kind::connecting)
        co_return true;
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    // A folder's trouble on a signed-in account is the folder's: its listing
    // below says when it is over.
    if (s->kind == AccountStatus::Kind::failed && (!m_connector || m_connector->needsSignIn(id))) {
        if (m_connector)
            co_await m_connector->connect(account);
        if (alive.expired())
            co_return false;
        // Read again, as connecting may have changed it. This path lists nothing here; the account
        // only has to be ready.
        const std::optional<AccountStatus> now = statusOf(id);
        co_return now && now->kind == AccountStatus::Kind::ready;
    }
    const std::optional<MailFolder> inbox = m_ground.directory.inbox(id);
    if (!inbox)
        co_return true;
    const QString inboxID = inbox->id();
    TaskHandle opening;
    // An entry in m_watches may be a task that is just waiting to reopen; it is left to do so, as
    // watchInbox would cancel it. The opening runs beside the listing, so a slow one doesn't hold
    // that up.
    const bool opens = !m_watches.contains(id) && !m_opening.contains(id) && !m_isAway;
    if (opens)
        opening = TaskHandle::spawn([alive, id](CancellationToken) -> QCoro::Task<void> {
            if (InboxWatches *const self = liveWatches(alive))
                co_await self->watchInbox(id);
        });
    bool result = co_await listAgain(inboxID, quietly, retries);
    if (alive.expired())
        co_return false;
    if (opens) {
        co_await opening.join();
        if (alive.expired())
            co_return false;
        // What came between the listing and the watch's opening.
        if (result && m_watching.contains(id)) {
            // Its own answer is not used: the first listing came through, and a failure of this
            // quiet one doesn't take that back.
            co_await listAgain(inboxID, true, false);
            if (alive.expired())
                co_return false;
            result = true;
        }
    }
    if (m_isAway)
        co_return result;
    if (WatchedListing *const listing = m_listed)
        co_await listing->checkBeyondInbox(id);
    if (alive.expired())
        co_return false;
    co_return result;
}

// ---- resuming ----

QCoro::Task<void> InboxWatches::resume()
{
    if (m_isAway)
        co_return;
    if (m_isResuming) {
        m_resumeAgain = true;
        co_return;
    }
    m_isResuming = true;
    m_resumeAgain = false;
    const auto started = ContinuousClock::now();
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    co_await resumeInboxes();
    while (!alive.expired() && m_resumeAgain) {
        m_resumeAgain = false;
        co_await resumeInboxes();
    }
    if (alive.expired())
        co_return;
    m_isResuming = false;
    // A resume has checked the inboxes, so it counts as a check and keeps checkIfStale from
    // repeating it right away.
    m_lastCheck = ContinuousClock::now();
    if (m_checkTracker)
        m_checkTracker();
    if (!m_awayListeners.isEmpty())
        m_ground.background.keep(TaskHandle::spawn([alive, listeners = m_awayListeners](CancellationToken) -> QCoro::Task<void> {
            for (AwayListener *listener : listeners) {
                // One taken off while an earlier one resumed is gone.
                InboxWatches *self = liveOwner(alive);
                if (!self)
                    co_return;
                if (self->m_awayListeners.contains(listener))
                    co_await listener->resumed();
            }
        }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ContinuousClock::now() - started);
    qCInfo(lcMail).noquote() << QStringLiteral("resume: the inboxes in %1 ms").arg(took.count());
}

QCoro::Task<void> InboxWatches::resumeInboxes()
{
    const std::weak_ptr<InboxWatches *> alive = m_alive;
    // The list holds the sessions by shared pointer, so each one lasts through its reset even if
    // the directory lets go of it meanwhile. All are reset before the first check, which then
    // doesn't run on connections from before.
    const QList<std::shared_ptr<MailSession>> sessions = m_ground.directory.sessions().values();
    for (const std::shared_ptr<MailSession> &session : sessions) {
        if (const auto usage = session->usage())
            usage->count(QStringLiteral("fresh_resume"));
        co_await session->reset();
        if (alive.expired())
            co_return;
    }
    QSet<QString> pending;
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    for (const MailAccount &a : accounts)
        pending.insert(a.id);
    if (pending.isEmpty())
        co_return;
    // The waits between the rounds, so there is one round more than there are delays. With delays
    // of 2, 5 and 10 seconds, rounds one to three are quiet and the fourth is not; with none,
    // there is a single round, and it is not quiet.
    const QList<double> delays = m_ground.tuning.retryDelays;
    qsizetype attempt = 0;
    // Failures stay quiet while further attempts remain; the last one is shown.
    bool quiet = !delays.isEmpty();
    while (true) {
        const QStringList back = co_await checkAccountsInParallel(pending, quiet);
        if (alive.expired())
            co_return;
        // Only the accounts that are still missing are asked again in the next round.
        for (const QString &id : back)
            pending.remove(id);
        if (pending.isEmpty()) {
            // Armed only here, when every account came back; running out of attempts returns below
            // without it.
            m_later.arm();
            co_return;
        }
        if (attempt == delays.size())
            co_return;
        co_await napOn(ClockKind::Continuous, secondsOf(delays[attempt]), m_lifetime.token());
        if (alive.expired())
            co_return;
        ++attempt;
        quiet = attempt != delays.size();
    }
}

} // namespace qb
