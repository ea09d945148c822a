#include "mail/store/ServerCounts.h"

#include "mail/store/BackgroundTasks.h"

#include "mail/model/MailErrors.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/ListState.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "mail/settings/StorePreferences.h"

#include <algorithm>

namespace qb {

ServerCounts::ServerCounts(MessageCommits &changes, const StoreGround &ground, const ListState &list,
                           CountsLocalWork local, KeywordLabels &keywords, InboxWatches &watches)
    : m_changes(changes), m_ground(ground), m_list(list), m_flags(local.flags), m_unsyncedReads(local.unsyncedReads),
      m_unlanded(local.unlanded), m_keywords(keywords), m_watches(watches), m_alive(std::make_shared<ServerCounts *>(this))
{
}

bool ServerCounts::totalsShown() const
{
    const StorePreferences *preferences = m_ground.directory.preferences();
    return preferences && preferences->sidebarShowsTotals();
}

bool ServerCounts::smartInboxOn() const
{
    const StorePreferences *preferences = m_ground.directory.preferences();
    return preferences && preferences->smartInbox();
}

ServerCounts::~ServerCounts() = default;

QCoro::Task<void> ServerCounts::refreshCounts(QString accountID, std::optional<QStringList> folderIDs,
                                              QSet<QString> including)
{
    const auto now = ContinuousClock::now();
    QStringList ids;
    if (folderIDs)
        ids = *folderIDs;
    else
        for (const MailFolder &f : m_ground.directory.folderIndex().folders())
            if (f.accountID() == accountID)
                ids.append(f.id());
    QStringList stale;
    for (const QString &id : std::as_const(ids)) {
        const auto at = m_countedAt.constFind(id);
        if (at == m_countedAt.constEnd() || now - *at >= m_ground.tuning.countFreshness)
            stale.append(id);
    }
    const qsizetype skipped = ids.size() - stale.size();
    if (skipped > 0)
        if (const auto session = m_ground.directory.session(accountID))
            if (const auto usage = session->usage())
                usage->count(QStringLiteral("statuses_skipped"), skipped);
    if (!stale.isEmpty())
        co_await askFolderCounts(accountID, stale, including);
}

QCoro::Task<void> ServerCounts::askFolderCounts(QString accountID, std::optional<QStringList> folderIDs,
                                                QSet<QString> including)
{
    const std::shared_ptr<MailSession> session = m_ground.directory.session(accountID);
    if (!session)
        co_return;
    const bool showsTotals = totalsShown();
    QList<MailFolder> candidates;
    if (folderIDs) {
        for (const QString &id : *folderIDs)
            if (const MailFolder *f = m_ground.directory.folderIndex().byID(id))
                candidates.append(*f);
    } else {
        for (const MailFolder &f : m_ground.directory.folderIndex().folders())
            if (f.accountID() == accountID)
                candidates.append(f);
    }
    // Sent and Archive are counted only when the sidebar shows totals or
    // the caller names them.
    QList<MailFolder> kept;
    for (const MailFolder &f : std::as_const(candidates))
        if (showsTotals || including.contains(f.id())
            || (f.role != MailFolder::Role::sent && f.role != MailFolder::Role::archive))
            kept.append(f);
    if (kept.isEmpty())
        co_return;
    QList<qint64> landedBefore;
    QStringList paths;
    const Date askedAt = Date::now();
    const auto stamp = ContinuousClock::now();
    for (const MailFolder &f : std::as_const(kept)) {
        landedBefore.append(m_ground.underway.landed(f.id()));
        m_countedAt.insert(f.id(), stamp);
        paths.append(f.path);
    }

    const std::weak_ptr<ServerCounts *> alive = m_alive;
    std::map<QString, FolderCounts> answer;
    try {
        answer = co_await session->counts(paths);
    } catch (...) {
        // Dropped: the stamps keep the folders from being asked again at once.
        co_return;
    }
    if (alive.expired() || answer.empty())
        co_return;

    // Folders whose read or star state the server may not show yet keep
    // their older counts.
    QSet<QString> unsure = flagDoubtFolders();
    for (const QString &id : m_unsyncedReads)
        if (const MailMessage *m = m_ground.messages.find(id))
            unsure.insert((*m)->folderID);

    for (qsizetype i = 0; i < kept.size(); ++i) {
        const MailFolder &f = kept.at(i);
        const auto counts = answer.find(f.path);
        if (counts == answer.end())
            continue;
        if (m_ground.underway.isUnderway(f.id()) || unsure.contains(f.id()))
            continue;
        if (m_ground.underway.landed(f.id()) != landedBefore.at(i))
            continue;   // a change landed while the question was out
        CountedFolder entry;
        entry.server = counts->second;
        entry.askedAt = askedAt;
        for (const StoredMessages::Slot s : m_ground.messages.inFolder(f.id())) {
            const MailMessage &m = m_ground.messages.at(s);
            // Moved in here, and not on the server yet: its count lacks it.
            if (!m->uid && m.id().isIn(m_unlanded))
                continue;
            entry.covered.insert(m.id());
            if (m->isUnread)
                ++entry.coveredUnread;
        }
        // Moved away or deleted here and still on the server: its count holds it.
        for (const QString &id : m_unlanded)
            if (QStringView(id).left(id.lastIndexOf(QLatin1Char('|'))) == f.id()) {
                const MailMessage *m = m_ground.messages.find(id);
                if (!m || (*m)->folderID != f.id())
                    entry.covered.insert(id);
            }
        const QHash<QString, CountedFolder> &known = m_ground.state.folderCounts();
        const auto old = known.constFind(f.id());
        if (old == known.constEnd() || *old != entry)
            m_ground.state.setCount(f.id(), entry);
        if (f.role == MailFolder::Role::inbox && entry.coveredUnread < entry.server.unread) {
            const MailFolder inbox = f;
            const qint64 unread = entry.server.unread;
            m_ground.background.keep(TaskHandle::spawn([alive, inbox, unread](CancellationToken) -> QCoro::Task<void> {
                if (ServerCounts *self = liveOwner(alive))
                    co_await self->takeInUnread(inbox, unread);
            }));
        }
    }
}

QCoro::Task<void> ServerCounts::refreshInboxCounts(QString accountID)
{
    const std::weak_ptr<ServerCounts *> alive = m_alive;
    if (const MailFolder *inbox = m_ground.directory.folderIndex().byRole(MailFolder::Role::inbox, accountID)) {
        std::optional<QStringList> first = QStringList{inbox->id()};
        co_await refreshCounts(accountID, first);
        if (alive.expired())
            co_return;
    }
    std::optional<QStringList> rest;
    if (m_ground.directory.hasAccount(accountID))
        rest = foldersToCount(accountID, ContinuousClock::now());
    co_await refreshCounts(accountID, rest);
}

std::optional<QStringList> ServerCounts::foldersToCount(const QString &accountID,
                                                        ContinuousClock::time_point now) const
{
    // Every folder, every half hour on a tight request budget, else every quarter.
    const auto interval
        = std::chrono::seconds(AccountSessions::requestBudget(m_ground.directory.account(accountID)) == 30 ? 1800 : 900);
    if (m_watches.fullCountDue(accountID, now, interval))
        return std::nullopt;
    QStringList out;
    if (const MailFolder *inbox = m_ground.directory.folderIndex().byRole(MailFolder::Role::inbox, accountID))
        out.append(inbox->id());
    for (const QString &id : m_list.shownFolders()) {
        const MailFolder *f = m_ground.directory.folderIndex().byID(id);
        if (f && f->accountID() == accountID && !out.contains(id))
            out.append(id);
    }
    return out;
}

QSet<QString> ServerCounts::flagDoubtFolders() const
{
    const auto now = ContinuousClock::now();
    const QHash<QString, RecentFlagWrite> &writes = m_flags.recent();
    QSet<QString> out;
    for (auto it = writes.cbegin(); it != writes.cend(); ++it)
        if (it->until > now)
            if (const MailMessage *m = m_ground.messages.find(it.key()))
                out.insert((*m)->folderID);
    return out;
}

bool ServerCounts::countsDisagree(const QString &folderID) const
{
    const MailFolder *f = m_ground.directory.folderIndex().byID(folderID);
    if (!f || f->role == MailFolder::Role::inbox)
        return false;
    const QHash<QString, CountedFolder> &counts = m_ground.state.folderCounts();
    const QHash<QString, qint64> &totals = m_ground.state.totals();
    const auto counted = counts.constFind(folderID);
    const auto listed = totals.constFind(folderID);
    return counted != counts.constEnd() && listed != totals.constEnd() && counted->server.total != *listed;
}

QCoro::Task<void> ServerCounts::takeInUnread(MailFolder folder, qint64 serverUnread)
{
    constexpr int limit = 500;
    if (serverUnread > limit || m_takingInUnread.contains(folder.id()))
        co_return;
    const std::shared_ptr<MailSession> session = m_ground.directory.session(folder.accountID());
    if (!session || !m_ground.state.loadedFolders().contains(folder.id()))
        co_return;
    // The same count asked about lately is not asked again.
    const Date now = m_ground.tuning.clock.now();
    if (const auto asked = m_unreadAsked.constFind(folder.id()); asked != m_unreadAsked.constEnd()
        && asked->unread == serverUnread && now.secondsSince(asked->at) < double(m_ground.tuning.sameUnreadAskedAfter.count()))
        co_return;
    m_takingInUnread.insert(folder.id());
    m_unreadAsked.insert(folder.id(), UnreadAsked{serverUnread, now});
    MailSession::UIDs known;
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(folder.id()))
        if (const auto uid = m_ground.messages.at(s)->uid)
            known.append(*uid);

