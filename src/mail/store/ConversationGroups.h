#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/Mailbox.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace qb {

// What the grouping of one list reads besides the messages and which of
// them the list shows.
struct GroupingScope {
    QSet<QString> own;                // the user's addresses, lower-cased
    QSet<QString> companionFolders;   // folders whose hidden messages may join a shown one's thread
    QSet<QString> draftFolders;       // folders whose Message-IDs keep hidden copies out
    bool operator==(const GroupingScope &) const = default;
};

// What a list of slots gained and lost against another (see slotChanges).
struct SlotChanges {
    std::vector<StoredMessages::Slot> added;
    std::vector<StoredMessages::Slot> removed;
};

// A list's grouping inputs as read from its visible messages (their slots
// and scope), kept while the lists are: the turns of one walk ask again.
struct GroupingInputs {
    Mailbox mailbox = Mailbox::allInboxes();
    const MailMessage *visible = nullptr;   // the visible list they were read from
    qsizetype visibleSize = 0;
    GroupingScope scope;
    std::vector<StoredMessages::Slot> shown;
    // The accounts of the shown messages, and the table they were read
    // from, for the next inputs to follow from these.
    QSet<QString> accounts;
    quint64 generation = 0;
    quint64 stamp = 0;
    quint64 idLeftStamp = 0;
    // Told apart from any other inputs made in this process (0: none).
    quint64 serial = 0;
    // What `shown` gained and lost against the shown slots of the inputs
    // `beforeSerial`, made just before, when told: a grouping last given
    // those follows from it without comparing the lists again.
    quint64 beforeSerial = 0;
    std::optional<SlotChanges> sinceBefore;
    GroupingInputs() = default;
    GroupingInputs(const GroupingInputs &) = default;
    GroupingInputs &operator=(const GroupingInputs &) = default;
    // Its shown list's room goes to the next inputs made (see spareShownSlots).
    ~GroupingInputs();
};
// Room for a list's shown slots, left by the last inputs let go of on this
// thread: each look makes new inputs, and a list-long vector made anew came
// as fresh pages, each faulted in and cleared.
std::vector<StoredMessages::Slot> spareShownSlots();

class MailFolder;

// The scope of a list whose shown messages are of `accounts`: companions
// from those accounts' inbox, sent, archive and custom folders (the first
// folder of an id), Message-IDs kept out from their drafts folders.
GroupingScope groupingScopeOf(const QList<MailFolder> &folders, const QSet<QString> &accounts, QSet<QString> own);
// The accounts of the shown messages, found folder by folder.
QSet<QString> accountsShown(const StoredMessages &table, const std::vector<StoredMessages::Slot> &shown);

// What one list of distinct slots gained and lost against another, each
// ascending, told from their order (runs in common skipped, not looked
// up): none when they differ in more than `most` places or too far apart
// to tell cheaply.
std::optional<SlotChanges> slotChanges(const std::vector<StoredMessages::Slot> &before,
                                       const std::vector<StoredMessages::Slot> &after, std::size_t most);

// The conversation grouping of each list, kept across changes of the stored
// messages. A list's pool is its shown messages plus the hidden messages of
// its companion folders that are not copies of a draft, one per Message-ID
// (a shown copy first, then the newest, then the least id). The pool is
// threaded as `conversationThreads` does, with ties settled by the messages
// themselves rather than by list order (groups of a subject by their
// earliest date, then least id; subjects by account and text), so that a
// conversation depends on its own messages alone.
//
// A refresh compares the table with what the grouping last saw, message by
// message, and threads again only the messages that a change can reach
// (reply links and one account's subject), so a new message, a move or a
// flag costs what it touches; a list seen again is refreshed, not rebuilt.
namespace conversationgroups {
struct Build;
} // namespace conversationgroups

class ConversationGroups {
public:
    using Slot = StoredMessages::Slot;

    ConversationGroups() = default;
    // Long groupings are freed on the letting-go pool, as replaced ones are:
    // at a million messages that is most of a second.
    ~ConversationGroups();
    ConversationGroups(const ConversationGroups &) = delete;
    ConversationGroups &operator=(const ConversationGroups &) = delete;

