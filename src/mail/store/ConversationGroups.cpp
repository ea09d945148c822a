#include "mail/store/ConversationGroups.h"

#include "mail/model/MailFolder.h"
#include "mail/store/GrowthRoom.h"
#include "mail/store/PagesGivenBack.h"
#include "platform/base/WorkPools.h"

#include <QScopeGuard>
#include <QStringView>
#include <QThreadPool>
#include <atomic>
#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>
#include <numeric>

namespace qb {

namespace {

using Slot = StoredMessages::Slot;

// Once threaded, the groups keep the usual room for growth and no more (at
// a million messages megabytes a kept list).
template<typename Group>
void fitGroups(std::vector<Group> &groups)
{
    const std::size_t room = roomFor(groups.size());
    if (groups.capacity() <= room + room / 4)
        return;
    std::vector<Group> fitted;
    fitted.reserve(room);
    std::move(groups.begin(), groups.end(), std::back_inserter(fitted));
    groups = std::move(fitted);
}

bool subjectsMeet(const SubjectText &a, const SubjectText &b)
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

// Whether a change of the message can change what threading reads of it:
// its folder aside, which only says whether it is pooled.
// (Addresses held in one place are told alike without reading them: a
// message moved keeps its copy's addresses, which lie elsewhere in memory.)
bool threadsOtherwise(const MailMessage &a, const MailMessage &b)
{
    const auto sameList = [](const OutOfLineList<MailAddress> &x, const OutOfLineList<MailAddress> &y) {
        return x.sharesListWith(y) || sameAddresses(x, y);
    };
    return a.id() != b.id() || a.accountID() != b.accountID() || a->messageID != b->messageID
        || a->inReplyTo != b->inReplyTo || a->subject != b->subject || a->date != b->date
        || !(a->from.sharesStorageWith(b->from) || a->from->email == b->from->email) || !sameList(a->to, b->to)
        || !sameList(a->cc, b->cc);
}

// Whether a change of the message can move it between conversations or
// within its list: anything threading or ordering reads.
bool threadsDifferently(const MailMessage &a, const MailMessage &b)
{
    return a->folderID != b->folderID || threadsOtherwise(a, b);
}

// Asks for a stored message's box ahead of copying its handle: the copy
// writes the box's count, the boxes lie all over the heap, and copies one
// after another would each wait on memory in turn. The count and the first
// fields share a cache line.
void fetchAhead(const MailMessage &m)
{
    fetchAheadForWrite(&m.fields());
}

// How far ahead of a run of handle copies the boxes are asked for.
constexpr std::size_t fetchDistance = 16;

// A walk over groups reads, for each, a chain of places all over the heap:
// its entry, its members' list, each member's handle, the box it points
// to, the id's text. Asked for a stage at a time, each stage this far
// after the one before it, so that each read finds the one before it at
// hand rather than waiting on memory in turn.
constexpr std::size_t stageDistance = 8;
// How far ahead of a walk over slots their links are asked for.
constexpr std::size_t linksFetchDistance = 8;

template<typename T>
void growTo(std::vector<T> &v, std::size_t n, const T &fill)
{
    if (v.size() < n)
        v.resize(n, fill);
}

// Grows the region (messages already entered through `enter`) over reply
// links both ways and one account's subject, until nothing more is reached.
// `subjectDone` is shared by every region of one look: a subject's pooled
// messages all lie in one.
// One slot's share of `reach`.
template<typename Enter>
void reachFrom(const StoredMessages &table, Slot s, std::vector<char> &subjectDone, Enter &&enter)
{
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

template<typename Enter>
void reach(const StoredMessages &table, std::vector<Slot> &region, std::vector<char> &subjectDone, Enter &&enter)
{
    for (std::size_t at = 0; at < region.size(); ++at) {
        if (at + linksFetchDistance < region.size())
            table.fetchLinksAhead(region[at + linksFetchDistance]);
        reachFrom(table, region[at], subjectDone, enter);
    }
}

// Numbered across every grouping of the process: lists of two stores never meet anyway.
// The first of `count` numbers never handed out before: a long list takes
// its share at once rather than a count written by every thread in turn.
quint64 nextMade(quint64 count = 1)
{
    static std::atomic<quint64> made{0};
    return made.fetch_add(count, std::memory_order_relaxed) + 1;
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
    // The same without shortening the way, for threads reading at once.
    int find(int i) const
    {
        while (parent[std::size_t(i)] != i)
            i = parent[std::size_t(i)];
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

// A long list's grouping lets go of enough to give its pages back.
constexpr std::size_t pagesGivenBackFrom = 65536;

// What a grouping lets go of at once: freed on a worker when long, rather
// than on the thread that keeps the lists; its pages given back after, or
// by `pagesBackLater` when set (see givePagesBackWith).
template<typename T>
void freeLater(T &&gone, std::size_t size, const std::function<void()> &pagesBackLater)
{
    if (size < 2048)
        return;
    const bool givesBack = size >= pagesGivenBackFrom;
    // Moved into the job: a copy left here would be the last hold once the
    // worker let go first, and free it all here after all.
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(gone));
    lettingGo().start([held = std::move(held), trims = givesBack && !pagesBackLater]() mutable {
        if (leftToTheSystem(held))
            return;
        held.reset();
        if (trims)
            giveBackPages();
    });
    if (givesBack && pagesBackLater)
        pagesBackLater();
}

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

namespace {

// Table-long marks of each slot, kept for the thread's next look: made anew,
// a million slots came as fresh pages at every change of a list. One is kept
// (a look within a look makes its own).
std::vector<std::vector<char>> &spareSlotMarks()
{
    thread_local std::vector<std::vector<char>> spare;
    return spare;
}

// All clear, `n` long.
std::vector<char> takeSlotMarks(std::size_t n)
{
    std::vector<std::vector<char>> &spare = spareSlotMarks();
    std::vector<char> marks;
    if (!spare.empty()) {
        marks = std::move(spare.back());
        spare.pop_back();
    }
    std::fill_n(marks.begin(), std::min(marks.size(), n), char(0));
    marks.resize(n, 0);
    return marks;
}

void giveSlotMarks(std::vector<char> &&marks)
{
    if (std::vector<std::vector<char>> &spare = spareSlotMarks(); spare.empty() && marks.capacity() > 0)
        spare.push_back(std::move(marks));
}

// A list-long run of slots kept the same way: a followed look's sorted
// shown slots took fresh pages at every change of a long list.
std::vector<Slot> &spareSlotList()
{
    thread_local std::vector<Slot> spare;
    return spare;
}

std::vector<Slot> takeSlotList(std::size_t n)
{
    std::vector<Slot> list = std::exchange(spareSlotList(), {});
    list.resize(n);
    return list;
}

void giveSlotList(std::vector<Slot> &&list)
{
    if (std::vector<Slot> &spare = spareSlotList(); list.capacity() > spare.capacity())
        spare = std::move(list);
}

// The first place in [from, end) not before `s`, looked for near `from`
// first: a look's questions come in order, mostly close together, and a
// search over the whole rest waited on memory at every step.
std::vector<Slot>::const_iterator gallop(std::vector<Slot>::const_iterator from, std::vector<Slot>::const_iterator end,
                                         Slot s)
{
    std::ptrdiff_t step = 1;
    while (from != end) {
        const auto probe = from + std::min<std::ptrdiff_t>(step - 1, end - from - 1);
        if (!(*probe < s))
            return std::lower_bound(from, probe + 1, s);
        from = probe + 1;
        step *= 2;
    }
    return end;
}

std::vector<Slot> &spareShown()
{
    thread_local std::vector<Slot> spare;
    return spare;
}

} // namespace

GroupingInputs::~GroupingInputs()
{
    if (std::vector<Slot> &spare = spareShown(); shown.capacity() > spare.capacity())
        spare = std::move(shown);
}

std::vector<Slot> spareShownSlots()
{
    std::vector<Slot> out = std::exchange(spareShown(), {});
    out.clear();
    return out;
}

QSet<QString> accountsShown(const StoredMessages &table, const std::vector<Slot> &shown)
{
    QSet<QString> accounts;
    std::vector<char> isShown = takeSlotMarks(std::size_t(table.endSlot()));
    for (Slot s : shown)
        if (table.isLive(s))
            isShown[std::size_t(s)] = 1;
    // A folder's messages are all of its account: an account found, its
    // other folders are passed over, and the head of every folder is looked
    // at before any is walked whole (the folders nothing is shown from were
    // most of a look at a million messages).
    const QList<QString> folders = table.folderIDs();
    std::vector<char> done(std::size_t(folders.size()), 0);
    constexpr std::size_t head = 64;
    for (const std::size_t most : {head, std::numeric_limits<std::size_t>::max()})
        for (qsizetype i = 0; i < folders.size(); ++i) {
            if (done[std::size_t(i)])
                continue;
            const std::vector<Slot> &members = table.inFolder(folders[i]);
            if (members.empty()
                || (table.isLive(members.front()) && accounts.contains(table.at(members.front()).accountID()))) {
                done[std::size_t(i)] = 1;
                continue;
            }
            const auto end = members.begin() + std::ptrdiff_t(std::min(members.size(), most));
            const auto first = std::find_if(members.begin(), end, [&](Slot s) { return isShown[std::size_t(s)] != 0; });
            if (first != end)
                accounts.insert(table.at(*first).accountID());
            if (first != end || end == members.end())
                done[std::size_t(i)] = 1;
        }
    giveSlotMarks(std::move(isShown));
    return accounts;
}

std::optional<SlotChanges> slotChanges(const std::vector<Slot> &before, const std::vector<Slot> &after, std::size_t most)
{
    SlotChanges out;
    // Each mismatch looks ahead in both lists for where they meet again;
    // the looking, all told, is bounded so that lists far apart give up
    // at about the cost of a walk.
    std::size_t budget = 2 * (before.size() + after.size()) + 4096;
    std::size_t i = 0, j = 0;
    const std::size_t n = before.size(), m = after.size();
    constexpr std::size_t block = 64;
    while (i < n && j < m) {
        // Runs in common a block at a time.
        while (i + block <= n && j + block <= m
               && std::equal(before.begin() + std::ptrdiff_t(i), before.begin() + std::ptrdiff_t(i + block),
                             after.begin() + std::ptrdiff_t(j)))
            i += block, j += block;
        while (i < n && j < m && before[i] == after[j])
            ++i, ++j;
        if (i == n || j == m)
            break;
        // The nearer of: before[i] further on in `after` (what lies between
        // was added), after[j] further on in `before` (removed).
        std::size_t d = 1;
        bool met = false;
        for (; d <= most + 1 && (i + d < n || j + d < m); ++d) {
            if (budget-- == 0)
                return std::nullopt;
            if (j + d < m && after[j + d] == before[i]) {
                out.added.insert(out.added.end(), after.begin() + std::ptrdiff_t(j), after.begin() + std::ptrdiff_t(j + d));
                j += d;
                met = true;
                break;
            }
            if (i + d < n && before[i + d] == after[j]) {
                out.removed.insert(out.removed.end(), before.begin() + std::ptrdiff_t(i),
                                   before.begin() + std::ptrdiff_t(i + d));
                i += d;
                met = true;
                break;
            }
        }
        if (!met) {
            out.removed.push_back(before[i++]);
            out.added.push_back(after[j++]);
        }
        if (out.added.size() + out.removed.size() > most)
            return std::nullopt;
    }
    out.removed.insert(out.removed.end(), before.begin() + std::ptrdiff_t(i), before.end());
    out.added.insert(out.added.end(), after.begin() + std::ptrdiff_t(j), after.end());
    if (out.added.size() + out.removed.size() > most)
        return std::nullopt;
    std::sort(out.added.begin(), out.added.end());
    std::sort(out.removed.begin(), out.removed.end());
    // A slot that only moved within the list was taken for one removed and
    // one added: it is neither.
    std::vector<Slot> both;
    std::set_intersection(out.added.begin(), out.added.end(), out.removed.begin(), out.removed.end(),
                          std::back_inserter(both));
    if (!both.empty()) {
        const auto drop = [&](std::vector<Slot> &v) {
            std::vector<Slot> kept;
            std::set_difference(v.begin(), v.end(), both.begin(), both.end(), std::back_inserter(kept));
            v = std::move(kept);
        };
        drop(out.added);
        drop(out.removed);
    }
    return out;
}

// ---- what one look reads ----

struct ConversationGroups::Marks {
    enum : char { shownBit = 1, companionBit = 2, draftBit = 4, reachedBit = 8, wasShownBit = 16, shownKnownBit = 32,
                  foldersKnownBit = 64 };
    const StoredMessages &table;
    const GroupingScope &scope;
    mutable std::vector<char> bits;   // by slot
    std::vector<Slot> shownList;      // each live shown slot once, in the order given
    mutable bool foldersRead = false;
    mutable std::vector<char> subjectDone;

    Marks(const StoredMessages &t, const GroupingScope &s, const std::vector<Slot> &shown)
        : table(t), scope(s), bits(takeSlotMarks(std::size_t(t.endSlot())))
    {
        shownList.reserve(shown.size());
        for (Slot slot : shown)
            if (t.isLive(slot) && !(bits[std::size_t(slot)] & shownBit)) {
                bits[std::size_t(slot)] |= shownBit;
                shownList.push_back(slot);
            }
    }
    // The shown slots as a kept grouping's followed by what changed (see
    // marksFollowing): the bits of the slots changed since are told in
    // advance, `isShown` looks in `sorted` for any other. `shownList` stays empty.
    Marks(const StoredMessages &t, const GroupingScope &s, std::vector<Slot> shownSorted, SlotChanges changes)
        : table(t), scope(s), bits(takeSlotMarks(std::size_t(t.endSlot()))), followed(true),
          sorted(std::move(shownSorted)), shownChanges(std::move(changes))
    {
    }
    ~Marks()
    {
        giveSlotMarks(std::move(bits));
        if (followed)
            giveSlotList(std::move(sorted));
    }
    Marks(const Marks &) = delete;
    Marks &operator=(const Marks &) = delete;
    bool isShown(Slot s) const
    {
        if (!followed || (bits[std::size_t(s)] & shownKnownBit))
            return (bits[std::size_t(s)] & shownBit) != 0;
        return std::binary_search(sortedIn->begin(), sortedIn->end(), s);
    }
    // When followed: whether the grouping showed `s` at its last look
    // (`was`, its shown slots then), known for the slots told in advance.
    bool wasShown(Slot s, const std::vector<Slot> &was) const
    {
        if (std::size_t(s) < bits.size() && (bits[std::size_t(s)] & shownKnownBit))
            return (bits[std::size_t(s)] & wasShownBit) != 0;
        return std::binary_search(was.begin(), was.end(), s);
    }
    const bool followed = false;
    // When followed: every live shown slot, ascending, in `sortedIn`
    // (`sorted` until the grouping takes it as its own).
    mutable std::vector<Slot> sorted;
    mutable const std::vector<Slot> *sortedIn = &sorted;
    SlotChanges shownChanges;     // when followed: what the list gained and lost since the grouping looked
    // Folder membership through the folder index, not a look-up per message.
    void readFolders() const
    {
        // Only read once read: threads that look at once then write nothing.
        if (foldersRead)
            return;
        foldersRead = true;
        for (const QString &f : scope.companionFolders)
            for (Slot s : table.inFolder(f))
                bits[std::size_t(s)] |= companionBit;
        for (const QString &f : scope.draftFolders)
            for (Slot s : table.inFolder(f))
                bits[std::size_t(s)] |= draftBit;
    }
    // A slot's folder marks: a followed look asks of a few slots, read
    // from each one's message (the folder index read whole walked every
    // companion folder, and merged each one's pending changes in); others
    // read the index once.
    char folderMarks(Slot s) const
    {
        if (!followed) {
            readFolders();
            return bits[std::size_t(s)];
        }
        char &b = bits[std::size_t(s)];
        if (!(b & foldersKnownBit)) {
            b |= foldersKnownBit;
            if (table.isLive(s)) {
                const QString &folder = table.at(s)->folderID;
                if (scope.companionFolders.contains(folder))
                    b |= companionBit;
                if (scope.draftFolders.contains(folder))
                    b |= draftBit;
            }
        }
        return b;
    }
    bool isDraftCopy(int mid) const
    {
        if (mid < 0 || scope.draftFolders.isEmpty())
            return false;
        for (Slot h : table.holdersOf(mid))
            if (folderMarks(h) & draftBit)
                return true;
        return false;
    }
    bool isCandidate(Slot s) const { return table.isLive(s) && isLiveCandidate(s); }
    bool isLiveCandidate(Slot s) const
    {
        if (isShown(s))
            return true;
        return (folderMarks(s) & companionBit) && !isDraftCopy(table.messageIDNumberAt(s));
    }
    // The copy that stands for a Message-ID: a shown one first, then the newest, then the least id.
    Slot representative(int mid) const
    {
        Slot best = -1;
        for (Slot h : table.holdersOf(mid)) {
            if (!isLiveCandidate(h))
                continue;
            if (best < 0) {
                best = h;
                continue;
            }
            const bool hs = isShown(h), bs = isShown(best);
            const MailMessage &a = table.at(h), &b = table.at(best);
            if (hs != bs ? hs : a->date != b->date ? a->date > b->date : a.id() < b.id())
                best = h;
        }
        return best;
    }
    bool isPooled(Slot s) const { return table.isLive(s) && isLivePooled(s); }
    // The same of a slot known to be live: one of the shown list or one an
    // index holds (the table takes a slot out of every index as it empties
    // it). Its message is then not read: at a million messages each read
    // of a slot reached by subject waits on memory.
    bool isLivePooled(Slot s) const
    {
        if (!isLiveCandidate(s))
            return false;
        const int mid = table.messageIDNumberAt(s);
        return mid < 0 || table.holdersOf(mid).size() == 1 || representative(mid) == s;
    }
};

// The pool the shown messages reach, found a share at a time: the shown
// messages entered first, then what each slot of the region reaches, in
// the order `reach` takes them. Over a table that does not change between
// shares it finds what one walk finds.
struct ConversationGroups::PoolWalk {
    PoolWalk(const Mailbox &l, const StoredMessages &t, const GroupingScope &s, const std::vector<Slot> &sh, quint64 at)
        : list(l), table(&t), generation(t.generation()), logAt(at), scope(s), shown(sh), marks(t, scope, shown)
    {
    }
    // Whether it was begun for the table as it is now and the same list.
    bool isFor(const Mailbox &l, const StoredMessages &t, const GroupingScope &s, const std::vector<Slot> &sh,
               quint64 at) const
    {
        return table == &t && generation == t.generation() && logAt == at && list == l && scope == s && shown == sh;
    }
    // Walks at most `steps` more slots; true when the region is whole.
    bool walk(std::size_t steps)
    {
        const StoredMessages &t = *table;
        const auto enter = [this](Slot s) {
            if (!(marks.bits[std::size_t(s)] & Marks::reachedBit) && marks.isLivePooled(s)) {
                marks.bits[std::size_t(s)] |= Marks::reachedBit;
                region.push_back(s);
            }
        };
        const std::vector<Slot> &first = marks.shownList;
        for (; shownAt < first.size(); ++shownAt) {
            if (steps-- == 0)
                return false;
            // In two stages: a slot's numbers, then the entries they name.
            if (shownAt + 2 * linksFetchDistance < first.size()) {
                const Slot ahead = first[shownAt + 2 * linksFetchDistance];
                t.fetchLinksAhead(ahead);
                fetchAheadForWrite(&marks.bits[std::size_t(ahead)]);
            }
            if (shownAt + linksFetchDistance < first.size())
                t.fetchHoldersAhead(first[shownAt + linksFetchDistance]);
            enter(first[shownAt]);
        }
        for (; regionAt < region.size(); ++regionAt) {
            if (steps-- == 0)
                return false;
            if (regionAt + 2 * linksFetchDistance < region.size())
                t.fetchLinksAhead(region[regionAt + 2 * linksFetchDistance]);
            if (regionAt + linksFetchDistance < region.size())
                t.fetchLinkEntriesAhead(region[regionAt + linksFetchDistance]);
            // Read here beside what the walk reads of the slot: the worker
            // threads with them rather than keying each message again.
            keys.push_back(t.threadingKeysAt(region[regionAt]));
            reachFrom(t, region[regionAt], marks.subjectDone, enter);
        }
        for (Slot s : region)
            marks.bits[std::size_t(s)] &= char(~Marks::reachedBit);
        return true;
    }

    Mailbox list;
    const StoredMessages *table;
    quint64 generation;
    quint64 logAt;
    GroupingScope scope;
    std::vector<Slot> shown;
    Marks marks;
    std::vector<Slot> region;
    std::vector<StoredMessages::ThreadingKeys> keys;   // by place in the region
    std::size_t shownAt = 0;
    std::size_t regionAt = 0;
};

// ---- members ----

int ConversationGroups::Kept::memberOf(Slot s) const
{
    return numbers.hash.find(MemberNumbers::hashOf(s), [&](qint32 m) { return slotOf[std::size_t(m)] == s; });
}

int ConversationGroups::Kept::addMember(Slot s, const MailMessage &m, bool isShown)
{
    int n;
    if (!freeMembers.empty()) {
        n = freeMembers.back();
        freeMembers.pop_back();
        slotOf[std::size_t(n)] = s;
        seen[std::size_t(n)] = m;
        shown[std::size_t(n)] = isShown;
        groupOf[std::size_t(n)] = -1;
        if (std::size_t(n) < people.size())
            people[std::size_t(n)].clear();
        peopleKnown[std::size_t(n)] = 0;
    } else {
        n = int(slotOf.size());
        slotOf.push_back(s);
        seen.emplace_back(m);
        shown.push_back(isShown);
        groupOf.push_back(-1);
        peopleKnown.push_back(0);
    }
    numbers.hash.insert(MemberNumbers::hashOf(s), n);
    return n;
}

void ConversationGroups::Kept::dropMember(int n)
{
    numbers.hash.remove(MemberNumbers::hashOf(slotOf[std::size_t(n)]), n);
    slotOf[std::size_t(n)] = -1;
    seen[std::size_t(n)].reset();
    if (std::size_t(n) < people.size())
        people[std::size_t(n)] = {};
    groupOf[std::size_t(n)] = -1;
    freeMembers.push_back(n);
}

// ---- the table as last seen ----

const MailMessage &ConversationGroups::SeenTable::Entry::none()
{
    static const MailMessage empty{MailMessageFields(QString(), QString())};
    return empty;
}

ConversationGroups::SeenTable::SeenTable(const StoredMessages &table) : m_size(std::size_t(table.endSlot()))
{
    // Straight into the chunks, each box asked for ahead of its handle's
    // copy: a million copies one after another each waited on memory.
    // Chunks side by side: each copy waits on its box, not on the others.
    m_chunks.resize((m_size + chunkSize - 1) / chunkSize);
    forSlices(qsizetype(m_chunks.size()), 256, [&](qsizetype begin, qsizetype end) {
        for (auto c = std::size_t(begin); c < std::size_t(end); ++c) {
            const std::size_t at = c * chunkSize;
            // Each entry made once: an empty one made first and written
            // over would count the one shared empty message up and down,
            // and every thread would wait on that count.
            auto chunk = std::make_shared<Chunk>();
            chunk->reserve(chunkSize);
            const std::size_t n = std::min(chunkSize, m_size - at);
            for (std::size_t i = 0; i < n; ++i) {
                const Slot s = Slot(at + i);
                if (const Slot ahead = s + Slot(fetchDistance); ahead < table.endSlot() && table.isLive(ahead))
                    fetchAhead(table.at(ahead));
                if (table.isLive(s))
                    chunk->emplace_back(table.at(s));
                else
                    chunk->emplace_back();
            }
            chunk->resize(chunkSize);
            m_chunks[c] = std::move(chunk);
        }
    });
}

ConversationGroups::SeenTable::Entry &ConversationGroups::SeenTable::own(std::size_t i)
{
    std::shared_ptr<Chunk> &chunk = m_chunks[i / chunkSize];
    if (chunk.use_count() > 1)
        chunk = std::make_shared<Chunk>(*chunk);
    else
        std::atomic_thread_fence(std::memory_order_acquire);   // a build let go of it: its reads came first
    return (*chunk)[i % chunkSize];
}

void ConversationGroups::SeenTable::resize(std::size_t n)
{
    for (std::size_t i = n; i < m_size; ++i)
        if ((*this)[i])
            own(i).reset();
    const std::size_t chunks = (n + chunkSize - 1) / chunkSize;
    if (m_chunks.size() > chunks)
        m_chunks.resize(chunks);
    while (m_chunks.size() < chunks)
        m_chunks.push_back(std::make_shared<Chunk>(chunkSize));
    m_size = n;
}

void ConversationGroups::sync(const StoredMessages &table) const
{
    const auto end = std::size_t(table.endSlot());
    const auto dropLog = [this] {
        // Every grouping and build made before reads as stale: built again.
        const std::size_t n = m_log.size();
        m_logBase = logEnd() + 1;
        freeLater(std::exchange(m_log, {}), n, m_pagesBackLater);
    };
    if (m_seenGeneration != table.generation()) {
        dropLog();
        const std::size_t n = m_seen.size();
        freeLater(std::exchange(m_seen, {}), n, m_pagesBackLater);
        m_seen = SeenTable(table);
        m_seenGeneration = table.generation();
        m_seenStamp = table.stamp();
        return;
    }
    // Only the slots the table changed since the last look, when it can
    // tell: a change's follow-ups each look, and walking every slot cost
    // 5 ms a time at a million messages.
    std::vector<Slot> recent;
    const bool known = m_seenStamp != 0 && m_seen.size() <= end && table.changedSince(m_seenStamp, recent);
    m_seenStamp = table.stamp();
    if (!known)
        for (std::size_t i = end; i < m_seen.size(); ++i)
            if (m_seen[i])
                m_log.push_back(Change{Slot(i), m_seen.own(i)});
    if (m_seen.size() != end)
        m_seen.resize(end);
    const auto look = [&](Slot s) {
        const SeenTable::Entry &seen = m_seen[std::size_t(s)];
        const bool live = table.isLive(s);
        // A live slot seen as none shares nothing with it: no look at none then.
        if (live ? seen->sharesStorageWith(table.at(s)) : !seen)
            return;
        SeenTable::Entry &was = m_seen.own(std::size_t(s));
        m_log.push_back(Change{s, was});
        if (live)
            was = table.at(s);
        else
            was.reset();
    };
    if (known) {
        std::sort(recent.begin(), recent.end());
        recent.erase(std::unique(recent.begin(), recent.end()), recent.end());
        // Asked for ahead, a level at a time (see changedFor).
        if (recent.size() > 16) {
            for (Slot s : recent)
                if (std::size_t(s) < end) {
                    fetchAhead(&table.at(s));
                    fetchAhead(&m_seen[std::size_t(s)]);
                }
            for (Slot s : recent)
                if (std::size_t(s) < end && m_seen[std::size_t(s)])
                    fetchAhead(&m_seen[std::size_t(s)]->fields());
        }
        for (Slot s : recent)
            if (std::size_t(s) < end)
                look(s);
    } else {
        for (Slot s = 0; s < Slot(end); ++s)
            look(s);
    }
    // A flood of changes (a table swapped whole) builds every list again.
    if (m_log.size() > std::max<std::size_t>(4096, m_seen.size() / 2))
        dropLog();
}

void ConversationGroups::trimLog()
{
    // A list not looked at while much changed is built again when next
    // looked at, rather than hold the log.
    if (const std::size_t most = std::max<std::size_t>(4096, m_seen.size() / 8); m_log.size() > most) {
        const quint64 keep = logEnd() - most / 2;
        for (Kept &k : m_kept)
            if (k.synced < keep)
                k.generation = ~quint64(0);
        if (m_buildAt < keep)
            m_buildAt = 0;
    }
    quint64 from = logEnd();
    for (const Kept &k : m_kept)
        if (k.generation == m_seenGeneration && k.synced >= m_logBase)
            from = std::min(from, k.synced);
    if (m_buildAt >= m_logBase)
        from = std::min(from, m_buildAt);
    if (from == m_logBase)
        return;
    m_log.erase(m_log.begin(), m_log.begin() + std::ptrdiff_t(from - m_logBase));
    m_logBase = from;
}

// What changed for a kept grouping since it last looked.
struct ConversationGroups::Changes {
    // The slots whose message or shown state changed in what threading
    // reads, ascending: they and what they reach are threaded again.
    std::vector<Slot> changed;
    // The Message-IDs those had and have, when asked for.
    std::vector<QString> messageIDs;
    // Members whose message changed in nothing threading or ordering reads.
    std::vector<int> copies;
    // Members that only moved: their folder or whether the list shows them
    // changed, nothing threading reads, and they stay pooled. Their groups
    // stay as they are.
    std::vector<int> moved;
};

ConversationGroups::Changes ConversationGroups::changedFor(const Kept &k, const StoredMessages &table,
                                                           const Marks &marks, bool withMessageIDs) const
{
    Changes out;
    std::vector<Slot> &changed = out.changed;
    // Each slot logged since, with what it held when this grouping last looked.
    std::vector<std::pair<Slot, std::size_t>> logged;
    for (std::size_t i = std::size_t(k.synced - m_logBase); i < m_log.size(); ++i)
        logged.emplace_back(m_log[i].slot, i);
    std::sort(logged.begin(), logged.end());
    logged.erase(std::unique(logged.begin(), logged.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
                 logged.end());
    // Followed marks tell what the list gained and lost: no walk over what it shows.
    if (!marks.followed)
        for (Slot s : k.shownSlots)
            if (std::size_t(s) < marks.bits.size())
                marks.bits[std::size_t(s)] |= Marks::wasShownBit;
    const auto wasShown = [&](Slot s) {
        if (marks.followed)
            return marks.wasShown(s, k.shownSlots);
        return std::size_t(s) < marks.bits.size() ? (marks.bits[std::size_t(s)] & Marks::wasShownBit) != 0
                                                  : std::binary_search(k.shownSlots.begin(), k.shownSlots.end(), s);
    };
    const auto note = [&](Slot s, int n, const std::optional<MailMessage> &was) {
        // A member that only moved keeps its group (see update).
        if (n >= 0 && was && k.groupOf[std::size_t(n)] >= 0 && table.isLive(s)
            && !threadsOtherwise(*was, table.at(s)) && marks.isPooled(s)) {
            out.moved.push_back(n);
            return;
        }
        changed.push_back(s);
        if (!withMessageIDs)
            return;
        if (was && (*was)->messageID)
            out.messageIDs.push_back(*(*was)->messageID);
        if (table.isLive(s) && table.at(s)->messageID)
            out.messageIDs.push_back(*table.at(s)->messageID);
    };
    // What the walk below reads of each slot, asked for a level at a time
    // over all of them: the slots lie all over a long table, the members
    // all over the grouping, and each read in turn waited on memory.
    if (logged.size() > 16) {
        for (const auto &[s, first] : logged) {
            k.numbers.hash.prefetch(MemberNumbers::hashOf(s));
            if (s >= 0 && s < table.endSlot())
                table.fetchLinksAhead(s);
            if (std::size_t(s) < marks.bits.size())
                fetchAhead(&marks.bits[std::size_t(s)]);
        }
        for (const auto &[s, first] : logged) {
            if (const int n = k.numbers.hash.firstWith(MemberNumbers::hashOf(s)); n >= 0) {
                fetchAhead(&k.slotOf[std::size_t(n)]);
                fetchAhead(&k.seen[std::size_t(n)]);
                fetchAhead(&k.groupOf[std::size_t(n)]);
            }
            if (table.isLive(s))
                fetchAhead(&table.at(s).fields());
        }
        for (const auto &[s, first] : logged) {
            const int n = k.memberOf(s);
            if (const std::optional<MailMessage> &was = n >= 0 ? k.seen[std::size_t(n)] : m_log[first].was)
                fetchAhead(&was->fields());
        }
    }
    for (const auto &[s, first] : logged) {
        const int n = k.memberOf(s);
        const std::optional<MailMessage> &was = n >= 0 ? k.seen[std::size_t(n)] : m_log[first].was;
        const bool live = table.isLive(s);
        const bool shownSame = wasShown(s) == (live && marks.isShown(s));
        if (live && was && shownSame) {
            if (was->sharesStorageWith(table.at(s)))
                continue;
            if (!threadsDifferently(*was, table.at(s))) {
                // Flags or content: the conversation keeps its place, its copy is refreshed.
                if (n >= 0)
                    out.copies.push_back(n);
                continue;
            }
        }
        if (!live && !was)
            continue;
        note(s, n, was);
    }
    // What the list shows, where that alone changed.
    std::vector<Slot> shownChanged;
    if (marks.followed) {
        // A shown slot that died since is logged, and looked at above.
        shownChanged = marks.shownChanges.removed;
        shownChanged.insert(shownChanged.end(), marks.shownChanges.added.begin(), marks.shownChanges.added.end());
    } else {
        for (Slot s : k.shownSlots)
            if (!table.isLive(s) || !marks.isShown(s))
                shownChanged.push_back(s);
        for (Slot s : marks.shownList)
            if (!(marks.bits[std::size_t(s)] & Marks::wasShownBit))
                shownChanged.push_back(s);
        for (Slot s : k.shownSlots)
            if (std::size_t(s) < marks.bits.size())
                marks.bits[std::size_t(s)] &= char(~Marks::wasShownBit);
    }
    for (Slot s : shownChanged) {
        const auto at = std::lower_bound(logged.begin(), logged.end(), std::make_pair(s, std::size_t(0)));
        if (at != logged.end() && at->first == s)
            continue;   // looked at above
        const int n = k.memberOf(s);
        note(s, n, n >= 0 ? k.seen[std::size_t(n)] : std::optional<MailMessage>());
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::sort(out.moved.begin(), out.moved.end());
    out.moved.erase(std::unique(out.moved.begin(), out.moved.end()), out.moved.end());
    return out;
}

ConversationGroups::~ConversationGroups()
{
    // Whoever would have been told may be going too: given back here.
    m_pagesBackLater = nullptr;
    for (Kept &k : m_kept)
        letGo(std::move(k));
    const std::size_t seen = m_seen.size(), logged = m_log.size();
    freeLater(std::move(m_seen), seen, m_pagesBackLater);
    freeLater(std::move(m_log), logged, m_pagesBackLater);
}

void ConversationGroups::clear()
{
    for (Kept &k : m_kept)
        letGo(std::move(k));
    m_kept.clear();
    m_current = -1;
    m_walk.reset();
    // The table as last seen stays and is followed as before: it is the
    // table's, not a grouping's, and made again only at a renumbering (at
    // a million messages a handle of each, some 10 ms of copies and 4k
    // chunks). No grouping needs the log now.
    const std::size_t logged = m_log.size();
    m_logBase = logEnd() + 1;
    m_buildAt = 0;
    freeLater(std::exchange(m_log, {}), logged, m_pagesBackLater);
}

void ConversationGroups::letGo(Kept &&kept) const
{
    // A long list's grouping holds a conversation per thread and a handle
    // of each message it groups: freed on a worker rather than on the
    // thread that keeps the lists.
    if (kept.groups.size() < 2048 && kept.slotOf.size() < 2048) {
        Kept gone = std::move(kept);
        return;
    }
    const bool longList = kept.slotOf.size() >= pagesGivenBackFrom;
    auto gone = std::make_shared<Kept>(std::move(kept));
    lettingGo().start([gone = std::move(gone), trims = longList && !m_pagesBackLater]() mutable {
        if (leftToTheSystem(gone))
            return;
        gone.reset();
        if (trims)
            giveBackPages();
    });
    if (longList && m_pagesBackLater)
        m_pagesBackLater();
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

bool ConversationGroups::isStale(const Kept &k, const StoredMessages &table, const GroupingScope &scope) const
{
    return k.generation != table.generation() || !(k.scope == scope) || k.synced < m_logBase;
}

void ConversationGroups::refresh(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                 const std::vector<Slot> &shownSlots)
{
    sync(table);
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.list == list; });
    std::optional<Marks> marks;
    if (kept == m_kept.end() || !marksFollowing(*kept, table, scope, shownSlots, marks))
        marks.emplace(table, scope, shownSlots);
    refreshSeen(list, table, scope, *marks, nullptr, &shownSlots);
}

namespace {
std::atomic<quint64> shownChangesFollowedCount{0};
} // namespace

quint64 ConversationGroups::shownChangesFollowed() { return shownChangesFollowedCount; }

bool ConversationGroups::marksFollowing(const Kept &k, const StoredMessages &table, const GroupingScope &scope,
                                        const std::vector<Slot> &shown, std::optional<Marks> &marks,
                                        const GroupingInputs *inputs) const
{
    if (!k.givenKnown || isStale(k, table, scope))
        return false;
    // Past a few thousand changes marking every shown slot costs about as much.
    const std::size_t most = std::max<std::size_t>(4096, k.given.size() / 8);
    // Given last the inputs these were told against: their changes are the list's.
    const bool told = inputs && &inputs->shown == &shown && inputs->sinceBefore && k.givenSerial != 0
        && k.givenSerial == inputs->beforeSerial
        && inputs->sinceBefore->added.size() + inputs->sinceBefore->removed.size() <= most;
    std::optional<SlotChanges> changes = told ? inputs->sinceBefore : slotChanges(k.given, shown, most);
    if (!changes)
        return false;
    // What the bits would have said: every slot given once and live, and
    // none given now that died since it was last given.
    // (An added slot shown already is told by the merge below.)
    const std::vector<Slot> &was = k.shownSlots;
    for (std::size_t i = 0; i < changes->added.size(); ++i) {
        const Slot s = changes->added[i];
        if ((i > 0 && changes->added[i - 1] == s) || !table.isLive(s))
            return false;
    }
    for (std::size_t i = std::size_t(k.synced - m_logBase); i < m_log.size(); ++i)
        if (const Slot s = m_log[i].slot; !table.isLive(s) && std::binary_search(was.begin(), was.end(), s)
            && !std::binary_search(changes->removed.begin(), changes->removed.end(), s))
            return false;
    // The runs between the changes copied whole, not slot by slot.
    if (was.size() + changes->added.size() < changes->removed.size())
        return false;
    std::vector<Slot> sorted = takeSlotList(was.size() - changes->removed.size() + changes->added.size());
    const auto keepSorted = qScopeGuard([&] { giveSlotList(std::move(sorted)); });
    {
        auto from = was.begin();
        auto into = sorted.begin();
        auto added = changes->added.cbegin();
        auto removed = changes->removed.cbegin();
        while (added != changes->added.cend() || removed != changes->removed.cend()) {
            const bool adds = removed == changes->removed.cend()
                || (added != changes->added.cend() && *added < *removed);
            const Slot at = adds ? *added : *removed;
            const auto to = gallop(from, was.end(), at);
            into = std::copy(from, to, into);
            from = to;
            if (adds) {
                if (from != was.end() && *from == at)
                    return false;
                *into++ = at;
                ++added;
            } else {
                // Removed slots are among the ones shown before (see givenKnown).
                if (from == was.end() || *from != at)
                    return false;
                ++from;
                ++removed;
            }
        }
        std::copy(from, was.end(), into);
    }
    // What the look asks of the slots changed since, told once for each
    // here, in order, rather than searched for at each question.
    std::vector<Slot> asked = changes->added;
    asked.insert(asked.end(), changes->removed.begin(), changes->removed.end());
    for (std::size_t i = std::size_t(k.synced - m_logBase); i < m_log.size(); ++i)
        asked.push_back(m_log[i].slot);
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    // An added slot is shown now and was not, a removed one the other way
    // round; any other is shown now as it was.
    marks.emplace(table, scope, std::exchange(sorted, {}), *std::move(changes));
    std::vector<char> &bits = marks->bits;
    const std::vector<Slot> &added = marks->shownChanges.added, &removed = marks->shownChanges.removed;
    auto isAdded = added.cbegin(), isRemoved = removed.cbegin();
    auto then = was.cbegin();
    for (Slot s : asked) {
        if (std::size_t(s) >= bits.size())
            break;
        char &b = bits[std::size_t(s)];
        b |= Marks::shownKnownBit;
        while (isAdded != added.cend() && *isAdded < s)
            ++isAdded;
        while (isRemoved != removed.cend() && *isRemoved < s)
            ++isRemoved;
        if (isAdded != added.cend() && *isAdded == s) {
            b |= Marks::shownBit;
        } else if (isRemoved != removed.cend() && *isRemoved == s) {
            b |= Marks::wasShownBit;
        } else {
            then = gallop(then, was.cend(), s);
            if (then != was.cend() && *then == s)
                b |= Marks::shownBit | Marks::wasShownBit;
        }
    }
    ++shownChangesFollowedCount;
    return true;
}

bool ConversationGroups::refreshWithin(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                       const std::vector<Slot> &shownSlots, qsizetype most, const GroupingInputs *inputs)
{
    const quint64 serial = inputs && &inputs->shown == &shownSlots ? inputs->serial : 0;
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.list == list; });
    // A list not kept is built whole: no need to look at the table for that.
    if (kept == m_kept.end() && table.size() >= most)
        return false;
    sync(table);
    std::optional<Marks> marks;
    if (kept == m_kept.end() || !marksFollowing(*kept, table, scope, shownSlots, marks, inputs))
        marks.emplace(table, scope, shownSlots);
    if (kept == m_kept.end() || isStale(*kept, table, scope)) {
        if (table.size() >= most)
            return false;
    } else if (most < std::numeric_limits<qsizetype>::max()) {
        // Found once, for the count and the update.
        Changes changes = changedFor(*kept, table, *marks, true);
        if (qsizetype(changes.changed.size()) >= most)
            return false;
        refreshSeen(list, table, scope, *marks, &changes, &shownSlots, serial);
        return true;
    }
    refreshSeen(list, table, scope, *marks, nullptr, &shownSlots, serial);
    return true;
}

void ConversationGroups::refreshSeen(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                     const Marks &marks, Changes *known, const std::vector<Slot> *given,
                                     quint64 givenSerial)
{
    Kept &k = keptFor(list);
    k.used = ++m_uses;
    if (isStale(k, table, scope)) {
        k.scope = scope;
        k.generation = table.generation();
        build(k, table, marks);
        m_lastRegrouped = qsizetype(k.slotOf.size());
        m_lastWasBuild = true;
    } else {
        update(k, table, marks, known);
    }
    // Kept when the shown slots are what was given, each once.
    k.givenKnown = given && k.shownSlots.size() == given->size();
    if (k.givenKnown)
        k.given = *given;
    else
        k.given.clear();
    k.givenSerial = k.givenKnown ? givenSerial : 0;
    k.synced = logEnd();
    trimLog();
    // A list not handed out for long is made anew rather than patched; the
    // conversations of it that stayed as they were are taken from it then.
    if (k.listed && k.leftRows.size() + k.touchedGroups.size() > k.rows.size() + 64) {
        k.listed->stale = true;
        k.leftRows.clear();
        k.touchedGroups.clear();
    }
}

// ---- people ----

const std::vector<int> &ConversationGroups::peopleOf(Kept &k, int member)
{
    // Made for every member only once one is asked for: most groupings never are.
    if (std::size_t(member) >= k.people.size())
        k.people.resize(k.slotOf.size());
    std::vector<int> &list = k.people[std::size_t(member)];
    if (k.peopleKnown[std::size_t(member)])
        return list;
    k.peopleKnown[std::size_t(member)] = 1;
    list.clear();
    const MailMessage &m = *k.seen[std::size_t(member)];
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
    if (!k.listed || k.listed->stale)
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
    // Members in no group now are let go of.
    for (int m : group.members)
        if (k.groupOf[std::size_t(m)] == g)
            k.dropMember(m);
    group = Group();
    k.freeGroups.push_back(g);
}

int ConversationGroups::addGroup(Kept &k, std::span<const int> members, bool place)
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
    group.members.assign(members);
    group.live = true;
    for (int m : group.members)
        k.groupOf[std::size_t(m)] = g;
    if (place)
        placeRow(k, g);
    return g;
}

std::optional<ConversationGroups::Row> ConversationGroups::rowRemade(Kept &k, int g)
{
    touch(k, g);
    Group &group = k.groups[std::size_t(g)];
    if (group.row) {
        k.rows.erase(*group.row);
        group.row.reset();
    }
    group.made = 0;
    group.row = rowOf(k, g);
    return group.row;
}

void ConversationGroups::placeRow(Kept &k, int g)
{
    if (const std::optional<Row> row = rowRemade(k, g))
        k.rows.insert(*row);
}

std::optional<ConversationGroups::Row> ConversationGroups::rowOf(const Kept &k, int g)
{
    const Group &group = k.groups[std::size_t(g)];
    for (auto it = group.members.crbegin(); it != group.members.crend(); ++it)
        if (k.shown[std::size_t(*it)])
            return Row{(*k.seen[std::size_t(*it)])->date, k.seen[std::size_t(group.members.front())]->id(), g};
    return std::nullopt;
}

void ConversationGroups::placeRows(Kept &k, const std::vector<int> &added)
{
    for (const Row &row : readRows(k, added))
        k.rows.emplace_hint(k.rows.end(), row);
}

std::vector<ConversationGroups::Row> ConversationGroups::readRows(Kept &k, const std::vector<int> &added,
                                                                 std::vector<Row> *again)
{
    // Read side by side (each group's last shown member lies somewhere on
    // the heap), then sorted, so that they go into the rows from the end:
    // no search of the tree per row. Each row's copies are made as it is
    // read, its id's text at hand: a copy made later counts that text up
    // after it left the cache (at a million messages a wait on memory each).
    if (k.listed && !k.listed->stale)
        for (int g : added)
            touch(k, g);
    const bool dated = !k.buildDates.empty() && k.buildDates.size() == k.slotOf.size();
    // Each slice writes its rows from its own first place on, in room for
    // a row a group made once: a block a slice, grown or not, was another
    // walk of the heap's free lists (at a million messages some fifty).
    struct Share {
        qsizetype begin = 0;
        std::size_t count = 0;
    };
    std::vector<Share> shares;
    std::mutex sharesRead;
    std::vector<Row> read(added.size());
    std::vector<Row> readAgain(again ? added.size() : 0);
    forSlices(qsizetype(added.size()), 8192, [&](qsizetype begin, qsizetype end) {
        Share share;
        share.begin = begin;
        const auto groupAhead = [&](std::size_t i, std::size_t stages) -> const Group * {
            const std::size_t at = i + stages * stageDistance;
            return at < std::size_t(end) ? &k.groups[std::size_t(added[at])] : nullptr;
        };
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            // What each row reads asked for in stages ahead (see stageDistance).
            if (const Group *g = groupAhead(i, 3))
                fetchAhead(g->members.data());
            if (const Group *g = groupAhead(i, 2); g && !g->members.empty()) {
                fetchAhead(&k.seen[std::size_t(g->members.front())]);
                fetchAhead(&k.shown[std::size_t(g->members.back())]);
                if (dated)
                    fetchAhead(&k.buildDates[std::size_t(g->members.back())]);
            }
            if (const Group *g = groupAhead(i, 1); g && !g->members.empty())
                fetchAhead(&(*k.seen[std::size_t(g->members.front())]).id());
            if (const std::size_t at = i + stageDistance / 2; at < std::size_t(end)) {
                const Group &g = k.groups[std::size_t(added[at])];
                if (!g.members.empty())
                    fetchAheadForWrite((*k.seen[std::size_t(g.members.front())]).id().storage());
            }
            Group &group = k.groups[std::size_t(added[i])];
            group.made = 0;
            group.row.reset();
            if (dated) {
                for (auto it = group.members.crbegin(); it != group.members.crend(); ++it)
                    if (k.shown[std::size_t(*it)]) {
                        group.row = Row{k.buildDates[std::size_t(*it)], k.seen[std::size_t(group.members.front())]->id(),
                                        added[i]};
                        break;
                    }
            } else {
                group.row = rowOf(k, added[i]);
            }
            if (!group.row)
                continue;
            const std::size_t at = std::size_t(begin) + share.count++;
            read[at] = *group.row;
            if (again)
                readAgain[at] = *group.row;
        }
        const std::lock_guard lock(sharesRead);
        shares.push_back(share);
    });
    // The slices' rows closed up, in order (moved: no id counted again).
    std::sort(shares.begin(), shares.end(), [](const Share &a, const Share &b) { return a.begin < b.begin; });
    std::size_t total = 0;
    for (const Share &share : shares) {
        const auto from = std::ptrdiff_t(share.begin), to = std::ptrdiff_t(total);
        if (from != to) {
            std::move(read.begin() + from, read.begin() + from + std::ptrdiff_t(share.count), read.begin() + to);
            if (again)
                std::move(readAgain.begin() + from, readAgain.begin() + from + std::ptrdiff_t(share.count),
                          readAgain.begin() + to);
        }
        total += share.count;
    }
    read.resize(total);
    if (again)
        readAgain.resize(total);
    // The second copies follow the rows into order by their groups (each
    // group one row at most).
    std::vector<int> againAt;
    if (again) {
        int most = -1;
        for (const Row &row : read)
            most = std::max(most, row.group);
        againAt.assign(std::size_t(most + 1), -1);
        for (std::size_t j = 0; j < readAgain.size(); ++j)
            againAt[std::size_t(readAgain[j].group)] = int(j);
    }
    std::sort(read.begin(), read.end());
    if (again) {
        again->resize(readAgain.size());
        for (std::size_t j = 0; j < read.size(); ++j)
            (*again)[j] = std::move(readAgain[std::size_t(againAt[std::size_t(read[j].group)])]);
    }
    return read;
}

const Conversation *ConversationGroups::listedConversation(const Kept &k, int g, std::size_t *near)
{
    const Group &group = k.groups[std::size_t(g)];
    if (!group.made || !group.row || !k.listed)
        return nullptr;
    const Kept::Listed &l = *k.listed;
    const auto at = [&](std::size_t i) -> const Conversation * {
        if (i >= std::size_t(l.conversations.size()))
            return nullptr;
        const Conversation &c = l.conversations[qsizetype(i)];
        // A conversation moved out while the list is patched holds nothing.
        return c.made == group.made && !c.messages.isEmpty() ? &c : nullptr;
    };
    const std::size_t pinned = std::min(l.pinnedRows, l.rows.size());
    for (std::size_t i = 0; i < pinned; ++i)
        if (l.rows[i].group == g)
            return at(i);
    const Row &row = *group.row;
    const auto same = [&](std::size_t i) { return !(l.rows[i] < row) && !(row < l.rows[i]); };
    std::size_t from = std::max(pinned, near ? *near : 0);
    // A walk in order finds the next row at once, or a few rows on.
    for (std::size_t i = from; i < l.rows.size() && i < from + 4; ++i)
        if (same(i)) {
            if (near)
                *near = i + 1;
            return at(i);
        }
    if (from < l.rows.size() && l.rows[from] < row)
        from = std::min(from + 4, l.rows.size());
    else
        from = pinned;
    const auto it = std::lower_bound(l.rows.begin() + std::ptrdiff_t(from), l.rows.end(), row);
    if (it == l.rows.end() || !same(std::size_t(it - l.rows.begin())))
        return nullptr;
    const auto i = std::size_t(it - l.rows.begin());
    if (near)
        *near = i + 1;
    return at(i);
}

template<typename GroupAt>
void ConversationGroups::fetchGroupsAhead(const Kept &k, std::size_t n, const GroupAt &groupAt)
{
    // A few thousand groups' worth fits the caches; beyond that the first
    // would be pushed out before they are read.
    n = std::min<std::size_t>(n, 4096);
    const auto each = [&](const auto &ask) {
        for (std::size_t i = 0; i < n; ++i)
            if (const int g = groupAt(i); g >= 0 && std::size_t(g) < k.groups.size())
                ask(k.groups[std::size_t(g)]);
    };
    each([](const Group &group) { fetchAhead(&group); });
    each([](const Group &group) { fetchAhead(group.members.data()); });
    each([&](const Group &group) {
        for (int m : group.members) {
            fetchAhead(&k.seen[std::size_t(m)]);
            fetchAhead(&k.shown[std::size_t(m)]);
        }
    });
    each([&](const Group &group) {
        for (int m : group.members)
            if (const std::optional<MailMessage> &seen = k.seen[std::size_t(m)])
                fetchAhead(*seen);
    });
}

Conversation ConversationGroups::conversation(const Kept &k, int g, std::size_t *near, AccountTexts *accounts,
                                              quint64 made)
{
    const Group &group = k.groups[std::size_t(g)];
    if (const Conversation *listed = listedConversation(k, g, near))
        return *listed;
    {
        Conversation c;
        c.messages.reserve(qsizetype(group.members.size()));
        bool hidden = false;
        for (int m : group.members) {
            c.messages.append(*k.seen[std::size_t(m)]);
            hidden = hidden || !k.shown[std::size_t(m)];
        }
        // The list reads which members it shows from here rather than
        // looking each up among its visible messages.
        if (hidden) {
            c.shown.reserve(c.messages.size());
            for (int m : group.members)
                c.shown.append(k.shown[std::size_t(m)] != 0);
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
        c.told = Conversation::Told{at, &last.fields(), last->date, c.messages.last()->date,
                                    accounts ? accounts->of(last.accountID()) : last.accountID()};
        c.made = made ? made : nextMade();
        group.made = c.made;
        return c;
    }
}

QList<Conversation> ConversationGroups::conversations(const StoredMessages &table, const QSet<QString> &pinnedKeys) const
{
    QList<Conversation> out;
    if (m_current < 0)
        return out;
    const Kept &k = m_kept[std::size_t(m_current)];
    // Nothing changed since the list was last made: the same list again,
    // shared, rather than every conversation copied out once more.
    if (k.listed && !k.listed->stale && k.listed->pinnedKeys == pinnedKeys
        && (k.listed->changes == k.changes || pinnedKeys.isEmpty())) {
        if (k.listed->changes != k.changes)
            patchListed(k);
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
            if (const int m = k.memberOf(s); m >= 0 && k.groupOf[std::size_t(m)] >= 0 && table.at(s).accountID() == account)
                pinned.push_back(k.groupOf[std::size_t(m)]);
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
    // Conversations unchanged since the last list are taken from it.
    std::vector<Row> rows;
    rows.reserve(k.rows.size());
    std::size_t near = 0;
    for (const Row &row : pinnedRows) {
        out.append(conversation(k, row.group));
        rows.push_back(row);
    }
    for (const Row &row : k.rows)
        if (pinned.empty() || !std::binary_search(pinned.begin(), pinned.end(), row.group)) {
            out.append(conversation(k, row.group, &near));
            rows.push_back(row);
        }
    makeFrontRoom(out);
    k.listed = Kept::Listed{k.changes, pinnedKeys, out, std::move(rows), pinnedRows.size()};
    k.listed->serial = ++m_listedSerials;
    k.leftRows.clear();
    k.touchedGroups.clear();
    return out;
}

void ConversationGroups::patchListed(const Kept &k) const
{
    Kept::Listed &l = *k.listed;
    const auto same = [](const Row &a, const Row &b) { return !(a < b) && !(b < a); };
    // The places, in the list handed out, of the rows that left, ascending:
    // what a change costs follows the rows it touched, not the list.
    std::vector<std::size_t> gone;
    gone.reserve(k.leftRows.size());
    for (const Row &r : k.leftRows) {
        const auto it = std::lower_bound(l.rows.begin(), l.rows.end(), r);
        if (it != l.rows.end() && same(*it, r))
            gone.push_back(std::size_t(it - l.rows.begin()));
    }
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    const auto stays = [&](std::size_t i) { return !std::binary_search(gone.begin(), gone.end(), i); };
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
        if (it != l.rows.end() && same(*it, *group.row) && stays(std::size_t(it - l.rows.begin())))
            continue;
        added.push_back(*group.row);
    }
    std::sort(added.begin(), added.end());
    if (added.size() > 16)
        fetchGroupsAhead(k, added.size(), [&](std::size_t i) { return added[i].group; });
    // One pass over the list: what stays, with the new rows merged in. What
    // stays is moved rather than copied where nobody else holds the list:
    // a copy would visit every conversation's storage.
    const bool alone = l.conversations.isDetached();
    // A few rows left and came (a new message, a flag): moved into place,
    // the rest of a long list left where it is.
    if (alone && gone.size() + added.size() <= 16) {
        for (auto i = gone.crbegin(); i != gone.crend(); ++i) {
            l.conversations.remove(qsizetype(*i));
            l.rows.erase(l.rows.begin() + std::ptrdiff_t(*i));
        }
        for (const Row &row : added) {
            const auto at = std::lower_bound(l.rows.begin(), l.rows.end(), row);
            const qsizetype i = qsizetype(at - l.rows.begin());
            l.rows.insert(at, row);
            l.conversations.insert(i, conversation(k, row.group));
        }
        l.changes = k.changes;
        l.serial = ++m_listedSerials;
        k.leftRows.clear();
        k.touchedGroups.clear();
        return;
    }
    // Rows that left and came all near the top (the first rows archived):
    // only the top is made again. The rest stays where it is: the rows left
    // at the front are dropped by moving the list's start, and the new top
    // goes into the room that leaves.
    if (alone) {
        std::size_t top = gone.empty() ? 0 : gone.back() + 1;
        for (const Row &row : added)
            top = std::max(top, std::size_t(std::lower_bound(l.rows.begin(), l.rows.end(), row) - l.rows.begin()));
        if (top < l.rows.size() / 2) {
            QList<Conversation> head;
            std::vector<Row> headRows;
            head.reserve(qsizetype(top + added.size()));
            headRows.reserve(top + added.size());
            std::size_t a = 0;
            auto nextGone = gone.cbegin();
            for (std::size_t i = 0; i <= top; ++i) {
                while (a < added.size() && (i == top || added[a] < l.rows[i])) {
                    headRows.push_back(added[a]);
                    head.append(conversation(k, added[a].group));
                    ++a;
                }
                const bool left = nextGone != gone.cend() && *nextGone == i;
                nextGone += left;
                if (i < top && !left) {
                    headRows.push_back(std::move(l.rows[i]));
                    head.append(std::move(l.conversations[qsizetype(i)]));
                }
            }
            l.conversations.remove(0, qsizetype(top));
            for (qsizetype j = head.size(); j-- > 0;)
                l.conversations.prepend(std::move(head[j]));
            // The rows below the top stay where they are: the top gains or
            // gives up room before them.
            if (headRows.size() > top)
                l.rows.growFront(headRows.size() - top);
            else
                l.rows.dropFront(top - headRows.size());
            std::move(headRows.begin(), headRows.end(), l.rows.begin());
            l.changes = k.changes;
            l.serial = ++m_listedSerials;
            k.leftRows.clear();
            k.touchedGroups.clear();
            return;
        }
    }
    QList<Conversation> out;
    std::vector<Row> rows;
    out.reserve(l.conversations.size() + qsizetype(added.size()));
    rows.reserve(l.rows.size() + added.size());
    std::size_t a = 0;
    auto nextGone = gone.cbegin();
    for (std::size_t i = 0; i <= l.rows.size(); ++i) {
        while (a < added.size() && (i == l.rows.size() || added[a] < l.rows[i])) {
            rows.push_back(added[a]);
            out.append(conversation(k, added[a].group));
            ++a;
        }
        const bool left = nextGone != gone.cend() && *nextGone == i;
        nextGone += left;
        if (i < l.rows.size() && !left) {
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
    l.serial = ++m_listedSerials;
    k.leftRows.clear();
    k.touchedGroups.clear();
}

std::optional<Conversation> ConversationGroups::conversationOf(const StoredMessages &table, const QString &id) const
{
    if (m_current < 0)
        return std::nullopt;
    const Kept &k = m_kept[std::size_t(m_current)];
    const auto slot = table.slotOf(id);
    const int member = slot ? k.memberOf(*slot) : -1;
    if (member < 0 || k.groupOf[std::size_t(member)] < 0)
        return std::nullopt;
    Conversation c;
    for (int m : k.groups[std::size_t(k.groupOf[std::size_t(member)])].members) {
        const Slot s = k.slotOf[std::size_t(m)];
        const QString &id = k.seen[std::size_t(m)]->id();
        if (table.holdsAt(s, id))
            c.messages.append(table.at(s));
        else if (const MailMessage *found = table.find(id))
            c.messages.append(*found);
    }
    if (c.messages.isEmpty())
        return std::nullopt;
    c.id = c.messages.first().id();
    return c;
}

qsizetype ConversationGroups::pooled() const
{
    if (m_current < 0)
        return 0;
    const Kept &k = m_kept[std::size_t(m_current)];
    return qsizetype(k.slotOf.size() - k.freeMembers.size());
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
        for (int m : g.members)
            ids.append(k.seen[std::size_t(m)]->id());
        out.append(ids);
    }
    return out;
}

// ---- building and keeping ----

void ConversationGroups::build(Kept &k, const StoredMessages &table, const Marks &marks)
{
    prepareKept(k, table, marks);
    const std::vector<Slot> region = k.slotOf;
    thread(k, table, marks, region);
    k.buildDates = {};
    fitGroups(k.groups);
}

void ConversationGroups::prepareKept(Kept &k, const StoredMessages &table, const Marks &marks)
{
    const std::vector<Slot> pool = poolOf(table, marks);
    std::vector<char> shown;
    shown.reserve(pool.size());
    for (Slot s : pool)
        shown.push_back(marks.isShown(s) ? 1 : 0);
    numberPool(k, pool, shown, marks.shownList, [&table](Slot s) -> const MailMessage & { return table.at(s); });
}

std::vector<ConversationGroups::Slot> ConversationGroups::poolOf(const StoredMessages &table, const Marks &marks)
{
    // Only what the shown messages reach is threaded: a small folder does
    // not thread its account's whole inbox.
    std::vector<Slot> region;
    const auto enter = [&](Slot s) {
        if (!(marks.bits[std::size_t(s)] & Marks::reachedBit) && marks.isLivePooled(s)) {
            marks.bits[std::size_t(s)] |= Marks::reachedBit;
            region.push_back(s);
        }
    };
    const std::vector<Slot> &shown = marks.shownList;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i + linksFetchDistance < shown.size()) {
            const Slot ahead = shown[i + linksFetchDistance];
            table.fetchLinksAhead(ahead);
            fetchAheadForWrite(&marks.bits[std::size_t(ahead)]);
        }
        enter(shown[i]);
    }
    // What each slot of the region reaches is looked up side by side, the
    // slots entered so far at a time, and entered here in the order one
    // walk enters it (see reachFrom): the look-ups of links, copies and
    // subjects wait on memory, the entering does not. A slot's subject is
    // looked up by the first slot of it to be walked, as one walk does.
    std::vector<std::vector<Slot>> shares;
    std::vector<int> listsSubject;   // by slot of the run walked: the subject it lists, or -1
    for (std::size_t at = 0; at < region.size();) {
        const std::size_t end = region.size(), count = end - at;
        listsSubject.assign(count, -1);
        for (std::size_t i = at; i < end; ++i)
            if (const int subject = table.subjectNumberAt(region[i]); subject >= 0) {
                growTo(marks.subjectDone, std::size_t(subject) + 1, char(0));
                if (!std::exchange(marks.subjectDone[std::size_t(subject)], char(1)))
                    listsSubject[i - at] = subject;
            }
        const std::size_t shareCount = count < 4096 ? 1 : std::size_t(std::max(1, sideBySideThreads())) * 4;
        if (shareCount > 1)
            marks.readFolders();   // read before the threads look, not by the first to ask
        shares.resize(shareCount);
        std::vector<std::function<void()>> jobs;
        for (std::size_t share = 0; share < shareCount; ++share)
            jobs.emplace_back([&, share] {
                std::vector<Slot> &reached = shares[share];
                reached.clear();
                const std::size_t from = at + count * share / shareCount, to = at + count * (share + 1) / shareCount;
                const auto note = [&](Slot h) {
                    if (!(marks.bits[std::size_t(h)] & Marks::reachedBit) && marks.isLivePooled(h))
                        reached.push_back(h);
                };
                for (std::size_t i = from; i < to; ++i) {
                    if (i + linksFetchDistance < to)
                        table.fetchLinksAhead(region[i + linksFetchDistance]);
                    const Slot s = region[i];
                    if (const int irt = table.inReplyToNumberAt(s); irt >= 0)
                        for (Slot h : table.holdersOf(irt))
                            note(h);
                    if (const int mid = table.messageIDNumberAt(s); mid >= 0)
                        for (Slot h : table.repliersTo(mid))
                            note(h);
                    if (const int subject = listsSubject[i - at]; subject >= 0)
                        for (Slot h : table.subjectGroup(subject))
                            note(h);
                }
            });
        runTogether(jobs);
        for (const std::vector<Slot> &reached : shares)
            for (Slot h : reached)
                if (!(marks.bits[std::size_t(h)] & Marks::reachedBit)) {
                    marks.bits[std::size_t(h)] |= Marks::reachedBit;
                    region.push_back(h);
                }
        at = end;
    }
    for (Slot s : region)
        marks.bits[std::size_t(s)] &= char(~Marks::reachedBit);
    return region;
}

template<typename MessageAt>
void ConversationGroups::numberPool(Kept &k, const std::vector<Slot> &pool, const std::vector<char> &pooledShown,
                                    std::vector<Slot> shownSlots, const MessageAt &messageAt)
{
    ++k.changes;
    k.listed.reset();
    k.leftRows.clear();
    k.touchedGroups.clear();
    k.slotOf.clear();
    k.seen.clear();
    k.shown.clear();
    k.groupOf.clear();
    k.people.clear();
    k.peopleKnown.clear();
    k.freeMembers.clear();
    k.numbers.hash.clear();
    k.personNumbers.clear();
    k.buildDates.clear();
    k.groups.clear();
    k.dissolving.clear();
    k.freeGroups.clear();
    k.rows.clear();

    const std::size_t room = roomFor(pool.size());
    k.slotOf.reserve(room);
    k.seen.reserve(room);
    k.shown.reserve(room);
    k.groupOf.reserve(room);
    k.peopleKnown.reserve(room);
    k.numbers.hash.reserve(qsizetype(room));
    // Numbered as addMember numbers them; each member's handle copied side
    // by side (the copy waits on the message's box), the numbers hashed here.
    const std::size_t n = pool.size();
    k.slotOf.assign(pool.begin(), pool.end());
    k.seen.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        k.shown.push_back(pooledShown[i] != 0);
    k.groupOf.assign(n, -1);
    k.peopleKnown.assign(n, 0);
    k.buildDates.resize(n);
    forSlices(qsizetype(n), 4096, [&](qsizetype begin, qsizetype end) {
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            // Each handle asked for, then the box it points to (see stageDistance).
            if (i + 2 * stageDistance < std::size_t(end))
                qb::fetchAhead(&messageAt(pool[i + 2 * stageDistance]));
            if (i + stageDistance < std::size_t(end))
                fetchAhead(messageAt(pool[i + stageDistance]));
            const MailMessage &m = messageAt(pool[i]);
            k.seen[i] = m;
            k.buildDates[i] = m->date;
        }
    });
    // The members' places in the hash lie all over it (at a million
    // messages megabytes): each asked for ahead of its insert.
    for (std::size_t i = 0; i < n; ++i) {
        if (i + fetchDistance < n)
            k.numbers.hash.prefetch(MemberNumbers::hashOf(pool[i + fetchDistance]));
        k.numbers.hash.insert(MemberNumbers::hashOf(pool[i]), int(i));
    }
    k.shownSlots = std::move(shownSlots);
    std::sort(k.shownSlots.begin(), k.shownSlots.end());
    k.given.clear();
    k.givenKnown = false;
    k.givenSerial = 0;
}

