#pragma once

#include "mail/store/MailStore.h"
#include "ui/accounts/AccountMail.h"
#include "ui/labels/LabelMailOf.h"

namespace qb {

// The parts of the store the account sheets are given; none without one.
inline AccountMail accountMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->directory(), &store->accountChanges(), &store->notices(),
            &store->newMail(), labelMailOf(store)};
}

} // namespace qb
