// Adding accounts (with the iCloud username forms tried), signing them in again,
// editing, ordering, taking them from sync, handing them to a phone and
// removing them with everything the store holds for them.

#include "mail/store/MailStore.h"

#include "mail/store/AccountSteps.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MailTimeout.h"
#include "platform/base/Logging.h"

namespace qb {

namespace {

bool sameConnection(const MailAccount &a, const MailAccount &b)
{
    return a.server == b.server && a.outgoing == b.outgoing && a.signIn == b.signIn;
}

} // namespace

void MailStore::keepAccounts(QList<MailAccount> accounts)
{
    setAccounts(std::move(accounts));
    if (m_preferences)
        m_preferences->setMailAccounts(m_accounts);
}

QCoro::Task<void> MailStore::addAccount(MailAccount account, QString password, bool checksOutgoing)
{
    for (const MailAccount &a : std::as_const(m_accounts))
        if (a.address.compare(account.address, Qt::CaseInsensitive) == 0)
            throw AccountAlreadyAdded(a.address, a.displayName());
    QPointer<MailStore> self(this);
    std::optional<AccountSessions::SignedIn> done;
    std::exception_ptr failure;
    try {
        done = co_await m_sessions.signIn(account, password, checksOutgoing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (done)
            AccountSessions::closeLater(done->session);
        co_return;
    }
    if (failure) {
        std::optional<AccountSessions::SignedIn> retried = co_await m_sessions.iCloudRetry(account, password, checksOutgoing, failure);
        if (!self) {
            if (retried)
                AccountSessions::closeLater(retried->session);
            co_return;
        }
        done = retried;
        if (!done) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                reportError(e, QStringLiteral("addAccount(_:password:checksOutgoing:)"), account, true, false);
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
    }
    const MailAccount kept = done->account;
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        std::exception_ptr notKept;
        try {
            co_await secrets->write(password, SecretStore::accountPasswordName(kept.id));
        } catch (...) {
            notKept = std::current_exception();
        }
        // An account whose secret was not kept could not sign in again: nothing of it stays.
        if (notKept || !self) {
            AccountSessions::closeLater(done->session);
            if (notKept)
                std::rethrow_exception(notKept);
            co_return;
        }
    }
    QList<MailAccount> list = m_accounts;
    list.append(kept);
    keepAccounts(std::move(list));
    std::optional<QString> workspaceID;
    if (m_preferences && m_preferences->usesWorkspaces())
        if (const auto active = m_preferences->activeWorkspace())
            workspaceID = active->id;
    m_workspaces.placeNewAccounts({kept}, workspaceID);
    std::optional<QList<RemoteFolder>> folders = done->folders;
    co_await m_sessions.adopt(done->session, folders, kept.id);
    if (!self)
        co_return;
    m_addedAccount = kept.id;
    tell(Property::addedAccount);
    if (const auto inbox = roleFolder(MailFolder::Role::inbox, kept.id)) {
        selectMailbox(Mailbox::folder(inbox->id()));
    } else if (done->folders.isEmpty()) {
        Notice notice;
        notice.text = localized("Signed in to %@, but its server listed no folders.",
                                "Signed in to %@, but its server listed no folders.",
                                "The placeholder is the account's name.", {kept.name});
        notice.kind = Notice::Kind::failed;
        notice.duration = 6;
        setNotice(notice);
    }
    keepBackground(TaskHandle::spawn([self, kept](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->startNewAccount(kept);
    }));
}

QCoro::Task<void> MailStore::startNewAccount(MailAccount account)
{
    QPointer<MailStore> self(this);
    const QString id = account.id;
    if (const auto inbox = roleFolder(MailFolder::Role::inbox, id)) {
        co_await reload(inbox->id(), false, true);
        if (!self)
            co_return;
    }
    keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->m_counts.refreshInboxCounts(id);
    }));
    if (m_notifier) {
        co_await m_notifier->requestPermission();
        if (!self)
            co_return;
    }
    co_await watchAndFillIn(self, id);
}

