#include "mail/database/TextPool.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qb {

namespace {

// A list of pooled texts, known by their storage: two such lists are equal
// exactly when their texts are code unit for code unit, as the pool keeps one
// storage per text (MailAddress's own equality is canonical equivalence,
// which would pool texts that differ).
struct PooledAddresses {
    OutOfLineList<MailAddress> list;
    size_t hash = 0;
    friend bool operator==(const PooledAddresses &a, const PooledAddresses &b)
    {
        return a.hash == b.hash && same(a.list.list(), b.list.list());
    }
    static bool same(const QList<MailAddress> &a, const QList<MailAddress> &b)
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!sameStorage(a[i].name, b[i].name) || !sameStorage(a[i].email, b[i].email))
                return false;
        return true;
    }
    // Null and empty texts are not pooled: told apart by null-ness beside the storage.
    static bool sameStorage(const QString &a, const QString &b)
    {
        return a.constData() == b.constData() && a.size() == b.size() && a.isNull() == b.isNull();
    }
    static size_t hashOf(const QList<MailAddress> &list)
    {
        quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(list.size());
        const auto mix = [&h](const QString &t) {
            h = (h ^ quint64(quintptr(t.constData()))) * 0xff51afd7ed558ccdull;
            h = (h ^ (quint64(t.size()) << 1 | quint64(t.isNull()))) * 0xc4ceb9fe1a85ec53ull;
            h ^= h >> 29;
        };
        for (const MailAddress &a : list) {
            mix(a.name);
            mix(a.email);
        }
        return size_t(h);
    }
};

std::atomic<quint64> poolGenerations{0};

// A pooled list one thread hands out again and again, with references to
// it taken ahead in batches: the lists that recur (the user's own address
// above all) are copied on every decoding thread at once, and a copy's
// write to their count had the count's line move between the cores for
// nearly every message.
class HandedOut {
public:
    HandedOut() = default;
    HandedOut(const HandedOut &) = delete;
    HandedOut &operator=(const HandedOut &) = delete;
    HandedOut(HandedOut &&other) noexcept : m_list(std::move(other.m_list)), m_ahead(std::exchange(other.m_ahead, 0)) {}
    HandedOut &operator=(HandedOut &&other) noexcept
    {
        if (this != &other) {
            m_list.giveBack(m_ahead);
            m_list = std::move(other.m_list);
            m_ahead = std::exchange(other.m_ahead, 0);
        }
        return *this;
    }
    ~HandedOut() { m_list.giveBack(m_ahead); }

    void hold(const OutOfLineList<MailAddress> &list)
    {
        m_list.giveBack(std::exchange(m_ahead, 0));
        m_list = list;
    }
    OutOfLineList<MailAddress> copy()
    {
        if (m_ahead == 0) {
            m_list.takeAhead(batch);
            m_ahead = batch;
        }
        --m_ahead;
        return m_list.copyTakenAhead();
    }

private:
    static constexpr int batch = 64;
    OutOfLineList<MailAddress> m_list;
    int m_ahead = 0;
};

// A list met last, with where its members lie and their count beside it: a
// list is told equal to it without first reading the pooled list's own
// header, which seldom lies in the processor's caches. The members stay
// where they are while the list is held: a shared list is copied, never
// changed, when written.
struct RecentAddresses {
    HandedOut list;
    const MailAddress *members = nullptr;
    qsizetype count = 0;
    size_t hash = 0;

    void hold(const OutOfLineList<MailAddress> &held, size_t h)
    {
        list.hold(held);
        members = held.list().constData();
        count = held.list().size();
        hash = h;
    }
    bool holds(size_t h, const QList<MailAddress> &value) const
    {
        if (hash != h || count != value.size())
            return false;
        for (qsizetype i = 0; i < count; ++i)
            if (!PooledAddresses::sameStorage(members[i].name, value[i].name)
                || !PooledAddresses::sameStorage(members[i].email, value[i].email))
                return false;
        return true;
    }
};

