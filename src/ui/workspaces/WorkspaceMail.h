#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class FollowUps;
class PreferencesStore;
class StoreDirectory;
class StoredMessages;
class Workspaces;

// The parts of the mail store the workspace views use, handed in by whoever
// makes them. The signals object is the store's first member and goes last,
// so while it is there the others are too: a view checks the struct itself
// before it reaches them, and one made without a store finds nothing.
struct WorkspaceMail : StoreParts {
    Workspaces *workspaces = nullptr;
    const StoreDirectory *directory = nullptr;
    FollowUps *followUps = nullptr;
    const StoredMessages *stored = nullptr;

    // The store's settings; none without the store or once they are gone.
    PreferencesStore *preferences() const;
};

} // namespace qb
