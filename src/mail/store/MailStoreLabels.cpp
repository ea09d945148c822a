// What label keywords on the servers need of the store.

#include "settings/StorePreferences.h"


namespace qb {

} // namespace qb