namespace {
std::atomic<quint64> shownSlotsSortedCount{0};
} // namespace

quint64 ConversationGroups::shownSlotsSorted() { return shownSlotsSortedCount; }

void ConversationGroups::followShown(Kept &k, const StoredMessages &table, const Marks &marks)
{
    // The shown slots in order, from those of the last look: the ones no
    // longer shown dropped, the newly shown sorted and merged in. Sorting
    // every shown slot again cost a change at a million messages 3 ms.
    if (marks.followed) {
        // Taken rather than copied; the look reads it where it went.
        k.shownSlots.swap(marks.sorted);
        marks.sortedIn = &k.shownSlots;
        return;
    }
    const auto inBits = [&](Slot s) { return std::size_t(s) < marks.bits.size(); };
    for (Slot s : k.shownSlots)
        if (inBits(s))
            marks.bits[std::size_t(s)] |= Marks::wasShownBit;
    std::vector<Slot> added;
    for (Slot s : marks.shownList)
        if (!(marks.bits[std::size_t(s)] & Marks::wasShownBit))
            added.push_back(s);
    for (Slot s : k.shownSlots)
        if (inBits(s))
            marks.bits[std::size_t(s)] &= char(~Marks::wasShownBit);
    std::sort(added.begin(), added.end());
    shownSlotsSortedCount += added.size();
    std::vector<Slot> now;
    now.reserve(marks.shownList.size());
    auto next = added.cbegin();
    for (Slot s : k.shownSlots) {
        if (!inBits(s) || !table.isLive(s) || !marks.isShown(s))
            continue;
        for (; next != added.cend() && *next < s; ++next)
            now.push_back(*next);
        now.push_back(s);
    }
    now.insert(now.end(), next, added.cend());
    k.shownSlots = std::move(now);
}

