#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailProvider.h"
#include "mail/model/MailSession.h"
#include "mail/store/AccountStatus.h"
#include "mail/store/AccountTypes.h"
#include "mail/store/WatchLinks.h"
#include "platform/base/Async.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class BackgroundTasks;
class FolderSyncState;
class ImapMailService;
class InboxWatches;
class KeptDrafts;
class ConnectionSteps;
class FolderLists;
class KeptWrites;
class MovesAcross;
class Notices;
class StoreDirectory;
class StoreSignals;

// What a folder's failed listings change of its account's sign-in: the
// server refused the account's sign-in while it ran (a password changed
// elsewhere), and the account shows it failed; or a folder of the account
// listed, so its server takes its sign-in, whatever failure its status
// still shows.
class AccountTroubles {
public:
    virtual void signInRefused(const QString &accountID, std::exception_ptr failure) = 0;
    virtual void listedAgain(const QString &accountID) = 0;
    // A listing of the account went through after its server could not be
    // reached: the server is back.
    virtual void reachedAgain(const QString &) {}

protected:
    ~AccountTroubles() = default;
};
struct StoreTuning;

// The accounts' sessions: connecting an account (its secret, its session,
// its folder list), installing a session in place of the one it had, signing
// in afresh (with iCloud's other username forms), the sign-in failures in a
// row and the accounts waiting to sign in again, and each account's request
// budget. The accounts and folders are read from the directory, the
// statuses kept in the folder sync state, failures reported on the notices;
// taking in a folder list and listing and watching after a connection stay
// the store's.
class AccountSessions final : public AccountConnector, public AwayListener, public AccountTroubles {
public:
    using AccountStatus = store::AccountStatus;
    using Sessions = QHash<QString, std::shared_ptr<MailSession>>;

    // A connected account's folder list goes to `folders`, and what follows
    // the connection is asked of `steps`; a change of the accounts waiting to
    // sign in again is told through `waiting`. All three, `directory`
    // (which keeps the sessions, the service and the secrets),
    // `syncState`, `notices`, `kept`, `watches` (whether the machine is
    // away) and `tuning` outlive the sessions. Last after a connection, once
    // its failures are forgotten, the work that waited for it: the drafts
    // kept on this device go up (`drafts`), then moves across accounts left
    // unfinished are finished (`across`).
    AccountSessions(FolderLists &folders, ConnectionSteps &steps, StoreSignals &storeSignals, BackgroundTasks &background,
                    StoreDirectory &directory, FolderSyncState &syncState, Notices &notices, KeptWrites &kept,
                    InboxWatches &watches, KeptDrafts &drafts, MovesAcross &across, const StoreTuning &tuning);
    ~AccountSessions();
    AccountSessions(const AccountSessions &) = delete;
    AccountSessions &operator=(const AccountSessions &) = delete;

    // The mail service that opens sessions and checks sign-ins; without one nothing connects.
    void setService(std::shared_ptr<ImapMailService> service);
    const std::shared_ptr<ImapMailService> &service() const;

    std::shared_ptr<MailSession> session(const QString &accountID) const;
    bool has(const QString &accountID) const;
    const Sessions &all() const;
    // Sets or takes a session without closing the one it had.
    void put(const QString &accountID, std::shared_ptr<MailSession> session);
    std::shared_ptr<MailSession> take(const QString &accountID);

    // Reads the account's secret, opens its session, lists its folders and
    // installs it; an IMAP account whose inbox is known is installed first and
    // lists its folders after what is in view. Failures end in the status.
    QCoro::Task<void> connect(MailAccount account) override;
    bool needsSignIn(const QString &accountID) const override;
    // Installs the session (closing the one it replaces), takes its folder
    // list, and retries the account's kept writes.
    QCoro::Task<void> adopt(std::shared_ptr<MailSession> session, std::optional<QList<RemoteFolder>> folders,
                            QString accountID);
    // A connection that failed: the status says why; passing trouble makes
    // the account wait to sign in again and is reported once it lasts.
    void fail(const QString &accountID, std::exception_ptr failure);
    // A listing through the account's session went through: its server takes
    // its sign-in again (a password changed back, a server back up), so a
    // failed status is ready again and nothing waits to sign in.
    void listedAgain(const QString &accountID) override;
    // A listing's sign-in was refused: the connection failed.
    void signInRefused(const QString &accountID, std::exception_ptr failure) override { fail(accountID, failure); }
    // The writes and the drafts kept while the server was away go now, as
    // at a sign-in.
    void reachedAgain(const QString &accountID) override;
    // Every session starts afresh (after sleep).
    QCoro::Task<void> resetAll();

