#include "mail/store/StoredMessages.h"

#include "mail/model/ByStorage.h"
#include "mail/store/ConversationThreads.h"
#include "mail/store/RestoreSteps.h"
#include "mail/text/ConversationSubject.h"
#include "platform/base/WorkPools.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <sys/mman.h>

namespace qb {

namespace {

// An address lower-cased as QString::toLower does it. Addresses are mostly
// ASCII and lower-case already: those are handed back as they are (shared),
// without the case tables, as every correspondent of every message is
// lower-cased when the table is built whole.
QString lowerCased(const QString &address)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(address.constData());
    const char16_t *const end = p + address.size();
    for (; p < end; ++p) {
        if (*p >= 0x80)
            return address.toLower();
        if (*p >= 'A' && *p <= 'Z')
            break;
    }
    if (p == end)
        return address;
    QString out = address;
    char16_t *to = reinterpret_cast<char16_t *>(out.data()) + (p - reinterpret_cast<const char16_t *>(address.constData()));
    for (; p < end; ++p, ++to) {
        if (*p >= 0x80)
            return address.toLower();
        if (*p >= 'A' && *p <= 'Z')
            *to = char16_t(*p + ('a' - 'A'));
    }
    return out;
}

QString senderKey(const MailMessage &m) { return lowerCased(m->from->email); }

bool isLowerCasedAscii(const QString &address)
{
    for (const QChar c : address)
        if (c.unicode() >= 0x80 || (c.unicode() >= 'A' && c.unicode() <= 'Z'))
            return false;
    return true;
}

// `use` gets the address lower-cased: the address itself where it is so
// already, not a copy. A build's threads meet the few texts every message
// names (the user's own address) millions of times, and each copy would
// count its shares on one line of memory they all write.
template<typename Use>
decltype(auto) withLowerCased(const QString &address, Use &&use)
{
    if (isLowerCasedAscii(address))
        return use(address);
    return use(lowerCased(address));
}

// A stored subject normalised from where it lies, written at the end of
// `out`: a subject of Latin-1 characters is widened into a buffer kept per
// thread rather than made into a text of its own first.
void appendNormalizedSubjectOf(const CompactText &subject, std::vector<char16_t> &out)
{
    if (!subject.isLatin1()) {
        appendNormalizedSubject(subject.text(), out);
        return;
    }
    thread_local QVarLengthArray<char16_t, 256> wide;
    const QAnyStringView latin1 = subject.view();
    const auto *bytes = static_cast<const uchar *>(latin1.data());
    wide.resize(latin1.size());
    std::copy(bytes, bytes + latin1.size(), wide.begin());
    appendNormalizedSubject(QStringView(wide.data(), wide.size()), out);
}

// The same code units: what the indexes keep is then the same.
bool sameAddress(const MailAddress &a, const MailAddress &b) { return a.email == b.email && a.name == b.name; }

// Room a table built whole keeps for what comes after: sized exactly, the
// first message appended would grow every table-sized list and hash at once.
// Small tables (a conversation threaded on its own) grow cheaply and keep none.
std::size_t roomAfter(std::size_t n) { return n / 16; }

// Room for what the vector holds and roomAfter it, without more grown ahead.
template<typename V>
void fitWithRoom(V &v)
{
    const std::size_t want = v.size() + roomAfter(v.size());
    if (v.capacity() >= want && v.capacity() <= want + want / 4)
        return;
    V fresh;
    fresh.reserve(want);
    std::move(v.begin(), v.end(), std::back_inserter(fresh));
    v = std::move(fresh);
}

// The same for a number hash, whose buckets hold eight bytes each.
void fitWithRoom(storedindex::NumberHash &hash)
{
    const auto want = qsizetype(std::size_t(hash.size()) + roomAfter(std::size_t(hash.size())));
    if (hash.bytes() > (std::size_t(want) * 10 / 7 + 1) * 8 * 5 / 4)
        hash.squeeze();
    hash.reserve(want);
}

bool sameAddresses(const QList<MailAddress> &a, const QList<MailAddress> &b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameAddress(a[i], b[i]))
            return false;
    return true;
}

template<typename F>
void forEachCorrespondent(const MailMessage &m, F &&visit)
{
    visit(m->from);
    for (const MailAddress &a : m->to)
        visit(a);
    for (const MailAddress &a : m->cc)
        visit(a);
}

// Folders up to this size take each edit at once: moving their tail costs
// less than a merge would.
constexpr std::size_t editedAtOnce = 1024;
// Up to this many waiting edits are applied one by one, more in one merge.
constexpr std::size_t appliedOneByOne = 16;

} // namespace

StoredMessages::StoredMessages() : m_applying(std::make_unique<QMutex>()) {}

quint64 StoredMessages::nextStamp()
{
    static std::atomic<quint64> stamps{0};
    return ++stamps;
}

void StoredMessages::stampChange(Slot slot)
{
    m_stamp = nextStamp();
    m_changes.push_back({m_stamp, slot});
    // The oldest half let go of past a bound: one that looked that long ago walks every slot.
    if (constexpr std::size_t most = 1 << 16; m_changes.size() > most) {
        m_changesFrom = m_changes[most / 2 - 1].stamp;
        m_changes.erase(m_changes.begin(), m_changes.begin() + std::ptrdiff_t(most / 2));
    }
}

void StoredMessages::restartChanges()
{
    m_stamp = nextStamp();
    m_changes.clear();
    m_changesFrom = m_stamp;
}

bool StoredMessages::changedSince(quint64 stamp, std::vector<Slot> &changed) const
{
    if (stamp == m_stamp)
        return true;
    std::size_t from = 0;
    if (stamp != m_changesFrom) {
        // Stamps only grow: a stamp this table gave lies in its changes.
        const auto at = std::lower_bound(m_changes.begin(), m_changes.end(), stamp,
                                         [](const StampedChange &c, quint64 s) { return c.stamp < s; });
        if (at == m_changes.end() || at->stamp != stamp)
            return false;
        from = std::size_t(at - m_changes.begin()) + 1;
    }
    for (std::size_t i = from; i < m_changes.size(); ++i)
        changed.push_back(m_changes[i].slot);
    return true;
}

StoredMessages::~StoredMessages() = default;
StoredMessages::StoredMessages(StoredMessages &&) noexcept = default;
StoredMessages &StoredMessages::operator=(StoredMessages &&) noexcept = default;

// ---- folder members ----

void StoredMessages::FolderEntry::apply() const
{
    if (pending.empty())
        return;
    const auto slotOf = [](Slot edit) { return edit < 0 ? ~edit : edit; };
    if (pending.size() <= appliedOneByOne) {
        for (const Slot edit : pending) {
            const Slot slot = slotOf(edit);
            const auto at = std::lower_bound(members.begin(), members.end(), slot);
            const bool held = at != members.end() && *at == slot;
            if (edit >= 0 && !held)
                members.insert(at, slot);
            else if (edit < 0 && held)
                members.erase(at);
        }
        pending.clear();
        return;
    }
    // By slot, each slot's edits in the order made: its last edit tells
    // whether it stays.
    std::stable_sort(pending.begin(), pending.end(), [&](Slot a, Slot b) { return slotOf(a) < slotOf(b); });
    std::vector<Slot> merged;
    merged.reserve(members.size() + pending.size());
    auto m = members.begin();
    for (auto p = pending.begin(); p != pending.end();) {
        const Slot slot = slotOf(*p);
        while (p + 1 != pending.end() && slotOf(p[1]) == slot)
            ++p;
        const bool stays = *p >= 0;
        ++p;
        while (m != members.end() && *m < slot)
            merged.push_back(*m++);
        if (m != members.end() && *m == slot)
            ++m;
        if (stays)
            merged.push_back(slot);
    }
    merged.insert(merged.end(), m, members.end());
    members = std::move(merged);
    pending.clear();
    pending.shrink_to_fit();
}

// ---- slot indexes ----

void StoredMessages::SlotIndex::add(const QString &key, Slot slot) { m_map[key].insert(slot); }

void StoredMessages::SlotIndex::remove(const QString &key, Slot slot)
{
    auto it = m_map.find(key);
    if (it == m_map.end())
        return;
    it->erase(slot);
    if (it->empty())
        m_map.erase(it);
}

StoredMessages::Slots StoredMessages::SlotIndex::get(const QString &key) const
{
    auto it = m_map.constFind(key);
    return it == m_map.constEnd() ? Slots() : it->view();
}

void StoredMessages::SlotIndex::takeShare(QHash<QString, storedindex::SlotList> &&share)
{
    for (auto it = share.begin(); it != share.end(); ++it)
        m_map.emplace(it.key(), std::move(it.value()));
    share.clear();
}

void StoredMessages::SlotIndex::squeeze()
{
    for (auto &list : m_map)
        list.squeeze();
}

template<typename Key>
bool StoredMessages::LinkIndex::holds(const StoredMessages &table, int number, const Key &messageID) const
{
    if (const Slots holders = get(number, 0); !holders.empty())
        return *table.at(holders.front())->messageID == messageID;
    return *table.at(get(number, 1).front())->inReplyTo == messageID;
}

template<typename Key>
int StoredMessages::LinkIndex::number(const StoredMessages &table, const Key &messageID) const
{
    return m_hash.find(idHash(messageID), [&](int n) { return holds(table, n, messageID); });
}

