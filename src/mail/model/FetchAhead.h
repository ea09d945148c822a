#pragma once

namespace qb {

// Asks for the memory at `p` ahead of a read of it. The empty asm statement
// keeps the request: the compiler drops a loop that does nothing but ask
// (it counts a prefetch as no effect), so a pass asking for each member of
// a row ahead was left out of the build.
inline void fetchAhead(const void *p)
{
    __builtin_prefetch(p);
    asm volatile("" : : "r"(p));
}

// The same for memory about to be written.
inline void fetchAheadForWrite(const void *p)
{
    __builtin_prefetch(p, 1, 3);
    asm volatile("" : : "r"(p));
}

} // namespace qb
