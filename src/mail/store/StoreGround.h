#pragma once

// What most of the store's owners read beside their own peers, handed in
// together: the store holds each once; an owner tested alone is handed its
// own.

namespace qb {

class BackgroundTasks;
class ChangesUnderway;
class FolderSyncState;
class Notices;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// The tasks that outlive a call, the directory of accounts, folders and
// sessions, the stored messages, what listing keeps per folder, the store's
// tuning, the notices that tell the user what failed, and our own changes on
// the servers while they run. Each outlives the owners given it; an owner
// keeps the ground itself rather than its own references to these.
struct StoreGround {
    BackgroundTasks &background;
    const StoreDirectory &directory;
    const StoredMessages &messages;
    FolderSyncState &state;
    const StoreTuning &tuning;
    Notices &notices;
    ChangesUnderway &underway;
};

} // namespace qb
