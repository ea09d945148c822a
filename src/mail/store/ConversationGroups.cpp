#include "mail/store/ConversationGroups.h"

#include "mail/model/MailFolder.h"
#include "mail/store/GrowthRoom.h"

#include <QStringView>
#include <QThreadPool>
#include <atomic>
#include <algorithm>
#include <iterator>
#include <numeric>

namespace qb {

namespace {

using Slot = StoredMessages::Slot;

bool subjectsMeet(const QString &a, const QString &b)
{
    return a == b || a.isEmpty() || b.isEmpty() || a.contains(b) || b.contains(a);
}

// Oldest first; equal dates by id.
bool olderMessage(const MailMessage &a, const MailMessage &b)
{
    const Date da = a->date, db = b->date;
    return da != db ? da < db : a.id() < b.id();
}

bool sameAddresses(const QList<MailAddress> &a, const QList<MailAddress> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].email != b[i].email)
            return false;
    return true;
}

// Whether a change of the message can move it between conversations or
// within its list: anything threading or ordering reads.
bool threadsDifferently(const MailMessage &a, const MailMessage &b)
{
    return a.id() != b.id() || a.accountID() != b.accountID() || a->folderID != b->folderID
        || a->messageID != b->messageID || a->inReplyTo != b->inReplyTo || a->subject != b->subject
        || a->date != b->date || a->from.email != b->from.email || !sameAddresses(a->to, b->to)
        || !sameAddresses(a->cc, b->cc);
}

template<typename T>
void growTo(std::vector<T> &v, std::size_t n, const T &fill)
{
    if (v.size() < n)
        v.resize(n, fill);
}

// Grows the region (messages already entered through `enter`) over reply
// links both ways and one account's subject, until nothing more is reached.
template<typename Enter>
void reach(const StoredMessages &table, std::vector<Slot> &region, Enter &&enter)
{
    std::vector<char> subjectDone;
    for (std::size_t at = 0; at < region.size(); ++at) {
        const Slot s = region[at];
        if (const int irt = table.inReplyToNumberAt(s); irt >= 0)
            for (Slot h : table.holdersOf(irt))
                enter(h);
        if (const int mid = table.messageIDNumberAt(s); mid >= 0)
            for (Slot h : table.repliersTo(mid))
                enter(h);
        if (const int subject = table.subjectNumberAt(s); subject >= 0) {
            growTo(subjectDone, std::size_t(subject) + 1, char(0));
            if (!subjectDone[std::size_t(subject)]) {
                subjectDone[std::size_t(subject)] = 1;
                for (Slot h : table.subjectGroup(subject))
                    enter(h);
            }
        }
    }
}

// Numbered across every grouping of the process: lists of two stores never meet anyway.
quint64 nextMade()
{
    static std::atomic<quint64> made{0};
    return ++made;
}

struct Joins {
    std::vector<int> parent;
    explicit Joins(int n) : parent(std::size_t(n)) { std::iota(parent.begin(), parent.end(), 0); }
    int root(int i)
    {
        while (parent[std::size_t(i)] != i) {
            parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            i = parent[std::size_t(i)];
        }
        return i;
    }
    int join(int a, int b)
    {
        a = root(a);
        b = root(b);
        if (a != b)
            parent[std::size_t(std::max(a, b))] = std::min(a, b);
        return std::min(a, b);
    }
};

} // namespace

GroupingScope groupingScopeOf(const QList<MailFolder> &folders, const QSet<QString> &accounts, QSet<QString> own)
{
    GroupingScope scope;
    scope.own = std::move(own);
    QSet<QString> seen;
    for (const MailFolder &f : folders) {
        const bool first = !seen.contains(f.id());
        seen.insert(f.id());
        if (!accounts.contains(f.accountID()))
            continue;
        if (f.role == MailFolder::Role::drafts)
            scope.draftFolders.insert(f.id());
        else if (first
                 && (f.role == MailFolder::Role::inbox || f.role == MailFolder::Role::sent
                     || f.role == MailFolder::Role::archive || f.role == MailFolder::Role::custom))
            scope.companionFolders.insert(f.id());
    }
    return scope;
}

QSet<QString> accountsShown(const StoredMessages &table, const std::vector<Slot> &shown)
{
    QSet<QString> accounts;
    std::vector<char> isShown(std::size_t(table.endSlot()), 0);
    for (Slot s : shown)
        if (table.isLive(s))
            isShown[std::size_t(s)] = 1;
    for (const QString &f : table.folderIDs()) {
        const std::vector<Slot> &members = table.inFolder(f);
        const auto first = std::find_if(members.begin(), members.end(), [&](Slot s) { return isShown[std::size_t(s)] != 0; });
        if (first != members.end())
            accounts.insert(table.at(*first).accountID());
    }
    return accounts;
}

void ConversationGroups::clear()
{
    m_kept.clear();
    m_current = -1;
}

void ConversationGroups::letGo(Kept &&kept)
{
    // A long list's grouping holds a conversation per thread, and every
    // grouping a handle of each stored message: freed on a worker rather
    // than on the thread that keeps the lists.
    if (kept.groups.size() < 2048 && kept.seen.size() < 2048) {
        Kept gone = std::move(kept);
        return;
    }
    auto gone = std::make_shared<Kept>(std::move(kept));
    QThreadPool::globalInstance()->start([gone]() mutable { gone.reset(); });
}

