// Folders the user chose for the standard roles, per account. The server's
// special-use marks give the roles; a choice overrides them and the folder
// that had the role becomes an ordinary one.

#include "mail/store/MailStore.h"

#include "platform/base/Logging.h"

#include <array>

namespace qb {

namespace {

using Role = MailFolder::Role;

// A choice can name only these roles. Inbox is left out, so chooseRoleFolder returns at once for
// it. The order counts too: if two stored choices name the same path, the role later in this list
// ends up on the folder.
constexpr std::array<Role, 5> choosableRoles{Role::sent, Role::drafts, Role::archive, Role::spam, Role::trash};

bool isChoosable(Role role)
{
    return std::find(choosableRoles.begin(), choosableRoles.end(), role) != choosableRoles.end();
}

// Each lookup and write of a choice here builds its key this way, so a new format would leave
// choices already saved under the old one unfound.
QString choiceKey(const QString &accountID, Role role)
{
    return accountID + QLatin1Char('|') + MailFolder::rawValue(role);
}

} // namespace

// A choice is stored as a folder path and becomes an ID only by matching the folders now held for
// the account. A path that matches none gives nullopt, and the stored choice stays.
std::optional<QString> MailStore::chosenRoleFolderID(MailFolder::Role role, const QString &accountID) const
{
    if (!m_preferences)
        return std::nullopt;
    const auto choices = m_preferences->chosenRoleFolders();
    const auto it = choices.find(choiceKey(accountID, role));
    if (it == choices.end())
        return std::nullopt;
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        if (f.path == it->second)
            return f.id();
    return std::nullopt;
}

QList<MailFolder> applyChosenRoleFolders(QList<MailFolder> folders, const std::map<QString, QString> &choices,
                                         const QString &accountID)
{
    for (Role role : choosableRoles) {
        const auto it = choices.find(choiceKey(accountID, role));
        if (it == choices.end())
            continue;
        const QString &path = it->second;
        // Checked before any role changes: were the chosen folder gone, demoting the current
        // holder first would leave the role with no folder. An inbox is refused so that it keeps
        // its own role.
        const bool present = std::any_of(folders.cbegin(), folders.cend(), [&](const MailFolder &f) {
            return f.path == path && f.role != Role::inbox;
        });
        if (!present)
            continue;
        // If the server marks "Sent" and the choice is "Posted", "Posted" gets the sent role and
        // "Sent" becomes custom.
        for (MailFolder &f : folders) {
            if (f.path == path)
                f.role = role;
            else if (f.role == role)
                f.role = Role::custom;
        }
    }
    return folders;
}

// No folder ID, an unknown one, another account's folder or an inbox all clear the choice for the
// role.
QCoro::Task<void> MailStore::chooseRoleFolder(std::optional<QString> folderID, MailFolder::Role role, QString accountID)
{
    if (!isChoosable(role) || !m_preferences)
        co_return;
    auto choices = m_preferences->chosenRoleFolders();
    const std::optional<MailFolder> chosen = folderID ? folder(*folderID) : std::nullopt;
    if (chosen && chosen->accountID() == accountID && chosen->role != Role::inbox) {
        // One folder serves one role.
        for (Role other : choosableRoles) {
            if (other == role)
                continue;
            const auto it = choices.find(choiceKey(accountID, other));
            if (it != choices.end() && it->second == chosen->path)
                choices.erase(it);
        }
        choices[choiceKey(accountID, role)] = chosen->path;
    } else {
        choices.erase(choiceKey(accountID, role));
    }
    // Only the write is skipped when nothing changed; the folders are still read again below.
    if (choices != m_preferences->chosenRoleFolders())
        m_preferences->setChosenRoleFolders(choices);

    // The store can be destroyed while the reload is awaited, so from there on members are reached
    // through this pointer, after a check.
    QPointer<MailStore> self(this);
    bool reread = false;
    if (m_sessions.session(accountID)) {
        try {
            co_await reloadFolders(accountID);
            reread = true;
        } catch (const std::exception &error) {
            qCInfo(lcMail).noquote() << QStringLiteral("folders: reading them again for a chosen role failed: %1")
                                            .arg(QString::fromUtf8(error.what()));
        }
    }
    if (!self || reread || !self->m_preferences)
        co_return;
    // Offline, or the server did not answer: the choices apply to the folders held.
    const QList<MailFolder> own = self->m_folders.ofAccount(accountID);
    const QList<MailFolder> applied = applyChosenRoleFolders(own, self->m_preferences->chosenRoleFolders(), accountID);
    if (applied == own)
        co_return;
    // setFolders gets the folders of every account, so the other accounts' are carried over first.
    QList<MailFolder> all;
    for (const MailFolder &f : self->m_folders.folders())
        if (f.accountID() != accountID)
            all.append(f);
    all.append(applied);
    self->setFolders(std::move(all));
}

} // namespace qb
