#pragma once

#include "mail/model/FolderPage.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "platform/base/Cancellation.h"
#include "platform/base/Clocks.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class FolderSyncState;
class ListState;
class MessageCommits;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// How a folder's listing is asked of its server: the changes since the
// known state when there is one (flags of big folders only now and then in
// full), else the newest page; each try under the load time-out and tried
// again by the kind of failure; and the watchdog that gives a hanging
// listing's account a fresh connection. What comes back is merged by the
// store (compareListing); this part writes into the store only to drop
// the messages the server says vanished, through `changes`, quietly unless
// `list` has one selected.
// What the folder listing keeps that a page must not undo: whether the
// folder was listed this launch, and the messages fetched ahead of it. The
// folder listing, built after the server's part, sets itself there.
class ListedLocally {
public:
    virtual bool wasListedThisLaunch(const QString &folderID) const = 0;
    virtual bool isFetchedAhead(const QString &id) const = 0;

protected:
    ~ListedLocally() = default;
};

class ServerListing {
public:

    // `messages` and `tuning` outlive the listing.
    // Each folder's UIDVALIDITY and MODSEQ, and the older mail loading, are
    // read from `listing`.
    ServerListing(MessageCommits &changes, const ListState &list, const StoreDirectory &directory,
                  const FolderSyncState &listing, const StoredMessages &messages, const StoreTuning &tuning);
    ~ServerListing();
    ServerListing(const ServerListing &) = delete;
    ServerListing &operator=(const ServerListing &) = delete;

    // Whose local work a page leaves alone; none (the default) keeps none.
    void keepLocalWorkOf(const ListedLocally *local) { m_local = local; }
    const ListedLocally *localWork() const { return m_local; }

    // Lists a folder: its changes since the known state when there is one,
    // else its newest messages; each try under loadTimeout, tried again by
    // the kind of failure when `retries`. `timedOut`, when given, counts
    // the tries that ran out of time.
    QCoro::Task<FolderPage> listFolderPage(MailFolder folder, std::shared_ptr<MailSession> session, bool retries,
                                           std::shared_ptr<int> timedOut = {});
    // One untimed try: the changes folded into a page, or the newest messages.
    QCoro::Task<FolderPage> changesOrNewest(MailFolder folder, std::shared_ptr<MailSession> session);
    // The changes since the known state as a page; none when the folder must
    // be listed afresh. Only the server's part runs under `limit`: an
    // abandoned try never writes into the store.
    QCoro::Task<std::optional<FolderPage>> applyChanges(MailFolder folder, std::shared_ptr<MailSession> session,
                                                        std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // The MODSEQ to send with a changes question; none asks for every known flag.
    std::optional<quint64> changesModSeq(const QString &folderID, qsizetype known, ContinuousClock::time_point now);
    const QHash<QString, ContinuousClock::time_point> &everyFlagDue() const { return m_everyFlagDue; }
    // Bare entries (a UID and nothing else) asked for again, by id: once each.
    const QSet<QString> &relistAsked() const { return m_relistAsked; }
    // Gives the account fresh connections when the listing that began at
    // `since` still runs after stuckListingWait.
    QCoro::Task<void> guardListing(QString folderID, ContinuousClock::time_point since, CancellationToken token = {});

private:
    // Whether older mail of the account is loading over its connection.
    bool loadsOlderMail(const QString &accountID) const;
    MessageCommits &m_changes;
    const ListState &m_list;
    const StoreDirectory &m_directory;
    const FolderSyncState &m_listing;
    const StoredMessages &m_messages;
    const StoreTuning &m_tuning;
    const ListedLocally *m_local = nullptr;
    QHash<QString, ContinuousClock::time_point> m_everyFlagDue;
    QSet<QString> m_relistAsked;
    // Folder id -> its UIDVALIDITY and the highest UID up to which nothing
    // was left above the stored messages when last asked.
    QHash<QString, QPair<quint32, quint32>> m_emptyAbove;
    // Gone with the listing: a try that resumes after an await checks this first.
    std::shared_ptr<ServerListing *> m_alive;
    // The pauses between tries end with the listing.
    OwnerLifetime m_lifetime;
};

} // namespace qb