    // Brings the grouping of `list` up to date with the table and the shown
    // messages (slots, in any order) and makes it the current one. Builds
    // anew when the scope or the table's numbering changed.
    void refresh(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                 const std::vector<Slot> &shown);
    // The same when it would thread again fewer than `most` messages (see
    // `toRegroup`); else leaves the grouping as it is and returns false.
    // `inputs`, when given, are the inputs `shown` is the shown list of.
    bool refreshWithin(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                       const std::vector<Slot> &shown, qsizetype most, const GroupingInputs *inputs = nullptr);

    // The current list's conversations: newest first by the date of their
    // last shown message, equal dates by the greater id; conversations with
    // a message whose key is in `pinnedKeys` first. Each names its oldest
    // message, holds all its pooled messages, oldest first, and tells which
    // of them the list shows.
    QList<Conversation> conversations(const StoredMessages &table, const QSet<QString> &pinnedKeys) const;
    // The conversation holding the message in the current list, if pooled.
    std::optional<Conversation> conversationOf(const StoredMessages &table, const QString &id) const;
    // The current list's groups as member ids, oldest first, in no order.
    QList<QStringList> groups() const;

    // A build of one list's grouping in three steps, so that the threading
    // runs on a worker: `prepare` (where the table lives) takes the list's
    // pool and what its shown messages reach, `run` (any thread, touching
    // nothing else) threads it, and `take` puts it in place of the list's
    // grouping when the table was not renumbered meanwhile and the list was
    // not grouped here since; the next refresh then brings it up to date
    // with whatever changed meanwhile, as it does after any change.
    // (Declared outside the class, so that holders of a build needn't see the class.)
    using Build = conversationgroups::Build;
    std::shared_ptr<Build> prepare(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                   const std::vector<Slot> &shown) const;
    // The same with the pool found a share at a time, for a list too long to
    // walk in one turn: each call walks at most `steps` slots of it and
    // answers none until it is whole. A change of the table, the list, its
    // scope or the shown messages between calls starts the walk again.
    std::shared_ptr<Build> prepareInShares(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                           const std::vector<Slot> &shown, std::size_t steps) const;
    // Whether a walk begun by `prepareInShares` goes on with these inputs
    // (nothing it reads changed since it began).
    bool walksFor(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                  const std::vector<Slot> &shown) const;
    // The same over a table of a worker's own that becomes the store's
    // (the restore), as the grouping stood at `preparedAt` (`uses`).
    // It also holds what the table then held (made on the worker), for a
    // grouping that had seen another table. Its run threads the members
    // where they lie in that table, which lives and stays as it is until
    // the run ends.
    static std::shared_ptr<Build> prepareFor(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                             const std::vector<Slot> &shown, quint64 preparedAt);
    quint64 uses() const { return m_uses; }
    static void run(Build &build);
    // Tells a run under way to stop soon; a cancelled build is never taken.
    static void cancel(Build &build);
    static bool isCancelled(const Build &build);
    // A run that let go of enough to give its pages back leaves the trim to
    // the taker, for once the list it made is shown.
    static bool owesPages(const Build &build);
    static const Mailbox &listOf(const Build &build);
    // `overGrouped` takes it even when the list was grouped here since (a
    // build made for a new table).
    bool take(Build &build, const StoredMessages &table, bool overGrouped = false);
    // How many messages a refresh would thread again at least: all when it
    // would build anew.
    qsizetype toRegroup(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                        const std::vector<Slot> &shown) const;
    // Whether a refresh of `list` would build it anew (not kept, or kept
    // for another scope or numbering of the table).
    bool wouldBuild(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope) const;
    // Whether a refresh of `list` that threads fewer than `most` here would
    // give up, told from the changes logged since it last looked alone
    // (what any scope and shown list count): false says nothing.
    bool regroupsAtLeast(const Mailbox &list, const StoredMessages &table, qsizetype most) const;
    // Whether the grouping's view of the table is of the table's numbering
    // now; `follow` brings it up to date, made anew (a walk over every
    // stored message) when it is not.
    bool seesNumberingOf(const StoredMessages &table) const { return m_seenGeneration == table.generation(); }
    void follow(const StoredMessages &table) const { sync(table); }
    // Whether a build under way stands for the list as it would be prepared now.
    bool serves(const Build &build, const Mailbox &list, const StoredMessages &table, const GroupingScope &scope) const;
    // Each message a conversation of its own, in the given order, numbered as the grouping numbers its conversations.
    static QList<Conversation> alone(const QList<MailMessage> &messages);
    // The list last handed out for `list`, while its grouping is kept.
    std::optional<QList<Conversation>> lastListed(const Mailbox &list) const;
    // Where `rows`, the list last handed out for `list`, holds the message
    // `id` (shown or not): its row, or -1 when no row does. Told from the
    // message's group, no row looked at, while that list and the grouping
    // stand for the table as it is now; none otherwise.
    std::optional<qsizetype> listedRowOf(const Mailbox &list, const QList<Conversation> &rows,
                                         const StoredMessages &table, const QString &id) const;
    // What tells that list apart from every other list handed out here
    // while it stands (0 when `rows` is not it, as above): a list cut from
    // it (its first rows) asks for rows by it, the same while nothing changed.
    quint64 listedSerialOf(const Mailbox &list, const QList<Conversation> &rows, const StoredMessages &table) const;
    std::optional<qsizetype> listedRowOf(const Mailbox &list, quint64 serial, const StoredMessages &table,
                                         const QString &id) const;

