// Grouping a mailbox's visible messages into conversations.

#include "mail/store/OrderedLists.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/ListMemos.h"
#include "mail/store/ListState.h"
#include "mail/store/PagesGivenBack.h"
#include "mail/store/StoreSignals.h"

#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <optional>

namespace qb {

namespace {

// How much of a worker's pool is found in one turn of the GUI thread: at a
// million messages some 5 ms of a core, which a busy machine's other
// threads (the groupings of the lists just left among them) can stretch
// threefold.
constexpr std::size_t poolStepsPerTurn = std::size_t(1) << 15;

// How long a list stands after a long grouping before the pages it let go
// of are given back (as the message list waits after a switch).
constexpr std::chrono::milliseconds pagesBackAfter{1500};

// The visible messages each alone (ConversationGroups::alone), kept for the last mailbox asked.
QList<Conversation> ungrouped(std::optional<ListMemos::Ungrouped> &kept, const Mailbox &mailbox,
                              const QList<MailMessage> &visible)
{
    if (kept && kept->mailbox == mailbox && kept->visible.constData() == visible.constData()
        && kept->visible.size() == visible.size())
        return kept->list;
    if (!kept || !(kept->mailbox == mailbox)) {
        kept = ListMemos::Ungrouped{mailbox, visible, ConversationGroups::alone(visible)};
        return kept->list;
    }
    // The conversation of each message that stayed as it was is the one
    // made before; the old list is walked in step with the new, a few rows
    // ahead for what left it.
    constexpr qsizetype lookAhead = 8;
    const QList<MailMessage> &before = kept->visible;
    const QList<Conversation> &made = kept->list;
    QList<Conversation> out;
    out.reserve(visible.size());
    qsizetype j = 0;
    for (const MailMessage &m : visible) {
        qsizetype k = j;
        while (k < before.size() && k < j + lookAhead && !before[k].sharesStorageWith(m))
            ++k;
        if (k < before.size() && before[k].sharesStorageWith(m)) {
            out.append(made[k]);
            j = k + 1;
            continue;
        }
        // Changed in its place: the old row is passed over.
        if (j < before.size() && before[j].id() == m.id())
            ++j;
        out.append(ConversationGroups::alone({m}));
    }
    kept->visible = visible;
    kept->list = std::move(out);
    return kept->list;
}

} // namespace

QList<Conversation> OrderedLists::conversations(const Mailbox &mailbox)
{
    // A long list built whole is threaded on a worker, never here, and what
    // moves the selection steps through the rows the list shows meanwhile;
    // a kept grouping is brought up to date here, at the cost of what changed.
    if (auto memo = m_memos.conversations.constFind(mailbox); memo != m_memos.conversations.constEnd())
        return *memo;
    if (mailbox.kind() == Mailbox::Kind::scheduled)
        return listedConversations(mailbox);
    const QList<MailMessage> visible = visibleMessages(mailbox);
    const std::shared_ptr<const GroupingInputs> inputs = groupingInputsOf(mailbox, visible);
    const GroupingScope &scope = inputs->scope;
    const qsizetype most = m_conversationGroups.wouldBuild(mailbox, m_messages, scope) ? m_groupsOnWorkerFrom
                                                                                        : std::numeric_limits<qsizetype>::max();
    if (std::optional<QList<Conversation>> list = groupWithin(mailbox, *inputs, most)) {
        m_memos.conversations.insert(mailbox, *list);
        return *std::move(list);
    }
    // As the list does meanwhile (see groupedConversations).
    if (!m_groupingOnWorker || !m_conversationGroups.serves(*m_groupingOnWorker, mailbox, m_messages, scope))
        groupOnWorkerLater(mailbox);
    if (std::optional<QList<Conversation>> last = m_conversationGroups.lastListed(mailbox))
        return *std::move(last);
    return ungrouped(m_memos.ungrouped, mailbox, visible);
}

namespace {
std::atomic<quint64> shownLookedUp{0};
} // namespace

quint64 OrderedLists::shownMessagesLookedUp() { return shownLookedUp; }

void OrderedLists::groupingInputs(const Mailbox &mailbox, const QList<MailMessage> &visible, GroupingScope &scope,
                               std::vector<Slot> &shown, const GroupingInputs *before, QSet<QString> *accountsOut,
                               std::optional<SlotChanges> *sinceBefore) const
{
    // The shown messages' slots, read off the ordered list they were
    // filtered from (the same storage), else looked up.
    shown = spareShownSlots();
    shown.reserve(std::size_t(visible.size()));
    const auto order = m_memos.order.constFind(mailbox);
    const std::vector<Slot> *ordered = order != m_memos.order.constEnd() ? &order->members : nullptr;
    // A visible list that is the ordered list's own, or its kept category's
    // list, found to be the table's own since its last change, holds the
    // members' slots in order: they are read off the list's columns, no
    // message looked at (at a million messages the look at each one's slot
    // waited on memory, most of a regrouping after a message was read).
    const auto readOff = [&]() -> bool {
        if (!ordered || visible.isEmpty() || order->generation != m_messages.generation())
            return false;
        const ListMemos::OrderEntry &e = *order;
        if (e.listed.constData() == visible.constData() && e.listed.size() == visible.size() && e.size() == visible.size()
            && e.listedChecked == m_messages.stamp()) {
            shown.assign(ordered->begin(), ordered->end());
            return true;
        }
        if (!e.keptCategory || e.inCategory.constData() != visible.constData() || e.inCategory.size() != visible.size()
            || e.inCategoryChecked != m_messages.stamp() || !e.categoryEdits.empty()
            || qsizetype(e.categories.size()) != e.size())
            return false;
        // Each member written at the next place and kept when of the
        // category, with no branch on it: the categories of a long list
        // follow no pattern a branch could learn.
        const MailCategory::Value wanted = *e.keptCategory;
        const auto category = e.categories.begin();
        const Slot *const member = ordered->data();
        const std::size_t n = ordered->size(), most = std::size_t(visible.size());
        shown.resize(most + 1);
        Slot *const into = shown.data();
        std::size_t k = 0;
        for (std::size_t i = 0; i < n && k <= most; ++i) {
            into[k] = member[i];
            k += std::size_t(category[std::ptrdiff_t(i)] == wanted);
        }
        shown.resize(k);
        if (k == most)
            return true;
        shown.clear();
        return false;
    };
    if (!readOff()) {
        std::size_t next = 0;
        int misses = 0;
        for (const MailMessage &m : visible) {
            if (ordered && misses < 8) {
                std::size_t j = next;
                while (j < ordered->size()
                       && !(m_messages.isLive((*ordered)[j]) && m_messages.at((*ordered)[j]).sharesStorageWith(m)))
                    ++j;
                if (j < ordered->size()) {
                    shown.push_back((*ordered)[j]);
                    next = j + 1;
                    continue;
                }
                ++misses;
            }
            if (const auto s = m_messages.slotOf(m.id()))
                shown.push_back(*s);
        }
        shownLookedUp += quint64(visible.size());
    }

    // Companions come from the inbox, sent, archive and custom folders of
    // the shown messages' accounts, and never share a Message-ID with a
    // server draft (a saved draft must not pull its copies into a
    // conversation).
    // What the list gained and lost since told once, for the accounts here
    // and for the grouping last given the list before (see refreshWithin).
    std::optional<SlotChanges> changes;
    if (before && before->generation == m_messages.generation())
        changes = slotChanges(before->shown, shown, std::max<std::size_t>(4096, before->shown.size() / 8));
    QSet<QString> accounts;
    if (!before || !accountsFollowing(*before, changes, shown, accounts))
        accounts = accountsShown(m_messages, shown);
    if (sinceBefore)
        *sinceBefore = std::move(changes);
    scope = groupingScopeOf(m_directory.folderIndex().folders(), accounts, m_directory.ownAddresses());
    if (accountsOut)
        *accountsOut = std::move(accounts);
}

bool OrderedLists::accountsFollowing(const GroupingInputs &before, const std::optional<SlotChanges> &changes,
                                     const std::vector<Slot> &shown, QSet<QString> &accounts) const
{
    // Nothing stored let go of since (so every slot still holds the message
    // it did): the accounts shown are the ones before and those of what
    // came, less those whose last shown message went. Finding them afresh
    // walks folders, and brings each folder's index up to date (after an
    // Undo or an archive, the long ones merged whole), and marks a byte per
    // slot of the table.
    if (before.generation != m_messages.generation() || before.idLeftStamp != m_messages.idLeftStamp()
        || before.stamp == 0)
        return false;
    std::vector<Slot> recent;
    if (!m_messages.changedSince(before.stamp, recent))
        return false;
    if (!changes)
        return false;
    // The accounts of what left, each to be met again among the slots
    // still shown; looked for among the first of them only (a list shows
    // its accounts near its top), else told afresh.
    std::vector<const QString *> leftAccounts;
    for (Slot s : changes->removed) {
        if (!m_messages.isLive(s))
            return false;
        const QString &account = m_messages.at(s).accountID();
        if (std::none_of(leftAccounts.cbegin(), leftAccounts.cend(), [&](const QString *a) { return *a == account; })) {
            if (leftAccounts.size() == 8)
                return false;
            leftAccounts.push_back(&account);
        }
    }
    constexpr std::size_t lookedFor = 4096;
    for (std::size_t i = 0; i < shown.size() && i < lookedFor && !leftAccounts.empty(); ++i) {
        if (!m_messages.isLive(shown[i]))
            continue;
        const QString &account = m_messages.at(shown[i]).accountID();
        std::erase_if(leftAccounts, [&](const QString *a) { return *a == account; });
    }
    if (!leftAccounts.empty())
        return false;
    accounts = before.accounts;
    // An account's messages share its id's text: one met just before is
    // not hashed and looked up again (a thousand brought back are mostly
    // of one or two accounts).
    const QString *lastMet = nullptr;
    const auto metJustBefore = [&](const QString &account) {
        const bool same = lastMet && lastMet->constData() == account.constData() && lastMet->size() == account.size();
        lastMet = &account;
        return same;
    };
    for (Slot s : changes->added)
        if (m_messages.isLive(s))
            if (const QString &account = m_messages.at(s).accountID(); !metJustBefore(account))
                accounts.insert(account);
    // A changed message of an account not shown before (a slot taken again
    // by another message among them) is told afresh.
    lastMet = nullptr;
    for (Slot s : recent)
        if (m_messages.isLive(s))
            if (const QString &account = m_messages.at(s).accountID(); !metJustBefore(account) && !accounts.contains(account))
                return false;
    return true;
}

std::shared_ptr<const GroupingInputs> OrderedLists::groupingInputsOf(const Mailbox &mailbox,
                                                                  const QList<MailMessage> &visible)
{
    // Kept with the lists: anything that changes what they read forgets both.
    const std::shared_ptr<const GroupingInputs> &kept = m_memos.groupingInputs;
    if (kept && kept->mailbox == mailbox && kept->visible == visible.constData() && kept->visibleSize == visible.size())
        return kept;
    auto made = std::make_shared<GroupingInputs>();
    made->mailbox = mailbox;
    made->visible = visible.constData();
    made->visibleSize = visible.size();
    made->generation = m_messages.generation();
    made->stamp = m_messages.stamp();
    made->idLeftStamp = m_messages.idLeftStamp();
    static std::atomic<quint64> serials{0};
    made->serial = ++serials;
    const std::shared_ptr<const GroupingInputs> &before = m_memos.groupingInputsBefore;
    const bool follows = before && before->mailbox == mailbox;
    made->beforeSerial = follows ? before->serial : 0;
    groupingInputs(mailbox, visible, made->scope, made->shown, follows ? before.get() : nullptr, &made->accounts,
                   &made->sinceBefore);
    m_memos.groupingInputs = made;
    m_memos.groupingInputsBefore = made;
    return made;
}

std::optional<QList<Conversation>> OrderedLists::groupWithin(const Mailbox &mailbox, const GroupingInputs &inputs,
                                                          qsizetype most)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_conversationGroups.refreshWithin(mailbox, m_messages, inputs.scope, inputs.shown, most, &inputs))
        return std::nullopt;
    m_memos.grouping = ListMemos::GroupingStamp{m_revisions.grouping(), mailbox, m_listState->listFilters()};
    const QList<Conversation> out = m_conversationGroups.conversations(m_messages, QSet<QString>(m_listState->pins().begin(), m_listState->pins().end()));
    const qint64 ms = clock.elapsed();
    if (ms > 8)
        qCDebug(lcMail) << "list: conversations took" << ms << "ms over" << m_messages.size() << "messages ("
                        << m_conversationGroups.lastRegrouped() << "threaded again)";
    return out;
}

