#pragma once

#include "mail/store/MailStore.h"
#include "ui/calendar/InviteCardModel.h"

namespace qb::test {

// The parts of a real store an invitation card is given, as the app gives them.
inline InviteMail inviteMail(MailStore &store)
{
    return {&store.directory(), &store.attachments(), &store.sending(), &store.notices(), &store.storeSignals()};
}

} // namespace qb::test
