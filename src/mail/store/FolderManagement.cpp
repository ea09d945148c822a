/*
 * Creates, renames and deletes an account's folders on the server, and lets the user choose which
 * folder serves as sent, drafts, archive, spam or trash. Each change on the server is followed by
 * a fresh folder listing handed to the folder lists, and new ids are then looked up by path in the
 * directory. Names are compared decoded and case-folded, level by level, while paths stay in the
 * server's encoded form. Every coroutine holds a weak mark of its owner and checks it after an
 * await before touching members again. Role choices are stored by path in the preferences and laid
 * over the listed roles.
 */
#include "mail/store/FolderManagement.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/settings/StorePreferences.h"

#include "mail/model/Localized.h"
#include "mail/model/MailServiceError.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/StoreHelpers.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QSet>
#include <algorithm>
#include <array>

namespace qb {

namespace {

using Role = MailFolder::Role;

// The inbox is left out, so no choice can give that role away or take it; `applyChosenRoleFolders`
// works through the roles in this order.
constexpr std::array<Role, 5> choosableRoles{Role::sent, Role::drafts, Role::archive, Role::spam, Role::trash};

bool isChoosable(Role role)
{
    return std::find(choosableRoles.begin(), choosableRoles.end(), role) != choosableRoles.end();
}

// Choices are written and looked up under this one key, the account id, a bar and the role's raw
// value; changing its form would orphan the choices already stored.
QString choiceKey(const QString &accountID, Role role)
{
    return accountID + QLatin1Char('|') + MailFolder::rawValue(role);
}

// The folder a create made, from the listing after it: the one at the path
// asked for; else, as a server that keeps the user's folders under a prefix
// (the "INBOX." of Courier and Cyrus) puts a top-level name there, a folder
// the listing before did not show whose path is that path after a prefix
// ending in its delimiter, the one nearest the top. A folder shown before
// was there already, so it is never taken for the new one.
std::optional<MailFolder> createdFolder(const QList<MailFolder> &listed, const QString &path,
                                        const QSet<QString> &pathsBefore)
{
    // The exact path is tried over the whole list first, so a prefixed folder that comes earlier
    // can't win over it.
    for (const MailFolder &f : listed)
        if (f.path == path)
            return f;
    std::optional<MailFolder> best;
    for (const MailFolder &f : listed) {
        // The length check also keeps the prefix taken below from being empty or negative in size.
        if (pathsBefore.contains(f.path) || !f.delimiter || f.delimiter->isEmpty() || f.path.size() <= path.size()
            || !f.path.endsWith(path))
            continue;
        // For "Work" with the delimiter ".", "INBOX.Work" leaves the prefix "INBOX." and fits;
        // "HomeWork" leaves "Home", which doesn't end in the delimiter, and is passed over.
        if (!QStringView(f.path).first(f.path.size() - path.size()).endsWith(*f.delimiter))
            continue;
        // With both "INBOX.Work" and "INBOX.Old.Work" new, the shorter path is taken.
        if (!best || f.path.size() < best->path.size())
            best = f;
    }
    return best;
}

} // namespace

// The server's special-use marks give the roles; a choice overrides them and
// the folder that had the role becomes an ordinary one.
QList<MailFolder> applyChosenRoleFolders(QList<MailFolder> folders, const std::map<QString, QString> &choices,
                                         const QString &accountID)
{
    for (Role role : choosableRoles) {
        const auto it = choices.find(choiceKey(accountID, role));
        if (it == choices.end())
            continue;
        const QString &path = it->second;
        // A choice whose folder is not listed, or is the inbox, is skipped whole; otherwise the
        // role would be taken from its present folder with none to receive it.
        const bool present = std::any_of(folders.cbegin(), folders.cend(), [&](const MailFolder &f) {
            return f.path == path && f.role != Role::inbox;
        });
        if (!present)
            continue;
        for (MailFolder &f : folders) {
            // If "Old Sent" is chosen for sent, it gets the role and a "Sent" that had it becomes
            // custom, so one folder holds the role afterwards.
            if (f.path == path)
                f.role = role;
            else if (f.role == role)
                f.role = Role::custom;
        }
    }
    return folders;
}

// The base class is built before the member, so the message has read `name` by the time it is
// moved into `m_name`.
FolderAlreadyExists::FolderAlreadyExists(QString name)
    : Error(localized("There is already a folder named “%@” there. Choose another name.", {name}),
            QStringLiteral("folder exists")),
      m_name(std::move(name))
{
}

// `m_alive` is the only lasting strong reference, so the weak copies held by running coroutines
// expire when this object goes.
FolderManagement::FolderManagement(FolderLists &lists, const StoreDirectory &directory, ListState &list)
    : m_lists(lists), m_directory(directory), m_list(list),
      m_alive(std::make_shared<FolderManagement *>(this))
{
}

FolderManagement::~FolderManagement() = default;

// Gives back the trimmed name or throws when it is empty or holds the account's delimiter, which
// would make two levels of one name. With "/" as the delimiter "A/B" is refused; with "." it
// passes.
QString FolderManagement::checkFolderName(const QString &name, const QString &accountID) const
{
    const QString trimmed = qb::text::trimmedWhitespaceAndNewlines(name);
    QString delimiter = QStringLiteral("/");
    // The first folder that states a delimiter speaks for the whole account; "/" stands in when
    // none does.
    for (const MailFolder &f : m_directory.folderIndex().ofAccount(accountID))
        if (f.delimiter && !f.delimiter->isEmpty()) {
            delimiter = *f.delimiter;
            break;
        }
    if (trimmed.isEmpty() || trimmed.contains(delimiter))
        throw MailServiceError::invalidFolderName();
    return trimmed;
}

// True only when at least one folder lies under INBOX and none lies beside it. An account that has
// just the inbox gives false, and a single folder outside is enough for false.
bool FolderManagement::keepsFoldersUnderInbox(const QString &accountID) const
{
    bool any = false;
    for (const MailFolder &f : m_directory.folderIndex().ofAccount(accountID)) {
        if (f.path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
            continue;
        if (!f.delimiter || f.delimiter->isEmpty()
            || !f.path.startsWith(QStringLiteral("INBOX") + *f.delimiter, Qt::CaseInsensitive))
            return false;
        any = true;
    }
    return any;
}

// A folder's levels as names (decoded), without the INBOX level that a
// server keeping every folder under it puts in front.
QStringList FolderManagement::levels(const MailFolder &folder, bool underInbox) const
{
    // Empty levels are dropped, so a trailing delimiter adds none; a folder without a delimiter is
    // one level, whatever its path holds.
    QStringList parts = folder.delimiter && !folder.delimiter->isEmpty()
                            ? folder.path.split(*folder.delimiter, Qt::SkipEmptyParts)
                            : QStringList{folder.path};
    // The inbox itself has a single level and keeps it, so its list never becomes empty.
    if (underInbox && parts.size() > 1 && parts.first().compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    // Decoding and case folding make the levels comparable with a typed name: "INBOX.Work.Plans"
    // under the inbox becomes "work", "plans".
    for (QString &part : parts)
        part = decodeModifiedUTF7(part).toCaseFolded();
    return parts;
}

// Whole level lists are compared, so a name counts as taken only under the same parent: "Plans" in
// "Work" does not clash with "Plans" at the top. `name` must be plain text, as it is folded here
// but not decoded.
std::optional<MailFolder> FolderManagement::sameNamedFolder(const QString &name, const std::optional<MailFolder> &parent,
                                                            const QString &accountID) const
{
    const bool underInbox = keepsFoldersUnderInbox(accountID);
    QStringList wanted = parent ? levels(*parent, underInbox) : QStringList();
    // Under the inbox itself, where the server keeps every folder, is the top.
    if (underInbox && wanted.size() == 1 && parent
        && parent->path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0)
        wanted.clear();
    wanted.append(name.toCaseFolded());
    for (const MailFolder &f : m_directory.folderIndex().ofAccount(accountID))
        if (levels(f, underInbox) == wanted)
            return f;
    return std::nullopt;
}

// Throws for a bad or taken name, a missing session or a refusal by the server. An empty result
// means that the owner went away meanwhile or that the new folder couldn't be found in the
// listing, not that the create failed.
QCoro::Task<std::optional<QString>> FolderManagement::createFolder(QString name, std::optional<MailFolder> parent,
                                                                   QString accountID, bool select)
{
    const QString checked = checkFolderName(name, accountID);
    // Asked first here: servers refuse a name that is there in words of their own.
    if (sameNamedFolder(checked, parent, accountID))
        throw FolderAlreadyExists(checked);
    auto session = m_directory.session(accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    // Only the new level is encoded; the parent's path is already in the server's form and would
    // be encoded twice otherwise.
    QString path = encodeModifiedUTF7(checked);
    if (parent)
        path = parent->path + (parent->delimiter && !parent->delimiter->isEmpty() ? *parent->delimiter : QStringLiteral("/"))
            + path;
    // These must be gathered before the create and the listing after it, since `createdFolder`
    // tells a new folder from an old one by them.
    QSet<QString> pathsBefore;
    for (const MailFolder &f : m_directory.folderIndex().ofAccount(accountID))
        pathsBefore.insert(f.path);
    const std::weak_ptr<FolderManagement *> alive = m_alive;
    co_await session->createFolder(path);
    if (alive.expired())
        co_return std::nullopt;
    co_await reloadFolders(accountID);
    if (alive.expired())
        co_return std::nullopt;
    const std::optional<MailFolder> created = createdFolder(m_directory.folderIndex().ofAccount(accountID), path,
                                                            pathsBefore);
    if (!created)
        co_return std::nullopt;
    if (select)
        m_list.selectMailbox(Mailbox::folder(created->id()));
    co_return created->id();
}

// Throws without a session and lets the session's errors through; after a create, rename or delete
// such an error reaches the caller although the change itself was made.
QCoro::Task<void> FolderManagement::reloadFolders(QString accountID)
{
    auto session = m_directory.session(accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    const std::weak_ptr<FolderManagement *> alive = m_alive;
    const QList<RemoteFolder> listed = co_await session->folders();
    if (alive.expired())
        co_return;
    m_lists.takeListedFolders(listed, accountID);
}

// Folders with a role are left alone without an error, as are unknown ids.
QCoro::Task<void> FolderManagement::renameFolder(QString folderID, QString name)
{
    const std::optional<MailFolder> f = m_directory.folder(folderID);
    if (!f || f->role != MailFolder::Role::custom)
        co_return;
    const QString checked = checkFolderName(name, f->accountID());
    std::optional<MailFolder> parent;
    if (f->delimiter && !f->delimiter->isEmpty() && f->path.contains(*f->delimiter)) {
        parent = *f;
        parent->path = f->path.left(f->path.lastIndexOf(*f->delimiter));
    }
    // Another folder beside it by that name; a change of case alone is the folder itself.
    if (const auto same = sameNamedFolder(checked, parent, f->accountID()); same && same->id() != f->id())
        throw FolderAlreadyExists(checked);
    auto session = m_directory.session(f->accountID());
    if (!session)
        throw MailServiceError::notSignedIn();
    // The folder keeps its parent; only the last level of its path changes.
    QString newPath = encodeModifiedUTF7(checked);
    // The delimiter is kept with the parent's part: renaming "Work.2023" to "2024" joins "Work."
    // and "2024".
    if (f->delimiter && !f->delimiter->isEmpty() && f->path.contains(*f->delimiter))
        newPath = f->path.left(f->path.lastIndexOf(*f->delimiter) + f->delimiter->size()) + newPath;
    const bool wasSelected = m_list.selectedMailbox() == Mailbox::folder(folderID);
    const QString accountID = f->accountID();
    const std::weak_ptr<FolderManagement *> alive = m_alive;
    co_await session->renameFolder(f->path, newPath);
    if (alive.expired())
        co_return;
    co_await reloadFolders(accountID);
    if (alive.expired() || !wasSelected)
        co_return;
    // The renamed folder is found by account and new path, not by the id it had; if the listing
    // shows no such path, nothing is selected here.
    for (const MailFolder &renamed : m_directory.folderIndex().folders())
        if (renamed.accountID() == accountID && renamed.path == newPath) {
            m_list.selectMailbox(Mailbox::folder(renamed.id()));
            break;
        }
}

// Like a rename, this acts on custom folders only and returns quietly for others; the local lists
// change through the listing afterwards.
QCoro::Task<void> FolderManagement::deleteFolder(QString folderID)
{
    const std::optional<MailFolder> f = m_directory.folder(folderID);
    if (!f || f->role != MailFolder::Role::custom)
        co_return;
    auto session = m_directory.session(f->accountID());
    if (!session)
        throw MailServiceError::notSignedIn();
    const QString accountID = f->accountID();
    const std::weak_ptr<FolderManagement *> alive = m_alive;
    co_await session->deleteFolder(f->path);
    if (alive.expired())
        co_return;
    co_await reloadFolders(accountID);
}

// The stored path is turned into the id of a folder held now. A choice whose folder is not listed
// gives no id but stays stored.
std::optional<QString> FolderManagement::chosenRoleFolderID(MailFolder::Role role, const QString &accountID) const
{
    const StorePreferences *preferences = m_directory.preferences();
    if (!preferences)
        return std::nullopt;
    const auto choices = preferences->chosenRoleFolders();
    const auto it = choices.find(choiceKey(accountID, role));
    if (it == choices.end())
        return std::nullopt;
    for (const MailFolder &f : m_directory.folderIndex().ofAccount(accountID))
        if (f.path == it->second)
            return f.id();
    return std::nullopt;
}

// Stores the choice first, then brings the folders into line with it, from the server if it
// answers and from those held otherwise. No id, an unknown one, a folder of another account or the
// inbox clears the choice for the role.
QCoro::Task<void> FolderManagement::chooseRoleFolder(std::optional<QString> folderID, MailFolder::Role role,
                                                     QString accountID)
{
    StorePreferences *preferences = m_directory.preferences();
    if (!isChoosable(role) || !preferences)
        co_return;
    auto choices = preferences->chosenRoleFolders();
    const std::optional<MailFolder> chosen = folderID ? m_directory.folder(*folderID) : std::nullopt;
    if (chosen && chosen->accountID() == accountID && chosen->role != Role::inbox) {
        // One folder serves one role.
        for (Role other : choosableRoles) {
            if (other == role)
                continue;
            // If "Old" was chosen for archive and is now chosen for trash, the archive choice is
            // dropped; two roles on one path would otherwise overwrite each other when applied.
            const auto it = choices.find(choiceKey(accountID, other));
            if (it != choices.end() && it->second == chosen->path)
                choices.erase(it);
        }
        choices[choiceKey(accountID, role)] = chosen->path;
    } else {
        choices.erase(choiceKey(accountID, role));
    }
    if (choices != preferences->chosenRoleFolders())
        preferences->setChosenRoleFolders(choices);

    const std::weak_ptr<FolderManagement *> alive = m_alive;
    bool reread = false;
    if (m_directory.session(accountID)) {
        // A failed listing must not undo the choice, so it is logged and the held folders are used
        // instead. The handler touches no member, since the owner may be gone by then.
        try {
            co_await reloadFolders(accountID);
            reread = true;
        } catch (const std::exception &error) {
            qCInfo(lcMail).noquote() << QStringLiteral("folders: reading them again for a chosen role failed: %1")
                                            .arg(QString::fromUtf8(error.what()));
        }
    }
    if (alive.expired() || reread)
        co_return;
    // The pointer is fetched again, as the one from before the await may no longer hold.
    preferences = m_directory.preferences();
    if (!preferences)
        co_return;
    // Offline, or the server did not answer: the choices apply to the folders held.
    const QList<MailFolder> own = m_directory.folderIndex().ofAccount(accountID);
    const QList<MailFolder> applied = applyChosenRoleFolders(own, preferences->chosenRoleFolders(), accountID);
    // When no role changed, the lists are not set again.
    if (applied == own)
        co_return;
    // `setFolders` is given the folders of all accounts, so those of the others are gathered first
    // and this account's follow with their new roles.
    QList<MailFolder> all;
    for (const MailFolder &f : m_directory.folderIndex().folders())
        if (f.accountID() != accountID)
            all.append(f);
    all.append(applied);
    m_lists.setFolders(std::move(all));
}

} // namespace qb
