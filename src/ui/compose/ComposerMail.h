#pragma once

#include "mail/compose/ComposeMail.h"

namespace qb {

class DraftMaking;
class WindowRequests;

// The parts of the mail store the composer's views use, handed in by
// whoever makes them: the compose model's, checked as one, with the
// requests to the window and the drafts' identity of the app.
struct ComposerMail {
    ComposeMail compose;
    WindowRequests *requests = nullptr;
    const DraftMaking *drafting = nullptr;

    explicit operator bool() const { return bool(compose); }
};

} // namespace qb