int StoredMessages::LinkIndex::acquire(const StoredMessages &table, const CompactText &messageID, quint32 hash)
{
    if (const int found = m_hash.find(hash, [&](int n) { return holds(table, n, messageID); }); found >= 0)
        return found;
    int n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
    } else {
        n = int(m_entries.size());
        m_entries.emplace_back();
    }
    m_hash.insert(hash, n);
    return n;
}

void StoredMessages::LinkIndex::remove(int number, int list, Slot slot, const CompactText &messageID)
{
    if (number < 0)
        return;
    Entry &e = m_entries[std::size_t(number)];
    if (e.holder <= spilledMark) {
        const std::size_t at = spilledAt(e);
        auto &lists = m_spilled[at];
        lists[std::size_t(list)].erase(slot);
        // Back into the entry once both fit.
        if (lists[0].size() <= 1 && lists[1].size() <= 1) {
            e.holder = lists[0].empty() ? -1 : lists[0].front();
            e.replier = lists[1].empty() ? -1 : lists[1].front();
            lists[0].clear();
            lists[1].clear();
            m_freeSpilled.push_back(at);
        }
    } else {
        Slot &one = list == 0 ? e.holder : e.replier;
        if (one == slot)
            one = -1;
    }
    if (e.holder == -1 && e.replier == -1) {
        m_hash.remove(idHash(messageID), number);
        m_free.push_back(number);
    }
}

void StoredMessages::LinkIndex::add(int number, int list, Slot slot)
{
    Entry &e = m_entries[std::size_t(number)];
    if (e.holder <= spilledMark) {
        m_spilled[spilledAt(e)][std::size_t(list)].insert(slot);
        return;
    }
    Slot &one = list == 0 ? e.holder : e.replier;
    if (one == -1) {
        one = slot;
        return;
    }
    std::size_t at;
    if (!m_freeSpilled.empty()) {
        at = m_freeSpilled.back();
        m_freeSpilled.pop_back();
    } else {
        at = m_spilled.size();
        m_spilled.emplace_back();
    }
    auto &lists = m_spilled[at];
    if (e.holder >= 0)
        lists[0].insert(e.holder);
    if (e.replier >= 0)
        lists[1].insert(e.replier);
    lists[std::size_t(list)].insert(slot);
    e.holder = spilledMark - Slot(at);
    e.replier = -1;
}

namespace {

// A whole build's keys in shares by their hash's low bits (a number hash
// finds a key's home by the high ones): each share's keys are told apart on
// a thread of their own.
constexpr std::size_t hashShares = 16;

// The items of a whole build by slice and share. They lie in one mapping
// apart from the heap, handed back whole, in a window for each slice's
// share as large as the slice could fill, of which only what is written
// becomes resident. A vector mapped for each (up to a thousand at a million
// messages) took the process's memory map lock for each mapping and its
// release, and every thread's page faults waited on it meanwhile.
template<typename Item>
class ByShare {
public:
    // One slice's items of one share, in slot order.
    struct Run {
        Item *at = nullptr;
        std::size_t count = 0;
        void push_back(const Item &item) { at[count++] = item; }
        std::size_t size() const { return count; }
        const Item *begin() const { return at; }
        const Item *end() const { return at + count; }
    };
    using Slice = std::array<Run, hashShares>;

    // `sliceCount` slices of up to `perSlice` items each.
    ByShare(std::size_t sliceCount, std::size_t perSlice)
        : m_slices(sliceCount), m_bytes(std::max<std::size_t>(1, sliceCount * hashShares * perSlice) * sizeof(Item))
    {
        void *p = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_items = static_cast<Item *>(p);
        for (std::size_t k = 0; k < sliceCount; ++k)
            for (std::size_t share = 0; share < hashShares; ++share)
                m_slices[k][share].at = m_items + (k * hashShares + share) * perSlice;
    }
    ByShare(const ByShare &) = delete;
    ByShare &operator=(const ByShare &) = delete;
    ~ByShare() { munmap(m_items, m_bytes); }

    Slice &operator[](std::size_t k) { return m_slices[k]; }
    auto begin() const { return m_slices.cbegin(); }
    auto end() const { return m_slices.cend(); }

private:
    std::vector<Slice> m_slices;
    std::size_t m_bytes;
    Item *m_items = nullptr;
};

// The n slots in slices side by side: `put(slot, mine)` puts the slot's
// items (at most `perSlot` of them) into its slice's shares, so each share
// holds them in slot order.
template<typename Item, std::size_t perSlot, typename Put>
std::unique_ptr<ByShare<Item>> sharedOut(std::size_t n, Put &&put)
{
    const std::size_t sliceCount = std::clamp<std::size_t>(n / 8192, 1, 64);
    const std::size_t perSlice = (n + sliceCount - 1) / sliceCount;
    auto out = std::make_unique<ByShare<Item>>(sliceCount, perSlice * perSlot);
    ByShare<Item> &bySlice = *out;
    std::vector<std::function<void()>> jobs;
    for (std::size_t k = 0; k < sliceCount; ++k)
        jobs.push_back([&, k] {
            for (std::size_t s = k * perSlice; s < std::min(n, (k + 1) * perSlice); ++s)
                put(s, bySlice[k]);
        });
    runTogether(jobs);
    return out;
}

template<typename Item>
std::size_t itemsIn(const ByShare<Item> &bySlice, std::size_t share)
{
    std::size_t count = 0;
    for (const auto &slice : bySlice)
        count += slice[share].size();
    return count;
}

} // namespace

void StoredMessages::LinkIndex::buildWhole(const StoredMessages &table,
                                           const std::array<const std::vector<quint32> *, 2> &hashes,
                                           const std::array<std::vector<int> *, 2> &numbers)
{
    // An item is a slot's key, 2 * slot + list; a key's items all fall in
    // the share of its hash.
    constexpr std::size_t shares = hashShares;
    const std::size_t n = hashes[0]->size();
    const auto keyOf = [&](qint64 item) -> const CompactText & {
        const MailMessage &m = table.m_slots[std::size_t(item / 2)];
        return item % 2 ? *m->inReplyTo : *m->messageID;
    };
    // With each item its text's storage: a key met again is mostly the same
    // pooled text (a reply's In-Reply-To and its parent's Message-ID), told
    // so without a look at the first message, read long before.
    struct Item {
        qint64 item;
        const void *text;
    };
    // A Message-ID and an In-Reply-To a slot.
    const auto shared = sharedOut<Item, 2>(n, [&](std::size_t s, auto &mine) {
        const MailMessage &m = table.m_slots[s];
        if (table.isHole(m))
            return;
        if (m->messageID && !m->messageID->isEmpty())
            mine[(*hashes[0])[s] % shares].push_back({qint64(2 * s), m->messageID->storage()});
        if (m->inReplyTo && !m->inReplyTo->isEmpty())
            mine[(*hashes[1])[s] % shares].push_back({qint64(2 * s + 1), m->inReplyTo->storage()});
    });
    const ByShare<Item> &bySlice = *shared;
    const auto hashOf = [&](qint64 item) { return (*hashes[std::size_t(item % 2)])[std::size_t(item / 2)]; };
    const auto numberOf = [&](qint64 item) -> int & { return (*numbers[std::size_t(item % 2)])[std::size_t(item / 2)]; };
    // Each item's number is first its key's first item.
    std::array<std::size_t, shares> keyCount{};
    std::vector<std::function<void()>> jobs;
    for (std::size_t share = 0; share < shares; ++share)
        jobs.push_back([&, share] {
            storedindex::NumberHash found;
            found.reserve(qsizetype(itemsIn(bySlice, share)));
            std::vector<Item> firsts;
            for (const auto &slice : bySlice)
                for (const Item &one : slice[share]) {
                    const qint64 item = one.item;
                    const quint32 hash = hashOf(item);
                    const int at = found.find(hash, [&](int f) {
                        const Item &first = firsts[std::size_t(f)];
                        return first.text == one.text || keyOf(first.item) == keyOf(item);
                    });
                    if (at >= 0) {
                        numberOf(item) = int(firsts[std::size_t(at)].item);
                        continue;
                    }
                    found.insert(hash, qint32(firsts.size()));
                    firsts.push_back(one);
                    numberOf(item) = int(item);
                }
            keyCount[share] = firsts.size();
        });
    runTogether(jobs);
    std::size_t keys = 0;
    for (const std::size_t count : keyCount)
        keys += count;
    // The keys numbered in the order of their first items, one pass.
    m_entries.reserve(keys + roomAfter(keys));
    m_entries.resize(keys);
    m_hash.reserve(qsizetype(keys + roomAfter(keys)));
    int next = 0;
    for (qint64 item = 0; item < qint64(2 * n); ++item) {
        int &number = numberOf(item);
        if (number < 0)
            continue;
        if (number != item) {
            number = numberOf(number);
            continue;
        }
        m_hash.insert(hashOf(item), next);
        number = next++;
    }
    // The entries, a share's keys on each thread; a key met more than once
    // in a list keeps its lists in the share's own run until the runs are
    // put together.
    std::array<std::vector<std::array<storedindex::SlotList, 2>>, shares> spilled;
    std::array<std::vector<int>, shares> spilledNumbers;
    jobs.clear();
    for (std::size_t share = 0; share < shares; ++share)
        jobs.push_back([&, share] {
            auto &mine = spilled[share];
            for (const auto &slice : bySlice)
                for (const Item &it : slice[share]) {
                    const qint64 item = it.item;
                    const int number = numberOf(item);
                    const auto list = std::size_t(item % 2);
                    const auto slot = Slot(item / 2);
                    Entry &e = m_entries[std::size_t(number)];
                    if (e.holder <= spilledMark) {
                        mine[spilledAt(e)][list].insert(slot);
                        continue;
                    }
                    Slot &one = list == 0 ? e.holder : e.replier;
                    if (one == -1) {
                        one = slot;
                        continue;
                    }
                    auto &lists = mine.emplace_back();
                    if (e.holder >= 0)
                        lists[0].insert(e.holder);
                    if (e.replier >= 0)
                        lists[1].insert(e.replier);
                    lists[list].insert(slot);
                    e.holder = spilledMark - Slot(mine.size() - 1);
                    e.replier = -1;
                    spilledNumbers[share].push_back(number);
                }
            for (auto &lists : mine)
                for (auto &one : lists)
                    one.squeeze();
        });
    runTogether(jobs);
    std::size_t spills = 0;
    for (const auto &mine : spilled)
        spills += mine.size();
    m_spilled.reserve(spills + roomAfter(spills));
    for (std::size_t share = 0; share < shares; ++share) {
        for (std::size_t k = 0; k < spilled[share].size(); ++k) {
            m_entries[std::size_t(spilledNumbers[share][k])].holder = spilledMark - Slot(m_spilled.size());
            m_spilled.push_back(std::move(spilled[share][k]));
        }
        spilled[share] = {};
    }
}

