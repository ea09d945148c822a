#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/Mailbox.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/ListFilters.h"
#include "mail/store/StoredMessages.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <iterator>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qb {

struct GroupingInputs;

// A bit by slot, sixty-four to a word.
class SlotBits {
public:
    std::size_t size() const { return m_size; }
    bool operator[](std::size_t i) const { return (m_words[i / 64] >> (i % 64)) & 1; }
    void set(std::size_t i, bool on)
    {
        const quint64 bit = quint64(1) << (i % 64);
        m_words[i / 64] = on ? m_words[i / 64] | bit : m_words[i / 64] & ~bit;
    }
    // New bits are clear.
    void resize(std::size_t n)
    {
        m_words.resize((n + 63) / 64, 0);
        if (n % 64 && n < m_size)
            m_words.back() &= (quint64(1) << (n % 64)) - 1;
        m_size = n;
    }

private:
    std::vector<quint64> m_words;   // bits past the size are clear
    std::size_t m_size = 0;
};

// The selection: message ids, or every message of one list as it stood when
// Select All chose it. A whole list's ids are gathered into the set only when
// something first asks for them, so choosing a list of any length costs
// nothing at once; what it answers is what the gathered ids would have said.
class SelectionSet {
public:
    struct WholeList {
        Mailbox mailbox;
        QList<MailMessage> messages;
    };

    SelectionSet() = default;
    SelectionSet(QSet<QString> ids) : m_ids(std::move(ids)) {}
    SelectionSet(std::initializer_list<QString> ids) : m_ids(ids) {}
    // Every message of the list, as the list holds them now.
    static SelectionSet wholeList(Mailbox mailbox, QList<MailMessage> messages)
    {
        SelectionSet s;
        s.m_whole = WholeList{std::move(mailbox), std::move(messages)};
        s.m_gathered = false;
        return s;
    }

    const QSet<QString> &ids() const
    {
        if (!m_gathered) {
            m_ids.reserve(m_whole->messages.size());
            for (const MailMessage &m : m_whole->messages)
                m_ids.insert(m.id().text());
            m_gathered = true;
        }
        return m_ids;
    }
    operator const QSet<QString> &() const { return ids(); }
    // The list chosen whole, if this selection is one.
    const WholeList *whole() const { return m_whole ? &*m_whole : nullptr; }
    // Whether the ids were gathered yet (a whole list's, once asked for).
    bool isGathered() const { return m_gathered; }

    bool isEmpty() const { return m_gathered ? m_ids.isEmpty() : m_whole->messages.isEmpty(); }
    qsizetype size() const { return ids().size(); }
    bool contains(const QString &id) const { return ids().contains(id); }
    // A message's own id, looked up with no text made of it.
    bool contains(const CompactText &id) const { return id.isIn(ids()); }
    QSet<QString>::const_iterator begin() const { return ids().cbegin(); }
    QSet<QString>::const_iterator end() const { return ids().cend(); }
    QSet<QString>::const_iterator cbegin() const { return ids().cbegin(); }
    QSet<QString>::const_iterator cend() const { return ids().cend(); }
    QList<QString> values() const { return ids().values(); }

    // Whether both are certainly the same selection; a whole list not yet
    // gathered is only known to equal the same list chosen the same way.
    bool isSameAs(const SelectionSet &other) const
    {
        if (m_whole && other.m_whole && m_whole->mailbox == other.m_whole->mailbox
            && m_whole->messages.size() == other.m_whole->messages.size()
            && m_whole->messages.constData() == other.m_whole->messages.constData())
            return true;
        if (!m_gathered || !other.m_gathered)
            return false;
        return m_ids == other.m_ids;
    }

private:
    mutable QSet<QString> m_ids;
    mutable bool m_gathered = true;
    std::optional<WholeList> m_whole;
};

// Everything an ordered mailbox list depends on besides the messages'
// revision; an entry is reused while its key is equal.
struct OrderKey {
    quint64 revision = 0;
    QStringList pins;
    std::optional<QSet<QString>> scope;
    std::optional<quint64> labels;   // label assignments' revision, for label and smart-folder lists
    bool searching = false;
    QStringList leftOut;
    bool snoozedShown = false;
    std::optional<quint64> reads;
    bool operator==(const OrderKey &) const = default;
};

struct SmartCountsKey {
    quint64 revision = 0;
    quint64 reads = 0;
    qint64 signature = 0;
    std::optional<QSet<QString>> scope;
    bool marks = false;
    bool operator==(const SmartCountsKey &) const = default;
};