    const std::weak_ptr<ServerCounts *> alive = m_alive;
    std::optional<QList<RemoteMessage>> answer;
    try {
        answer = co_await session->unreadMessages(folder.path, known, limit);
    } catch (const std::exception &e) {
        if (!alive.expired()) {
            qCInfo(lcMail).noquote() << QStringLiteral("unread: %1 not asked: %2").arg(folder.title(), describeMailError(e));
            m_takingInUnread.remove(folder.id());
        }
        co_return;
    }
    if (alive.expired())
        co_return;
    // Stored ids as they are now: a listing may have brought some meanwhile.
    // Sorted once their list header fields come (askTraits below), as an
    // older page's are: not counted in Primary meanwhile.
    const bool owesFields = folder.role == MailFolder::Role::inbox && smartInboxOn() && session->givesListHeaders();
    QList<MailMessage> fresh;
    QSet<QString> freshIDs;
    for (const RemoteMessage &r : answer.value_or(QList<RemoteMessage>())) {
        MailMessage m = m_flags.applyRecent(listedMessage(r, folder));
        if (owesFields && !m->traits)
            m.update([](MailMessageFields &f) { f.listHeadersRead = false; });
        if (!m_ground.messages.contains(m.id()) && !freshIDs.contains(m.id())) {
            freshIDs.insert(m.id());
            fresh.append(std::move(m));
        }
    }
    if (fresh.isEmpty()) {
        m_takingInUnread.remove(folder.id());
        co_return;
    }
    qCInfo(lcMail).noquote() << QStringLiteral("unread: %1 unread messages below %2's pages listed")
                                    .arg(fresh.size())
                                    .arg(folder.title());
    commitArrived(m_changes, m_list, fresh);
    const QList<RemoteMessage> headers = answer.value_or(QList<RemoteMessage>());
    if (m_keywords.folders().contains(folder.id()))
        co_await m_keywords.write(m_keywords.takeListing(headers, fresh, folder, true), folder);
    if (alive.expired())
        co_return;
    if (smartInboxOn())
        m_ground.background.keep(TaskHandle::spawn([alive, folder](CancellationToken) -> QCoro::Task<void> {
            if (ServerCounts *self = liveOwner(alive))
                co_await self->askTraits(folder);
        }));
    if (FoundFollowing *const following = m_following)
        co_await following->followFound(fresh, folder);
    if (alive.expired())
        co_return;
    m_takingInUnread.remove(folder.id());
}

