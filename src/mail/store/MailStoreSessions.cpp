// Opening account sessions: connecting an account, installing a session,
// taking in a listed folder list, the inbox counts after a connection and
// an account's request budget.

#include "mail/store/MailStore.h"

#include "mail/store/AccountSteps.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailProvider.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MailTimeout.h"
#include "platform/base/Logging.h"
#include "platform/network/NetworkWatcher.h"

#include <algorithm>

namespace qb {

namespace {

bool isFailedStatus(const QHash<QString, store::AccountStatus> &status, const QString &id)
{
    const auto it = status.constFind(id);
    return it != status.constEnd() && it->kind == store::AccountStatus::Kind::failed;
}

QString messageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return describeMailError(e);
    } catch (...) {
        return localized("Unknown error");
    }
}

} // namespace

void MailStore::closeInBackground(std::shared_ptr<MailSession> session)
{
    if (!session)
        return;
    keepBackground(TaskHandle::spawn([session](CancellationToken) -> QCoro::Task<void> { co_await session->close(); }));
}

QCoro::Task<void> MailStore::openEveryAccount()
{
    QPointer<MailStore> self(this);
    QList<TaskHandle> opening;
    for (const MailAccount &a : std::as_const(m_accounts)) {
        auto open = [self, a](CancellationToken) -> QCoro::Task<void> {
            if (!self)
                co_return;
            co_await self->waitOutHold(a.id);
            if (self)
                co_await self->connectAccount(a);
        };
        opening.append(TaskHandle::spawn(std::move(open)));
    }
    for (const TaskHandle &t : std::as_const(opening))
        co_await t.join();
}

QCoro::Task<void> MailStore::connectAccount(MailAccount account)
{
    if (!mailService)
        co_return;
    const QString id = account.id;
    if (m_preferences && m_preferences->pausedAccounts().contains(id))
        co_return;
    QPointer<MailStore> self(this);
    std::optional<QString> secret;
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        secret = co_await secrets->read(SecretStore::accountPasswordName(id));
        if (!self)
            co_return;
    }
    if (!secret) {
        setStatus(id, AccountStatus::failed(localized("No password saved for this account.")));
        co_return;
    }
    // A failed account is asked to sign in as if for the first time.
    const bool hasSignedIn = !isFailedStatus(m_status, id) && roleFolder(MailFolder::Role::inbox, id).has_value();
    setStatus(id, AccountStatus::connecting());

    std::shared_ptr<ImapMailService> service = mailService;
    std::shared_ptr<MailSession> session;
    std::exception_ptr failure;
    try {
        session = co_await service->session(account, *secret, hasSignedIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        closeSessionLater(session);
        co_return;
    }
    if (failure) {
        failConnection(id, failure);
        co_return;
    }

    const auto listFolders = [session, timeLimit = m_tuning.loadTimeout]() -> QCoro::Task<QList<RemoteFolder>> {
        auto ask = [session]() { return session->folders(); };
        co_return co_await withMailTimeout(timeLimit, std::move(ask));
    };
    // An IMAP account that has its inbox can work before its folder list comes.
    const bool installedEarly = session->isIMAP() && roleFolder(MailFolder::Role::inbox, id).has_value();
    if (installedEarly) {
        co_await adoptSession(session, std::nullopt, id);
    } else {
        QList<RemoteFolder> listed;
        try {
            listed = co_await listFolders();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            closeSessionLater(session);
            co_return;
        }
        if (failure) {
            failConnection(id, failure);
            // Nobody else holds this session: close it, or its connection stays open.
            closeInBackground(session);
            co_return;
        }
        std::optional<QList<RemoteFolder>> folders = listed;
        co_await adoptSession(session, folders, id);
    }
    if (!self)
        co_return;

    // The folders the user looks at first, then the inbox.
    const QStringList inView = sourceFolders(m_selectedMailbox);
    for (const QString &folderID : inView) {
        const auto f = folder(folderID);
        if (!f || f->accountID() != id)
            continue;
        co_await reload(folderID, false, true);
        if (!self)
            co_return;
    }
    if (const auto inbox = roleFolder(MailFolder::Role::inbox, id); inbox && !m_loadedFolders.contains(inbox->id())) {
        co_await reload(inbox->id(), false, true);
        if (!self)
            co_return;
    }
    if (installedEarly) {
        QList<RemoteFolder> listed;
        try {
            listed = co_await listFolders();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            applyListedFolders(listed, id);
        } else {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("folders: %1; the kept ones stand").arg(describeMailError(e));
                reportError(e, QStringLiteral("connect(_:)"), this->account(id), false, false);
            } catch (...) {
            }
        }
    }
    keepBackground(TaskHandle::spawn([self, id](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->refreshInboxCounts(id);
    }));
    co_await watchAndFillIn(self, id);
    if (!self)
        co_return;
    if (m_waitingAccounts.remove(id))
        tell(Property::waitingAccounts);
    signInFailures.remove(id);
    co_await uploadKeptDrafts();
    if (self)
        co_await finishMovesAcross();
}

