#pragma once

#include "mail/model/FetchAhead.h"
#include "mail/smart/SmartMatching.h"
#include "mail/store/SmartInboxTypes.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace qb::store {

// Answers kept per stored message by its slot: a few bytes a slot rather
// than a hash node keyed by the id's text (at a million messages the
// id-keyed tables held about 21 MB). Slots mean other messages after the
// table renumbers them: the owner clears the memo when its generation moves.
template<typename Entry>
class SlotMemo {
public:
    const Entry *find(qint32 slot) const
    {
        const auto s = std::size_t(slot);
        return slot >= 0 && s < m_held.size() && m_held[s] ? &m_entries[s] : nullptr;
    }
    bool contains(qint32 slot) const { return find(slot) != nullptr; }
    // Asks for what find(slot) and an insert there read, ahead of them.
    void fetchAhead(qint32 slot) const
    {
        const auto s = std::size_t(slot);
        if (slot < 0 || s >= m_held.size())
            return;
        qb::fetchAheadForWrite(&m_held[s]);
        qb::fetchAheadForWrite(&m_entries[s]);
    }
    void insert(qint32 slot, const Entry &entry)
    {
        const auto s = std::size_t(slot);
        if (s >= m_held.size()) {
            // Grown by an eighth rather than doubled: at a million slots
            // doubling would leave megabytes unused.
            if (s >= m_held.capacity())
                reserve(qint32(s + 1 + s / 8));
            m_held.resize(s + 1, 0);
            m_entries.resize(s + 1, entry);
        }
        if (!m_held[s]) {
            m_held[s] = 1;
            ++m_count;
        }
        m_entries[s] = entry;
    }
    bool remove(qint32 slot)
    {
        const auto s = std::size_t(slot);
        if (slot < 0 || s >= m_held.size() || !m_held[s])
            return false;
        m_held[s] = 0;
        --m_count;
        return true;
    }
    // Room for slots below `end` at once (a build's answers).
    void reserve(qint32 end)
    {
        m_held.reserve(std::size_t(end));
        m_entries.reserve(std::size_t(end));
    }
    void clear() { *this = SlotMemo(); }
    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    // One past the highest slot that may be held.
    qint32 endSlot() const { return qint32(m_held.size()); }

private:
    std::vector<Entry> m_entries;
    std::vector<quint8> m_held;
    qsizetype m_count = 0;
};

// The Smart Inbox's answers kept between changes of their inputs: the
// Smart Inbox fills them and drops what a change touched.
struct SmartMemos {
    // Worked out once per change of the settings.
    std::optional<SmartContext> context;
    QHash<QString, std::shared_ptr<const SmartFolderMatcher>> matchers;
    // Per stored message, valid while the signature of their inputs holds
    // and the table's slots keep their meaning (`generation`).
    quint64 generation = 0;
    qint64 categorySignature = 0;
    SlotMemo<CategoryEntry> category;
    qint64 needsReplySignature = 0;
    SlotMemo<NeedsReplyEntry> needsReply;
    QHash<QString, AsksEntry> asks;
    // While the change journal feeds the kept indexes, the ids it touched.
    bool keepingIndexes = false;
    QSet<QString> touched;
};

} // namespace qb::store
