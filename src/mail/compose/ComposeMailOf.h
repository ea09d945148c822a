#pragma once

#include "mail/compose/ComposeMail.h"
#include "mail/store/MailStore.h"

namespace qb {

// The parts of the store the compose model is given; none without one.
inline ComposeMail composeMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->directory(), &store->storedMessages(), &store->bodies(),
            &store->savedDrafts(), &store->sendQueue(), &store->sending(), &store->scheduler(), &store->notices()};
}

} // namespace qb
