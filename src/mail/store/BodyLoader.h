#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailSession.h"
#include "mail/model/RemoteBody.h"
#include "mail/store/BodyFill.h"
#include "mail/store/BodyLoading.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/WatchLinks.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace qb {

class ActionWrites;
class BackgroundTasks;
class FolderReloads;
class InboxWatches;
class ListState;
class MessageCommits;
class Notices;
class StoreDirectory;
class MailCache;
struct StoreTuning;

// Message bodies: loading them from the cheapest source that has them (the
// database, the same Gmail message in another folder, a notification, then
// the server in batches per folder, newest first), keeping fetched ones in
// the database, filling them into the stored messages, reading ahead after
// a listing, and trying shown ones again later. Every server fetch runs
// through the store's pacing (`persisting`). The stored messages are read
// here and changed through `changes`.
class BodyLoader final : public AwayListener, public AfterListing {
public:
    using Slot = StoredMessages::Slot;
    using Bodies = QList<QPair<QString, RemoteBody>>;

    // What `ground` holds outlives the loader; `cache` and `pool` may be
    // null. A failed fetch is noted and logged through the ground's notices; the shown
    // messages are those selected or open in `list` (filling waits while it
    // opens one), and a folder behind its mailbox is read ahead whatever its
    // role; filled bodies go into the stored messages in one change of
    // `changes`, which takes out the ones the server no longer has; nothing is tried again
    // while `watches` say the machine is away. Server fetches go through the
    // pacing of `writes`. All four outlive the loader.
    BodyLoader(MessageCommits &changes, const StoreGround &ground, MailCache *cache, QThreadPool *pool, ListState &list,
               const InboxWatches &watches, ActionWrites &writes);
    ~BodyLoader();
    BodyLoader(const BodyLoader &) = delete;
    BodyLoader &operator=(const BodyLoader &) = delete;

    // Loads the bodies of the messages from the cheapest source that has
    // them. Never fails; `waitedFor` (someone is looking) watches the first
    // request of a folder.
    QCoro::Task<void> loadBodies(QStringList ids, bool waitedFor = false);
    // The one message's body: database (unless ignored), arrival, server.
    QCoro::Task<void> loadBody(QString id, bool ignoringCache = false);
    // One batch per known folder with an open session; messages without a UID are left out.
    QList<BodyBatch> bodyBatches(const QList<MailMessage> &messages) const;
    std::optional<BodyTarget> bodyTarget(const QString &id) const;
    // A body carried by a new-mail notification; nothing installs one yet.
    void setTakeArrival(std::function<std::optional<MailArrival>(const QString &id)> take)
    {
        m_takeArrival = std::move(take);
    }
    // The listing that lists a folder again once the server lost a message
    // of it (the store sets it once the listing is built); none: not listed again.
    void setReloads(FolderReloads *reloads) { m_reloads = reloads; }

    // Keeps a fetched body in the database; blank ones are not kept.
    void cacheBody(const RemoteBody &body, const MailMessage &message);
    // Fills the bodies into the messages still without one, at once.
    void applyBodies(const Bodies &bodies);
    // The same, made ready off the GUI thread and filled once no message is being opened.
    QCoro::Task<void> fillBodies(Bodies bodies);

    // Shown messages whose body did not come are tried again on the
    // tuning's widening schedule while they stay shown; each id waits once.
    void scheduleRetry(const QStringList &ids);
    const QSet<QString> &retries() const { return m_retries; }

    // Read-ahead: fetches the bodies of a listed folder in the background.
    void readAhead(const MailFolder &folder) override;
    void stopReadingAhead();
    // Back from away, the selected messages' bodies are loaded (the store
    // tells the watches of this owner).
    void wentAway() override { stopReadingAhead(); }
    QCoro::Task<void> resumed() override;
    bool isReadingAhead(const QString &folderID) const;
    const QSet<QString> &readAheadTried() const { return m_readAheadTried; }
    // How many times a read-ahead has stood aside for its account's new mail.
    int readAheadPauses() const { return m_readAheadPauses; }

private:
    QCoro::Task<void> loadBatch(BodyBatch batch, QList<MailMessage> messages, bool waitedFor);
    QCoro::Task<void> retry(QStringList ids, CancellationToken token);
    QCoro::Task<void> readAheadRun(MailFolder folder, std::shared_ptr<MailSession> session, QList<MailMessage> chosen,
                                   CancellationToken token);
    // Gives the account a fresh connection when the body waited for does not come in time.
    TaskHandle watchWait(const MailMessage &message);
    void commit(const QList<QPair<Slot, FilledBody>> &bodies, const QSet<QString> &ids);
    bool needsBody(const QString &id) const;
    // The ids selected or open for reading.
    QSet<QString> shownIDs();
    void fetchFailed(const QString &accountID, const std::exception &error, const QString &operation);
    // The server no longer has it: it leaves the list, and its folder is listed again.
    void messageGone(const MailMessage &message);

    MessageCommits &m_changes;
    StoreGround m_ground;
    MailCache *m_cache = nullptr;
    QThreadPool *m_pool = nullptr;
    ListState &m_list;
    const InboxWatches &m_watches;
    ActionWrites &m_writes;
    std::function<std::optional<MailArrival>(const QString &id)> m_takeArrival;
    FolderReloads *m_reloads = nullptr;
    QSet<QString> m_retries;
    QHash<QString, TaskHandle> m_readAheads;
    QSet<QString> m_readAheadTried;
    int m_readAheadPauses = 0;
    // Gone with the loader: a task that resumes after a wait checks this first.
    std::shared_ptr<BodyLoader *> m_alive;
};

} // namespace qb
