#pragma once

// What most of the store's owners read beside their own peers, handed in
// together: the store holds each once; an owner tested alone is handed its
// own.

namespace qb {

class BackgroundTasks;
class FolderSyncState;
class Notices;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// The tasks that outlive a call, the directory of accounts, folders and
// sessions, the stored messages, what listing keeps per folder, the store's
// tuning, and the notices that tell the user what failed. Each outlives the
// owners given it.
struct StoreGround {
    BackgroundTasks &background;
    const StoreDirectory &directory;
    const StoredMessages &messages;
    FolderSyncState &state;
    const StoreTuning &tuning;
    Notices &notices;
};

} // namespace qb
