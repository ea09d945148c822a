// The ordered list of a mailbox and its filtered (visible) form.

#include "mail/store/FollowUps.h"
#include "mail/store/ListMemos.h"
#include "mail/store/ListState.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/Searches.h"
#include "mail/store/Snoozes.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/StoredMessages.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/MailStore.h"
#include "mail/store/ConversationGroups.h"
#include "mail/model/MailLabels.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/Workspaces.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/StoreDirectory.h"

#include "mail/model/FetchAhead.h"
#include "mail/model/Localized.h"
#include "mail/model/SearchText.h"
#include "mail/store/OrderEdits.h"
#include "mail/store/SearchFolding.h"
#include "mail/store/SortKeys.h"
#include "platform/base/HTMLToText.h"
#include "platform/base/WorkPools.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

namespace qb {

namespace {

using Slot = StoredMessages::Slot;

// The candidates of a mailbox gathered as runs (a folder's members each),
// with where each run begins.
struct Runs {
    std::vector<Slot> gathered;
    std::vector<std::size_t> starts;
};

template<typename Members>
void addSlots(Runs &out, const Members &members)
{
    out.starts.push_back(out.gathered.size());
    out.gathered.insert(out.gathered.end(), members.begin(), members.end());
}

std::atomic<quint64> candidateSlotsSortedCount{0};

// The runs in ascending order, each slot once: runs that are ascending
// already (a folder's members are) are merged, so that a first visit of
// the folders of a role costs what they hold, not a sort of it all.
std::vector<Slot> ascendingOnce(Runs runs)
{
    std::vector<Slot> &out = runs.gathered;
    std::vector<std::size_t> &starts = runs.starts;
    starts.push_back(out.size());
    bool ascending = true;
    for (std::size_t r = 0; r + 1 < starts.size() && ascending; ++r)
        ascending = std::is_sorted(out.begin() + std::ptrdiff_t(starts[r]), out.begin() + std::ptrdiff_t(starts[r + 1]));
    if (!ascending) {
        candidateSlotsSortedCount += out.size();
        std::sort(out.begin(), out.end());
    } else {
        // Merged a pair of neighbours at a time, the pairs halving each pass.
        std::vector<Slot> merged;
        while (starts.size() > 2) {
            merged.resize(out.size());
            std::vector<std::size_t> next;
            std::size_t r = 0;
            for (; r + 2 < starts.size(); r += 2) {
                next.push_back(starts[r]);
                std::merge(out.begin() + std::ptrdiff_t(starts[r]), out.begin() + std::ptrdiff_t(starts[r + 1]),
                           out.begin() + std::ptrdiff_t(starts[r + 1]), out.begin() + std::ptrdiff_t(starts[r + 2]),
                           merged.begin() + std::ptrdiff_t(starts[r]));
            }
            if (r + 1 < starts.size()) {
                next.push_back(starts[r]);
                std::copy(out.begin() + std::ptrdiff_t(starts[r]), out.begin() + std::ptrdiff_t(starts[r + 1]),
                          merged.begin() + std::ptrdiff_t(starts[r]));
            }
            next.push_back(out.size());
            out.swap(merged);
            starts = std::move(next);
        }
    }
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return std::move(out);
}

// A walk over a long ordered list reads its members' handles all over the
// table, each read a wait on memory: they are asked for some places ahead.
constexpr qsizetype orderedFetchAhead = 16;

void fetchOrderedAhead(const StoredMessages &table, const ListMemos::OrderEntry &e, qsizetype i)
{
    if (i < e.size())
        qb::fetchAhead(&table.at(e.members[std::size_t(i)]));
}

} // namespace

// The tally of a mailbox counted by walking its ordered list, with what the
// walk read: the sidebar asks for a spam folder's count after every change,
// a thousand archived from the inbox among them.
struct OrderedLists::WalkedTallies {
    struct Kept {
        OrderKey key;
        quint64 made = 0;   // the list's making counted (see ListOrderEntry::made)
        quint64 generation = 0;
        qsizetype holes = 0;
        qsizetype size = 0;
        quint64 stamp = 0;   // the table's when counted, or when last brought up to date
        FolderTally tally;
        // By slot, the members counted, and those of them unread: a changed
        // slot leaves the tally as it was counted and comes back as it is now.
        SlotBits members;
        SlotBits unread;

