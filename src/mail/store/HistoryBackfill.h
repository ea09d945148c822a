#pragma once

#include "mail/store/StoreGround.h"
#include "mail/model/MailFolder.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace qb {

class MailMessage;

namespace store {
struct StoreHooks;
}
class BodyLoader;
class FolderReloads;
class FolderSyncState;
class OlderPages;
class ChangesUnderway;
class InboxWatches;
class ListState;
class Notices;
class StoreDirectory;
class MailCache;
class StoredMessages;
struct StoreTuning;

// How the backfill walks a folder: listed quietly by `reloads`, walked back
// by `older`, and its text kept through `bodies`.
struct BackfillSteps {
    FolderReloads &reloads;
    OlderPages &older;
    BodyLoader &bodies;
};

// The history the user chose to keep: in the background, one step at a
// time, each ready account's inbox, Sent and Archive are listed, walked back
// page by page to the chosen date, and their text fetched in batches that
// follow the server's pace; a folder whose step failed rests for a while.
// Bodies older than the chosen date are pruned from the database.
class HistoryBackfill {
public:
    // What `ground` holds, `cache` and `cacheWork` outlive the backfill;
    // `cache` may be null (no text is asked of it and nothing is pruned);
    // what is selected or pinned in `list` is never pruned. The chosen
    // history is the directory's preferences' (none without them); an
    // account works when it is ready in the ground's listing state, not
    // paused and not crowded (its notices); nothing works while `watches` is
    // away or the network costs (`hooks`).
    HistoryBackfill(BackfillSteps steps, const StoreGround &ground, const ListState &list, const InboxWatches &watches,
                    const store::StoreHooks &hooks, MailCache *cache, QThreadPool *cacheWork);
    ~HistoryBackfill();
    HistoryBackfill(const HistoryBackfill &) = delete;
    HistoryBackfill &operator=(const HistoryBackfill &) = delete;

    // Starts the background loop again when a history is chosen, else stops it.
    void start();
    bool isRunning() const { return !m_task.isFinished(); }
    // One step: per ready account, the first of its history folders that
    // needs listing, older mail or text. True when there was work.
    QCoro::Task<bool> step();
    QCoro::Task<void> prune(Date now);
    // Messages looked at per turn of the event loop while pruning.
    static constexpr int pruneStretch = 32768;

    // The oldest date the chosen history keeps; none for mail as listed.
    std::optional<Date> cutoff(Date now) const;
    QList<MailFolder> folders(const QString &accountID) const;
    bool needsOlder(const QString &folderID, Date cutoff) const;
    std::optional<quint32> oldestLoadedUID(const QString &folderID) const;
    QList<MailMessage> textCandidates(const MailFolder &folder, Date cutoff) const;
    QCoro::Task<bool> fetchText(QList<MailMessage> candidates, MailFolder folder);
    // The next text batch size after one that took `took`: halved when slow, doubled when quick.
    static int batchAfter(int size, std::chrono::nanoseconds took);

    // Folders resting after a failed step, until when.
    const QHash<QString, ContinuousClock::time_point> &rests() const { return m_rests; }
    // Messages whose text was fetched or found in the database.
    const QSet<QString> &textSettled() const { return m_textSettled; }
    const QHash<QString, int> &textBatches() const { return m_textBatches; }

private:
    static QCoro::Task<void> loop(std::weak_ptr<HistoryBackfill *> alive, CancellationToken token);
    // Signed in, not paused and not crowded.
    bool isReady(const QString &accountID) const;
    // Selected or pinned: kept in view however old.
    bool isShownAnyway(const MailMessage &message) const;

    FolderReloads &m_reloads;
    OlderPages &m_older;
    BodyLoader &m_bodies;
    // Which folders are listed and their server totals are the ground's
    // listing state; a folder our own changes are landing in waits.
    StoreGround m_ground;
    const ListState &m_list;
    const InboxWatches &m_watches;
    const store::StoreHooks &m_hooks;
    MailCache *m_cache;
    QThreadPool *m_cacheWork;
    TaskHandle m_task;
    QHash<QString, ContinuousClock::time_point> m_rests;
    QSet<QString> m_textSettled;
    QHash<QString, int> m_textBatches;
    std::shared_ptr<HistoryBackfill *> m_alive;
};

} // namespace qb
