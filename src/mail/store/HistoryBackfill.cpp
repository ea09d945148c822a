/*
 * Walks the inbox, sent and archive folders back towards a cutoff date and fetches message text,
 * from a cancellable background coroutine. The loop sleeps, runs one step, and about once an hour
 * lets prune drop old bodies from the cache. A step keeps no saved position: it works out afresh
 * from the folder state what each account needs next, helped by the resting folders, settled
 * message ids and batch sizes remembered here. The object may be destroyed during a co_await, so
 * the coroutines hold a weak pointer and test it before they touch members again.
 */
#include "mail/store/HistoryBackfill.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/ListState.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreHooks.h"
#include "platform/userdefaults/UserDefaults.h"
#include "mail/settings/StorePreferences.h"

#include "mail/database/MailCache.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"

#include <QCoro/QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

constexpr double historyDay = 86400;
constexpr qsizetype historyCeiling = 10000;   // stored messages past which a folder is not backfilled
// Used both for the messages asked for in one older page and for the owed previews loaded in one
// step.
constexpr int historyOlderPage = 100;
// Candidates checked against the database in one go; the batch then fetched from the server is cut
// from these.
constexpr qsizetype historyTextLookahead = 200;
constexpr int historyBatchMost = 20;
constexpr int historyBatchLeast = 2;
constexpr qint64 historyPartLimit = 2000000;
constexpr double bodiesKeptAfterSave = 7 * historyDay;

// How far back the chosen history reaches, in days; none for mail as listed.
std::optional<double> historyDays(const QString &choice)
{
    if (choice == QLatin1String("1m"))
        return 31;
    if (choice == QLatin1String("3m"))
        return 92;
    if (choice == QLatin1String("6m"))
        return 183;
    if (choice == QLatin1String("1y"))
        return 366;
    // The negative value is a marker, not a length: cutoff() tests for it before doing any date
    // arithmetic.
    if (choice == QLatin1String("all"))
        return -1;   // the distant past
    // Other values mean no history, which makes cutoff() empty, so start() spawns no loop and
    // step() does nothing.
    return std::nullopt;
}

} // namespace

HistoryBackfill::HistoryBackfill(BackfillSteps steps, const StoreGround &ground, const ListState &list,
                                 const InboxWatches &watches, const store::StoreHooks &hooks, MailCache *cache,
                                 QThreadPool *cacheWork)
    : m_reloads(steps.reloads), m_older(steps.older), m_bodies(steps.bodies), m_ground(ground), m_list(list),
      m_watches(watches), m_hooks(hooks), m_cache(cache), m_cacheWork(cacheWork),
      m_alive(std::make_shared<HistoryBackfill *>(this))
{
}

// Cancelling asks the loop to end, but a coroutine suspended in an await can still resume later.
// By then m_alive is gone and its weak copies have expired, which is what the checks after each
// await look for.
HistoryBackfill::~HistoryBackfill() { m_task.cancel(); }

// An account with no recorded status counts as not ready, and without preferences no account
// counts as paused. It is asked anew in every step, so pausing an account takes effect at the next
// step without a restart of the loop.
bool HistoryBackfill::isReady(const QString &accountID) const
{
    const StorePreferences *preferences = m_ground.directory.preferences();
    if (preferences && preferences->pausedAccounts().contains(accountID))
        return false;
    const auto status = m_ground.state.status().constFind(accountID);
    return status != m_ground.state.status().constEnd() && status->kind == store::AccountStatus::Kind::ready
        && !m_ground.notices.isCrowded(accountID);
}

bool HistoryBackfill::isShownAnyway(const MailMessage &message) const
{
    return m_list.selection().contains(message.id()) || m_list.pins().contains(messageKey(message));
}

std::optional<Date> HistoryBackfill::cutoff(Date now) const
{
    const StorePreferences *preferences = m_ground.directory.preferences();
    if (!preferences)
        return std::nullopt;
    const std::optional<QString> choice = preferences->mailHistory();
    const auto days = historyDays(*choice);
    if (!days)
        return std::nullopt;
    if (*days < 0)
        return Date::distantPast();
    // For "3m" this is 92 * 86400 = 7948800 seconds before now. The date moves forward with the
    // clock, so a message inside the history today can fall out of it later and become due for
    // pruning.
    return now.addingSeconds(-*days * historyDay);
}

