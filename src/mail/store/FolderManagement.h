#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailSession.h"
#include "mail/model/Mailbox.h"
#include "platform/base/Error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class FolderLists;
class ListState;
class StoreDirectory;
class StorePreferences;

// A folder of that name is there already where a new one, or a renamed
// one, would go.
class FolderAlreadyExists : public Error {
public:
    explicit FolderAlreadyExists(QString name);
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

// Creating, renaming and deleting server folders, reading an account's
// folders again, and the folders the user chose for the standard roles.
// The server always goes first: nothing local changes until it answered, and
// after every change it took the account's whole folder list is read again,
// so the local list is the server's listing, never an edited copy of it.
// Failures reach the caller unchanged.
class FolderManagement {
public:

    // `directory` and `list` outlive the owner.
    // A folder made or renamed here is chosen in `list`.
    FolderManagement(FolderLists &lists, const StoreDirectory &directory, ListState &list);
    ~FolderManagement();
    FolderManagement(const FolderManagement &) = delete;
    FolderManagement &operator=(const FolderManagement &) = delete;

    // The trimmed name; throws when it is empty or holds the account's delimiter.
    QString checkFolderName(const QString &name, const QString &accountID) const;
    // The known folder of the account a folder named `name` under `parent`
    // (the top when none) would be: the same level, names compared without
    // regard to case, and the top also under the "INBOX" level where the
    // server keeps every folder there.
    std::optional<MailFolder> sameNamedFolder(const QString &name, const std::optional<MailFolder> &parent,
                                              const QString &accountID) const;
    // The new folder's id, when the listing after the create shows it.
    // Throws FolderAlreadyExists, before the server is asked, when a known
    // folder has that name there.
    QCoro::Task<std::optional<QString>> createFolder(QString name, std::optional<MailFolder> parent, QString accountID,
                                                     bool select);
    QCoro::Task<void> reloadFolders(QString accountID);
    QCoro::Task<void> renameFolder(QString folderID, QString name);
    QCoro::Task<void> deleteFolder(QString folderID);
    // Roles that can be chosen: sent, drafts, archive, spam, trash.
    std::optional<QString> chosenRoleFolderID(MailFolder::Role role, const QString &accountID) const;
    QCoro::Task<void> chooseRoleFolder(std::optional<QString> folderID, MailFolder::Role role, QString accountID);

private:
    QStringList levels(const MailFolder &folder, bool underInbox) const;
    bool keepsFoldersUnderInbox(const QString &accountID) const;

    FolderLists &m_lists;
    const StoreDirectory &m_directory;
    ListState &m_list;
    // Gone with the owner: an action that resumes after an await checks this first.
    std::shared_ptr<FolderManagement *> m_alive;
};

} // namespace qb
