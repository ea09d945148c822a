#pragma once

#include "core/Workspace.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailFolder.h"
#include "mail/model/Snooze.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/NewMailLinks.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

class ListForgets;
struct Snooze;
class StoreSignals;

namespace store {
struct AccountScope;
struct FolderNode;
struct StoreHooks;
} // namespace store

class ListState;
class StoreDirectory;
class StorePreferences;
class StoredMessages;

// Workspaces, the rail's account scope, All Inboxes membership and the
// sidebar's lists of accounts and folders. Paused accounts and accounts
// outside the active workspace are out of scope; mail that arrives for them
// is noted, so the tabs can show where new mail waits.
class Workspaces final : public AnnouncedAccounts, public AfterListing {
public:
    using AccountScope = store::AccountScope;
    using FolderNode = store::FolderNode;

    // `messages` and `snoozes` (the snoozes' records) outlive the workspaces.
    // The application's hooks hear of a switch or a change of the active
    // workspace's accounts, and remove a workspace's picture when they can.
    // New mail a listing brought (`after`) is noted where it arrived.
    Workspaces(ListForgets &lists, StoreSignals &storeSignals, const StoreDirectory &directory, ListState &list, const store::StoreHooks &hooks,
               const StoredMessages &messages, const QList<Snooze> &snoozes, AfterListings &after);
    ~Workspaces();
    Workspaces(const Workspaces &) = delete;
    Workspaces &operator=(const Workspaces &) = delete;

    // Switching narrows the scope, the shown folder and the selection to the
    // workspace's accounts; `byFocus` marks a switch the Focus mode made.
    void switchWorkspace(std::optional<QString> id, bool byFocus);
    void saveWorkspace(const Workspace &workspace);
    void moveWorkspace(const QString &id, const QString &targetID);
    void removeWorkspace(const QString &id);
    // Puts added accounts into the workspace given and those whose address it waited for.
    void placeNewAccounts(const QList<MailAccount> &added, const std::optional<QString> &workspaceID);

    bool isAccountOutOfScope(const QString &accountID) const;
    bool isInActiveScope(const QString &messageID) const;
    bool announcesAccount(const QString &accountID) const override;
    // New mail of accounts out of scope: message id -> account id.
    const QHash<QString, QString> &arrivedElsewhere() const { return m_arrivedElsewhere; }
    void noteArrivedElsewhere(const QStringList &ids, const QString &accountID);
    void mailArrived(const QStringList &ids, const QString &accountID) override
    {
        noteArrivedElsewhere(ids, accountID);
    }
    // Unread arrivals of the workspace's accounts (none: of the accounts in no workspace).
    bool hasNewMailElsewhere(const std::optional<Workspace> &workspace) const;
    bool isInAllInboxes(const QString &accountID) const;
    void setInAllInboxes(const QString &accountID, bool include);

    // The rail's choice: the scope, with All Inboxes shown afresh.
    void chooseAccountScope(std::optional<AccountScope> scope);
    std::optional<QString> accountScopeTitle() const;
    QList<Snooze> scopedSnoozes() const;

    QList<MailAccount> sidebarAccounts() const;
    // The account's role folders and its tree of custom folders, hidden ones left out.
    QPair<QList<MailFolder>, QList<FolderNode>> visibleSidebarFolders(const QString &accountID) const;
    bool isFolderHiddenInSidebar(const QString &folderID) const;
    // One tree per pinned folder; a folder inside a pinned one shows there instead.
    QList<FolderNode> pinnedFolderNodes(const QStringList &pinned, const QSet<QString> &accountIDs) const;

private:
    StorePreferences *prefs() const;

    ListForgets &m_lists;
    StoreSignals &m_signals;
    const StoreDirectory &m_directory;
    ListState &m_list;
    const store::StoreHooks &m_hooks;
    const StoredMessages &m_messages;
    const QList<Snooze> &m_snoozes;
    AfterListings &m_after;
    QHash<QString, QString> m_arrivedElsewhere;
};

} // namespace qb
