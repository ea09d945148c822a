#pragma once

#include "mail/model/FetchAhead.h"
#include "mail/model/MailMessage.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

class QMutex;

namespace qb::storedindex {

using Slot = qint32;

// A run of slots in ascending order, read where an index keeps them; valid
// until the next change of the table. Reads as a const std::vector<Slot>,
// and becomes one where a caller asks for one.
class Slots {
public:
    using value_type = Slot;
    using const_iterator = const Slot *;
    using iterator = const Slot *;
    using size_type = std::size_t;

    Slots() = default;
    Slots(const Slot *data, std::size_t size) : m_data(data), m_size(size) {}
    Slots(const std::vector<Slot> &v) : m_data(v.data()), m_size(v.size()) {}

    const Slot *begin() const { return m_data; }
    const Slot *end() const { return m_data + m_size; }
    const Slot *cbegin() const { return begin(); }
    const Slot *cend() const { return end(); }
    const Slot *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    Slot operator[](std::size_t i) const { return m_data[i]; }
    Slot front() const { return m_data[0]; }
    Slot back() const { return m_data[m_size - 1]; }

    operator std::vector<Slot>() const { return std::vector<Slot>(begin(), end()); }

    friend bool operator==(const Slots &a, const Slots &b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator==(const Slots &a, const std::vector<Slot> &b) { return a == Slots(b); }

private:
    const Slot *m_data = nullptr;
    std::size_t m_size = 0;
};

// Slots in ascending order in 16 bytes: up to two inline (most keys have one
// member), more on the heap.
class SlotList {
public:
    SlotList() noexcept {}
    SlotList(const SlotList &other) { *this = other; }
    SlotList(SlotList &&other) noexcept { take(other); }
    SlotList &operator=(const SlotList &other)
    {
        if (this == &other)
            return *this;
        clear();
        if (other.m_cap) {
            m_heap = allocate(other.m_size);
            m_cap = other.m_size;
        }
        std::memcpy(data(), other.data(), sizeof(Slot) * other.m_size);
        m_size = other.m_size;
        return *this;
    }
    SlotList &operator=(SlotList &&other) noexcept
    {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~SlotList() { clear(); }

    Slots view() const { return Slots(data(), m_size); }
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    Slot front() const { return data()[0]; }

    void insert(Slot slot)
    {
        if (m_size == capacity())
            reallocate(std::max<quint32>(4, m_size * 2));
        Slot *d = data();
        if (m_size == 0 || d[m_size - 1] < slot) {
            d[m_size++] = slot;
            return;
        }
        Slot *at = std::lower_bound(d, d + m_size, slot);
        std::memmove(at + 1, at, sizeof(Slot) * std::size_t(d + m_size - at));
        *at = slot;
        ++m_size;
    }

    void erase(Slot slot)
    {
        Slot *d = data();
        Slot *at = std::lower_bound(d, d + m_size, slot);
        if (at == d + m_size || *at != slot)
            return;
        std::memmove(at, at + 1, sizeof(Slot) * std::size_t(d + m_size - at - 1));
        --m_size;
        if (m_cap && (m_size <= inlineRoom || m_size * 4 <= m_cap))
            reallocate(m_size);
    }

    // Gives back the room grown ahead.
    void squeeze()
    {
        if (m_cap && m_cap != m_size)
            reallocate(m_size);
    }

    void clear()
    {
        if (m_cap)
            std::free(m_heap);
        m_heap = nullptr;
        m_cap = m_size = 0;
    }

private:
    static constexpr quint32 inlineRoom = 2;

    static Slot *allocate(quint32 n)
    {
        auto *p = static_cast<Slot *>(std::malloc(sizeof(Slot) * n));
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    quint32 capacity() const { return m_cap ? m_cap : inlineRoom; }
    const Slot *data() const { return m_cap ? m_heap : m_inline; }
    Slot *data() { return m_cap ? m_heap : m_inline; }

    // To the room for `room` members: inline when they fit.
    void reallocate(quint32 room)
    {
        if (room <= inlineRoom) {
            if (!m_cap)
                return;
            Slot *old = m_heap;
            std::memcpy(m_inline, old, sizeof(Slot) * m_size);
            std::free(old);
            m_cap = 0;
            return;
        }
        Slot *fresh = allocate(room);
        std::memcpy(fresh, data(), sizeof(Slot) * m_size);
        if (m_cap)
            std::free(m_heap);
        m_heap = fresh;
        m_cap = room;
    }
    void take(SlotList &other) noexcept
    {
        std::memcpy(static_cast<void *>(this), &other, sizeof(SlotList));
        other.m_heap = nullptr;
        other.m_cap = other.m_size = 0;
    }

    union {
        Slot m_inline[inlineRoom] = {};
        Slot *m_heap;
    };
    quint32 m_size = 0;
    quint32 m_cap = 0;   // 0: the members lie inline
};

// Numbers (rows or keys) found by a key that is read where the number
// points, so the table holds no copy of any key: open addressing with linear
// probing, eight bytes a bucket, the key's hash kept beside each number. Any
// bucket count will do (a hash's home is its share of the range), so a table
// built whole is sized to what it holds.
class NumberHash {
public:
    static quint32 fold(std::size_t h) { return quint32(h ^ (quint64(h) >> 32)); }

    // The number whose key `equal` accepts, or -1.
    template<typename Equal>
    qint32 find(quint32 hash, Equal &&equal) const
    {
        if (m_buckets.empty())
            return -1;
        for (std::size_t i = home(hash);; i = next(i)) {
            const Bucket &b = m_buckets[i];
            if (b.number < 0)
                return -1;
            if (b.hash == hash && equal(b.number))
                return b.number;
        }
    }

    // Asks for the home bucket of `hash` ahead of a look-up.
    void prefetch(quint32 hash) const
    {
        if (!m_buckets.empty())
            __builtin_prefetch(&m_buckets[home(hash)]);
    }
    // The first number kept under `hash`, or -1: the one a look-up is most
    // likely to read its key at.
    qint32 firstWith(quint32 hash) const
    {
        if (m_buckets.empty())
            return -1;
        for (std::size_t i = home(hash);; i = next(i)) {
            const Bucket &b = m_buckets[i];
            if (b.number < 0 || b.hash == hash)
                return b.number;
        }
    }

    // `number` must not be held yet.
    void insert(quint32 hash, qint32 number)
    {
        if (std::size_t(m_size + 1) * 10 > m_buckets.size() * 7)
            rehash(std::max<std::size_t>(16, m_buckets.size() * 2));
        place(hash, number);
        ++m_size;
    }

    void remove(quint32 hash, qint32 number)
    {
        Bucket *b = bucketOf(hash, number);
        if (!b)
            return;
        const std::size_t n = m_buckets.size();
        std::size_t hole = std::size_t(b - m_buckets.data());
        // Backward shift: later members of the run move into the hole when
        // their home lies at or before it, so no marker is left behind.
        for (std::size_t i = next(hole);; i = next(i)) {
            Bucket &later = m_buckets[i];
            if (later.number < 0)
                break;
            const std::size_t h = home(later.hash);
            if ((i + n - h) % n >= (i + n - hole) % n) {
                m_buckets[hole] = later;
                hole = i;
            }
        }
        m_buckets[hole] = Bucket();
        --m_size;
    }

    qsizetype size() const { return m_size; }
    std::size_t bytes() const { return m_buckets.capacity() * sizeof(Bucket); }
    void reserve(qsizetype n)
    {
        const std::size_t want = roomFor(n);
        if (want > m_buckets.size())
            rehash(want);
    }
    // No more room than what is there needs.
    void squeeze()
    {
        const std::size_t want = roomFor(m_size);
        if (want < m_buckets.size())
            rehash(want);
    }
    void clear()
    {
        m_buckets.clear();
        m_buckets.shrink_to_fit();
        m_size = 0;
    }

private:
    struct Bucket {
        quint32 hash = 0;
        qint32 number = -1;
    };

    static std::size_t roomFor(qsizetype n) { return std::max<std::size_t>(16, std::size_t(n) * 10 / 7 + 1); }
    std::size_t home(quint32 hash) const { return std::size_t((quint64(hash) * m_buckets.size()) >> 32); }
    std::size_t next(std::size_t i) const { return i + 1 == m_buckets.size() ? 0 : i + 1; }
    Bucket *bucketOf(quint32 hash, qint32 number)
    {
        if (m_buckets.empty())
            return nullptr;
        for (std::size_t i = home(hash);; i = next(i)) {
            Bucket &b = m_buckets[i];
            if (b.number < 0)
                return nullptr;
            if (b.number == number)
                return &b;
        }
    }
    void place(quint32 hash, qint32 number)
    {
        std::size_t i = home(hash);
        while (m_buckets[i].number >= 0)
            i = next(i);
        m_buckets[i] = Bucket{hash, number};
    }
    void rehash(std::size_t room)
    {
        std::vector<Bucket> old = std::exchange(m_buckets, std::vector<Bucket>(room));
        for (const Bucket &b : old)
            if (b.number >= 0)
                place(b.hash, b.number);
    }

    std::vector<Bucket> m_buckets;
    qsizetype m_size = 0;
};

} // namespace qb::storedindex

namespace qb {

// How often an address appears in the From, To and Cc of stored mail, with
// its name and address as first met (the name: the first that was not empty).
struct Correspondent {
    QString name;
    QString address;
    qint64 count = 0;
};

// A normalised subject as the subject index holds it: a byte a character
// where every character fits in one (most subjects), else UTF-16. Compared
// and ordered by its characters, as the same text in UTF-16 would be.
class SubjectText {
public:
    SubjectText() = default;
    static SubjectText ofLatin1(const char *data, qsizetype size) { return SubjectText(data, size, true); }
    static SubjectText ofUtf16(const char16_t *data, qsizetype size) { return SubjectText(data, size, false); }

    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    QString toString() const
    {
        return m_latin1 ? QString(QLatin1String(static_cast<const char *>(m_data), m_size))
                        : QStringView(static_cast<const char16_t *>(m_data), m_size).toString();
    }
    // Appends the text's UTF-16 to `out`.
    void appendUtf16(std::vector<char16_t> &out) const
    {
        if (m_latin1) {
            const auto *from = static_cast<const unsigned char *>(m_data);
            out.insert(out.end(), from, from + m_size);
        } else {
            const auto *from = static_cast<const char16_t *>(m_data);
            out.insert(out.end(), from, from + m_size);
        }
    }
    // Calls `f` with the text as a QLatin1String or a QStringView.
    template<typename F>
    decltype(auto) visit(F &&f) const
    {
        if (m_latin1)
            return f(QLatin1String(static_cast<const char *>(m_data), m_size));
        return f(QStringView(static_cast<const char16_t *>(m_data), m_size));
    }
    bool contains(const SubjectText &needle) const
    {
        return visit([&](auto h) { return needle.visit([&](auto n) { return h.contains(n); }); });
    }
    friend bool operator==(const SubjectText &a, const SubjectText &b)
    {
        return a.m_size == b.m_size && a.visit([&](auto x) { return b.visit([&](auto y) { return x == y; }); });
    }
    friend bool operator==(const SubjectText &a, QStringView b)
    {
        return a.m_size == b.size() && a.visit([&](auto x) { return x == b; });
    }
    friend bool operator==(const SubjectText &a, const QString &b) { return a == QStringView(b); }
    friend bool operator<(const SubjectText &a, const SubjectText &b)
    {
        return a.visit([&](auto x) { return b.visit([&](auto y) { return x.compare(y) < 0; }); });
    }

private:
    SubjectText(const void *data, qsizetype size, bool latin1) : m_data(data), m_size(size), m_latin1(latin1) {}
    const void *m_data = nullptr;
    qsizetype m_size = 0;
    bool m_latin1 = true;
};

// Stored and unread messages of one folder.
struct FolderTally {
    qint64 total = 0;
    qint64 unread = 0;
    bool operator==(const FolderTally &) const = default;
};

// Every message the mail store holds, in stored order, with the indexes the
// store answers its questions from: by id, by folder, by Message-ID, by the
// Message-ID a message replies to, by sender, by subject and by star, plus
// the stored and unread tallies of every folder. Each change updates the
// indexes for the messages it touches only; nothing here walks all messages
// for one change.
//
// Messages live in members that ascend in the order they were added, so the
// slot order is the stored order. A removal leaves a hole; when holes pile
// up the table closes them in one pass (the members then change, which
// `generation` tells). Slots are for the moment: callers that keep one
// across a change check it against the id, or keep the id.
class StoredMessages {
public:
    using Slot = storedindex::Slot;
    // Slots in stored order, as an index keeps them.
    using Slots = storedindex::Slots;