// The ids each change of the stored messages added, changed or removed, the
// last few changes' worth, so that a list made from the store's lists can be
// brought up to date from what changed since it was made.
class MessageChanges {
public:
    // The changes so far; a list notes this when it is made.
    quint64 serial() const { return m_serial; }
    // The ids changed since `serial`; none when that is no longer known (too
    // long ago, or the whole table changed since).
    std::optional<QSet<QString>> since(quint64 serial) const
    {
        if (serial < m_floor || serial > m_serial)
            return std::nullopt;
        QSet<QString> out;
        for (const auto &[at, ids] : m_entries)
            if (at > serial)
                out.unite(ids);
        return out;
    }
    void record(const QSet<QString> &ids, bool whole)
    {
        ++m_serial;
        if (whole) {
            m_entries.clear();
            m_kept = 0;
            m_floor = m_serial;
            return;
        }
        m_entries.push_back({m_serial, ids});
        m_kept += ids.size();
        while (!m_entries.empty() && (m_entries.size() > keptChanges || m_kept > keptIDs)) {
            m_kept -= m_entries.front().second.size();
            m_floor = m_entries.front().first;
            m_entries.erase(m_entries.begin());
        }
    }

private:
    static constexpr std::size_t keptChanges = 32;
    static constexpr qsizetype keptIDs = 4096;
    quint64 m_serial = 0;
    quint64 m_floor = 0;
    qsizetype m_kept = 0;
    std::vector<std::pair<quint64, QSet<QString>>> m_entries;
};

// A column of a carried list: a vector with room at its front as well, so
// that a change near the top of a long list (mail archived from it, or put
// in it) moves the elements above the change rather than all those below.
template <class T>
class OrderColumn {
public:
    using value_type = T;
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    std::size_t size() const { return m_items.size() - m_front; }
    bool empty() const { return size() == 0; }
    T &operator[](std::size_t i) { return m_items[m_front + i]; }
    const T &operator[](std::size_t i) const { return m_items[m_front + i]; }
    iterator begin() { return m_items.begin() + std::ptrdiff_t(m_front); }
    iterator end() { return m_items.end(); }
    const_iterator begin() const { return m_items.begin() + std::ptrdiff_t(m_front); }
    const_iterator end() const { return m_items.end(); }
    std::size_t capacity() const { return m_items.capacity() - m_front; }
    void push_back(const T &value) { m_items.push_back(value); }
    void clear()
    {
        m_items.clear();
        m_front = 0;
    }
    // Made empty, a long column keeps an eighth more room at its front too.
    void reserve(std::size_t n)
    {
        if (m_items.empty() && n > 4096) {
            m_front = n / 8;
            m_items.reserve(m_front + n);
            m_items.resize(m_front);
        } else {
            m_items.reserve(m_front + n);
        }
    }

    // Takes out the elements at `gone` (ascending, each once), moving each
    // kept element on the shorter side of them once.
    void takeOut(const std::vector<qsizetype> &gone)
    {
        if (gone.empty())
            return;
        const auto first = begin();
        const auto k = std::ptrdiff_t(gone.size());
        const std::ptrdiff_t above = gone.back() + 1 - k;
        const std::ptrdiff_t below = std::ptrdiff_t(size()) - gone.front() - k;
        if (above < below) {
            auto out = first + std::ptrdiff_t(gone.back()) + 1;
            for (std::ptrdiff_t j = k; j-- > 0;) {
                const auto from = j > 0 ? first + std::ptrdiff_t(gone[std::size_t(j - 1)]) + 1 : first;
                out = std::move_backward(from, first + std::ptrdiff_t(gone[std::size_t(j)]), out);
            }
            m_front += std::size_t(k);
            return;
        }
        auto out = first + std::ptrdiff_t(gone.front());
        for (std::ptrdiff_t j = 0; j < k; ++j) {
            const auto from = first + std::ptrdiff_t(gone[std::size_t(j)]) + 1;
            const auto to = j + 1 < k ? first + std::ptrdiff_t(gone[std::size_t(j + 1)]) : end();
            out = std::move(from, to, out);
        }
        m_items.erase(out, m_items.end());
    }