    // A session signed in afresh, with its folder list; the outgoing server is
    // checked when asked. Throws the sign-in's failure.
    struct SignedIn {
        MailAccount account;
        std::shared_ptr<MailSession> session;
        QList<RemoteFolder> folders;
    };
    QCoro::Task<SignedIn> signIn(MailAccount account, QString secret, bool checksOutgoing);
    // iCloud refused the username: its other forms are tried; none when none took.
    QCoro::Task<std::optional<SignedIn>> iCloudRetry(MailAccount account, QString secret, bool checksOutgoing,
                                                     std::exception_ptr failure);
    const store::ICloudNames &iCloudNames() const { return m_iCloud; }
    void setICloudNames(store::ICloudNames names) { m_iCloud = std::move(names); }

    // From the store's start on, an account whose sign-in failed for passing
    // reasons is tried again on a short, growing timer (StoreTuning's
    // signInRetryDelays) until it gets through, fails for good, goes or the
    // store goes away; before it only the periodic check tries again.
    void retrySignIns() { m_retriesSignIns = true; }
    // Whether the store started (its accounts are being opened); before
    // that an added account waits for the start to connect it.
    bool hasStarted() const { return m_started; }
    void markStarted() { m_started = true; }
    bool hasSignInRetry(const QString &accountID) const
    {
        return !m_signInRetries.value(accountID).isFinished();
    }
    void wentAway() override;
    QCoro::Task<void> resumed() override { co_return; }

    // Sign-ins that failed in a row, by account; forgotten when one gets through.
    const QHash<QString, int> &signInFailures() const { return m_signInFailures; }
    // Accounts whose sign-in keeps failing for now and is tried again.
    const QSet<QString> &waitingAccounts() const { return m_waitingAccounts; }

    // How many requests the account's server takes in a row before it holds us off.
    int requestBudget(const QString &accountID) const;
    static int requestBudget(const std::optional<MailAccount> &account);
    // The accounts grouped by provider, in the order of first appearance.
    static QList<QPair<MailProvider, QList<MailAccount>>> accountsByProvider(const QList<MailAccount> &accounts);
    // Other login names an address may sign in under.
    static QStringList loginNameAlternatives(const QString &address);

    // Closes the session in a task the store's background tasks keep.
    void closeInBackground(std::shared_ptr<MailSession> session);
    // Closes the session in a task of its own (the store is gone).
    static void closeLater(std::shared_ptr<MailSession> session);

private:
    void armSignInRetry(const QString &accountID, int failures);
    // Retries the kept writes in the background when the account has any.
    void replayKeptWrites(const QString &accountID);
    void stopSignInRetry(const QString &accountID);

    FolderLists &m_folders;
    ConnectionSteps &m_steps;
    StoreSignals &m_signals;
    BackgroundTasks &m_background;
    StoreDirectory &m_directory;
    FolderSyncState &m_syncState;
    Notices &m_notices;
    // Kept writes of an account wait for its session.
    KeptWrites &m_kept;
    InboxWatches &m_watches;
    KeptDrafts &m_drafts;
    MovesAcross &m_across;
    const StoreTuning &m_tuning;
    QHash<QString, int> m_signInFailures;
    QSet<QString> m_waitingAccounts;
    bool m_retriesSignIns = false;
    bool m_started = false;
    // Account id -> the status line its last failed sign-in left.
    QHash<QString, QString> m_failedSignIns;
    QHash<QString, TaskHandle> m_signInRetries;
    store::ICloudNames m_iCloud;
    // Gone with the sessions: a task that resumes after a wait checks this first.
    std::shared_ptr<AccountSessions *> m_alive;
};

} // namespace qb
