// The store side of the replies held until they are sent or emptied (HeldReplies).

#include "mail/store/HeldReplies.h"

#include "mail/model/Localized.h"

namespace qb {

} // namespace qb
