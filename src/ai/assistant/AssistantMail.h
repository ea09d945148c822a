#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class BodyLoader;
class DraftMaking;
class ListShown;
class MailCache;
class MailLabels;
class MessageActions;
class MessageMarks;
class MessageMoves;
class SavedDrafts;
class ScheduledSends;
class Searches;
class SendQueue;
class Snoozes;
class StoreDirectory;
class StoredMessages;
class UndoStack;

// The parts of the mail store QuillAI's panel and the tools under it use,
// handed in by whoever makes them. The signals object is the store's first
// member and goes last, so while it is there the others are too: the panel
// and the tools check the struct before they reach them, again after every
// wait.
struct AssistantMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    BodyLoader *bodies = nullptr;
    SavedDrafts *savedDrafts = nullptr;
    SendQueue *sendQueue = nullptr;
    const ScheduledSends *scheduler = nullptr;
    // The store's undo stack, for the activity row's Undo.
    UndoStack *undo = nullptr;
    // What the tools read, write and act through.
    DraftMaking *drafting = nullptr;
    MailLabels *labels = nullptr;
    MessageMarks *marks = nullptr;
    const Snoozes *snoozing = nullptr;
    const MessageActions *actions = nullptr;
    MessageMoves *moves = nullptr;
    Searches *search = nullptr;
    // A mailbox's messages in the list's order.
    ListShown *lists = nullptr;
    // The full-text index, when there is one.
    MailCache *cache = nullptr;

};

} // namespace qb