    StoredMessages();
    ~StoredMessages();
    StoredMessages(const StoredMessages &) = delete;
    StoredMessages &operator=(const StoredMessages &) = delete;
    StoredMessages(StoredMessages &&) noexcept;
    StoredMessages &operator=(StoredMessages &&) noexcept;

    // A table of many messages at once, its indexes built side by side on
    // several threads (the restore at start). Callable on any thread.
    static StoredMessages loaded(std::vector<MailMessage> messages);
    // The same with each message's id hash worked out ahead (`idHashes[i]`
    // is idHashOf(messages[i].id())), as the restore has them already.
    static StoredMessages loaded(std::vector<MailMessage> messages, std::vector<quint32> idHashes);
    // Where each message's correspondents lie, for buildPeople.
    struct PeopleLeft;
    // How long each part of building a table whole took (wall ms; the
    // indexes are built side by side, so they overlap), when asked for.
    struct BuildTimes {
        double keys = 0;   // the keys not given ahead (normalised subjects, hashes)
        double links = 0;   // Message-ID and In-Reply-To, with the flagged
        double ids = 0;
        double subjects = 0;
        double folders = 0;
        double people = 0;   // senders and correspondents
    };
    // The same but for the sender and correspondent indexes, which
    // buildPeople(*left) makes before anything changes the table: beside
    // other work on it that reads neither (the restore decides and groups
    // its mail meanwhile).
    static StoredMessages loaded(std::vector<MailMessage> messages, std::vector<quint32> idHashes,
                                 std::shared_ptr<PeopleLeft> &left);
    void buildPeople(PeopleLeft &left, BuildTimes *times = nullptr);
    // One message's keys as `loaded` works them out, worked out ahead where
    // the message is at hand (the restore's readers, as they decode it):
    // its id's hash whole (as a listing's signature reads it), its links'
    // and subject's folded, its correspondents' count, and its normalised
    // subject, appended to `text` at `subjectAt`.
    struct AheadKey {
        size_t id = 0;
        quint32 messageID = 0, inReplyTo = 0, subject = 0, people = 0;
        quint32 subjectAt = 0, subjectLength = 0;
    };
    static AheadKey aheadKeyOf(const MailMessage &m, std::vector<char16_t> &text);
    // Such keys of the messages of a table from `from` on, each by message
    // (room for every message: those before `from` are worked out by
    // `loaded`; `people` has one more, message i's count at i + 1), the
    // subjects seen where `texts` holds them (kept until they are placed).
    struct AheadKeys {
        std::size_t from = 0;
        std::vector<quint32> messageIDs, inReplyTos, subjectHashes, people;
        std::vector<QStringView> subjects;
        std::vector<std::shared_ptr<const void>> texts;
        AheadKeys(std::size_t n, std::size_t from);
    };
    // As loaded(messages, idHashes, left), with the keys of the messages
    // from `ahead.from` on given.
    static StoredMessages loaded(std::vector<MailMessage> messages, std::vector<quint32> idHashes, AheadKeys ahead,
                                 std::shared_ptr<PeopleLeft> &left, BuildTimes *times = nullptr);
    // loaded(messages), timed.
    static StoredMessages loaded(std::vector<MailMessage> messages, BuildTimes &times);
    // The capacity a table loaded with `n` messages keeps: a vector handed
    // to `loaded` with this much is taken as it is, not moved into a larger one.
    static std::size_t roomFor(std::size_t n);
    // A message's Message-ID, In-Reply-To and subject as a table numbers
    // them (-1 for none): messages copied out with these are threaded apart
    // without normalising their subjects or hashing their links again.
    struct ThreadingKeys {
        int messageID = -1;
        int inReplyTo = -1;
        int subject = -1;
    };
    ThreadingKeys threadingKeysAt(Slot slot) const
    {
        return {m_midNumbers[std::size_t(slot)], m_irtNumbers[std::size_t(slot)], m_subjectNumbers[std::size_t(slot)]};
    }
    // A table for threading alone: only the Message-ID, In-Reply-To and
    // subject indexes are built (no id, folder, flag or people look-ups),
    // numbered from `keys[i]`, what the table the messages came from keys
    // `messages[i]` by, and with no look-up by text. A subject's text is
    // there only where a reply and the message it answers hold subjects
    // apart (subjectAt is empty elsewhere), and where given after
    // (normaliseSubjectsForThreading). Callable on any thread.
    static StoredMessages loadedForThreading(std::vector<MailMessage> messages, const std::vector<ThreadingKeys> &keys);
    // Such a table's messages handed back in their order, the table left
    // to be let go of: no handle is counted up or down on the way.
    // Gives such a table the texts of these subjects (by number) where it
    // has none yet, for threading to read them.
    void normaliseSubjectsForThreading(std::vector<int> subjects);
    std::vector<MailMessage> takeMessagesForThreading() &&
    {
        m_live = 0;
        return std::exchange(m_slots, {});
    }
    // What the id and link indexes key a text by, folded (idHashOf) or
    // whole (textHash): a hash of its Latin-1 bytes when every character is
    // Latin-1 (as a compact text holds such a text, so it is hashed where it
    // lies, with no wide copy), else of its UTF-16. A text and its compact
    // form hash alike.
    static quint32 idHashOf(const CompactText &id) { return idHash(id); }
    static size_t textHash(const CompactText &text);
    static size_t textHash(const QString &text);

