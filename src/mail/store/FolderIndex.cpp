/*
 * Answers folder lookups from one stored list by way of hashes that hold positions in it.
 * setFolders replaces the list, marks the hashes stale and drops the two derived sets; the next
 * lookup builds again what it needs, so even const calls write to the mutable members. The
 * pointers given out lead into the list itself and hold only until the next setFolders.
 */
#include "mail/store/FolderIndex.h"

namespace qb {

void FolderIndex::setFolders(QList<MailFolder> folders)
{
    m_folders = std::move(folders);
    m_stale = true;
    m_insideInboxes.reset();
    m_snoozeFolders.reset();
}

QString FolderIndex::roleKey(const QString &accountID, MailFolder::Role role)
{
    return accountID + QLatin1Char('|') + MailFolder::rawValue(role);
}

void FolderIndex::rebuild() const
{
    m_byID.clear();
    m_byRole.clear();
    m_byAccount.clear();
    m_byID.reserve(m_folders.size());
    // Walked forwards, so that an account's positions keep the stored order that ofAccount and
    // snoozeFolder rely on.
    for (qsizetype i = 0; i < m_folders.size(); ++i)
        m_byAccount[m_folders[i].accountID()].append(i);
    // Walked backwards so that the first folder of an id and of a role wins.
    for (qsizetype i = m_folders.size() - 1; i >= 0; --i) {
        const MailFolder &f = m_folders[i];
        m_byID.insert(f.id(), i);
        m_byRole.insert(roleKey(f.accountID(), f.role), i);
    }
    m_stale = false;
}

const MailFolder *FolderIndex::byID(const QString &id) const
{
    if (m_stale)
        rebuild();
    auto it = m_byID.constFind(id);
    if (it == m_byID.constEnd())
        return nullptr;
    // The position is checked against the list before it is trusted; if it does not fit, the scan
    // below still gives the first match.
    if (*it < m_folders.size() && m_folders[*it].id() == id)
        return &m_folders[*it];
    for (const MailFolder &f : m_folders)
        if (f.id() == id)
            return &f;
    return nullptr;
}

const MailFolder *FolderIndex::byRole(MailFolder::Role role, const QString &accountID) const
{
    if (m_stale)
        rebuild();
    auto it = m_byRole.constFind(roleKey(accountID, role));
    if (it == m_byRole.constEnd())
        return nullptr;
    if (*it < m_folders.size() && m_folders[*it].accountID() == accountID && m_folders[*it].role == role)
        return &m_folders[*it];
    for (const MailFolder &f : m_folders)
        if (f.accountID() == accountID && f.role == role)
            return &f;
    return nullptr;
}

QList<MailFolder> FolderIndex::ofAccount(const QString &accountID) const
{
    if (m_stale)
        rebuild();
    QList<MailFolder> out;
    for (qsizetype i : m_byAccount.value(accountID))
        out.append(m_folders[i]);
    return out;
}

bool FolderIndex::isUnderInbox(const MailFolder &folder, const MailFolder &inbox)
{
    if (folder.role != MailFolder::Role::custom || folder.accountID() != inbox.accountID() || folder.id() == inbox.id())
        return false;
    // With inbox path "INBOX" and delimiter "." the prefix becomes "inbox.". "INBOX.Work" matches,
    // "INBOXES" lacks the delimiter, and "INBOX." alone is not longer than the prefix.
    const QString delimiter = folder.delimiter && !folder.delimiter->isEmpty() ? *folder.delimiter
        : inbox.delimiter && !inbox.delimiter->isEmpty()                    ? *inbox.delimiter
                                                                              : QStringLiteral("/");
    if (inbox.path.isEmpty())
        return false;
    const QString prefix = (inbox.path + delimiter).toLower();
    const QString path = folder.path.toLower();
    return path.size() > prefix.size() && path.startsWith(prefix);
}

const QSet<QString> &FolderIndex::insideInboxIDs() const
{
    if (!m_insideInboxes) {
        QSet<QString> ids;
        for (const MailFolder &f : m_folders) {
            if (f.role != MailFolder::Role::custom)
                continue;
            // byRole may rebuild the hashes here, but it leaves m_folders as it is, so the loop
            // and its reference stay valid.
            if (const MailFolder *inbox = byRole(MailFolder::Role::inbox, f.accountID()); inbox && isUnderInbox(f, *inbox))
                ids.insert(f.id());
        }
        m_insideInboxes = std::move(ids);
    }
    return *m_insideInboxes;
}

const QSet<QString> &FolderIndex::snoozeFolderIDs() const
{
    if (!m_snoozeFolders) {
        QSet<QString> ids;
        for (const MailFolder &f : m_folders)
            if (f.isSnoozeFolder())
                ids.insert(f.id());
        m_snoozeFolders = std::move(ids);
    }
    return *m_snoozeFolders;
}

const MailFolder *FolderIndex::snoozeFolder(const QString &accountID) const
{
    if (m_stale)
        rebuild();
    // An unknown account has an empty list of positions, so the loop does not run and the answer
    // is null.
    for (qsizetype i : m_byAccount.value(accountID))
        if (m_folders[i].isSnoozeFolder())
            return &m_folders[i];
    return nullptr;
}

} // namespace qb