QList<Conversation> OrderedLists::listedConversations(const Mailbox &mailbox)
{
    if (std::optional<QList<Conversation>> grouped = groupedConversations(mailbox))
        return *std::move(grouped);
    return ungrouped(m_memos.ungrouped, mailbox, visibleMessages(mailbox));
}

std::optional<QList<Conversation>> OrderedLists::groupedConversations(const Mailbox &mailbox)
{
    if (auto memo = m_memos.conversations.constFind(mailbox); memo != m_memos.conversations.constEnd())
        return *memo;
    // Found too long to thread here and due on the worker: every change
    // meanwhile only adds to it, so the list last made stands in without
    // another look (after an archive the read marks, the summary and the
    // list each looked again, at a million messages 10 ms a look).
    if (m_groupingDue && *m_groupingDue == mailbox)
        if (std::optional<QList<Conversation>> last = m_conversationGroups.lastListed(mailbox))
            return last;
    const QList<MailMessage> visible = visibleMessages(mailbox);
    if (mailbox.kind() == Mailbox::Kind::scheduled) {
        // Sends are never threaded: each one a row.
        QList<Conversation> list;
        for (const MailMessage &m : visible)
            list.append(Conversation{m.id(), {m}});
        m_memos.conversations.insert(mailbox, list);
        return list;
    }
    // Told from the changes alone when too many to thread here: the shown
    // messages' slots and the whole count are left to the worker's turn
    // (after an archive of a thousand at a million, some 10 ms of its event).
    if (m_conversationGroups.regroupsAtLeast(mailbox, m_messages, m_groupsOnWorkerFrom)) {
        groupOnWorkerLater(mailbox);
        return m_conversationGroups.lastListed(mailbox);
    }
    const std::shared_ptr<const GroupingInputs> inputs = groupingInputsOf(mailbox, visible);
    const GroupingScope &scope = inputs->scope;
    // Little to thread again: grouped here, the table read once.
    if (std::optional<QList<Conversation>> list = groupWithin(mailbox, *inputs, m_groupsOnWorkerFrom)) {
        m_memos.conversations.insert(mailbox, *list);
        return list;
    }
    // One under way for the same list, table numbering and scope serves.
    if (!m_groupingOnWorker || !m_conversationGroups.serves(*m_groupingOnWorker, mailbox, m_messages, scope))
        groupOnWorkerLater(mailbox);
    return m_conversationGroups.lastListed(mailbox);
}