namespace {

// The most owed messages one question names (the first, the newest, sooner
// in; the later ones in fewer round trips), and the failed questions a
// message's owed fields are given before it is sorted from what is known.
constexpr qsizetype owedFirstBatch = 500;
constexpr qsizetype owedBatch = 2000;
constexpr int owedTries = 3;

} // namespace

bool fieldsOwed(const MailMessage &message)
{
    return message->listHeadersRead == false && !message->traits;
}

QCoro::Task<void> ServerCounts::askTraits(MailFolder folder)
{
    if (!smartInboxOn() || folder.role != MailFolder::Role::inbox)
        co_return;
    if (const auto session = m_ground.directory.session(folder.accountID()); session && !session->givesListHeaders()) {
        QStringList owed;
        for (const StoredMessages::Slot s : m_ground.messages.inFolder(folder.id()))
            if (fieldsOwed(m_ground.messages.at(s)))
                owed.append(m_ground.messages.at(s).id());
        settleOwed(owed);
        co_return;
    }
    // One asker per folder: what a call meanwhile would ask, the running
    // one finds in its next round.
    if (m_askingTraits.contains(folder.id()))
        co_return;
    m_askingTraits.insert(folder.id());
    const std::weak_ptr<ServerCounts *> alive = m_alive;
    struct Done {
        std::weak_ptr<ServerCounts *> alive;
        QString folderID;
        ~Done()
        {
            if (ServerCounts *self = liveOwner(alive))
                self->m_askingTraits.remove(folderID);
        }
    } done{alive, folder.id()};
    struct Dated {
        Date date;
        StoredMessages::Slot slot;
    };
    const auto newestFirst = [](const Dated &a, const Dated &b) { return a.date > b.date; };
    bool withOthers = true;
    for (;;) {
        // Behind an older page that goes on at once (the walk down a folder):
        // it asks on the same connection, and the page asks again once it is
        // stored. The fields wait for a pause in the walk, or its end.
        co_await sleepFor(std::chrono::milliseconds(0));
        if (alive.expired() || m_ground.state.loadingOlder().contains(folder.id()))
            co_return;
        // Each round walks the folder: its places and dates only, no copy
        // of a message (ten thousand held across the question, and let go
        // after it, cost more than the walk).
        std::vector<Dated> owed;
        std::vector<Dated> unknown;
        for (const StoredMessages::Slot s : m_ground.messages.inFolder(folder.id())) {
            const MailMessage &m = m_ground.messages.at(s);
            if (!m->traits && m->uid && !m.id().isIn(m_traitsAsked))
                (fieldsOwed(m) ? owed : unknown).push_back({m->date, s});
        }
        // The newest batch only: at a hundred thousand owed a whole sort each round would cost.
        const std::size_t batch = std::min(owed.size(), std::size_t(withOthers ? owedFirstBatch : owedBatch));
        std::partial_sort(owed.begin(), owed.begin() + qsizetype(batch), owed.end(), newestFirst);
        QStringList ids;
        ids.reserve(qsizetype(batch));
        for (std::size_t i = 0; i < batch; ++i)
            ids.append(m_ground.messages.at(owed[i].slot).id());
        if (std::exchange(withOthers, false)) {
            std::stable_sort(unknown.begin(), unknown.end(), newestFirst);
            for (std::size_t i = 0; i < unknown.size() && i < 300; ++i)
                ids.append(m_ground.messages.at(unknown[i].slot).id());
        }
        if (ids.isEmpty())
            co_return;
        // A failed question is asked again by a later call, not at once.
        const bool answered = co_await askListHeaders(ids);
        if (alive.expired() || !answered)
            co_return;
    }
}

