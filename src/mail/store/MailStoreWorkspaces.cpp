// The store's side of workspaces: what the Workspaces owner reads and changes of it.

#include "settings/StorePreferences.h"
#include "mail/store/Workspaces.h"

namespace qb {

} // namespace qb
