#pragma once

#include "platform/base/Clocks.h"

#include <optional>

namespace qb::store {

// A read or star value written lately, trusted over what a listing says
// until `until`.
struct RecentFlagWrite {
    std::optional<bool> isUnread;
    std::optional<bool> isFlagged;
    ContinuousClock::time_point until;
    bool operator==(const RecentFlagWrite &) const = default;
};

} // namespace qb::store