void StoredMessages::LinkIndex::clear()
{
    m_hash.clear();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_free.clear();
    m_spilled.clear();
    m_spilled.shrink_to_fit();
    m_freeSpilled.clear();
}

void StoredMessages::LinkIndex::squeeze()
{
    fitWithRoom(m_hash);
    fitWithRoom(m_entries);
    for (auto &lists : m_spilled)
        for (auto &list : lists)
            list.squeeze();
}

quint32 StoredMessages::SubjectIndex::hashOf(const QString &accountID, QStringView subject)
{
    return storedindex::NumberHash::fold(qHashMulti(QHashSeed::globalSeed(), QStringView(accountID), subject));
}

void StoredMessages::SubjectIndex::append(std::vector<char> &text, QStringView subject, Entry &e)
{
    const char16_t *from = subject.utf16();
    const auto n = std::size_t(subject.size());
    if (std::all_of(from, from + n, [](char16_t c) { return c < 0x100; })) {
        e.at = quint32(text.size());
        e.length = quint32(n);
        const std::size_t at = text.size();
        text.resize(at + n);
        for (std::size_t i = 0; i < n; ++i)
            text[at + i] = char(from[i]);
        return;
    }
    if (text.size() % 2)
        text.push_back(0);
    e.at = quint32(text.size());
    e.length = quint32(n) | utf16Bit;
    const auto *bytes = reinterpret_cast<const char *>(from);
    text.insert(text.end(), bytes, bytes + 2 * n);
}

int StoredMessages::SubjectIndex::number(const StoredMessages &table, const QString &accountID,
                                         QStringView subject, quint32 hash) const
{
    return m_hash.find(hash, [&](int n) {
        const Entry &e = m_entries[std::size_t(n)];
        return subjectOf(n) == subject && table.at(e.members.front()).accountID() == accountID;
    });
}

int StoredMessages::SubjectIndex::acquire(const StoredMessages &table, const QString &accountID,
                                          QStringView subject, quint32 hash)
{
    if (const int found = number(table, accountID, subject, hash); found >= 0)
        return found;
    return added(subject, hash);
}

int StoredMessages::SubjectIndex::acquire(const StoredMessages &table, const QString &accountID, QStringView subject,
                                          quint32 hash, std::vector<const QString *> &accounts)
{
    const int found = m_hash.find(hash, [&](int n) {
        if (subjectOf(n) != subject)
            return false;
        // One numbered before this build began is read from its first member.
        const QString *first = std::size_t(n) < accounts.size() ? accounts[std::size_t(n)] : nullptr;
        if (!first)
            return table.at(m_entries[std::size_t(n)].members.front()).accountID() == accountID;
        return first == &accountID || *first == accountID;
    });
    if (found >= 0)
        return found;
    const int n = added(subject, hash);
    if (accounts.size() <= std::size_t(n))
        accounts.resize(std::size_t(n) + 1);
    accounts[std::size_t(n)] = &accountID;
    return n;
}

int StoredMessages::SubjectIndex::added(QStringView subject, quint32 hash)
{
    int n;
    if (!m_free.empty()) {
        n = m_free.back();
        m_free.pop_back();
    } else {
        n = int(m_entries.size());
        m_entries.emplace_back();
    }
    append(m_text, subject, m_entries[std::size_t(n)]);
    m_hash.insert(hash, n);
    return n;
}

void StoredMessages::SubjectIndex::buildWhole(const StoredMessages &table, const std::vector<QStringView> &subjects,
                                              const std::vector<quint32> &hashes, std::vector<int> &numbers)
{
    // A key's slots all fall in the share of its hash.
    constexpr std::size_t shares = hashShares;
    const std::size_t n = subjects.size();
    // With each slot its account, read here in slot order: the shares'
    // passes then read no message.
    struct Item {
        Slot slot;
        const QString *account;
    };
    const auto shared = sharedOut<Item, 1>(n, [&](std::size_t s, auto &mine) {
        if (!subjects[s].isEmpty() && !table.isHole(table.m_slots[s]))
            mine[hashes[s] % shares].push_back({Slot(s), &table.m_slots[s].accountID()});
    });
    const ByShare<Item> &bySlice = *shared;
    // Each slot's number is first the slot of its key's first member.
    std::array<std::size_t, shares> keyCount{}, textCount{};
    std::vector<std::function<void()>> jobs;
    for (std::size_t share = 0; share < shares; ++share)
        jobs.push_back([&, share] {
            storedindex::NumberHash found;
            found.reserve(qsizetype(itemsIn(bySlice, share)));
            std::vector<Slot> firsts;
            // The first member's account as it holds it, not read from the member again.
            std::vector<const QString *> accounts;
            std::size_t text = 0;
            for (const auto &slice : bySlice)
                for (const Item &item : slice[share]) {
                    const Slot s = item.slot;
                    const QStringView subject = subjects[std::size_t(s)];
                    const QString &account = *item.account;
                    const quint32 hash = hashes[std::size_t(s)];
                    const int at = found.find(hash, [&](int f) {
                        const QString *first = accounts[std::size_t(f)];
                        return subjects[std::size_t(firsts[std::size_t(f)])] == subject
                            && (first == &account || *first == account);
                    });
                    if (at >= 0) {
                        numbers[std::size_t(s)] = firsts[std::size_t(at)];
                        continue;
                    }
                    found.insert(hash, qint32(firsts.size()));
                    firsts.push_back(s);
                    accounts.push_back(&account);
                    numbers[std::size_t(s)] = s;
                    // In bytes, as the index keeps it: one a character where they all fit in one.
                    const bool latin1 = std::all_of(subject.begin(), subject.end(), [](QChar c) { return c.unicode() < 0x100; });
                    text += latin1 ? std::size_t(subject.size()) : 2 * std::size_t(subject.size()) + 1;
                }
            keyCount[share] = firsts.size();
            textCount[share] = text;
        });
    runTogether(jobs);
    std::size_t keys = 0, text = 0;
    for (std::size_t share = 0; share < shares; ++share) {
        keys += keyCount[share];
        text += textCount[share];
    }
    // The keys numbered in the order of their first members, one pass.
    m_entries.reserve(keys + roomAfter(keys));
    m_entries.resize(keys);
    m_text.reserve(text + roomAfter(text));
    m_hash.reserve(qsizetype(keys + roomAfter(keys)));
    int next = 0;
    for (std::size_t s = 0; s < n; ++s) {
        const int first = numbers[s];
        if (first < 0)
            continue;
        if (std::size_t(first) != s) {
            numbers[s] = numbers[std::size_t(first)];
            continue;
        }
        append(m_text, subjects[s], m_entries[std::size_t(next)]);
        m_hash.insert(hashes[s], next);
        numbers[s] = next++;
    }
    // The members, a share's keys on each thread.
    jobs.clear();
    for (std::size_t share = 0; share < shares; ++share)
        jobs.push_back([&, share] {
            for (const auto &slice : bySlice)
                for (const Item &item : slice[share])
                    m_entries[std::size_t(numbers[std::size_t(item.slot)])].members.insert(item.slot);
            for (const auto &slice : bySlice)
                for (const Item &item : slice[share])
                    m_entries[std::size_t(numbers[std::size_t(item.slot)])].members.squeeze();
        });
    runTogether(jobs);
}

void StoredMessages::SubjectIndex::remove(const StoredMessages &table, int number, Slot slot)
{
    if (number < 0)
        return;
    Entry &e = m_entries[std::size_t(number)];
    e.members.erase(slot);
    if (e.members.empty()) {
        // The slot still holds the member that leaves: its account is the key's.
        m_hash.remove(hashOf(table.at(slot).accountID(), subjectOf(number).toString()), number);
        m_unused += bytesOf(e);
        e.at = e.length = 0;
        m_free.push_back(number);
        // Text let go of is written out once it is most of the run: each
        // removal's share of that pass stays constant.
        if (m_unused >= 65536 && m_unused * 2 > m_text.size())
            compactText();
    }
}

