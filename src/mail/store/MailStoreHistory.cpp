#include "mail/store/MailStore.h"

#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

constexpr double day = 86400;
constexpr qsizetype historyCeiling = 10000;   // stored messages past which a folder is not backfilled
constexpr int olderPage = 100;
constexpr qsizetype textLookahead = 200;
constexpr int textBatchMost = 20;
constexpr int textBatchLeast = 2;
constexpr qint64 partLimit = 2000000;
constexpr double bodiesKeptAfterSave = 7 * day;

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
    if (choice == QLatin1String("all"))
        return -1;   // the distant past
    return std::nullopt;
}

} // namespace

std::optional<Date> MailStore::historyCutoff(Date now) const
{
    if (!m_preferences)
        return std::nullopt;
    const auto days = historyDays(m_preferences->mailHistory());
    if (!days)
        return std::nullopt;
    if (*days < 0)
        return Date::distantPast();
    return now.addingSeconds(-*days * day);
}

void MailStore::startHistory()
{
    m_historyTask.cancel();
    m_historyTask = TaskHandle();
    m_historyRests.clear();
    if (!historyCutoff(Date::now()))
        return;
    QPointer<MailStore> self(this);
    m_historyTask = TaskHandle::spawn([self](CancellationToken token) -> QCoro::Task<void> {
        co_await historyLoop(self, token);
    });
}

QCoro::Task<void> MailStore::historyLoop(QPointer<MailStore> self, CancellationToken token)
{
    std::optional<ContinuousClock::time_point> lastPrune;
    std::chrono::milliseconds wait = self ? self->tuning().backfillPause : std::chrono::milliseconds(30000);
    while (!token.isCancelled()) {
        try {
            co_await sleepOn(ClockKind::Continuous, wait, token);
        } catch (...) {
        }
        if (token.isCancelled() || !self)
            co_return;
        const bool worked = co_await self->backfillStep();
        if (!self)
            co_return;
        wait = worked ? self->tuning().backfillPause : self->tuning().backfillRest;
        const auto now = ContinuousClock::now();
        if (!lastPrune || now - *lastPrune > std::chrono::hours(1)) {
            lastPrune = now;
            co_await self->pruneHistory(Date::now());
        }
    }
}

QList<MailFolder> MailStore::historyFolders(const QString &accountID) const
{
    QList<MailFolder> out;
    for (const MailFolder::Role role : {MailFolder::Role::inbox, MailFolder::Role::sent, MailFolder::Role::archive})
        if (const auto f = roleFolder(role, accountID))
            out.append(*f);
    return out;
}

std::optional<quint32> MailStore::oldestLoadedUID(const QString &folderID) const
{
    // The window's edge: messages kept in view for another reason (unread,
    // starred, pinned, selected) may lie far below it.
    const QSet<QString> pins(m_pins.cbegin(), m_pins.cend());
    std::optional<quint32> windowLowest;
    std::optional<quint32> lowest;
    for (const Slot s : m_messages.inFolder(folderID)) {
        const MailMessage &m = m_messages.at(s);
        if (!m->uid)
            continue;
        if (!lowest || *m->uid < *lowest)
            lowest = m->uid;
        if (m->isUnread || m->isFlagged || m_selection.contains(m.id()) || pins.contains(messageKey(m)))
            continue;
        if (!windowLowest || *m->uid < *windowLowest)
            windowLowest = m->uid;
    }
    return windowLowest ? windowLowest : lowest;
}

bool MailStore::needsOlderHistory(const QString &folderID, Date cutoff) const
{
    const qsizetype stored = qsizetype(m_messages.inFolder(folderID).size());
    if (stored >= m_totals.value(folderID, 0) || stored >= historyCeiling)
        return false;
    const auto uid = oldestLoadedUID(folderID);
    if (!uid)
        return false;
    for (const Slot s : m_messages.inFolder(folderID)) {
        const MailMessage &m = m_messages.at(s);
        if (m->uid == uid)
            return m->date > cutoff;
    }
    return false;
}

