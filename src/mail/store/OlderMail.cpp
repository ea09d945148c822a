#include "mail/store/OlderMail.h"
#include "mail/store/BackgroundTasks.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/KeywordLabels.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/StoreFailures.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/Logging.h"

#include <algorithm>
#include <limits>

namespace qb {

namespace {

// The most messages one preview question names.
constexpr int previewBatch = 25;

} // namespace

OlderMail::OlderMail(MessageCommits &changes, const StoreGround &ground, const ListState &list, const BodyLoader &bodies,
                     KeywordLabels &keywords, ServerCounts &counts, ListingSteps &steps)
    : m_changes(changes), m_ground(ground), m_list(list),
      m_bodies(bodies), m_keywords(keywords), m_counts(counts),
      m_steps(steps),
      m_alive(std::make_shared<OlderMail *>(this))
{
}

OlderMail::~OlderMail() = default;

std::optional<quint32> OlderMail::olderPageStart(const QString &folderID) const
{
    // Below the listed window: what the unread catch-up, a search, a pin or
    // a thread took in from further down says nothing of what lies between.
    if (const auto window = m_ground.state.listedWindow(folderID))
        return window->bottom ? std::nullopt : std::optional<quint32>(window->floor);

    // Without one (stored messages not listed yet in this run), the lowest
    // UID of the messages that are read, not starred, not pinned and not
    // selected; failing those, the lowest UID of all.
    std::optional<quint32> window;
    std::optional<quint32> any;
    const QStringList &pins = m_list.pins();
    const QSet<QString> pinned(pins.cbegin(), pins.cend());
    const QSet<QString> &selection = m_list.selection();
    for (const StoredMessages::Slot s : m_ground.messages.inFolder(folderID)) {
        const MailMessage &m = m_ground.messages.at(s);
        if (!m->uid)
            continue;
        any = any ? std::min(*any, *m->uid) : *m->uid;
        if (!m->isUnread && !m->isFlagged && (pinned.isEmpty() || !m.id().isIn(pinned)) && (selection.isEmpty() || !m.id().isIn(selection)))
            window = window ? std::min(*window, *m->uid) : *m->uid;
    }
    std::optional<quint32> start = window ? window : any;
    const auto validity = m_ground.state.uidValidity(folderID);
    // A page whose messages were all stored already moves the start down
    // too, or the same page would be asked for ever.
    if (const auto reached = m_ground.state.olderReached().constFind(folderID); reached != m_ground.state.olderReached().constEnd()) {
        if (validity.value_or(0) == reached->first && start)
            start = std::min(*start, reached->second);
    }
    // Nothing lies below a start the server answered nothing below.
    if (const auto end = m_ground.state.olderEnds().constFind(folderID); end != m_ground.state.olderEnds().constEnd())
        if (validity.value_or(0) == end->first && start && *start <= end->second)
            return std::nullopt;
    return start;
}

QCoro::Task<bool> OlderMail::loadOlder(QString folderID, int limit, bool backfilling)
{
    const auto found = m_ground.directory.folder(folderID);
    if (!found)
        co_return false;
    const MailFolder theFolder = *found;
    const std::shared_ptr<MailSession> session = m_ground.directory.session(theFolder.accountID());
    if (!session || m_ground.state.loadingOlder().contains(folderID))
        co_return false;
    const auto before = olderPageStart(folderID);
    if (!before)
        co_return false;
    const auto validity = m_ground.state.uidValidity(folderID);
    QSet<QString> loading = m_ground.state.loadingOlder();
    loading.insert(folderID);
    m_ground.state.setLoadingOlder(std::move(loading));

    // The Smart Inbox sorts an inbox's mail by its list header fields. A
    // page is stored with what the list shows, and its messages owe them:
    // they are asked after it (askTraits), without holding up the walk's
    // next page, and the Smart Inbox lists such a message nowhere meanwhile.
    const StorePreferences *const preferences = m_ground.directory.preferences();
    const bool sortsByTraits = theFolder.role == MailFolder::Role::inbox && preferences && preferences->smartInbox();
    const bool owesFields = sortsByTraits && session->givesListHeaders();
    const std::weak_ptr<OlderMail *> alive = m_alive;
    std::optional<QList<RemoteMessage>> answer;
    try {
        answer = co_await session->olderMessages(theFolder.path, *before, limit);
    } catch (const std::exception &e) {
        if (alive.expired())
            co_return false;
        if (backfilling)
            qCInfo(lcMail).noquote() << "history:" << priv(theFolder.title()) << ":" << describeMailError(e);
        else
            m_ground.notices.showError(localized("Couldn't load older messages")
                                    + m_ground.directory.accountNameSuffix(theFolder.accountID()),
                                e, theFolder.accountID(), QStringLiteral("loadOlder(_:limit:backfilling:)"));
    }
    if (alive.expired())
        co_return false;

    QList<MailMessage> added;
    KeywordListing keywordChanges;
    bool reachedLower = false;
    if (answer) {
        // A message's id is its folder's and its UID: the UIDs tell a repeat
        // within the page without making every id into text.
        QSet<quint32> newUIDs;
        newUIDs.reserve(answer->size());
        quint32 pageLowest = std::numeric_limits<quint32>::max(), pageHighest = 0;
        for (const RemoteMessage &r : std::as_const(*answer)) {
            pageLowest = std::min(pageLowest, r.uid);
            pageHighest = std::max(pageHighest, r.uid);
        }
        // Of the held UIDs, only those the page could repeat: a walk down
        // ten thousand messages made a set of every one at every page.
        HeldUIDs held(m_ground.messages, folderID, pageLowest, pageHighest);
        std::optional<quint32> lowest;
        // The page's texts go into its messages: what reads the answer
        // after (the label keywords) reads only UIDs and keywords.
        for (RemoteMessage &r : *answer) {
            lowest = lowest ? std::min(*lowest, r.uid) : r.uid;
            if (newUIDs.contains(r.uid))
                continue;
            MailMessage m = listedMessage(std::move(r), theFolder);
            if (m_ground.messages.contains(m.id()))
                continue;
            if (owesFields && !m->traits)
                m.update([](MailMessageFields &f) { f.listHeadersRead = false; });
            // Held already under another id (moved in, its UID just given).
            if (held.holds(m->uid))
                continue;
            newUIDs.insert(r.uid);
            added.append(std::move(m));
        }
        // Where the next page starts: the window reaches down to it.
        reachedLower = lowest && *lowest < *before;
        if (m_ground.state.uidValidity(folderID) == validity) {
            if (auto window = m_ground.state.listedWindow(folderID)) {
                // Unless a listing made the window anew meanwhile.
                if (window->floor == *before) {
                    if (reachedLower)
                        window->floor = *lowest;
                    else
                        window->bottom = true;
                    m_ground.state.setListedWindow(folderID, window);
                }
            } else if (reachedLower) {
                m_ground.state.noteOlderReached(folderID, validity.value_or(0), *lowest);
            } else {
                m_ground.state.noteOlderEnd(folderID, validity.value_or(0), *before);
            }
        }

        if (!backfilling && !added.isEmpty()) {
            // A quick look at the first previews, so the page shows with them.
            MailSession::UIDs uids;
            for (qsizetype i = 0; i < added.size() && i < previewBatch; ++i)
                if (added.at(i)->snippet.isEmpty() && added.at(i)->uid)
                    uids.append(*added.at(i)->uid);
            if (!uids.isEmpty()) {
                try {
                    auto ask = [session, uids, path = theFolder.path]() { return session->previews(uids, path); };
                    const auto previews = co_await withTimeout(QString::fromLatin1(MailOperation::previews),
                                                               std::chrono::seconds(1), std::move(ask));
                    for (MailMessage &m : added)
                        if (const auto p = previews.find(m->uid.value_or(0)); m->uid && p != previews.end())
                            m.update([&](MailMessageFields &f) {
                                f.snippet = p->second.text;
                                f.hasAttachments = p->second.hasAttachments;
                            });
                } catch (...) {
                    // The untimed pass below fills them.
                }
                if (alive.expired())
                    co_return false;
                added.removeIf([&](const MailMessage &m) { return m_ground.messages.contains(m.id()); });
            }
        }
        if (!added.isEmpty()) {
            m_changes.changeMessages({}, [&](StoredMessages &table) {
                for (const MailMessage &m : std::as_const(added))
                    table.append(m);
            });
        }
        if (m_keywords.folders().contains(folderID))
            keywordChanges = m_keywords.takeListing(*answer, added, theFolder, true);
        // An answer with nothing below the start says the folder has nothing
        // older: the end of the list stops asking. The total stays the
        // server's; where none was given the stored count stands for it.
        if (!reachedLower && !m_ground.state.totals().contains(folderID))
            m_ground.state.setTotal(folderID, m_ground.messages.tally(folderID).total);
    }
    QSet<QString> stillLoading = m_ground.state.loadingOlder();
    stillLoading.remove(folderID);
    m_ground.state.setLoadingOlder(std::move(stillLoading));

    if (!keywordChanges.empty()) {
        co_await m_keywords.write(std::move(keywordChanges), theFolder);
        if (alive.expired())
            co_return reachedLower;
    }
    const bool walkEnds = backfilling && answer && !reachedLower;
    if (!backfilling) {
        co_await m_steps.loadPreviewsUntimed(added, theFolder);
        if (alive.expired())
            co_return reachedLower;
    } else if (!added.isEmpty()) {
        // The walk goes on first: what the list shows is in, previews follow.
        QList<CompactText> &owed = m_owedPreviews[folderID];
        for (const MailMessage &m : std::as_const(added))
            if (m->snippet.isEmpty() && !m->isBodyLoaded && m->uid)
                owed.append(m.id());
        if (owed.isEmpty())
            m_owedPreviews.remove(folderID);
    }
    // At the folder's bottom the walk ends: what it owes comes now, first
    // the fields the Smart Inbox sorts the list by, then the previews (on
    // the same connection, side by side they held the sorting up).
    if (walkEnds && (sortsByTraits || owesPreviews(folderID)))
        m_ground.background.keep(TaskHandle::spawn([alive, theFolder, sortsByTraits](CancellationToken) -> QCoro::Task<void> {
            // From the next turn: gathering what thousands of messages owe
            // held up the walk's last page, which is in already.
            co_await sleepFor(std::chrono::milliseconds(0));
            if (OlderMail *const self = liveOwner(alive); self && sortsByTraits)
                co_await self->m_counts.askTraits(theFolder);
            if (OlderMail *const self = liveOwner(alive); self && self->owesPreviews(theFolder.id()))
                co_await self->loadOwedPreviews(theFolder.id(), std::numeric_limits<int>::max());
        }));
    if (!added.isEmpty()) {
        QStringList ids;
        for (const MailMessage &m : std::as_const(added))
            ids.append(m.id());
        co_await m_steps.loadLabels(ids, false);
        if (alive.expired())
            co_return reachedLower;
    }
    if (!added.isEmpty() && !backfilling)
        m_steps.readAhead(theFolder);
    // Asked once the page is done: spawned before its labels, the fields
    // took the connection between the walk's pages, which a walk that goes
    // on at once finds busy (they wait for a pause in the walk or its end).
    if (sortsByTraits && !walkEnds)
        m_ground.background.keep(TaskHandle::spawn([alive, theFolder](CancellationToken) -> QCoro::Task<void> {
            if (OlderMail *const self = liveOwner(alive))
                co_await self->m_counts.askTraits(theFolder);
        }));
    co_return reachedLower;
}

bool OlderMail::owesPreviews(const QString &folderID) const
{
    return m_owedPreviews.contains(folderID);
}

QCoro::Task<void> OlderMail::loadOwedPreviews(QString folderID, int most)
{
    const auto owed = m_owedPreviews.find(folderID);
    const auto found = m_ground.directory.folder(folderID);
    if (owed == m_owedPreviews.end() || !found)
        co_return;
    const MailFolder folder = *found;
    const qsizetype n = std::min<qsizetype>(most, owed->size());
    const QList<CompactText> ids = owed->mid(0, n);
    owed->remove(0, n);
    if (owed->isEmpty())
        m_owedPreviews.erase(owed);
    // The messages as they are now: some left or got their previews meanwhile.
    QList<MailMessage> asking;
    asking.reserve(ids.size());
    for (const CompactText &id : ids)
        if (const MailMessage *m = m_ground.messages.find(id); m && (*m)->folderID == folderID)
            asking.append(*m);
    co_await m_steps.loadPreviewsUntimed(asking, folder);
}

QCoro::Task<void> OlderMail::extendList(Mailbox mailbox, bool onRequest)
{
    // Messages that just left the list by a move do not make it ask.
    const auto lastRelocated = m_list.lastRelocated();
    if (!onRequest && lastRelocated && ContinuousClock::now() - *lastRelocated < std::chrono::seconds(3))
        co_return;
    const std::weak_ptr<OlderMail *> alive = m_alive;
    for (const QString &id : m_list.sourceFolders(mailbox)) {
        if (alive.expired())
            co_return;
        const qint64 total = m_ground.state.totals().value(id, 0);
        if (m_ground.messages.tally(id).total < total && !m_ground.state.olderBottomReached(id))
            co_await loadOlder(id, 50, false);
    }
}

bool OlderMail::hasListing(const Mailbox &mailbox) const
{
    const QStringList sources = m_list.sourceFolders(mailbox);
    return std::any_of(sources.begin(), sources.end(), [&](const QString &id) {
        return m_ground.state.loadedFolders().contains(id) || m_ground.state.saved().listings.contains(id);
    });
}

bool OlderMail::awaitsMessages(const Mailbox &mailbox) const
{
    const QStringList sources = m_list.sourceFolders(mailbox);
    return std::any_of(sources.begin(), sources.end(), [&](const QString &id) {
        if (m_ground.messages.tally(id).total > 0)
            return false;
        if (const auto counted = m_ground.state.folderCounts().constFind(id); counted != m_ground.state.folderCounts().constEnd())
            return counted->server.unread > 0;
        return m_ground.state.totals().value(id, 0) > 0;
    });
}

QCoro::Task<void> OlderMail::loadListHeaders(QStringList ids)
{
    const std::weak_ptr<OlderMail *> alive = m_alive;
    QList<MailMessage> asking;
    asking.reserve(ids.size());
    for (const QString &id : ids) {
        const MailMessage *m = m_ground.messages.find(id);
        if (!m || !(*m)->uid)
            continue;
        if ((*m)->listHeadersRead != true || !(*m)->traits)
            asking.append(*m);
    }
    for (const MailMessage &m : std::as_const(asking))
        m_counts.noteTraitsAsked(m.id());
    const QList<BodyBatch> batches = m_bodies.bodyBatches(asking);
    for (const BodyBatch &batch : batches) {
        std::map<MailSession::UID, ListHeaders> answer;
        std::exception_ptr failure;
        try {
            answer = co_await batch.session->listHeaders(batch.uids, batch.path);
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
        if (failure) {
            store::withFailure(failure, [&](const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("list headers: %1").arg(describeMailError(e));
                std::optional<MailAccount> acc;
                for (const QString &id : batch.ids)
                    if (const MailMessage *m = m_ground.messages.find(id)) {
                        acc = m_ground.directory.account(m->accountID());
                        break;
                    }
                m_ground.notices.reportError(e, QStringLiteral("loadListHeaders(of:)"), acc, false, false);
                return 0;
            });
            continue;
        }
        QList<QPair<StoredMessages::Slot, quint32>> found;
        for (const QString &id : batch.ids)
            if (const auto slot = m_ground.messages.slotOf(id); slot && m_ground.messages.at(*slot)->uid)
                found.append({*slot, *m_ground.messages.at(*slot)->uid});
        if (found.isEmpty())
            continue;
        store::ChangeHints hints;
        hints.keepsMessageIndex = true;
        hints.contentOnly = true;
        hints.quietly = !m_list.changeTouchesSelection(batch.ids);
        m_changes.changeMessages(hints, [&](StoredMessages &table) {
            for (const auto &[slot, uid] : std::as_const(found)) {
                const auto headers = answer.find(uid);
                table.update(slot, [&](MailMessageFields &f) {
                    // A message the server said nothing about counts as read with empty traits.
                    f.unsubscribe = headers != answer.end() ? headers->second.unsubscribe : std::nullopt;
                    f.traits = headers != answer.end() ? headers->second.traits : MailTraits();
                    f.listHeadersRead = true;
                });
            }
        });
    }
}

} // namespace qb