void ConversationGroups::update(Kept &k, const StoredMessages &table, const Marks &marks, Changes *known)
{
    Changes found;
    if (!known)
        found = changedFor(k, table, marks, true);
    Changes &changes = known ? *known : found;
    const std::vector<Slot> &changed = changes.changed;
    std::vector<QString> &mids = changes.messageIDs;
    const std::vector<int> &moved = changes.moved;
    for (int n : changes.copies) {
        k.seen[std::size_t(n)] = table.at(k.slotOf[std::size_t(n)]);
        if (const int g = k.groupOf[std::size_t(n)]; g >= 0) {
            touch(k, g);
            k.groups[std::size_t(g)].made = 0;
        }
        ++k.changes;
    }
    m_lastWasBuild = false;
    if (changed.empty() && moved.empty()) {
        m_lastRegrouped = 0;
        return;
    }
    ++k.changes;
    followShown(k, table, marks);
    // Members that only moved (archived, brought back, or shown or hidden
    // by a filter) keep their groups: threading reads nothing of that, and
    // threading their subjects again grew with the mail, not with the move.
    // Each group's row is placed again for what it shows now; one that shows
    // nothing stays, rowless, until its messages are threaded again.
    if (!moved.empty()) {
        std::vector<int> groups;
        groups.reserve(moved.size());
        if (moved.size() > 16) {
            for (int n : moved) {
                fetchAhead(&k.slotOf[std::size_t(n)]);
                fetchAhead(&k.seen[std::size_t(n)]);
                fetchAheadForWrite(&k.shown[std::size_t(n)]);
                fetchAhead(&k.groupOf[std::size_t(n)]);
            }
            for (int n : moved)
                fetchAhead(&table.at(k.slotOf[std::size_t(n)]));
        }
        for (int n : moved) {
            const Slot s = k.slotOf[std::size_t(n)];
            k.shown[std::size_t(n)] = marks.isShown(s);
            k.seen[std::size_t(n)] = table.at(s);
            groups.push_back(k.groupOf[std::size_t(n)]);
        }
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        fetchGroupsAhead(k, groups.size(), [&](std::size_t i) { return groups[i]; });
        // As placeRow does each, with the new rows put in in order, each
        // beside the one put in before it: an Undo's rows come back together
        // at the top of a long list, and a search of the tree for each one
        // waited on memory at every level.
        std::vector<Row> placed;
        placed.reserve(groups.size());
        for (int g : groups)
            if (const std::optional<Row> row = rowRemade(k, g))
                placed.push_back(*row);
        std::sort(placed.begin(), placed.end());
        auto next = k.rows.end();
        for (auto row = placed.crbegin(); row != placed.crend(); ++row)
            next = k.rows.insert(next, *row);
    }
    if (changed.empty()) {
        m_lastRegrouped = 0;
        return;
    }
    for (Slot s : changed)
        if (const int n = k.memberOf(s); n >= 0) {
            k.peopleKnown[std::size_t(n)] = 0;
            const bool live = table.isLive(s);
            k.shown[std::size_t(n)] = live && marks.isShown(s);
            if (live)
                k.seen[std::size_t(n)] = table.at(s);
        }

    // Pool membership of the changed messages and of every holder of a
    // Message-ID they had or have (one copy per Message-ID).
    std::sort(mids.begin(), mids.end());
    mids.erase(std::unique(mids.begin(), mids.end()), mids.end());
    std::vector<Slot> touched = changed;
    for (const QString &mid : mids)
        for (Slot h : table.withMessageID(mid))
            touched.push_back(h);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    std::vector<Slot> seeds;
    for (Slot s : touched) {
        const bool pooled = marks.isPooled(s);
        if (pooled != (k.memberOf(s) >= 0) || std::binary_search(changed.begin(), changed.end(), s))
            seeds.push_back(s);
    }

    // The region: the seeds' old conversations and everything the pool now
    // links them to, closed over reply links and subjects, each part apart:
    // a part no shown message reaches stays unthreaded.
    // Dissolved groups stay until the region is threaded again: one that
    // comes back with the very same members, none of them changed, is kept
    // as it was (its row and its conversation), so a change touches only
    // the conversations it really changes, not every one of a busy subject.
    std::vector<int> dissolved;
    growTo(k.dissolving, k.groups.size(), char(0));
    std::vector<Slot> starts = seeds;
    const auto dissolve = [&](Slot s) {
        const int n = k.memberOf(s);
        const int g = n >= 0 ? k.groupOf[std::size_t(n)] : -1;
        if (g < 0 || k.dissolving[std::size_t(g)])
            return;
        k.dissolving[std::size_t(g)] = 1;
        dissolved.push_back(g);
        for (int m : k.groups[std::size_t(g)].members)
            starts.push_back(k.slotOf[std::size_t(m)]);
    };
    std::vector<Slot> region, part, reached;
    const auto enter = [&](Slot s) {
        if (table.isLive(s) && !(marks.bits[std::size_t(s)] & Marks::reachedBit) && marks.isPooled(s)) {
            marks.bits[std::size_t(s)] |= Marks::reachedBit;
            part.push_back(s);
            reached.push_back(s);
            dissolve(s);
        }
    };
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Slot s = starts[i];
        dissolve(s);
        part.clear();
        enter(s);
        if (part.empty())
            continue;
        reach(table, part, marks.subjectDone, enter);
        if (std::any_of(part.begin(), part.end(), [&](Slot p) { return marks.isShown(p); }))
            region.insert(region.end(), part.begin(), part.end());
    }
    for (Slot s : reached)
        marks.bits[std::size_t(s)] &= char(~Marks::reachedBit);
    m_lastRegrouped = qsizetype(region.size());
    thread(k, table, marks, region, &changed);
    for (int g : dissolved)
        if (std::exchange(k.dissolving[std::size_t(g)], char(0)))
            dropGroup(k, g);
}

