#pragma once

#include "mail/model/MailFolder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace qb {

// The folders of every account in stored order, with the lookups the store
// makes from them: by id, by account and role, by account, and the two
// derived sets (folders that lie inside an inbox, snooze folders). The
// lookups are rebuilt on first use after the list changed.
class FolderIndex {
public:
    const QList<MailFolder> &folders() const { return m_folders; }
    void setFolders(QList<MailFolder> folders);

    // The first folder with the id; none when the id is not known.
    const MailFolder *byID(const QString &id) const;
    // Whether the folder with the id is known and of the role.
    bool hasRole(const QString &id, MailFolder::Role role) const
    {
        const MailFolder *folder = byID(id);
        return folder && folder->role == role;
    }
    // The account's first folder of the role.
    const MailFolder *byRole(MailFolder::Role role, const QString &accountID) const;
    // The account's folders in stored order.
    QList<MailFolder> ofAccount(const QString &accountID) const;
    bool isStale() const { return m_stale; }

    // Custom folders inside their account's inbox.
    const QSet<QString> &insideInboxIDs() const;
    // Custom folders whose single path part is "Snoozed" or "Quillbox Snoozed".
    const QSet<QString> &snoozeFolderIDs() const;
    // The account's first snooze folder.
    const MailFolder *snoozeFolder(const QString &accountID) const;

    // Whether `folder` lies under `inbox`: a custom folder of the same account,
    // not the inbox itself, whose lower-cased path begins with the inbox's path
    // and the delimiter (the folder's, else the inbox's, else "/") and is longer.
    static bool isUnderInbox(const MailFolder &folder, const MailFolder &inbox);
    static QString roleKey(const QString &accountID, MailFolder::Role role);

private:
    void rebuild() const;

    QList<MailFolder> m_folders;
    mutable bool m_stale = true;
    mutable QHash<QString, qsizetype> m_byID;
    mutable QHash<QString, qsizetype> m_byRole;
    mutable QHash<QString, QList<qsizetype>> m_byAccount;
    mutable std::optional<QSet<QString>> m_insideInboxes;
    mutable std::optional<QSet<QString>> m_snoozeFolders;
};

} // namespace qb
