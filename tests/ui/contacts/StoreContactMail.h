#pragma once

#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "ui/contacts/ContactScreen.h"

namespace qb::test {

// The parts of a real store the contacts screen is given, as the app gives them.
inline ContactMail contactMail(MailStore &store)
{
    return {&store.storeSignals(), &store.directory(), &store.notices(), &store.requests(),
            &store.listState(), &store.lists(), &store.storedMessages()};
}

} // namespace qb::test
