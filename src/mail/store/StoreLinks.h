#pragma once

// What owners ask of the store's lists: the store implements these; an
// owner tested alone hands in a stand-in. The links an owner implements are
// declared beside it (ListRevisions.h, DirectoryChanges.h, ChangesUnderway.h,
// MessageCommits.h and the others), and an owner that only announces a
// change emits it through StoreSignals itself.

namespace qb {

enum class ListChange;
struct FolderTally;
class MailMessage;
class Mailbox;

// Whether a message is in a mailbox by the mailbox's own rule (its folder,
// All Inboxes, a smart folder; OrderedLists).
class MailboxMembership {
public:
    virtual bool belongsToMailbox(const Mailbox &mailbox, const MailMessage &message) const = 0;

protected:
    ~MailboxMembership() = default;
};

// A real change of the list state (the mailbox, the selection, a filter, the
// pins), for the store to tell the window; the list state is built by the
// store and knows nothing of its properties.
class ListTells {
public:
    virtual void listChanged(ListChange change) = 0;

protected:
    ~ListTells() = default;
};

// How many messages a mailbox's ordered list holds and how many are unread,
// without making the list; and whether the counts wait (only the first
// page is in, before the inboxes are).
class ListedTallies {
public:
    virtual FolderTally listedTally(const Mailbox &mailbox) = 0;
    virtual bool countsWait() const = 0;

protected:
    ~ListedTallies() = default;
};

} // namespace qb