        // Whether it counts `e` unchanged: the same list, no slot changed since.
        bool counts(const ListMemos::OrderEntry &e, const StoredMessages &table) const
        {
            return key == e.key && made == e.made && generation == table.generation()
                && holes == OrderEdits::holesOf(table) && stamp == table.stamp() && size == e.size();
        }
        // Brought up to date by the slots changed since, `belongs` telling
        // whether a live slot's message is a member now: the same making of
        // the list, told of every change since (or owed it), the table's
        // numbering and holes the same. A member removed from the table is
        // told by the holes. False when it can't tell.
        template <class Belongs>
        bool follow(const ListMemos::OrderEntry &e, const StoredMessages &table, Belongs &&belongs)
        {
            if (made == 0 || made != e.made || !e.carried || !e.followed || generation != table.generation()
                || holes != OrderEdits::holesOf(table))
                return false;
            std::vector<StoredMessages::Slot> changed;
            if (!table.changedSince(stamp, changed) || qsizetype(changed.size()) > std::max(e.size(), tally.total))
                return false;
            for (const StoredMessages::Slot s : changed) {
                const auto at = std::size_t(s);
                if (at < members.size() && members[at]) {
                    --tally.total;
                    members.set(at, false);
                    if (unread[at]) {
                        --tally.unread;
                        unread.set(at, false);
                    }
                }
                if (!table.isLive(s) || !belongs(s))
                    continue;
                if (at >= members.size()) {
                    members.resize(std::max(std::size_t(table.endSlot()), at + 1));
                    unread.resize(members.size());
                }
                ++tally.total;
                members.set(at, true);
                if (table.at(s)->isUnread) {
                    ++tally.unread;
                    unread.set(at, true);
                }
            }
            key = e.key;
            size = e.size();
            stamp = table.stamp();
            return true;
        }
    };
    QHash<Mailbox, Kept> byMailbox;
};

OrderedLists::OrderedLists(StoreSignals &storeSignals, ListRevisions &revisions, StoredMessages &messages,
                           const StoreDirectory &directory, StorePreferences *preferences, MailLabels &labels,
                           const bool &showsFirstPage)
    : m_signals(storeSignals),
      m_revisions(revisions),
      m_memos(revisions.memos()),
      m_messages(messages),
      m_directory(directory),
      m_preferences(preferences),
      m_labels(&labels),
      m_showsFirstPage(showsFirstPage),
      m_heldConversationGroups(std::make_unique<ConversationGroups>())
{
    m_conversationGroups.givePagesBackWith([this] { givePagesBackLater(); });
}

OrderedLists::~OrderedLists() = default;

void OrderedLists::attach(ListState &listState, Searches &search, ScheduledSends &scheduled, FollowUps &followUps,
                          Snoozes &snoozing, SmartInbox &smart, Workspaces &workspaces)
{
    m_listState = &listState;
    m_search = &search;
    m_scheduled = &scheduled;
    m_followUps = &followUps;
    m_snoozing = &snoozing;
    m_smart = &smart;
    m_workspaces = &workspaces;
}

quint64 OrderedLists::listRevision() const { return m_revisions.list(); }
quint64 OrderedLists::groupingRevision() const { return m_revisions.grouping(); }
quint64 OrderedLists::readRevision() const { return m_revisions.reads(); }

QString messageKey(const MailMessage &message)
{
    const auto &mid = message->messageID;
    return message.accountID() + QLatin1Char('|') + (mid ? *mid : message.id());
}

QString OrderedLists::messageKey(const MailMessage &message) { return qb::messageKey(message); }

QList<MailMessage> OrderedLists::scheduledList() const
{
    QList<ScheduledSend> sends = m_scheduled->sends();
    sortScheduledSends(sends);
    const auto scope = listState().scopedAccountIDs();
    QList<MailMessage> out;
    for (const ScheduledSend &send : sends)
        if (!scope || scope->contains(send.draft.accountID))
            out.append(MailStore::scheduledListing(send));
    return out;
}

std::vector<OrderedLists::Slot> OrderedLists::candidateSlots(const Mailbox &mailbox, bool searching) const
{
    Runs out;
    const bool snoozedShown = m_preferences && m_preferences->showsSnoozedInInbox();
    const auto addFolders = [&](const auto &ids) {
        for (const QString &id : ids)
            addSlots(out, m_messages.inFolder(id));
    };
    using K = Mailbox::Kind;
    switch (mailbox.kind()) {
    case K::folder: {
        addSlots(out, m_messages.inFolder(mailbox.id()));
        const MailFolder *f = m_directory.folderIndex().byID(mailbox.id());
        if (f && f->role == MailFolder::Role::inbox && (snoozedShown || searching))
            for (const MailFolder &other : m_directory.folderIndex().ofAccount(f->accountID()))
                if (m_directory.folderIndex().snoozeFolderIDs().contains(other.id()))
                    addSlots(out, m_messages.inFolder(other.id()));
        break;
    }
    case K::all:
        for (const MailFolder &f : m_directory.folderIndex().folders())
            if (f.role == mailbox.role())
                addSlots(out, m_messages.inFolder(f.id()));
        if (mailbox.role() == MailFolder::Role::inbox && snoozedShown)
            addFolders(m_directory.folderIndex().snoozeFolderIDs());
        break;
    case K::allInboxes: {
        QSet<QString> ids;
        for (const MailFolder &f : m_directory.folderIndex().folders())
            if (f.role == MailFolder::Role::inbox)
                ids.insert(f.id());
        if (snoozedShown || searching)
            ids.unite(m_directory.folderIndex().snoozeFolderIDs());
        if (searching)
            ids.unite(m_directory.folderIndex().insideInboxIDs());
        addFolders(ids);
        break;
    }
    case K::snoozed: addFolders(m_directory.folderIndex().snoozeFolderIDs()); break;
    case K::starred: addSlots(out, m_messages.flagged()); break;
    case K::vip:
        if (m_preferences)
            for (const QString &sender : m_preferences->vipSenders())
                if (!sender.isEmpty())
                    addSlots(out, m_messages.fromSender(sender.toLower()));
        break;
    case K::label:
        for (const auto &[key, ids] : m_labels->assignments()) {
            if (!ids.contains(mailbox.id()))
                continue;
            const qsizetype bar = key.indexOf(QLatin1Char('|'));
            if (bar < 0)
                continue;
            const QString accountID = key.left(bar);
            const QString rest = key.mid(bar + 1);
            std::vector<Slot> found;
            for (Slot s : m_messages.withMessageID(rest))
                if (m_messages.at(s).accountID() == accountID)
                    found.push_back(s);
            if (auto s = m_messages.slotOf(rest); s && m_messages.at(*s).accountID() == accountID)
                found.push_back(*s);
            addSlots(out, found);
        }
        break;
    case K::smartFolder:
        // The kept counts know the members; while they count afresh, or
        // when time moves messages in, every message is a candidate.
        if (const auto *members = m_smart->smartFolderCounts().isCounting() ? nullptr
                                                                    : m_smart->smartFolderCounts().members(mailbox.id())) {
            const auto matcher = m_smart->smartMatcher(mailbox.id());
            if (matcher && !matcher->dependsOnTime()) {
                std::vector<Slot> found;
                found.reserve(std::size_t(members->size()));
                for (auto it = members->constBegin(); it != members->constEnd(); ++it)
                    if (const auto s = m_messages.slotOf(it.key()))
                        found.push_back(*s);
                addSlots(out, found);
                break;
            }
        }
        // Rules may look at any field: every message is a candidate.
        {
            std::vector<Slot> every;
            every.reserve(std::size_t(m_messages.size()));
            m_messages.forEach([&](Slot s, const MailMessage &) { every.push_back(s); });
            return every;
        }
    case K::scheduled: break;
    }
    return ascendingOnce(std::move(out));
}

quint64 OrderedLists::candidateSlotsSorted() { return candidateSlotsSortedCount; }

bool OrderedLists::isInMailbox(const Mailbox &mailbox, const MailMessage &message) const
{
    if (belongsToMailbox(mailbox, message))
        return true;
    using K = Mailbox::Kind;
    const bool snoozedShown = m_preferences && m_preferences->showsSnoozedInInbox();
    const auto isAccountInbox = [&](const QString &folderID) {
        const MailFolder *f = m_directory.folderIndex().byID(folderID);
        return f && f->role == MailFolder::Role::inbox && f->accountID() == message.accountID();
    };
    if (snoozedShown && isSnoozedFromInbox(message)) {
        switch (mailbox.kind()) {
        case K::folder: return isAccountInbox(mailbox.id());
        case K::all:
            if (mailbox.role() == MailFolder::Role::inbox)
                return true;
            break;
        case K::allInboxes:
            if (workspaces().isInAllInboxes(message.accountID()))
                return true;
            break;
        default: break;
        }
    }
    if (!search().query().isEmpty()) {
        if (mailbox.kind() == K::folder)
            return m_directory.folderIndex().snoozeFolderIDs().contains(message->folderID) && isAccountInbox(mailbox.id());
        if (mailbox.kind() == K::allInboxes)
            return workspaces().isInAllInboxes(message.accountID())
                && (m_directory.folderIndex().insideInboxIDs().contains(message->folderID)
                    || m_directory.folderIndex().snoozeFolderIDs().contains(message->folderID));
    }
    return false;
}

std::optional<QSet<QString>> OrderedLists::inboxCopyKeys(const Mailbox &mailbox, const QList<MailMessage> &messages) const
{
    if (mailbox.kind() == Mailbox::Kind::folder) {
        const MailFolder *f = m_directory.folderIndex().byID(mailbox.id());
        if (!f || !f->isGmailArchive())
            return std::nullopt;
    } else if (mailbox.kind() == Mailbox::Kind::all && mailbox.role() == MailFolder::Role::archive) {
        if (std::none_of(m_directory.folders().begin(), m_directory.folders().end(), [](const MailFolder &f) { return f.isGmailArchive(); }))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    QSet<QString> keys;
    for (const MailMessage &m : messages) {
        const MailFolder *f = m_directory.folderIndex().byID(m->folderID);
        if (f && f->role == MailFolder::Role::inbox && m->messageID)
            keys.insert(messageKey(m));
    }
    return keys;
}

OrderKey OrderedLists::orderKey(const Mailbox &mailbox) const
{
    return orderKey(mailbox, keyShare());
}

OrderedLists::KeyShare OrderedLists::keyShare() const
{
    KeyShare share;
    share.revision = m_revisions.list();
    share.labels = m_revisions.labels();
    share.reads = m_revisions.reads();
    share.pins = m_listState->pins();
    share.scope = listState().scopedAccountIDs();
    share.searching = !search().query().isEmpty();
    if (m_preferences)
        share.leftOut = m_preferences->accountsOutOfAllInboxes();
    share.snoozedShown = m_preferences && m_preferences->showsSnoozedInInbox();
    return share;
}

OrderKey OrderedLists::orderKey(const Mailbox &mailbox, const KeyShare &share) const
{
    using K = Mailbox::Kind;
    OrderKey key;
    key.revision = share.revision;
    key.pins = share.pins;
    key.scope = share.scope;
    if (mailbox.kind() == K::label || mailbox.kind() == K::smartFolder)
        key.labels = share.labels;
    if (share.searching) {
        if (mailbox.kind() == K::allInboxes)
            key.searching = true;
        else if (mailbox.kind() == K::folder)
            if (const MailFolder *f = m_directory.folderIndex().byID(mailbox.id()))
                key.searching = f->role == MailFolder::Role::inbox;
    }
    if (mailbox.kind() == K::allInboxes)
        key.leftOut = share.leftOut;
    key.snoozedShown = share.snoozedShown;
    if (mailbox.kind() == K::smartFolder)
        key.reads = share.reads;
    return key;
}

bool OrderedLists::carriesOrder(const Mailbox &mailbox, const OrderKey &key) const
{
    // The same mailboxes whose smart counts follow changes; a search widens
    // the candidates, so its lists are sorted afresh.
    return !key.searching && m_smart->carriesSmartCounts(mailbox);
}

namespace {

// The message at position i of an ordered list that is current (its key
// and the table's numbering hold): the one in its slot.
const MailMessage *orderedAt(const StoredMessages &table, const ListMemos::OrderEntry &e, qsizetype i)
{
    const StoredMessages::Slot s = e.members[std::size_t(i)];
    return table.isLive(s) ? &table.at(s) : nullptr;
}

} // namespace

namespace {

// How many of a list's members are of `wanted`.
qsizetype countOf(const OrderColumn<MailCategory::Value> &categories, MailCategory::Value wanted)
{
    return OrderEdits::countIn(categories, 0, qsizetype(categories.size()), wanted);
}

// Whether `kept`, a category's list that was exactly the one a new list
// would hold when the table had the stamp `exact`, and has taken the edits
// of every change since, is so still: only the members whose slots changed
// since are compared, each at its place. False when it cannot tell (the
// table no longer knows the stamp, or too much changed).
bool followsChanges(const StoredMessages &table, const ListMemos::OrderEntry &e, MailCategory::Value wanted,
                    const QList<MailMessage> &kept, quint64 exact)
{
    using Slot = StoredMessages::Slot;
    if (exact == 0)
        return false;
    std::vector<Slot> changed;
    if (!table.changedSince(exact, changed) || qsizetype(changed.size()) > e.size() / 16)
        return false;
    if (countOf(e.categories, wanted) != kept.size())
        return false;
    std::vector<quint64> marks;
    for (const Slot s : changed)
        if (s >= 0 && std::size_t(s) < e.inList.size() && e.inList[std::size_t(s)]) {
            if (marks.empty())
                marks.resize(std::size_t(table.endSlot()) / 64 + 1);
            if (std::size_t(s) / 64 >= marks.size())
                return false;
            marks[std::size_t(s) / 64] |= quint64(1) << (std::size_t(s) % 64);
        }
    if (marks.empty())
        return true;
    // No branch on each member's category (they follow no pattern a branch
    // could learn): a member is counted when of the category, and looked at
    // only when of it and changed.
    const qsizetype n = e.size();
    const auto category = e.categories.begin();
    const Slot *const member = e.members.data();
    const std::size_t words = marks.size();
    qsizetype k = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const bool of = category[std::ptrdiff_t(i)] == wanted;
        const auto s = std::size_t(member[i]);
        const bool changed = s / 64 < words && (marks[s / 64] >> (s % 64) & 1);
        if (of && changed
            && (!table.isLive(Slot(s)) || &std::as_const(kept)[k].fields() != &table.at(Slot(s)).fields()))
            return false;
        k += qsizetype(of);
    }
    return true;
}

// Applies the edits carried for a kept category's list, as if one by one,
// each run of them in one pass: removals at falling places (the last first,
// as a change records them) and insertions at rising places (the first
// first). False when an edit does not fit the list as the ones before left it.
std::atomic<quint64> categoryRowsMovedCount{0};
std::atomic<quint64> listsCarriedCount{0};

// A row of a list as the memory it is (see Q_RELOCATABLE_TYPE).
struct Handle {
    void *box;
};
static_assert(sizeof(Handle) == sizeof(MailMessage) && QTypeInfo<MailMessage>::isRelocatable);

Handle *handles(QList<MailMessage> &list)
{
    return reinterpret_cast<Handle *>(list.data());
}

bool applyCategoryEdits(QList<MailMessage> &list, const std::vector<ListMemos::OrderEntry::CategoryEdit> &edits)
{
    const auto runEnd = [&](std::size_t i) {
        const bool insert = edits[i].insert;
        std::size_t j = i + 1;
        while (j < edits.size() && edits[j].insert == insert && edits[j].at != edits[j - 1].at
               && (edits[j].at > edits[j - 1].at) == insert)
            ++j;
        return j;
    };
    quint64 moved = 0;
    const auto counted = qScopeGuard([&moved] { categoryRowsMovedCount += moved; });
    for (std::size_t i = 0; i < edits.size();) {
        const bool insert = edits[i].insert;
        const std::size_t j = runEnd(i);
        const qsizetype size = list.size();
        // Members changed where they stand (a message marked read): taken
        // out at falling places and put back at the same places rising. Each
        // is written where it stands; moving the rest cost opening a message
        // at a million a pass over the category.
        if (!insert && j < edits.size()) {
            const std::size_t k = runEnd(j);
            bool same = k - j == j - i;
            for (std::size_t r = 0; same && r < j - i; ++r)
                same = edits[j + r].at == edits[j - 1 - r].at;
            if (same && edits[i].at < size && edits[j - 1].at >= 0) {
                for (std::size_t r = j; r < k; ++r)
                    list[edits[r].at] = *edits[r].message;
                moved += k - j;
                i = k;
                continue;
            }
        }
        // A handle is one pointer, relocated by moving memory (its share
        // count untouched): the rows between two places move in one memmove,
        // not one by one (at a million, an Undo moved a 100,000-row list
        // row by row).
        if (!insert) {
            // Falling places: each leaves the places before it as they were.
            if (edits[i].at > size - 1 || edits[j - 1].at < 0)
                return false;
            // The removed go to the end, in one pass forward, and leave from there.
            const std::size_t gone = j - i;
            Handle *const rows = handles(list);
            std::vector<Handle> removed(gone);
            qsizetype out = edits[j - 1].at;
            for (std::size_t k = j; k-- > i;) {
                const qsizetype at = edits[k].at;
                const qsizetype end = k > i ? edits[k - 1].at : size;
                removed[j - 1 - k] = rows[at];
                std::memmove(static_cast<void *>(rows + out), rows + at + 1, std::size_t(end - at - 1) * sizeof(Handle));
                out += end - at - 1;
                moved += quint64(std::max<qsizetype>(0, end - at - 1));
            }
            std::memcpy(static_cast<void *>(rows + out), removed.data(), gone * sizeof(Handle));
            list.remove(out, size - out);
        } else {
            // Rising places: each is its place in the list the run leaves.
            for (std::size_t k = i; k < j; ++k)
                if (edits[k].at < 0 || edits[k].at > size + qsizetype(k - i))
                    return false;
            // Room made with copies of the first put in, which then stand at
            // the places of the rest (from the last back), each then replaced.
            const auto added = qsizetype(j - i);
            list.resize(size + added, *edits[i].message);
            Handle *const rows = handles(list);
            const Handle room = rows[size];
            qsizetype end = size;   // rows [0, end) of the old list not yet moved
            for (std::size_t k = j; k-- > i;) {
                const qsizetype at = edits[k].at;
                const qsizetype from = at - qsizetype(k - i);
                std::memmove(static_cast<void *>(rows + at + 1), rows + from, std::size_t(end - from) * sizeof(Handle));
                rows[at] = room;
                moved += quint64(end - from);
                end = from;
            }
            for (std::size_t k = i; k < j; ++k)
                list[edits[k].at] = *edits[k].message;
        }
        i = j;
    }
    return true;
}

} // namespace

quint64 OrderedLists::categoryRowsMoved()
{
    return categoryRowsMovedCount;
}

quint64 OrderedLists::listsCarried()
{
    return listsCarriedCount;
}

void OrderedLists::carryOrders(const QSet<QString> &ids, const std::vector<Slot> &stored)
{
    carryListedCounts(stored);
    // The shown list carries what an earlier change left owed first, as the
    // table is now; the others owe this change beside it, carried together a
    // turn later (an Undo's second change carried every list the first left
    // owed, in the turn of the key).
    if (m_listState)
        settleOrder(m_listState->selectedMailbox());
    else
        settleOrders();
    carryOrdersOf(ids, stored, true, nullptr);
}

void OrderedLists::settleOrders()
{
    if (m_owed)
        settleOwed(QSet<Mailbox>(m_owed->lists));
}

void OrderedLists::settleOrder(const Mailbox &mailbox)
{
    if (m_owed && m_owed->lists.contains(mailbox))
        settleOwed({mailbox});
}

void OrderedLists::settleOwed(const QSet<Mailbox> &lists)
{
    std::unique_ptr<OwedOrders> owed = std::move(m_owed);
    // A change since may have emptied some of the slots.
    std::vector<Slot> live;
    live.reserve(owed->stored.size());
    for (const Slot s : owed->stored)
        if (m_messages.isLive(s))
            live.push_back(s);
    carryOrdersOf(owed->ids, live, false, &lists);
    owed->lists.subtract(lists);
    if (!owed->lists.isEmpty())
        m_owed = std::move(owed);
}

void OrderedLists::carryOrdersOf(const QSet<QString> &ids, const std::vector<Slot> &stored, bool owes,
                                 const QSet<Mailbox> *only)
{
    if (ids.isEmpty() || m_memos.order.isEmpty())
        return;
    // What each changed message is, looked up once for all the lists.
    struct Changed {
        std::optional<Slot> slot;
        const MailMessage *message = nullptr;
        const MailFolder *own = nullptr;   // its folder
        bool inSnoozeFolder = false;
        bool inAllInboxes = false;
    };
    const FolderIndex &folderIndex = m_directory.folderIndex();
    std::vector<Changed> changed;
    changed.reserve(stored.size());
    QHash<QString, bool> allInboxAccounts;
    // The folders the changed messages are in now: a folder's list takes
    // none of them unless it is one of these, or snoozed mail is shown and
    // some are in a snooze folder. After a move, each of the dozens of
    // folder lists kept would otherwise ask every moved message.
    QSet<QString> nowInFolders;
    bool someInSnoozeFolder = false;
    // Most lie in the folder of the one before (a thousand archived, in one
    // or two): its folder is looked up again only when it differs.
    const Changed *before = nullptr;
    for (const Slot slot : stored) {
        Changed c;
        c.slot = slot;
        c.message = &m_messages.at(*c.slot);
        const QString &folderID = (*c.message)->folderID;
        const QString &accountID = c.message->accountID();
        if (before && (*before->message)->folderID == folderID && before->message->accountID() == accountID) {
            c.own = before->own;
            c.inSnoozeFolder = before->inSnoozeFolder;
            c.inAllInboxes = before->inAllInboxes;
        } else {
            c.own = folderIndex.byID(folderID);
            c.inSnoozeFolder = folderIndex.snoozeFolderIDs().contains(folderID);
            auto known = allInboxAccounts.constFind(accountID);
            if (known == allInboxAccounts.constEnd())
                known = allInboxAccounts.insert(accountID, workspaces().isInAllInboxes(accountID));
            c.inAllInboxes = *known;
            nowInFolders.insert(folderID);
            someInSnoozeFolder = someInSnoozeFolder || c.inSnoozeFolder;
        }
        changed.push_back(c);
        before = &changed.back();
    }
    // The changed messages' slots, a bit each, made for the first list
    // walked whole: their members leave the lists, and come back where they
    // take them.
    std::vector<quint64> changedBits;
    const auto markChanged = [&] {
        if (!changedBits.empty())
            return;
        changedBits.resize(std::size_t(m_messages.endSlot()) / 64 + 1);
        for (const Changed &c : changed)
            if (c.slot)
                changedBits[std::size_t(*c.slot) / 64] |= quint64(1) << (std::size_t(*c.slot) % 64);
    };
    const auto isChanged = [&](Slot s) {
        const std::size_t word = std::size_t(s) / 64;
        return word < changedBits.size() && (changedBits[word] >> (std::size_t(s) % 64) & 1);
    };
    const qsizetype holes = OrderEdits::holesOf(m_messages);
    const QSet<QString> pins(m_listState->pins().begin(), m_listState->pins().end());
    const KeyShare share = keyShare();
    // Whether this change is in what is owed.
    bool owedJoined = false;
    for (auto it = m_memos.order.begin(); it != m_memos.order.end(); ++it) {
        ListMemos::OrderEntry &e = it.value();
        const Mailbox &mailbox = it.key();
        if (only && !only->contains(mailbox))
            continue;
        const OrderKey now = orderKey(mailbox, share);
        if (!e.carried || !(e.key == now) || !carriesOrder(mailbox, now) || e.generation != m_messages.generation()) {
            // Not followed: its categories may be out of date now.
            e.categorySignature = 0;
            e.followed = false;
            OrderEdits::dropMade(e.listed);
            continue;
        }
        // A list the window doesn't show is carried a turn later (or when
        // first read), not in the turn of the change that the paint waits on.
        if (owes && m_listState && !(mailbox == m_listState->selectedMailbox())) {
            if (!m_owed) {
                m_owed = std::make_unique<OwedOrders>(OwedOrders{ids, stored, {}});
                settleOrdersLater();
            } else if (!owedJoined) {
                // Carried as the table is then: a message changed twice is carried once.
                m_owed->ids.unite(ids);
                m_owed->stored.insert(m_owed->stored.end(), stored.begin(), stored.end());
                std::sort(m_owed->stored.begin(), m_owed->stored.end());
                m_owed->stored.erase(std::unique(m_owed->stored.begin(), m_owed->stored.end()), m_owed->stored.end());
            }
            owedJoined = true;
            m_owed->lists.insert(mailbox);
            e.pending = true;
            continue;
        }
        // What candidateSlots gathers for the mailboxes whose order is
        // carried, and whether the mailbox takes it: most are told by the
        // message's own folder, the rest are asked.
        const MailFolder *boxFolder = mailbox.kind() == Mailbox::Kind::folder ? folderIndex.byID(mailbox.id()) : nullptr;
        const auto takes = [&](const Changed &c) {
            const MailMessage &m = *c.message;
            const bool snoozeFolder = now.snoozedShown && c.inSnoozeFolder;
            switch (mailbox.kind()) {
            case Mailbox::Kind::folder:
                if (m->folderID == mailbox.id())
                    return true;
                if (!snoozeFolder || !boxFolder || boxFolder->role != MailFolder::Role::inbox || !c.own
                    || c.own->accountID() != boxFolder->accountID())
                    return false;
                break;
            case Mailbox::Kind::all:
                if (c.own && c.own->role == mailbox.role())
                    return true;
                if (!(mailbox.role() == MailFolder::Role::inbox && snoozeFolder))
                    return false;
                break;
            case Mailbox::Kind::allInboxes:
                if (c.own && c.own->role == MailFolder::Role::inbox && c.inAllInboxes)
                    return true;
                if (!(c.own && c.own->role == MailFolder::Role::inbox) && !snoozeFolder)
                    return false;
                break;
            default: return false;
            }
            return isInMailbox(mailbox, m);
        };
        const bool keepsCategories = !e.categories.empty();
        // Past this many edits the category's list is made again instead:
        // applied a run at a time, edits cost a pass over the list per run,
        // and making it again copies a handle of every member (an archive of
        // a thousand at a million messages made it again on the GUI thread).
        const std::size_t mostEdits = std::max<std::size_t>(256, e.members.size() / 8);
        if (e.keptCategory && (!keepsCategories || e.categoryEdits.size() + std::size_t(ids.size()) > mostEdits)) {
            e.keptCategory.reset();
            OrderEdits::dropMade(e.inCategory);
            e.categoryEdits.clear();
        }
        // Gathered first and applied in one pass: a change of thousands
        // (a move, a correspondence build) walks the list once.
        std::vector<qsizetype> removed;
        std::vector<OrderEdits::Insert> inserted;
        // A changed member is found where its key places it, when that did
        // not change; else, and when a member's slot was emptied since the
        // list last followed the table (its key is gone with it), every
        // member is asked.
        bool walks = false;
        if (holes != e.holes) {
            const auto emptied = OrderEdits::emptiedSince(m_messages, e.stamp);
            walks = !emptied || std::any_of(emptied->begin(), emptied->end(), [&](Slot s) {
                return std::size_t(s) < e.inList.size() && e.inList[std::size_t(s)];
            });
        }
        if (!walks) {
            // Many changed members (a thousand archived from an inbox): one
            // walk down the list finds them sooner than a search for each.
            qsizetype members = 0;
            for (const Changed &c : changed)
                members += c.slot && std::size_t(*c.slot) < e.inList.size() && e.inList[std::size_t(*c.slot)];
            walks = OrderEdits::walksFor(members, e.size());
        }
        if (!walks) {
            // Asked in the list's order, each is found a step or two past
            // the one before (a thousand archived from the top of a long list
            // each searched it whole, a wait on memory at every step).
            std::vector<std::pair<OrderEdits::Place, Slot>> keyed;
            keyed.reserve(changed.size());
            for (const Changed &c : changed) {
                if (!c.slot || std::size_t(*c.slot) >= e.inList.size() || !e.inList[std::size_t(*c.slot)])
                    continue;
                const MailMessage &m = *c.message;
                const bool pinned = !pins.isEmpty() && pins.contains(messageKey(m));
                keyed.push_back({{pinned, m->date, &m}, *c.slot});
            }
            std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
                if (a.first.pinned != b.first.pinned)
                    return a.first.pinned;
                if (a.first.date != b.first.date)
                    return a.first.date > b.first.date;
                return OrderEdits::tiesBefore(*a.first.message, *b.first.message);
            });
            qsizetype from = 0;
            for (const auto &[place, slot] : keyed) {
                const qsizetype at = OrderEdits::placeOf(m_messages, e, place, from);
                if (at >= e.size() || e.members[std::size_t(at)] != slot) {
                    walks = true;
                    break;
                }
                removed.push_back(at);
                from = at + 1;
            }
        }
        if (walks) {
            removed.clear();
            markChanged();
            const bool anyEmptied = holes != e.holes;
            for (std::size_t i = 0; i < e.members.size(); ++i) {
                const Slot s = e.members[i];
                if ((anyEmptied && !m_messages.isLive(s)) || isChanged(s))
                    removed.push_back(qsizetype(i));
            }
        }
        const bool takesNone = mailbox.kind() == Mailbox::Kind::folder && !nowInFolders.contains(mailbox.id())
                               && !(now.snoozedShown && someInSnoozeFolder);
        for (const Changed &c : takesNone ? std::span<const Changed>() : std::span<const Changed>(changed)) {
            if (!c.message)
                continue;
            const MailMessage &m = *c.message;
            if ((now.scope && !now.scope->contains(m.accountID())) || !takes(c))
                continue;
            const bool pinned = !pins.isEmpty() && pins.contains(messageKey(m));
            const MailCategory::Value category = keepsCategories ? m_smart->categoryAt(m, c.slot).value() : MailCategory::Value{};
            inserted.push_back({pinned, m->date, *c.slot, &m, category});
        }
        OrderEdits::apply(m_messages, e, std::move(removed), std::move(inserted));
        e.pending = true;
        ++listsCarriedCount;
    }
}