QList<MailMessage> MailStore::historyTextCandidates(const MailFolder &folder, Date cutoff) const
{
    // Gmail's archive of all mail holds the inbox and sent mail too: their
    // text comes through those folders.
    QSet<QString> elsewhere;
    if (folder.role == MailFolder::Role::archive && folder.isGmailArchive())
        for (const MailFolder &f : accountFolders(folder.accountID()))
            if (f.role == MailFolder::Role::inbox || f.role == MailFolder::Role::sent)
                for (const Slot s : m_messages.inFolder(f.id()))
                    if (const auto &mid = m_messages.at(s)->messageID)
                        elsewhere.insert(*mid);

    QList<MailMessage> out;
    for (const Slot s : m_messages.inFolder(folder.id())) {
        const MailMessage &m = m_messages.at(s);
        if (!m->uid || m->isBodyLoaded || m->date < cutoff || m_historyTextSettled.contains(m.id()))
            continue;
        if (m->messageID && elsewhere.contains(*m->messageID))
            continue;
        out.append(m);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
    return out;
}

int MailStore::historyBatchAfter(int size, std::chrono::nanoseconds took)
{
    // The batch follows the server's pace.
    if (took > std::chrono::seconds(6))
        return size < 4 ? textBatchLeast : size / 2;
    if (took < std::chrono::seconds(2))
        return std::min(size * 2, textBatchMost);
    return size;
}

QCoro::Task<bool> MailStore::fetchHistoryText(QList<MailMessage> candidates, MailFolder folder)
{
    const std::shared_ptr<MailSession> session = m_sessions.session(folder.accountID());
    if (!session)
        co_return false;
    QPointer<MailStore> self(this);
    const QList<MailMessage> looked = candidates.mid(0, textLookahead);

    QSet<QString> withBodies;
    if (m_cache) {
        MailCache *cache = m_cache;
        auto ask = [cache, looked] { return cache->idsWithBodies(looked); };
        QFuture<QSet<QString>> future = QtConcurrent::run(&m_cacheWork, std::move(ask));
        withBodies = co_await future;
        if (!self)
            co_return false;
    }
    m_historyTextSettled.unite(withBodies);

    const int size = m_historyTextBatches.value(folder.id(), textBatchMost);
    QList<MailMessage> batch;
    for (const MailMessage &m : looked) {
        if (batch.size() >= size)
            break;
        if (!withBodies.contains(m.id()))
            batch.append(m);
    }
    if (batch.isEmpty())
        co_return true;

    MailSession::UIDs uids;
    for (const MailMessage &m : std::as_const(batch))
        if (m->uid)
            uids.append(*m->uid);
    const auto started = ContinuousClock::now();
    std::map<quint32, RemoteBody> bodies;
    try {
        bodies = co_await session->prefetchBodies(uids, folder.path, partLimit);
    } catch (const std::exception &error) {
        qCInfo(lcMail) << "history: text of" << priv(folder.title()) << ":" << describeMailError(error);
        co_return false;
    }
    if (!self)
        co_return false;

    m_historyTextBatches.insert(folder.id(), historyBatchAfter(size, ContinuousClock::now() - started));

    for (const MailMessage &m : std::as_const(batch)) {
        m_historyTextSettled.insert(m.id());
        if (!m->uid)
            continue;
        const auto body = bodies.find(*m->uid);
        if (body != bodies.end())
            m_bodies.cacheBody(body->second, m);
    }
    co_return true;
}

QCoro::Task<bool> MailStore::backfillStep()
{
    if (m_inboxWatches.isAway() || (m_hooks.isNetworkCostly && m_hooks.isNetworkCostly()))
        co_return false;
    const auto cutoff = historyCutoff(Date::now());
    if (!cutoff)
        co_return false;
    const bool chosen = m_preferences && m_preferences->defaults().contains(QStringLiteral("mailHistory"));
    QPointer<MailStore> self(this);
    bool worked = false;

    const QList<MailAccount> accountsNow = m_accounts;
    for (const MailAccount &a : accountsNow) {
        if (!self)
            co_return worked;
        if (m_preferences && m_preferences->pausedAccounts().contains(a.id))
            continue;
        const auto status = m_status.constFind(a.id);
        if (status == m_status.constEnd() || status->kind != AccountStatus::Kind::ready || isCrowded(a.id))
            continue;
        const MailProvider provider = MailProvider::of(a);
        const bool wantsText = chosen || (provider != MailProvider::yahoo && provider != MailProvider::aol);

        enum class Work { none, reload, older, text };
        Work work = Work::none;
        std::optional<MailFolder> target;
        QList<MailMessage> candidates;
        for (const MailFolder &f : historyFolders(a.id)) {
            if (!m_loadedFolders.contains(f.id())) {
                work = Work::reload;
            } else {
                const bool older = needsOlderHistory(f.id(), *cutoff);
                candidates = wantsText ? historyTextCandidates(f, *cutoff) : QList<MailMessage>();
                if (older)
                    work = Work::older;
                else if (!candidates.isEmpty())
                    work = Work::text;
            }
            if (work != Work::none) {
                target = f;
                break;
            }
        }
        if (work == Work::none)
            continue;
        worked = true;

        const QString folderID = target->id();
        if (const auto rest = m_historyRests.constFind(folderID);
            rest != m_historyRests.constEnd() && *rest > ContinuousClock::now())
            continue;
        if (isUnderway(folderID))
            continue;
        if (const std::shared_ptr<MailSession> session = m_sessions.session(a.id)) {
            const bool throttled = co_await session->isThrottled();
            if (!self)
                co_return worked;
            if (throttled)
                continue;
        }

        bool succeeded = false;
        switch (work) {
        case Work::reload:
            succeeded = co_await reload(folderID, true);
            break;
        case Work::older: {
            const bool got = co_await loadOlder(folderID, olderPage, true);
            if (!self)
                co_return worked;
            // Nothing got: either the folder's bottom (its total is then
            // pinned to what is stored) or a failure, which rests the folder.
            succeeded = got || qsizetype(m_messages.inFolder(folderID).size()) >= m_totals.value(folderID, 0);
            if (succeeded && !candidates.isEmpty())
                succeeded = co_await fetchHistoryText(candidates, *target);
            break;
        }
        case Work::text:
            succeeded = co_await fetchHistoryText(candidates, *target);
            break;
        case Work::none:
            break;
        }
        if (!self)
            co_return worked;
        if (succeeded)
            m_historyRests.remove(folderID);
        else
            m_historyRests.insert(folderID, ContinuousClock::now() + m_tuning.historyRetry);
    }
    co_return worked;
}

QCoro::Task<void> MailStore::pruneHistory(Date now)
{
    const auto cutoff = historyCutoff(now);
    if (!cutoff || *cutoff <= Date::distantPast() || !m_cache)
        co_return;
    QStringList ids;
    m_messages.forEach([&](Slot, const MailMessage &m) {
        if (m->uid && m->date < *cutoff && !m_selection.contains(m.id()))
            ids.append(m.id());
    });
    if (ids.isEmpty())
        co_return;
    // Bodies saved within the last week stay: the user may just have read them.
    MailCache *cache = m_cache;
    const Date savedBefore = now.addingSeconds(-bodiesKeptAfterSave);
    auto prune = [cache, ids, savedBefore] { cache->pruneBodies(ids, savedBefore); };
    QFuture<void> future = QtConcurrent::run(&m_cacheWork, std::move(prune));
    co_await future;
}

} // namespace qb