void HistoryBackfill::start()
{
    // The old loop is cancelled first so that two never run side by side. Rests are forgotten, so
    // a folder that failed earlier is tried at once, while settled ids and batch sizes stay valid
    // and are kept.
    m_task.cancel();
    m_task = TaskHandle();
    m_rests.clear();
    if (!cutoff(m_ground.tuning.clock.now()))
        return;
    const std::weak_ptr<HistoryBackfill *> alive = m_alive;
    m_task = TaskHandle::spawn([alive](CancellationToken token) -> QCoro::Task<void> {
        co_await loop(alive, token);
    });
}

// Static and given only the weak pointer, so the coroutine frame never relies on a live object
// while it sleeps. The object is looked up again after each wait.
QCoro::Task<void> HistoryBackfill::loop(std::weak_ptr<HistoryBackfill *> alive, CancellationToken token)
{
    std::optional<ContinuousClock::time_point> lastPrune;
    std::chrono::milliseconds wait = alive.expired() ? std::chrono::milliseconds(30000)
                                                     : (*alive.lock())->m_ground.tuning.backfillPause;
    while (!token.isCancelled()) {
        // A sleep that ends by throwing is treated like one that ran out; the token and weak
        // pointer checks below decide whether to go on.
        try {
            co_await sleepOn(ClockKind::Continuous, wait, token);
        } catch (...) {
        }
        if (token.isCancelled() || alive.expired())
            co_return;
        HistoryBackfill *self = *alive.lock();
        const bool worked = co_await self->step();
        if (alive.expired())
            co_return;
        wait = worked ? self->m_ground.tuning.backfillPause : self->m_ground.tuning.backfillRest;
        const auto now = ContinuousClock::now();
        // lastPrune starts empty, so the first pass prunes right after its first step and later
        // passes at most once an hour. The time is noted before pruning, so the hour counts from
        // the start of a prune.
        if (!lastPrune || now - *lastPrune > std::chrono::hours(1)) {
            lastPrune = now;
            co_await self->prune(self->m_ground.tuning.clock.now());
        }
    }
}

QList<MailFolder> HistoryBackfill::folders(const QString &accountID) const
{
    QList<MailFolder> out;
    // The order is the priority: step() takes the first folder with work, so sent mail waits until
    // the inbox needs nothing, and the archive waits for both. A role the account has no folder
    // for is left out.
    for (const MailFolder::Role role : {MailFolder::Role::inbox, MailFolder::Role::sent, MailFolder::Role::archive})
        if (const auto f = m_ground.directory.roleFolder(role, accountID))
            out.append(*f);
    return out;
}

std::optional<quint32> HistoryBackfill::oldestLoadedUID(const QString &folderID) const
{
    // The window's edge: messages kept in view for another reason (unread,
    // starred, pinned, selected) may lie far below it.
    std::optional<quint32> windowLowest;
    std::optional<quint32> lowest;
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(folderID)) {
        const MailMessage &m = m_ground.messages.at(s);
        if (!m->uid)
            continue;
        if (!lowest || *m->uid < *lowest)
            lowest = m->uid;
        if (m->isUnread || m->isFlagged || isShownAnyway(m))
            continue;
        if (!windowLowest || *m->uid < *windowLowest)
            windowLowest = m->uid;
    }
    // With UIDs 40 (starred), 900 and 901 the result is 900, since 40 says nothing about how far
    // the listing reached. If only 40 is held, it is returned for want of a better edge. Empty
    // when no message has a UID.
    return windowLowest ? windowLowest : lowest;
}