    // How many messages the current list's grouping holds: its shown ones
    // and the companions they reach.
    qsizetype pooled() const;
    std::optional<Mailbox> current() const { return m_current >= 0 ? std::optional(m_kept[std::size_t(m_current)].list) : std::nullopt; }
    // How many messages the last refresh threaded again (all on a build).
    qsizetype lastRegrouped() const { return m_lastRegrouped; }
    bool lastWasBuild() const { return m_lastWasBuild; }
    // The shown slots refreshes have sorted to keep a list's shown slots in
    // order, in this process: what following a change costs, told apart from time.
    static quint64 shownSlotsSorted();
    // The looks that followed what the shown slots gained and lost rather
    // than marking every one, in this process.
    static quint64 shownChangesFollowed();
    // Drops every kept grouping (the table as last seen stays).
    void clear();
    // What a long grouping lets go of is freed on the letting-go thread and
    // its pages then given back there; with `later` set, `later` is told
    // instead (where the lists live), to give them back once no grouping is
    // under way, so that one made meanwhile does not fault them in again.
    void givePagesBackWith(std::function<void()> later) { m_pagesBackLater = std::move(later); }

    // Lists kept at once; the least recently refreshed goes first.
    static constexpr int keptLists = 4;

private:
    friend struct conversationgroups::Build;
    struct Row {
        Date date;
        CompactText id;
        int group;
        bool operator<(const Row &o) const
        {
            if (date != o.date)
                return date > o.date;
            if (id != o.id)
                return o.id < id;
            return group < o.group;
        }
    };
    // Rows in order with room kept before the first: the rows archived or
    // brought back stand at the top of a long list, and making room for
    // them there moved every row below.
    class RowList {
    public:
        RowList() = default;
        RowList(std::vector<Row> rows) : m_rows(std::move(rows)) {}
        std::size_t size() const { return m_rows.size() - m_from; }
        bool empty() const { return size() == 0; }
        Row *begin() { return m_rows.data() + m_from; }
        Row *end() { return m_rows.data() + m_rows.size(); }
        const Row *begin() const { return m_rows.data() + m_from; }
        const Row *end() const { return m_rows.data() + m_rows.size(); }
        Row &operator[](std::size_t i) { return m_rows[m_from + i]; }
        const Row &operator[](std::size_t i) const { return m_rows[m_from + i]; }
        void erase(const Row *at) { m_rows.erase(m_rows.begin() + std::ptrdiff_t(m_from) + (at - begin())); }
        void insert(const Row *at, const Row &row)
        {
            m_rows.insert(m_rows.begin() + std::ptrdiff_t(m_from) + (at - begin()), row);
        }
        // The first `n` rows let go of (their room kept).
        void dropFront(std::size_t n)
        {
            std::fill(begin(), begin() + std::ptrdiff_t(n), Row{});
            m_from += n;
        }
        // `n` empty rows before the first, in the room kept when there is enough.
        void growFront(std::size_t n)
        {
            if (n > m_from) {
                const std::size_t more = std::max(n - m_from, std::min<std::size_t>(size(), 4096));
                m_rows.insert(m_rows.begin(), more, Row{});
                m_from += more;
            }
            m_from -= n;
        }

