#pragma once

#include "mail/compose/ComposeMailOf.h"
#include "mail/store/MailStore.h"
#include "ui/quickreply/QuickReplyMail.h"

namespace qb {

// The parts of the store the quick reply is given; none without one.
inline QuickReplyMail quickReplyMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->directory(), &store->drafting(), &store->heldReplies(), &store->notices(),
            &store->sendQueue(), &store->savedDrafts(), composeMailOf(store), store};
}

} // namespace qb
