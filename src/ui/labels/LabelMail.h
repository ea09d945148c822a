#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class FolderManagement;
class GmailLabels;
class MailLabels;
class MessageMarks;
class StoreDirectory;
class StoredMessages;
class WindowRequests;

// The parts of the mail store the label menus and the account's role
// folders use, handed in by whoever makes them. The signals object is the
// store's first member and goes last, so while it is there the others are
// too: the struct is checked before they are reached (a menu's action may
// fire after the store has gone), and one made without a store finds nothing.
struct LabelMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    MailLabels *labels = nullptr;
    MessageMarks *marks = nullptr;
    GmailLabels *gmailLabels = nullptr;
    FolderManagement *folderManagement = nullptr;
    WindowRequests *requests = nullptr;

};

} // namespace qb