void OrderedLists::settleOrdersLater()
{
    if (!m_settleTimer) {
        m_settleTimer = new QTimer(this);
        m_settleTimer->setSingleShot(true);
        // A moment later, not at once: the paint the change waits on goes
        // first, and this carrying gets a stretch of the loop of its own.
        m_settleTimer->setInterval(1);
        connect(m_settleTimer, &QTimer::timeout, this, &OrderedLists::settleOrders);
    }
    if (!m_settleTimer->isActive())
        m_settleTimer->start();
}

void OrderedLists::rekeyOrders()
{
    for (ListMemos::OrderEntry &e : m_memos.order)
        if (std::exchange(e.pending, false))
            e.key.revision = m_revisions.list();
    for (ListMemos::ListedCount &c : m_memos.listed)
        if (std::exchange(c.pending, false))
            c.key.revision = m_revisions.list();
}

namespace {

using ListedCount = ListMemos::ListedCount;

bool countsByMembers(const Mailbox &mailbox)
{
    using K = Mailbox::Kind;
    return mailbox.kind() == K::starred || mailbox.kind() == K::vip || mailbox.kind() == K::label;
}

// The group of copies a listed message counts in (see ListedCount::Member).
qint32 copiesOf(const StoredMessages &table, StoredMessages::Slot s, const MailMessage &m)
{
    if (m->messageID)
        return m->messageID->isEmpty() ? ListedCount::emptyMessageID : qint32(table.messageIDNumberAt(s));
    const auto first = table.slotOf(m.id());
    return -2 - (first ? *first : s);
}

// Copies by group, each group in the list's order: pinned first, then
// newest, equal dates by OrderEdits::tiesBefore (the only case that reads a
// message).
struct ByCopies {
    const StoredMessages &table;
    bool operator()(const ListedCount::Member &a, const ListedCount::Member &b) const
    {
        if (a.copies != b.copies)
            return a.copies < b.copies;
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.date != b.date)
            return a.date > b.date;
        return OrderEdits::tiesBefore(table.at(a.slot), table.at(b.slot));
    }
};

