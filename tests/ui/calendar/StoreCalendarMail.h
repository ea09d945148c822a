#pragma once

#include "mail/store/MailStore.h"
#include "ui/calendar/InviteCardModel.h"

namespace qb::test {

// The parts of a real store an invitation card is given, as the app gives them.
inline CalendarMail calendarMail(MailStore &store)
{
    return {&store.storeSignals(), &store.directory(), &store.attachments(), &store.sending(), &store.notices()};
}

} // namespace qb::test
