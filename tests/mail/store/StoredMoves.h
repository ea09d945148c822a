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
#include "mail/store/StoreGround.h"

namespace qb::test {

struct StoredMoves : FolderReloads {
    StoredMoves(const StoreDirectory &directory, ShownNotices &shown, ListState &list, StoredMessages &stored,
                BackgroundTasks &background, const StoreTuning &tuning)
        : stored(stored),
          kept(directory, tuning),
          flags(directory, listing, stored, kept, undo.owner, tuning),
          reads(commits, answers, StoreGround{background, directory, stored, listing, tuning, shown.owner, underway}, list,
                undo.owner, shown.hooks, flags),
          folderReads(directory, list),
          serverMoves(commits, StoreGround{background, directory, stored, listing, tuning, shown.owner, underway}, kept,
                      undo.owner, shown.hooks, folderReads.owner),
          across(commits, StoreGround{background, directory, stored, listing, tuning, shown.owner, underway}, undo.owner,
                 nullptr, labels, shown.hooks),
          owner(commits, answers.storeSignals, StoreGround{background, directory, stored, listing, tuning, shown.owner, underway},
                list, shown.hooks, MoveServerHalves{serverMoves, across, kept}, MovePeers{reads, undo.owner, *this})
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