void OrderedLists::groupOnWorkerLater(const Mailbox &mailbox)
{
    // Making the worker's pool walks the whole table: it gets an event of
    // its own, after the list is shown (ungrouped, in order) and after the
    // loop's other due timers, rather than adding to the event that lists.
    m_groupingDue = mailbox;
    if (!m_groupingDueTimer) {
        m_groupingDueTimer = new QTimer(this);
        m_groupingDueTimer->setSingleShot(true);
        m_groupingDueTimer->setInterval(0);
        connect(m_groupingDueTimer, &QTimer::timeout, this, &OrderedLists::groupDueOnWorker);
    }
    if (!m_groupingDueTimer->isActive())
        m_groupingDueTimer->start();
}

void OrderedLists::givePagesBackLater()
{
    // Not while a grouping is due or under way: it would wait on the trim's
    // hold of each arena, and fault in again the pages it gave back.
    if (!m_pagesBackTimer) {
        m_pagesBackTimer = new QTimer(this);
        m_pagesBackTimer->setSingleShot(true);
        m_pagesBackTimer->setInterval(pagesBackAfter);
        connect(m_pagesBackTimer, &QTimer::timeout, this, [this] {
            if (isGroupingOnWorker())
                m_pagesBackTimer->start();
            else
                lettingGo().start([] { giveBackPages(); });
        });
    }
    m_pagesBackTimer->start();
}

