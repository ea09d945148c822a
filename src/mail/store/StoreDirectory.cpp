/*
 * Answers questions about accounts, folders and sessions by joining an account list, a folder
 * index and a map of sessions keyed by account id with the current settings. Results are worked
 * out on each call, so a change through the setters or in the settings shows in the next answer.
 * The active workspace and the paused accounts narrow activeAccounts, which scopedAccounts narrows
 * further. A folder's account id is the link from a message to the session that serves it.
 * Replacing accounts or folders leaves the sessions alone; they are put and taken separately.
 */
#include "mail/store/StoreDirectory.h"
#include "mail/service/ImapMailService.h"

#include "mail/settings/StorePreferences.h"
#include "mail/model/Localized.h"
#include "mail/model/ModifiedUtf7.h"
#include "mail/store/FolderOrder.h"
#include "mail/store/KeptWrite.h"
#include "mail/model/MailMessage.h"
#include "mail/model/Mailbox.h"
#include "mail/model/SmartFolder.h"
#include "mail/store/WindowValues.h"

#include <algorithm>

namespace qb {

StoreDirectory::StoreDirectory(StorePreferences *preferences, std::shared_ptr<SecretStore> secrets)
    : m_preferences(preferences), m_secrets(std::move(secrets))
{
}

// Hands back a copy, so the result stays usable after setAccounts replaces the list. An unknown id
// gives none.
std::optional<MailAccount> StoreDirectory::account(const QString &id) const
{
    for (const MailAccount &a : m_accounts)
        if (a.id == id)
            return a;
    return std::nullopt;
}

bool StoreDirectory::hasAccount(const QString &id) const
{
    return std::any_of(m_accounts.cbegin(), m_accounts.cend(), [&](const MailAccount &a) { return a.id == id; });
}

// Callers must lower-case an address before looking it up here, because the set's own lookup is
// case-sensitive.
QSet<QString> StoreDirectory::ownAddresses() const
{
    QSet<QString> out;
    for (const MailAccount &a : m_accounts) {
        out.insert(a.address.toLower());
        if (a.sendAs)
            for (const MailAddress &alias : *a.sendAs)
                out.insert(alias.email.toLower());
    }
    return out;
}

QString StoreDirectory::accountNameSuffix(const QString &accountID) const
{
    if (m_accounts.size() < 2)
        return {};
    const auto acc = account(accountID);
    return acc ? QStringLiteral(" (") + acc->displayName() + QLatin1Char(')') : QString();
}

// The account narrows only the folders; the addresses and names of all accounts go in either way.
// Both title and path are listed since the shown title can differ from the server's path. Words
// are neither deduplicated nor checked for being empty.
QStringList StoreDirectory::privateWords(const std::optional<MailAccount> &account) const
{
    QStringList words;
    const QList<MailFolder> folders = account ? accountFolders(account->id) : m_folders.folders();
    for (const MailFolder &f : folders) {
        words.append(f.title());
        words.append(f.path);
    }
    for (const MailAccount &a : m_accounts) {
        words.append(a.address);
        words.append(a.name);
    }
    return words;
}

QString StoreDirectory::missingRoleFolderText(MailFolder::Role role, const QStringList &accountIDs) const
{
    // Names are gathered only when there are two or more accounts. With a single account, or when
    // none of the ids is known, the list stays empty and the sentence says "This account" instead.
    QStringList names;
    if (m_accounts.size() >= 2) {
        for (const QString &id : accountIDs)
            if (const auto a = account(id))
                names.append(a->displayName());
        // By their characters, not by locale.
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return QString::compare(a, b, Qt::CaseSensitive) < 0;
        });
    }
    if (names.isEmpty()) {
        switch (role) {
        case MailFolder::Role::spam: return localized("This account has no Spam folder.");
        case MailFolder::Role::trash: return localized("This account has no Trash folder.");
        // Any role other than spam and trash gets the Archive wording, here and in the two
        // switches below.
        default: return localized("This account has no Archive folder.");
        }
    }
    if (names.size() == 1) {
        const char *comment = "The placeholder is an account's name.";
        switch (role) {
        case MailFolder::Role::spam: return localized("%@ has no Spam folder.", "%@ has no Spam folder.", comment, names);
        case MailFolder::Role::trash: return localized("%@ has no Trash folder.", "%@ has no Trash folder.", comment, names);
        default: return localized("%@ has no Archive folder.", "%@ has no Archive folder.", comment, names);
        }
    }
    // The last name is taken off in a statement of its own, so the join sees only the others: A, B
    // and C become "A, B" and "C", then "A, B and C".
    const QString last = names.takeLast();
    const QString list = localized("%@ and %@", "%@ and %@",
                                   "A list of names: the first placeholder is one name, or several separated by "
                                   "commas; the second is the last.",
                                   {names.join(QStringLiteral(", ")), last});
    const char *comment = "The placeholder is two or more accounts' names.";
    switch (role) {
    case MailFolder::Role::spam: return localized("%@ have no Spam folder.", "%@ have no Spam folder.", comment, {list});
    case MailFolder::Role::trash: return localized("%@ have no Trash folder.", "%@ have no Trash folder.", comment, {list});
    default: return localized("%@ have no Archive folder.", "%@ have no Archive folder.", comment, {list});
    }
}