// A list as read from these bytes of a row's JSON.
struct ReadAddresses {
    std::string json;
    size_t hash = 0;
    HandedOut list;
};

// The values each thread met last, in front of the shared pool: the most
// frequent (the user's own address, a busy sender) never wait for a lock.
struct FrontCache {
    quint64 generation = 0;
    // Room for the names and addresses a mailbox keeps meeting (a few
    // thousand at a million messages): with 256, a quarter of the lookups
    // missed and waited for a shard's lock. Made where first needed, as `read`.
    std::unique_ptr<std::array<QString, 4096>> texts;
    std::array<RecentAddresses, 64> lists;
    // Room for the senders and recipient lists a mailbox keeps meeting; made
    // by the threads that decode alone (as part of every thread's own
    // storage it would be made resident in each).
    std::unique_ptr<std::array<ReadAddresses, 2048>> read;
};
thread_local FrontCache front;

FrontCache &frontFor(quint64 generation)
{
    if (front.generation != generation) {
        front = FrontCache();
        front.generation = generation;
    }
    return front;
}

// The place in this thread's front where a text of `hash` is kept.
QString &recentText(quint64 generation, size_t hash)
{
    FrontCache &mine = frontFor(generation);
    if (!mine.texts)
        mine.texts = std::make_unique<std::array<QString, 4096>>();
    return (*mine.texts)[hash % mine.texts->size()];
}

// The shard from other bits than the ones the shard's own table buckets by.
std::size_t shardOf(size_t hash, std::size_t count) { return std::size_t((quint64(hash) * 0x9E3779B97F4A7C15ull) >> 40) % count; }

// UTF-8 read into a buffer kept per thread, seen as a text that owns nothing:
// looking a pooled text up makes no allocation that is freed right after.
class Utf16Scratch {
public:
    explicit Utf16Scratch(std::string_view utf8)
    {
        thread_local QVarLengthArray<QChar, 512> buffer;
        buffer.resize(qsizetype(utf8.size()));
        const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
        const qsizetype n = qsizetype(utf8.size());
        qsizetype i = 0;
        for (; i < n && s[i] < 0x80; ++i)
            buffer[i] = QChar(char16_t(s[i]));
        qsizetype length = i;
        if (i < n) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            length = decoder.appendToBuffer(buffer.data() + i, QByteArrayView(utf8.data() + i, n - i)) - buffer.data();
        }
        m_view = QStringView(buffer.data(), length);
    }
    QStringView view() const { return m_view; }

private:
    QStringView m_view;
};

// Values by their hash in one flat run, probed in turn from the hash's
// place: a set made of spans spent more on growing and placing its nodes
// (most links are met once or twice) than on the lookups themselves. Each
// place holds its hash beside its value, so that a probe into a table
// larger than the caches waits for one line of memory, not two. `Value` is
// a QString, a CompactText or an address list.

template<typename Value>
class FlatTable {
public:
    // The value `equal` accepts, if held.
    // Where `hash` would be looked for first, fetched ahead; may be read
    // while another thread grows the table (a hint: a stale place only
    // fetches memory for nothing).
    void prefetch(quint32 hash) const
    {
        if (const Place *at = m_hint.at.load(std::memory_order_relaxed))
            __builtin_prefetch(at + (hash & m_hint.mask.load(std::memory_order_relaxed)));
        // The count that adding to the table reads and writes, fetched too.
        __builtin_prefetch(&m_used, 1);
    }
    template<typename Equal>
    const Value *find(quint32 hash, Equal &&equal) const
    {
        if (m_places.empty())
            return nullptr;
        const std::size_t mask = m_places.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Place &place = m_places[i];
            if (!place.used)
                return nullptr;
            if (place.hash == hash && equal(place.value))
                return &place.value;
        }
    }
    // The value `equal` accepts, added by `make` when there is none.
    template<typename Equal, typename Make>
    const Value &findOrAdd(quint32 hash, Equal &&equal, Make &&make)
    {
        if ((m_used + 1) * 4 > m_places.size() * 3)
            grow();
        const std::size_t mask = m_places.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Place &place = m_places[i];
            if (!place.used) {
                place.value = make();
                place.hash = hash;
                place.used = true;
                ++m_used;
                return place.value;
            }
            if (place.hash == hash && equal(place.value))
                return place.value;
        }
    }

