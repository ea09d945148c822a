// The store's side of the snoozes (Snoozes): changing the stored messages,
// and telling the user of a message back from snooze.

#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/MailNotifier.h"
#include "mail/settings/StorePreferences.h"
#include "mail/store/Notices.h"
#include "mail/store/Snoozes.h"

#include "mail/model/Localized.h"

namespace qb {

void MailStore::snoozesChanged()
{
    // Snoozed mail may be shown in its inbox, which the ordered lists'
    // key does not cover: a change relists.
    tell(Property::snoozes);
    bumpListRevision();
}

} // namespace qb
