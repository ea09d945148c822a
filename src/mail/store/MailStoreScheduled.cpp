// The store's side of the scheduled and waiting sends (ScheduledSends):
// what they need of the accounts, the notices, the selection and the
// send-later service.

#include "mail/store/MailStore.h"
#include "settings/StorePreferences.h"
#include "mail/store/ListState.h"
#include "mail/store/ScheduledSends.h"

#include "mail/compose/LaterServer.h"

namespace qb {

void MailStore::scheduledSendsChanged(bool differs)
{
    if (differs)
        tell(Property::scheduledSends);
    forgetLists();
}

std::optional<ScheduledSend> MailStore::scheduledSendOfSelection() const
{
    if (m_listState->selectedMailbox() != Mailbox::scheduled() || m_listState->selection().size() != 1)
        return std::nullopt;
    return m_scheduled->byListID(*m_listState->selection().cbegin());
}

} // namespace qb
