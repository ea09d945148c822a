#pragma once

#include "platform/base/Date.h"

#include <functional>

namespace qb {

// The wall clock the store holds moments against its limits, windows and
// due times by: a woken snooze's three days, a retry's moment, a folder
// listed a minute ago. Every such read goes through one, so a test that
// sets it sees the store at that moment however slowly the machine runs.
// Unset, it is the system's.
struct StoreClock {
    std::function<Date()> wall;
    Date now() const { return wall ? wall() : Date::now(); }
};

} // namespace qb