// Marks the first of each group (`group` sorted by ByCopies) as shown and
// counts it.
template<typename Get>
void countShown(FolderTally &tally, std::size_t n, Get &&at)
{
    for (std::size_t i = 0; i < n; ++i) {
        ListedCount::Member &m = at(i);
        m.shown = i == 0 || at(i - 1).copies != m.copies;
        if (m.shown) {
            ++tally.total;
            tally.unread += m.unread ? 1 : 0;
        }
    }
}

ListMemos::ListedCount::Member listedMember(const StoredMessages &table, StoredMessages::Slot s, const MailMessage &m,
                                            const QSet<QString> &pins)
{
    return {s, copiesOf(table, s, m), m->date, !pins.isEmpty() && pins.contains(qb::messageKey(m)), m->isUnread, false};
}

} // namespace

void OrderedLists::carryListedCounts(const std::vector<Slot> &stored)
{
    if (stored.empty() || m_memos.listed.isEmpty())
        return;
    using Member = ListedCount::Member;
    // The changed messages' slots; a removed one is found by its slot gone.
    std::vector<Slot> changed = stored;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    const qsizetype holes = OrderEdits::holesOf(m_messages);
    const QSet<QString> pins(m_listState->pins().begin(), m_listState->pins().end());
    const KeyShare share = keyShare();
    const auto bySlot = [](const Member &m, Slot slot) { return m.slot < slot; };
    for (auto it = m_memos.listed.begin(); it != m_memos.listed.end();) {
        ListedCount &c = it.value();
        const Mailbox &mailbox = it.key();
        const OrderKey now = orderKey(mailbox, share);
        if (!(c.key == now)) {
            ++it;   // counted afresh when next asked
            continue;
        }
        if (c.generation != m_messages.generation()) {
            it = m_memos.listed.erase(it);   // renumbered: its slots mean other messages now
            continue;
        }
        std::vector<Member> added;
        std::vector<qint32> touched;
        for (const Slot s : changed) {
            const MailMessage &m = m_messages.at(s);
            // Unstarred mail is never starred's: told without its folder.
            if (mailbox.kind() == Mailbox::Kind::starred && !m->isFlagged)
                continue;
            if ((now.scope && !now.scope->contains(m.accountID())) || !isInMailbox(mailbox, m))
                continue;
            added.push_back(listedMember(m_messages, s, m, pins));
            touched.push_back(added.back().copies);
        }
        // The members that leave: those changed, and those whose slots were
        // emptied since it last followed the table (every member is asked
        // when the table can't tell which).
        const bool anyEmptied = c.holes != holes;
        std::optional<std::vector<Slot>> emptied;
        if (anyEmptied)
            emptied = OrderEdits::emptiedSince(m_messages, c.stamp);
        c.holes = holes;
        c.stamp = m_messages.stamp();
        std::vector<Member> &members = c.members;
        const auto leaves = [&](const Member &m) {
            if (m.shown) {
                --c.tally.total;
                c.tally.unread -= m.unread ? 1 : 0;
            }
            touched.push_back(m.copies);
        };
        if (!anyEmptied || emptied) {
            std::vector<Slot> gone;
            if (emptied && !emptied->empty()) {
                gone.reserve(changed.size() + emptied->size());
                std::set_union(changed.begin(), changed.end(), emptied->begin(), emptied->end(), std::back_inserter(gone));
            }
            const std::vector<Slot> &leaving = gone.empty() ? changed : gone;
            // Both ascending by slot: each found a step or two past the one
            // before, not searched for in every member (nor every member
            // walked for a change that touched few of them).
            std::vector<std::size_t> hits;
            std::size_t from = 0;
            for (const Slot s : leaving) {
                std::size_t lo = from;
                std::size_t hi = members.size();
                for (std::size_t step = 1; from + step - 1 < members.size(); step *= 2) {
                    if (!(members[from + step - 1].slot < s)) {
                        hi = from + step - 1;
                        break;
                    }
                    lo = from + step;
                }
                from = std::size_t(std::lower_bound(members.begin() + std::ptrdiff_t(lo), members.begin() + std::ptrdiff_t(hi), s, bySlot)
                                   - members.begin());
                if (from == members.size())
                    break;
                if (members[from].slot == s)
                    hits.push_back(from);
            }
            if (hits.empty() && added.empty()) {
                c.pending = true;   // none of its members changed
                ++it;
                continue;
            }
            // Each changed member that stays one is written where it lies (a
            // starred message moved and moved back): no member moves.
            const bool inPlace = hits.size() == added.size()
                && std::equal(hits.begin(), hits.end(), added.begin(),
                              [&](std::size_t at, const Member &a) { return members[at].slot == a.slot; });
            if (inPlace) {
                for (std::size_t k = 0; k < hits.size(); ++k) {
                    leaves(members[hits[k]]);
                    members[hits[k]] = added[k];
                }
                added.clear();
            } else {
                std::size_t kept = hits.empty() ? members.size() : hits.front();
                for (std::size_t k = 0; k < hits.size(); ++k) {
                    leaves(members[hits[k]]);
                    const std::size_t end = k + 1 < hits.size() ? hits[k + 1] : members.size();
                    for (std::size_t i = hits[k] + 1; i < end; ++i)
                        members[kept++] = members[i];
                }
                members.resize(kept);
            }
        } else {
            // Edited where it lies: a change at a million messages made a fresh
            // list of every member, megabytes of new pages for one message.
            std::size_t kept = 0;
            // Both ascending by slot: the changed ones are met in step, not searched for each member.
            auto change = changed.cbegin();
            for (std::size_t i = 0; i < members.size(); ++i) {
                const Member &m = members[i];
                while (change != changed.cend() && *change < m.slot)
                    ++change;
                const bool hasChanged = change != changed.cend() && *change == m.slot;
                if (m_messages.isLive(m.slot) && !hasChanged) {
                    members[kept++] = m;
                    continue;
                }
                leaves(m);
            }
            members.resize(kept);
        }
        // The added ones merged in from the back, where the room is.
        if (!added.empty()) {
            std::size_t i = members.size();
            std::size_t j = added.size();
            members.resize(members.size() + added.size());
            for (std::size_t w = members.size(); j > 0;) {
                if (i > 0 && members[i - 1].slot > added[j - 1].slot)
                    members[--w] = members[--i];
                else
                    members[--w] = added[--j];
            }
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        if (!touched.empty()) {
            std::vector<Member *> regrouped;
            const auto regroup = [&](Member &m) {
                if (std::exchange(m.shown, false)) {
                    --c.tally.total;
                    c.tally.unread -= m.unread ? 1 : 0;
                }
                regrouped.push_back(&m);
            };
            // A group numbered by its Message-ID is found through the table's
            // holders of it; the others (no Message-ID, or an empty one) by
            // a walk of every member.
            if (touched.front() >= 0) {
                for (const qint32 copies : touched)
                    for (const Slot s : m_messages.holdersOf(copies)) {
                        const auto at = std::lower_bound(members.begin(), members.end(), s, bySlot);
                        if (at != members.end() && at->slot == s && at->copies == copies)
                            regroup(*at);
                    }
            } else {
                for (Member &m : members)
                    if (std::binary_search(touched.begin(), touched.end(), m.copies))
                        regroup(m);
            }
            const ByCopies order{m_messages};
            std::sort(regrouped.begin(), regrouped.end(), [&](const Member *a, const Member *b) { return order(*a, *b); });
            countShown(c.tally, regrouped.size(), [&](std::size_t i) -> Member & { return *regrouped[i]; });
        }
        c.pending = true;
        ++it;
    }
}

std::function<bool(const QString &id)> OrderedLists::listedNow(const Mailbox &mailbox)
{
    if (mailbox.kind() != Mailbox::Kind::scheduled) {
        const ListMemos::OrderEntry *e = orderEntry(mailbox);
        if (e->carried)
            return [this, e](const QString &id) {
                const auto slot = m_messages.slotOf(id);
                return slot && OrderEdits::holds(m_messages, *e, *slot);
            };
    }
    // The listed ids held as they are (a QString made of each cost the
    // archive of a thousand a QString for every listed message).
    QSet<CompactText> listed;
    const auto list = orderedMessages(mailbox);
    listed.reserve(list.size());
    for (const MailMessage &m : list)
        listed.insert(m.id());
    // Looked up by the stored message's own id: no holder made per question.
    return [this, listed = std::move(listed)](const QString &id) {
        const MailMessage *m = m_messages.find(id);
        return m && listed.contains(m->id());
    };
}

std::function<bool(qint32 slot)> OrderedLists::listedNowAt(const Mailbox &mailbox)
{
    if (mailbox.kind() == Mailbox::Kind::scheduled)
        return {};
    const ListMemos::OrderEntry *e = orderEntry(mailbox);
    if (!e->carried)
        return {};
    return [this, e](qint32 slot) { return m_messages.isLive(slot) && OrderEdits::holds(m_messages, *e, slot); };
}

FolderTally OrderedLists::listedTally(const Mailbox &mailbox)
{
    FolderTally t;
    if (mailbox.kind() == Mailbox::Kind::scheduled) {
        for (const MailMessage &m : scheduledList()) {
            ++t.total;
            t.unread += m->isUnread ? 1 : 0;
        }
        return t;
    }
    const OrderKey key = orderKey(mailbox);
    if (!countsByMembers(mailbox) || key.searching) {
        if (!m_walked)
            m_walked = std::make_unique<WalkedTallies>();
        const auto kept = m_walked->byMailbox.find(mailbox);
        // A list owed a change (not shown, carried a turn later) is counted
        // by the members changed, each asked whether it belongs: the sidebar
        // asking for it doesn't carry its order in the change's turn.
        if (kept != m_walked->byMailbox.end() && m_owed && m_owed->lists.contains(mailbox))
            if (const auto owed = m_memos.order.constFind(mailbox);
                owed != m_memos.order.constEnd() && owed->key == key
                && kept->follow(*owed, m_messages, [&](StoredMessages::Slot s) {
                       const MailMessage &m = m_messages.at(s);
                       return (!key.scope || key.scope->contains(m.accountID())) && isInMailbox(mailbox, m);
                   }))
                return kept->tally;
        const ListMemos::OrderEntry *e = orderEntry(mailbox);
        if (kept != m_walked->byMailbox.end()
            && (kept->counts(*e, m_messages) || kept->follow(*e, m_messages, [e](StoredMessages::Slot s) {
                    return std::size_t(s) < e->inList.size() && e->inList[std::size_t(s)];
                })))
            return kept->tally;
        SlotBits members;
        SlotBits unread;
        members.resize(std::size_t(m_messages.endSlot()));
        unread.resize(members.size());
        // Two reads a member, each asked for ahead: its handle, then its fields.
        for (qsizetype i = 0; i < e->size(); ++i) {
            fetchOrderedAhead(m_messages, *e, i + 2 * orderedFetchAhead);
            if (i + orderedFetchAhead < e->size())
                if (const MailMessage *m = orderedAt(m_messages, *e, i + orderedFetchAhead))
                    fetchAhead(&m->fields());
            if (const MailMessage *m = orderedAt(m_messages, *e, i)) {
                const auto at = std::size_t(e->members[std::size_t(i)]);
                ++t.total;
                members.set(at, true);
                if ((*m)->isUnread) {
                    ++t.unread;
                    unread.set(at, true);
                }
            }
        }
        m_walked->byMailbox.insert(mailbox, {e->key, e->made, m_messages.generation(), OrderEdits::holesOf(m_messages),
                                             e->size(), m_messages.stamp(), t, std::move(members), std::move(unread)});
        return t;
    }
    if (const auto memo = m_memos.listed.constFind(mailbox);
        memo != m_memos.listed.constEnd() && memo->key == key && memo->generation == m_messages.generation())
        return memo->tally;
    const QSet<QString> pins(m_listState->pins().begin(), m_listState->pins().end());
    // Starred and VIP candidates are the flagged mail and the VIPs' own: the
    // rule is asked with the folder looked up and the sender known a VIP,
    // without the rest of isInMailbox (which lower-cases the sender again).
    const FolderIndex &folderIndex = m_directory.folderIndex();
    const bool byFolderRule = mailbox.kind() == Mailbox::Kind::starred || mailbox.kind() == Mailbox::Kind::vip;
    const auto belongs = [&](const MailMessage &m) {
        if (key.scope && !key.scope->contains(m.accountID()))
            return false;
        if (!byFolderRule)
            return isInMailbox(mailbox, m);
        const MailFolder *f = folderIndex.byID(m->folderID);
        return f && belongsToMailbox(mailbox, m, *f, true);
    };
    ListedCount c = countListed(m_messages, candidateSlots(mailbox, key.searching), pins, belongs);
    c.key = key;
    t = c.tally;
    m_memos.listed.emplace(mailbox, std::move(c));   // insert would copy the members
    return t;
}

ListMemos::ListedCount countListed(const StoredMessages &table, const std::vector<StoredMessages::Slot> &candidates,
                                   const QSet<QString> &pins, const std::function<bool(const MailMessage &)> &belongs)
{
    ListedCount c;
    c.generation = table.generation();
    c.holes = OrderEdits::holesOf(table);
    c.stamp = table.stamp();
    c.members.reserve(candidates.size());
    for (const StoredMessages::Slot s : candidates) {
        const MailMessage &m = table.at(s);
        if (belongs(m))
            c.members.push_back(listedMember(table, s, m, pins));
    }
    std::sort(c.members.begin(), c.members.end(), ByCopies{table});
    countShown(c.tally, c.members.size(), [&](std::size_t i) -> ListedCount::Member & { return c.members[i]; });
    std::sort(c.members.begin(), c.members.end(), [](const auto &a, const auto &b) { return a.slot < b.slot; });
    return c;
}

QList<MailMessage> OrderedLists::orderedMessages(const Mailbox &mailbox)
{
    if (mailbox.kind() == Mailbox::Kind::scheduled)
        return scheduledList();
    const ListMemos::OrderEntry *e = orderEntry(mailbox, true);
    if (e->listed.size() == e->size()) {
        if (e->listedChecked == m_messages.stamp())
            return e->listed;
        // Handed out while each is still its slot's message (compared by
        // storage, which reads no message): a change the lists were not told
        // of leaves no stale handle in it.
        const StoredMessages::Slot end = m_messages.endSlot();
        qsizetype i = 0;
        while (i < e->size() && e->members[std::size_t(i)] < end
               && e->listed[i].sharesStorageWith(m_messages.at(e->members[std::size_t(i)])))
            ++i;
        if (i == e->size()) {
            m_memos.order[mailbox].listedChecked = m_messages.stamp();
            return e->listed;
        }
    }
    QList<MailMessage> out;
    out.reserve(e->size());
    // Each copy counts its message's box up, the boxes all over the heap:
    // the handles asked for some places ahead, and the boxes half as far.
    const qsizetype n = e->size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i + 2 * orderedFetchAhead < n)
            fetchOrderedAhead(m_messages, *e, i + 2 * orderedFetchAhead);
        if (i + orderedFetchAhead < n)
            if (const MailMessage *ahead = orderedAt(m_messages, *e, i + orderedFetchAhead))
                fetchAheadForWrite(&ahead->fields());
        if (const MailMessage *m = orderedAt(m_messages, *e, i))
            out.append(*m);
    }
    // Kept for the next look only when it lists every member.
    if (out.size() == e->size()) {
        ListMemos::OrderEntry &entry = m_memos.order[mailbox];
        entry.listed = out;
        entry.listedChecked = m_messages.stamp();
    }
    return out;
}

