/*
 * Stores message numbers as inclusive ranges that are sorted and neither overlap nor touch, so a
 * large mailbox costs little memory. insert() upholds that order, and contains(), count() and the
 * text form depend on it. Zero is never a member, since IMAP numbers start at 1, and Star takes
 * the place of "*" in the ranges.
 */
#include "platform/imap/MessageIdentifierSet.h"

#include <algorithm>

namespace qb::imap {

// Sorted first so that ids beyond the last range are simply appended instead of shifting later
// ranges.
MessageIdentifierSet MessageIdentifierSet::uids(const QList<quint32> &ids)
{
    MessageIdentifierSet s(Kind::Uid);
    QList<quint32> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    for (quint32 id : sorted)
        if (id != 0)
            s.insert(id);
    return s;
}

MessageIdentifierSet MessageIdentifierSet::uidRange(quint32 first, quint32 last)
{
    MessageIdentifierSet s(Kind::Uid);
    s.insert(first, last);
    return s;
}

MessageIdentifierSet MessageIdentifierSet::sequence(const QList<quint32> &ids)
{
    MessageIdentifierSet s = uids(ids);
    s.m_kind = Kind::Sequence;
    return s;
}

MessageIdentifierSet MessageIdentifierSet::sequenceRange(quint32 first, quint32 last)
{
    MessageIdentifierSet s(Kind::Sequence);
    s.insert(first, last);
    return s;
}

// The ends may come in either order, and a zero is cut off: 0:5 becomes 1:5 and 0:0 adds nothing.
void MessageIdentifierSet::insert(quint32 first, quint32 last)
{
    if (first > last)
        std::swap(first, last);
    if (first == 0)
        first = 1;
    if (last == 0)
        return;
    // Fast path: appending in ascending order.
    if (m_ranges.empty() || first > quint64(m_ranges.back().last) + 1) {
        if (m_ranges.empty() || first > m_ranges.back().last) {
            m_ranges.push_back({first, last});
            return;
        }
    }
    // Finds the first range that overlaps or touches the new one, then swallows ranges while they
    // still do. With 1:3 and 7:9 stored, inserting 4:6 takes in both and leaves 1:9. The sums use
    // 64 bits because adding 1 to the largest 32-bit number would wrap to 0.
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), first,
                               [](const Range &r, quint32 v) { return quint64(r.last) + 1 < v; });
    auto end = it;
    quint32 lo = first, hi = last;
    while (end != m_ranges.end() && quint64(end->first) <= quint64(hi) + 1) {
        lo = std::min(lo, end->first);
        hi = std::max(hi, end->last);
        ++end;
    }
    it = m_ranges.erase(it, end);
    m_ranges.insert(it, Range{lo, hi});
}

void MessageIdentifierSet::insert(const MessageIdentifierSet &other)
{
    for (const auto &r : other.m_ranges)
        insert(r.first, r.last);
}

bool MessageIdentifierSet::contains(quint32 id) const
{
    // The search gives the first range ending at or after `id`, the only one that can hold it.
    auto it = std::lower_bound(m_ranges.begin(), m_ranges.end(), id,
                               [](const Range &r, quint32 v) { return r.last < v; });
    return it != m_ranges.end() && it->first <= id;
}

quint64 MessageIdentifierSet::count() const
{
    quint64 n = 0;
    for (const auto &r : m_ranges)
        n += quint64(r.last) - r.first + 1;
    return n;
}

QList<quint32> MessageIdentifierSet::toList(quint64 limit) const
{
    QList<quint32> out;
    // Too large a set gives an empty list, just like an empty set; callers who need to tell them
    // apart must ask count().
    if (count() > limit)
        return out;
    out.reserve(qsizetype(count()));
    // The counter is 64 bits wide, because a 32-bit one could never pass a range ending at the
    // largest number.
    for (const auto &r : m_ranges)
        for (quint64 v = r.first; v <= r.last; ++v)
            out.append(quint32(v));
    return out;
}

QByteArray MessageIdentifierSet::toImapString() const
{
    QByteArray out;
    auto num = [](quint32 v) { return v == Star ? QByteArray("*") : QByteArray::number(v); };
    for (const auto &r : m_ranges) {
        if (!out.isEmpty())
            out += ',';
        out += num(r.first);
        if (r.last != r.first) {
            out += ':';
            out += num(r.last);
        }
    }
    return out;
}

// Accepts the whole text or nothing: "", "0", "1:" and "5," all fail. Order and overlap don't
// matter, as insert() sorts them out, so "3:1,5" is read as 1:3,5.
std::optional<MessageIdentifierSet> MessageIdentifierSet::parse(QByteArrayView text, Kind kind)
{
    MessageIdentifierSet s(kind);
    if (text.isEmpty())
        return std::nullopt;
    auto readNum = [&](qsizetype &i, quint32 &v) {
        if (i < text.size() && text[i] == '*') {
            v = Star;
            ++i;
            return true;
        }
        quint64 n = 0;
        qsizetype start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            n = n * 10 + quint64(text[i] - '0');
            // Checked after each digit, so a long number is refused before `n` can overflow.
            if (n > Star)
                return false;
            ++i;
        }
        if (i == start || n == 0)
            return false;
        v = quint32(n);
        return true;
    };
    qsizetype i = 0;
    while (true) {
        quint32 a = 0, b = 0;
        if (!readNum(i, a))
            return std::nullopt;
        b = a;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!readNum(i, b))
                return std::nullopt;
        }
        s.insert(a, b);
        if (i == text.size())
            break;
        if (text[i] != ',')
            return std::nullopt;
        ++i;
    }
    return s;
}

} // namespace qb::imap