    qsizetype size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }
    // One past the last slot; live members lie below it.
    Slot endSlot() const { return Slot(m_slots.size()); }
    bool isLive(Slot slot) const { return slot >= 0 && slot < endSlot() && !isHole(m_slots[std::size_t(slot)]); }
    const MailMessage &at(Slot slot) const { return m_slots[std::size_t(slot)]; }
    // The message's subject as conversations compare it (normalizedSubject);
    // valid until the next change of the table.
    SubjectText subjectAt(Slot slot) const { return m_subjectGroups.subjectOf(m_subjectNumbers[std::size_t(slot)]); }
    // Bumped whenever members were renumbered.
    quint64 generation() const { return m_generation; }
    // Changes with every change of a slot's message, and is never the same
    // for two tables: what follows the table asks which slots changed since
    // it last looked, rather than walking every slot.
    quint64 stamp() const { return m_stamp; }
    // Changes whenever an id stops being held (a message removed, or taken
    // under another id), and is never the same for two tables: what keeps
    // something per held id prunes it only after such a change.
    quint64 idLeftStamp() const { return m_idLeftStamp; }
    // Adds the slots changed since `stamp` (one this table gave, not long
    // ago), in the order they changed, some maybe more than once; false
    // when the table cannot tell (another table's stamp, or too long ago).
    bool changedSince(quint64 stamp, std::vector<Slot> &changed) const;

