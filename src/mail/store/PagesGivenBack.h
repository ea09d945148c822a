#pragma once

// What a long list's work let go of is spread over the heap between what
// stays: its pages go back rather than stay resident. Called on a worker;
// one trim at a time, as the trim walks every arena.

#include <atomic>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace qb {

inline void giveBackPages()
{
#ifdef __GLIBC__
    static std::atomic<bool> trimming{false};
    if (trimming.exchange(true))
        return;
    malloc_trim(0);
    trimming.store(false);
#endif
}

} // namespace qb