QCoro::Task<bool> ServerCounts::askListHeaders(QStringList ids)
{
    // One question per folder; the messages asked are not asked again.
    QHash<QString, QList<QPair<QString, quint32>>> byFolder;
    QStringList order;
    for (const QString &id : std::as_const(ids)) {
        const MailMessage *m = m_ground.messages.find(id);
        if (!m || !(*m)->uid)
            continue;
        m_traitsAsked.insert(id);
        if (!byFolder.contains((*m)->folderID))
            order.append((*m)->folderID);
        byFolder[(*m)->folderID].append({id, *(*m)->uid});
    }
    const std::weak_ptr<ServerCounts *> alive = m_alive;
    bool answeredAll = true;
    for (const QString &folderID : std::as_const(order)) {
        const MailFolder *known = m_ground.directory.folderIndex().byID(folderID);
        if (!known)
            continue;
        const MailFolder found = *known;
        const auto session = m_ground.directory.session(found.accountID());
        if (!session)
            continue;
        MailSession::UIDs uids;
        for (const auto &[id, uid] : byFolder.value(folderID))
            uids.append(uid);
        std::map<quint32, ListHeaders> answer;
        std::exception_ptr failure;
        try {
            answer = co_await session->listHeaders(uids, found.path);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Asked again by a later call: history is listed without these
            // fields, so no message may stay without them for good. A server
            // that refuses them for good is not asked again. A message held
            // out of the lists until they come is sorted from what is known
            // after a few failures rather than held for good.
            if (alive.expired())
                co_return false;
            answeredAll = false;
            store::withFailure(failure, [](const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("list headers: %1").arg(describeMailError(e));
            });
            const bool again = session->givesListHeaders();
            QStringList settled;
            for (const auto &[id, uid] : byFolder.value(folderID)) {
                const MailMessage *m = m_ground.messages.find(id);
                if (!m || !fieldsOwed(*m)) {
                    if (again)
                        m_traitsAsked.remove(id);
                } else if (again && ++m_owedFailures[id] < owedTries) {
                    m_traitsAsked.remove(id);
                } else {
                    m_owedFailures.remove(id);
                    settled.append(id);
                }
            }
            settleOwed(settled);
            continue;
        }
        if (alive.expired())
            co_return false;
        // An owed message the answer says nothing of counts as read with
        // empty traits, as when it is opened: it is not held for good.
        QList<QPair<QString, ListHeaders>> updates;
        for (const auto &[id, uid] : byFolder.value(folderID)) {
            const MailMessage *m = m_ground.messages.find(id);
            if (!m)
                continue;
            m_owedFailures.remove(id);
            if (const auto headers = answer.find(uid); headers != answer.end())
                updates.append({id, headers->second});
            else if (fieldsOwed(*m))
                updates.append({id, ListHeaders()});
        }
        if (!updates.isEmpty())
            takeListHeaders(updates);
    }
    co_return answeredAll;
}