bool OrderedLists::keepsOrderOf(const Mailbox &mailbox) const
{
    const auto memo = m_memos.order.constFind(mailbox);
    return memo != m_memos.order.constEnd() && memo->key == orderKey(mailbox) && memo->generation == m_messages.generation();
}

QList<MailMessage> OrderedLists::orderedInCategory(const Mailbox &mailbox, MailCategory category)
{
    const ListMemos::OrderEntry *e = orderEntry(mailbox);
    QList<MailMessage> out;
    if (!e->carried) {
        for (const auto list = orderedMessages(mailbox); const MailMessage &m : list)
            if (m_smart->category(m) == category)
                out.append(m);
        return out;
    }
    ListMemos::OrderEntry &entry = m_memos.order[mailbox];
    const qint64 signature = m_smart->smartContext().signature;
    const qsizetype n = entry.size();
    if (entry.categorySignature != signature || entry.categories.size() != entry.members.size()) {
        entry.categories.clear();
        entry.categories.reserve(entry.members.capacity());
        for (qsizetype i = 0; i < n; ++i) {
            const MailMessage *m = orderedAt(m_messages, entry, i);
            entry.categories.push_back(m ? m_smart->category(*m).value() : MailCategory::primary);
        }
        entry.categorySignature = signature;
        entry.keptCategory.reset();
    }
    const auto wanted = category.value();
    if (entry.keptCategory == wanted && entry.followed) {
        QList<MailMessage> &kept = entry.inCategory;
        // Checked once for each change of the table, not at every read.
        if (entry.categoryEdits.empty() && entry.inCategoryChecked == m_messages.stamp())
            return kept;
        bool fits = applyCategoryEdits(kept, entry.categoryEdits);
        entry.categoryEdits.clear();
        if (fits && followsChanges(m_messages, entry, wanted, kept, entry.inCategoryExact)) {
            entry.inCategoryChecked = entry.inCategoryExact = m_messages.stamp();
            return kept;
        }
        // Handed out only while it is exactly what a new list would hold:
        // at every place the storage of its slot's message in the table
        // (compared by address, which reads no message).
        qsizetype k = 0;
        for (qsizetype i = 0; fits && i < n; ++i) {
            if (i + orderedFetchAhead < n && entry.categories[std::size_t(i + orderedFetchAhead)] == wanted)
                fetchOrderedAhead(m_messages, entry, i + orderedFetchAhead);
            if (entry.categories[std::size_t(i)] != wanted)
                continue;
            const StoredMessages::Slot slot = entry.members[std::size_t(i)];
            fits = k < kept.size() && m_messages.isLive(slot)
                && &std::as_const(kept)[k].fields() == &m_messages.at(slot).fields();
            ++k;
        }
        if (fits && k == kept.size()) {
            entry.inCategoryChecked = entry.inCategoryExact = m_messages.stamp();
            return kept;
        }
    }
    // Sized first: the category can hold most of a 100,000-message list,
    // and growing the list as it fills copies it over and over.
    const qsizetype members = countOf(entry.categories, wanted);
    out.reserve(members);
    for (qsizetype i = 0; i < n; ++i) {
        if (i + orderedFetchAhead < n && entry.categories[std::size_t(i + orderedFetchAhead)] == wanted)
            fetchOrderedAhead(m_messages, entry, i + orderedFetchAhead);
        if (entry.categories[std::size_t(i)] != wanted)
            continue;
        if (const MailMessage *m = orderedAt(m_messages, entry, i))
            out.append(*m);
    }
    entry.categoryEdits.clear();
    entry.keptCategory.reset();
    entry.inCategory = QList<MailMessage>();
    entry.inCategoryChecked = entry.inCategoryExact = 0;
    if (entry.followed && out.size() == members) {
        entry.keptCategory = wanted;
        entry.inCategory = out;
        entry.inCategoryChecked = entry.inCategoryExact = m_messages.stamp();
    }
    return out;
}

