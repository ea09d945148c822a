// One change applied to a carried order in one pass.

#include "mail/store/OrderEdits.h"

#include "mail/model/FetchAhead.h"
#include "mail/store/GrowthRoom.h"
#include "platform/base/WorkPools.h"

#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <numeric>

namespace qb::OrderEdits {

namespace {

// Whether the member at i goes before p.
bool goesBefore(const StoredMessages &table, const ListMemos::OrderEntry &e, qsizetype i, const Place &p)
{
    const std::size_t m = std::size_t(i);
    if (bool(e.pinned[m]) != p.pinned)
        return bool(e.pinned[m]);
    if (e.dates[m] != p.date)
        return e.dates[m] > p.date;
    return tiesBefore(table.at(e.members[m]), *p.message);
}

} // namespace

bool tiesBefore(const MailMessage &a, const MailMessage &b)
{
    const OptionalCompactText &x = a->messageID;
    const OptionalCompactText &y = b->messageID;
    const bool hasX = x && !x->isEmpty();
    const bool hasY = y && !y->isEmpty();
    if (hasX != hasY)
        return hasX;
    if (hasX)
        if (const int c = x->compare(*y); c != 0)
            return c < 0;
    return a.id() < b.id();
}

namespace {

// placeOf, where the place is known to lie in [from, to].
qsizetype placeWithin(const StoredMessages &table, const ListMemos::OrderEntry &e, const Place &p, qsizetype from,
                      qsizetype to)
{
    const auto before = [&](qsizetype i) { return goesBefore(table, e, i, p); };
    // Steps doubling from `from`, then halving: keys asked in order find
    // each place a step or two past the last, in memory just read.
    const qsizetype n = to;
    qsizetype lo = from;
    qsizetype hi = n;
    for (qsizetype step = 1; from + step - 1 < n; step *= 2) {
        if (!before(from + step - 1)) {
            hi = from + step - 1;
            break;
        }
        lo = from + step;
    }
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (before(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Every this many members' key is read into a short array when many are
// put into a long list (see placesOf).
constexpr qsizetype sampleStride = 64;

// The places of `inserted` (in the list's order) in the list as it stands.
void placesOf(const StoredMessages &table, const ListMemos::OrderEntry &e, const std::vector<Insert> &inserted,
              std::vector<qsizetype> &at)
{
    const qsizetype n = e.size();
    if (qsizetype(inserted.size()) < walkFrom || n < 16 * sampleStride) {
        // Each searched for from the place of the one before, in steps doubling
        // then halving: many put in close together (a thousand archived into a
        // long folder) read the keys in order, a step or two each, and a few far
        // apart skip what lies between (a walk down the keys to the last of
        // them read most of a 200,000-member list to put back an Undo's).
        for (std::size_t j = 0; j < inserted.size(); ++j) {
            const Place p{inserted[j].pinned, inserted[j].date, inserted[j].message};
            at[j] = placeWithin(table, e, p, j ? at[j - 1] : 0, n);
        }
        return;
    }
    // Many into a long list: each is first placed between two of every
    // sampleStride-th member's keys, then searched for in that stretch
    // alone. An Undo puts a tenth of its messages all down a list of
    // 200,000, each a search from the one before across thousands of
    // members, waiting on memory at every step.
    struct Sample {
        bool pinned;
        Date date;
    };
    std::vector<Sample> samples;
    samples.reserve(std::size_t(n / sampleStride + 1));
    for (qsizetype i = 0; i < n; i += sampleStride)
        samples.push_back({bool(e.pinned[std::size_t(i)]), e.dates[std::size_t(i)]});
    // By key alone, a sample wholly before or wholly after the member put in
    // (equal keys are told apart by the ids, in the list).
    const auto wholeBefore = [](const Sample &s, const Place &p) { return s.pinned != p.pinned ? s.pinned : s.date > p.date; };
    const auto wholeAfter = [](const Sample &s, const Place &p) { return s.pinned != p.pinned ? p.pinned : s.date < p.date; };
    std::size_t below = 0;   // samples [0, below) go wholly before
    std::size_t above = 0;   // samples [above, end) go wholly after
    // Each one's stretch told first, from the short samples alone, so that
    // the stretches of those a few ahead are asked for while one is
    // searched: an Undo's stretches lie all down the list, and each search
    // waited on memory at its first steps.
    std::vector<std::pair<qsizetype, qsizetype>> stretches(inserted.size());
    for (std::size_t j = 0; j < inserted.size(); ++j) {
        const Place p{inserted[j].pinned, inserted[j].date, inserted[j].message};
        while (below < samples.size() && wholeBefore(samples[below], p))
            ++below;
        above = std::max(above, below);
        while (above < samples.size() && !wholeAfter(samples[above], p))
            ++above;
        stretches[j] = {below > 0 ? qsizetype(below - 1) * sampleStride + 1 : 0,
                        above < samples.size() ? qsizetype(above) * sampleStride : n};
    }
    constexpr std::size_t ahead = 4;
    // A stretch wider than this is searched unasked (equal dates).
    constexpr qsizetype fetchedStretch = 4 * sampleStride;
    const auto fetchStretch = [&](std::size_t j) {
        const auto [from, to] = stretches[j];
        if (to - from > fetchedStretch)
            return;
        constexpr qsizetype line = 64;
        for (qsizetype i = from; i < to; i += line / qsizetype(sizeof(Date)))
            fetchAhead(&e.dates[std::size_t(i)]);
        for (qsizetype i = from; i < to; i += line)
            fetchAhead(&e.pinned[std::size_t(i)]);
    };
    for (std::size_t j = 0; j < inserted.size() && j < ahead; ++j)
        fetchStretch(j);
    for (std::size_t j = 0; j < inserted.size(); ++j) {
        if (j + ahead < inserted.size())
            fetchStretch(j + ahead);
        const Place p{inserted[j].pinned, inserted[j].date, inserted[j].message};
        const auto [from, to] = stretches[j];
        at[j] = placeWithin(table, e, p, std::max(from, j ? at[j - 1] : 0), to);
    }
}

} // namespace

qsizetype placeOf(const StoredMessages &table, const ListMemos::OrderEntry &e, const Place &p, qsizetype from)
{
    return placeWithin(table, e, p, from, e.size());
}

qsizetype countIn(const OrderColumn<MailCategory::Value> &categories, qsizetype from, qsizetype to,
                  MailCategory::Value category)
{
    static_assert(sizeof(MailCategory::Value) == 1);
    if (to <= from)
        return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(&categories[std::size_t(from)]);
    const unsigned char *const end = p + (to - from);
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 lows = 0x7f7f7f7f7f7f7f7fULL;
    const quint64 spread = ones * quint64(quint8(category));
    qsizetype n = 0;
    for (; end - p >= 8; p += 8) {
        quint64 word = 0;
        std::memcpy(&word, p, sizeof word);
        const quint64 x = word ^ spread;   // a byte of the category is zero here
        // The high bit of each zero byte (no carry crosses a byte).
        n += std::popcount(~(((x & lows) + lows) | x | lows));
    }
    for (; p != end; ++p)
        n += *p == quint8(category);
    return n;
}

std::optional<std::vector<StoredMessages::Slot>> emptiedSince(const StoredMessages &table, quint64 stamp)
{
    std::vector<StoredMessages::Slot> changed;
    if (stamp == 0 || !table.changedSince(stamp, changed))
        return std::nullopt;
    // A slot once emptied stays so until the table is renumbered.
    std::erase_if(changed, [&](StoredMessages::Slot s) { return table.isLive(s); });
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    return changed;
}

void dropMade(QList<MailMessage> &list)
{
    // Shared, or short: only a count written here.
    constexpr qsizetype letGoFrom = 4096;
    if (list.isDetached() && list.size() >= letGoFrom)
        lettingGo().start([gone = std::exchange(list, {})]() mutable { gone = {}; });
    list = {};
}

bool holds(const StoredMessages &table, const ListMemos::OrderEntry &e, StoredMessages::Slot slot)
{
    if (!table.isLive(slot) || e.pinned.size() != e.members.size())
        return false;
    // A carried list marks each member's slot: one unmarked stands nowhere
    // in it, told without two searches of the list (a thousand archived
    // each searched All Inboxes twice).
    if (e.carried && std::size_t(slot) < e.inList.size() && !e.inList[std::size_t(slot)])
        return false;
    const MailMessage &m = table.at(slot);
    // Pinned or not, the slot stands where its date and id place it.
    for (const bool pinned : {false, true}) {
        const qsizetype at = placeOf(table, e, {pinned, m->date, &m});
        if (at < e.size() && e.members[std::size_t(at)] == slot)
            return true;
    }
    return false;
}

namespace {

// Closes the gaps of the positions in `gone` (ascending), moving each kept
// element once.
template <class List>
void sweepOut(List &list, const std::vector<qsizetype> &gone)
{
    if (gone.empty())
        return;
    const auto first = list.begin();
    auto out = first + gone.front();
    for (std::size_t k = 0; k < gone.size(); ++k) {
        const auto from = first + gone[k] + 1;
        const auto to = k + 1 < gone.size() ? first + gone[k + 1] : list.end();
        out = std::move(from, to, out);
    }
    list.erase(out, list.end());
}

// Puts value(j) before the element at `at[j]` of the list as it stands
// (`at` not decreasing), moving each element once, from the back.
template <class List, class Value>
void mergeIn(List &list, const std::vector<qsizetype> &at, Value &&value)
{
    if (at.empty())
        return;
    const auto m = qsizetype(list.size());
    const auto a = qsizetype(at.size());
    list.resize(decltype(list.size())(m + a));
    const auto first = list.begin();
    qsizetype end = m;   // elements [0, end) are still in their old places
    for (qsizetype j = a - 1; j >= 0; --j) {
        const qsizetype p = at[std::size_t(j)];
        std::move_backward(first + p, first + end, first + end + j + 1);
        first[p + j] = value(std::size_t(j));
        end = p;
    }
}

} // namespace

void apply(const StoredMessages &table, ListMemos::OrderEntry &e, std::vector<qsizetype> removed,
           std::vector<Insert> inserted)
{
    e.holes = holesOf(table);
    e.stamp = table.stamp();
    if (removed.empty() && inserted.empty())
        return;
    dropMade(e.listed);
    e.inCategoryChecked = e.listedChecked = 0;
    const bool keepsCategories = !e.categories.empty();
    const bool keepsEdits = keepsCategories && e.keptCategory.has_value();
    std::sort(removed.begin(), removed.end());
    if (e.carried) {
        for (const qsizetype r : removed)
            e.inList.set(std::size_t(e.members[std::size_t(r)]), false);
        for (const Insert &i : inserted) {
            if (std::size_t(i.slot) >= e.inList.size())
                e.inList.resize(std::max(std::size_t(table.endSlot()), std::size_t(i.slot) + 1));
            e.inList.set(std::size_t(i.slot), true);
        }
    }

    // The kept category's list is told of each removal, the last first, so
    // that each place is counted in the list as it stood.
    if (keepsEdits && !removed.empty()) {
        std::vector<qsizetype> before(removed.size());
        qsizetype count = 0;
        qsizetype from = 0;
        for (std::size_t k = 0; k < removed.size(); ++k) {
            count += countIn(e.categories, from, removed[k], *e.keptCategory);
            before[k] = count;
            from = removed[k];
        }
        for (std::size_t k = removed.size(); k-- > 0;)
            if (e.categories[std::size_t(removed[k])] == *e.keptCategory)
                e.categoryEdits.push_back({false, before[k], std::nullopt});
    }
    // The columns move the side of the change that is shorter (a move of
    // the newest moved every member below them); the members move their tail.
    sweepOut(e.members, removed);
    e.pinned.takeOut(removed);
    e.dates.takeOut(removed);
    if (keepsCategories)
        e.categories.takeOut(removed);

    if (inserted.empty())
        return;
    std::sort(inserted.begin(), inserted.end(), [](const Insert &a, const Insert &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (a.date != b.date)
            return a.date > b.date;
        return tiesBefore(*a.message, *b.message);
    });
    std::vector<qsizetype> at(inserted.size());
    placesOf(table, e, inserted, at);
    mergeIn(e.members, at, [&](std::size_t j) { return inserted[j].slot; });
    e.pinned.putIn(at, [&](std::size_t j) { return char(inserted[j].pinned); });
    e.dates.putIn(at, [&](std::size_t j) { return inserted[j].date; });
    if (!keepsCategories)
        return;
    e.categories.putIn(at, [&](std::size_t j) { return inserted[j].category; });
    // Then each insertion, the first first, at its place in the list as it
    // is now.
    if (keepsEdits) {
        qsizetype count = 0;
        qsizetype from = 0;
        for (std::size_t j = 0; j < inserted.size(); ++j) {
            const qsizetype place = at[j] + qsizetype(j);
            count += countIn(e.categories, from, place, *e.keptCategory);
            from = place;
            if (inserted[j].category == *e.keptCategory)
                e.categoryEdits.push_back({true, count, *inserted[j].message});
        }
    }
}

namespace {

// A date as an unsigned number that sorts newest first: the double's bits
// with the sign's order undone, then turned round.
quint64 newestFirst(Date date)
{
    double s = date.secondsSinceReferenceDate();
    if (s == 0)
        s = 0;   // -0 and 0 are one date
    quint64 bits = 0;
    std::memcpy(&bits, &s, sizeof bits);
    bits = bits >> 63 ? ~bits : bits | (quint64(1) << 63);
    return ~bits;
}

struct Keyed {
    quint64 key = 0;
    quint32 pinned = 0;   // 0 when pinned: pinned go first
    quint32 at = 0;       // where the member stood
};

// Sorts by the key, then by whether pinned, each byte a counting pass from
// the least; passes whose byte all share are skipped. Stable, so members of
// one date stay as they stood.
void radixSort(std::vector<Keyed> &items)
{
    const std::size_t n = items.size();
    constexpr int passes = 9;   // eight bytes of the key, then the pin
    std::vector<std::array<quint32, 256>> counts(passes);
    for (auto &c : counts)
        c.fill(0);
    for (const Keyed &k : items) {
        for (int b = 0; b < 8; ++b)
            ++counts[std::size_t(b)][(k.key >> (8 * b)) & 0xff];
        ++counts[8][k.pinned];
    }
    std::vector<Keyed> other(n);
    for (int b = 0; b < passes; ++b) {
        auto &c = counts[std::size_t(b)];
        const auto byteOf = [b](const Keyed &k) { return b < 8 ? std::size_t((k.key >> (8 * b)) & 0xff) : k.pinned; };
        if (c[byteOf(items.front())] == n)
            continue;
        quint32 sum = 0;
        for (quint32 &x : c)
            sum += std::exchange(x, sum);
        for (const Keyed &k : items)
            other[c[byteOf(k)]++] = k;
        items.swap(other);
    }
}

// Up to this many runs are merged: each round of merges halves them, and
// from about eight on the counting passes read less.
constexpr std::size_t mergedRuns = 8;

// Merges the runs that begin at `runs` (the first at 0), each in order, a
// pair at a time. Stable: on a tie the earlier run's member goes first.
void mergeRuns(std::vector<Keyed> &items, std::vector<std::size_t> runs)
{
    const std::size_t n = items.size();
    if (runs.size() < 2)
        return;
    std::vector<Keyed> other(n);
    runs.push_back(n);
    while (runs.size() > 2) {
        std::vector<std::size_t> next;
        const Keyed *const in = items.data();
        Keyed *const out = other.data();
        std::size_t r = 0;
        for (; r + 2 < runs.size(); r += 2) {
            std::size_t a = runs[r], b = runs[r + 1], k = runs[r];
            const std::size_t aEnd = runs[r + 1], bEnd = runs[r + 2];
            while (a < aEnd && b < bEnd) {
                const Keyed &x = in[a], &y = in[b];
                if (y.pinned != x.pinned ? y.pinned < x.pinned : y.key < x.key)
                    out[k++] = in[b++];
                else
                    out[k++] = in[a++];
            }
            while (a < aEnd)
                out[k++] = in[a++];
            while (b < bEnd)
                out[k++] = in[b++];
            next.push_back(runs[r]);
        }
        if (r + 1 < runs.size()) {
            // An odd run out stays as it is, copied across.
            for (std::size_t k = runs[r]; k < runs[r + 1]; ++k)
                out[k] = in[k];
            next.push_back(runs[r]);
        }
        next.push_back(n);
        items.swap(other);
        runs = std::move(next);
    }
}

} // namespace

std::vector<Member> ordered(const StoredMessages &table, std::vector<Member> members, std::vector<quint32> *order)
{
    if (order) {
        order->resize(members.size());
        std::iota(order->begin(), order->end(), quint32(0));
    }
    if (members.size() < 2)
        return members;
    const std::size_t n = members.size();
    std::vector<Keyed> items(n);
    // Where each run already in the list's order begins: a mailbox of a few
    // folders comes as one such run for each (the table holds a folder's
    // mail in its order), and merging them reads each member once and in
    // turn, where the counting passes scatter the whole list several times.
    std::vector<std::size_t> runs{0};
    Keyed *const at = items.data();
    const Member *const from = members.data();
    for (std::size_t i = 0; i < n; ++i) {
        at[i] = {newestFirst(from[i].date), from[i].pinned ? 0u : 1u, quint32(i)};
        // Past one more than are merged, runs are not kept: the passes sort them.
        if (i && runs.size() <= mergedRuns
            && (at[i].pinned != at[i - 1].pinned ? at[i].pinned < at[i - 1].pinned : at[i].key < at[i - 1].key))
            runs.push_back(i);
    }
    const bool inOrder = runs.size() == 1;
    if (runs.size() <= mergedRuns)
        mergeRuns(items, std::move(runs));
    else
        radixSort(items);
    // Equal dates by tiesBefore.
    const auto messageOf = [&](const Keyed &k) -> const MailMessage & { return table.at(members[k.at].slot); };
    const Keyed *const sorted = items.data();
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && sorted[j].key == sorted[i].key && sorted[j].pinned == sorted[i].pinned)
            ++j;
        if (j - i > 1)
            std::sort(items.begin() + qsizetype(i), items.begin() + qsizetype(j),
                      [&](const Keyed &a, const Keyed &b) { return tiesBefore(messageOf(a), messageOf(b)); });
        i = j;
    }
    if (inOrder && std::all_of(items.begin(), items.end(), [&](const Keyed &k) { return k.at == quint32(&k - items.data()); }))
        return members;
    std::vector<Member> out;
    out.reserve(members.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        out.push_back(members[items[i].at]);
        if (order)
            (*order)[i] = items[i].at;
    }
    return out;
}

ListMemos::OrderEntry made(const StoredMessages &table, std::vector<Member> members, bool carried, bool dropsCopies,
                           std::vector<quint32> *picked)
{
    std::vector<quint32> order;
    const std::vector<Member> kept = ordered(table, std::move(members), picked ? &order : nullptr);
    if (picked) {
        picked->clear();
        picked->reserve(kept.size());
    }
    // Copies told apart by their Message-ID's link number, which the slot
    // holds beside it: hashing each one's text waited on memory for every
    // member (a fifth of a starred list's first making at a million
    // messages). An empty Message-ID has no number: its text is asked.
    QSet<int> seen;
    QSet<CompactText> seenUnnumbered;
    if (dropsCopies)
        seen.reserve(qsizetype(kept.size()));
    ListMemos::OrderEntry entry;
    entry.generation = table.generation();
    entry.holes = holesOf(table);
    entry.stamp = table.stamp();
    entry.carried = carried;
    entry.followed = carried;
    static std::atomic<quint64> made{0};
    entry.made = ++made;
    const std::size_t room = roomFor(kept.size());
    entry.members.reserve(room);
    if (entry.carried) {
        entry.pinned.reserve(room);
        entry.dates.reserve(room);
    }
    if (entry.carried)
        entry.inList.resize(std::size_t(table.endSlot()));
    for (std::size_t at = 0; at < kept.size(); ++at) {
        const Member &k = kept[at];
        if (dropsCopies) {
            if (const int mid = table.messageIDNumberAt(k.slot); mid >= 0) {
                const qsizetype before = seen.size();
                seen.insert(mid);
                if (seen.size() == before)
                    continue;
            } else if (const MailMessage &m = table.at(k.slot); m->messageID) {
                const qsizetype before = seenUnnumbered.size();
                seenUnnumbered.insert(*m->messageID);
                if (seenUnnumbered.size() == before)
                    continue;
            }
        }
        entry.members.push_back(k.slot);
        if (picked)
            picked->push_back(order[at]);
        if (entry.carried) {
            entry.pinned.push_back(char(k.pinned));
            entry.dates.push_back(k.date);
            entry.inList.set(std::size_t(k.slot), true);
        }
    }
    return entry;
}

} // namespace qb::OrderEdits