ConversationGroups::Kept &ConversationGroups::keptFor(const Mailbox &list)
{
    for (std::size_t i = 0; i < m_kept.size(); ++i)
        if (m_kept[i].list == list) {
            m_current = int(i);
            return m_kept[i];
        }
    if (int(m_kept.size()) < keptLists) {
        m_kept.emplace_back();
        m_current = int(m_kept.size()) - 1;
    } else {
        const auto oldest = std::min_element(m_kept.begin(), m_kept.end(),
                                             [](const Kept &a, const Kept &b) { return a.used < b.used; });
        letGo(std::exchange(*oldest, Kept()));
        m_current = int(oldest - m_kept.begin());
    }
    Kept &k = m_kept[std::size_t(m_current)];
    k.list = list;
    k.generation = ~quint64(0);   // never seen: built on first refresh
    return k;
}

void ConversationGroups::refresh(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                 const std::vector<Slot> &shownSlots)
{
    Kept &k = keptFor(list);
    k.used = ++m_uses;
    const std::size_t end = std::size_t(table.endSlot());
    std::vector<char> shown(end, 0);
    for (Slot s : shownSlots)
        if (table.isLive(s))
            shown[std::size_t(s)] = 1;
    if (k.generation != table.generation() || !(k.scope == scope) || k.seen.size() > end) {
        k.scope = scope;
        k.generation = table.generation();
        build(k, table, shown);
    } else {
        update(k, table, shown);
    }
    // A list not handed out for long is made anew rather than patched.
    if (k.leftRows.size() + k.touchedGroups.size() > k.rows.size() + 64) {
        k.listed.reset();
        k.leftRows.clear();
        k.touchedGroups.clear();
    }
}

// ---- the pool ----

bool ConversationGroups::isDraftCopy(const Kept &k, const StoredMessages &table, int mid) const
{
    if (mid < 0 || k.scope.draftFolders.isEmpty())
        return false;
    for (Slot h : table.holdersOf(mid))
        if (k.scope.draftFolders.contains(table.at(h)->folderID))
            return true;
    return false;
}

bool ConversationGroups::isCandidate(const Kept &k, const StoredMessages &table, Slot s) const
{
    if (!table.isLive(s))
        return false;
    if (k.shown[std::size_t(s)])
        return true;
    return k.scope.companionFolders.contains(table.at(s)->folderID)
        && !isDraftCopy(k, table, table.messageIDNumberAt(s));
}

ConversationGroups::Slot ConversationGroups::representative(const Kept &k, const StoredMessages &table, int mid) const
{
    Slot best = -1;
    for (Slot h : table.holdersOf(mid)) {
        if (!isCandidate(k, table, h))
            continue;
        if (best < 0) {
            best = h;
            continue;
        }
        const bool hs = k.shown[std::size_t(h)], bs = k.shown[std::size_t(best)];
        const MailMessage &a = table.at(h), &b = table.at(best);
        if (hs != bs ? hs : a->date != b->date ? a->date > b->date : a.id() < b.id())
            best = h;
    }
    return best;
}