QCoro::Task<void> watchAndFillIn(QPointer<MailStore> store, QString accountID)
{
    if (!store)
        co_return;
    co_await store->watchInbox(accountID);
    if (!store)
        co_return;
    co_await store->fillSent(accountID);
    if (!store)
        co_return;
    if (const auto archive = store->roleFolder(MailFolder::Role::archive, accountID);
        archive && !store->loadedFolders().contains(archive->id()))
        co_await store->reload(archive->id(), false, true);
}

void MailStore::closeSessionLater(std::shared_ptr<MailSession> session)
{
    // The store is gone: the session closes on its own.
    if (session)
        TaskHandle::spawn([session](CancellationToken) -> QCoro::Task<void> { co_await session->close(); });
}

void MailStore::failConnection(const QString &id, std::exception_ptr failure)
{
    setStatus(id, AccountStatus::failed(messageOf(failure)));
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        const bool permanent = isPermanentFailure(e);
        const int count = signInFailures.value(id) + 1;
        signInFailures.insert(id, count);
        // Network trouble is only worth a report once it lasts.
        const bool lasting =
            !permanent && count >= 3 && !isAway() && NetworkWatcher::isOnline() && !isOfflineError(e);
        reportError(e, QStringLiteral("connect(_:)"), account(id), permanent, lasting,
                    {{QStringLiteral("sign_ins_in_a_row"), count}});
        const bool changed = permanent ? m_waitingAccounts.remove(id) : !m_waitingAccounts.contains(id);
        if (!permanent)
            m_waitingAccounts.insert(id);
        if (changed)
            tell(Property::waitingAccounts);
    } catch (...) {
    }
}

QCoro::Task<void> MailStore::adoptSession(std::shared_ptr<MailSession> session,
                                          std::optional<QList<RemoteFolder>> folders, QString accountID)
{
    if (auto replaced = m_sessions.value(accountID); replaced && replaced != session)
        closeInBackground(replaced);
    m_sessions.insert(accountID, session);
    setStatus(accountID, AccountStatus::ready());
    if (folders)
        applyListedFolders(*folders, accountID);
    const bool keptForAccount = std::any_of(keptWrites().cbegin(), keptWrites().cend(),
                                            [&](const auto &w) { return w->accountID == accountID; });
    if (!keptForAccount)
        co_return;
    QPointer<MailStore> self(this);
    keepBackground(TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
        if (self)
            co_await self->retryKeptWrites(true);
    }));
    co_return;
}

void MailStore::applyListedFolders(const QList<RemoteFolder> &listed, const QString &accountID)
{
    const QList<MailFolder> had = m_folders.ofAccount(accountID);
    if (listed.isEmpty() && !had.isEmpty()) {
        qCInfo(lcMail) << "folders: the server listed none for an account; the ones there were stay";
        return;
    }
    QList<MailFolder> made;
    made.reserve(listed.size());
    for (const RemoteFolder &r : listed)
        made.append(MailFolder(accountID + QLatin1Char('|') + r.path, accountID, r.name, r.role, r.path, r.delimiter));
    made = applyChosenRoleFolders(std::move(made),
                                  m_preferences ? m_preferences->chosenRoleFolders() : std::map<QString, QString>(),
                                  accountID);
    if (made == had)
        return;
    QList<MailFolder> all;
    all.reserve(m_folders.folders().size() - had.size() + made.size());
    for (const MailFolder &f : m_folders.folders())
        if (f.accountID() != accountID)
            all.append(f);
    all.append(made);
    setFolders(std::move(all));
}

QCoro::Task<void> MailStore::refreshInboxCounts(QString accountID)
{
    QPointer<MailStore> self(this);
    if (const auto inbox = roleFolder(MailFolder::Role::inbox, accountID)) {
        std::optional<QStringList> first = QStringList{inbox->id()};
        co_await refreshCounts(accountID, first);
        if (!self)
            co_return;
    }
    std::optional<QStringList> rest;
    if (account(accountID))
        rest = foldersToCount(accountID, ContinuousClock::now());
    co_await refreshCounts(accountID, rest);
}

int MailStore::requestBudget(const QString &accountID) const
{
    const auto found = account(accountID);
    if (!found)
        return 200;
    switch (MailProvider::Value(MailProvider::of(*found))) {
    case MailProvider::gmail: return found->signIn == MailAccount::SignIn::google ? 200 : 30;
    case MailProvider::yahoo:
    case MailProvider::aol: return 30;
    default: return 200;
    }
}

} // namespace qb