void StoredMessages::SubjectIndex::compactText()
{
    std::vector<char> fresh;
    fresh.reserve(m_text.size() - m_unused + roomAfter(m_text.size() - m_unused));
    for (Entry &e : m_entries) {
        if (e.members.empty())
            continue;
        const auto from = m_text.cbegin() + std::ptrdiff_t(e.at);
        if ((e.length & utf16Bit) && fresh.size() % 2)
            fresh.push_back(0);
        e.at = quint32(fresh.size());
        fresh.insert(fresh.end(), from, from + std::ptrdiff_t(bytesOf(e)));
    }
    m_text = std::move(fresh);
    m_unused = 0;
}

void StoredMessages::SubjectIndex::clear()
{
    m_hash.clear();
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_free.clear();
    m_text.clear();
    m_text.shrink_to_fit();
    m_unused = 0;
}

void StoredMessages::SubjectIndex::squeeze()
{
    fitWithRoom(m_hash);
    fitWithRoom(m_entries);
    if (m_unused > 0)
        compactText();
    fitWithRoom(m_text);
    for (Entry &e : m_entries)
        e.members.squeeze();
}

// ---- reading ----

size_t StoredMessages::textHash(const CompactText &text)
{
    const size_t seed = QHashSeed::globalSeed();
    if (text.isEmpty())
        return qHash(QLatin1StringView(), seed);
    const QAnyStringView view = text.view();
    if (text.isLatin1())
        return qHash(QLatin1StringView(static_cast<const char *>(view.data()), view.size()), seed);
    return qHash(QStringView(static_cast<const char16_t *>(view.data()), view.size()), seed);
}

size_t StoredMessages::textHash(const QString &text)
{
    const size_t seed = QHashSeed::globalSeed();
    if (text.isEmpty())
        return qHash(QLatin1StringView(), seed);
    if (!QtPrivate::isLatin1(QStringView(text)))
        return qHash(QStringView(text), seed);
    constexpr qsizetype room = 256;
    const qsizetype n = text.size();
    if (n > room)
        return qHash(QLatin1StringView(text.toLatin1()), seed);
    char narrow[room];
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < n; ++i)
        narrow[i] = char(in[i]);
    return qHash(QLatin1StringView(narrow, n), seed);
}

std::optional<StoredMessages::Slot> StoredMessages::slotOf(const QString &id) const
{
    const qint32 slot = m_byID.find(idHash(id), [&](qint32 s) { return at(s).id() == id; });
    if (slot < 0)
        return std::nullopt;
    return slot;
}

std::optional<StoredMessages::Slot> StoredMessages::slotOf(const CompactText &id) const
{
    const qint32 slot = m_byID.find(idHash(id), [&](qint32 s) { return at(s).id() == id; });
    if (slot < 0)
        return std::nullopt;
    return slot;
}

std::vector<std::optional<StoredMessages::Slot>> StoredMessages::slotsOf(const QStringList &ids) const
{
    const std::size_t n = std::size_t(ids.size());
    std::vector<quint32> hashes(n);
    for (std::size_t i = 0; i < n; ++i)
        hashes[i] = idHash(ids[qsizetype(i)]);
    // Three steps ahead of the look-up: the bucket, then the slot it names,
    // then that message's id.
    constexpr std::size_t bucketsAhead = 24, slotsAhead = 16, idsAhead = 8;
    std::vector<qint32> first(n, -1);
    std::vector<std::optional<Slot>> out(n);
    for (std::size_t i = 0; i < std::min(n, bucketsAhead); ++i)
        m_byID.prefetch(hashes[i]);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + bucketsAhead < n)
            m_byID.prefetch(hashes[i + bucketsAhead]);
        if (const std::size_t j = i + slotsAhead; j < n && (first[j] = m_byID.firstWith(hashes[j])) >= 0)
            __builtin_prefetch(&m_slots[std::size_t(first[j])]);
        if (const std::size_t j = i + idsAhead; j < n && first[j] >= 0)
            __builtin_prefetch(at(first[j]).id().storage());
        const qint32 slot = m_byID.find(hashes[i], [&](qint32 s) { return at(s).id() == ids[qsizetype(i)]; });
        if (slot >= 0)
            out[i] = slot;
    }
    return out;
}

std::vector<StoredMessages::Followed> StoredMessages::slotsOfJournal(const Journal &journal) const
{
    std::vector<std::pair<Slot, const QString *>> placed;
    placed.reserve(std::size_t(journal.ids.size()));
    // Every place is one of the ids' (a removal leaves its place behind):
    // as many places as ids, each id is read from its place alone, no text
    // hashed.
    if (journal.placedAt.size() == journal.ids.size()) {
        for (auto it = journal.placedAt.cbegin(); it != journal.placedAt.cend(); ++it)
            placed.push_back({it.value(), &it.key()});
    } else {
        for (const QString &id : journal.ids) {
            const auto it = journal.placedAt.constFind(id);
            placed.push_back({it == journal.placedAt.cend() ? Slot(-1) : it.value(), &id});
        }
    }
    // By slot, those without one (-1, read unsigned) last.
    std::sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) {
        return quint32(a.first) < quint32(b.first);
    });
    std::vector<Slot> hints(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i)
        hints[i] = placed[i].first;
    std::vector<Followed> out;
    out.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        fetchHeldAhead(hints, i);
        const QString &id = *placed[i].second;
        out.push_back({placed[i].first < 0 ? slotOf(id) : heldAt(id, placed[i].first), &id});
    }
    return out;
}

const MailMessage *StoredMessages::find(const QString &id) const
{
    auto slot = slotOf(id);
    return slot ? &at(*slot) : nullptr;
}

const MailMessage *StoredMessages::find(const CompactText &id) const
{
    auto slot = slotOf(id);
    return slot ? &at(*slot) : nullptr;
}

QList<MailMessage> StoredMessages::all() const
{
    QList<MailMessage> out;
    out.reserve(m_live);
    forEach([&](Slot, const MailMessage &m) { out.append(m); });
    return out;
}

const std::vector<StoredMessages::Slot> &StoredMessages::inFolder(const QString &folderID) const
{
    auto it = m_folders.constFind(folderID);
    static const std::vector<Slot> none;
    if (it == m_folders.constEnd())
        return none;
    if (m_applying) {
        const QMutexLocker lock(m_applying.get());
        it->apply();
    } else {
        it->apply();
    }
    return it->members;
}

FolderTally StoredMessages::tally(const QString &folderID) const
{
    auto it = m_folders.constFind(folderID);
    return it == m_folders.constEnd() ? FolderTally() : it->tally;
}

quint64 StoredMessages::folderRevision(const QString &folderID) const
{
    auto it = m_folders.constFind(folderID);
    return it == m_folders.constEnd() ? 0 : it->revision;
}

StoredMessages::Slots StoredMessages::withMessageID(const QString &messageID) const
{
    return m_links.get(m_links.number(*this, messageID), 0);
}

StoredMessages::Slots StoredMessages::replyingTo(const QString &messageID) const
{
    return m_links.get(m_links.number(*this, messageID), 1);
}

StoredMessages::Slots StoredMessages::withMessageID(const CompactText &messageID) const
{
    return m_links.get(m_links.number(*this, messageID), 0);
}

StoredMessages::Slots StoredMessages::replyingTo(const CompactText &messageID) const
{
    return m_links.get(m_links.number(*this, messageID), 1);
}

StoredMessages::Slots StoredMessages::fromSender(const QString &lowerCasedAddress) const
{
    return m_bySender.get(lowerCasedAddress);
}

StoredMessages::Slots StoredMessages::withSubject(const QString &accountID, QStringView normalizedSubject) const
{
    if (normalizedSubject.isEmpty())
        return {};
    return m_subjectGroups.get(m_subjectGroups.number(*this, accountID, normalizedSubject));
}

// ---- changing ----

void StoredMessages::reserve(qsizetype count)
{
    m_slots.reserve(m_slots.size() + std::size_t(count));
    m_byID.reserve(m_live + count);
}

StoredMessages::Slot StoredMessages::append(MailMessage message)
{
    const Slot slot = endSlot();
    const QString subject = normalizedSubject(message->subject);
    m_midNumbers.push_back(-1);
    m_irtNumbers.push_back(-1);
    m_subjectNumbers.push_back(-1);
    notePlaced(message.id(), slot);
    m_slots.push_back(std::move(message));
    stampChange(slot);
    ++m_live;
    index(slot, m_slots.back(), subject);
    return slot;
}

bool StoredMessages::remove(Slot slot)
{
    if (!isLive(slot))
        return false;
    emptySlot(slot);
    compactIfNeeded();
    return true;
}

void StoredMessages::emptySlot(Slot s)
{
    note(at(s).id());
    unindex(s, at(s));
    m_slots[std::size_t(s)] = m_hole;
    stampChange(s);
    --m_live;
}

qsizetype StoredMessages::removeSlots(const std::vector<Slot> &taken)
{
    qsizetype removed = 0;
    for (const Slot s : taken)
        if (isLive(s)) {
            emptySlot(s);
            ++removed;
        }
    if (removed)
        compactIfNeeded();
    return removed;
}

qsizetype StoredMessages::removeIDs(const QSet<QString> &ids)
{
    qsizetype removed = 0;
    for (const QString &id : ids) {
        // Every copy under the id, the further ones first.
        QList<Slot> copies = m_moreByID.values(id);
        if (auto first = slotOf(id))
            copies.append(*first);
        for (Slot s : copies)
            if (isLive(s)) {
                emptySlot(s);
                ++removed;
            }
    }
    if (removed)
        compactIfNeeded();
    return removed;
}