    // Puts value(j) before the element at `at[j]` of the column as it
    // stands (`at` not decreasing), moving each element on the shorter
    // side of them once.
    template <class Value>
    void putIn(const std::vector<qsizetype> &at, Value &&value)
    {
        if (at.empty())
            return;
        const auto n = std::ptrdiff_t(size());
        const auto a = std::ptrdiff_t(at.size());
        if (std::ptrdiff_t(at.back()) < n - std::ptrdiff_t(at.front())) {
            if (m_front < std::size_t(a))
                makeFrontRoom(std::size_t(a));
            const auto first = begin();
            auto out = first - a;
            std::ptrdiff_t from = 0;
            for (std::ptrdiff_t j = 0; j < a; ++j) {
                const auto p = std::ptrdiff_t(at[std::size_t(j)]);
                out = std::move(first + from, first + p, out);
                *out++ = value(std::size_t(j));
                from = p;
            }
            m_front -= std::size_t(a);
            return;
        }
        m_items.resize(m_items.size() + std::size_t(a));
        const auto first = begin();
        std::ptrdiff_t end = n;   // elements [0, end) are still in their old places
        for (std::ptrdiff_t j = a - 1; j >= 0; --j) {
            const auto p = std::ptrdiff_t(at[std::size_t(j)]);
            std::move_backward(first + p, first + end, first + end + j + 1);
            first[p + j] = value(std::size_t(j));
            end = p;
        }
    }

private:
    // Moved to new memory with at least `least` free at the front, and an
    // eighth more, so that the next changes at the top move only the top.
    void makeFrontRoom(std::size_t least)
    {
        const std::size_t n = size();
        const std::size_t front = least + n / 8 + 64;
        std::vector<T> moved;
        moved.reserve(front + std::max(m_items.capacity() - m_front, n + least));
        moved.resize(front);
        moved.insert(moved.end(), std::make_move_iterator(begin()), std::make_move_iterator(end()));
        m_items = std::move(moved);
        m_front = front;
    }

    std::vector<T> m_items;
    std::size_t m_front = 0;   // elements before the first, unused
};

// One memoised ordered list (ListMemos::OrderEntry); declared outside the
// memos so that holders of an entry needn't see them.
struct ListOrderEntry {
    OrderKey key;
    // Slots of the table at `generation` (renumbered, the list is made
    // again), with `holes` as the table had then: while that stays, no
    // member's slot was emptied.
    std::vector<StoredMessages::Slot> members;
    quint64 generation = 0;
    qsizetype holes = 0;
    quint64 stamp = 0;   // the table's when it last followed it (0: not known)
    qsizetype size() const { return qsizetype(members.size()); }
    // Carried across changes message by message where the members are
    // exactly what isInMailbox takes: each position's sort key and, once
    // asked for, each position's smart category. A changed member is
    // found by its slot.
    bool carried = false;
    bool pending = false;   // carried along a change; its key follows the new revision
    OrderColumn<char> pinned;
    OrderColumn<Date> dates;
    // Told of every change since made (a kept category's list is then
    // checked against the table's own messages, by storage).
    bool followed = false;
    quint64 made = 0;   // which making of the list this is (none two alike)
    SlotBits inList;   // by slot: whether it is a member (so a change finds its place by its key)
    OrderColumn<MailCategory::Value> categories;
    qint64 categorySignature = 0;
    // The members of one category, in order, handed out shared: kept
    // across changes by the edits carried since (applied when next
    // asked for, once the lists made from it are let go of, so that no
    // copy of every member is made), and checked against the members'
    // storage before it is handed out.
    struct CategoryEdit {
        bool insert = false;
        qsizetype at = 0;   // in the category's list as the edits before left it
        std::optional<MailMessage> message;   // the one put in
    };
    std::optional<MailCategory::Value> keptCategory;
    QList<MailMessage> inCategory;
    std::vector<CategoryEdit> categoryEdits;
    // Every member's message, in order, handed out shared while no change
    // touched the list (a switch copied a handle of each member); dropped
    // by the first change that does.
    QList<MailMessage> listed;
    // The table's stamp when `inCategory` and `listed` were last found to be
    // its own (0: not yet): while the table keeps that stamp no slot changed,
    // so a read hands them out without checking every member again.
    quint64 inCategoryChecked = 0;
    quint64 listedChecked = 0;
    // The table's stamp when `inCategory` was last found to be exactly its
    // category's list (0: not known): kept across changes, whose edits keep
    // it so, so that a read compares only the slots changed since.
    quint64 inCategoryExact = 0;
};