private:
    struct Place {
        Value value;
        quint32 hash = 0;
        bool used = false;
    };
    void grow()
    {
        std::vector<Place> places(std::max<std::size_t>(1024, m_places.size() * 2));
        const std::size_t mask = places.size() - 1;
        for (Place &place : m_places) {
            if (!place.used)
                continue;
            std::size_t i = place.hash & mask;
            while (places[i].used)
                i = (i + 1) & mask;
            places[i] = std::move(place);
        }
        m_places = std::move(places);
        m_hint.mask.store(m_places.size() - 1, std::memory_order_relaxed);
        m_hint.at.store(m_places.data(), std::memory_order_relaxed);
    }

    std::vector<Place> m_places;
    std::size_t m_used = 0;
    // Read by other threads' prefetches: on a line of its own that only
    // `grow` writes. Beside m_used, which each value added writes, every
    // such read waited for the line from the thread that wrote it last.
    struct alignas(64) Hint {
        std::atomic<const Place *> at = nullptr;
        std::atomic<std::size_t> mask = 0;
    } m_hint;
};

// Texts equal to `key`, code unit for code unit.
template<typename Key>
struct SameText {
    Key key;
    template<typename Text>
    bool operator()(const Text &text) const { return text == key; }
};

// The pool's hash of a text: of its bytes when it is ASCII, as most
// addresses and Message-IDs are (so that one read from a row's UTF-8 is
// hashed, compared and kept without a wide copy made of it), else of its
// UTF-16. Equal texts are ASCII alike, so they hash alike either way.
// Keyed by the process's seed: outside mail can't aim texts at one place,
// and Qt's hash takes its fast path only with a seed (without one it costs
// about twice as much).
size_t poolSeed()
{
    static const size_t seed = QHashSeed::globalSeed() | 1;
    return seed;
}

size_t hashOfAscii(QLatin1StringView ascii) { return qHashBits(ascii.data(), std::size_t(ascii.size()), poolSeed()); }

size_t hashOfUtf16(QStringView text) { return qHash(text, poolSeed()); }

size_t hashOfText(QStringView text)
{
    constexpr qsizetype room = 256;
    const qsizetype n = text.size();
    const char16_t *in = text.utf16();
    char narrow[room];
    for (qsizetype i = 0; i < n; ++i) {
        if (in[i] >= 0x80)
            return hashOfUtf16(text);
        if (i < room)
            narrow[i] = char(in[i]);
    }
    if (n <= room)
        return hashOfAscii(QLatin1StringView(narrow, n));
    return hashOfAscii(QLatin1StringView(text.toLatin1()));
}

} // namespace

struct alignas(64) TextPool::Shard {
    std::mutex mutex;
    FlatTable<QString> texts;
    FlatTable<OutOfLineList<MailAddress>> lists;   // by PooledAddresses::hashOf
};

// Its lock and table head on lines of their own, not shared with a neighbour's.
struct alignas(64) TextPool::LinkShard {
    std::mutex mutex;
    FlatTable<CompactText> texts;
};

TextPool::TextPool() : m_generation(++poolGenerations)
{
    for (auto &s : m_shards)
        s = std::make_unique<Shard>();
    for (auto &s : m_linkShards)
        s = std::make_unique<LinkShard>();
}

TextPool::~TextPool() = default;

QString TextPool::text(const QString &value)
{
    if (value.isEmpty())
        return value;
    const size_t hash = hashOfText(value);
    QString &recent = recentText(m_generation, hash);
    if (recent == value)
        return recent;
    Shard &shard = *m_shards[shardOf(hash, shardCount)];
    std::lock_guard lock(shard.mutex);
    recent = shard.texts.findOrAdd(quint32(hash), SameText<QStringView>{value}, [&] { return value; });
    return recent;
}

