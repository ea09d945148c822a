// What stars, pins and local labels need of the store.

#include "settings/StorePreferences.h"

namespace qb {

} // namespace qb
