#pragma once

// The real kept-write queue for an owner that keeps its failed writes there,
// over the test's own directory: nothing is saved, the watches are never
// away, no folder's UIDVALIDITY is known (nothing goes stale), and what it
// reports goes to notices of its own.

#include "SmallOwners.h"

#include "mail/store/BackgroundTasks.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/LaterTimer.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"

namespace qb::test {

struct KeptWritesParts {
    KeptWritesParts(const StoreDirectory &directory, const StoreTuning &tuning)
        : notices(directory),
          watches(StoreGround{background, directory, unread, state, tuning, notices.owner, underway}, later)
    {
    }

    BackgroundTasks background;
    UntoldSyncState syncTells;
    FolderSyncState state{syncTells};
    ShownNotices notices;
    ChangesUnderway underway;   // none of our own changes landing
    LaterTimer later;           // nothing due later
    StoredMessages unread;      // none: the watches read no messages
    InboxWatches watches;
};

class QuietKeptWrites : public KeptWritesParts, public KeptWrites {
public:
    QuietKeptWrites(const StoreDirectory &directory, const StoreTuning &tuning)
        : KeptWritesParts(directory, tuning),
          KeptWrites(nullptr, tuning, directory, state, notices.owner, notices.hooks, watches)
    {
    }
};

// The real read and star writes, over quiet kept writes and an undo of
// their own, for an owner that reads what was written lately: a test notes
// a recent write on `owner` itself.
struct QuietFlagWrites {
    QuietFlagWrites(const StoreDirectory &directory, const StoreTuning &tuning)
        : kept(directory, tuning), owner(directory, kept.state, messages, kept, undo.owner, tuning)
    {
    }

    QuietKeptWrites kept;
    MoveUndo undo;
    StoredMessages messages;   // none
    FlagWrites owner;
};

} // namespace qb::test