bool HistoryBackfill::needsOlder(const QString &folderID, Date cutoff) const
{
    const qsizetype stored = qsizetype(m_ground.messages.inFolder(folderID).size());
    // A folder whose total is unknown reads as 0, so it counts as complete and is not walked. The
    // ceiling bounds the walk even when the cutoff lies further back.
    if (stored >= m_ground.state.totals().value(folderID, 0) || stored >= historyCeiling
        || m_ground.state.olderBottomReached(folderID))
        return false;
    // The listed window's oldest held message tells how far back it reaches.
    if (const auto window = m_ground.state.listedWindow(folderID)) {
        const MailMessage *oldest = nullptr;
        for (const StoredMessages::Slot s : m_ground.messages.inFolder(folderID)) {
            const MailMessage &m = m_ground.messages.at(s);
            // Messages below the window's floor are held for other reasons and would make the
            // listing look deeper than it is. The oldest is taken by UID, not by date; with no
            // held message in the window, the folder is left alone.
            if (m->uid && *m->uid >= window->floor && (!oldest || *m->uid < *(*oldest)->uid))
                oldest = &m;
        }
        return oldest && (*oldest)->date > cutoff;
    }
    // Without a listed window the edge is estimated from the held messages, and the date of the
    // message at that UID decides.
    const auto uid = oldestLoadedUID(folderID);
    if (!uid)
        return false;
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(folderID)) {
        const MailMessage &m = m_ground.messages.at(s);
        if (m->uid == uid)
            return m->date > cutoff;
    }
    return false;
}

QList<MailMessage> HistoryBackfill::textCandidates(const MailFolder &folder, Date cutoff) const
{
    // Gmail's archive of all mail holds the inbox and sent mail too: their
    // text comes through those folders.
    QSet<QString> elsewhere;
    if (folder.role == MailFolder::Role::archive && folder.isGmailArchive())
        for (const MailFolder &f : m_ground.directory.accountFolders(folder.accountID()))
            if (f.role == MailFolder::Role::inbox || f.role == MailFolder::Role::sent)
                for (const StoredMessages::Slot s : m_ground.messages.inFolder(f.id()))
                    if (const auto &mid = m_ground.messages.at(s)->messageID)
                        elsewhere.insert(*mid);

    QList<MailMessage> out;
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(folder.id())) {
        const MailMessage &m = m_ground.messages.at(s);
        if (!m->uid || m->isBodyLoaded || m->date < cutoff || m_textSettled.contains(m.id()))
            continue;
        // A message without a Message-ID cannot be matched to its copy in the other folders, so it
        // stays a candidate here.
        if (m->messageID && m->messageID->isIn(elsewhere))
            continue;
        out.append(m);
    }
    // Newest first, so recent mail gets its text before older mail when the list is cut to a
    // lookahead and then a batch.
    std::stable_sort(out.begin(), out.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    return out;
}

// Between two and six seconds the size stays as it is. Slow answers take 20 to 10, 5 and then 2,
// where it stops, as sizes below 4 go straight to the minimum; quick ones take 2 to 4, 8, 16 and
// then 20, not 32.
int HistoryBackfill::batchAfter(int size, std::chrono::nanoseconds took)
{
    // The batch follows the server's pace.
    if (took > std::chrono::seconds(6))
        return size < 4 ? historyBatchLeast : size / 2;
    if (took < std::chrono::seconds(2))
        return std::min(size * 2, historyBatchMost);
    return size;
}

