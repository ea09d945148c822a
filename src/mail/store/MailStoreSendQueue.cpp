// The store's side of the undo-send queue (SendQueue): what a queued send
// needs of the list, the notices and the waiting sends.

#include "mail/store/StoreHelpers.h"
#include "mail/store/SendQueue.h"

#include "mail/model/Localized.h"

namespace qb {

} // namespace qb
