#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/model/NewMailMark.h"
#include "mail/store/AccountStatus.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WatchLinks.h"
#include "platform/base/Async.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class BackgroundTasks;
class ChangesUnderway;
class LaterTimer;
class FolderSyncState;
class Notices;
class StoreDirectory;
struct StoreTuning;

// The inbox watches: one per account, answering each ring with a quiet
// listing of the inbox (and a second look when a ring came before its
// message could be listed), opened again after growing waits when it ends.
// Also going away for sleep, checking every inbox, and resuming after sleep
// or a network change, with the state of each. The accounts and their
// inboxes are read in the directory; what a check counts and lists beyond
// the inbox is the listing's, reached through WatchedListing.
class InboxWatches final : public CrowdedWatches {
public:
    using AccountStatus = store::AccountStatus;

    // What `ground` holds outlives the watches. The sessions and paused
    // accounts are read from its directory, each account's connection status
    // from its listing state; a crowded server's watch waits, and a watch
    // that can't be opened is told, through its notices. A ring in a folder
    // where our own changes are landing (its changes underway) is held until
    // they have landed; the `later` items are armed once every inbox was
    // checked.
    InboxWatches(const StoreGround &ground, LaterTimer &later);
    ~InboxWatches();
    InboxWatches(const InboxWatches &) = delete;
    InboxWatches &operator=(const InboxWatches &) = delete;

    // Opens the account's inbox watch, ending the one it had.
    QCoro::Task<void> watchInbox(QString accountID);
    QCoro::Task<std::optional<FolderWatch>> openWatch(QString accountID, int failures);
    // Ends the account's watch, if it has one (also when its server is crowded).
    void stopWatching(const QString &accountID) override;
    // Renews the account's running watch on its server now (see
    // FolderWatch::renew): after a mass change of our own in the inbox.
    void renewWatch(const QString &accountID);
    // Who connects failed accounts again; none (the default) leaves them failed.
    void connectThrough(AccountConnector *connector) { m_connector = connector; }
    AccountConnector *connector() const { return m_connector; }
    // What rings are answered with, and the check beyond the inbox; none
    // (the default) lists nothing.
    void listThrough(WatchedListing *listing) { m_listed = listing; }
    WatchedListing *listedThrough() const { return m_listed; }
    // Told of going away and coming back until taken off.
    void tellAway(AwayListener *listener);
    void stopTellingAway(AwayListener *listener);
    // Told once every inbox was checked until taken off.
    void tellChecked(InboxesChecked *listener);
    void stopTellingChecked(InboxesChecked *listener);
    QCoro::Task<void> answerRing(QString accountID, QString folderID);
    QCoro::Task<void> flagsChangedElsewhere(QString accountID, QString folderID);
    // The account's watch lost its server (`reached` false; it keeps
    // trying) or is back on it: the inbox is listed, so that a server that
    // stays away is said as its listings fail, and what waited for it goes
    // once a listing comes through again.
    QCoro::Task<void> serverReached(QString accountID, QString inboxID, bool reached);

    // Going to sleep: the watches end, and nothing is opened until the store
    // comes back.
    void goAway();
    void comeBack();
    QCoro::Task<void> checkEveryInbox();
    QCoro::Task<void> checkIfStale(std::chrono::milliseconds within);
    QCoro::Task<bool> checkInbox(MailAccount account, bool quietly, bool retries);
    QCoro::Task<QStringList> checkAccountsInParallel(QSet<QString> ids, bool quietly);
    QCoro::Task<void> resume();
    // True when the account's whole count is due (and it is noted as done).
    bool fullCountDue(const QString &accountID, ContinuousClock::time_point now, std::chrono::seconds interval);
    void forgetFullCounts() { m_fullCountAt.clear(); }
    // Asks the outgoing tracker for news and restarts its polling.
    void setCheckTracker(std::function<void()> tracker) { m_checkTracker = std::move(tracker); }

    bool isAway() const { return m_isAway; }
    void setAway(bool away) { m_isAway = away; }
    const std::optional<ContinuousClock::time_point> &cameBack() const { return m_cameBack; }
    const QSet<QString> &watching() const { return m_watching; }
    bool hasWatch(const QString &accountID) const { return m_watches.contains(accountID); }
    qsizetype watchCount() const { return m_watches.size(); }
    // Takes a running task as the account's open watch.
    void adoptWatch(const QString &accountID, TaskHandle task);
    // Folder id -> when its last new-mail ring came.
    const QHash<QString, Date> &rangAt() const { return m_rangAt; }
    // Accounts whose new mail is being handled.
    const QSet<QString> &ringing() const { return m_ringing; }
    void setRinging(const QString &accountID, bool ringing);
    const QSet<QString> &secondLooks() const { return m_secondLooks; }
    const QSet<QString> &flagLooks() const { return m_flagLooks; }
    const std::optional<ContinuousClock::time_point> &lastCheck() const { return m_lastCheck; }
    bool isResuming() const { return m_isResuming; }
    bool resumesAgain() const { return m_resumeAgain; }

private:
    std::optional<store::AccountStatus> statusOf(const QString &accountID) const;
    QCoro::Task<void> resumeInboxes();
    QCoro::Task<bool> listAgain(QString folderID, bool quietly, bool retries);
    std::optional<NewMailMark> inboxMark(const QString &folderID) const;
    static QCoro::Task<void> keepWatching(std::weak_ptr<InboxWatches *> alive, std::optional<FolderWatch> watch,
                                          QString accountID, QString inboxID, CancellationToken token);
    static QCoro::Task<void> followFlagChanges(std::weak_ptr<InboxWatches *> alive,
                                               AsyncChannel<FolderWatch::Signal> flagChanges, QString accountID,
                                               QString inboxID, CancellationToken token);
    static QCoro::Task<void> followReach(std::weak_ptr<InboxWatches *> alive, AsyncChannel<bool> reach,
                                         QString accountID, QString inboxID, CancellationToken token);

    StoreGround m_ground;
    LaterTimer &m_later;
    AccountConnector *m_connector = nullptr;
    WatchedListing *m_listed = nullptr;
    QList<AwayListener *> m_awayListeners;
    QList<InboxesChecked *> m_checkedListeners;
    QHash<QString, TaskHandle> m_watches;
    // Account id -> its running watch's renewal, held by that watch's task.
    QHash<QString, std::shared_ptr<const std::function<void()>>> m_renewals;
    QSet<QString> m_watching;
    QSet<QString> m_opening;
    QHash<QString, Date> m_rangAt;
    QSet<QString> m_ringing;
    QSet<QString> m_secondLooks;
    QSet<QString> m_flagLooks;
    bool m_isAway = false;
    std::optional<ContinuousClock::time_point> m_cameBack;
    std::optional<ContinuousClock::time_point> m_lastCheck;
    QHash<QString, ContinuousClock::time_point> m_fullCountAt;
    bool m_isResuming = false;
    bool m_resumeAgain = false;
    std::function<void()> m_checkTracker;
    // Gone with the watches: a task that resumes after a wait checks this first.
    std::shared_ptr<InboxWatches *> m_alive;
    // The pauses of the watches' own tasks end with them.
    OwnerLifetime m_lifetime;
};

} // namespace qb
