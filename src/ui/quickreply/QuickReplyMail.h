#pragma once

#include "mail/compose/ComposeMail.h"
#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class DraftMaking;
class HeldReplies;
class Notices;
class SavedDrafts;
class SendQueue;
class StoreDirectory;

// The parts of the mail store the quick reply uses, handed in by whoever
// makes it. The signals object is the store's first member and goes last,
// so while it is there the others are too: the reply checks the struct
// before it reaches them, again after every wait.
struct QuickReplyMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    DraftMaking *drafting = nullptr;
    HeldReplies *heldReplies = nullptr;
    Notices *notices = nullptr;
    SendQueue *sendQueue = nullptr;
    SavedDrafts *savedDrafts = nullptr;
    // The answered message's body is loaded through these.
    ComposeMail compose;

};

} // namespace qb