void OrderedLists::unshareKeptLists(const Mailbox &mailbox)
{
    settleOrder(mailbox);
    const auto it = m_memos.order.constFind(mailbox);
    if (it == m_memos.order.constEnd() || !it->keptCategory || it->inCategory.isDetached())
        return;
    // Only read there: while the copy is made the list is shared, so nothing
    // here changes it in place.
    const QList<MailMessage> shared = it->inCategory;
    QtConcurrent::run(&longJobs(), [shared] {
        QList<MailMessage> own = shared;
        own.detach();
        return own;
    }).then(this, [this, mailbox, shared](QList<MailMessage> own) {
        const auto at = m_memos.order.find(mailbox);
        if (at != m_memos.order.end() && at->keptCategory && at->inCategory.constData() == shared.constData()
            && at->inCategory.size() == shared.size())
            at->inCategory = std::move(own);
    });
}

const ListMemos::OrderEntry *OrderedLists::orderEntry(const Mailbox &mailbox, bool listing)
{
    settleOrder(mailbox);
    using K = Mailbox::Kind;
    const OrderKey key = orderKey(mailbox);
    if (auto memo = m_memos.order.constFind(mailbox);
        memo != m_memos.order.constEnd() && memo->key == key && memo->generation == m_messages.generation())
        return &*memo;

    // Copies in Gmail's "All Mail" that are also in an inbox are hidden there.
    bool hidesInboxCopies = false;
    if (mailbox.kind() == K::folder) {
        const MailFolder *f = m_directory.folderIndex().byID(mailbox.id());
        hidesInboxCopies = f && f->isGmailArchive();
    } else if (mailbox.kind() == K::all && mailbox.role() == MailFolder::Role::archive) {
        hidesInboxCopies = std::any_of(m_directory.folders().begin(), m_directory.folders().end(), [](const MailFolder &f) { return f.isGmailArchive(); });
    }
    const auto hasInboxCopy = [&](const MailMessage &m) {
        for (Slot s : m_messages.withMessageID(*m->messageID)) {
            const MailMessage &other = m_messages.at(s);
            if (other.accountID() != m.accountID())
                continue;
            const MailFolder *f = m_directory.folderIndex().byID(other->folderID);
            if (f && f->role == MailFolder::Role::inbox)
                return true;
        }
        return false;
    };

    std::vector<OrderEdits::Member> kept;
    const std::vector<Slot> candidates = candidateSlots(mailbox, key.searching);
    kept.reserve(candidates.size());
    // Copied here, where each box is read in stored order, rather than in
    // the list's order after, a wait on memory for each member at a million.
    std::vector<MailMessage> handles;
    if (listing)
        handles.reserve(candidates.size());
    QSet<QString> pinSet;
    if (!m_listState->pins().isEmpty())
        pinSet = QSet<QString>(m_listState->pins().begin(), m_listState->pins().end());
    // A folder's members, and those of the folders of a role, belong without
    // asking (which looks up each one's folder), unless snoozed or searched
    // mail joins them.
    bool allBelong = false;
    if (mailbox.kind() == K::folder) {
        const MailFolder *f = m_directory.folderIndex().byID(mailbox.id());
        allBelong = !(f && f->role == MailFolder::Role::inbox && (key.snoozedShown || key.searching));
    } else if (mailbox.kind() == K::all) {
        allBelong = !(mailbox.role() == MailFolder::Role::inbox && key.snoozedShown);
    }
    // Most candidates lie in the folder of the one before: its folder is
    // looked up again only when it differs (a starred list of a million
    // messages' mail looked each one's up by its text).
    const bool byFolder = !allBelong && mailbox.kind() != K::vip && mailbox.kind() != K::folder
        && mailbox.kind() != K::scheduled;
    KeptText lastFolderID;
    const MailFolder *lastFolder = nullptr;
    const auto takes = [&](const MailMessage &m) {
        if (allBelong)
            return true;
        if (byFolder) {
            if (!lastFolder || !(m->folderID == lastFolderID)) {
                lastFolderID = m->folderID;
                lastFolder = m_directory.folderIndex().byID(m->folderID);
            }
            if (lastFolder && belongsToMailbox(mailbox, m, *lastFolder, false))
                return true;
        }
        return isInMailbox(mailbox, m);
    };
    // Each candidate's box is read (its date, folder and account), the boxes
    // all over the heap: asked for some candidates ahead.
    const Slot *const candidate = candidates.data();
    const std::size_t count = candidates.size();
    const bool pinning = !pinSet.isEmpty();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + std::size_t(orderedFetchAhead) < count) {
            // Its date, which most boxes hold a line after their start, and
            // for a handle the box's count, written.
            const MailMessageFields &ahead = m_messages.at(candidate[i + std::size_t(orderedFetchAhead)]).fields();
            if (listing)
                qb::fetchAheadForWrite(&ahead);
            else
                qb::fetchAhead(&ahead);
            qb::fetchAhead(&ahead.date);
        }
        const Slot s = candidate[i];
        const MailMessage &m = m_messages.at(s);
        if (key.scope && !key.scope->contains(m.accountID()))
            continue;
        if (!takes(m))
            continue;
        if (hidesInboxCopies && m->messageID && hasInboxCopy(m)) {
            const MailFolder *f = m_directory.folderIndex().byID(m->folderID);
            if (f && f->isGmailArchive())
                continue;
        }
        kept.push_back({s, pinning && pinSet.contains(messageKey(m)), m->date});
        if (listing)
            handles.push_back(m);
    }
    const bool dropsCopies = mailbox.kind() == K::label || mailbox.kind() == K::smartFolder
        || mailbox.kind() == K::starred || mailbox.kind() == K::vip;
    std::vector<quint32> picked;
    ListMemos::OrderEntry entry = OrderEdits::made(m_messages, std::move(kept), carriesOrder(mailbox, key), dropsCopies,
                                                   listing ? &picked : nullptr);
    entry.key = key;
    if (listing) {
        // Moved in the list's order: no box is read again.
        entry.listed.reserve(qsizetype(picked.size()));
        for (const quint32 at : picked)
            entry.listed.append(std::move(handles[at]));
        entry.listedChecked = m_messages.stamp();
    }
    // Moved in: QHash::insert copies, and a copy loses the room kept above.
    return &*m_memos.order.emplace(mailbox, std::move(entry));
}