// A text new to the pool is made outside the shard's lock: a thread
// allocating under it (or preempted while it does) held up every other
// decoding thread that needed the shard. Looked up again once made, as
// another thread may have added it meanwhile.
template<typename Key>
const QString &TextPool::pooled(Shard &shard, Key key, size_t hash, QString &recent)
{
    {
        std::lock_guard lock(shard.mutex);
        if (const QString *found = shard.texts.find(quint32(hash), SameText<Key>{key})) {
            recent = *found;
            return recent;
        }
    }
    QString made = key.toString();
    std::lock_guard lock(shard.mutex);
    recent = shard.texts.findOrAdd(quint32(hash), SameText<Key>{key}, [&] { return std::move(made); });
    return recent;
}

QString TextPool::textFromUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return QString::fromUtf8(QByteArrayView(utf8.data(), 0));
    if (isAsciiText(utf8)) {
        const QLatin1StringView ascii(utf8.data(), qsizetype(utf8.size()));
        const size_t hash = hashOfAscii(ascii);
        QString &recent = recentText(m_generation, hash);
        if (recent == ascii)
            return recent;
        return pooled(*m_shards[shardOf(hash, shardCount)], ascii, hash, recent);
    }
    const Utf16Scratch scratch(utf8);
    const size_t hash = hashOfUtf16(scratch.view());
    QString &recent = recentText(m_generation, hash);
    if (recent == scratch.view())
        return recent;
    return pooled(*m_shards[shardOf(hash, shardCount)], scratch.view(), hash, recent);
}

// As `pooled`: a link new to the pool is made outside the lock.
template<typename Key>
CompactText TextPool::pooledLink(Key key, size_t hash)
{
    LinkShard &shard = *m_linkShards[shardOf(hash, shardCount)];
    {
        std::lock_guard lock(shard.mutex);
        if (const CompactText *found = shard.texts.find(quint32(hash), SameText<Key>{key}))
            return *found;
    }
    CompactText made(key);
    std::lock_guard lock(shard.mutex);
    return shard.texts.findOrAdd(quint32(hash), SameText<Key>{key}, [&] { return std::move(made); });
}

CompactText TextPool::link(QStringView value)
{
    if (value.isEmpty())
        return value.isNull() ? CompactText() : CompactText(QLatin1StringView(""));
    return pooledLink(value, hashOfText(value));
}

CompactText TextPool::linkFromUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return CompactText(QLatin1StringView(""));
    if (isAsciiText(utf8)) {
        const QLatin1StringView ascii(utf8.data(), qsizetype(utf8.size()));
        return pooledLink(ascii, hashOfAscii(ascii));
    }
    // Not ASCII, so neither is its UTF-16.
    const Utf16Scratch scratch(utf8);
    return pooledLink(scratch.view(), hashOfUtf16(scratch.view()));
}

std::optional<TextPool::LinkAhead> TextPool::linkAhead(std::string_view utf8) const
{
    if (utf8.empty() || !isAsciiText(utf8))
        return std::nullopt;
    const QLatin1StringView ascii(utf8.data(), qsizetype(utf8.size()));
    const size_t hash = hashOfAscii(ascii);
    const LinkShard &shard = *m_linkShards[shardOf(hash, shardCount)];
    __builtin_prefetch(&shard.mutex, 1);
    shard.texts.prefetch(quint32(hash));
    return LinkAhead{utf8, hash};
}

CompactText TextPool::link(const LinkAhead &ahead)
{
    return pooledLink(QLatin1StringView(ahead.ascii.data(), qsizetype(ahead.ascii.size())), ahead.hash);
}

MailAddress TextPool::address(const MailAddress &value)
{
    return MailAddress(text(value.name), text(value.email));
}

