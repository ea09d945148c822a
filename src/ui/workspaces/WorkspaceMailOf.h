#pragma once

#include "mail/store/MailStore.h"
#include "ui/workspaces/WorkspaceMail.h"

namespace qb {

// The parts of the store the workspace views are given; none without one.
inline WorkspaceMail workspaceMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->workspaces(), &store->directory(), &store->followUps(),
            &store->storedMessages()};
}

} // namespace qb