    // The first stored message with the id (several may share one).
    std::optional<Slot> slotOf(const QString &id) const;
    // A message's own id, looked up without a QString made of it.
    std::optional<Slot> slotOf(const CompactText &id) const;
    // What slotOf gives for each of `ids`, the memory of the ones after it
    // asked for while one is looked up (a thousand looked up one by one
    // each waited on memory at every step).
    std::vector<std::optional<Slot>> slotsOf(const QStringList &ids) const;
    // Whether no id is held at more than one slot: a slot then stands for
    // its id (a set of slots instead of a set of ids' texts).
    bool holdsEachIDOnce() const { return m_moreByID.isEmpty(); }
    // Whether `slot` is live and holds a message of `id` (the id compared,
    // no hash of it taken).
    bool holdsAt(Slot slot, const QString &id) const { return isLive(slot) && at(slot).id() == id; }
    // The slot of `id`: `had`, where it was found before, while that holds
    // it still; else looked up.
    std::optional<Slot> slotOf(const QString &id, Slot had) const
    {
        return holdsAt(had, id) ? std::optional<Slot>(had) : slotOf(id);
    }
    // Exactly what slotOf(id) gives: `had` when it holds the id and no
    // other slot does (slotOf gives the lowest of several), else looked up.
    std::optional<Slot> heldAt(const QString &id, Slot had) const
    {
        return holdsAt(had, id) && (m_moreByID.isEmpty() || !m_moreByID.contains(id)) ? std::optional<Slot>(had) : slotOf(id);
    }
    // Asks for what a look at each of `at`'s slots in turn reads (the
    // handle, the message, the id's text) while the look at `at[i]` is
    // made: a stage at a time, each stage a few looks after the one before,
    // so that each read finds the one before it at hand rather than each
    // look waiting on memory three times (a thousand slots all over a table
    // of a million).
    void fetchHeldAhead(const std::vector<Slot> &at, std::size_t i) const
    {
        constexpr std::size_t distance = 6;
        const auto slot = [&](std::size_t k) -> const MailMessage * {
            return k < at.size() && at[k] >= 0 && at[k] < endSlot() ? &m_slots[std::size_t(at[k])] : nullptr;
        };
        if (const MailMessage *m = slot(i + 3 * distance))
            fetchAhead(m);
        if (const MailMessage *m = slot(i + 2 * distance))
            fetchAhead(&m->fields());
        if (const MailMessage *m = slot(i + distance))
            fetchAhead(m->id().storage());
    }
    const MailMessage *find(const QString &id) const;
    // What find(id) gives, looked for at `hint` first (a slot it was found
    // at before); `hint` then holds its slot, or -1 when it is not stored.
    const MailMessage *find(const QString &id, Slot &hint) const
    {
        const std::optional<Slot> s = heldAt(id, hint);
        hint = s.value_or(-1);
        return s ? &at(*s) : nullptr;
    }
    const MailMessage *find(const CompactText &id) const;
    bool contains(const QString &id) const { return slotOf(id).has_value(); }
    bool contains(const CompactText &id) const { return slotOf(id).has_value(); }

