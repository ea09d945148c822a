#pragma once

#include "mail/store/StoreProperties.h"

#include <functional>
#include <initializer_list>

namespace qb {

class StoreSignals;

// Calls `changed` on `receiver`'s thread whenever the store reports a change
// of one of `properties`, for as long as `receiver` lives.
void followStore(StoreSignals &store, QObject *receiver, std::initializer_list<StoreProperties::Property> properties,
                 std::function<void()> changed);

} // namespace qb
