// What stars, pins and local labels need of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"

namespace qb {

} // namespace qb