void OrderedLists::groupDueOnWorker()
{
    const std::optional<Mailbox> due = std::exchange(m_groupingDue, std::nullopt);
    // A list no longer shown would not be taken: its pool is not walked.
    if (!due || !(*due == m_listState->selectedMailbox()))
        return;
    // The grouping's view of a renumbered table is made anew in a turn of
    // its own (at a million messages as long as finding the pool), the pool
    // found in the next.
    if (!m_conversationGroups.seesNumberingOf(m_messages)) {
        m_conversationGroups.follow(m_messages);
        groupOnWorkerLater(*due);
        return;
    }
    // Read afresh when the mail changed since the list was made; the turns
    // of one walk read them once (at a million messages some 10 ms a turn).
    const std::shared_ptr<const GroupingInputs> inputs = groupingInputsOf(*due, visibleMessages(*due));
    const GroupingScope &scope = inputs->scope;
    const std::vector<Slot> &shown = inputs->shown;
    // A walk under way over the same inputs was found worth it when it
    // began; the changes logged alone often tell without comparing every
    // shown message (at a million some 3 ms a look).
    if (m_conversationGroups.walksFor(*due, m_messages, scope, shown)
        || m_conversationGroups.regroupsAtLeast(*due, m_messages, m_groupsOnWorkerFrom)
        || m_conversationGroups.toRegroup(*due, m_messages, scope, shown) >= m_groupsOnWorkerFrom) {
        groupOnWorker(*due, scope, shown);
        return;
    }
    // Little left to thread: the list is grouped here when next made.
    m_memos.conversations.remove(*due);
    emit m_signals.listsForgotten();
}

