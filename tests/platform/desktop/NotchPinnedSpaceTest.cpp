// The top panel's own space: none on these desktops, said once.
#include "platform/desktop/NotchPinnedSpace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qb::test {
namespace {

TEST(NotchPinnedSpace, NoneExistsAndTheLogSaysSoOnceForTheProcess)
{
    LogCapture log(LogCapture::Lines::all);
    EXPECT_FALSE(NotchPinnedSpace::make());
    EXPECT_FALSE(NotchPinnedSpace::make());
    EXPECT_EQ(log.count("No pinned space"), 1);
}

} // namespace
} // namespace qb::test
