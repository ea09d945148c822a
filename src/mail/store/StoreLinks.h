#pragma once

// What the list state asks of the store: the store implements it; an owner
// tested alone hands in a stand-in. The links an owner implements are
// declared beside it (ListRevisions.h, DirectoryChanges.h, ChangesUnderway.h,
// MessageCommits.h, ListShown.h and the others), and an owner that only
// announces a change emits it through StoreSignals itself.

namespace qb {

enum class ListChange;

// A real change of the list state (the mailbox, the selection, a filter, the
// pins), for the store to tell the window; the list state is built by the
// store and knows nothing of its properties.
class ListTells {
public:
    virtual void listChanged(ListChange change) = 0;

protected:
    ~ListTells() = default;
};

} // namespace qb