// ---- the visible list ----

QList<MailMessage> OrderedLists::visibleMessages(const Mailbox &mailbox)
{
    if (auto memo = m_memos.visible.constFind(mailbox); memo != m_memos.visible.constEnd())
        return *memo;
    QList<MailMessage> list = filterMessages(mailbox);
    m_memos.visible.insert(mailbox, list);
    return list;
}

bool OrderedLists::messageInvolves(const MailMessage &message, const QString &address)
{
    const auto same = [&](const MailAddress &a) { return a.email.compare(address, Qt::CaseInsensitive) == 0; };
    return same(message->from) || std::any_of(message->to.begin(), message->to.end(), same)
        || std::any_of(message->cc.begin(), message->cc.end(), same)
        || std::any_of(message->bcc.begin(), message->bcc.end(), same);
}

bool OrderedLists::messageMatches(const MailMessage &m, const QStringList &foldedWords,
                               const std::optional<QString> &sender) const
{
    if (foldedWords.isEmpty() && !sender)
        return false;
    if (sender) {
        const QString folded = foldForSearch(*sender);
        if (!containsFoldedWord(folded, m->from->name) && !containsFoldedWord(folded, m->from->email))
            return false;
    }
    if (foldedWords.isEmpty())
        return true;
    QStringList fields{m->subject, m->from->name, m->from->email, m->displaySnippet()};
    for (const MailAddress &a : m->to)
        fields.append(headerAddress(a));
    for (const MailAddress &a : m->cc)
        fields.append(headerAddress(a));
    for (const QString &w : foldedWords)
        if (std::none_of(fields.begin(), fields.end(), [&](const QString &f) { return containsFoldedWord(w, f); }))
            return false;
    return true;
}