OutOfLineList<MailAddress> TextPool::addresses(const QList<MailAddress> &value)
{
    if (value.isEmpty())
        return {};
    QList<MailAddress> members;
    members.reserve(value.size());
    for (const MailAddress &a : value)
        members.append(address(a));
    return addressesOfPooled(members);
}

OutOfLineList<MailAddress> TextPool::addressesOfPooled(const QList<MailAddress> &value)
{
    return pooledAddresses(value, nullptr);
}

OutOfLineList<MailAddress> TextPool::addressesOfPooled(QList<MailAddress> &&value)
{
    return pooledAddresses(value, &value);
}

// `takeFrom`: `value` itself, when its texts may be taken.
OutOfLineList<MailAddress> TextPool::pooledAddresses(const QList<MailAddress> &value, QList<MailAddress> *takeFrom)
{
    if (value.isEmpty())
        return {};
    const size_t hash = PooledAddresses::hashOf(value);
    RecentAddresses &recent = frontFor(m_generation).lists[hash % front.lists.size()];
    if (recent.holds(hash, value))
        return recent.list.copy();
    Shard &shard = *m_shards[shardOf(hash, shardCount)];
    {
        const auto same = [&](const OutOfLineList<MailAddress> &held) { return PooledAddresses::same(held.list(), value); };
        std::lock_guard lock(shard.mutex);
        if (const OutOfLineList<MailAddress> *found = shard.lists.find(quint32(hash), same)) {
            recent.hold(*found, hash);
            return recent.list.copy();
        }
    }
    // A list of its own when new, made outside the lock (as `pooled` makes a
    // text): `value` may be a scratch list grown for many. Its texts stay
    // where they are when moved, so the list made is told by them as well.
    QList<MailAddress> own;
    if (takeFrom) {
        own.reserve(takeFrom->size());
        for (MailAddress &a : *takeFrom)
            own.append(std::move(a));
    } else {
        own = QList<MailAddress>(value.cbegin(), value.cend());
    }
    OutOfLineList<MailAddress> made(std::move(own));
    const QList<MailAddress> &members = made.list();
    const auto same = [&](const OutOfLineList<MailAddress> &held) { return PooledAddresses::same(held.list(), members); };
    std::lock_guard lock(shard.mutex);
    const OutOfLineList<MailAddress> &held = shard.lists.findOrAdd(quint32(hash), same, [&] { return std::move(made); });
    recent.hold(held, hash);
    return recent.list.copy();
}

std::optional<OutOfLineList<MailAddress>> TextPool::addressesReadAs(std::string_view json)
{
    FrontCache &mine = frontFor(m_generation);
    if (!mine.read)
        return std::nullopt;
    const size_t hash = qHashBits(json.data(), json.size(), poolSeed());
    ReadAddresses &known = (*mine.read)[hash % mine.read->size()];
    if (known.hash != hash || known.json != json || known.json.empty())
        return std::nullopt;
    return known.list.copy();
}

void TextPool::noteAddressesReadAs(std::string_view json, const OutOfLineList<MailAddress> &list)
{
    // A long list seldom recurs: kept, it would only hold the room.
    if (json.size() > 256)
        return;
    FrontCache &mine = frontFor(m_generation);
    if (!mine.read)
        mine.read = std::make_unique<std::array<ReadAddresses, 2048>>();
    const size_t hash = qHashBits(json.data(), json.size(), poolSeed());
    ReadAddresses &into = (*mine.read)[hash % mine.read->size()];
    into.json.assign(json);
    into.hash = hash;
    into.list.hold(list);
}

QStringList TextPool::texts(const QStringList &value)
{
    QStringList out;
    out.reserve(value.size());
    for (const QString &t : value)
        out.append(text(t));
    return out;
}

bool isAsciiText(std::string_view bytes)
{
    const char *p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < n; ++i)
        if (quint8(p[i]) >= 0x80)
            return false;
    return true;
}

} // namespace qb