void OrderedLists::groupOnWorker(const Mailbox &mailbox, const GroupingScope &scope, const std::vector<Slot> &shown)
{
    // One under way for the same list, table numbering and scope serves.
    if (m_groupingOnWorker && m_conversationGroups.serves(*m_groupingOnWorker, mailbox, m_messages, scope))
        return;
    QElapsedTimer clock;
    clock.start();
    // At a million messages finding the pool walks a few hundred thousand
    // slots (some 60 ms): a share a turn, the rest in the turns after.
    std::shared_ptr<ConversationGroups::Build> build
        = m_conversationGroups.prepareInShares(mailbox, m_messages, scope, shown, poolStepsPerTurn);
    if (!build) {
        groupOnWorkerLater(mailbox);
        return;
    }
    if (m_groupingOnWorker)
        ConversationGroups::cancel(*m_groupingOnWorker);
    m_groupingOnWorker = build;
    if (const qint64 ms = clock.elapsed(); ms > 8)
        qCDebug(lcMail) << "list: conversations prepared for a worker in" << ms << "ms over" << m_messages.size() << "messages";
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, build, mailbox]() mutable {
        watcher->deleteLater();
        // Taken or not, what its run let go of lies spread over the heap.
        if (ConversationGroups::owesPages(*build))
            givePagesBackLater();
        // What a build holds (a copy of every stored message's handle when
        // it was not taken) is let go of on a worker, not with the watcher.
        const auto release = qScopeGuard([&build] {
            lettingGo().start([gone = std::exchange(build, nullptr)]() mutable { gone.reset(); });
        });
        // A later build replaced it.
        if (m_groupingOnWorker != build)
            return;
        m_groupingOnWorker.reset();
        // A list no longer shown is grouped afresh when it is shown again:
        // taking its groups in would cost this thread the rows of the list
        // shown now, and put out a grouping that list may still use.
        if (!(m_listState->selectedMailbox() == mailbox))
            return;
        // Changes made meanwhile are threaded by the next refresh; a table
        // renumbered meanwhile is grouped again when the list is next made.
        QElapsedTimer clock;
        clock.start();
        if (m_conversationGroups.take(*build, m_messages)) {
            ++m_groupingsTaken;
            // The groups stand in from now on; the rows alone go off this thread.
            if (m_memos.ungrouped && m_memos.ungrouped->mailbox == mailbox)
                lettingGo().start([gone = std::exchange(m_memos.ungrouped, std::nullopt)]() mutable { gone.reset(); });
        }
        if (const qint64 ms = clock.elapsed(); ms > 8)
            qCDebug(lcMail) << "list: conversations from a worker taken in" << ms << "ms";
        m_memos.conversations.remove(mailbox);
        emit m_signals.listsForgotten();
    });
    watcher->setFuture(QtConcurrent::run(&longJobs(), [build] {
        // Runs while a person goes from list to list: one core is left to
        // the window, whose every switch would otherwise wait for one.
        const ThreadsAtMost leaveACore(usableCores() - 1);
        ConversationGroups::run(*build);
    }));
}

