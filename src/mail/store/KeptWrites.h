#pragma once

#include "mail/store/KeptWrite.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/WatchLinks.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class FolderSyncState;
class InboxWatches;
class MailCache;
class Notices;
class StoreDirectory;
namespace store {
struct StoreHooks;
}

// The queue of server writes the pacing could not get through, retried in
// the background on a widening schedule until they go through, prove
// hopeless or have been tried for a day. A write of a kind that survives
// quitting has a row in the "later" table exactly while it is in the queue;
// a write whose folder's UIDVALIDITY changed is let go unsent.
class KeptWrites : public AwayListener, public InboxesChecked {
public:
    using Write = store::KeptWrite;
    // Gives a write read back from the database its actions from its
    // `record`; false drops it.
    using Rebuild = std::function<bool(Write &write)>;

    // `tuning` and `cache` (may be null: nothing is saved) outlive the queue.
    // Nothing is retried while `watches` are away, and all is retried when
    // they come back and once they checked every inbox; a write is stale when
    // `listing` knows its folder by another UIDVALIDITY. Failures are
    // reported on `notices` (with the account's name from `directory` and
    // the error sound through `hooks`).
    KeptWrites(MailCache *cache, const StoreTuning &tuning, const StoreDirectory &directory,
               const FolderSyncState &listing, Notices &notices, const store::StoreHooks &hooks,
               InboxWatches &watches);
    virtual ~KeptWrites();   // the tests derive a quiet queue
    KeptWrites(const KeptWrites &) = delete;
    KeptWrites &operator=(const KeptWrites &) = delete;

    const QList<std::shared_ptr<Write>> &writes() const { return m_writes; }
    // Appends one (setting `since` and `next`), saves it when it has a kind,
    // and arms the timer.
    std::shared_ptr<Write> keep(Write write);
    // The common road of a write the pacing threw: a cancellation runs
    // `undo`; a permanent failure runs `undo` and is told; anything else is
    // reported quietly, logged and kept.
    void keepFailed(Write write, const std::exception &error, const QString &function);
    // Takes a write out of the queue (and the database), running its `undo` when asked.
    void drop(const std::shared_ptr<Write> &write, bool undoing);
    // Saves a write's changed state (tries, ids, record) to its row.
    void save(const std::shared_ptr<Write> &write);
    // Writes a write of a kind down before it is first sent, queued or not
    // (a key is given it when it has none), and returns once its row is in:
    // a crash after that finds it at the next start. `eraseRow` takes the
    // row of one that ended unqueued away again.
    QCoro::Task<void> writeDown(std::shared_ptr<Write> write);
    void eraseRow(const QString &key);
    QCoro::Task<void> retry(bool all);
    void arm();
    // Stops the timer (going away); `arm` starts it again.
    void disarm();
    void wentAway() override { disarm(); }
    QCoro::Task<void> resumed() override;
    // Every inbox was checked (Check for New Mail among others): every write
    // is tried now.
    QCoro::Task<void> everyInboxChecked() override { return retry(true); }
    bool isRetrying() const { return m_isRetrying; }
    bool hasTimer() const { return !m_timer.isFinished(); }

    void addKind(const QString &kind, Rebuild rebuild) { m_kinds.insert(kind, std::move(rebuild)); }
    bool hasKind(const QString &kind) const { return m_kinds.contains(kind); }
    // Reads back the rows of the kinds added; rows of unknown kinds stay.
    void restore();

    // A write whose folder's UIDVALIDITY is no longer the one its UIDs were
    // taken under.
    bool isStale(const Write &write) const;
    void letGoStale(const std::shared_ptr<Write> &write);
    void letGoStaleOf(const QString &folderID);

    // The queue's clock; tests set their own.
    std::function<ContinuousClock::time_point()> clock;
    ContinuousClock::time_point now() const { return clock ? clock() : ContinuousClock::now(); }

    // The "later" table's kind of the queue's rows.
    static QString rowKind();

private:
    void done(const std::shared_ptr<Write> &write);
    QCoro::Task<bool> saveRow(const Write &write);
    bool isAway() const;
    // A failure reported for the logs only, with extras for the report.
    void reportQuietly(const std::exception &error, const QString &function, const std::optional<QString> &accountID,
                       const QVariantMap &extras) const;
    void tell(const QString &text, store::ErrorKind kind) const;
    QString accountSuffix(const std::optional<QString> &accountID) const;
    std::chrono::seconds firstDelay() const;
    std::chrono::seconds lastDelay() const;

    MailCache *m_cache = nullptr;
    const StoreTuning &m_tuning;
    const StoreDirectory &m_directory;
    const FolderSyncState &m_listing;
    Notices &m_notices;
    const store::StoreHooks &m_hooks;
    InboxWatches &m_watches;
    QList<std::shared_ptr<Write>> m_writes;
    TaskHandle m_timer;
    bool m_isRetrying = false;
    // Asked to retry during a pass: another follows it (true: every write).
    std::optional<bool> m_retryAgain;
    QHash<QString, Rebuild> m_kinds;
    // Gone with the queue: a retry that resumes after a write checks this first.
    std::shared_ptr<KeptWrites *> m_alive;
};

} // namespace qb