// The memoised lists of the mail store. Visible lists and conversation
// lists are dropped whole by `forget` whenever anything they read changes;
// ordered lists and the smart counts carry the key they were made under and
// are reused while it holds. The thread grouping is kept by ConversationGroups.
struct ListMemos {
    using OrderEntry = ListOrderEntry;
    // What the kept conversation grouping was last brought up to date with.
    struct GroupingStamp {
        quint64 revision = 0;
        Mailbox mailbox = Mailbox::allInboxes();
        store::ListFilters filters;
    };
    struct SmartCounts {
        SmartCountsKey key;
        std::map<MailCategory::Value, qint64> unread;
        qint64 needsReply = 0;
        // What each member adds, where the counts are carried across changes
        // message by message instead of counted again.
        struct Part {
            MailCategory::Value category = MailCategory::Value{};
            bool unread = false;
            bool needsReply = false;
        };
        bool carried = false;
        bool pending = false;   // brought along a change; its key follows the new revisions
        // Each member's part by slot, a byte each (none: not a member), of
        // the table at `generation` with `holes` as it had when last followed
        // (see OrderEntry).
        std::vector<quint8> members;
        quint64 generation = 0;
        qsizetype holes = 0;
        quint64 stamp = 0;   // the table's when last followed (0: not known)
        static constexpr quint8 noPart = 0;
        static quint8 packed(const Part &p)
        {
            return quint8(0x80 | (p.unread ? 0x40 : 0) | (p.needsReply ? 0x20 : 0) | (quint8(p.category) & 0x1f));
        }
        static Part unpacked(quint8 b) { return {MailCategory::Value(b & 0x1f), (b & 0x40) != 0, (b & 0x20) != 0}; }
        void put(StoredMessages::Slot s, const Part &p)
        {
            if (std::size_t(s) >= members.size())
                members.resize(std::size_t(s) + 1 + members.size() / 8, noPart);
            members[std::size_t(s)] = packed(p);
        }
        std::optional<Part> partAt(StoredMessages::Slot s) const
        {
            if (std::size_t(s) >= members.size() || members[std::size_t(s)] == noPart)
                return std::nullopt;
            return unpacked(members[std::size_t(s)]);
        }
        void add(const Part &p, int sign)
        {
            if (p.unread && (unread[p.category] += sign) == 0)
                unread.erase(p.category);
            needsReply += p.needsReply ? sign : 0;
        }
    };

    // The count of a mailbox no folder holds whole (starred, VIPs, labels),
    // carried across changes message by message like the ordered lists.
    // Copies sharing a Message-ID count once, as the list shows only the
    // first of them (pinned first, then newest, equal dates by the lesser id).
    // Members are slots of the table at `generation`, grouped by number, so
    // neither a count nor a change makes a string of any message.
    struct ListedCount {
        OrderKey key;
        quint64 generation = 0;
        struct Member {
            StoredMessages::Slot slot = 0;
            // Its copies: the Message-ID's number, `emptyMessageID`, or for
            // mail without one `-2 - slot` of the first message with its id.
            qint32 copies = 0;
            Date date;
            bool pinned = false;
            bool unread = false;
            bool shown = false;   // the copy its group shows: counted in the tally
        };
        static constexpr qint32 emptyMessageID = -1;
        std::vector<Member> members;   // ascending by slot
        qsizetype holes = 0;           // the table's when last followed (see OrderEntry)
        quint64 stamp = 0;             // the same, its stamp (0: not known)
        FolderTally tally;
        bool pending = false;   // brought along a change; its key follows the new revision
    };

    QHash<Mailbox, QList<MailMessage>> visible;
    QHash<Mailbox, QList<Conversation>> conversations;
    // A mailbox's visible messages each alone, as its list stands while its
    // first grouping is on a worker, with the visible list it was made of:
    // kept over the forgetting of the lists and patched where the messages
    // changed, not made anew for each look (a selection key at a million).
    struct Ungrouped {
        Mailbox mailbox;
        QList<MailMessage> visible;
        QList<Conversation> list;
    };
    std::optional<Ungrouped> ungrouped;
    QHash<Mailbox, OrderEntry> order;
    QHash<Mailbox, ListedCount> listed;
    std::optional<GroupingStamp> grouping;
    // The last list's grouping inputs (see MailStore::groupingInputsOf).
    std::shared_ptr<const GroupingInputs> groupingInputs;
    // The last ones read, kept across changes: the next are followed from them.
    std::shared_ptr<const GroupingInputs> groupingInputsBefore;
    QHash<Mailbox, SmartCounts> smartCounts;
    MessageChanges changes;   // not forgotten with the lists
    qint64 timesForgotten = 0;

    void forget()
    {
        ++timesForgotten;
        visible.clear();
        conversations.clear();
        groupingInputs.reset();
    }
};

// Whether a message in a folder of `role` is starred mail: flagged, and
// neither in spam nor in trash (the store's rule, and a worker's count's).
bool starredIn(const MailMessage &message, MailFolder::Role role);

// A listed count made afresh of the `candidates` (slots of `table`,
// ascending) that `belongs` takes, with `pins` (message keys) pinned; its
// key is the caller's. Reads only the table and what `belongs` reads, so a
// worker makes one for a table it made.
ListMemos::ListedCount countListed(const StoredMessages &table, const std::vector<StoredMessages::Slot> &candidates,
                                   const QSet<QString> &pins,
                                   const std::function<bool(const MailMessage &)> &belongs);

} // namespace qb