    private:
        std::vector<Row> m_rows;
        std::size_t m_from = 0;   // the room before the first row
    };
    // A group's member numbers. Most groups hold one or two: kept in place,
    // not in a block of the heap each (a long list makes some 90k groups
    // at once, each block then read through one more wait on memory).
    class MemberList {
    public:
        MemberList() = default;
        explicit MemberList(std::span<const int> members) { assign(members); }
        MemberList(const MemberList &o) { assign(o); }
        MemberList(MemberList &&o) noexcept : m_size(o.m_size), m_at(o.m_at) { o.m_size = 0; }
        MemberList &operator=(const MemberList &o)
        {
            if (this != &o)
                assign(o);
            return *this;
        }
        MemberList &operator=(MemberList &&o) noexcept
        {
            if (this != &o) {
                release();
                m_size = std::exchange(o.m_size, 0);
                m_at = o.m_at;
            }
            return *this;
        }
        ~MemberList() { release(); }
        void assign(std::span<const int> members)
        {
            release();
            m_size = std::uint32_t(members.size());
            std::copy(members.begin(), members.end(), m_size > inPlace ? (m_at.far = new int[m_size]) : m_at.here);
        }
        const int *data() const { return m_size > inPlace ? m_at.far : m_at.here; }
        const int *begin() const { return data(); }
        const int *end() const { return data() + m_size; }
        std::reverse_iterator<const int *> crbegin() const { return std::reverse_iterator<const int *>(end()); }
        std::reverse_iterator<const int *> crend() const { return std::reverse_iterator<const int *>(begin()); }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        int front() const { return *begin(); }
        int back() const { return end()[-1]; }
        operator std::span<const int>() const { return {data(), m_size}; }
        bool operator==(std::span<const int> o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

    private:
        static constexpr std::uint32_t inPlace = 4;
        void release()
        {
            if (m_size > inPlace)
                delete[] m_at.far;
            m_size = 0;
        }
        std::uint32_t m_size = 0;
        union At {
            int here[inPlace];
            int *far;
        } m_at{};
    };
    // The rows tree's nodes, from blocks of their own: a long list's tree
    // is made at once (some 90k nodes at a million messages), each node a
    // walk of the heap's free lists, and let go of at once with its
    // grouping. A node let go of is kept for the next. A copied tree gets
    // blocks of its own; one moved takes its blocks along.
    template<typename T>
    class NodeBlocks {
    public:
        using value_type = T;
        using propagate_on_container_move_assignment = std::true_type;
        using propagate_on_container_swap = std::true_type;
        NodeBlocks() : m_pool(std::make_shared<Pool>()) {}
        NodeBlocks(const NodeBlocks &) = default;
        template<typename U>
        NodeBlocks(const NodeBlocks<U> &o) : m_pool(o.m_pool)
        {
        }
        NodeBlocks &operator=(const NodeBlocks &) = default;
        NodeBlocks select_on_container_copy_construction() const { return NodeBlocks(); }
        T *allocate(std::size_t n)
        {
            if (n != 1 || !m_pool || !m_pool->fits(sizeof(T), alignof(T)))
                return static_cast<T *>(::operator new(n * sizeof(T)));
            return static_cast<T *>(m_pool->take());
        }
        void deallocate(T *p, std::size_t n)
        {
            if (n != 1 || !m_pool || !m_pool->fits(sizeof(T), alignof(T)))
                ::operator delete(p);
            else
                m_pool->give(p);
        }
        template<typename U>
        bool operator==(const NodeBlocks<U> &o) const
        {
            return m_pool == o.m_pool;
        }

