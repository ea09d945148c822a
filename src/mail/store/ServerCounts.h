#pragma once

#include "mail/model/ListHeaders.h"
#include "mail/model/MailFolder.h"
#include "mail/store/CountedFolder.h"
#include "mail/store/RecentFlagWrite.h"
#include "mail/store/StoreGround.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;
class BackgroundTasks;
class ChangesUnderway;
class FlagWrites;
class FolderSyncState;
class InboxWatches;
class KeywordLabels;
class ListState;
class MessageCommits;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// The servers' folder counts: asked per account (not again within the
// freshness window), kept only when no change of ours could have skewed
// them, and answered by taking in unread inbox mail below the listed pages
// when the server counts more of it than the store holds. It also asks the
// Smart Inbox traits of inbox messages that lack them.
// What follows the messages the counts took in: their previews and labels.
// The folder listing, built after the counts, sets itself there.
class FoundFollowing {
public:
    virtual QCoro::Task<void> followFound(QList<MailMessage> found, MailFolder folder) = 0;

protected:
    ~FoundFollowing() = default;
};

// The local work the counts must not undo: `flags` holds the read and star
// writes the server may not show yet (applied to the headers taken in),
// `unsyncedReads` the reads not yet written, `unlanded` the moves and
// deletions not on the server yet (its counts still hold what left a folder
// here, and not what came in).
struct CountsLocalWork {
    FlagWrites &flags;
    const QSet<QString> &unsyncedReads;
    const QSet<QString> &unlanded;
};

class ServerCounts {
public:
    using CountedFolder = store::CountedFolder;
    using RecentFlagWrite = store::RecentFlagWrite;

    // What is taken in is committed through `changes`: mail below the pages
    // quietly unless `list` has one selected, list headers quietly. All
    // outlive the counts. A round counts the folders `list` shows, leaving
    // out what `local` holds that the server may not show yet. Every folder
    // of an account is counted when `watches` says a full count is due by
    // the account's request budget.
    ServerCounts(MessageCommits &changes, const StoreGround &ground, const ListState &list, CountsLocalWork local,
                 KeywordLabels &keywords, InboxWatches &watches);
    ~ServerCounts();
    ServerCounts(const ServerCounts &) = delete;
    ServerCounts &operator=(const ServerCounts &) = delete;

    // Who follows the messages taken in; none (the default) leaves them as taken.
    void followThrough(FoundFollowing *following) { m_following = following; }
    FoundFollowing *following() const { return m_following; }

    // refreshCounts leaves out folders asked within countFreshness;
    // askFolderCounts asks at once. `including` names folders counted
    // whatever their role (Sent and Archive only when named or totals show).
    QCoro::Task<void> refreshCounts(QString accountID, std::optional<QStringList> folderIDs = std::nullopt,
                                    QSet<QString> including = {});
    QCoro::Task<void> askFolderCounts(QString accountID, std::optional<QStringList> folderIDs = std::nullopt,
                                      QSet<QString> including = {});
    // The inbox first, then what is due (see foldersToCount).
    QCoro::Task<void> refreshInboxCounts(QString accountID);
    // The inbox and the shown folders; none (every folder) when a full count is due.
    std::optional<QStringList> foldersToCount(const QString &accountID, ContinuousClock::time_point now) const;
    // Folders with a read or star write the server may not show yet.
    QSet<QString> flagDoubtFolders() const;
    // A folder other than an inbox whose counted total differs from the listed one.
    bool countsDisagree(const QString &folderID) const;

    // Unread inbox mail below the listed pages (at most 500; the same count
    // is not asked again within 15 minutes).
    QCoro::Task<void> takeInUnread(MailFolder folder, qint64 serverUnread);
    struct UnreadAsked {
        qint64 unread = 0;
        Date at;
    };
    // Smart Inbox traits of the inbox messages stored before their fields
    // came (all of them, newest first, a batch a question, one asker per
    // folder) and of the newest others that lack them; and list headers of
    // the messages, one question per folder, true when every question was
    // answered. A message whose fields failed a few times, or whose server
    // refuses them for good, is sorted from what is known instead.
    QCoro::Task<void> askTraits(MailFolder folder);
    QCoro::Task<bool> askListHeaders(QStringList ids);
    void noteTraitsAsked(const QString &id) { m_traitsAsked.insert(id); }

    QHash<QString, ContinuousClock::time_point> &countedAt() { return m_countedAt; }
    QHash<QString, UnreadAsked> &unreadAsked() { return m_unreadAsked; }
    const QSet<QString> &takingInUnread() const { return m_takingInUnread; }
    const QSet<QString> &traitsAsked() const { return m_traitsAsked; }

private:
    // The list headers asked of stored messages, taken in quietly.
    void takeListHeaders(const QList<QPair<QString, ListHeaders>> &headers);
    // The messages no longer wait for their fields: sorted from what is known.
    void settleOwed(const QStringList &ids);
    bool totalsShown() const;
    bool smartInboxOn() const;

    MessageCommits &m_changes;
    StoreGround m_ground;
    const ListState &m_list;
    FlagWrites &m_flags;
    const QSet<QString> &m_unsyncedReads;
    const QSet<QString> &m_unlanded;
    KeywordLabels &m_keywords;
    InboxWatches &m_watches;
    FoundFollowing *m_following = nullptr;
    QHash<QString, ContinuousClock::time_point> m_countedAt;
    QHash<QString, UnreadAsked> m_unreadAsked;
    QSet<QString> m_takingInUnread;
    QSet<QString> m_traitsAsked;
    // Failed questions for each message's owed fields; the folders asking them now.
    QHash<QString, int> m_owedFailures;
    QSet<QString> m_askingTraits;
    std::shared_ptr<ServerCounts *> m_alive;
};

} // namespace qb