QCoro::Task<void> MailStore::signInAgain(MailAccount edited, std::optional<QString> password, bool checksOutgoing)
{
    const QString id = edited.id;
    const auto stored = account(id);
    if (!stored)
        co_return;
    MailAccount keep = edited;
    keep.aliasSignatures = stored->aliasSignatures;
    keep.moreSignatures = stored->moreSignatures;
    keep.aliasOutgoing = stored->aliasOutgoing;
    const auto replace = [this, id](const MailAccount &account) {
        QList<MailAccount> list = m_accounts;
        for (MailAccount &a : list)
            if (a.id == id)
                a = account;
        keepAccounts(std::move(list));
    };
    QPointer<MailStore> self(this);
    QString secret;
    if (password) {
        secret = *password;
    } else if (m_sessions.has(id) && keep.address == stored->address && keep.kind == stored->kind
               && sameConnection(keep, *stored)) {
        replace(keep);
        co_return;
    } else if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        secret = (co_await secrets->read(SecretStore::accountPasswordName(id))).value_or(QString());
        if (!self || !account(id))
            co_return;
    }
    AccountSessions::SignedIn done = co_await m_sessions.signIn(keep, secret, checksOutgoing);
    // The account may have been removed while it signed in: then nothing of it comes back.
    if (!self || !account(id)) {
        AccountSessions::closeLater(done.session);
        co_return;
    }
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        const QString name = SecretStore::accountPasswordName(id);
        co_await secrets->write(secret, name);
        if (!self || !account(id)) {
            // Removed while the secret was written: take the secret away again.
            co_await secrets->remove(name);
            AccountSessions::closeLater(done.session);
            co_return;
        }
    }
    replace(keep);
    std::optional<QList<RemoteFolder>> folders = done.folders;
    co_await m_sessions.adopt(done.session, folders, id);
    if (!self)
        co_return;
    QSet<QString> gathered;
    if (const auto inbox = roleFolder(MailFolder::Role::inbox, id))
        gathered.insert(inbox->id());
    for (const QString &folderID : sourceFolders(m_selectedMailbox))
        if (const auto f = folder(folderID); f && f->accountID() == id)
            gathered.insert(folderID);
    keepBackground(TaskHandle::spawn([self, id, gathered](CancellationToken) -> QCoro::Task<void> {
        for (const QString &folderID : gathered) {
            if (!self)
                co_return;
            co_await self->reload(folderID, false, true);
        }
        if (!self)
            co_return;
        self->keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
            if (self)
                co_await self->m_counts.refreshInboxCounts(id);
        }));
        co_await self->inboxWatches().watchInbox(id);
    }));
}

void MailStore::updateAccount(const MailAccount &given)
{
    QList<MailAccount> list = m_accounts;
    bool found = false;
    for (MailAccount &a : list) {
        if (a.id != given.id)
            continue;
        a.name = given.name;
        a.label = given.label;
        a.signature = given.signature;
        a.signatureHTML = given.signatureHTML;
        a.aliasSignatures = given.aliasSignatures;
        a.moreSignatures = given.moreSignatures;
        a.sendAs = given.sendAs;
        found = true;
    }
    if (found)
        keepAccounts(std::move(list));
}

void MailStore::moveAccount(const QString &id, const std::optional<QString> &before)
{
    QList<MailAccount> list = m_accounts;
    const auto at = std::find_if(list.begin(), list.end(), [&](const MailAccount &a) { return a.id == id; });
    if (at == list.end() || (before && *before == id))
        return;
    const MailAccount moving = *at;
    list.erase(at);
    qsizetype to = list.size();
    if (before)
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == *before) {
                to = i;
                break;
            }
    list.insert(to, moving);
    keepAccounts(std::move(list));
}

void MailStore::shiftAccount(const QString &id, int offset)
{
    QList<MailAccount> list = m_accounts;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id != id)
            continue;
        const qsizetype to = i + offset;
        if (to < 0 || to >= list.size())
            return;
        list.swapItemsAt(i, to);
        keepAccounts(std::move(list));
        return;
    }
}

void MailStore::setAccountOrder(const QStringList &ids)
{
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (!position.contains(ids[i]))
            position.insert(ids[i], i);
    QList<QPair<qsizetype, MailAccount>> keyed;
    for (qsizetype i = 0; i < m_accounts.size(); ++i)
        keyed.append({position.value(m_accounts[i].id, i + ids.size()), m_accounts[i]});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MailAccount> sorted;
    bool same = true;
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        sorted.append(keyed[i].second);
        same = same && keyed[i].second.id == m_accounts[i].id;
    }
    if (!same)
        keepAccounts(std::move(sorted));
}

QCoro::Task<void> MailStore::applySyncedAccount(MailAccount synced)
{
    const auto stored = account(synced.id);
    if (!stored || *stored == synced)
        co_return;
    QList<MailAccount> list = m_accounts;
    for (MailAccount &a : list)
        if (a.id == synced.id)
            a = synced;
    keepAccounts(std::move(list));
    if (sameConnection(*stored, synced))
        co_return;
    if (const auto again = account(synced.id))
        co_await m_sessions.connect(*again);
}

QCoro::Task<void> MailStore::savePassword(QString secret, QString accountID)
{
    if (secret.isEmpty())
        co_return;
    QPointer<MailStore> self(this);
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        const QString name = SecretStore::accountPasswordName(accountID);
        const std::optional<QString> stored = co_await secrets->read(name);
        if (stored == secret)
            co_return;
        // An account removed meanwhile gets no secret back.
        if (!self || !account(accountID))
            co_return;
        co_await secrets->write(secret, name);
        if (!self)
            co_return;
    }
    const auto s = m_status.constFind(accountID);
    if (s == m_status.constEnd() || s->kind != AccountStatus::Kind::failed)
        co_return;
    if (const auto found = account(accountID))
        co_await m_sessions.connect(*found);
}

