#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class GmailLabels;
class ListState;
class MailCache;
class MailLabels;
class MailboxCounts;
class MailboxRefresh;
class MessageActions;
class MessageMarks;
class MoveChoices;
class ReadState;
class Searches;
class SmartStore;
class StoreDirectory;
class StoredMessages;
class Workspaces;

// The parts of the mail store the palettes read and act through, handed in
// by whoever makes them. The signals object is the store's first member and
// goes last, so while it is there the others are too: a palette checks the
// struct before it reaches them (a command may run after the store has
// gone), and one made without a store finds nothing.
struct PaletteMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    // The selection, the shown mailbox and its filters.
    ListState *list = nullptr;
    const MessageActions *actions = nullptr;
    ReadState *reads = nullptr;
    MailLabels *labels = nullptr;
    MessageMarks *marks = nullptr;
    GmailLabels *gmailLabels = nullptr;
    MoveChoices *moveChoices = nullptr;
    Workspaces *workspaces = nullptr;
    MailboxRefresh *refreshes = nullptr;
    Searches *search = nullptr;
    const MailboxCounts *counts = nullptr;
    // What the search everywhere reads the mail through (the Smart Inbox's reader).
    SmartStore *smart = nullptr;
    // The mail database whose index the search everywhere reads; none: it
    // searches the stored messages.
    MailCache *cache = nullptr;

};

} // namespace qb
