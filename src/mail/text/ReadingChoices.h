#pragma once

#include "mail/text/MessageDarkModes.h"
#include "mail/text/MessageFacts.h"
#include "mail/text/ReadingServices.h"
#include "mail/text/RemoteContentChoices.h"

namespace qb {

class UserDefaults;

// The one set of what the message views share for the run (ReadingServices),
// the application-wide look read from `defaults`. GUI thread.
class ReadingChoices {
public:
    explicit ReadingChoices(const UserDefaults &defaults) : darkModes(defaults) {}
    ReadingChoices(const ReadingChoices &) = delete;
    ReadingChoices &operator=(const ReadingChoices &) = delete;

    ReadingServices services() { return {&remoteContent, &darkModes, &facts}; }

    RemoteContentChoices remoteContent;
    MessageDarkModes darkModes;
    MessageFactsStore facts;
};

} // namespace qb