std::optional<Conversation> OrderedLists::cachedConversation(const QString &id)
{
    const auto &g = m_memos.grouping;
    if (!g || g->revision != m_revisions.grouping() || !(g->mailbox == m_listState->selectedMailbox())
        || !(m_conversationGroups.current() == m_listState->selectedMailbox()) || !(g->filters == m_listState->listFilters())
        || g->filters.unreadOnly)
        return std::nullopt;
    std::optional<Conversation> c = m_conversationGroups.conversationOf(m_messages, id);
    if (c)
        for (const MailMessage &m : c->messages)
            m_listState->noteReading(m.id());
    return c;
}

std::optional<qsizetype> OrderedLists::firstListedRowHolding(const Mailbox &mailbox, const QList<Conversation> &rows,
                                                             const QSet<QString> &ids) const
{
    qsizetype first = -1;
    for (const QString &id : ids) {
        const std::optional<qsizetype> at = m_conversationGroups.listedRowOf(mailbox, rows, m_messages, id);
        if (!at)
            return std::nullopt;
        if (*at >= 0 && (first < 0 || *at < first))
            first = *at;
    }
    return first;
}

quint64 OrderedLists::listedSerialOf(const Mailbox &mailbox, const QList<Conversation> &rows) const
{
    return m_conversationGroups.listedSerialOf(mailbox, rows, m_messages);
}

std::optional<std::vector<qsizetype>> OrderedLists::listedRowsHolding(const Mailbox &mailbox, quint64 serial,
                                                                     const QSet<QString> &ids) const
{
    std::vector<qsizetype> out;
    out.reserve(std::size_t(ids.size()));
    for (const QString &id : ids) {
        const std::optional<qsizetype> at = m_conversationGroups.listedRowOf(mailbox, serial, m_messages, id);
        if (!at)
            return std::nullopt;
        if (*at >= 0)
            out.push_back(*at);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QString OrderedLists::focusMessageID(const QList<MailMessage> &messages) const
{
    const QSet<QString> own = m_directory.ownAddresses();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it)
        if (!own.contains((*it)->from->email.toLower()))
            return it->id();
    return messages.isEmpty() ? QString() : messages.last().id();
}

void OrderedLists::listChanged(ListChange change)
{
    using C = ListChange;
    using P = StoreProperties::Property;
    const auto tell = [this](P property) { emit m_signals.changed(property); };
    switch (change) {
    case C::selectedMailbox:
        selectedMailboxChanged(m_listState->selectedMailbox());
        tell(P::selectedMailbox);
        break;
    case C::selection: tell(P::selection); break;
    case C::showsUnreadOnly: tell(P::showsUnreadOnly); break;
    case C::showsAttachmentsOnly: tell(P::showsAttachmentsOnly); break;
    case C::groupsConversations: tell(P::groupsConversations); break;
    case C::senderFilter: tell(P::senderFilter); break;
    case C::accountScope: tell(P::accountScope); break;
    case C::smartFilter: tell(P::smartFilter); break;
    case C::pins: tell(P::pins); break;
    }
}

void OrderedLists::moveEnded()
{
    emit m_signals.moveEnded();
}

void OrderedLists::selectedMailboxChanged(const Mailbox &shown)
{
    // What a worker threads for a list no longer shown would be dropped
    // when it came: it stops, freeing its core, and the list is grouped
    // afresh when it is shown again.
    if (m_groupingOnWorker && !(ConversationGroups::listOf(*m_groupingOnWorker) == shown)) {
        ConversationGroups::cancel(*m_groupingOnWorker);
        m_groupingOnWorker.reset();
    }
    if (m_groupingDue && !(*m_groupingDue == shown))
        m_groupingDue.reset();
}

} // namespace qb
