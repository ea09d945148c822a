// Reading an account's folders again, renaming and deleting user folders.
// The server always goes first: nothing local changes until it answered, and
// after every change it took the account's whole folder list is read again,
// so the local list is the server's listing, never an edited copy of it.

#include "mail/store/MailStore.h"

#include "mail/model/MailServiceError.h"
#include "mail/model/ModifiedUtf7.h"

namespace qb {

QCoro::Task<void> MailStore::reloadFolders(QString accountID)
{
    auto session = m_sessions.session(accountID);
    if (!session)
        throw MailServiceError::notSignedIn();
    const QList<MailFolder> before = m_folders.ofAccount(accountID);
    QPointer<MailStore> self(this);
    const QList<RemoteFolder> listed = co_await session->folders();
    if (!self)
        co_return;
    applyListedFolders(listed, accountID);

    QSet<QString> known;
    for (const MailFolder &f : m_folders.folders())
        known.insert(f.id());
    if (m_cache)
        for (const MailFolder &f : before)
            if (!known.contains(f.id()))
                m_cache->removeFolder(f.id(), accountID);

    // Messages of folders that are gone leave the store; views are told even
    // when none left.
    std::vector<Slot> gone;
    for (const QString &folderID : m_messages.folderIDs())
        if (!known.contains(folderID)) {
            const auto &members = m_messages.inFolder(folderID);
            gone.insert(gone.end(), members.begin(), members.end());
        }
    changeMessages({}, [&](StoredMessages &table) { table.removeSlots(gone); });

    QSet<QString> loaded;
    for (const QString &id : std::as_const(m_listingState.loadedFolders()))
        if (known.contains(id))
            loaded.insert(id);
    m_listingState.setLoadedFolders(std::move(loaded));

    if (m_selectedMailbox.kind() == Mailbox::Kind::folder && !known.contains(m_selectedMailbox.id()))
        selectMailbox(Mailbox::allInboxes());

    pruneSelection([this](const QString &id) { return m_messages.contains(id); });
}

QCoro::Task<void> MailStore::renameFolder(QString folderID, QString name)
{
    const std::optional<MailFolder> f = folder(folderID);
    if (!f || f->role != MailFolder::Role::custom)
        co_return;
    const QString checked = checkFolderName(name, f->accountID());
    auto session = m_sessions.session(f->accountID());
    if (!session)
        throw MailServiceError::notSignedIn();
    // The folder keeps its parent; only the last level of its path changes.
    QString newPath = encodeModifiedUTF7(checked);
    if (f->delimiter && !f->delimiter->isEmpty() && f->path.contains(*f->delimiter))
        newPath = f->path.left(f->path.lastIndexOf(*f->delimiter) + f->delimiter->size()) + newPath;
    const bool wasSelected = m_selectedMailbox == Mailbox::folder(folderID);
    const QString accountID = f->accountID();
    QPointer<MailStore> self(this);
    co_await session->renameFolder(f->path, newPath);
    if (!self)
        co_return;
    co_await reloadFolders(accountID);
    if (!self || !wasSelected)
        co_return;
    for (const MailFolder &renamed : m_folders.folders())
        if (renamed.accountID() == accountID && renamed.path == newPath) {
            selectMailbox(Mailbox::folder(renamed.id()));
            break;
        }
}

QCoro::Task<void> MailStore::deleteFolder(QString folderID)
{
    const std::optional<MailFolder> f = folder(folderID);
    if (!f || f->role != MailFolder::Role::custom)
        co_return;
    auto session = m_sessions.session(f->accountID());
    if (!session)
        throw MailServiceError::notSignedIn();
    const QString accountID = f->accountID();
    QPointer<MailStore> self(this);
    co_await session->deleteFolder(f->path);
    if (!self)
        co_return;
    co_await reloadFolders(accountID);
}

} // namespace qb
