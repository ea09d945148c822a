/*
 * Answers whether the machine is online by asking NetworkWatcher each time.
 */
#include "mail/store/NetworkState.h"

#include "platform/network/NetworkWatcher.h"

namespace qb {

bool WatchedNetwork::isOnline() const { return NetworkWatcher::isOnline(); }

} // namespace qb