    private:
        template<typename U>
        friend class NodeBlocks;
        struct Pool {
            static constexpr std::size_t perBlock = 4096;
            std::vector<std::unique_ptr<std::byte[]>> blocks;
            std::size_t used = perBlock;   // in the last block
            std::size_t size = 0;          // one node's, rounded to its alignment
            void *free = nullptr;          // nodes let go of, each holding the next
            // Whether nodes of this size and alignment come from here: the
            // first asked for sets the size (a tree asks for one kind).
            bool fits(std::size_t bytes, std::size_t align)
            {
                if (align > alignof(std::max_align_t))
                    return false;
                const std::size_t rounded = ((bytes < sizeof(void *) ? sizeof(void *) : bytes) + align - 1) / align * align;
                if (size == 0)
                    size = rounded;
                return size == rounded;
            }
            void *take()
            {
                if (void *p = free) {
                    std::memcpy(&free, p, sizeof free);
                    return p;
                }
                if (used == perBlock) {
                    blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size * perBlock));
                    used = 0;
                }
                return blocks.back().get() + size * used++;
            }
            void give(void *p)
            {
                std::memcpy(p, &free, sizeof free);
                free = p;
            }
        };
        std::shared_ptr<Pool> m_pool;
    };
    struct Group {
        MemberList members;          // by member number, oldest first (date, then id)
        std::optional<Row> row;      // when it has a shown member
        bool live = false;
        // The making of its conversation last handed out (0: none since it
        // changed); the value itself is read from the list handed out.
        mutable quint64 made = 0;
    };
    // A slot's member number in one grouping: open addressing over the
    // members' own slots, so a grouping holds nothing per stored message.
    struct MemberNumbers {
        storedindex::NumberHash hash;
        static quint32 hashOf(Slot s) { return storedindex::NumberHash::fold(std::size_t(s) * 0x9E3779B97F4A7C15ull); }
    };
    // What the grouping of a list keeps: its grouped messages (the pool the
    // shown ones reach) numbered densely, with what it read of each.
    struct Kept {
        Mailbox list = Mailbox::allInboxes();
        GroupingScope scope;
        quint64 generation = 0;
        quint64 used = 0;
        quint64 synced = 0;                     // the change log read up to here
        std::vector<Slot> slotOf;               // by member; -1 once let go
        std::vector<std::optional<MailMessage>> seen;   // the message each member held at the last refresh
        std::vector<char> shown;
        std::vector<int> groupOf;
        std::vector<std::vector<int>> people;   // participants by number, sorted; filled when needed (empty till then)
        std::vector<char> peopleKnown;
        std::vector<int> freeMembers;
        MemberNumbers numbers;
        std::vector<Slot> shownSlots;           // every shown slot, ascending
        // The shown slots last given, as given, while they are shownSlots
        // exactly (each live and given once): the next look follows what
        // changed between the two lists rather than marking every one.
        std::vector<Slot> given;
        bool givenKnown = false;
        quint64 givenSerial = 0;   // the inputs `given` is the shown list of, when known

        QHash<QString, int> personNumbers;
        // Each member's date while a build from nothing threads and places
        // its rows (read as its handle is copied, the box then at hand);
        // empty otherwise.
        std::vector<Date> buildDates;
        std::vector<Group> groups;
        std::vector<char> dissolving;   // by group: dissolved by the update under way
        std::vector<int> freeGroups;
        std::set<Row, std::less<Row>, NodeBlocks<Row>> rows;
        // Bumped by every change of the groups or of a member's copy; the
        // last list handed out is kept under it, with its rows (when nothing
        // is pinned), and is brought up to date from the rows that left and
        // the groups touched since, rather than made anew.
        quint64 changes = 0;
        struct Listed {
            quint64 changes = 0;
            QSet<QString> pinnedKeys;
            QList<Conversation> conversations;
            RowList rows;   // beside the conversations: the pinned first, the rest in order
            std::size_t pinnedRows = 0;
            bool stale = false;   // too far behind to patch: read only for what stayed as it was
            quint64 serial = 0;   // made anew at every change (see listedSerialOf)
        };
        mutable std::optional<Listed> listed;
        mutable std::vector<Row> leftRows;
        mutable std::vector<int> touchedGroups;

        int memberOf(Slot s) const;
        int addMember(Slot s, const MailMessage &m, bool isShown);
        void dropMember(int member);
    };
    // The table as last seen, by slot, in chunks that a build on a worker
    // may hold and read while the grouping goes on: a chunk a build holds is
    // copied before it changes, not changed under it.
    class SeenTable {
    public:
        // A slot's message as last seen, or none, in one pointer: none
        // shares one empty message.
        class Entry {
        public:
            Entry() : m_message(none()) {}
            Entry(const MailMessage &m) : m_message(m) {}
            explicit operator bool() const { return !m_message.sharesStorageWith(none()); }
            const MailMessage &operator*() const { return m_message; }
            const MailMessage *operator->() const { return &m_message; }
            void reset() { m_message = none(); }
            operator std::optional<MailMessage>() const { return *this ? std::optional(m_message) : std::nullopt; }

        private:
            static const MailMessage &none();
            MailMessage m_message;
        };
        using Chunk = std::vector<Entry>;
        using Chunks = std::vector<std::shared_ptr<const Chunk>>;
        static constexpr std::size_t chunkSize = 256;
        SeenTable() = default;
        // What every slot of the table holds now.
        explicit SeenTable(const StoredMessages &table);
        std::size_t size() const { return m_size; }
        const Entry &operator[](std::size_t i) const { return (*m_chunks[i / chunkSize])[i % chunkSize]; }
        // The entry to change, in a chunk of this table's own.
        Entry &own(std::size_t i);
        // Entries past `n` are let go of; new ones are empty.
        void resize(std::size_t n);
        // The chunks as they are now, for a worker to read.
        Chunks chunks() const { return Chunks(m_chunks.begin(), m_chunks.end()); }
        static const Entry &at(const Chunks &chunks, std::size_t i) { return (*chunks[i / chunkSize])[i % chunkSize]; }

    private:
        std::vector<std::shared_ptr<Chunk>> m_chunks;
        std::size_t m_size = 0;
    };
    // What one refresh reads of the table besides the messages: by slot,
    // whether shown, in a companion folder or in a drafts folder.
    struct Marks;
    struct PoolWalk;
    // A message slot's change seen by `sync`, with what the slot held before.
    struct Change {
        Slot slot;
        std::optional<MailMessage> was;
    };

    Kept &keptFor(const Mailbox &list);
    // Whether `k` must be built anew for the table and scope.
    bool isStale(const Kept &k, const StoredMessages &table, const GroupingScope &scope) const;
    struct Changes;
    // `known`: the changes for the list's kept grouping, found already.
    void refreshSeen(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope, const Marks &marks,
                     Changes *known = nullptr, const std::vector<Slot> *given = nullptr, quint64 givenSerial = 0);
    // The marks of a look at `k` told from how the shown slots changed
    // since it last looked, made in `marks` when that can be told cheaply.
    bool marksFollowing(const Kept &k, const StoredMessages &table, const GroupingScope &scope,
                        const std::vector<Slot> &shown, std::optional<Marks> &marks,
                        const GroupingInputs *inputs = nullptr) const;
    void letGo(Kept &&kept) const;
    // Brings the table as last seen up to date, logging every slot whose
    // message changed since.
    void sync(const StoredMessages &table) const;
    quint64 logEnd() const { return m_logBase + quint64(m_log.size()); }
    // Lets go of the log that every kept grouping has read.
    void trimLog();
    static void build(Kept &k, const StoredMessages &table, const Marks &marks);
    // A build up to threading: the pool the shown messages reach, numbered.
    static void prepareKept(Kept &k, const StoredMessages &table, const Marks &marks);
    // Its parts: the pool the shown messages reach (the table's own work),
    // and the pool numbered, each member's message read through `messageAt`.
    static std::vector<Slot> poolOf(const StoredMessages &table, const Marks &marks);
    template<typename MessageAt>
    static void numberPool(Kept &k, const std::vector<Slot> &pool, const std::vector<char> &pooledShown,
                           std::vector<Slot> shownSlots, const MessageAt &messageAt);
    void update(Kept &k, const StoredMessages &table, const Marks &marks, Changes *known = nullptr);
    // Brings `k.shownSlots` (ascending) to what `marks` shows.
    static void followShown(Kept &k, const StoredMessages &table, const Marks &marks);
    // What changed for `k` since it last looked, by what threading reads.
    // `withMessageIDs`: the Message-IDs the changed slots had and have too.
    Changes changedFor(const Kept &k, const StoredMessages &table, const Marks &marks, bool withMessageIDs) const;
    // Threads the region (whole reply links and subjects of the pool) into new groups.
    // `changed`, on an update, holds the slots (ascending) whose message or shown state
    // changed: a dissolved group that comes back unchanged is kept.
    // A build's new groups go to `unplaced` when given, their rows not
    // placed (see readRows). `membersByPlace`: a build whose members are
    // the region's places in order (the table its members are lent to).
    // `subjectTexts`, when given, is handed the numbers of the subjects
    // whose text the threading reads before it reads them (a table that
    // holds few texts).
    static void thread(Kept &k, const StoredMessages &table, const Marks &marks, const std::vector<Slot> &region,
                       const std::vector<Slot> *changed = nullptr, std::vector<int> *unplaced = nullptr,
                       bool membersByPlace = false,
                       const std::function<void(std::vector<int>)> *subjectTexts = nullptr);
    static const std::vector<int> &peopleOf(Kept &k, int member);
    // The participants, as peopleOf reads them, of each message
    // `messageAt(i)` (i below `n`) that `wanted(i)` asks for, read side by
    // side and numbered for one threading alone: `peopleAt[i]` views its
    // sorted numbers in `numbers` (and `(*dates)[i]` holds its date, when
    // asked). Returns how many people there are.
    template<typename MessageAt, typename Wanted>
    static int numberPeople(const Kept &k, qsizetype n, const MessageAt &messageAt, const Wanted &wanted,
                            std::vector<int> &numbers, std::vector<std::span<const int>> &peopleAt,
                            std::vector<Date> *dates = nullptr);
    static void dropGroup(Kept &k, int g);
    // Members oldest first (date, then id); its row placed unless `place` is false.
    static int addGroup(Kept &k, std::span<const int> members, bool place = true);
    static std::optional<Row> rowOf(const Kept &k, int g);
    // Group g's row made again and out of the tree; placeRow puts it back in.
    static std::optional<Row> rowRemade(Kept &k, int g);
    static void placeRow(Kept &k, int g);
    // The rows of groups added without them, placed at once.
    static void placeRows(Kept &k, const std::vector<int> &added);
    // The same up to the tree: each group's row read, the rows sorted;
    // `again`, when given, gets a second copy of them in the same order.
    static std::vector<Row> readRows(Kept &k, const std::vector<int> &added, std::vector<Row> *again = nullptr);
    // Notes that group g's row (if any) leaves the handed-out list.
    static void touch(Kept &k, int g);
    // Brings the handed-out list up to date with what was touched.
    void patchListed(const Kept &k) const;
    // A share of the conversations made side by side keeps its own copy of
    // each account id they tell: one text shared by every thread had its
    // count written by each in turn, the line passed from core to core.
    struct AccountTexts {
        std::vector<QString> own;
        const QString &of(const QString &id)
        {
            for (const QString &o : own)
                if (o == id)
                    return o;
            own.push_back(QString(id.constData(), id.size()));
            return own.back();
        }
    };
    // `made`, when given, is the making's number, one of a share taken at once (see nextMade).
    static Conversation conversation(const Kept &k, int g, std::size_t *near = nullptr, AccountTexts *accounts = nullptr,
                                     quint64 made = 0);
    // The kept grouping of `list` when its list handed out stands for the table as it is now.
    const Kept *listedStanding(const Mailbox &list, const StoredMessages &table) const;
    std::optional<qsizetype> listedRowIn(const Kept &k, const StoredMessages &table, const QString &id) const;
    // Asks for what reading the groups `groupAt(i)`, i < n, reads (each
    // group, its members, their copies), a level at a time over all of
    // them: read one after another, each waited on memory in turn.
    template<typename GroupAt>
    static void fetchGroupsAhead(const Kept &k, std::size_t n, const GroupAt &groupAt);
    // Group g's conversation in the list handed out, while it is the one last
    // made for it; `near` is where to look first among the unpinned rows (the
    // place after the last found, for a walk in order).
    static const Conversation *listedConversation(const Kept &k, int g, std::size_t *near);
    static std::shared_ptr<Build> makeBuild(const Mailbox &list, const StoredMessages &table, const GroupingScope &scope,
                                            const std::vector<Slot> &shown, quint64 preparedAt);

    std::vector<Kept> m_kept;
    int m_current = -1;
    mutable quint64 m_listedSerials = 0;
    quint64 m_uses = 0;
    qsizetype m_lastRegrouped = 0;
    bool m_lastWasBuild = false;
    // The table as last seen, shared by every kept grouping, and the log of
    // the slots that changed since each last looked.
    mutable SeenTable m_seen;
    mutable quint64 m_seenGeneration = ~quint64(0);
    mutable quint64 m_seenStamp = 0;   // the table's stamp at the last look (0: look again)
    mutable std::vector<Change> m_log;
    mutable quint64 m_logBase = 1;
    mutable quint64 m_buildAt = 0;   // the log a build under way needs, from here
    // The pool of a build found a share at a time (shared: its type is the source's own).
    mutable std::shared_ptr<PoolWalk> m_walk;
    std::function<void()> m_pagesBackLater;
};

} // namespace qb
