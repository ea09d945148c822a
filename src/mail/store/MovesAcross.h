#pragma once

#include "mail/store/MessageCommits.h"
#include "mail/store/StoreGround.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class ActionWrites;
class FolderIndex;
class FolderSyncState;
class MailCache;
class MailLabels;
class Notices;
class StoreDirectory;
class StoredMessages;
namespace store {
struct StoreHooks;
}

// The server half of moving messages into another account: each message's
// raw source is read from its own server and appended to the destination,
// and only after the copy is in is the original moved to its Trash (or
// deleted); what could not be copied is put back. An append whose answer
// was lost may have stored the copy all the same, so a retry first looks
// for the message's Message-ID in the destination. A message with a
// Message-ID has a row in the later table from before its append until its
// original is gone; a row left by a quit or crash is finished at the next
// start: the original goes when the copy is in, and stays otherwise.
class MovesAcross {
public:

    // What one move's copies came to.
    struct Tally {
        int moved = 0;
        int failed = 0;
        std::exception_ptr lastFailure;
    };

    // What `ground` holds outlives the moves; `cache` may be null (no rows).
    // The accounts, folders and sessions are read from the ground's
    // directory; a move forgets the listings it touched in its listing state.
    // Each server step goes through the pacing of `writes`. A moved message's
    // labels follow it in `labels`; a removal that failed is reported on the
    // ground's notices (its sound through `hooks`).
    MovesAcross(MessageCommits &changes, const StoreGround &ground, ActionWrites &writes, MailCache *cache,
                MailLabels &labels, const store::StoreHooks &hooks);
    ~MovesAcross();
    MovesAcross(const MovesAcross &) = delete;
    MovesAcross &operator=(const MovesAcross &) = delete;

    // Copies one message (already gone from the store's list) into `to`
    // over `destination`, then removes the original; counts it in `tally`.
    QCoro::Task<void> copy(MailMessage message, MailFolder to, std::shared_ptr<MailSession> destination,
                           std::shared_ptr<Tally> tally);
    // Ends the moves a quit or crash left between the copy and the removal
    // of the original; each needs both accounts' sessions.
    QCoro::Task<void> finish();

    static QString operation();

private:
    MessageCommits &m_changes;
    StoreGround m_ground;
    const FolderIndex &m_folders;
    ActionWrites &m_writes;
    MailCache *m_cache = nullptr;
    MailLabels &m_labels;
    const store::StoreHooks &m_hooks;
    // Rows of this run's moves, not to be finished as left over.
    QSet<QString> m_underway;
    bool m_isFinishing = false;
    // Gone with the moves: a copy that resumes after an await checks this first.
    std::shared_ptr<MovesAcross *> m_alive;
};

} // namespace qb