// ---- building on a worker ----

struct conversationgroups::Build {
    ConversationGroups::Kept kept;                        // the pool made and numbered, no group yet
    quint64 preparedAt = 0;           // the grouping's use count then
    quint64 logAt = 0;                // its change log then
    QSet<QString> own;
    // What every slot of the table held, for a build made over a table of its own.
    std::optional<ConversationGroups::SeenTable> tableSeen;
    // That table, threaded in place by the run: it lives and stays as it is until the run ends.
    const StoredMessages *ownTable = nullptr;
    // Set by a long run for a list: what it let go of lies spread over the heap.
    bool owesPages = false;
    // A build prepared where the table lives: the pool found there, numbered
    // on the worker, each member read from the table as it was then seen.
    std::vector<ConversationGroups::Slot> pool;
    std::vector<StoredMessages::ThreadingKeys> poolKeys;   // the table's keys of each
    std::vector<char> pooledShown;
    std::vector<ConversationGroups::Slot> shownSlots;
    std::optional<ConversationGroups::SeenTable::Chunks> seenAt;
    // Flipped where the table lives when the list is no longer wanted: the
    // run stops at its next look, and what it made is never taken.
    std::atomic<bool> cancelled{false};
};

std::shared_ptr<ConversationGroups::Build> ConversationGroups::makeBuild(const Mailbox &list, const StoredMessages &table,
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
    prepareKept(k, table, Marks(table, scope, shownSlots));
    b->own = scope.own;
    return b;
}

