#pragma once

#include "mail/store/MailStore.h"
#include "mcp/MCPApprovalMail.h"

namespace qb {

// The parts of the store the approval queue is given; none without one.
inline MCPApprovalMail mcpApprovalMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->directory(), &store->storedMessages(), &store->drafting(),
            &store->savedDrafts(), &store->sendQueue(), &store->actions(), &store->labels(), &store->marks(),
            &store->folderManagement(), &store->moves(), &store->notices()};
}

} // namespace qb
