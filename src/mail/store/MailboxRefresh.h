#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/model/Mailbox.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "mail/store/MessageCommits.h"
#include "mail/store/RefreshProgress.h"
#include "mail/store/StoreGround.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class FolderManagement;
class FolderReloads;
class FolderSyncState;
class ListState;
class ListingSteps;
class SmartFolderFinds;
class StoreDirectory;
class LoadTrouble;
class MailLabels;
class Notices;
class OutgoingTracker;
class ServerCounts;
class StoredMessages;
struct StoreTuning;

// How a refresh lists: folders through `reloads`, found messages' previews
// through `previews`, and a smart folder looked for through `finds`.
struct RefreshListing {
    FolderReloads &reloads;
    ListingSteps &previews;
    SmartFolderFinds &finds;
};

// The owners a refresh works beside: a folder that keeps failing the same
// way is left alone while `trouble` pauses it; a label's messages found on
// the servers take their keywords into `labels`; `counts` are the servers'
// folder counts; a folder gone on its server has its account's folders read
// again through `folders`.
struct RefreshPeers {
    LoadTrouble &trouble;
    MailLabels &labels;
    ServerCounts &counts;
    FolderManagement &folders;
};

// Refreshing every folder behind a mailbox with progress (listings that
// hang get their account a fresh connection first), starred mail and a
// label's messages across accounts once per run, and loading what a
// mailbox needs when it is opened. Every folder listing goes through the
// listing's reload; a smart folder is looked for through `finds`.
class MailboxRefresh {
public:
    using RefreshProgress = store::RefreshProgress;

    // What `ground` holds outlives the refresh. The folders behind a mailbox
    // are those `list` gives. Which folders are listed and when, the
    // progress the views show and whether starred mail is being looked for
    // are kept in the ground's folder sync state; a failed look for starred
    // mail is shown through its notices. An inbox lists the snoozed folder
    // along when the directory's preferences show snoozed mail there.
    MailboxRefresh(MessageCommits &changes, const StoreGround &ground, const ListState &list, RefreshListing listing,
                   RefreshPeers peers);
    ~MailboxRefresh();
    MailboxRefresh(const MailboxRefresh &) = delete;
    MailboxRefresh &operator=(const MailboxRefresh &) = delete;

    // A run younger than refreshOverlap is left alone; an older one goes on
    // listing but no longer moves the progress.
    QCoro::Task<void> refresh(Mailbox mailbox);
    void noteRefreshed(const QString &folderID, const RefreshProgress &run);
    void setTracker(OutgoingTracker *tracker);
    // What a refresh sends first: the writes and drafts kept for servers
    // that were away. None (the default) sends nothing.
    void sendKeptThrough(std::function<void()> send) { m_sendKept = std::move(send); }

    QCoro::Task<void> loadStarred();
    bool isStarredLoaded() const { return m_starredLoaded; }
    QCoro::Task<void> loadLabel(QString labelID);
    const QSet<QString> &loadedLabels() const { return m_labelsLoaded; }
    // Lists the mailbox's folders not listed yet, and again those whose
    // counted total disagrees with the listed one.
    QCoro::Task<void> loadMailbox(Mailbox mailbox);

private:
    QList<MailMessage> unstored(const QList<RemoteMessage> &listed, const MailFolder &folder) const;
    // Stores listed messages the store lacks.
    void storeFound(const QList<MailMessage> &found);

    MessageCommits &m_changes;
    StoreGround m_ground;
    const ListState &m_list;
    LoadTrouble &m_trouble;
    MailLabels &m_labels;
    ServerCounts &m_counts;
    FolderReloads &m_reloads;
    ListingSteps &m_previews;
    SmartFolderFinds &m_finds;
    FolderManagement &m_folders;
    QPointer<OutgoingTracker> m_tracker;
    std::function<void()> m_sendKept;
    bool m_starredLoaded = false;
    QSet<QString> m_labelsLoaded;   // label ids loaded across accounts this run
    std::shared_ptr<MailboxRefresh *> m_alive;
};

} // namespace qb
