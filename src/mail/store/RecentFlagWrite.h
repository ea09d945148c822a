#pragma once

#include "platform/base/Clocks.h"

#include <optional>

namespace qb::store {

// A read or star value written lately, trusted over what a listing says
// until `until`. Once the server answered the write of a part, a listing
// started after that answer tells what changed there since (another
// client's read): the part's `answeredAt`, and what such a listing said
// otherwise (`reportedUnread`, `reportedFlagged`), shown when the trust ends.
struct RecentFlagWrite {
    std::optional<bool> isUnread;
    std::optional<bool> isFlagged;
    ContinuousClock::time_point until;
    std::optional<ContinuousClock::time_point> readAnsweredAt;
    std::optional<ContinuousClock::time_point> starAnsweredAt;
    std::optional<bool> reportedUnread;
    std::optional<bool> reportedFlagged;
    bool operator==(const RecentFlagWrite &) const = default;
};

} // namespace qb::store
