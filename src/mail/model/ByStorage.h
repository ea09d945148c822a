#pragma once

#include <QChar>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

namespace qb {

// What was worked out last for a text, known by where its code units lie:
// the restore's pool gives every equal address one storage, so a pass over
// the messages meets the same few (the user's own, a busy sender) millions
// of times and works each out once, not once a message. Equal storage and
// length are equal code units. Only while the texts asked about are held
// (no storage freed and reused meanwhile); one cache a thread.
template<typename Value>
class ByStorage {
public:
    template<typename Make>
    Value get(const QString &text, Make &&make)
    {
        return get(text.constData(), text.size(), std::forward<Make>(make));
    }
    template<typename Make>
    Value get(const QChar *data, qsizetype size, Make &&make)
    {
        Entry &e = m_entries[std::size_t((quint64(quintptr(data)) * 0x9E3779B97F4A7C15ull) >> (64 - bits))];
        if (e.data != data || e.size != size) {
            e.data = data;
            e.size = size;
            e.value = make();
        }
        return e.value;
    }

private:
    static constexpr int bits = 10;
    struct Entry {
        const QChar *data = nullptr;
        qsizetype size = -1;
        Value value{};
    };
    std::vector<Entry> m_entries = std::vector<Entry>(std::size_t(1) << bits);
};

} // namespace qb
