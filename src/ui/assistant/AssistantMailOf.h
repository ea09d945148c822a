#pragma once

#include "mail/store/ActionWrites.h"
#include "mail/store/MailStore.h"
#include "ui/assistant/AssistantMail.h"

namespace qb {

// The parts of the store QuillAI's panel is given; none without one.
inline AssistantMail assistantMailOf(MailStore *store)
{
    if (!store)
        return {};
    return {&store->storeSignals(), &store->directory(), &store->storedMessages(), &store->bodies(),
            &store->savedDrafts(), &store->sendQueue(), &store->scheduler(), &store->writes().undoManager()};
}

} // namespace qb
