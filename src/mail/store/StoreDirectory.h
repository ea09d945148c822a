#pragma once

#include "core/SettingsArea.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/store/DirectoryLinks.h"
#include "mail/store/FolderIndex.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qb {

class ImapMailService;
class Mailbox;
class MailMessage;
class MailSession;
class StorePreferences;
class SecretStore;
struct SmartFolder;

namespace store {
struct AccountScope;
struct FolderBatch;
}

// What every part of the store reads about the accounts, their folders and
// role folders, their sessions and the preferences. The store owns it and
// changes it; the parts read it. One part writes an area of it: the account
// sessions put and take the sessions.
class StoreDirectory final : public SendTransmitters {
public:
    using Sessions = QHash<QString, std::shared_ptr<MailSession>>;

    // Both are optional: without preferences nothing is paused or chosen,
    // without secrets nothing is read from the keychain.
    explicit StoreDirectory(StorePreferences *preferences = nullptr, std::shared_ptr<SecretStore> secrets = nullptr);
    StoreDirectory(const StoreDirectory &) = delete;
    StoreDirectory &operator=(const StoreDirectory &) = delete;

    // ---- accounts ----
    const QList<MailAccount> &accounts() const { return m_accounts; }
    std::optional<MailAccount> account(const QString &id) const;
    bool hasAccount(const QString &id) const;
    // Lower-cased addresses of the accounts and their aliases.
    QSet<QString> ownAddresses() const;
    // " (Work)" when there is more than one account, else "".
    QString accountNameSuffix(const QString &accountID) const;
    // What a report must not carry: the folders' names and paths (of the
    // account, else of all) and every account's address and name.
    QStringList privateWords(const std::optional<MailAccount> &account) const;
    // The sentence about missing role folders of these accounts.
    QString missingRoleFolderText(MailFolder::Role role, const QStringList &accountIDs) const;
    // Paused in the settings: nothing is asked of its server.
    bool isPaused(const QString &accountID) const;
    // The active workspace's accounts that exist; none without workspaces
    // or when it names none of them.
    std::optional<QSet<QString>> workspaceAccountIDs() const;
    // The accounts neither paused nor outside the active workspace.
    QList<MailAccount> activeAccounts() const;
    // The active accounts the rail's scope keeps; all of them without one.
    QList<MailAccount> scopedAccounts(const std::optional<store::AccountScope> &scope) const;

    // ---- folders ----
    const FolderIndex &folderIndex() const { return m_folders; }
    const QList<MailFolder> &folders() const { return m_folders.folders(); }
    std::optional<MailFolder> folder(const QString &id) const;
    std::optional<MailFolder> roleFolder(MailFolder::Role role, const QString &accountID) const;
    std::optional<MailFolder> inbox(const QString &accountID) const { return roleFolder(MailFolder::Role::inbox, accountID); }
    // The account's folders in the one folder order.
    QList<MailFolder> accountFolders(const QString &accountID) const;
    std::optional<MailFolder> snoozeFolder(const QString &accountID) const;
    // A folder's path as the sidebar shows it (one inside the inbox under the inbox's title).
    QString folderPath(const MailFolder &folder) const;
    // All Inboxes and each inbox show the Smart Inbox while it is on.
    bool usesSmartInbox(const Mailbox &mailbox) const;
    // The smart folder of the settings; none without preferences.
    std::optional<SmartFolder> smartFolder(const QString &id) const;

    // ---- sessions and services ----
    std::shared_ptr<MailSession> session(const QString &accountID) const { return m_sessions.value(accountID); }
    bool hasSession(const QString &accountID) const { return m_sessions.contains(accountID); }
    const Sessions &sessions() const { return m_sessions; }
    // The messages with a UID by folder, with the session of the folder's
    // account; those of accounts without one are left out.
    QList<store::FolderBatch> folderBatches(const QList<MailMessage> &messages) const;
    // The mail service that opens sessions and sends; absent: nothing connects or is sent.
    const std::shared_ptr<ImapMailService> &service() const { return m_service; }
    const std::shared_ptr<SecretStore> &secrets() const { return m_secrets; }
    StorePreferences *preferences() const;

    // ---- changes: the store's and the sessions' ----
    // Whether the list differs from the one there was.
    bool setAccounts(QList<MailAccount> accounts);
    // Whether the list differs from the one there was.
    bool setFolders(QList<MailFolder> folders);
    void putSession(const QString &accountID, std::shared_ptr<MailSession> session);
    std::shared_ptr<MailSession> takeSession(const QString &accountID) { return m_sessions.take(accountID); }
    void setService(std::shared_ptr<ImapMailService> service);
    SendTransmit transmitter() override;

private:
    SettingsPointer<StorePreferences> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
    std::shared_ptr<ImapMailService> m_service;
    QList<MailAccount> m_accounts;
    FolderIndex m_folders;
    Sessions m_sessions;
};

} // namespace qb