    template<typename F>
    void forEach(F &&visit) const
    {
        for (Slot s = 0; s < endSlot(); ++s)
            if (!isHole(m_slots[std::size_t(s)]))
                visit(s, m_slots[std::size_t(s)]);
    }
    // Every message in stored order (a copy of the list, not of the messages).
    QList<MailMessage> all() const;

    Slot append(MailMessage message);
    void reserve(qsizetype count);
    bool remove(Slot slot);
    // Removes the messages in the slots, which keep their meaning until the
    // last is gone (one by one, a removal may renumber the rest); returns
    // how many went.
    qsizetype removeSlots(const std::vector<Slot> &taken);
    // Removes every message whose id is in `ids`; returns how many went.
    qsizetype removeIDs(const QSet<QString> &ids);
    // Puts `message` in the slot's place (also under another id).
    // `idText`: the text of the message's id, when the caller holds it (none is made again).
    void replace(Slot slot, MailMessage message, const QString *idText = nullptr);
    // Changes the message in place (copy-on-write).
    template<typename F>
    void update(Slot slot, F &&change, const QString *idText = nullptr)
    {
        MailMessage m = at(slot);
        m.update(std::forward<F>(change));
        replace(slot, std::move(m), idText);
    }
    // Room in the change journal for `n` more messages: a change of a
    // thousand grew its sets step by step.
    void expectChanges(qsizetype n)
    {
        if (m_journal.whole)
            return;
        m_journal.ids.reserve(m_journal.ids.size() + n);
        m_journal.placedAt.reserve(m_journal.placedAt.size() + n);
    }
    void clear();

    // ---- indexes ----
    // The folder's members in stored order.
    const std::vector<Slot> &inFolder(const QString &folderID) const;
    FolderTally tally(const QString &folderID) const;
    // Bumped whenever a message enters or leaves the folder.
    quint64 folderRevision(const QString &folderID) const;
    QList<QString> folderIDs() const { return m_folders.keys(); }
    // Slots in stored order; valid until the next change of the table.
    Slots withMessageID(const QString &messageID) const;
    Slots replyingTo(const QString &messageID) const;
    // The same for a message's own link, with no text made for it.
    Slots withMessageID(const CompactText &messageID) const;
    Slots replyingTo(const CompactText &messageID) const;
    Slots fromSender(const QString &lowerCasedAddress) const;
    // Messages of one account with the same normalised subject; empty
    // subjects are not indexed.
    Slots withSubject(const QString &accountID, QStringView normalizedSubject) const;
    Slots withSubject(const QString &accountID, const QString &normalizedSubject) const
    {
        return withSubject(accountID, QStringView(normalizedSubject));
    }
    Slots withSubject(const QString &accountID, const SubjectText &normalizedSubject) const
    {
        return withSubject(accountID, normalizedSubject.toString());
    }
    // The same links by number, for work that follows many of them (threads):
    // every Message-ID (also one named by an In-Reply-To) and every subject of
    // an account has a number while a stored message uses it; -1 for none.
    int messageIDNumberAt(Slot slot) const { return m_midNumbers[std::size_t(slot)]; }
    int inReplyToNumberAt(Slot slot) const { return m_irtNumbers[std::size_t(slot)]; }
    int subjectNumberAt(Slot slot) const { return m_subjectNumbers[std::size_t(slot)]; }
    // Asks for a slot's handle and link numbers ahead of reading them: a walk
    // over links reads slots all over the table, each one waiting on memory.
    void fetchLinksAhead(Slot slot) const
    {
        fetchAhead(&m_slots[std::size_t(slot)]);
        fetchAhead(&m_midNumbers[std::size_t(slot)]);
        fetchAhead(&m_irtNumbers[std::size_t(slot)]);
        fetchAhead(&m_subjectNumbers[std::size_t(slot)]);
    }
    // The next stage of the same: the entries a slot's link numbers name,
    // once fetchLinksAhead brought the numbers in.
    void fetchLinkEntriesAhead(Slot slot) const
    {
        m_links.fetchAhead(m_irtNumbers[std::size_t(slot)]);
        m_links.fetchAhead(m_midNumbers[std::size_t(slot)]);
        m_subjectGroups.fetchAhead(m_subjectNumbers[std::size_t(slot)]);
    }
    // Of these, the holders of the slot's own Message-ID only.
    void fetchHoldersAhead(Slot slot) const { m_links.fetchAhead(m_midNumbers[std::size_t(slot)]); }
    Slots holdersOf(int messageIDNumber) const { return m_links.get(messageIDNumber, 0); }
    Slots repliersTo(int messageIDNumber) const { return m_links.get(messageIDNumber, 1); }
    Slots subjectGroup(int subjectNumber) const { return m_subjectGroups.get(subjectNumber); }
    const QSet<Slot> &flagged() const { return m_flagged; }
    qint64 unreadCount() const { return m_unread; }
    // Keyed by the lower-cased address.
    const QHash<QString, Correspondent> &correspondents() const { return m_correspondents; }

