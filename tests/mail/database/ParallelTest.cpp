/*
 * Checks that parallelFor hands out half-open slices that together cover each index once, and that
 * an exception from a slice reaches the caller.
 */
#include "mail/database/Parallel.h"

#include <gtest/gtest.h>
#include <atomic>
#include <stdexcept>
#include <vector>

using namespace qb;

TEST(ParallelFor, EveryItemOnceWhateverTheCount)
{
    for (const qsizetype count : {0, 1, 7, 100, 2001}) {
        SCOPED_TRACE(count);
        // Counters are atomic because slices may run at the same time. With a count of 0 the
        // callback must not be called, since it rejects empty slices.
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
        parallelFor(count, 3, [&](qsizetype begin, qsizetype end) {
            ASSERT_LE(0, begin);
            ASSERT_LT(begin, end);
            ASSERT_LE(end, count);
            for (qsizetype i = begin; i < end; ++i)
                ++seen[std::size_t(i)];
        });
        for (const auto &n : seen)
            EXPECT_EQ(n.load(), 1);
    }
}

TEST(ParallelFor, AFailingSliceFailsTheCallAfterTheOthersFinished)
{
    std::atomic<int> done{0};
    EXPECT_THROW(parallelFor(400, 1, [&](qsizetype begin, qsizetype end) {
        // Only the slice holding item 0 throws.
        if (begin == 0)
            throw std::runtime_error("slice failed");
        done += int(end - begin);
    }),
                 std::runtime_error);
    const int afterCall = done.load();
    // Nothing keeps running once the call has returned.
    parallelFor(1, 1, [](qsizetype, qsizetype) {});
    EXPECT_EQ(done.load(), afterCall);
}