std::shared_ptr<ConversationGroups::Build> ConversationGroups::prepare(const Mailbox &list, const StoredMessages &table,
                                                                       const GroupingScope &scope,
                                                                       const std::vector<Slot> &shown) const
{
    return prepareInShares(list, table, scope, shown, std::numeric_limits<std::size_t>::max());
}

std::shared_ptr<ConversationGroups::Build> ConversationGroups::prepareInShares(const Mailbox &list,
                                                                               const StoredMessages &table,
                                                                               const GroupingScope &scope,
                                                                               const std::vector<Slot> &shown,
                                                                               std::size_t steps) const
{
    sync(table);
    if (!m_walk || !m_walk->isFor(list, table, scope, shown, logEnd()))
        m_walk = std::make_shared<PoolWalk>(list, table, scope, shown, logEnd());
    if (!m_walk->walk(steps))
        return nullptr;
    const std::shared_ptr<PoolWalk> walked = std::exchange(m_walk, nullptr);
    // Only the pool is found here; copying a handle of each member is left
    // to the worker, over the table as seen now (which is the table).
    auto b = std::make_shared<Build>();
    b->preparedAt = m_uses;
    b->kept.list = list;
    b->kept.scope = scope;
    b->kept.generation = table.generation();
    b->pool = std::move(walked->region);
    b->poolKeys = std::move(walked->keys);
    b->pooledShown.reserve(b->pool.size());
    for (Slot s : b->pool)
        b->pooledShown.push_back(walked->marks.isShown(s) ? 1 : 0);
    b->shownSlots = walked->marks.shownList;
    b->seenAt = m_seen.chunks();
    b->own = scope.own;
    b->logAt = logEnd();
    m_buildAt = b->logAt;
    return b;
}