void StoredMessages::replace(Slot slot, MailMessage message, const QString *idText)
{
    if (!isLive(slot))
        return;
    const MailMessage &old = at(slot);
    if (old.sharesStorageWith(message))
        return;
    // Only the indexes whose keys changed are touched: a move to another
    // folder re-files the message there and leaves the rest as they are.
    const bool sameID = old.id() == message.id();
    if (!sameID)
        note(old.id());
    notePlaced(message.id(), slot, idText);
    const bool sameAccount = old.accountID() == message.accountID();
    const bool folder = !sameID || old->folderID != message->folderID || old->isUnread != message->isUnread;
    const bool links = !sameID || old->messageID != message->messageID || old->inReplyTo != message->inReplyTo
        || old->isFlagged != message->isFlagged;
    const bool sender = !sameID || old->from->email != message->from->email;
    const bool subject = !sameID || !sameAccount || old->subject != message->subject;
    const bool people = !sameID || !sameAddress(old->from, message->from) || !sameAddresses(old->to, message->to)
        || !sameAddresses(old->cc, message->cc);
    if (!sameID)
        unindexID(slot, old);
    if (folder)
        unindexFolder(slot, old);
    if (links)
        unindexLinks(slot, old);
    if (sender)
        unindexSender(slot, old);
    // The normalised subject is made again only when the subject changed.
    QString normalized;
    if (subject)
        normalized = old->subject == message->subject ? subjectAt(slot).toString() : normalizedSubject(message->subject);
    if (subject)
        unindexSubject(slot, old);
    if (people)
        unindexPeople(slot, old);
    m_slots[std::size_t(slot)] = std::move(message);
    stampChange(slot);
    const MailMessage &m = at(slot);
    if (!sameID)
        indexID(slot, m);
    if (folder)
        indexFolder(slot, m);
    if (links)
        indexLinks(slot, m);
    if (sender)
        indexSender(slot, m);
    if (subject)
        indexSubject(slot, m, normalized);
    if (people)
        indexPeople(slot, m);
}

void StoredMessages::clear()
{
    m_slots.clear();
    restartChanges();
    m_live = 0;
    m_unread = 0;
    m_byID.clear();
    m_moreByID.clear();
    m_idLeftStamp = nextStamp();
    m_folders.clear();
    m_links.clear();
    m_subjectGroups.clear();
    m_midNumbers.clear();
    m_irtNumbers.clear();
    m_subjectNumbers.clear();
    m_bySender.clear();
    m_flagged.clear();
    m_correspondents.clear();
    ++m_generation;
    m_journal = Journal{{}, true};
}

// ---- the indexes, one by one ----

void StoredMessages::indexID(Slot slot, const MailMessage &m) { indexID(slot, m, idHash(m.id())); }

void StoredMessages::indexID(Slot slot, const MailMessage &m, quint32 hash)
{
    const Slot first = m_byID.find(hash, [&](qint32 s) { return at(s).id() == m.id(); });
    if (first < 0) {
        m_byID.insert(hash, slot);
    } else if (slot < first) {
        // Renumbering or a returning copy: the lowest slot stays first.
        m_moreByID.insert(m.id(), first);
        m_byID.remove(hash, first);
        m_byID.insert(hash, slot);
    } else {
        m_moreByID.insert(m.id(), slot);
    }
}

void StoredMessages::unindexID(Slot slot, const MailMessage &m)
{
    m_idLeftStamp = nextStamp();
    const quint32 hash = idHash(m.id());
    const Slot first = m_byID.find(hash, [&](qint32 s) { return at(s).id() == m.id(); });
    if (first == slot) {
        const QList<Slot> more = m_moreByID.values(m.id());
        m_byID.remove(hash, slot);
        if (!more.isEmpty()) {
            const Slot next = *std::min_element(more.begin(), more.end());
            m_byID.insert(hash, next);
            m_moreByID.remove(m.id(), next);
        }
    } else {
        m_moreByID.remove(m.id(), slot);
    }
}

void StoredMessages::indexFolder(Slot slot, const MailMessage &m) { indexFolderIn(m_folders[m->folderID], slot, m); }

void StoredMessages::indexFolderIn(FolderEntry &folder, Slot slot, const MailMessage &m)
{
    if (folder.pending.empty() && (folder.members.empty() || folder.members.back() < slot))
        folder.members.push_back(slot);
    else if (folder.pending.empty() && folder.members.size() <= editedAtOnce)
        folder.members.insert(std::lower_bound(folder.members.begin(), folder.members.end(), slot), slot);
    else
        folder.pending.push_back(slot);
    ++folder.tally.total;
    if (m->isUnread) {
        ++folder.tally.unread;
        ++m_unread;
    }
    folder.revision = ++m_revisionCounter;
}

void StoredMessages::unindexFolder(Slot slot, const MailMessage &m)
{
    auto folder = m_folders.find(m->folderID);
    if (folder != m_folders.end()) {
        auto &list = folder->members;
        if (folder->pending.empty() && list.size() <= editedAtOnce) {
            auto at = std::lower_bound(list.begin(), list.end(), slot);
            if (at != list.end() && *at == slot)
                list.erase(at);
        } else {
            folder->pending.push_back(~slot);
        }
        --folder->tally.total;
        if (m->isUnread)
            --folder->tally.unread;
        folder->revision = ++m_revisionCounter;
        if (folder->tally.total <= 0)
            m_folders.erase(folder);
    }
    if (m->isUnread)
        --m_unread;
}

void StoredMessages::indexLinks(Slot slot, const MailMessage &m)
{
    int &mid = m_midNumbers[std::size_t(slot)];
    int &irt = m_irtNumbers[std::size_t(slot)];
    mid = irt = -1;
    if (m->messageID && !m->messageID->isEmpty()) {
        mid = m_links.acquire(*this, *m->messageID);
        m_links.add(mid, 0, slot);
    }
    if (m->inReplyTo && !m->inReplyTo->isEmpty()) {
        irt = m_links.acquire(*this, *m->inReplyTo);
        m_links.add(irt, 1, slot);
    }
    if (m->isFlagged)
        m_flagged.insert(slot);
}

void StoredMessages::unindexLinks(Slot slot, const MailMessage &m)
{
    // The numbers are set only for keys that were there and not empty.
    if (m_midNumbers[std::size_t(slot)] >= 0)
        m_links.remove(m_midNumbers[std::size_t(slot)], 0, slot, *m->messageID);
    if (m_irtNumbers[std::size_t(slot)] >= 0)
        m_links.remove(m_irtNumbers[std::size_t(slot)], 1, slot, *m->inReplyTo);
    m_midNumbers[std::size_t(slot)] = m_irtNumbers[std::size_t(slot)] = -1;
    m_flagged.remove(slot);
}

void StoredMessages::indexSender(Slot slot, const MailMessage &m) { m_bySender.add(senderKey(m), slot); }

void StoredMessages::unindexSender(Slot slot, const MailMessage &m) { m_bySender.remove(senderKey(m), slot); }

void StoredMessages::indexSubject(Slot slot, const MailMessage &m, QStringView subject)
{
    int &number = m_subjectNumbers[std::size_t(slot)];
    number = -1;
    if (!subject.isEmpty()) {
        number = m_subjectGroups.acquire(*this, m.accountID(), subject);
        m_subjectGroups.add(number, slot);
    }
}

void StoredMessages::unindexSubject(Slot slot, const MailMessage &)
{
    m_subjectGroups.remove(*this, m_subjectNumbers[std::size_t(slot)], slot);
    m_subjectNumbers[std::size_t(slot)] = -1;
}

void StoredMessages::indexPeople(Slot, const MailMessage &m)
{
    forEachCorrespondent(m, [&](const MailAddress &a) {
        Correspondent &c = m_correspondents[lowerCased(a.email)];
        if (c.count++ == 0)
            c.address = a.email;
        if (c.name.isEmpty())
            c.name = a.name;
    });
}

void StoredMessages::unindexPeople(Slot, const MailMessage &m)
{
    forEachCorrespondent(m, [&](const MailAddress &a) {
        auto it = m_correspondents.find(lowerCased(a.email));
        if (it != m_correspondents.end() && --it->count <= 0)
            m_correspondents.erase(it);
    });
}

void StoredMessages::index(Slot slot, const MailMessage &m, const QString &subject)
{
    indexID(slot, m);
    indexFolder(slot, m);
    indexLinks(slot, m);
    indexSender(slot, m);
    indexSubject(slot, m, subject);
    indexPeople(slot, m);
}

void StoredMessages::unindex(Slot slot, const MailMessage &m)
{
    unindexID(slot, m);
    unindexFolder(slot, m);
    unindexLinks(slot, m);
    unindexSender(slot, m);
    unindexSubject(slot, m);
    unindexPeople(slot, m);
}

// ---- many at once ----

// The sender and people indexes are built in shares of their keys (by the
// lower-cased address's hash), each share on a thread of its own and in
// stored order, then put together: every key lies in one share, so its
// members, count and first name are what one pass would give.
namespace {
constexpr std::size_t keyShares = 4;
} // namespace

// A text each (a million allocations, freed again once the index is built,
// cost more than the normalising) was too dear: each share of the slots
// writes its subjects into one run of its own.
struct StoredMessages::BulkSubjects {
    std::vector<QStringView> views;   // by slot, into `texts` or `held`
    std::vector<std::vector<char16_t>> texts;
    std::vector<std::shared_ptr<const void>> held;   // runs made elsewhere (AheadKeys)
    std::mutex placing;

