// The store side of the follow-up reminders (FollowUps).

#include "mail/store/MailNotifier.h"
#include "settings/StorePreferences.h"
#include "mail/store/FollowUps.h"

namespace qb {

} // namespace qb
