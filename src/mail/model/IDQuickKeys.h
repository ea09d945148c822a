#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qb {

// A first test of whether an id may be one of a set, before the set is
// asked: each id of the set marks a number made of its length and last four
// letters. An id whose number is unmarked is surely not in the set, so a
// pass over many ids hashes and looks up only the few that may be. An id
// gives the same number as a QString or a CompactText.
class IDQuickKeys {
public:
    static constexpr std::size_t count = std::size_t(1) << 16;

    template<class Text>
    static std::size_t of(const Text &id)
    {
        const auto n = id.size();
        std::size_t key = std::size_t(n) * 0x9e37u;
        for (auto i = std::max<decltype(n)>(0, n - 4); i < n; ++i)
            key = key * 131u + id.at(i).unicode();
        return (key ^ (key >> 16)) & (count - 1);
    }

    template<class Text>
    void mark(const Text &id) { m_marks[of(id)] = true; }
    template<class Text>
    bool mayHold(const Text &id) const { return m_marks[of(id)]; }

private:
    std::vector<bool> m_marks = std::vector<bool>(count);
};

} // namespace qb