    explicit BulkSubjects(std::size_t n) : views(n) {}
    BulkSubjects(BulkSubjects &&other) noexcept
        : views(std::move(other.views)), texts(std::move(other.texts)), held(std::move(other.held))
    {
    }
    BulkSubjects &operator=(BulkSubjects &&other) noexcept
    {
        views = std::move(other.views);
        texts = std::move(other.texts);
        held = std::move(other.held);
        return *this;
    }
    // Slots [begin, begin + spans.size()) seen in `text`, at the (start, length) of each.
    void place(std::size_t begin, std::vector<char16_t> &&text, const std::vector<std::pair<quint32, quint32>> &spans)
    {
        const char16_t *base;
        {
            // A run keeps its storage when the list of runs grows.
            const std::lock_guard lock(placing);
            texts.push_back(std::move(text));
            base = texts.back().data();
        }
        for (std::size_t k = 0; k < spans.size(); ++k)
            views[begin + k] = QStringView(base + spans[k].first, qsizetype(spans[k].second));
    }
};

namespace {
std::size_t correspondentCount(const MailMessage &m) { return 1 + std::size_t(m->to.size() + m->cc.size()); }
} // namespace

struct StoredMessages::BulkKeys {
    BulkSubjects subjects{0};   // normalised
    std::vector<quint32> ids, messageIDs, inReplyTos, subjectHashes;
    // Each slot's correspondents (From, To, Cc) from peopleAt[s] on, the share
    // of each and where it lies: a share's pass reads only its own, in order,
    // without a look at any message.
    std::vector<quint32> peopleAt;
    std::vector<quint8> shares;
    std::vector<const MailAddress *> addresses;
    // And where each one's address text lies, read in turn by the shares'
    // passes: a message's own storage is read only for a text new to them.
    std::vector<const QChar *> emailData;
    std::vector<quint32> emailSize;

    // Room for `n` messages' keys; ids' hashes taken as given when there
    // is one for each.
    BulkKeys(std::size_t n, BulkSubjects normalised, std::vector<quint32> idHashes);
    // The same with the keys of the messages from `ahead.from` on in.
    BulkKeys(std::size_t n, AheadKeys ahead, std::vector<quint32> idHashes);
    // Message `i`'s keys but its subject's text, which `subject` is.
    void keep(std::size_t i, const MailMessage &m, QStringView subject);
    // What keep and aheadKeyOf both work out of a message: they agree.
    static void linksOf(const MailMessage &m, QStringView subject, quint32 &messageID, quint32 &inReplyTo,
                        quint32 &subjectHash, quint32 &people)
    {
        messageID = m->messageID && !m->messageID->isEmpty() ? idHash(*m->messageID) : 0;
        inReplyTo = m->inReplyTo && !m->inReplyTo->isEmpty() ? idHash(*m->inReplyTo) : 0;
        subjectHash = subject.isEmpty() ? 0 : SubjectIndex::hashOf(m.accountID(), subject);
        people = quint32(correspondentCount(m));
    }

private:
    bool m_hashed = false;
};

namespace {

std::size_t shareOf(const QString &lowerCased) { return qHash(lowerCased, 0) % keyShares; }

// One share of a key index as it is built: each key's value in a run, the
// keys numbered into it, so that a number worked out once for an address
// storage stays good while the share grows.
template<typename Value>
struct KeyedShare {
    std::vector<Value> values;
    QHash<QString, quint32> numbers;
    ByStorage<quint32> recent;
    // The value of the lower-cased key of the address whose text lies at
    // `data`: `address` is read only when that storage is new here.
    template<typename Address>
    Value &of(const QChar *data, qsizetype size, Address &&address)
    {
        const quint32 n = recent.get(data, size, [&] {
            return withLowerCased(address(), [&](const QString &key) {
                if (const auto found = numbers.constFind(key); found != numbers.cend())
                    return *found;
                const auto number = quint32(values.size());
                numbers.insert(key, number);
                values.emplace_back();
                return number;
            });
        });
        return values[n];
    }
};

// The sender and correspondent indexes, a share of their keys each, as they are built.
struct PeopleShares {
    std::array<KeyedShare<storedindex::SlotList>, keyShares> senders;
    std::array<KeyedShare<Correspondent>, keyShares> people;
};

} // namespace

namespace {

// `work` as a job that writes its wall time into `*ms`, when given.
std::function<void()> timedJob(double *ms, std::function<void()> work)
{
    if (!ms)
        return work;
    return [ms, work = std::move(work)] {
        QElapsedTimer clock;
        clock.start();
        work();
        *ms = msOf(clock);
    };
}

} // namespace

StoredMessages::BulkKeys::BulkKeys(std::size_t n, BulkSubjects normalised, std::vector<quint32> idHashes)
    : subjects(std::move(normalised)), m_hashed(idHashes.size() == n)
{
    if (m_hashed)
        ids = std::move(idHashes);
    for (std::vector<quint32> *v : {&ids, &messageIDs, &inReplyTos, &subjectHashes})
        v->resize(n);
    peopleAt.resize(n + 1);
}

StoredMessages::BulkKeys::BulkKeys(std::size_t n, AheadKeys ahead, std::vector<quint32> idHashes)
    : subjects(0), m_hashed(idHashes.size() == n)
{
    Q_ASSERT(ahead.messageIDs.size() == n && ahead.people.size() == n + 1 && ahead.subjects.size() == n);
    if (m_hashed)
        ids = std::move(idHashes);
    ids.resize(n);
    messageIDs = std::move(ahead.messageIDs);
    inReplyTos = std::move(ahead.inReplyTos);
    subjectHashes = std::move(ahead.subjectHashes);
    peopleAt = std::move(ahead.people);
    subjects.views = std::move(ahead.subjects);
    subjects.held = std::move(ahead.texts);
}

void StoredMessages::BulkKeys::keep(std::size_t i, const MailMessage &m, QStringView subject)
{
    if (!m_hashed)
        ids[i] = idHash(m.id());
    linksOf(m, subject, messageIDs[i], inReplyTos[i], subjectHashes[i], peopleAt[i + 1]);
}

StoredMessages::AheadKeys::AheadKeys(std::size_t n, std::size_t from) : from(from)
{
    // Each run's fresh pages zeroed on a thread of its own (~30 MB at a million messages).
    std::vector<std::function<void()>> jobs;
    for (std::vector<quint32> *v : {&messageIDs, &inReplyTos, &subjectHashes})
        jobs.push_back([v, n] { v->resize(n); });
    jobs.push_back([this, n] { people.resize(n + 1); });
    jobs.push_back([this, n] { subjects.resize(n); });
    runTogether(jobs);
}

std::size_t StoredMessages::roomFor(std::size_t n) { return n + roomAfter(n); }

StoredMessages::AheadKey StoredMessages::aheadKeyOf(const MailMessage &m, std::vector<char16_t> &text)
{
    AheadKey key;
    key.id = textHash(m.id());
    const std::size_t at = text.size();
    appendNormalizedSubjectOf(m->subject, text);
    key.subjectAt = quint32(at);
    key.subjectLength = quint32(text.size() - at);
    BulkKeys::linksOf(m, QStringView(text.data() + at, qsizetype(key.subjectLength)), key.messageID, key.inReplyTo,
                      key.subject, key.people);
    return key;
}

StoredMessages::BulkKeys StoredMessages::bulkKeys(BulkSubjects subjects, std::vector<quint32> idHashes) const
{
    const std::size_t n = m_slots.size();
    BulkKeys keys(n, std::move(subjects), std::move(idHashes));
    forSlices(qsizetype(n), 2048, [&](qsizetype begin, qsizetype end) {
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            const MailMessage &m = m_slots[i];
            if (isHole(m)) {
                keys.peopleAt[i + 1] = 0;
                continue;
            }
            keys.keep(i, m, keys.subjects.views[i]);
        }
    });
    placePeople(keys);
    return keys;
}

void StoredMessages::placePeople(BulkKeys &keys) const
{
    const std::size_t n = m_slots.size();
    keys.peopleAt[0] = 0;
    for (std::size_t i = 0; i < n; ++i)
        keys.peopleAt[i + 1] += keys.peopleAt[i];
    keys.shares.resize(keys.peopleAt[n]);
    keys.addresses.resize(keys.peopleAt[n]);
    keys.emailData.resize(keys.peopleAt[n]);
    keys.emailSize.resize(keys.peopleAt[n]);
    forSlices(qsizetype(n), 2048, [&](qsizetype begin, qsizetype end) {
        ByStorage<quint8> recent;
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            if (isHole(m_slots[i]))
                continue;
            quint8 *share = keys.shares.data() + keys.peopleAt[i];
            const MailAddress **at = keys.addresses.data() + keys.peopleAt[i];
            const QChar **data = keys.emailData.data() + keys.peopleAt[i];
            quint32 *size = keys.emailSize.data() + keys.peopleAt[i];
            forEachCorrespondent(m_slots[i], [&](const MailAddress &a) {
                *share++ = recent.get(a.email, [&] {
                    return quint8(withLowerCased(a.email, [](const QString &key) { return shareOf(key); }));
                });
                *at++ = &a;
                *data++ = a.email.constData();
                *size++ = quint32(a.email.size());
            });
        }
    });
}