bool ConversationGroups::walksFor(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                  const std::vector<Slot> &shown) const
{
    sync(table);
    return m_walk && m_walk->isFor(list, table, scope, shown, logEnd());
}

std::shared_ptr<ConversationGroups::Build> ConversationGroups::prepareFor(const Mailbox &list, const StoredMessages &table,
                                                                          const GroupingScope &scope,
                                                                          const std::vector<Slot> &shownSlots,
                                                                          quint64 preparedAt)
{
    std::shared_ptr<Build> b = makeBuild(list, table, scope, shownSlots, preparedAt);
    b->tableSeen = SeenTable(table);
    b->ownTable = &table;
    return b;
}

void ConversationGroups::cancel(Build &b) { b.cancelled.store(true, std::memory_order_relaxed); }

bool ConversationGroups::isCancelled(const Build &b) { return b.cancelled.load(std::memory_order_relaxed); }

bool ConversationGroups::owesPages(const Build &b) { return b.owesPages; }

const Mailbox &ConversationGroups::listOf(const Build &b) { return b.kept.list; }

void ConversationGroups::run(Build &b)
{
    // A cancelled run stops at the next of these looks: between its steps,
    // and every few thousand items of its long loops.
    constexpr std::size_t lookEvery = 4096;
    const auto stopped = [&b] { return b.cancelled.load(std::memory_order_relaxed); };
    // The members threaded as a table of their own: every one is pooled
    // (one per Message-ID) and shown, so its own grouping threads all of
    // it by the same rule, and its slots are the members' numbers.
    Kept &k = b.kept;
    // The groups made, their rows not yet placed.
    std::vector<int> added;
    if (b.seenAt) {
        if (stopped())
            return;
        const SeenTable::Chunks &seen = *b.seenAt;
        numberPool(k, b.pool, b.pooledShown, std::move(b.shownSlots),
                   [&seen](Slot s) -> const MailMessage & { return *SeenTable::at(seen, std::size_t(s)); });
        // The chunks held are let go of at once: the grouping copies a chunk
        // a build holds before changing it.
        b.seenAt.reset();
        b.pool = {};
        b.pooledShown = {};
    }
    const bool inPlace = b.ownTable != nullptr;
    if (b.ownTable) {
        // Nobody else changes the table meanwhile: threaded where it is, as
        // a refresh builds, rather than copied into a table of the members.
        if (stopped())
            return;
        const StoredMessages &table = *std::exchange(b.ownTable, nullptr);
        const Marks marks(table, k.scope, {});
        const std::vector<Slot> members = k.slotOf;
        thread(k, table, marks, members, nullptr, &added);
        fitGroups(k.groups);
    } else {
        if (stopped())
            return;
        // The members' handles lent to the threading's table and taken back
        // after, not copied: each copy and its release would count on the
        // message's own box, one miss in memory each at a million messages.
        // (A build stopped meanwhile is never taken.)
        std::vector<MailMessage> messages;
        messages.reserve(k.seen.size());
        for (std::optional<MailMessage> &m : k.seen) {
            if (messages.size() % lookEvery == 0 && stopped())
                return;
            messages.push_back(std::move(*m));
        }
        StoredMessages region = StoredMessages::loadedForThreading(std::move(messages), b.poolKeys);
        b.poolKeys = {};
        if (stopped())
            return;
        // Threaded straight into the build's own grouping, its members by
        // their places in that table: no second grouping of copies to make,
        // renumber and free (each copy a count on a box all over the heap).
        // Its groups' rows and the list handed out (without pins) are made
        // here too: taking it in then costs the GUI thread nothing per conversation.
        std::vector<Slot> all(std::size_t(region.endSlot()));
        std::iota(all.begin(), all.end(), Slot(0));
        const GroupingScope none;
        const Marks marks(region, none, all);
        const std::function<void(std::vector<int>)> subjectTexts = [&region](std::vector<int> subjects) {
            region.normaliseSubjectsForThreading(std::move(subjects));
        };
        thread(k, region, marks, all, nullptr, &added, true, &subjectTexts);
        fitGroups(k.groups);
        if (stopped())
            return;
        std::vector<MailMessage> lent = std::move(region).takeMessagesForThreading();
        for (std::size_t i = 0; i < lent.size(); ++i)
            *k.seen[i] = std::move(lent[i]);
    }
    if (stopped())
        return;
    // Each conversation copies its members' handles, all over the heap:
    // made side by side, each group's own.
    std::vector<Row> inTree;
    std::vector<Row> rows = readRows(k, added, &inTree);
    k.buildDates = {};
    // Made after room left at the front, as makeFrontRoom leaves it, but
    // without moving a long list over: the front taken off moves the start.
    const std::size_t room = roomFor(rows.size());
    const std::size_t front = rows.size() > 4096 ? (room - rows.size()) / 2 : 0;
    QList<Conversation> out;
    out.reserve(qsizetype(room));
    out.resize(qsizetype(front + rows.size()));
    Conversation *const into = out.data() + front;
    std::atomic<bool> gaveUp{false};
    // The tree of rows is filled beside them: it touches nothing they read.
    std::vector<std::function<void()>> jobs;
    jobs.push_back([&] {
        forSlices(qsizetype(rows.size()), 2048, [&](qsizetype begin, qsizetype end) {
            AccountTexts accounts;
            const quint64 made = nextMade(quint64(end - begin));
            for (qsizetype i = begin; i < end; ++i) {
                if ((i - begin) % qsizetype(lookEvery) == 0 && stopped()) {
                    gaveUp.store(true, std::memory_order_relaxed);
                    return;
                }
                // What each conversation reads asked for in stages ahead (see stageDistance).
                const auto groupAhead = [&](std::size_t stages) -> const Group * {
                    const std::size_t at = std::size_t(i) + stages * stageDistance;
                    return at < std::size_t(end) ? &k.groups[std::size_t(rows[at].group)] : nullptr;
                };
                if (const std::size_t at = std::size_t(i) + 4 * stageDistance; at < std::size_t(end))
                    qb::fetchAhead(&k.groups[std::size_t(rows[at].group)]);
                if (const Group *g = groupAhead(3))
                    qb::fetchAhead(g->members.data());
                if (const Group *g = groupAhead(2))
                    for (int m : g->members) {
                        qb::fetchAhead(&k.seen[std::size_t(m)]);
                        qb::fetchAhead(&k.shown[std::size_t(m)]);
                    }
                if (const Group *g = groupAhead(1)) {
                    for (int m : g->members)
                        fetchAhead(*k.seen[std::size_t(m)]);
                    if (!g->members.empty())
                        qb::fetchAhead(&(*k.seen[std::size_t(g->members.front())]).id());
                }
                if (const std::size_t at = std::size_t(i) + stageDistance / 2; at < std::size_t(end)) {
                    const Group &g = k.groups[std::size_t(rows[at].group)];
                    if (!g.members.empty())
                        fetchAheadForWrite((*k.seen[std::size_t(g.members.front())]).id().storage());
                }
                into[i] = conversation(k, rows[std::size_t(i)].group, nullptr, &accounts, made + quint64(i - begin));
            }
        });
    });
    // The tree's copies were made with the rows, side by side: moved in,
    // they count no id's text up on the one thread that fills it.
    jobs.push_back([&] {
        for (Row &row : inTree)
            k.rows.emplace_hint(k.rows.end(), std::move(row));
    });
    runTogether(jobs);
    if (gaveUp.load(std::memory_order_relaxed))
        return;
    if (front > 0)
        out.remove(0, qsizetype(front));
    k.listed = Kept::Listed{k.changes, {}, std::move(out), std::move(rows)};
    // What the threading let go of and the conversations did not take up
    // again goes back on a worker. A list's own grouping leaves it until the
    // list is taken in and shown: the trim holds each arena while it walks
    // it, and the take-in and the rows made then wait on it (at a million
    // messages some 15 ms). The restore's goes back now: its last take-in
    // waits for the trim.
    if (k.slotOf.size() >= pagesGivenBackFrom) {
        if (inPlace)
            lettingGo().start([] { giveBackPages(); });
        else
            b.owesPages = true;
    }
}

bool ConversationGroups::take(Build &b, const StoredMessages &table, bool overGrouped)
{
    // Cancelled (perhaps part made), renumbered meanwhile, or the list
    // grouped here since: not of use.
    if (isCancelled(b) || table.generation() != b.kept.generation)
        return false;
    for (const Kept &k : m_kept)
        if (k.list == b.kept.list && k.used > b.preparedAt && !overGrouped)
            return false;
    if (b.tableSeen) {
        // Made over a table of its own: what it held is what this grouping
        // has seen from now on, and every other list is grouped again.
        const std::size_t seen = m_seen.size(), logged = m_log.size();
        m_logBase = logEnd() + 1;
        freeLater(std::exchange(m_seen, std::move(*b.tableSeen)), seen, m_pagesBackLater);
        freeLater(std::exchange(m_log, {}), logged, m_pagesBackLater);
        b.tableSeen.reset();
        m_seenGeneration = table.generation();
        m_seenStamp = 0;   // what the worker's table held, walked against this one
        b.kept.synced = logEnd();
        sync(table);
    } else {
        sync(table);
        if (b.logAt < m_logBase)
            return false;
        b.kept.synced = b.logAt;
    }
    const std::optional<Mailbox> current = this->current();
    Kept &k = keptFor(b.kept.list);
    letGo(std::exchange(k, std::move(b.kept)));
    if (k.listed)
        k.listed->serial = ++m_listedSerials;
    k.used = ++m_uses;
    if (m_buildAt == b.logAt)
        m_buildAt = 0;
    trimLog();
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
    const Kept *k = nullptr;
    for (const Kept &kept : m_kept)
        if (kept.list == list)
            k = &kept;
    if (!k)
        return table.size();
    sync(table);
    if (isStale(*k, table, scope))
        return table.size();
    // The messages an update would thread again, at least: those whose
    // threading inputs or shown state changed, but for members that only moved.
    return qsizetype(changedFor(*k, table, Marks(table, scope, shownSlots), false).changed.size());
}

bool ConversationGroups::regroupsAtLeast(const Mailbox &list, const StoredMessages &table, qsizetype most) const
{
    // As refreshWithin decides: a list not kept, or kept for another
    // numbering, is built whole, here only when the table is short.
    if (table.size() < most)
        return false;
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.list == list; });
    if (kept == m_kept.end())
        return true;
    sync(table);
    if (kept->generation != table.generation() || kept->synced < m_logBase)
        return true;
    // A kept one (of its scope, else built whole anyway) threads again at
    // least each logged slot that changes whatever is shown: one whose
    // message came, went or changed in what threading reads (see changedFor),
    // a member that only moved aside (see Changes::moved).
    std::vector<std::pair<Slot, std::size_t>> logged;
    logged.reserve(m_log.size() - std::size_t(kept->synced - m_logBase));
    for (std::size_t i = std::size_t(kept->synced - m_logBase); i < m_log.size(); ++i)
        logged.emplace_back(m_log[i].slot, i);
    if (qsizetype(logged.size()) < most)
        return false;
    std::sort(logged.begin(), logged.end());
    logged.erase(std::unique(logged.begin(), logged.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
                 logged.end());
    qsizetype changed = 0;
    for (std::size_t i = 0; i < logged.size() && changed + qsizetype(logged.size() - i) >= most; ++i) {
        const auto [s, first] = logged[i];
        const int n = kept->memberOf(s);
        const std::optional<MailMessage> &was = n >= 0 ? kept->seen[std::size_t(n)] : m_log[first].was;
        const bool live = table.isLive(s);
        if (live != was.has_value()
            || (live && !was->sharesStorageWith(table.at(s))
                && (n >= 0 ? threadsOtherwise(*was, table.at(s)) : threadsDifferently(*was, table.at(s)))))
            if (++changed >= most)
                return true;
    }
    return false;
}

bool ConversationGroups::wouldBuild(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope) const
{
    for (const Kept &k : m_kept) {
        if (!(k.list == list))
            continue;
        if (k.generation != table.generation() || !(k.scope == scope))
            return true;
        // A flood of changes since drops the log the grouping would be brought up to date from.
        sync(table);
        return isStale(k, table, scope);
    }
    return true;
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
    const quint64 made = nextMade(quint64(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        // Each box asked for ahead, and once it is in, its id's text (the
        // count the copy writes lies just before it): both lie all over the heap.
        if (i + qsizetype(fetchDistance) < messages.size())
            fetchAhead(messages[i + qsizetype(fetchDistance)]);
        if (i + qsizetype(fetchDistance / 2) < messages.size())
            fetchAheadForWrite(messages[i + qsizetype(fetchDistance / 2)].id().storage());
        const MailMessage &m = messages[i];
        Conversation c;
        c.id = m.id();
        c.messages = {m};
        c.knowsShown = true;
        c.made = made + quint64(i);
        const MailMessage &member = std::as_const(c.messages).first();
        c.told = Conversation::Told{0, &member.fields(), member->date, member->date, member.accountID()};
        out.append(std::move(c));
    }
    return out;
}

std::optional<QList<Conversation>> ConversationGroups::lastListed(const Mailbox &list) const
{
    for (const Kept &k : m_kept)
        if (k.list == list && k.listed && !k.listed->stale)
            return k.listed->conversations;
    return std::nullopt;
}

const ConversationGroups::Kept *ConversationGroups::listedStanding(const Mailbox &list, const StoredMessages &table) const
{
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept &k) { return k.list == list; });
    if (kept == m_kept.end() || !kept->listed)
        return nullptr;
    const Kept &k = *kept;
    const Kept::Listed &l = *k.listed;
    // The list as the groups stand, and groups that saw every change of
    // the table: each message stored is a member where the table holds it.
    if (l.stale || l.changes != k.changes || std::size_t(l.conversations.size()) != l.rows.size()
        || m_seenGeneration != table.generation() || m_seenStamp != table.stamp() || k.generation != table.generation()
        || k.synced != logEnd())
        return nullptr;
    return &k;
}