void ServerCounts::settleOwed(const QStringList &ids)
{
    QList<StoredMessages::Slot> owedSlots;
    for (const QString &id : ids)
        if (const auto slot = m_ground.messages.slotOf(id); slot && fieldsOwed(m_ground.messages.at(*slot)))
            owedSlots.append(*slot);
    if (owedSlots.isEmpty())
        return;
    qCInfo(lcMail).noquote() << QStringLiteral("list headers: %1 messages sorted without them").arg(owedSlots.size());
    store::ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.quietly = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const StoredMessages::Slot slot : std::as_const(owedSlots))
            table.update(slot, [](MailMessageFields &f) { f.listHeadersRead.reset(); });
    });
}

void ServerCounts::takeListHeaders(const QList<QPair<QString, ListHeaders>> &headers)
{
    QList<QPair<StoredMessages::Slot, ListHeaders>> updates;
    for (const auto &[id, found] : headers)
        if (const auto slot = m_ground.messages.slotOf(id))
            updates.append({*slot, found});
    if (updates.isEmpty())
        return;
    store::ChangeHints hints;
    hints.keepsMessageIndex = true;
    hints.quietly = true;
    m_changes.changeMessages(hints, [&](StoredMessages &table) {
        for (const auto &[slot, found] : std::as_const(updates))
            table.update(slot, [&](MailMessageFields &f) {
                f.traits = found.traits;
                if (found.unsubscribe)
                    f.unsubscribe = found.unsubscribe;
                f.listHeadersRead = true;
            });
    });
}

} // namespace qb