QCoro::Task<QList<MailAccount>> MailStore::addSyncedAccount(QList<store::TransferItem> items)
{
    QSet<QString> addresses, ids;
    for (const MailAccount &a : std::as_const(m_accounts)) {
        addresses.insert(a.address.toLower());
        ids.insert(a.id);
    }
    QList<store::TransferItem> taken;
    for (const store::TransferItem &item : std::as_const(items)) {
        const QString address = item.account.address.toLower();
        if (item.secret.isEmpty() || addresses.contains(address) || ids.contains(item.account.id))
            continue;
        addresses.insert(address);
        ids.insert(item.account.id);
        taken.append(item);
    }
    QList<MailAccount> added;
    if (taken.isEmpty())
        co_return added;
    QPointer<MailStore> self(this);
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        for (const store::TransferItem &item : std::as_const(taken))
            co_await secrets->write(item.secret, SecretStore::accountPasswordName(item.account.id));
        if (!self)
            co_return added;
    }
    QList<MailAccount> list = m_accounts;
    for (const store::TransferItem &item : std::as_const(taken)) {
        // An account with this id or address may have come meanwhile.
        const bool there = std::any_of(list.cbegin(), list.cend(), [&](const MailAccount &a) {
            return a.id == item.account.id || a.address.compare(item.account.address, Qt::CaseInsensitive) == 0;
        });
        if (there)
            continue;
        list.append(item.account);
        added.append(item.account);
    }
    keepAccounts(std::move(list));
    m_workspaces.placeNewAccounts(added, std::nullopt);
    if (m_hasStarted && !added.isEmpty()) {
        for (const MailAccount &a : std::as_const(added))
            keepBackground(TaskHandle::spawn([self, a](CancellationToken) -> QCoro::Task<void> {
                if (self)
                    co_await self->sessions().connect(a);
            }));
        if (m_notifier)
            keepBackground(TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
                if (self && self->m_notifier)
                    co_await self->m_notifier->requestPermission();
            }));
    }
    co_return added;
}

QCoro::Task<QList<store::TransferItem>> MailStore::transferItems()
{
    QList<store::TransferItem> items;
    if (!m_secrets)
        co_return items;
    std::shared_ptr<SecretStore> secrets = m_secrets;
    const QList<MailAccount> accounts = m_accounts;
    for (const MailAccount &a : accounts) {
        if (a.signIn == MailAccount::SignIn::google)
            continue;
        const std::optional<QString> secret = co_await secrets->read(SecretStore::accountPasswordName(a.id));
        if (secret && !secret->isEmpty())
            items.append({a, *secret});
    }
    co_return items;
}

QCoro::Task<void> MailStore::removeAccount(QString accountID)
{
    m_inboxWatches.stopWatching(accountID);
    const std::shared_ptr<MailSession> session = m_sessions.take(accountID);
    const auto removed = account(accountID);
    QSet<QString> folderIDs;
    for (const MailFolder &f : m_folders.ofAccount(accountID))
        folderIDs.insert(f.id());

    QList<MailAccount> accounts = m_accounts;
    accounts.removeIf([&](const MailAccount &a) { return a.id == accountID; });
    setAccounts(std::move(accounts));
    QList<MailFolder> folders = m_folders.folders();
    folders.removeIf([&](const MailFolder &f) { return f.accountID() == accountID; });
    setFolders(std::move(folders));
    QSet<QString> gone;
    m_messages.forEach([&](Slot, const MailMessage &m) {
        if (m.accountID() == accountID)
            gone.insert(m.id());
    });
    if (!gone.isEmpty())
        changeMessages({}, [&](StoredMessages &table) { table.removeIDs(gone); });
    setStatus(accountID, std::nullopt);
    for (const QString &folderID : std::as_const(folderIDs))
        setTotal(folderID, std::nullopt);
    if (m_selectedMailbox.kind() == Mailbox::Kind::folder && folderIDs.contains(m_selectedMailbox.id()))
        setSelectedMailbox(Mailbox::allInboxes());
    pruneSelection([this](const QString &id) { return m_messages.contains(id); });
    if (m_preferences) {
        m_preferences->setMailAccounts(m_accounts);
        m_preferences->updateNewMailMarks([&](PreferencesStore::NewMailMarks &marks) {
            for (const QString &folderID : std::as_const(folderIDs))
                marks.erase(folderID);
        });
    }
    if (m_cache)
        m_cache->removeAccount(accountID);

    QPointer<MailStore> self(this);
    if (m_secrets) {
        // The account's own secret and those of its aliases' outgoing servers.
        QStringList names = {SecretStore::accountPasswordName(accountID)};
        if (removed) {
            if (removed->aliasOutgoing)
                for (const auto &[alias, server] : *removed->aliasOutgoing)
                    names.append(SecretStore::aliasSMTPPasswordName(accountID, alias));
            for (const MailAddress &a : removed->sendAs.value_or(QList<MailAddress>()))
                if (!names.contains(SecretStore::aliasSMTPPasswordName(accountID, a.email)))
                    names.append(SecretStore::aliasSMTPPasswordName(accountID, a.email));
        }
        std::shared_ptr<SecretStore> secrets = m_secrets;
        for (const QString &name : std::as_const(names))
            co_await secrets->remove(name);
    }
    if (session)
        co_await session->close();
}

} // namespace qb