std::optional<qsizetype> ConversationGroups::listedRowOf(const Mailbox &list, const QList<Conversation> &rows,
                                                         const StoredMessages &table, const QString &id) const
{
    const Kept *k = listedStanding(list, table);
    if (!k || k->listed->conversations.constData() != rows.constData() || k->listed->conversations.size() != rows.size())
        return std::nullopt;
    return listedRowIn(*k, table, id);
}

quint64 ConversationGroups::listedSerialOf(const Mailbox &list, const QList<Conversation> &rows,
                                           const StoredMessages &table) const
{
    const Kept *k = listedStanding(list, table);
    if (!k || k->listed->conversations.constData() != rows.constData() || k->listed->conversations.size() != rows.size())
        return 0;
    return k->listed->serial;
}

std::optional<qsizetype> ConversationGroups::listedRowOf(const Mailbox &list, quint64 serial, const StoredMessages &table,
                                                         const QString &id) const
{
    const Kept *k = listedStanding(list, table);
    if (serial == 0 || !k || k->listed->serial != serial)
        return std::nullopt;
    return listedRowIn(*k, table, id);
}

std::optional<qsizetype> ConversationGroups::listedRowIn(const Kept &k, const StoredMessages &table,
                                                         const QString &id) const
{
    const Kept::Listed &l = *k.listed;
    const std::optional<Slot> slot = table.slotOf(id);
    const int member = slot ? k.memberOf(*slot) : -1;
    const int g = member >= 0 ? k.groupOf[std::size_t(member)] : -1;
    if (g < 0 || !k.groups[std::size_t(g)].row)
        return -1;
    const std::size_t pinned = std::min(l.pinnedRows, l.rows.size());
    for (std::size_t i = 0; i < pinned; ++i)
        if (l.rows[i].group == g)
            return qsizetype(i);
    const Row &row = *k.groups[std::size_t(g)].row;
    const auto at = std::lower_bound(l.rows.begin() + std::ptrdiff_t(pinned), l.rows.end(), row);
    if (at == l.rows.end() || at->group != g)
        return std::nullopt;
    return qsizetype(at - l.rows.begin());
}

template<typename MessageAt, typename Wanted>
int ConversationGroups::numberPeople(const Kept &k, qsizetype n, const MessageAt &messageAt, const Wanted &wanted,
                                     std::vector<int> &numbers, std::vector<std::span<const int>> &peopleAt,
                                     std::vector<Date> *dates)
{
    // Keyed by the process's seed: addresses come from outside and would
    // otherwise be chosen to fall on one place of the table below.
    const size_t seed = QHashSeed::globalSeed();
    // The user's few addresses looked through rather than hashed.
    std::vector<QStringView> own;
    if (k.scope.own.size() <= 8)
        for (const QString &e : k.scope.own)
            own.push_back(e);
    const auto isOwn = [&](const QString &e) {
        return own.size() == std::size_t(k.scope.own.size()) ? std::find(own.begin(), own.end(), QStringView(e)) != own.end()
                                                             : k.scope.own.contains(e);
    };
    // Each wanted message read once, its addresses kept by its slice in
    // order and its count by the message; the slices then laid end to end.
    // Viewed where they lie, a copy made only of one with capitals: a copy
    // of each would count every address's text up and down.
    struct Slice {
        qsizetype begin = 0;
        std::vector<QStringView> emails;   // none for an empty address or the user's own
        std::vector<std::size_t> hashes;
        std::vector<QString> lowered;      // what views of capitals look at (a move keeps the text where it is)
    };
    std::vector<std::size_t> startAt(std::size_t(n) + 1, 0);
    std::vector<Slice> slices;
    std::mutex slicesRead;
    forSlices(n, 4096, [&](qsizetype begin, qsizetype end) {
        Slice slice;
        slice.begin = begin;
        // Equal addresses mostly share one text (the store pools them): one
        // already read is told by where it lies, its text not read again
        // (at a million messages each read waits on memory). Only a text
        // that is its own lowered form is kept, so every view stays valid.
        struct Seen {
            const QChar *text = nullptr;
            qsizetype size = 0;
            size_t hash = 0;
            bool own = false;
            quint32 mark = 0;   // the slice it was seen in
        };
        constexpr std::size_t seenSize = 4096;
        // Kept by each thread from slice to slice and build to build, an
        // entry told stale by its mark rather than the whole cleared: made
        // anew it was 128 kB a slice, each a walk of the heap's free lists.
        thread_local std::vector<Seen> seen;
        thread_local quint32 lastMark = 0;
        if (seen.empty() || ++lastMark == 0) {
            seen.assign(seenSize, Seen{});
            lastMark = 1;
        }
        const quint32 mark = lastMark;
        // The wanted lie apart over the members: found first, so that the
        // boxes a few ahead are asked for while one is read.
        std::vector<int> todo;
        todo.reserve(std::size_t(end - begin));
        for (qsizetype i = begin; i < end; ++i)
            if (wanted(int(i)))
                todo.push_back(int(i));
        // A message names two or three people mostly: room made once.
        slice.emails.reserve(todo.size() * 3);
        slice.hashes.reserve(todo.size() * 3);
        // Each read waits on a chain: the handle, the box it points to, the
        // box's lists of addresses. Asked for a stage at a time ahead (see
        // stageDistance): the handles lie apart too.
        for (std::size_t t = 0; t < todo.size(); ++t) {
            if (t + 3 * stageDistance < todo.size())
                qb::fetchAhead(&messageAt(todo[t + 3 * stageDistance]));
            if (t + 2 * stageDistance < todo.size()) {
                const MailMessage &ahead = messageAt(todo[t + 2 * stageDistance]);
                qb::fetchAhead(&ahead->from);
                qb::fetchAhead(&ahead->to);
                qb::fetchAhead(&ahead->cc);
            }
            if (t + stageDistance < todo.size()) {
                const MailMessage &ahead = messageAt(todo[t + stageDistance]);
                qb::fetchAhead(ahead->to.constData());
                qb::fetchAhead(ahead->cc.constData());
            }
            const auto i = qsizetype(todo[t]);
            const MailMessage &m = messageAt(int(i));
            if (dates)
                (*dates)[std::size_t(i)] = m->date;
            startAt[std::size_t(i) + 1] = std::size_t(1 + m->to.size() + m->cc.size());
            const auto add = [&](const MailAddress &a) {
                QStringView email;
                std::size_t hash = 0;
                if (!a.email.isEmpty()) {
                    Seen &known = seen[(quintptr(a.email.constData()) >> 4) % seenSize];
                    if (known.mark == mark && known.text == a.email.constData() && known.size == a.email.size()) {
                        if (!known.own) {
                            email = a.email;
                            hash = known.hash;
                        }
                    } else {
                        const QString *e = &a.email;
                        const bool lower = a.email.isLower();
                        if (!lower) {
                            slice.lowered.push_back(a.email.toLower());
                            e = &slice.lowered.back();
                        }
                        const bool ownAddress = isOwn(*e);
                        if (!ownAddress) {
                            email = *e;
                            hash = qHash(email, seed);
                        }
                        if (lower)
                            known = Seen{a.email.constData(), a.email.size(), hash, ownAddress, mark};
                    }
                }
                slice.emails.push_back(email);
                slice.hashes.push_back(hash);
            };
            add(m->from);
            for (const MailAddress &a : m->to)
                add(a);
            for (const MailAddress &a : m->cc)
                add(a);
        }
        const std::lock_guard lock(slicesRead);
        slices.push_back(std::move(slice));
    });
    std::partial_sum(startAt.begin(), startAt.end(), startAt.begin());
    const std::size_t total = startAt.back();
    std::vector<QStringView> emails(total);
    std::vector<std::size_t> hashes(total, 0);
    for (const Slice &slice : slices) {
        const std::size_t at = startAt[std::size_t(slice.begin)];
        std::copy(slice.emails.begin(), slice.emails.end(), emails.begin() + std::ptrdiff_t(at));
        std::copy(slice.hashes.begin(), slice.hashes.end(), hashes.begin() + std::ptrdiff_t(at));
    }
    // Numbered in shards by hash, each shard by a thread of its own and in
    // a table of its own, the shards' numbers then laid end to end. A hash's
    // shard is told from its high half and its place in the shard from its
    // low one, with no division: each shard reads every hash.
    const std::size_t shards = total < 16384 ? 1 : std::size_t(std::max(1, sideBySideThreads()));
    const auto shardOf = [shards](std::size_t hash) { return std::size_t(((hash >> 32) * shards) >> 32); };
    std::vector<int> local(total, -1);
    std::vector<int> base(shards + 1, 0);
    forSlices(qsizetype(shards), 1, [&](qsizetype begin, qsizetype end) {
        // Each place holds what a look-up compares, the first mention's hash
        // and text: one read a probe, not two more in the mentions' arrays
        // (at a million messages megabytes). Grown as distinct addresses
        // come: sized for every mention, it no longer fitted a core's cache.
        struct Place {
            std::size_t hash = 0;
            const QChar *text = nullptr;
            int size = 0;
            int number = -1;
        };
        for (auto shard = std::size_t(begin); shard < std::size_t(end); ++shard) {
            // Not counted first: each walk of the mentions reads megabytes.
            std::size_t size = 16;
            while (size < total / shards / 4)
                size *= 2;
            std::vector<Place> places(size);
            int next = 0;
            const auto freePlace = [&](std::size_t hash) {
                std::size_t at = hash & (size - 1);
                while (places[at].number >= 0)
                    at = (at + 1) & (size - 1);
                return at;
            };
            for (std::size_t j = 0; j < total; ++j) {
                if (emails[j].isNull() || shardOf(hashes[j]) != shard)
                    continue;
                const QStringView b = emails[j];
                for (std::size_t at = hashes[j] & (size - 1);; at = (at + 1) & (size - 1)) {
                    Place &there = places[at];
                    if (there.number < 0) {
                        there = Place{hashes[j], b.data(), int(b.size()), next};
                        local[j] = next++;
                        if (std::size_t(next) * 2 > size) {
                            std::vector<Place> was(size * 2);
                            std::swap(was, places);
                            size *= 2;
                            for (const Place &p : was)
                                if (p.number >= 0)
                                    places[freePlace(p.hash)] = p;
                        }
                        break;
                    }
                    // One text where they lie alike: equal without reading it.
                    if (there.hash == hashes[j]
                        && ((there.text == b.data() && there.size == b.size()) || QStringView(there.text, there.size) == b)) {
                        local[j] = there.number;
                        break;
                    }
                }
            }
            base[shard + 1] = next;
        }
    });
    std::partial_sum(base.begin(), base.end(), base.begin());
    numbers.assign(total, -1);
    forSlices(n, 4096, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const std::size_t from = startAt[std::size_t(i)], to = startAt[std::size_t(i) + 1];
            int *const first = numbers.data() + from;
            int *last = first;
            for (std::size_t j = from; j < to; ++j)
                if (!emails[j].isNull())
                    *last++ = base[shardOf(hashes[j])] + local[j];
            std::sort(first, last);
            last = std::unique(first, last);
            peopleAt[std::size_t(i)] = std::span<const int>(first, last);
        }
    });
    return base[shards];
}

