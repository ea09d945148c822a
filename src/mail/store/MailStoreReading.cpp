// What the read state needs of the store.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"

namespace qb {

} // namespace qb