QList<MailMessage> OrderedLists::filterMessages(const Mailbox &mailbox)
{
    // A smart-inbox category is read off the ordered list's kept categories
    // first: the filters below all test one message at a time, so their order
    // does not matter.
    const bool smart = directory().usesSmartInbox(mailbox) && search().query().isEmpty();
    const std::optional<SmartFilter> filter = smart ? smartCategory(mailbox) : std::nullopt;
    std::optional<MailCategory> only;
    if (smart) {
        if (!filter) {
            if (m_preferences && m_preferences->smartInboxLayout() == SmartInboxLayout::groups)
                only = MailCategory::primary;
        } else if (filter->kind == SmartFilter::Kind::category) {
            only = filter->category;
        }
    }
    QList<MailMessage> list = only ? orderedInCategory(mailbox, *only) : orderedMessages(mailbox);
    const auto keep = [&](auto &&test) {
        list.removeIf([&](const MailMessage &m) { return !test(m); });
    };
    if (m_listState->showsUnreadOnly() && m_listState->takesUnreadOnly(mailbox)) {
        // Most often both are empty: the ids are then not read at all.
        const QSet<QString> &kept = m_listState->keptWhileUnreadOnly();
        const QSet<QString> &selected = m_listState->selection();
        keep([&](const MailMessage &m) {
            return m->isUnread || (!kept.isEmpty() && m.id().isIn(kept)) || (!selected.isEmpty() && m.id().isIn(selected));
        });
    }
    if (m_listState->showsAttachmentsOnly())
        keep([](const MailMessage &m) { return m->hasAttachments; });
    if (m_listState->senderFilter()) {
        // The key is lower-case: compared without making a lower-case copy of every address.
        keep([&](const MailMessage &m) {
            QStringView from(m->from->email);
            if (m_listState->senderFilter()->byDomain)
                if (const qsizetype at = from.lastIndexOf(QLatin1Char('@')); at >= 0)
                    from = from.sliced(at + 1);
            return from.size() == m_listState->senderFilter()->key.size()
                && from.compare(m_listState->senderFilter()->key, Qt::CaseInsensitive) == 0
                && from.toString().toLower() == m_listState->senderFilter()->key;
        });
    }
    if (m_listState->accountScope() && m_listState->accountScope()->kind == AccountScope::Kind::address) {
        const QString address = m_listState->accountScope()->address;
        keep([&](const MailMessage &m) { return messageInvolves(m, address); });
    }
    if (smart)
        list = smartFiltered(list, mailbox, filter, only.has_value());
    if (!search().query().isEmpty()) {
        const SearchTextParts parsed = parseSearchText(search().query());
        if (!parsed.labels.isEmpty()) {
            QStringList terms;
            for (const QString &t : parsed.labels)
                terms.append(foldForSearch(t));
            keep([&](const MailMessage &m) {
                const QList<MailLabel> local = m_labels->labelsOfMessage(m);
                return std::all_of(terms.begin(), terms.end(), [&](const QString &term) {
                    for (const MailLabel &l : local)
                        if (containsFoldedWord(term, l.name))
                            return true;
                    if (m->gmailLabels)
                        for (const QString &g : *m->gmailLabels) {
                            const QStringList parts = g.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                            if (containsFoldedWord(term, parts.isEmpty() ? g : parts.last()))
                                return true;
                        }
                    return false;
                });
            });
        }
        if (!parsed.words.isEmpty() || parsed.sender) {
            QStringList words;
            for (const QString &w : parsed.words)
                words.append(foldForSearch(w));
            keep([&](const MailMessage &m) {
                return m.id().isIn(m_search->serverMatches()) || m.id().isIn(m_search->searchMatches())
                    || messageMatches(m, words, parsed.sender);
            });
        }
    }
    return list;
}

std::optional<OrderedLists::SmartFilter> OrderedLists::smartCategory(const Mailbox &mailbox) const
{
    if (!directory().usesSmartInbox(mailbox))
        return std::nullopt;
    const SmartInboxLayout layout = m_preferences->smartInboxLayout();
    if (m_listState->smartFilter() && m_listState->smartFilter()->kind == SmartFilter::Kind::category
        && !m_smart->smartContext().shown.contains(m_listState->smartFilter()->category))
        return layout == SmartInboxLayout::tabs ? std::make_optional(SmartFilter::ofCategory(MailCategory::primary))
                                                : std::nullopt;
    if (layout == SmartInboxLayout::tabs && !m_listState->smartFilter())
        return SmartFilter::ofCategory(MailCategory::primary);
    return m_listState->smartFilter();
}

QList<MailMessage> OrderedLists::applySmartFilter(const QList<MailMessage> &messages, const Mailbox &mailbox,
                                               const std::optional<SmartFilter> &filter)
{
    return smartFiltered(messages, mailbox, filter, false);
}

// `inCategory`: the messages are already those of the filter's category.
QList<MailMessage> OrderedLists::smartFiltered(const QList<MailMessage> &messages, const Mailbox &mailbox,
                                            const std::optional<SmartFilter> &filter, bool inCategory)
{
    const auto withDueFirst = [&](QList<MailMessage> kept) {
        const QList<MailMessage> due = m_smart->dueFollowUpMessages(mailbox);
        if (due.isEmpty())
            return kept;
        QSet<QString> dueIDs;
        for (const MailMessage &m : due)
            dueIDs.insert(m.id());
        kept.removeIf([&](const MailMessage &m) { return m.id().isIn(dueIDs); });
        return due + kept;
    };
    const auto ofCategory = [&](MailCategory c) {
        if (inCategory)
            return messages;
        QList<MailMessage> out;
        for (const MailMessage &m : messages)
            if (m_smart->category(m) == c)
                out.append(m);
        return out;
    };
    if (!filter) {
        const bool groups = m_preferences && m_preferences->smartInboxLayout() == SmartInboxLayout::groups;
        return withDueFirst(groups ? ofCategory(MailCategory::primary) : messages);
    }
    switch (filter->kind) {
    case SmartFilter::Kind::needsReply: {
        QList<MailMessage> out;
        for (const MailMessage &m : messages)
            if (m_smart->needsReply(m))
                out.append(m);
        return out;
    }
    case SmartFilter::Kind::waiting: {
        QList<MailMessage> out = m_smart->followUpMessages(m_followUps->records(), mailbox);
        std::stable_sort(out.begin(), out.end(), [](const MailMessage &a, const MailMessage &b) { return a->date > b->date; });
        return out;
    }
    case SmartFilter::Kind::category:
        if (filter->category == MailCategory::primary)
            return withDueFirst(ofCategory(MailCategory::primary));
        return ofCategory(filter->category);
    }
    return messages;
}

void OrderedLists::forgetSmartLists(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return;
    // Smart Inbox mailboxes filter and group by the decisions; smart folders
    // may match on them. Other lists neither show nor order by them.
    const auto reads = [this](const Mailbox &mailbox) {
        return mailbox.kind() == Mailbox::Kind::smartFolder || directory().usesSmartInbox(mailbox);
    };
    // Of those, a list is dropped only when it can hold one of the messages:
    // its ordered list, followed message by message, knows its members.
    // (The ordered lists' kept categories follow the messages too: the ids
    // are carried through them, and one not carried is marked there.)
    QHash<Mailbox, bool> holds;
    const auto affected = [&](const Mailbox &mailbox) {
        if (!reads(mailbox))
            return false;
        if (const auto known = holds.constFind(mailbox); known != holds.constEnd())
            return *known;
        settleOrder(mailbox);
        const auto order = m_memos.order.constFind(mailbox);
        bool any = true;
        if (order != m_memos.order.constEnd() && order->carried && order->key == orderKey(mailbox)
            && order->generation == m_messages.generation() && carriesOrder(mailbox, order->key))
            any = std::any_of(ids.begin(), ids.end(), [&](const QString &id) {
                const auto slot = m_messages.slotOf(id);
                return slot && OrderEdits::holds(m_messages, *order, *slot);
            });
        holds.insert(mailbox, any);
        return any;
    };
    qsizetype dropped = 0;
    dropped += m_memos.visible.removeIf([&](const auto &entry) { return affected(entry.key()); });
    dropped += m_memos.conversations.removeIf([&](const auto &entry) { return affected(entry.key()); });
    if (m_memos.groupingInputs && affected(m_memos.groupingInputs->mailbox))
        m_memos.groupingInputs.reset();
    if (dropped > 0)
        emit m_signals.listsForgotten();
}

namespace {

bool isSpamOrTrash(MailFolder::Role r) { return r == MailFolder::Role::spam || r == MailFolder::Role::trash; }

} // namespace

bool starredIn(const MailMessage &message, MailFolder::Role role) { return message->isFlagged && !isSpamOrTrash(role); }

bool OrderedLists::belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const
{
    using K = Mailbox::Kind;
    if (mailbox.kind() == K::folder)
        return message->folderID == mailbox.id();
    if (mailbox.kind() == K::scheduled)
        return message->folderID == QLatin1String("scheduled");
    const MailFolder *folder = m_directory.folderIndex().byID(message->folderID);
    if (!folder)
        return false;
    bool fromVIP = false;
    if (mailbox.kind() == K::vip) {
        const QString sender = message->from->email.toLower();
        fromVIP = !sender.isEmpty() && m_preferences && m_preferences->vipSenders().contains(sender);
    }
    return belongsToMailbox(mailbox, message, *folder, fromVIP);
}

bool OrderedLists::belongsToMailbox(const Mailbox &mailbox, const MailMessage &message, const MailFolder &folder,
                                 bool fromVIP) const
{
    using K = Mailbox::Kind;
    switch (mailbox.kind()) {
    case K::folder: return message->folderID == mailbox.id();
    case K::scheduled: return message->folderID == QLatin1String("scheduled");
    case K::label: return !isSpamOrTrash(folder.role) && m_labels->hasLabel(message, mailbox.id());
    case K::all: return folder.role == mailbox.role();
    case K::smartFolder: {
        if (isSpamOrTrash(folder.role))
            return false;
        const auto matcher = m_smart->smartMatcher(mailbox.id());
        return matcher && matcher->matches(message, m_smart->smartRuleContext());
    }
    case K::allInboxes: return folder.role == MailFolder::Role::inbox && workspaces().isInAllInboxes(message.accountID());
    case K::starred: return starredIn(message, folder.role);
    case K::snoozed: return folder.isSnoozeFolder();
    case K::vip:
        return fromVIP
            && (folder.role == MailFolder::Role::inbox || folder.role == MailFolder::Role::archive
                || folder.role == MailFolder::Role::custom);
    }
    return false;
}

bool OrderedLists::isSnoozedFromInbox(const MailMessage &message) const
{
    if (!m_directory.folderIndex().snoozeFolderIDs().contains(message->folderID))
        return false;
    if (!message->messageID || message->messageID->isEmpty())
        return false;
    for (const Snooze &s : m_snoozing->records()) {
        if (s.accountID != message.accountID() || s.messageID != *message->messageID)
            continue;
        // The snooze keeps the server path of the folder the message goes back to.
        const MailFolder *inbox = m_directory.folderIndex().byRole(MailFolder::Role::inbox, message.accountID());
        return inbox && s.returnPath == inbox->path;
    }
    return false;
}

} // namespace qb
