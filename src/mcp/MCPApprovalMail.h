#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class DraftMaking;
class FolderManagement;
class MailLabels;
class MessageActions;
class MessageMarks;
class MessageMoves;
class Notices;
class SavedDrafts;
class SendQueue;
class StoreDirectory;
class StoredMessages;

// The parts of the mail store the approval queue does requests through,
// handed in by the application. The signals object is the store's first
// member and goes last, so while it is there the others are too: the queue
// checks the struct again after a wait on the user.
struct MCPApprovalMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    DraftMaking *drafting = nullptr;
    SavedDrafts *savedDrafts = nullptr;
    SendQueue *sendQueue = nullptr;
    const MessageActions *actions = nullptr;
    MailLabels *labels = nullptr;
    MessageMarks *marks = nullptr;
    FolderManagement *folderManagement = nullptr;
    MessageMoves *moves = nullptr;
    const Notices *notices = nullptr;

};

} // namespace qb
