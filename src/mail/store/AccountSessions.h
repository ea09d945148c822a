#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/MailProvider.h"
#include "mail/model/MailSession.h"
#include "mail/store/AccountTypes.h"
#include "mail/store/StoreTypes.h"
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
class ImapMailService;
class StoreDirectory;
struct StoreTuning;

// The accounts' sessions: connecting an account (its secret, its session,
// its folder list), installing a session in place of the one it had, signing
// in afresh (with iCloud's other username forms), the sign-in failures in a
// row and the accounts waiting to sign in again, and each account's request
// budget. The sessions are kept in the directory, where the accounts are
// read; the folders and listings stay the store's, reached through the host.
class AccountSessions {
public:
    using AccountStatus = store::AccountStatus;
    using Sessions = QHash<QString, std::shared_ptr<MailSession>>;

    // What the sessions need of the store; absent ones do nothing.
    struct Host {
        std::function<bool(const QString &accountID)> isPaused;
        // The account's saved secret; none when it has none (or nothing keeps secrets).
        std::function<QCoro::Task<std::optional<QString>>(QString accountID)> readSecret;
        std::function<std::optional<AccountStatus>(const QString &accountID)> status;
        std::function<void(const QString &accountID, std::optional<AccountStatus> status)> setStatus;
        std::function<bool(const QString &accountID)> hasInbox;
        // The account's folders as its server listed them.
        std::function<void(const QList<RemoteFolder> &listed, const QString &accountID)> takeListedFolders;
        // Kept writes of the account wait for its session.
        std::function<bool(const QString &accountID)> hasKeptWrites;
        std::function<QCoro::Task<void>()> retryKeptWrites;
        // A connected account: what is in view and its inbox are listed first.
        std::function<QCoro::Task<void>(QString accountID)> loadFirst;
        // Then, once its folder list is in: counts, watch, history.
        std::function<QCoro::Task<void>(QString accountID)> connected;
        // And last, once its failures are forgotten: work that waited for it.
        std::function<QCoro::Task<void>(QString accountID)> settled;
        std::function<void(const std::exception &error, const QString &operation, const QString &accountID,
                           bool shown, bool force, QVariantMap extras)>
            reportError;
        std::function<bool()> isAway;
        std::function<void()> waitingChanged;
    };

    // `directory` (which keeps the sessions and the service) and `tuning` outlive the sessions.
    AccountSessions(Host host, BackgroundTasks &background, StoreDirectory &directory, const StoreTuning &tuning);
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
    QCoro::Task<void> connect(MailAccount account);
    // Installs the session (closing the one it replaces), takes its folder
    // list, and retries the account's kept writes.
    QCoro::Task<void> adopt(std::shared_ptr<MailSession> session, std::optional<QList<RemoteFolder>> folders,
                            QString accountID);
    // A connection that failed: the status says why; passing trouble makes
    // the account wait to sign in again and is reported once it lasts.
    void fail(const QString &accountID, std::exception_ptr failure);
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
    Host m_host;
    BackgroundTasks &m_background;
    StoreDirectory &m_directory;
    const StoreTuning &m_tuning;
    QHash<QString, int> m_signInFailures;
    QSet<QString> m_waitingAccounts;
    store::ICloudNames m_iCloud;
    // Gone with the sessions: a task that resumes after a wait checks this first.
    std::shared_ptr<AccountSessions *> m_alive;
};

} // namespace qb