QCoro::Task<bool> HistoryBackfill::fetchText(QList<MailMessage> candidates, MailFolder folder)
{
    const std::shared_ptr<MailSession> session = m_ground.directory.session(folder.accountID());
    if (!session)
        co_return false;
    const std::weak_ptr<HistoryBackfill *> alive = m_alive;
    const QList<MailMessage> looked = candidates.mid(0, historyTextLookahead);

    QSet<QString> withBodies;
    if (m_cache) {
        MailCache *cache = m_cache;
        // The query runs on a pool thread, so it captures the cache pointer and its own copy of
        // the list and never touches this object.
        auto ask = [cache, looked] { return cache->idsWithBodies(looked); };
        QFuture<QSet<QString>> future = QtConcurrent::run(m_cacheWork, std::move(ask));
        withBodies = co_await future;
        if (alive.expired())
            co_return false;
    }
    m_textSettled.unite(withBodies);

    const int size = m_textBatches.value(folder.id(), historyBatchMost);
    QList<MailMessage> batch;
    for (const MailMessage &m : looked) {
        if (batch.size() >= size)
            break;
        if (!withBodies.contains(m.id()))
            batch.append(m);
    }
    // Everything looked at was already stored. That is still progress: those ids are now settled
    // and drop out of the next step's candidates. With 450 stored messages, three steps look at
    // 200, 200 and 50 without asking the server.
    if (batch.isEmpty())
        co_return true;

    MailSession::UIDs uids;
    for (const MailMessage &m : std::as_const(batch))
        if (m->uid)
            uids.append(*m->uid);
    // The clock starts after the database lookup, so only the server's time steers the batch size.
    // A fetch that throws leaves both the size and the batch's unsettled ids as they were, so the
    // same messages can be tried again.
    const auto started = ContinuousClock::now();
    std::map<quint32, RemoteBody> bodies;
    try {
        bodies = co_await session->prefetchBodies(uids, folder.path, historyPartLimit);
    } catch (const std::exception &error) {
        qCInfo(lcMail) << "history: text of" << priv(folder.title()) << ":" << describeMailError(error);
        co_return false;
    }
    if (alive.expired())
        co_return false;

    m_textBatches.insert(folder.id(), batchAfter(size, ContinuousClock::now() - started));

    for (const MailMessage &m : std::as_const(batch)) {
        // Settled even when the server returned no body for it; otherwise the same message would
        // head the candidates in every step and hold up the older ones.
        m_textSettled.insert(m.id());
        if (!m->uid)
            continue;
        const auto body = bodies.find(*m->uid);
        if (body != bodies.end())
            m_bodies.cacheBody(body->second, m);
    }
    co_return true;
}

QCoro::Task<bool> HistoryBackfill::step()
{
    // Asleep or on a network that costs: nothing.
    if (m_watches.isAway() || (m_hooks.isNetworkCostly && m_hooks.isNetworkCostly()))
        co_return false;
    const auto cutoffNow = cutoff(m_ground.tuning.clock.now());
    if (!cutoffNow)
        co_return false;
    // The user chose a history (else mail as listed, with text only where cheap).
    const StorePreferences *preferences = m_ground.directory.preferences();
    const bool chosen = preferences && preferences->defaults().contains(QStringLiteral("mailHistory"));
    const std::weak_ptr<HistoryBackfill *> alive = m_alive;
    bool worked = false;

    // Held as a local copy because the loop body awaits, and the directory's accounts may change
    // meanwhile.
    const QList<MailAccount> accountsNow = m_ground.directory.accounts();
    for (const MailAccount &a : accountsNow) {
        if (alive.expired())
            co_return worked;
        if (!isReady(a.id))
            continue;
        const MailProvider provider = MailProvider::of(a);
        // Yahoo and AOL accounts get their text fetched only when the history setting is actually
        // stored; for other providers the default is enough.
        const bool wantsText = chosen || (provider != MailProvider::yahoo && provider != MailProvider::aol);

        enum class Work { none, reload, older, previews, text };
        Work work = Work::none;
        std::optional<MailFolder> target;
        QList<MailMessage> candidates;
        for (const MailFolder &f : folders(a.id)) {
            // The order of the checks is the order of work: a folder must be listed before its
            // depth can be judged, and older pages come before owed previews and text. Candidates
            // are gathered even when older mail is needed, because that case fetches text too.
            if (!m_ground.state.loadedFolders().contains(f.id())) {
                work = Work::reload;
            } else {
                const bool older = needsOlder(f.id(), *cutoffNow);
                candidates = wantsText ? textCandidates(f, *cutoffNow) : QList<MailMessage>();
                if (older)
                    work = Work::older;
                else if (m_older.owesPreviews(f.id()))
                    work = Work::previews;
                else if (!candidates.isEmpty())
                    work = Work::text;
            }
            if (work != Work::none) {
                // A copy, since the list being walked is a temporary that ends with the loop while
                // the target is used across awaits.
                target = f;
                break;
            }
        }
        if (work == Work::none)
            continue;
        worked = true;

        const QString folderID = target->id();
        if (const auto rest = m_rests.constFind(folderID); rest != m_rests.constEnd() && *rest > ContinuousClock::now())
            continue;
        if (m_ground.underway.isUnderway(folderID))
            continue;
        if (const std::shared_ptr<MailSession> session = m_ground.directory.session(a.id)) {
            const bool throttled = co_await session->isThrottled();
            if (alive.expired())
                co_return worked;
            if (throttled)
                continue;
        }

        bool succeeded = false;
        switch (work) {
        case Work::reload:
            succeeded = co_await m_reloads.reload(folderID, true);
            break;
        case Work::older: {
            const bool got = co_await m_older.loadOlder(folderID, historyOlderPage, true);
            if (alive.expired())
                co_return worked;
            // Nothing got: either the folder's bottom or a failure, which
            // rests the folder.
            succeeded = got || m_ground.state.olderBottomReached(folderID)
                || qsizetype(m_ground.messages.inFolder(folderID).size()) >= m_ground.state.totals().value(folderID, 0);
            // These candidates were collected before the page was loaded, so messages the page
            // brought in are first considered in the next step. A failed text fetch rests the
            // folder even though the page arrived.
            if (succeeded && !candidates.isEmpty())
                succeeded = co_await fetchText(candidates, *target);
            break;
        }
        case Work::previews:
            // The walk is done: the previews its pages owe, a page's worth a step.
            co_await m_older.loadOwedPreviews(folderID, historyOlderPage);
            if (alive.expired())
                co_return worked;
            succeeded = true;
            break;
        case Work::text:
            succeeded = co_await fetchText(candidates, *target);
            break;
        case Work::none:
            break;
        }
        if (alive.expired())
            co_return worked;
        // A rest that has run out stays in the map until a success removes it or another failure
        // replaces it with a later time.
        if (succeeded)
            m_rests.remove(folderID);
        else
            m_rests.insert(folderID, ContinuousClock::now() + m_ground.tuning.historyRetry);
    }
    co_return worked;
}

