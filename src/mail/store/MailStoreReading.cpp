// What the read state needs of the store.

#include "settings/StorePreferences.h"

namespace qb {

} // namespace qb
