// The store side of attachment downloads and files (AttachmentLoads).

#include "mail/store/AttachmentLoads.h"

namespace qb {

} // namespace qb