void StoredMessages::buildIndexes(BulkKeys keys, bool people, BuildTimes *times)
{
    const auto live = [this](Slot s) { return !isHole(m_slots[std::size_t(s)]); };
    // Every index has fields of its own: they are built side by side, each
    // job making room for its own (tens of megabytes of fresh pages at a
    // million messages, first touched there rather than on this thread alone).
    const std::size_t room = roomFor(m_slots.size());
    if (m_slots.capacity() < room)
        fitWithRoom(m_slots);
    const auto numbersFor = [&](std::vector<int> &numbers) {
        numbers.clear();
        numbers.reserve(room);
        numbers.resize(m_slots.size(), -1);
    };
    PeopleShares shares;
    std::vector<std::function<void()>> jobs;
    // The longest first, so that the short ones fill in beside them.
    jobs.push_back(timedJob(times ? &times->links : nullptr, [&] {
        m_links.reserve(qsizetype(room));
        numbersFor(m_midNumbers);
        numbersFor(m_irtNumbers);
        // Alone at the start otherwise (~0.3 s at a million messages); a
        // small table is told on this thread.
        if (m_slots.size() >= 16384 && sideBySideThreads() > 1 && m_links.isEmpty()) {
            m_links.buildWhole(*this, {&keys.messageIDs, &keys.inReplyTos}, {&m_midNumbers, &m_irtNumbers});
            for (Slot s = 0; s < endSlot(); ++s)
                if (live(s) && m_slots[std::size_t(s)]->isFlagged)
                    m_flagged.insert(s);
            m_links.squeeze();
            return;
        }
        for (Slot s = 0; s < endSlot(); ++s) {
            if (!live(s))
                continue;
            const MailMessage &m = m_slots[std::size_t(s)];
            int &mid = m_midNumbers[std::size_t(s)];
            int &irt = m_irtNumbers[std::size_t(s)];
            if (m->messageID && !m->messageID->isEmpty()) {
                mid = m_links.acquire(*this, *m->messageID, keys.messageIDs[std::size_t(s)]);
                m_links.add(mid, 0, s);
            }
            if (m->inReplyTo && !m->inReplyTo->isEmpty()) {
                irt = m_links.acquire(*this, *m->inReplyTo, keys.inReplyTos[std::size_t(s)]);
                m_links.add(irt, 1, s);
            }
            if (m->isFlagged)
                m_flagged.insert(s);
        }
        // Lists grown one member at a time keep up to as much room again; a
        // table built whole gives it back.
        m_links.squeeze();
    }));
    jobs.push_back(timedJob(times ? &times->ids : nullptr, [&] {
        m_byID.reserve(qsizetype(room));
        for (Slot s = 0; s < endSlot(); ++s)
            if (live(s))
                indexID(s, m_slots[std::size_t(s)], keys.ids[std::size_t(s)]);
    }));
    jobs.push_back(timedJob(times ? &times->subjects : nullptr, [&] {
        numbersFor(m_subjectNumbers);
        // Alone at the end otherwise (~0.3 s at a million messages); a
        // small table is told on this thread.
        if (m_slots.size() >= 16384 && sideBySideThreads() > 1 && m_subjectGroups.isEmpty()) {
            m_subjectGroups.buildWhole(*this, keys.subjects.views, keys.subjectHashes, m_subjectNumbers);
            keys.subjects = BulkSubjects(0);
            m_subjectGroups.squeeze();
            return;
        }
        std::vector<const QString *> accounts;
        for (Slot s = 0; s < endSlot(); ++s) {
            const QStringView subject = keys.subjects.views[std::size_t(s)];
            if (!live(s) || subject.isEmpty())
                continue;
            int &number = m_subjectNumbers[std::size_t(s)];
            number = m_subjectGroups.acquire(*this, m_slots[std::size_t(s)].accountID(), subject,
                                             keys.subjectHashes[std::size_t(s)], accounts);
            m_subjectGroups.add(number, s);
        }
        keys.subjects = BulkSubjects(0);
        m_subjectGroups.squeeze();
    }));
    // The folders' before the shares: started last, it ran on alone after
    // the others (~100 ms at a million messages).
    jobs.push_back(timedJob(times ? &times->folders : nullptr, [&] {
        // A folder's messages lie together: its entry is looked up once for
        // each run of them (a folder id is one kept text, so the same storage).
        FolderEntry *folder = nullptr;
        const QChar *folderText = nullptr;
        for (Slot s = 0; s < endSlot(); ++s) {
            if (!live(s))
                continue;
            const MailMessage &m = m_slots[std::size_t(s)];
            const QString &id = m->folderID;
            if (!folder || id.constData() != folderText) {
                // Looked up (perhaps added) anew: an entry added may move the others.
                folder = &m_folders[id];
                folderText = id.constData();
            }
            indexFolderIn(*folder, s, m);
        }
        for (FolderEntry &folder : m_folders)
            fitWithRoom(folder.members);
    }));
    if (people)
        addPeopleJobs(keys, shares, jobs);
    runTogether(jobs);
    if (people)
        takePeople(shares);
}

template<typename Shares, typename Jobs>
void StoredMessages::addPeopleJobs(const BulkKeys &keys, Shares &shares, Jobs &jobs) const
{
    for (std::size_t share = 0; share < keyShares; ++share) {
        jobs.push_back([&, share] {
            KeyedShare<Correspondent> &mine = shares.people[share];
            const std::size_t count = keys.shares.size();
            for (std::size_t k = 0; k < count; ++k) {
                if (keys.shares[k] != share)
                    continue;
                const MailAddress *const a = keys.addresses[k];
                Correspondent &c = mine.of(keys.emailData[k], keys.emailSize[k], [a]() -> const QString & { return a->email; });
                if (c.count++ == 0)
                    c.address = a->email;
                if (c.name.isEmpty())
                    c.name = a->name;
            }
        });
        jobs.push_back([&, share] {
            KeyedShare<storedindex::SlotList> &mine = shares.senders[share];
            for (Slot s = 0; s < endSlot(); ++s) {
                const std::size_t at = keys.peopleAt[std::size_t(s)];
                if (at == keys.peopleAt[std::size_t(s) + 1] || keys.shares[at] != share)
                    continue;
                // The first correspondent is the sender.
                const MailAddress *const a = keys.addresses[at];
                mine.of(keys.emailData[at], keys.emailSize[at], [a]() -> const QString & { return a->email; }).insert(s);
            }
            for (storedindex::SlotList &list : mine.values)
                list.squeeze();
        });
    }
}

template<typename Shares>
void StoredMessages::takePeople(Shares &shares)
{
    auto &senders = shares.senders;
    auto &people = shares.people;
    // The shares put together: their keys are apart.
    qsizetype senderCount = 0, peopleCount = 0;
    for (std::size_t share = 0; share < keyShares; ++share) {
        senderCount += senders[share].numbers.size();
        peopleCount += people[share].numbers.size();
    }
    m_bySender.reserve(senderCount);
    m_correspondents.reserve(peopleCount);
    // Moved in (QHash::insert copies: a sender's list on the heap was copied whole).
    for (std::size_t share = 0; share < keyShares; ++share) {
        QHash<QString, storedindex::SlotList> lists;
        lists.reserve(senders[share].numbers.size());
        for (auto it = senders[share].numbers.cbegin(); it != senders[share].numbers.cend(); ++it)
            lists.emplace(it.key(), std::move(senders[share].values[it.value()]));
        senders[share] = {};
        m_bySender.takeShare(std::move(lists));
        for (auto it = people[share].numbers.cbegin(); it != people[share].numbers.cend(); ++it)
            m_correspondents.emplace(it.key(), std::move(people[share].values[it.value()]));
        people[share] = {};
    }
}

struct StoredMessages::PeopleLeft {
    BulkKeys keys{0, BulkSubjects(0), {}};
};

void StoredMessages::buildPeople(PeopleLeft &left, BuildTimes *times)
{
    QElapsedTimer clock;
    clock.start();
    Q_ASSERT(left.keys.peopleAt.size() == m_slots.size() + 1);
    placePeople(left.keys);
    PeopleShares shares;
    std::vector<std::function<void()>> jobs;
    addPeopleJobs(left.keys, shares, jobs);
    runTogether(jobs);
    takePeople(shares);
    left.keys = BulkKeys(0, BulkSubjects(0), {});
    if (times)
        times->people = msOf(clock);
}

namespace {

// Each message's normalised subject, slice by slice, into `subjects`;
// `each` gets a message's place, the message and its subject while the
// message is at hand.
template<typename Slots, typename Subjects, typename Each>
void normaliseSubjects(const Slots &held, Subjects &subjects, Each &&each, std::size_t count = SIZE_MAX)
{
    forSlices(qsizetype(std::min(count, held.size())), 2048, [&](qsizetype begin, qsizetype end) {
        std::vector<char16_t> text;
        std::vector<std::pair<quint32, quint32>> spans;
        spans.reserve(std::size_t(end - begin));
        // Room for a usual subject each at once: grown from nothing, a
        // slice's text was moved over a dozen times, each a larger block.
        text.reserve(std::size_t(end - begin) * 32);
        for (auto i = std::size_t(begin); i < std::size_t(end); ++i) {
            if constexpr (requires { held.fetchAhead(i, std::size_t(end)); })
                held.fetchAhead(i, std::size_t(end));
            const MailMessage &m = held[i];
            const std::size_t at = text.size();
            appendNormalizedSubjectOf(m->subject, text);
            spans.emplace_back(quint32(at), quint32(text.size() - at));
            each(i, m, QStringView(text.data() + at, qsizetype(text.size() - at)));
        }
        text.shrink_to_fit();
        subjects.place(std::size_t(begin), std::move(text), spans);
    });
}

} // namespace

StoredMessages StoredMessages::loaded(std::vector<MailMessage> messages) { return loaded(std::move(messages), {}); }