void ConversationGroups::thread(Kept &k, const StoredMessages &table, const Marks &marks, const std::vector<Slot> &region,
                                const std::vector<Slot> *changed, std::vector<int> *unplaced, bool membersByPlace,
                                const std::function<void(std::vector<int>)> *subjectTexts)
{
    const int n = int(region.size());
    if (n == 0)
        return;
    // Each message of the region by its member number (numbered here when
    // new to the grouping); a build's region is its members in order.
    std::vector<int> memberAt(static_cast<std::size_t>(n));
    const bool inOrder = membersByPlace
        || (k.slotOf.size() == std::size_t(n) && std::equal(region.begin(), region.end(), k.slotOf.begin()));
    // A build's members are the region's places, each holding what the
    // table holds there: read from the table, where a worker's build has
    // lent them.
    const bool fromTable = inOrder && !changed;
    const auto messageOf = [&](int member) -> const MailMessage & {
        return fromTable ? table.at(region[std::size_t(member)]) : *k.seen[std::size_t(member)];
    };
    // A build's members' dates, read as they were numbered.
    const std::vector<Date> *dates = fromTable && k.buildDates.size() == std::size_t(n) ? &k.buildDates : nullptr;
    for (int i = 0; i < n; ++i) {
        const Slot s = region[std::size_t(i)];
        int m = inOrder ? i : k.memberOf(s);
        if (m < 0)
            m = k.addMember(s, table.at(s), marks.isShown(s));
        memberAt[std::size_t(i)] = m;
    }
    // Places in the region by slot: a long region straight by slot, a short
    // one by search.
    std::vector<int> bySlot;
    std::vector<std::pair<Slot, int>> sorted;
    if (std::size_t(n) * 16 >= std::size_t(table.endSlot())) {
        bySlot.assign(std::size_t(table.endSlot()), -1);
        for (int i = 0; i < n; ++i)
            bySlot[std::size_t(region[std::size_t(i)])] = i;
    } else {
        sorted.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i)
            sorted.emplace_back(region[std::size_t(i)], i);
        std::sort(sorted.begin(), sorted.end());
    }
    const auto placeOfSlot = [&](Slot s) {
        if (!bySlot.empty())
            return bySlot[std::size_t(s)];
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(s, -1));
        return at != sorted.end() && at->first == s ? at->second : -1;
    };
    Joins joins(n);

    // Replies join the message they answer when the subjects agree.
    for (int i = 0; i < n; ++i) {
        const Slot s = region[std::size_t(i)];
        const int irt = table.inReplyToNumberAt(s);
        if (irt < 0)
            continue;
        for (Slot t : table.holdersOf(irt)) {
            const int at = t == s ? -1 : placeOfSlot(t);
            if (at < 0)
                continue;
            if (subjectsMeet(table.subjectAt(s), table.subjectAt(t)))
                joins.join(i, at);
            break;
        }
    }

    // Each message's reply group, read side by side: nothing joins meanwhile.
    std::vector<int> rootOf(static_cast<std::size_t>(n));
    forSlices(n, 16384, [&](qsizetype begin, qsizetype end) {
        for (auto i = int(begin); i < int(end); ++i)
            rootOf[std::size_t(i)] = joins.find(i);
    });

    // One account's messages of a subject, where more than one group meets:
    // found side by side, each subject by the first thread to come to it
    // (in no order: the merge below orders them).
    struct Bucket {
        Slot first;
        std::span<const int> members;   // in the list of the slice that found it
    };
    std::atomic<int> lastSubject{-1};
    forSlices(n, 16384, [&](qsizetype begin, qsizetype end) {
        int last = -1;
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i)
            last = std::max(last, table.subjectNumberAt(region[i]));
        for (int was = lastSubject.load(std::memory_order_relaxed);
             last > was && !lastSubject.compare_exchange_weak(was, last, std::memory_order_relaxed);) {
        }
    });
    std::vector<char> subjectDone(std::size_t(lastSubject.load() + 1), 0);
    std::vector<Bucket> buckets;
    // Each slice's buckets' members, end to end in one list: most subjects
    // hold one group, and a list made for each, or for each where groups
    // meet, was a block of the heap each (at a million messages tens of
    // thousands), let go of in the middle of the threading's large blocks.
    std::vector<std::vector<int>> bucketMembers;
    std::mutex bucketsFound;
    forSlices(n, 16384, [&](qsizetype begin, qsizetype end) {
        struct Found {
            Slot first;
            std::size_t from, to;
        };
        std::vector<Found> found;
        std::vector<int> members;
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            const int subject = table.subjectNumberAt(region[i]);
            if (subject < 0)
                continue;
            std::atomic_ref<char> done(subjectDone[std::size_t(subject)]);
            if (done.load(std::memory_order_relaxed) || done.exchange(1, std::memory_order_relaxed))
                continue;
            int firstRoot = -1;
            bool meets = false;
            const std::size_t from = members.size();
            for (Slot h : table.subjectGroup(subject))
                if (const int at = placeOfSlot(h); at >= 0) {
                    members.push_back(at);
                    const int r = rootOf[std::size_t(at)];
                    meets = meets || (firstRoot >= 0 && r != firstRoot);
                    firstRoot = firstRoot < 0 ? r : firstRoot;
                }
            if (meets)
                found.push_back(Found{region[i], from, members.size()});
            else
                members.resize(from);
        }
        if (found.empty())
            return;
        const std::lock_guard lock(bucketsFound);
        // Moved in, the list keeps its block: the views stay where they point.
        bucketMembers.push_back(std::move(members));
        const std::vector<int> &kept = bucketMembers.back();
        for (const Found &f : found)
            buckets.push_back(Bucket{f.first, std::span<const int>(kept.data() + f.from, kept.data() + f.to)});
    });
    if (!buckets.empty()) {
        // The members of reply group r are byRoot[startOf[r]] up to byRoot[startOf[r + 1]].
        std::vector<int> startOf(std::size_t(n) + 1, 0);
        for (int i = 0; i < n; ++i)
            ++startOf[std::size_t(rootOf[std::size_t(i)]) + 1];
        std::partial_sum(startOf.begin(), startOf.end(), startOf.begin());
        std::vector<int> byRoot(static_cast<std::size_t>(n));
        {
            std::vector<int> fill(startOf.begin(), startOf.end() - 1);
            for (int i = 0; i < n; ++i)
                byRoot[std::size_t(fill[std::size_t(rootOf[std::size_t(i)])]++)] = i;
        }
        // Subjects that share no reply group, not even through others, join
        // nothing of each other's: each such part is merged apart, side by
        // side, its subjects in the order one merge of all would take them.
        Joins parts(n);
        // The reply groups those subjects reach, numbered densely (-1: not
        // reached): what the merge keeps of each is kept by that number.
        // They are a fraction of the region, whose length those arrays had
        // (at a million messages megabytes of fresh pages a build).
        std::vector<int> wantedAt(static_cast<std::size_t>(n), -1);   // by reply group
        int wantedGroups = 0;
        for (const Bucket &b : buckets)
            for (int i : b.members) {
                const int r = rootOf[std::size_t(i)];
                parts.join(rootOf[std::size_t(b.members.front())], r);
                if (int &at = wantedAt[std::size_t(r)]; at < 0)
                    at = wantedGroups++;
            }
        std::vector<std::pair<int, int>> byPart;   // (part, bucket)
        byPart.reserve(buckets.size());
        for (std::size_t b = 0; b < buckets.size(); ++b)
            byPart.emplace_back(parts.root(rootOf[std::size_t(buckets[b].members.front())]), int(b));
        std::sort(byPart.begin(), byPart.end());
        std::vector<std::size_t> partStarts;
        for (std::size_t at = 0; at < byPart.size(); ++at)
            if (at == 0 || byPart[at].first != byPart[at - 1].first)
                partStarts.push_back(at);
        partStarts.push_back(byPart.size());
        // A part's subjects are merged in the order of their texts: those of
        // parts of two or more asked for (most parts hold one).
        if (subjectTexts) {
            std::vector<int> subjects;
            for (std::size_t part = 0; part + 1 < partStarts.size(); ++part)
                if (partStarts[part + 1] - partStarts[part] > 1)
                    for (std::size_t at = partStarts[part]; at < partStarts[part + 1]; ++at)
                        subjects.push_back(table.subjectNumberAt(buckets[std::size_t(byPart[at].second)].first));
            if (!subjects.empty())
                (*subjectTexts)(std::move(subjects));
        }

        // The participants of every message those subjects reach: a build
        // reads them side by side and numbers them for itself; an update
        // keeps what it read.
        std::vector<std::span<const int>> peopleAt(static_cast<std::size_t>(n));
        std::vector<int> readPeople;
        int personCount = 0;
        // The dates of the messages the merge reaches, read once with their
        // people: the merge compares each several times, and a message read
        // for it at a million messages waits on memory.
        std::vector<Date> dateAt(dates ? 0 : static_cast<std::size_t>(n));
        if (changed) {
            for (int i = 0; i < n; ++i)
                if (wantedAt[std::size_t(rootOf[std::size_t(i)])] >= 0) {
                    peopleAt[std::size_t(i)] = peopleOf(k, memberAt[std::size_t(i)]);
                    dateAt[std::size_t(i)] = table.at(region[std::size_t(i)])->date;
                }
            personCount = int(k.personNumbers.size());
        } else {
            // A build's members hold what the table holds: their dates read with their people.
            personCount = numberPeople(
                k, n, [&](int i) -> const MailMessage & { return messageOf(memberAt[std::size_t(i)]); },
                [&](int i) { return wantedAt[std::size_t(rootOf[std::size_t(i)])] >= 0; }, readPeople, peopleAt,
                dates ? nullptr : &dateAt);
        }
        const std::vector<Date> &dateOf = dates ? *dates : dateAt;

        // By reached reply group (see wantedAt).
        const auto of = [&](int r) { return std::size_t(wantedAt[std::size_t(r)]); };
        std::vector<char> ready(std::size_t(wantedGroups), 0);
        std::vector<std::vector<int>> people(static_cast<std::size_t>(wantedGroups));
        std::vector<int> earliest(std::size_t(wantedGroups), -1);   // the group's oldest message, by local index
        // As olderMessage orders them.
        const auto older = [&](int a, int b) {
            const Date da = dateOf[std::size_t(a)], db = dateOf[std::size_t(b)];
            return da != db ? da < db : table.at(region[std::size_t(a)]).id() < table.at(region[std::size_t(b)]).id();
        };
        const auto prepare = [&](int r) {
            if (ready[of(r)])
                return;
            ready[of(r)] = 1;
            std::vector<int> &list = people[of(r)];
            int first = -1;
            for (int at = startOf[std::size_t(r)]; at < startOf[std::size_t(r) + 1]; ++at) {
                const int i = byRoot[std::size_t(at)];
                const std::span<const int> p = peopleAt[std::size_t(i)];
                list.insert(list.end(), p.begin(), p.end());
                if (first < 0 || older(i, first))
                    first = i;
            }
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
            earliest[of(r)] = first;
        };
        // Subjects by account and text (each pair is one subject's).
        const auto bucketBefore = [&](int a, int b) {
            const Slot x = buckets[std::size_t(a)].first, y = buckets[std::size_t(b)].first;
            const QString &ax = table.at(x).accountID(), &ay = table.at(y).accountID();
            if (ax != ay)
                return ax < ay;
            return table.subjectAt(x) < table.subjectAt(y);
        };
        // Parts touch apart reply groups only: their joins, people and
        // earliest messages never meet.
        forSlices(qsizetype(partStarts.size() - 1), 64, [&](qsizetype from, qsizetype to) {
            // Kept by each thread across slices and builds: every entry is
            // back to -1 after each subject (see `touched`), and made anew
            // it was a block of a number per person each slice.
            thread_local std::vector<int> firstWith;
            if (firstWith.size() < std::size_t(personCount))
                firstWith.resize(std::size_t(personCount), -1);
            std::vector<int> touched;
            std::vector<int> order;
            std::vector<int> roots;
            std::vector<int> missing;
            std::vector<int> rootAt;
            for (auto part = std::size_t(from); part < std::size_t(to); ++part) {
                order.clear();
                for (std::size_t at = partStarts[part]; at < partStarts[part + 1]; ++at)
                    order.push_back(byPart[at].second);
                std::sort(order.begin(), order.end(), bucketBefore);
                for (int bucketAt : order) {
                    const Bucket &bucket = buckets[std::size_t(bucketAt)];
                    // Each reply group once, in no order (sorted below): a
                    // long subject holds hundreds of them. Its members lie
                    // all over the region: what each reads is asked for at
                    // once, not in turn.
                    roots.clear();
                    for (int i : bucket.members)
                        qb::fetchAhead(&joins.parent[std::size_t(i)]);
                    for (int i : bucket.members)
                        roots.push_back(joins.root(i));
                    std::sort(roots.begin(), roots.end());
                    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
                    if (roots.size() < 2)
                        continue;
                    // So are the places of the people and dates of the
                    // groups not read yet, then their people.
                    for (int r : roots)
                        if (!ready[of(r)])
                            for (int at = startOf[std::size_t(r)]; at < startOf[std::size_t(r) + 1]; ++at) {
                                const int i = byRoot[std::size_t(at)];
                                qb::fetchAhead(&peopleAt[std::size_t(i)]);
                                qb::fetchAhead(&dateOf[std::size_t(i)]);
                            }
                    for (int r : roots)
                        if (!ready[of(r)])
                            for (int at = startOf[std::size_t(r)]; at < startOf[std::size_t(r) + 1]; ++at)
                                qb::fetchAhead(peopleAt[std::size_t(byRoot[std::size_t(at)])].data());
                    for (int r : roots)
                        prepare(r);
                    std::sort(roots.begin(), roots.end(),
                              [&](int a, int b) { return older(earliest[of(a)], earliest[of(b)]); });
                    rootAt.resize(roots.size());
                    for (std::size_t p = 0; p < roots.size(); ++p) {
                        const int r = roots[p];
                        int target = -1;
                        for (int who : people[of(r)])
                            if (const int at = firstWith[std::size_t(who)]; at >= 0 && (target < 0 || at < target))
                                target = at;
                        if (target < 0) {
                            rootAt[p] = r;
                            for (int who : people[of(r)])
                                if (int &at = firstWith[std::size_t(who)]; at < 0) {
                                    touched.push_back(who);
                                    at = int(p);
                                }
                            continue;
                        }
                        const int into = joins.root(rootAt[std::size_t(target)]);
                        const int merged = joins.join(into, r);
                        const int a = earliest[of(into)], b = earliest[of(r)];
                        earliest[of(merged)] = older(b, a) ? b : a;
                        ready[of(merged)] = 1;
                        // The group merged into is often large and holds
                        // most of the few people joining it: they are
                        // looked for in it, and only those it lacks put in,
                        // rather than both copied into a list anew at each
                        // merge (a long subject merges hundreds of times).
                        std::vector<int> both = std::move(people[of(into)]);
                        missing.clear();
                        for (int who : people[of(r)])
                            if (!std::binary_search(both.begin(), both.end(), who))
                                missing.push_back(who);
                        if (missing.size() <= 4) {
                            for (int who : missing)
                                both.insert(std::upper_bound(both.begin(), both.end(), who), who);
                        } else {
                            const std::size_t had = both.size();
                            both.insert(both.end(), missing.begin(), missing.end());
                            std::inplace_merge(both.begin(), both.begin() + std::ptrdiff_t(had), both.end());
                        }
                        for (int who : people[of(r)])
                            if (int &at = firstWith[std::size_t(who)]; at < 0 || at > target) {
                                if (at < 0)
                                    touched.push_back(who);
                                at = target;
                            }
                        people[of(into)].clear();
                        people[of(r)].clear();
                        people[of(merged)] = std::move(both);
                        rootAt[p] = merged;
                        rootAt[std::size_t(target)] = merged;
                    }
                    for (int who : touched)
                        firstWith[std::size_t(who)] = -1;
                    touched.clear();
                }
            }
        });
    }

    // The groups, each gathered by counting rather than a list per message:
    // group r's members are members[memberStart[r]] up to memberStart[r + 1].
    std::vector<int> count(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const int r = joins.root(i);
        rootOf[std::size_t(i)] = r;
        ++count[std::size_t(r)];
    }
    std::vector<int> memberStart(std::size_t(n) + 1, 0);
    std::partial_sum(count.begin(), count.end(), memberStart.begin() + 1);
    std::vector<int> members(static_cast<std::size_t>(n));
    {
        std::vector<int> fill(memberStart.begin(), memberStart.end() - 1);
        for (int i = 0; i < n; ++i)
            members[std::size_t(fill[std::size_t(rootOf[std::size_t(i)])]++)] = memberAt[std::size_t(i)];
    }
    const auto membersOf = [&](std::size_t r) {
        return std::span<int>(members.data() + memberStart[r], members.data() + memberStart[r + 1]);
    };
    // Grown by half at least: reserving the exact size would move every
    // group of a long list whenever one more is made. A grouping made from
    // nothing gets the usual room over the groups it makes, once: room for
    // a group a member, fitted after, wrote every group twice (at a million
    // messages megabytes of fresh pages a build).
    const std::size_t needed = k.groups.size() + std::size_t(n - std::count(count.begin(), count.end(), 0));
    if (k.groups.empty() && !changed)
        k.groups.reserve(roomFor(needed));
    else if (needed > k.groups.capacity())
        k.groups.reserve(std::max(needed, k.groups.capacity() + k.groups.capacity() / 2));
    // Each group's members oldest first, side by side: a sort reads the
    // members' dates and ids all over the heap.
    forSlices(qsizetype(n), 8192, [&](qsizetype begin, qsizetype end) {
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i)
            if (const std::span<int> list = membersOf(i); list.size() > 1)
                std::sort(list.begin(), list.end(),
                          [&](int a, int b) {
                              if (!dates)
                                  return olderMessage(messageOf(a), messageOf(b));
                              const Date da = (*dates)[std::size_t(a)], db = (*dates)[std::size_t(b)];
                              return da != db ? da < db : messageOf(a).id() < messageOf(b).id();
                          });
    });
    // A build from nothing places every row at the end, in one sorted run.
    const bool fresh = !changed && k.rows.empty();
    std::vector<int> added;
    if (fresh)
        added.reserve(needed - k.groups.size());
    for (std::size_t r = 0; r < std::size_t(n); ++r) {
        // Where the members' numbers are written into groupOf below, asked for ahead.
        if (const std::size_t ahead = r + stageDistance; ahead < std::size_t(n) && count[ahead] > 0)
            fetchAheadForWrite(&k.groupOf[std::size_t(members[std::size_t(memberStart[ahead])])]);
        const std::span<const int> list = membersOf(r);
        if (list.empty())
            continue;
        // A dissolved group back as it was, no member changed: kept.
        if (changed) {
            const int was = k.groupOf[std::size_t(list.front())];
            if (was >= 0 && std::size_t(was) < k.dissolving.size() && k.dissolving[std::size_t(was)]
                && k.groups[std::size_t(was)].members == list
                && std::none_of(list.begin(), list.end(), [&](int m) {
                       return std::binary_search(changed->begin(), changed->end(), k.slotOf[std::size_t(m)]);
                   })) {
                k.dissolving[std::size_t(was)] = 0;
                continue;
            }
        }
        const int g = addGroup(k, list, !fresh);
        if (fresh)
            added.push_back(g);
    }
    if (fresh && unplaced)
        *unplaced = std::move(added);
    else if (fresh)
        placeRows(k, added);
}

} // namespace qb
