#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailMessage.h"
#include "mail/model/MailSession.h"
#include "mail/store/StoreTypes.h"
#include "platform/base/Async.h"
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

class BackgroundTasks;
class StoreDirectory;
class StoredMessages;
struct StoreTuning;

// The servers' folder counts: asked per account (not again within the
// freshness window), kept only when no change of ours could have skewed
// them, and answered by taking in unread inbox mail below the listed pages
// when the server counts more of it than the store holds. It also asks the
// Smart Inbox traits of inbox messages that lack them.
class ServerCounts {
public:
    using CountedFolder = store::CountedFolder;
    using RecentFlagWrite = store::RecentFlagWrite;

    // What the counting needs of the store.
    struct Host {
        // The sidebar shows totals; the Smart Inbox is on.
        std::function<bool()> showsTotals;
        std::function<bool()> smartInbox;
        // Changes under way on the servers, and how many of a folder's landed.
        std::function<bool(const QString &folderID)> isUnderway;
        std::function<qint64(const QString &folderID)> landed;
        // Read or star writes the server may not show yet.
        std::function<const QHash<QString, RecentFlagWrite> &()> recentFlagWrites;
        std::function<const QSet<QString> &()> unsyncedReads;
        std::function<const QHash<QString, CountedFolder> &()> counts;
        std::function<void(const QString &folderID, const CountedFolder &entry)> setCount;
        std::function<const QHash<QString, qint64> &()> listedTotals;
        std::function<bool(const QString &folderID)> isListed;
        // Whether every folder of the account is due to be counted.
        std::function<bool(const QString &accountID, ContinuousClock::time_point now)> fullCountDue;
        // The folders behind the selected mailbox.
        std::function<QStringList()> shownFolders;
        // A listed header as the store keeps it (lately written flags applied).
        std::function<MailMessage(const RemoteMessage &remote, const MailFolder &folder)> listedMessage;
        std::function<void(const QList<MailMessage> &messages)> storeFound;
        // The label keywords of found messages, then their previews and labels.
        std::function<QCoro::Task<void>(QList<RemoteMessage> headers, QList<MailMessage> found, MailFolder folder)>
            takeKeywords;
        std::function<QCoro::Task<void>(QList<MailMessage> found, MailFolder folder)> followFound;
        std::function<void(const QList<QPair<QString, ListHeaders>> &headers)> takeListHeaders;
    };

    // `messages`, `directory` and `tuning` outlive the counts.
    ServerCounts(Host host, BackgroundTasks &background, const StoredMessages &messages,
                 const StoreDirectory &directory, const StoreTuning &tuning);
    ~ServerCounts();
    ServerCounts(const ServerCounts &) = delete;
    ServerCounts &operator=(const ServerCounts &) = delete;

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
    // Smart Inbox traits of the newest inbox messages that lack them, and
    // list headers of the messages, one question per folder.
    QCoro::Task<void> askTraits(MailFolder folder);
    QCoro::Task<void> askListHeaders(QStringList ids);
    void noteTraitsAsked(const QString &id) { m_traitsAsked.insert(id); }

    QHash<QString, ContinuousClock::time_point> &countedAt() { return m_countedAt; }
    QHash<QString, UnreadAsked> &unreadAsked() { return m_unreadAsked; }
    const QSet<QString> &takingInUnread() const { return m_takingInUnread; }
    const QSet<QString> &traitsAsked() const { return m_traitsAsked; }

private:
    Host m_host;
    BackgroundTasks &m_background;
    const StoredMessages &m_messages;
    const StoreDirectory &m_directory;
    const StoreTuning &m_tuning;
    QHash<QString, ContinuousClock::time_point> m_countedAt;
    QHash<QString, UnreadAsked> m_unreadAsked;
    QSet<QString> m_takingInUnread;
    QSet<QString> m_traitsAsked;
    std::shared_ptr<ServerCounts *> m_alive;
};

} // namespace qb