StorePreferences *StoreDirectory::preferences() const { return m_preferences.data(); }

bool StoreDirectory::isPaused(const QString &accountID) const
{
    return m_preferences && m_preferences->pausedAccounts().contains(accountID);
}

// None means no restriction, which differs from an empty set: activeAccounts would drop every
// account for an empty set. That is why a workspace whose accounts have all been removed gives
// none, and mail from the remaining accounts still shows.
std::optional<QSet<QString>> StoreDirectory::workspaceAccountIDs() const
{
    if (!m_preferences || !m_preferences->usesWorkspaces())
        return std::nullopt;
    const auto workspace = m_preferences->activeWorkspace();
    if (!workspace)
        return std::nullopt;
    QSet<QString> ids;
    for (const QString &id : workspace->accountIDs)
        if (hasAccount(id))
            ids.insert(id);
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

// Keeps the order of the account list. The paused ids and the workspace are read once before the
// loop, so all accounts are judged by the same settings.
QList<MailAccount> StoreDirectory::activeAccounts() const
{
    const QStringList paused = m_preferences ? m_preferences->pausedAccounts() : QStringList();
    const auto workspace = workspaceAccountIDs();
    QList<MailAccount> out;
    for (const MailAccount &a : m_accounts) {
        if (paused.contains(a.id))
            continue;
        if (workspace && !workspace->contains(a.id))
            continue;
        out.append(a);
    }
    return out;
}

QList<MailAccount> StoreDirectory::scopedAccounts(const std::optional<store::AccountScope> &scope) const
{
    QList<MailAccount> out;
    for (const MailAccount &a : activeAccounts()) {
        // A provider scope keeps the accounts of that provider; any other kind of scope is matched
        // by account id. Paused accounts and those outside the workspace are already gone, so a
        // scope naming one gives an empty list.
        if (scope) {
            if (scope->kind == store::AccountScope::Kind::provider) {
                if (MailProvider::of(a) != scope->provider)
                    continue;
            } else if (a.id != scope->accountID) {
                continue;
            }
        }
        out.append(a);
    }
    return out;
}

// The index answers with a pointer to its folder; copying it here lets callers, such as tasks that
// wait, keep the result across a later setFolders.
std::optional<MailFolder> StoreDirectory::folder(const QString &id) const
{
    if (const MailFolder *f = m_folders.byID(id))
        return *f;
    return std::nullopt;
}

std::optional<MailFolder> StoreDirectory::roleFolder(MailFolder::Role role, const QString &accountID) const
{
    if (const MailFolder *f = m_folders.byRole(role, accountID))
        return *f;
    return std::nullopt;
}

QList<MailFolder> StoreDirectory::accountFolders(const QString &accountID) const
{
    QList<MailFolder> folders = m_folders.ofAccount(accountID);
    sortFolders(folders);
    return folders;
}

std::optional<MailFolder> StoreDirectory::snoozeFolder(const QString &accountID) const
{
    if (const MailFolder *f = m_folders.snoozeFolder(accountID))
        return *f;
    return std::nullopt;
}

// Only a custom folder under its account's inbox is built from parts; role folders, and folders of
// an account without an inbox, use their own display path.
QString StoreDirectory::folderPath(const MailFolder &folder) const
{
    if (folder.role == MailFolder::Role::custom) {
        if (const MailFolder *inbox = m_folders.byRole(MailFolder::Role::inbox, folder.accountID());
            inbox && FolderIndex::isUnderInbox(folder, *inbox)) {
            QStringList parts{inbox->title()};
            // Each component is decoded by itself, before the separators go in, so an encoded run
            // can't reach across two of them. A component R&AOk-sum&AOk- shows as Résumé.
            for (const QString &part : folder.pathComponents())
                parts.append(decodeModifiedUTF7(part));
            return parts.join(QStringLiteral(" / "));
        }
    }
    return folder.displayPath();
}

bool StoreDirectory::setAccounts(QList<MailAccount> accounts)
{
    // Compared before the move, which leaves nothing reliable to compare. The order counts: the
    // same accounts rearranged are a difference.
    const bool differs = accounts != m_accounts;
    m_accounts = std::move(accounts);
    return differs;
}

// The index is given the new list even when it equals the old one; the result only tells the
// caller whether anything changed.
bool StoreDirectory::setFolders(QList<MailFolder> folders)
{
    const bool differs = folders != m_folders.folders();
    m_folders.setFolders(std::move(folders));
    return differs;
}

// Replaces a session already kept for the account. The directory only drops its own share of the
// old one, so work still holding it can go on.
void StoreDirectory::putSession(const QString &accountID, std::shared_ptr<MailSession> session)
{
    m_sessions.insert(accountID, std::move(session));
}

void StoreDirectory::setService(std::shared_ptr<ImapMailService> service) { m_service = std::move(service); }

// Groups in one pass, with batches in the order their folders first appear: messages in folders A,
// B, A give a batch of two for A, then one of one for B. Messages without a UID are skipped.
QList<store::FolderBatch> StoreDirectory::folderBatches(const QList<MailMessage> &messages) const
{
    QList<store::FolderBatch> batches;
    // Maps a folder to its batch's position rather than its address, because appending to the list
    // can move the batches.
    QHash<QString, qsizetype> byFolder;
    QSet<QString> passed;   // folders without a batch
    for (const MailMessage &m : messages) {
        if (!m->uid || passed.contains(m->folderID))
            continue;
        auto at = byFolder.constFind(m->folderID);
        if (at == byFolder.constEnd()) {
            const MailFolder *f = m_folders.byID(m->folderID);
            auto session = f ? this->session(f->accountID()) : nullptr;
            // Reached for an unknown folder as well as for an account without a session.
            // Remembering the folder spares the same lookups for its other messages.
            if (!session) {
                passed.insert(m->folderID);
                continue;
            }
            at = byFolder.insert(m->folderID, batches.size());
            batches.append({std::move(session), f->accountID(), f->id(), f->path, {}, {}});
        }
        store::FolderBatch &batch = batches[*at];
        // UIDs and ids are appended together, so the same position in both lists means the same
        // message.
        batch.uids.append(*m->uid);
        batch.ids.append(m.id());
    }
    return batches;
}

bool StoreDirectory::usesSmartInbox(const Mailbox &mailbox) const
{
    if (!m_preferences || !m_preferences->smartInbox())
        return false;
    if (mailbox.kind() == Mailbox::Kind::allInboxes)
        return true;
    // A single folder qualifies only if the index knows it and its role is inbox; other mailbox
    // kinds fall through to false.
    if (mailbox.kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_folders.byID(mailbox.id()))
            return f->role == MailFolder::Role::inbox;
    return false;
}

std::optional<SmartFolder> StoreDirectory::smartFolder(const QString &id) const
{
    if (!m_preferences)
        return std::nullopt;
    for (const SmartFolder &f : m_preferences->smartFolders())
        if (f.id == id)
            return f;
    return std::nullopt;
}

SendTransmit StoreDirectory::transmitter()
{
    // The returned function holds its own share of the service, not the directory, so it still
    // works after setService or once the directory is gone. It also keeps sending through the
    // service that was set when it was made. Without a service the result is empty, and callers
    // must test it before calling.
    const std::shared_ptr<ImapMailService> service = m_service;
    if (!service)
        return {};
    return [service](OutgoingMessage message, MailAccount account, QString secret) {
        return service->send(std::move(message), std::move(account), std::move(secret));
    };
}

} // namespace qb
