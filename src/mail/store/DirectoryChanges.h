#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace qb {

class MailFolder;
struct MailAccount;
struct RemoteFolder;
class FolderSyncState;
class ListRevisions;
class ListState;
class MailCache;
class MessageCommits;
class StoreDirectory;
class StoreSignals;
class StoredMessages;

// The account's folders as its server listed them (an empty listing keeps
// the ones there were, and the mail of folders gone leaves), and the whole
// folder list set anew (DirectoryChanges).
class FolderLists {
public:
    virtual void takeListedFolders(const QList<RemoteFolder> &listed, const QString &accountID) = 0;
    virtual void setFolders(QList<MailFolder> folders) = 0;

protected:
    ~FolderLists() = default;
};

// The accounts as changed, and what a removed one leaves behind: its
// folders (`folderIDs`), messages, status and totals (DirectoryChanges).
class AccountLists {
public:
    virtual void setAccounts(QList<MailAccount> accounts) = 0;
    virtual void forgetAccount(const QString &accountID, const QSet<QString> &folderIDs) = 0;

protected:
    ~AccountLists() = default;
};

// Changes of the accounts and the folder list in the directory, and what
// follows them: the lists move on (`revisions`), a real change is told
// through `storeSignals`, the folders go to `cache` (none: not kept; not
// while the restore runs, `restoring`), and the mail, the listed state
// (`syncState`) and the selection (`list`) of folders and accounts gone
// leave with them (the stored messages through `changes`).
class DirectoryChanges final : public FolderLists, public AccountLists {
public:
    DirectoryChanges(StoreDirectory &directory, StoreSignals &storeSignals, ListRevisions &revisions,
                     MessageCommits &changes, const StoredMessages &messages, FolderSyncState &syncState,
                     ListState &list, MailCache *cache, const bool &restoring);
    DirectoryChanges(const DirectoryChanges &) = delete;
    DirectoryChanges &operator=(const DirectoryChanges &) = delete;

    void setAccounts(QList<MailAccount> accounts) override;
    void forgetAccount(const QString &accountID, const QSet<QString> &folderIDs) override;
    // The account's folders as its server listed them; an empty listing
    // keeps the ones there were, and the mail of folders gone leaves.
    void takeListedFolders(const QList<RemoteFolder> &listed, const QString &accountID) override;
    // Always runs the folder change work; tells observers only of a real change.
    void setFolders(QList<MailFolder> folders) override;

private:
    void saveFolders();

    StoreDirectory &m_directory;
    StoreSignals &m_signals;
    ListRevisions &m_revisions;
    MessageCommits &m_changes;
    const StoredMessages &m_messages;
    FolderSyncState &m_syncState;
    ListState &m_list;
    MailCache *m_cache = nullptr;
    const bool &m_restoring;
};

} // namespace qb
