#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class BodyLoader;
class SavedDrafts;
class ScheduledSends;
class SendQueue;
class StoreDirectory;
class StoredMessages;
class UndoStack;

// The parts of the mail store QuillAI's panel uses, handed in by whoever
// makes it. The signals object is the store's first member and goes last,
// so while it is there the others are too: the panel checks the struct
// before it reaches them, again after every wait.
struct AssistantMail {
    QPointer<StoreSignals> storeSignals;
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    BodyLoader *bodies = nullptr;
    SavedDrafts *savedDrafts = nullptr;
    SendQueue *sendQueue = nullptr;
    const ScheduledSends *scheduler = nullptr;
    // The store's undo stack, for the activity row's Undo.
    UndoStack *undo = nullptr;

    explicit operator bool() const { return !storeSignals.isNull(); }
};

} // namespace qb