const std::vector<int> &ConversationGroups::peopleOf(Kept &k, const StoredMessages &table, Slot s)
{
    std::vector<int> &list = k.people[std::size_t(s)];
    if (k.peopleKnown[std::size_t(s)])
        return list;
    k.peopleKnown[std::size_t(s)] = 1;
    list.clear();
    const MailMessage &m = table.at(s);
    const auto add = [&](const MailAddress &a) {
        if (a.email.isEmpty())
            return;
        const QString e = a.email.toLower();
        if (k.scope.own.contains(e))
            return;
        auto it = k.personNumbers.constFind(e);
        if (it == k.personNumbers.constEnd())
            it = k.personNumbers.insert(e, int(k.personNumbers.size()));
        list.push_back(*it);
    };
    add(m->from);
    for (const MailAddress &a : m->to)
        add(a);
    for (const MailAddress &a : m->cc)
        add(a);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// ---- groups and rows ----

void ConversationGroups::touch(Kept &k, int g)
{
    if (!k.listed)
        return;
    if (const auto &row = k.groups[std::size_t(g)].row)
        k.leftRows.push_back(*row);
    k.touchedGroups.push_back(g);
}

void ConversationGroups::dropGroup(Kept &k, int g)
{
    touch(k, g);
    Group &group = k.groups[std::size_t(g)];
    if (group.row)
        k.rows.erase(*group.row);
    for (Slot s : group.members)
        if (k.groupOf[std::size_t(s)] == g)
            k.groupOf[std::size_t(s)] = -1;
    group = Group();
    k.freeGroups.push_back(g);
}

int ConversationGroups::addGroup(Kept &k, const StoredMessages &table, std::vector<Slot> members)
{
    int g;
    if (!k.freeGroups.empty()) {
        g = k.freeGroups.back();
        k.freeGroups.pop_back();
    } else {
        g = int(k.groups.size());
        k.groups.emplace_back();
    }
    Group &group = k.groups[std::size_t(g)];
    group.members = std::move(members);
    group.live = true;
    for (Slot s : group.members)
        k.groupOf[std::size_t(s)] = g;
    placeRow(k, table, g);
    return g;
}

void ConversationGroups::placeRow(Kept &k, const StoredMessages &, int g)
{
    touch(k, g);
    Group &group = k.groups[std::size_t(g)];
    if (group.row) {
        k.rows.erase(*group.row);
        group.row.reset();
    }
    group.cached.reset();
    for (auto it = group.members.crbegin(); it != group.members.crend(); ++it)
        if (k.shown[std::size_t(*it)]) {
            group.row = Row{(*k.seen[std::size_t(*it)])->date, k.seen[std::size_t(group.members.front())]->id(), g};
            k.rows.insert(*group.row);
            return;
        }
}

Conversation ConversationGroups::conversation(const StoredMessages &, const Kept &k, int g) const
{
    const Group &group = k.groups[std::size_t(g)];
    if (!group.cached) {
        Conversation c;
        c.messages.reserve(qsizetype(group.members.size()));
        bool hidden = false;
        for (Slot s : group.members) {
            c.messages.append(*k.seen[std::size_t(s)]);
            hidden = hidden || !k.shown[std::size_t(s)];
        }
        // The list reads which members it shows from here rather than
        // looking each up among its visible messages.
        if (hidden) {
            c.shown.reserve(c.messages.size());
            for (Slot s : group.members)
                c.shown.append(k.shown[std::size_t(s)] != 0);
        }
        c.knowsShown = true;
        c.id = c.messages.first().id();
        qsizetype at = c.messages.size() - 1;
        if (hidden)
            while (at > 0 && !c.shown[at])
                --at;
        if (hidden && !c.shown[at])
            at = c.messages.size() - 1;
        const MailMessage &last = std::as_const(c.messages)[at];
        c.told = Conversation::Told{at, &last.fields(), last->date, c.messages.last()->date, last.accountID()};
        c.made = nextMade();
        group.cached = std::move(c);
    }
    return *group.cached;
}

QList<Conversation> ConversationGroups::conversations(const StoredMessages &table, const QSet<QString> &pinnedKeys) const
{
    QList<Conversation> out;
    if (m_current < 0)
        return out;
    const Kept &k = m_kept[std::size_t(m_current)];
    // Nothing changed since the list was last made: the same list again,
    // shared, rather than every conversation copied out once more.
    if (k.listed && k.listed->pinnedKeys == pinnedKeys && (k.listed->changes == k.changes || pinnedKeys.isEmpty())) {
        if (k.listed->changes != k.changes)
            patchListed(k, table);
        return k.listed->conversations;
    }
    out.reserve(qsizetype(roomFor(k.rows.size())));
    std::vector<int> pinned;
    for (const QString &key : pinnedKeys) {
        const qsizetype bar = key.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        const QStringView account = QStringView(key).left(bar);
        const QString rest = key.mid(bar + 1);
        const auto take = [&](Slot s) {
            if (std::size_t(s) < k.groupOf.size() && k.pooled[std::size_t(s)] && k.groupOf[std::size_t(s)] >= 0
                && table.at(s).accountID() == account)
                pinned.push_back(k.groupOf[std::size_t(s)]);
        };
        for (Slot s : table.withMessageID(rest))
            take(s);
        if (const auto s = table.slotOf(rest); s && !table.at(*s)->messageID)
            take(*s);
    }
    std::sort(pinned.begin(), pinned.end());
    pinned.erase(std::unique(pinned.begin(), pinned.end()), pinned.end());
    std::vector<Row> pinnedRows;
    for (int g : pinned)
        if (const auto &row = k.groups[std::size_t(g)].row)
            pinnedRows.push_back(*row);
    std::sort(pinnedRows.begin(), pinnedRows.end());
    for (const Row &row : pinnedRows)
        out.append(conversation(table, k, row.group));
    for (const Row &row : k.rows)
        if (pinned.empty() || !std::binary_search(pinned.begin(), pinned.end(), row.group))
            out.append(conversation(table, k, row.group));
    makeFrontRoom(out);
    k.listed = Kept::Listed{k.changes, pinnedKeys, out, {}};
    if (pinnedKeys.isEmpty())
        k.listed->rows.assign(k.rows.begin(), k.rows.end());
    k.leftRows.clear();
    k.touchedGroups.clear();
    return out;
}

void ConversationGroups::patchListed(const Kept &k, const StoredMessages &table) const
{
    Kept::Listed &l = *k.listed;
    const auto same = [](const Row &a, const Row &b) { return !(a < b) && !(b < a); };
    // The rows that left, by their place in the list handed out.
    std::vector<char> kept(l.rows.size(), 1);
    for (const Row &r : k.leftRows) {
        const auto it = std::lower_bound(l.rows.begin(), l.rows.end(), r);
        if (it != l.rows.end() && same(*it, r))
            kept[std::size_t(it - l.rows.begin())] = 0;
    }
    // The touched groups' rows now.
    std::vector<int> touched = k.touchedGroups;
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<Row> added;
    for (int g : touched) {
        const Group &group = k.groups[std::size_t(g)];
        if (!group.live || !group.row)
            continue;
        const auto it = std::lower_bound(l.rows.begin(), l.rows.end(), *group.row);
        if (it != l.rows.end() && same(*it, *group.row) && kept[std::size_t(it - l.rows.begin())])
            continue;
        added.push_back(*group.row);
    }
    std::sort(added.begin(), added.end());
    // One pass over the list: what stays, with the new rows merged in. What
    // stays is moved rather than copied where nobody else holds the list:
    // a copy would visit every conversation's storage.
    const bool alone = l.conversations.isDetached();
    // A few rows left and came (a new message, a flag): moved into place,
    // the rest of a long list left where it is.
    const auto leaving = std::size_t(std::count(kept.begin(), kept.end(), char(0)));
    if (alone && leaving + added.size() <= 16) {
        for (std::size_t i = kept.size(); i-- > 0;)
            if (!kept[i]) {
                l.conversations.remove(qsizetype(i));
                l.rows.erase(l.rows.begin() + std::ptrdiff_t(i));
            }
        for (const Row &row : added) {
            const auto at = std::lower_bound(l.rows.begin(), l.rows.end(), row);
            const qsizetype i = qsizetype(at - l.rows.begin());
            l.rows.insert(at, row);
            l.conversations.insert(i, conversation(table, k, row.group));
        }
        l.changes = k.changes;
        k.leftRows.clear();
        k.touchedGroups.clear();
        return;
    }
    QList<Conversation> out;
    std::vector<Row> rows;
    out.reserve(l.conversations.size() + qsizetype(added.size()));
    rows.reserve(l.rows.size() + added.size());
    std::size_t a = 0;
    for (std::size_t i = 0; i <= l.rows.size(); ++i) {
        while (a < added.size() && (i == l.rows.size() || added[a] < l.rows[i])) {
            rows.push_back(added[a]);
            out.append(conversation(table, k, added[a].group));
            ++a;
        }
        if (i < l.rows.size() && kept[i]) {
            rows.push_back(std::move(l.rows[i]));
            if (alone)
                out.append(std::move(l.conversations[qsizetype(i)]));
            else
                out.append(std::as_const(l.conversations)[qsizetype(i)]);
        }
    }
    l.conversations = std::move(out);
    l.rows = std::move(rows);
    l.changes = k.changes;
    k.leftRows.clear();
    k.touchedGroups.clear();
}

std::optional<Conversation> ConversationGroups::conversationOf(const StoredMessages &table, const QString &id) const
{
    if (m_current < 0)
        return std::nullopt;
    const Kept &k = m_kept[std::size_t(m_current)];
    const auto slot = table.slotOf(id);
    if (!slot || std::size_t(*slot) >= k.groupOf.size() || k.groupOf[std::size_t(*slot)] < 0)
        return std::nullopt;
    Conversation c;
    for (Slot s : k.groups[std::size_t(k.groupOf[std::size_t(*slot)])].members) {
        const QString &member = k.seen[std::size_t(s)]->id();
        if (table.isLive(s) && table.at(s).id() == member)
            c.messages.append(table.at(s));
        else if (const MailMessage *m = table.find(member))
            c.messages.append(*m);
    }
    if (c.messages.isEmpty())
        return std::nullopt;
    c.id = c.messages.first().id();
    return c;
}

QList<QStringList> ConversationGroups::groups() const
{
    QList<QStringList> out;
    if (m_current < 0)
        return out;
    const Kept &k = m_kept[std::size_t(m_current)];
    for (const Group &g : k.groups) {
        if (!g.live)
            continue;
        QStringList ids;
        for (Slot s : g.members)
            ids.append(k.seen[std::size_t(s)]->id());
        out.append(ids);
    }
    return out;
}

// ---- building and keeping ----

void ConversationGroups::build(Kept &k, const StoredMessages &table, const std::vector<char> &shown)
{
    std::vector<Slot> region;
    prepareKept(k, table, shown, region);
    m_lastRegrouped = qsizetype(region.size());
    m_lastWasBuild = true;
    thread(k, table, region);
}

void ConversationGroups::prepareKept(Kept &k, const StoredMessages &table, const std::vector<char> &shown,
                                     std::vector<Slot> &region)
{
    ++k.changes;
    k.listed.reset();
    k.leftRows.clear();
    k.touchedGroups.clear();
    const std::size_t end = std::size_t(table.endSlot());
    const std::size_t room = roomFor(end);
    for (auto *v : {&k.shown, &k.pooled, &k.peopleKnown})
        v->reserve(room);
    k.seen.reserve(room);
    k.groupOf.reserve(room);
    k.midOf.reserve(room);
    k.people.reserve(room);
    k.seen.assign(end, std::nullopt);
    k.shown = shown;
    k.pooled.assign(end, 0);
    k.groupOf.assign(end, -1);
    k.midOf.assign(end, -1);
    k.people.assign(end, {});
    k.peopleKnown.assign(end, 0);
    k.personNumbers.clear();
    k.groups.clear();
    k.freeGroups.clear();
    k.rows.clear();

    // Folder membership through the folder index, not a look-up per message.
    std::vector<char> companion(end, 0);
    for (const QString &f : k.scope.companionFolders)
        for (Slot s : table.inFolder(f))
            companion[std::size_t(s)] = 1;
    std::vector<char> draftMid;
    for (const QString &f : k.scope.draftFolders)
        for (Slot s : table.inFolder(f))
            if (const int mid = table.messageIDNumberAt(s); mid >= 0) {
                growTo(draftMid, std::size_t(mid) + 1, char(0));
                draftMid[std::size_t(mid)] = 1;
            }
    const auto candidate = [&](Slot s) {
        if (shown[std::size_t(s)])
            return true;
        if (!companion[std::size_t(s)])
            return false;
        const int mid = table.messageIDNumberAt(s);
        return mid < 0 || std::size_t(mid) >= draftMid.size() || !draftMid[std::size_t(mid)];
    };
    std::vector<Slot> best;   // by Message-ID number
    region.clear();
    region.reserve(std::size_t(table.size()));
    for (Slot s = 0; s < Slot(end); ++s) {
        if (!table.isLive(s))
            continue;
        k.seen[std::size_t(s)] = table.at(s);
        const int mid = table.messageIDNumberAt(s);
        k.midOf[std::size_t(s)] = mid;
        if (!candidate(s))
            continue;
        if (mid < 0) {
            k.pooled[std::size_t(s)] = 1;
            continue;
        }
        growTo(best, std::size_t(mid) + 1, Slot(-1));
        Slot &b = best[std::size_t(mid)];
        if (b < 0) {
            b = s;
            continue;
        }
        const bool hs = shown[std::size_t(s)], bs = shown[std::size_t(b)];
        const MailMessage &x = table.at(s), &y = table.at(b);
        if (hs != bs ? hs : x->date != y->date ? x->date > y->date : x.id() < y.id())
            b = s;
    }
    for (Slot b : best)
        if (b >= 0)
            k.pooled[std::size_t(b)] = 1;
    // Only what the shown messages reach is threaded: a small folder does
    // not thread its account's whole inbox.
    std::vector<char> inRegion(end, 0);
    const auto enter = [&](Slot s) {
        if (k.pooled[std::size_t(s)] && !inRegion[std::size_t(s)]) {
            inRegion[std::size_t(s)] = 1;
            region.push_back(s);
        }
    };
    for (Slot s = 0; s < Slot(end); ++s)
        if (shown[std::size_t(s)])
            enter(s);
    reach(table, region, enter);
    // At most a group per message, with room for the groups later changes
    // make: growing past it moves every group of a long list.
    k.groups.reserve(roomFor(region.size()));
}

void ConversationGroups::update(Kept &k, const StoredMessages &table, std::vector<char> &shown)
{
    const std::size_t end = std::size_t(table.endSlot());
    growTo(k.seen, end, std::optional<MailMessage>());
    growTo(k.shown, end, char(0));
    growTo(k.pooled, end, char(0));
    growTo(k.groupOf, end, -1);
    growTo(k.midOf, end, -1);
    growTo(k.people, end, std::vector<int>());
    growTo(k.peopleKnown, end, char(0));

    // What changed since the last look: messages (their storage differs) and
    // what the list shows.
    std::vector<Slot> changed;
    std::vector<int> mids;
    for (Slot s = 0; s < Slot(end); ++s) {
        const std::size_t i = std::size_t(s);
        const bool live = table.isLive(s);
        const std::optional<MailMessage> &old = k.seen[i];
        const bool messageChanged = live ? !old || !old->sharesStorageWith(table.at(s)) : old.has_value();
        const bool shownChanged = shown[i] != k.shown[i];
        if (!messageChanged && !shownChanged)
            continue;
        if (!shownChanged && old && live && !threadsDifferently(*old, table.at(s))) {
            // Flags or content: the conversation keeps its place, its copy is refreshed.
            k.seen[i] = table.at(s);
            if (const int g = k.groupOf[i]; g >= 0) {
                touch(k, g);
                k.groups[std::size_t(g)].cached.reset();
            }
            ++k.changes;
            continue;
        }
        changed.push_back(s);
        if (k.midOf[i] >= 0)
            mids.push_back(k.midOf[i]);
        const int mid = live ? table.messageIDNumberAt(s) : -1;
        if (mid >= 0)
            mids.push_back(mid);
        k.midOf[i] = mid;
        k.peopleKnown[i] = 0;
        if (live)
            k.seen[i] = table.at(s);
        else
            k.seen[i].reset();
    }
    k.shown = std::move(shown);
    m_lastWasBuild = false;
    if (changed.empty()) {
        m_lastRegrouped = 0;
        return;
    }
    ++k.changes;

    // Pool membership of the changed messages and of every holder of a
    // Message-ID they had or have (one copy per Message-ID).
    std::sort(mids.begin(), mids.end());
    mids.erase(std::unique(mids.begin(), mids.end()), mids.end());
    std::vector<Slot> touched = changed;
    std::vector<std::pair<int, Slot>> reps;
    for (int mid : mids) {
        reps.emplace_back(mid, representative(k, table, mid));
        for (Slot h : table.holdersOf(mid))
            touched.push_back(h);
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<Slot> seeds;
    std::vector<char> isChanged(end, 0);
    for (Slot s : changed)
        isChanged[std::size_t(s)] = 1;
    for (Slot s : touched) {
        char pooled = 0;
        if (isCandidate(k, table, s)) {
            const int mid = table.messageIDNumberAt(s);
            if (mid < 0) {
                pooled = 1;
            } else {
                const auto rep = std::lower_bound(reps.begin(), reps.end(), std::make_pair(mid, Slot(-1)));
                pooled = rep != reps.end() && rep->first == mid && rep->second == s;
            }
        }
        if (pooled != k.pooled[std::size_t(s)] || isChanged[std::size_t(s)])
            seeds.push_back(s);
        k.pooled[std::size_t(s)] = pooled;
    }

    // The region: the seeds' old conversations and everything the pool now
    // links them to, closed over reply links and subjects.
    std::vector<Slot> region;
    std::vector<char> inRegion(end, 0);
    const auto enter = [&](Slot s) {
        if (k.pooled[std::size_t(s)] && !inRegion[std::size_t(s)]) {
            inRegion[std::size_t(s)] = 1;
            region.push_back(s);
        }
    };
    // Dissolved groups stay until the region is threaded again: one that
    // comes back with the very same members, none of them changed, is kept
    // as it was (its row and its conversation), so a change touches only
    // the conversations it really changes, not every one of a busy subject.
    std::vector<int> dissolved;
    growTo(k.dissolving, k.groups.size(), char(0));
    const auto dissolve = [&](int g) {
        if (g < 0 || k.dissolving[std::size_t(g)])
            return;
        k.dissolving[std::size_t(g)] = 1;
        dissolved.push_back(g);
        for (Slot m : k.groups[std::size_t(g)].members)
            enter(m);
    };
    for (Slot s : seeds) {
        dissolve(k.groupOf[std::size_t(s)]);
        enter(s);
    }
    reach(table, region, [&](Slot s) {
        enter(s);
        dissolve(k.groupOf[std::size_t(s)]);
    });
    m_lastRegrouped = qsizetype(region.size());
    // A part of the pool no shown message reaches stays unthreaded.
    if (std::any_of(region.begin(), region.end(), [&](Slot s) { return k.shown[std::size_t(s)] != 0; }))
        thread(k, table, region, &isChanged);
    for (int g : dissolved)
        if (std::exchange(k.dissolving[std::size_t(g)], char(0)))
            dropGroup(k, g);
}

// ---- building on a worker ----

struct conversationgroups::Build {
    ConversationGroups::Kept kept;                        // the pool made, no group yet
    quint64 preparedAt = 0;           // the grouping's use count then
    std::vector<Slot> region;
    std::vector<MailMessage> messages;   // the region's, in region order
    QSet<QString> own;
};

std::shared_ptr<ConversationGroups::Build> ConversationGroups::prepareFor(const Mailbox &list, const StoredMessages &table,
                                                                          const GroupingScope &scope,
                                                                          const std::vector<Slot> &shownSlots,
                                                                          quint64 preparedAt)
{
    auto b = std::make_shared<Build>();
    b->preparedAt = preparedAt;
    Kept &k = b->kept;
    k.list = list;
    k.scope = scope;
    k.generation = table.generation();
    std::vector<char> shown(std::size_t(table.endSlot()), 0);
    for (Slot s : shownSlots)
        if (table.isLive(s))
            shown[std::size_t(s)] = 1;
    prepareKept(k, table, shown, b->region);
    b->messages.reserve(b->region.size());
    for (Slot s : b->region)
        b->messages.push_back(table.at(s));
    b->own = scope.own;
    return b;
}

void ConversationGroups::run(Build &b)
{
    // The region threaded as a table of its own: every message in it is
    // pooled (one per Message-ID) and shown, so its own grouping threads
    // all of it by the same rule, and its slots are places in the region.
    const StoredMessages region = StoredMessages::loaded(std::move(b.messages));
    std::vector<Slot> all(std::size_t(region.endSlot()));
    std::iota(all.begin(), all.end(), Slot(0));
    ConversationGroups g;
    GroupingScope scope;
    scope.own = b.own;
    g.refresh(b.kept.list, region, scope, all);
    // The groups put in place in the build's own grouping, rows and the
    // list handed out (without pins) made here too: taking it in then
    // costs the GUI thread nothing per conversation.
    Kept &k = b.kept;
    for (const Group &group : g.m_kept.front().groups) {
        if (!group.live)
            continue;
        std::vector<Slot> members;
        members.reserve(group.members.size());
        for (Slot at : group.members)
            members.push_back(b.region[std::size_t(at)]);
        g.addGroup(k, region, std::move(members));
    }
    QList<Conversation> out;
    out.reserve(qsizetype(roomFor(k.rows.size())));
    for (const Row &row : k.rows)
        out.append(g.conversation(region, k, row.group));
    makeFrontRoom(out);
    k.listed = Kept::Listed{k.changes, {}, std::move(out), std::vector<Row>(k.rows.begin(), k.rows.end())};
}

bool ConversationGroups::take(Build &b, const StoredMessages &table, bool overGrouped)
{
    // Renumbered meanwhile, or the list grouped here since: not of use.
    if (table.generation() != b.kept.generation || std::size_t(table.endSlot()) < b.kept.seen.size())
        return false;
    for (const Kept &k : m_kept)
        if (k.list == b.kept.list && k.used > b.preparedAt && !overGrouped)
            return false;
    const std::optional<Mailbox> current = this->current();
    Kept &k = keptFor(b.kept.list);
    letGo(std::exchange(k, std::move(b.kept)));
    k.used = ++m_uses;
    // Taking a list in does not make it the current one.
    m_current = -1;
    if (current)
        for (std::size_t i = 0; i < m_kept.size(); ++i)
            if (m_kept[i].list == *current)
                m_current = int(i);
    return true;
}

qsizetype ConversationGroups::toRegroup(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                        const std::vector<Slot> &shownSlots) const
{
    const std::size_t end = std::size_t(table.endSlot());
    const Kept *k = nullptr;
    for (const Kept &kept : m_kept)
        if (kept.list == list)
            k = &kept;
    if (!k || k->generation != table.generation() || !(k->scope == scope) || k->seen.size() > end)
        return table.size();
    std::vector<char> shown(end, 0);
    for (Slot s : shownSlots)
        if (table.isLive(s))
            shown[std::size_t(s)] = 1;
    // The messages an update would thread again, at least: those whose
    // threading inputs or shown state changed.
    qsizetype changed = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const bool was = i < k->seen.size() && k->seen[i].has_value();
        const bool wasShown = i < k->shown.size() && k->shown[i];
        const bool live = table.isLive(Slot(i));
        if (was != live || wasShown != (shown[i] != 0)
            || (live && !k->seen[i]->sharesStorageWith(table.at(Slot(i))) && threadsDifferently(*k->seen[i], table.at(Slot(i)))))
            ++changed;
    }
    return changed;
}

bool ConversationGroups::serves(const Build &b, const Mailbox &list, const StoredMessages &table,
                                const GroupingScope &scope) const
{
    return b.kept.list == list && b.kept.generation == table.generation() && b.kept.scope == scope;
}

QList<Conversation> ConversationGroups::alone(const QList<MailMessage> &messages)
{
    QList<Conversation> out;
    out.reserve(messages.size());
    for (const MailMessage &m : messages) {
        Conversation c;
        c.id = m.id();
        c.messages = {m};
        c.knowsShown = true;
        c.made = nextMade();
        const MailMessage &member = std::as_const(c.messages).first();
        c.told = Conversation::Told{0, &member.fields(), member->date, member->date, member.accountID()};
        out.append(std::move(c));
    }
    return out;
}

std::optional<QList<Conversation>> ConversationGroups::lastListed(const Mailbox &list) const
{
    for (const Kept &k : m_kept)
        if (k.list == list && k.listed)
            return k.listed->conversations;
    return std::nullopt;
}

// ---- threading ----

void ConversationGroups::thread(Kept &k, const StoredMessages &table, const std::vector<Slot> &region,
                                const std::vector<char> *changed)
{
    const int n = int(region.size());
    if (n == 0)
        return;
    std::vector<int> local(std::size_t(table.endSlot()), -1);
    for (int i = 0; i < n; ++i)
        local[std::size_t(region[std::size_t(i)])] = i;
    Joins joins(n);

    // Replies join the message they answer when the subjects agree.
    for (int i = 0; i < n; ++i) {
        const Slot s = region[std::size_t(i)];
        const int irt = table.inReplyToNumberAt(s);
        if (irt < 0)
            continue;
        for (Slot t : table.holdersOf(irt)) {
            if (!k.pooled[std::size_t(t)] || t == s || local[std::size_t(t)] < 0)
                continue;
            if (subjectsMeet(table.subjectAt(s), table.subjectAt(t)))
                joins.join(i, local[std::size_t(t)]);
            break;
        }
    }

    // One account's messages of a subject, where more than one group meets.
    struct Bucket {
        Slot first;
        std::vector<int> members;
    };
    std::vector<Bucket> buckets;
    std::vector<char> subjectDone;
    for (int i = 0; i < n; ++i) {
        const int subject = table.subjectNumberAt(region[std::size_t(i)]);
        if (subject < 0)
            continue;
        growTo(subjectDone, std::size_t(subject) + 1, char(0));
        if (subjectDone[std::size_t(subject)])
            continue;
        subjectDone[std::size_t(subject)] = 1;
        Bucket b{region[std::size_t(i)], {}};
        int firstRoot = -1;
        bool meets = false;
        for (Slot h : table.subjectGroup(subject))
            if (const int at = local[std::size_t(h)]; at >= 0) {
                b.members.push_back(at);
                const int r = joins.root(at);
                meets = meets || (firstRoot >= 0 && r != firstRoot);
                firstRoot = firstRoot < 0 ? r : firstRoot;
            }
        if (meets)
            buckets.push_back(std::move(b));
    }
    std::sort(buckets.begin(), buckets.end(), [&](const Bucket &a, const Bucket &b) {
        const MailMessage &x = table.at(a.first), &y = table.at(b.first);
        if (x.accountID() != y.accountID())
            return x.accountID() < y.accountID();
        return table.subjectAt(a.first) < table.subjectAt(b.first);
    });

    if (!buckets.empty()) {
        // Members of each reply group, for the groups a subject needs: group r
        // is byRoot[startOf[r]] up to byRoot[startOf[r + 1]].
        std::vector<int> startOf(std::size_t(n) + 1, 0);
        for (int i = 0; i < n; ++i)
            ++startOf[std::size_t(joins.root(i)) + 1];
        std::partial_sum(startOf.begin(), startOf.end(), startOf.begin());
        std::vector<int> byRoot(static_cast<std::size_t>(n));
        {
            std::vector<int> fill(startOf.begin(), startOf.end() - 1);
            for (int i = 0; i < n; ++i)
                byRoot[std::size_t(fill[std::size_t(joins.root(i))]++)] = i;
        }
        std::vector<char> ready(std::size_t(n), 0);
        std::vector<std::vector<int>> people(static_cast<std::size_t>(n));
        std::vector<int> earliest(std::size_t(n), -1);   // the group's oldest message, by local index
        const auto older = [&](int a, int b) {
            return olderMessage(table.at(region[std::size_t(a)]), table.at(region[std::size_t(b)]));
        };
        const auto prepare = [&](int r) {
            if (ready[std::size_t(r)])
                return;
            ready[std::size_t(r)] = 1;
            std::vector<int> &list = people[std::size_t(r)];
            int first = -1;
            for (int at = startOf[std::size_t(r)]; at < startOf[std::size_t(r) + 1]; ++at) {
                const int i = byRoot[std::size_t(at)];
                const std::vector<int> &p = peopleOf(k, table, region[std::size_t(i)]);
                list.insert(list.end(), p.begin(), p.end());
                if (first < 0 || older(i, first))
                    first = i;
            }
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            earliest[std::size_t(r)] = first;
        };
        std::vector<int> firstWith;
        std::vector<int> touched;
        for (const Bucket &bucket : buckets) {
            std::vector<int> roots;
            for (int i : bucket.members) {
                const int r = joins.root(i);
                if (std::find(roots.begin(), roots.end(), r) == roots.end())
                    roots.push_back(r);
            }
            if (roots.size() < 2)
                continue;
            for (int r : roots)
                prepare(r);
            growTo(firstWith, std::size_t(k.personNumbers.size()), -1);
            std::sort(roots.begin(), roots.end(),
                      [&](int a, int b) { return older(earliest[std::size_t(a)], earliest[std::size_t(b)]); });
            std::vector<int> rootAt(roots.size());
            for (std::size_t p = 0; p < roots.size(); ++p) {
                const int r = roots[p];
                int target = -1;
                for (int who : people[std::size_t(r)])
                    if (const int at = firstWith[std::size_t(who)]; at >= 0 && (target < 0 || at < target))
                        target = at;
                if (target < 0) {
                    rootAt[p] = r;
                    for (int who : people[std::size_t(r)])
                        if (int &at = firstWith[std::size_t(who)]; at < 0) {
                            touched.push_back(who);
                            at = int(p);
                        }
                    continue;
                }
                const int into = joins.root(rootAt[std::size_t(target)]);
                const int merged = joins.join(into, r);
                const int a = earliest[std::size_t(into)], b = earliest[std::size_t(r)];
                earliest[std::size_t(merged)] = older(b, a) ? b : a;
                ready[std::size_t(merged)] = 1;
                std::vector<int> both;
                std::set_union(people[std::size_t(into)].begin(), people[std::size_t(into)].end(),
                               people[std::size_t(r)].begin(), people[std::size_t(r)].end(), std::back_inserter(both));
                for (int who : people[std::size_t(r)])
                    if (int &at = firstWith[std::size_t(who)]; at < 0 || at > target) {
                        if (at < 0)
                            touched.push_back(who);
                        at = target;
                    }
                people[std::size_t(into)].clear();
                people[std::size_t(r)].clear();
                people[std::size_t(merged)] = std::move(both);
                rootAt[p] = merged;
                rootAt[std::size_t(target)] = merged;
            }
            for (int who : touched)
                firstWith[std::size_t(who)] = -1;
            touched.clear();
        }
    }

    // The groups, each gathered by counting rather than a list per message.
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i)
        ++count[std::size_t(joins.root(i))];
    std::vector<std::vector<Slot>> members(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::vector<Slot> &list = members[std::size_t(joins.root(i))];
        if (list.empty())
            list.reserve(std::size_t(count[std::size_t(joins.root(i))]));
        list.push_back(region[std::size_t(i)]);
    }
    // Grown by half at least: reserving the exact size would move every
    // group of a long list whenever one more is made.
    const std::size_t needed = k.groups.size() + std::size_t(n - std::count(count.begin(), count.end(), 0));
    if (needed > k.groups.capacity())
        k.groups.reserve(std::max(needed, k.groups.capacity() + k.groups.capacity() / 2));
    for (auto &list : members) {
        if (list.empty())
            continue;
        std::sort(list.begin(), list.end(), [&](Slot a, Slot b) { return olderMessage(table.at(a), table.at(b)); });
        // A dissolved group back as it was, no member changed: kept.
        if (changed) {
            const int was = k.groupOf[std::size_t(list.front())];
            if (was >= 0 && std::size_t(was) < k.dissolving.size() && k.dissolving[std::size_t(was)]
                && k.groups[std::size_t(was)].members == list
                && std::none_of(list.begin(), list.end(), [&](Slot s) { return (*changed)[std::size_t(s)] != 0; })) {
                k.dissolving[std::size_t(was)] = 0;
                continue;
            }
        }
        addGroup(k, table, std::move(list));
    }
}

} // namespace qb
