#pragma once

#include "mail/model/MailAccount.h"
#include "mail/store/AccountStatus.h"
#include "mail/store/AccountTypes.h"
#include "mail/store/StoreGround.h"
#include "mail/store/WindowValues.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class AccountLists;
class AddedAccounts;
class StoreSignals;
class BackgroundTasks;
class AccountSessions;
class FolderReloads;
class FolderSyncState;
class InboxWatches;
class KeptDrafts;
class KeptWrites;
class ListState;
class StoredMessages;
class MailCache;
class MailNotifier;
class Notices;
class StorePreferences;
class SecretStore;
class SentCopies;
class ServerCounts;
class StoreDirectory;
class Workspaces;

// The owners an account change works beside: an added one is connected at
// once only once `sessions` says the store started; an added account's
// inbox is watched by `watches` and shown in `list`, a paused or removed
// one is no longer watched, and a paused one leaves the list's scope,
// mailbox and selection. Added accounts go into `workspaces`; their folders
// are listed through `reloads`, a failed listing tried again; a new
// connection's inbox counts are refreshed by `counts`.
struct AccountPeers {
    AccountSessions &sessions;
    InboxWatches &watches;
    ListState &list;
    Workspaces &workspaces;
    FolderReloads &reloads;
    ServerCounts &counts;
};

// What only this computer holds for an account: its kept drafts, kept
// writes and copies owed to Sent; a removal sends them up first where it can.
struct AccountLocalWork {
    KeptDrafts &drafts;
    KeptWrites &writes;
    SentCopies &sentCopies;
};

// The services outside the store: without `secrets` no secret is read or
// kept; without `cache` nothing cached is removed; `notifier` (none: no
// notifications) asks the desktop's permission once an account is added.
struct AccountServices {
    std::shared_ptr<SecretStore> secrets;
    MailCache *cache = nullptr;
    MailNotifier *notifier = nullptr;
};

// Adding accounts (with the iCloud username forms tried), signing them in
// again, editing, ordering, pausing, taking them from sync, handing them to
// a phone and removing them with their secrets. The account list is kept in
// the settings with every change; an account's secret is kept before the
// account is, and one removed meanwhile gets none back.
class AccountChanges {
public:
    using AccountStatus = store::AccountStatus;
    using Notice = store::Notice;

    // The changed accounts go to `accounts`, which drops what a removed one
    // leaves; an added one is told and its connection filled in through
    // `added`. Without preferences in the directory of `ground` nothing is
    // kept past quitting and nothing is paused. The accounts' statuses are
    // the ground's folder sync state's; a paused account's selection is of
    // the ground's messages. An added account is announced through `storeSignals`.
    AccountChanges(AccountLists &accounts, AddedAccounts &added, StoreSignals &storeSignals, const StoreGround &ground,
                   AccountPeers peers, AccountLocalWork local, AccountServices services);
    ~AccountChanges();
    AccountChanges(const AccountChanges &) = delete;
    AccountChanges &operator=(const AccountChanges &) = delete;

    // Signs in, keeps the secret and the account, then lists its inbox;
    // throws AccountAlreadyAdded for a known address and the sign-in's failure.
    QCoro::Task<void> addAccount(MailAccount account, QString password, bool checksOutgoing);
    // The account added last, for the window to show.
    const std::optional<QString> &addedAccount() const { return m_addedAccount; }
    QCoro::Task<void> startNewAccount(MailAccount account);
    // An edit that keeps the connection needs no sign-in; the alias settings stay.
    QCoro::Task<void> signInAgain(MailAccount account, std::optional<QString> password, bool checksOutgoing);
    // Takes the names, signatures and sending identities of `account`.
    void updateAccount(const MailAccount &account);
    void moveAccount(const QString &id, const std::optional<QString> &before);
    void shiftAccount(const QString &id, int offset);
    void setAccountOrder(const QStringList &ids);
    QCoro::Task<void> setAccountPaused(QString accountID, bool paused);
    QCoro::Task<void> applySyncedAccount(MailAccount account);
    // Keeps a changed secret; a failed account connects again with it.
    QCoro::Task<void> savePassword(QString secret, QString accountID);
    // Adds the accounts not known by id or address; the ones added.
    QCoro::Task<QList<MailAccount>> addSyncedAccount(QList<store::TransferItem> items);
    // The accounts with their secrets, Google sign-ins left out.
    QCoro::Task<QList<store::TransferItem>> transferItems();
    // What exists for the account only on this computer, not on its server yet.
    struct KeptOnlyHere {
        qsizetype drafts = 0;       // kept while the server was away
        qsizetype changes = 0;      // server writes waiting (marks, moves, deletions)
        qsizetype sentCopies = 0;   // copies of sent messages owed to Sent
        bool isEmpty() const { return drafts == 0 && changes == 0 && sentCopies == 0; }
    };
    KeptOnlyHere keptOnlyHere(const QString &accountID) const;
    // The removal question's text: what goes, what stays on the server, and
    // what is kept only here and lost unless it reaches the server first.
    QString removalMessage(const QString &accountID) const;
    // What is kept only here goes to the server first while the account is
    // connected (for a while at most); what can't is let go with the account.
    QCoro::Task<void> removeAccount(QString accountID);
    // An alias's own outgoing server and its password.
    QCoro::Task<std::optional<QString>> aliasPassword(QString address, QString accountID);
    QCoro::Task<void> saveAliasOutgoing(std::optional<MailAccount::Server> server, std::optional<QString> password,
                                        QString address, QString accountID);

private:
    // Sets the accounts and keeps them in the settings.
    void keepAccounts(QList<MailAccount> accounts);
    // A paused account leaves the rail's scope, the shown mailbox and the selection.
    void leavePausedAccount(const QString &accountID);
    // Lets go of what the removed account kept here, rows and all.
    void dropKept(const QString &accountID);

    AccountLists &m_accounts;
    AddedAccounts &m_added;
    StoreSignals &m_signals;
    StoreGround m_ground;
    AccountSessions &m_sessions;
    InboxWatches &m_watches;
    ListState &m_list;
    std::shared_ptr<SecretStore> m_secrets;
    MailCache *m_cache = nullptr;
    MailNotifier *m_notifier = nullptr;
    Workspaces &m_workspaces;
    FolderReloads &m_reloads;
    ServerCounts &m_counts;
    KeptDrafts &m_drafts;
    KeptWrites &m_writes;
    SentCopies &m_sentCopies;
    std::optional<QString> m_addedAccount;
    // Gone with the owner: work that resumes after an await checks this first.
    std::shared_ptr<AccountChanges *> m_alive;
};

} // namespace qb
