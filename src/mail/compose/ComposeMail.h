#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class BodyLoader;
class DraftMaking;
class Notices;
class SavedDrafts;
class ScheduledSends;
class SendQueue;
class Sending;
class StoreDirectory;
class StoredMessages;

// The parts of the mail store the compose model saves and sends through,
// handed in by its caller. The signals object is the store's first member
// and goes last, so while it is there the others are too: the struct is
// checked again after every wait.
struct ComposeMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    BodyLoader *bodies = nullptr;
    SavedDrafts *savedDrafts = nullptr;
    SendQueue *sendQueue = nullptr;
    const Sending *sending = nullptr;
    ScheduledSends *scheduler = nullptr;
    Notices *notices = nullptr;
    // Reads another version of a draft into the composer.
    DraftMaking *drafting = nullptr;
};

} // namespace qb