    // ---- the change journal ----
    // The ids added, changed or removed since the journal was last taken, so
    // that indexes kept outside follow a change at the cost of the messages
    // it touched. A table built or emptied whole reads as `whole`.
    struct Journal {
        QSet<QString> ids;
        bool whole = false;
        // The slot each id was last put in (none for a removal): a hint for
        // heldAt, so that following a thousand changes looks none of them
        // up in the whole table again.
        QHash<QString, Slot> placedAt = {};
        bool isEmpty() const { return ids.isEmpty() && !whole; }
    };
    Journal takeJournal() { return std::exchange(m_journal, Journal{}); }
    const Journal &journal() const { return m_journal; }
    // What slotOf gives for each of a journal's ids (taken from this table
    // since its last renumbering), each id once with its text as the journal
    // holds it: looked for where the change put each, in the order of those
    // slots, the reads of the ones after it asked for (in the journal's
    // order, a hash's, a thousand put back were read all over a table of a
    // million), the ids it put nowhere (removed) last.
    struct Followed {
        std::optional<Slot> slot;
        const QString *id = nullptr;
    };
    std::vector<Followed> slotsOfJournal(const Journal &journal) const;

private:
    // Key -> members in ascending order; adding and removing one slot costs a
    // binary search, however many messages share the key (one sender's mail).
    class SlotIndex {
    public:
        void add(const QString &key, Slot slot);
        void remove(const QString &key, Slot slot);
        Slots get(const QString &key) const;
        void reserve(qsizetype n) { m_map.reserve(n); }
        void clear() { m_map.clear(); }
        void squeeze();
        // Takes in the keys of a share built apart, none of them held here yet.
        void takeShare(QHash<QString, storedindex::SlotList> &&share);

    private:
        QHash<QString, storedindex::SlotList> m_map;
    };

    // Message-IDs numbered while a stored message names one, each with its
    // holders and its repliers. A number's key is read from its first
    // member, so the text is never held here.
    class LinkIndex {
    public:
        // `Key`: a QString or a CompactText (messages hold their links compact).
        template<typename Key>
        int number(const StoredMessages &table, const Key &messageID) const;
        int acquire(const StoredMessages &table, const CompactText &messageID)
        {
            return acquire(table, messageID, idHash(messageID));
        }
        // `hash`: idHash(messageID), worked out ahead.
        int acquire(const StoredMessages &table, const CompactText &messageID, quint32 hash);
        void add(int number, int list, Slot slot);
        // The next number, with no key to find it by (a table threaded apart).
        int addedApart()
        {
            m_entries.emplace_back();
            return int(m_entries.size()) - 1;
        }
        void reserveApart(std::size_t n) { m_entries.reserve(n); }
        // Numbers the Message-IDs and In-Reply-Tos of a table built whole
        // into an empty index as acquire and add would slot by slot (a
        // slot's Message-ID before its In-Reply-To), the keys told apart on
        // several threads, a share of the hashes each: `hashes` by slot, the
        // numbers into `numbers`, -1 where a slot has no such key.
        void buildWhole(const StoredMessages &table, const std::array<const std::vector<quint32> *, 2> &hashes,
                        const std::array<std::vector<int> *, 2> &numbers);
        bool isEmpty() const { return m_entries.empty(); }
        // `messageID`: the key the slot was added under.
        void remove(int number, int list, Slot slot, const CompactText &messageID);
        Slots get(int number, int list) const
        {
            if (number < 0)
                return Slots();
            const Entry &e = m_entries[std::size_t(number)];
            if (e.holder <= spilledMark)
                return m_spilled[spilledAt(e)][std::size_t(list)].view();
            const Slot &one = list == 0 ? e.holder : e.replier;
            return one >= 0 ? Slots(&one, 1) : Slots();
        }
        void fetchAhead(int number) const
        {
            if (number >= 0)
                qb::fetchAhead(&m_entries[std::size_t(number)]);
        }
        void reserve(qsizetype n) { m_hash.reserve(n); }
        void clear();
        void squeeze();