StoredMessages StoredMessages::loaded(std::vector<MailMessage> messages, std::vector<quint32> idHashes)
{
    std::shared_ptr<PeopleLeft> left;
    StoredMessages table = loaded(std::move(messages), std::move(idHashes), left);
    table.buildPeople(*left);
    return table;
}

StoredMessages StoredMessages::loaded(std::vector<MailMessage> messages, std::vector<quint32> idHashes,
                                      std::shared_ptr<PeopleLeft> &left)
{
    // No keys given: every message's worked out here.
    const std::size_t n = messages.size();
    return loaded(std::move(messages), std::move(idHashes), AheadKeys(n, n), left);
}

StoredMessages StoredMessages::loaded(std::vector<MailMessage> messages, BuildTimes &times)
{
    std::shared_ptr<PeopleLeft> left;
    const std::size_t n = messages.size();
    StoredMessages table = loaded(std::move(messages), {}, AheadKeys(n, n), left, &times);
    table.buildPeople(*left, &times);
    return table;
}

StoredMessages StoredMessages::loaded(std::vector<MailMessage> messages, std::vector<quint32> idHashes,
                                      AheadKeys ahead, std::shared_ptr<PeopleLeft> &left, BuildTimes *times)
{
    QElapsedTimer keysClock;
    keysClock.start();
    StoredMessages table;
    const std::size_t n = messages.size();
    table.m_slots = std::move(messages);
    table.restartChanges();
    table.m_live = qsizetype(n);
    // Only those before the keys given are worked out here.
    const std::size_t from = std::min(ahead.from, n);
    BulkKeys keys(n, std::move(ahead), std::move(idHashes));
    normaliseSubjects(
        table.m_slots, keys.subjects,
        [&](std::size_t i, const MailMessage &m, QStringView subject) { keys.keep(i, m, subject); }, from);
    if (times)
        times->keys = msOf(keysClock);
    left = std::make_shared<PeopleLeft>();
    left->keys.peopleAt = std::move(keys.peopleAt);
    table.buildIndexes(std::move(keys), false, times);
    return table;
}

namespace {

// Another table's numbers made dense, in the order first met, looked up
// straight by number: they are dense in that table, and a hash of a few
// hundred thousand of them would be read all over (at a million messages
// megabytes, each look-up a wait on memory).
class Renumbered {
public:
    explicit Renumbered(int most) : m_dense(std::size_t(most) + 1, -1) {}
    void fetchAhead(int number) const { __builtin_prefetch(&m_dense[std::size_t(number)], 1); }
    // The dense number of `number`, and whether it was met first now.
    std::pair<int, bool> of(int number)
    {
        int &dense = m_dense[std::size_t(number)];
        if (dense >= 0)
            return {dense, false};
        dense = m_count++;
        return {dense, true};
    }

private:
    std::vector<int> m_dense;
    int m_count = 0;
};

// How far ahead of a walk over keys their dense numbers are asked for.
constexpr std::size_t renumberAhead = 16;

} // namespace

StoredMessages StoredMessages::loadedForThreading(std::vector<MailMessage> messages, const std::vector<ThreadingKeys> &keys)
{
    StoredMessages table;
    const std::size_t n = messages.size();
    table.m_slots = std::move(messages);
    table.restartChanges();
    table.m_live = qsizetype(n);
    for (std::vector<int> *numbers : {&table.m_midNumbers, &table.m_irtNumbers, &table.m_subjectNumbers})
        numbers->assign(n, -1);
    // Numbered in slot order, a Message-ID before an In-Reply-To, as one
    // append after another would number them.
    std::vector<Slot> firstOfSubject;
    int mostLink = 0, mostSubject = 0;
    for (const ThreadingKeys &k : keys) {
        mostLink = std::max({mostLink, k.messageID, k.inReplyTo});
        mostSubject = std::max(mostSubject, k.subject);
    }
    std::vector<std::function<void()>> jobs;
    jobs.push_back([&] {
        Renumbered links(mostLink);
        table.m_links.reserveApart(n);
        for (std::size_t s = 0; s < n; ++s) {
            if (s + renumberAhead < n) {
                const ThreadingKeys &ahead = keys[s + renumberAhead];
                links.fetchAhead(std::max(ahead.messageID, 0));
                links.fetchAhead(std::max(ahead.inReplyTo, 0));
            }
            const ThreadingKeys &k = keys[s];
            if (k.messageID >= 0) {
                const auto [mid, fresh] = links.of(k.messageID);
                if (fresh)
                    table.m_links.addedApart();
                table.m_midNumbers[s] = mid;
                table.m_links.add(mid, 0, Slot(s));
            }
            if (k.inReplyTo >= 0) {
                const auto [irt, fresh] = links.of(k.inReplyTo);
                if (fresh)
                    table.m_links.addedApart();
                table.m_irtNumbers[s] = irt;
                table.m_links.add(irt, 1, Slot(s));
            }
        }
    });
    jobs.push_back([&] {
        Renumbered subjects(mostSubject);
        table.m_subjectGroups.reserveApart(n);
        for (std::size_t s = 0; s < n; ++s) {
            if (s + renumberAhead < n)
                subjects.fetchAhead(std::max(keys[s + renumberAhead].subject, 0));
            if (keys[s].subject < 0)
                continue;
            const auto [number, fresh] = subjects.of(keys[s].subject);
            if (fresh) {
                table.m_subjectGroups.addedApart();
                firstOfSubject.push_back(Slot(s));
            }
            table.m_subjectNumbers[s] = number;
            table.m_subjectGroups.add(number, Slot(s));
        }
    });
    runTogether(jobs);
    // Threading reads a subject's text to weigh a reply against the message
    // it answers when their subjects differ, and to order the subjects where
    // two or more reply groups meet: the first are normalised here (most
    // subjects are never read), the others once the threading has found
    // them (normaliseSubjectsForThreading).
    std::vector<int> wanted;
    for (std::size_t s = 0; s < n; ++s) {
        const int subject = table.m_subjectNumbers[s];
        if (table.m_irtNumbers[s] < 0 || subject < 0)
            continue;
        for (const Slot t : table.holdersOf(table.m_irtNumbers[s]))
            if (const int other = table.m_subjectNumbers[std::size_t(t)]; other >= 0 && other != subject) {
                wanted.push_back(subject);
                wanted.push_back(other);
            }
    }
    table.normaliseSubjectsForThreading(std::move(wanted));
    return table;
}

void StoredMessages::normaliseSubjectsForThreading(std::vector<int> subjects)
{
    std::sort(subjects.begin(), subjects.end());
    subjects.erase(std::unique(subjects.begin(), subjects.end()), subjects.end());
    std::erase_if(subjects, [&](int number) { return number < 0 || m_subjectGroups.hasText(number); });
    // Each from its first member: every member holds the subject alike.
    std::vector<Slot> firsts;
    firsts.reserve(subjects.size());
    for (const int number : subjects)
        firsts.push_back(m_subjectGroups.get(number).front());
    struct FirstMembers {
        const std::vector<MailMessage> &messages;
        const std::vector<Slot> &firsts;
        const MailMessage &operator[](std::size_t i) const { return messages[std::size_t(firsts[i])]; }
        std::size_t size() const { return firsts.size(); }
        // Each subject's text is a chain of reads all over the heap (the
        // handle, its box, the text): asked for a stage at a time ahead.
        void fetchAhead(std::size_t i, std::size_t end) const
        {
            constexpr std::size_t stage = 8;
            if (i + 3 * stage < end)
                qb::fetchAhead(&(*this)[i + 3 * stage]);
            if (i + 2 * stage < end)
                qb::fetchAhead(&(*this)[i + 2 * stage].fields());
            if (i + stage < end)
                qb::fetchAhead((*this)[i + stage]->subject.storage());
        }
    };
    BulkSubjects texts(firsts.size());
    normaliseSubjects(FirstMembers{m_slots, firsts}, texts, [](std::size_t, const MailMessage &, QStringView) {});
    std::size_t characters = 0;
    for (const QStringView subject : texts.views)
        characters += std::size_t(subject.size());
    m_subjectGroups.reserveTextApart(characters);
    for (std::size_t i = 0; i < subjects.size(); ++i)
        m_subjectGroups.textApart(subjects[i], texts.views[i]);
}

void StoredMessages::compactIfNeeded()
{
    const qsizetype holes = qsizetype(m_slots.size()) - m_live;
    if (holes < 4096 || holes < m_live)
        return;
    std::vector<MailMessage> kept;
    std::vector<char16_t> text;
    std::vector<std::pair<quint32, quint32>> spans;
    kept.reserve(std::size_t(m_live));
    spans.reserve(std::size_t(m_live));
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        if (!isHole(m_slots[i])) {
            const SubjectText subject = subjectAt(Slot(i));
            spans.emplace_back(quint32(text.size()), quint32(subject.size()));
            subject.appendUtf16(text);
            kept.push_back(std::move(m_slots[i]));
        }
    BulkSubjects subjects(kept.size());
    subjects.place(0, std::move(text), spans);
    // Folder revisions survive the renumbering: the members did not change.
    QHash<QString, quint64> revisions;
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        revisions.insert(it.key(), it->revision);
    const quint64 counter = m_revisionCounter;
    clear();
    m_slots = std::move(kept);
    restartChanges();
    m_live = qsizetype(m_slots.size());
    buildIndexes(bulkKeys(std::move(subjects)));
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
        it->revision = revisions.value(it.key(), it->revision);
    m_revisionCounter = std::max(counter, m_revisionCounter);
}

} // namespace qb
