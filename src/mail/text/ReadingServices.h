#pragma once

#include "platform/base/RequiredService.h"

namespace qb {

class MessageDarkModes;
class MessageFactsStore;
class RemoteContentChoices;

// What the message views share for the run, made once by the application
// and handed to every view that shows a message: the messages whose remote
// content the user allowed, the looks chosen per message, and the facts
// worked out from each body (trackers, a list's way out).
struct ReadingServices {
    RemoteContentChoices *remoteContent = nullptr;
    MessageDarkModes *darkModes = nullptr;
    MessageFactsStore *facts = nullptr;

    // These, when all three are here; else MissingService.
    const ReadingServices &required() const
    {
        requireService(remoteContent, "the run's remote-content choices");
        requireService(darkModes, "the run's message looks");
        requireService(facts, "the store of message facts");
        return *this;
    }
};

} // namespace qb