    private:
        // Most Message-IDs have one holder and at most one replier: both lie
        // in the entry. One with more keeps its lists aside, the holder then
        // telling where (spilledMark and below).
        struct Entry {
            Slot holder = -1;
            Slot replier = -1;
        };
        static constexpr Slot spilledMark = -2;
        static std::size_t spilledAt(const Entry &e) { return std::size_t(spilledMark - e.holder); }
        template<typename Key>
        bool holds(const StoredMessages &table, int number, const Key &messageID) const;
        storedindex::NumberHash m_hash;
        std::vector<Entry> m_entries;
        std::vector<int> m_free;
        std::vector<std::array<storedindex::SlotList, 2>> m_spilled;   // holders, repliers
        std::vector<std::size_t> m_freeSpilled;
    };

    // (account, normalised subject) numbered while in use, with its members.
    // The account is read from the first member; the subject text is kept
    // once, shared with every member's subjectAt, in one run of text for
    // all of them (an allocation each cost more than the text itself).
    class SubjectIndex {
    public:
        int number(const StoredMessages &table, const QString &accountID, QStringView subject) const
        {
            return number(table, accountID, subject, hashOf(accountID, subject));
        }
        int acquire(const StoredMessages &table, const QString &accountID, QStringView subject)
        {
            return acquire(table, accountID, subject, hashOf(accountID, subject));
        }
        // `hash`: hashOf(accountID, subject), worked out ahead.
        int number(const StoredMessages &table, const QString &accountID, QStringView subject, quint32 hash) const;
        int acquire(const StoredMessages &table, const QString &accountID, QStringView subject, quint32 hash);
        // The same while a table is built whole, `accountID` a message's own
        // (a kept text: one for each account for the process): `accounts`
        // keeps each number's account as its first member holds it, so that
        // a match is told without reading that member (a miss in memory).
        int acquire(const StoredMessages &table, const QString &accountID, QStringView subject, quint32 hash,
                    std::vector<const QString *> &accounts);
        static quint32 hashOf(const QString &accountID, QStringView subject);
        // Numbers the subjects of a table built whole into an empty index as
        // acquire and add would slot by slot (a new number for each key in
        // slot order), the keys told apart on several threads, a share of
        // the hashes each: `subjects` and `hashes` by slot, `numbers` the
        // slots' numbers, -1 where a slot has no subject.
        void buildWhole(const StoredMessages &table, const std::vector<QStringView> &subjects,
                        const std::vector<quint32> &hashes, std::vector<int> &numbers);
        bool isEmpty() const { return m_entries.empty(); }
        void add(int number, Slot slot) { m_entries[std::size_t(number)].members.insert(slot); }
        // The next number, with no key to find it by and no text until
        // `textApart` gives it one (a table threaded apart).
        int addedApart()
        {
            m_entries.emplace_back();
            return int(m_entries.size()) - 1;
        }
        void textApart(int number, QStringView subject) { append(m_text, subject, m_entries[std::size_t(number)]); }
        bool hasText(int number) const { return m_entries[std::size_t(number)].length != 0; }
        void reserveApart(std::size_t subjects) { m_entries.reserve(subjects); }
        void reserveTextApart(std::size_t characters) { m_text.reserve(characters); }
        void remove(const StoredMessages &table, int number, Slot slot);
        Slots get(int number) const { return number < 0 ? Slots() : m_entries[std::size_t(number)].members.view(); }
        void fetchAhead(int number) const
        {
            if (number >= 0)
                qb::fetchAhead(&m_entries[std::size_t(number)]);
        }
        SubjectText subjectOf(int number) const
        {
            if (number < 0)
                return SubjectText();
            const Entry &e = m_entries[std::size_t(number)];
            const char *at = m_text.data() + e.at;
            return e.length & utf16Bit
                ? SubjectText::ofUtf16(reinterpret_cast<const char16_t *>(at), qsizetype(e.length & ~utf16Bit))
                : SubjectText::ofLatin1(at, qsizetype(e.length));
        }
        void reserve(qsizetype n) { m_hash.reserve(n); }
        void clear();
        void squeeze();

    private:
        // The length's top bit: the text is UTF-16 (at an even byte), else a byte a character.
        static constexpr quint32 utf16Bit = 0x80000000u;
        struct Entry {
            quint32 at = 0;       // in m_text, in bytes
            quint32 length = 0;   // in characters, with utf16Bit
            storedindex::SlotList members;
        };
        // Writes the subjects in use into a fresh run, leaving out those let go of.
        void compactText();
        // A new number for the subject.
        int added(QStringView subject, quint32 hash);
        // The subject appended to `text` as the index keeps it; its entry's place and length.
        static void append(std::vector<char> &text, QStringView subject, Entry &e);
        static std::size_t bytesOf(const Entry &e) { return e.length & utf16Bit ? 2 * (e.length & ~utf16Bit) : e.length; }
        storedindex::NumberHash m_hash;
        std::vector<Entry> m_entries;
        std::vector<int> m_free;
        std::vector<char> m_text;
        std::size_t m_unused = 0;   // bytes of m_text no entry uses
    };

    // A large folder's members are not edited in the middle one message at
    // a time (each moving the tail): the edits wait in `pending` and are
    // merged in one pass when the members are next read, so that a change
    // of many messages costs the folder's size once.
    struct FolderEntry {
        mutable std::vector<Slot> members;   // ascending, once `pending` is applied
        // Slots that entered, or left (as ~slot), in the order they did.
        mutable std::vector<Slot> pending;
        FolderTally tally;
        quint64 revision = 0;
        void apply() const;
    };

