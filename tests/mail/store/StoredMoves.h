#pragma once

// The real moves of an owner tested alone, over the test's own table: a
// move changes `stored` at once, its server half goes to the sessions in the
// directory, and reads, stars and undo are the real small owners. A move
// across accounts copies through both accounts' sessions (a copy that failed
// is stored again), and a destination the server says is gone has its
// account's folders read again (`folderReads`).

#include "QuietKeptWrites.h"
#include "SmallOwners.h"
#include "mail/model/MailLabels.h"
#include "mail/store/ChangesUnderway.h"
#include "mail/store/FlagWrites.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MoveWrites.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/ReadState.h"
#include "mail/store/ChangeHints.h"

namespace qb::test {

struct StoredMoves : FolderReloads {
    StoredMoves(const StoreDirectory &directory, ShownNotices &shown, ListState &list, StoredMessages &stored,
                BackgroundTasks &background, const StoreTuning &tuning)
        : stored(stored),
          kept(directory, tuning),
          flags(directory, listing, stored, kept, undo.owner, tuning),
          reads(commits, answers, answers, background, directory, shown.owner, list, undo.owner, shown.hooks, stored, flags, tuning),
          folderReads(directory, list),
          serverMoves(commits, directory, listing, stored, kept, undo.owner, shown.owner, shown.hooks,
                      folderReads.owner, underway, tuning),
          across(commits, directory, listing, stored, undo.owner, nullptr, labels, shown.owner, shown.hooks),
          owner(commits, underway, answers.storeSignals, directory, shown.owner, list, reads, listing, underway, shown.hooks, stored, kept,
                serverMoves, across, undo.owner, *this)
    {
    }

    // No server listing: the test's table is all there is to find.
    QCoro::Task<bool> reload(QString, bool, bool, std::function<void()>) override { co_return false; }

    StoredMessages &stored;
    TableCommits commits{stored};
    StoreAnswers answers;
    UntoldSyncState syncTells;
    FolderSyncState listing{syncTells};
    ChangesUnderway underway;
    MailLabels labels;
    MoveUndo undo;
    QuietKeptWrites kept;
    FlagWrites flags;
    ReadState reads;
    ReadFolders folderReads;   // a destination gone on its server reads the account's folders again
    MoveWrites serverMoves;
    MovesAcross across;
    MessageMoves owner;
};

} // namespace qb::test