QCoro::Task<void> HistoryBackfill::prune(Date now)
{
    // With "all" the cutoff is the distant past, so no message is too old and the walk is skipped.
    // The cutoff is fixed here for the whole prune, however long the stretches take.
    const auto cutoffNow = cutoff(now);
    if (!cutoffNow || *cutoffNow <= Date::distantPast() || !m_cache)
        co_return;
    // A stretch of the table per turn of the event loop: the whole walk
    // holds the GUI thread for about 200 ms at a million messages. A table
    // changed between stretches may have a message looked at twice or not
    // at all, which the next prune makes good. Each stretch's ids go to the
    // cache before the next is walked, and its writes are waited for: the
    // ids of every old message at once are tens of megabytes at a million.
    const std::weak_ptr<HistoryBackfill *> alive = m_alive;
    MailCache *cache = m_cache;
    // Bodies saved within the last week stay: the user may just have read them.
    const Date savedBefore = now.addingSeconds(-bodiesKeptAfterSave);
    // With 100000 slots the stretches start at 0, 32768, 65536 and 98304, the last one being cut
    // short by the end slot. That end is read again each time, because messages may be added or
    // removed while the coroutine is suspended.
    for (StoredMessages::Slot from = 0; from < m_ground.messages.endSlot(); from += pruneStretch) {
        if (from > 0) {
            co_await napOn(ClockKind::Continuous, std::chrono::milliseconds(0));
            if (alive.expired())
                co_return;
        }
        QStringList ids;
        const StoredMessages::Slot to = std::min(m_ground.messages.endSlot(), from + pruneStretch);
        for (StoredMessages::Slot slot = from; slot < to; ++slot) {
            // Slots can be empty, so each is checked before its message is read.
            if (!m_ground.messages.isLive(slot))
                continue;
            const MailMessage &m = m_ground.messages.at(slot);
            if (m->uid && m->date < *cutoffNow && !m_list.selection().contains(m.id()))
                ids.append(m.id());
        }
        if (ids.isEmpty())
            continue;
        auto prune = [cache, ids = std::move(ids), savedBefore] { cache->pruneBodies(ids, savedBefore); };
        QFuture<void> future = QtConcurrent::run(m_cacheWork, std::move(prune));
        co_await future;
        if (alive.expired())
            co_return;
        co_await cache->flush();
        if (alive.expired())
            co_return;
    }
}

} // namespace qb