    // Each index in its own step, so that a bulk load can build them apart.
    void indexID(Slot slot, const MailMessage &m);
    void indexID(Slot slot, const MailMessage &m, quint32 hash);
    void unindexID(Slot slot, const MailMessage &m);
    void indexFolder(Slot slot, const MailMessage &m);
    void indexFolderIn(FolderEntry &folder, Slot slot, const MailMessage &m);
    void unindexFolder(Slot slot, const MailMessage &m);
    void indexLinks(Slot slot, const MailMessage &m);
    void unindexLinks(Slot slot, const MailMessage &m);
    void indexSender(Slot slot, const MailMessage &m);
    void unindexSender(Slot slot, const MailMessage &m);
    void indexSubject(Slot slot, const MailMessage &m, QStringView subject);
    void unindexSubject(Slot slot, const MailMessage &m);
    void indexPeople(Slot slot, const MailMessage &m);
    void unindexPeople(Slot slot, const MailMessage &m);
    void index(Slot slot, const MailMessage &m, const QString &subject);
    void unindex(Slot slot, const MailMessage &m);
    // What a table built whole works out for every slot on several threads
    // before its indexes are built (the keys' hashes, the normalised
    // subjects), so that what each index does alone is little more than
    // placing its members.
    struct BulkKeys;
    // The slots' normalised subjects, seen in runs of text made for them.
    struct BulkSubjects;
    // The slots' subjects normalised, their keys hashed: work spread over the threads.
    // `idHashes`: each slot's idHash when worked out ahead, else empty.
    BulkKeys bulkKeys(BulkSubjects subjects, std::vector<quint32> idHashes = {}) const;
    // Then where each slot's correspondents lie and the share of each
    // (`keys.peopleAt[s + 1]` holds slot s's count).
    void placePeople(BulkKeys &keys) const;
    // Without `people` the sender and correspondent indexes are left to buildPeople.
    void buildIndexes(BulkKeys keys, bool people = true, BuildTimes *times = nullptr);
    // The jobs that put the slots' correspondents into `shares` (their
    // lists by key), and then those shares into the indexes.
    template<typename Shares, typename Jobs>
    void addPeopleJobs(const BulkKeys &keys, Shares &shares, Jobs &jobs) const;
    template<typename Shares>
    void takePeople(Shares &shares);
    static quint32 idHash(const QString &id) { return storedindex::NumberHash::fold(textHash(id)); }
    static quint32 idHash(const CompactText &id) { return storedindex::NumberHash::fold(textHash(id)); }
    // Takes a live slot's message out of every index and leaves the slot empty.
    void emptySlot(Slot slot);
    void compactIfNeeded();

    // A removed message's slot holds the table's hole, one empty message
    // shared by every such slot: a slot is one pointer, with no flag beside it.
    bool isHole(const MailMessage &m) const { return m.sharesStorageWith(m_hole); }

    static quint64 nextStamp();
    // A slot's message changed: a new stamp, and the slot in the recent changes.
    void stampChange(Slot slot);
    // The recent changes start again here (the members renumbered or built).
    void restartChanges();

    MailMessage m_hole{MailMessageFields(QString(), QString())};
    std::vector<MailMessage> m_slots;
    quint64 m_stamp = nextStamp();
    // The changes since the stamp `m_changesFrom`, oldest first.
    struct StampedChange {
        quint64 stamp;
        Slot slot;
    };
    std::vector<StampedChange> m_changes;
    quint64 m_changesFrom = m_stamp;
    quint64 m_idLeftStamp = nextStamp();
    // Readers on several threads may apply a folder's pending edits at once.
    std::unique_ptr<QMutex> m_applying;
    qsizetype m_live = 0;
    quint64 m_generation = 0;
    qint64 m_unread = 0;

    // First slot of each id, the id read from the slot: the table holds no
    // copy of any id.
    storedindex::NumberHash m_byID;
    QMultiHash<QString, Slot> m_moreByID;   // further members of an id held twice (rare)
    QHash<QString, FolderEntry> m_folders;
    LinkIndex m_links;
    SubjectIndex m_subjectGroups;
    std::vector<int> m_midNumbers;
    std::vector<int> m_irtNumbers;
    std::vector<int> m_subjectNumbers;
    SlotIndex m_bySender;
    QSet<Slot> m_flagged;
    QHash<QString, Correspondent> m_correspondents;
    quint64 m_revisionCounter = 0;
    Journal m_journal{{}, true};
    void note(const QString &id)
    {
        if (!m_journal.whole)
            m_journal.ids.insert(id);
    }
    // A text of the id is made only when the journal keeps ids.
    void note(const CompactText &id)
    {
        if (!m_journal.whole)
            m_journal.ids.insert(id.text());
    }
    // The id as put in `slot` now (`given`: its text, when held already).
    void notePlaced(const CompactText &id, Slot slot, const QString *given = nullptr)
    {
        if (m_journal.whole)
            return;
        const QString text = given && id == *given ? *given : id.text();
        m_journal.ids.insert(text);
        m_journal.placedAt.insert(text, slot);
    }
};

} // namespace qb
