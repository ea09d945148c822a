/*
 * Keeps each account's server session through its life: signs in, installs the session in the
 * shared StoreDirectory, retries after failures and closes sessions that are replaced or left
 * over. connect() is the main path; it ends in fail(), which records the failure and may arm a
 * timed retry, or in adopt(), which publishes the session and replays kept writes. The failed
 * message, the failure count and the set of waiting accounts are shared by these paths and cleared
 * once the account works again. Coroutines hold a weak copy of m_alive and must check it after an
 * await before touching members.
 */
#include "mail/store/AccountSessions.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ConnectionLinks.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/InboxWatches.h"

#include "mail/store/BackgroundTasks.h"

#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/service/ImapMailService.h"
#include "mail/service/MailTimeout.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/LiveOwner.h"
#include "mail/store/MovesAcross.h"
#include "mail/store/Notices.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "platform/base/Clocks.h"
#include "platform/base/Logging.h"
#include "platform/keychain/SecretStore.h"
#include "platform/network/NetworkWatcher.h"

#include <algorithm>

namespace qb {

namespace {

// Rethrowing is the only way to reach the exception's type and text. The pointer must not be null,
// so callers check it first.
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

// Other forms of a refused iCloud username: its name without the domain,
// and the name at the current domain when it was at an older one.
QStringList usernameForms(const QString &username, const store::ICloudNames &names)
{
    const qsizetype at = username.lastIndexOf(QLatin1Char('@'));
    // A name without a domain has no other form to offer, so the retry has nothing to go through.
    if (at < 0)
        return {};
    const QString local = username.left(at);
    const QString domain = username.mid(at + 1).toLower();
    QStringList candidates = {local};
    if (names.olderDomains.contains(domain))
        candidates.append(local + QLatin1Char('@') + names.currentDomain);
    QStringList forms;
    for (const QString &form : std::as_const(candidates))
        if (!form.isEmpty() && form.compare(username, Qt::CaseInsensitive) != 0 && !forms.contains(form))
            forms.append(form);
    return forms;
}

// Gives nothing for failures that are not a MailServiceError. An empty result equals no case, so
// callers can compare it directly.
std::optional<MailServiceError::Case> serviceCase(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MailServiceError &e) {
        return e.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

AccountSessions::AccountSessions(FolderLists &folders, ConnectionSteps &steps, StoreSignals &storeSignals,
                                 BackgroundTasks &background, StoreDirectory &directory, FolderSyncState &syncState,
                                 Notices &notices, KeptWrites &kept, InboxWatches &watches, KeptDrafts &drafts,
                                 MovesAcross &across, const StoreTuning &tuning)
    : m_folders(folders), m_steps(steps), m_signals(storeSignals), m_background(background), m_directory(directory), m_syncState(syncState),
      m_notices(notices), m_kept(kept), m_watches(watches), m_drafts(drafts), m_across(across), m_tuning(tuning),
      m_alive(std::make_shared<AccountSessions *>(this))
{
    // Both registrations hand out a raw pointer to this object; the destructor takes them back.
    m_watches.connectThrough(this);
    m_watches.tellAway(this);
}

AccountSessions::~AccountSessions()
{
    m_watches.stopTellingAway(this);
    // Another object may have registered itself since, and its registration must stay.
    if (m_watches.connector() == this)
        m_watches.connectThrough(nullptr);
    for (const TaskHandle &retry : std::as_const(m_signInRetries))
        retry.cancel();
}

void AccountSessions::wentAway()
{
    // Coming back checks every account again.
    for (const TaskHandle &retry : std::as_const(m_signInRetries))
        retry.cancel();
    // Retries are not armed again while the watches report being away, because armSignInRetry()
    // checks for that.
    m_signInRetries.clear();
}

void AccountSessions::stopSignInRetry(const QString &accountID)
{
    // When connect() was started by a retry, the entry taken here is that running task. The retry
    // reads its token only before it calls connect(), so this cancel does not turn it back at that
    // check.
    if (const TaskHandle retry = m_signInRetries.take(accountID); !retry.isFinished())
        retry.cancel();
}

void AccountSessions::armSignInRetry(const QString &accountID, int failures)
{
    // An account has one pending retry at most; a newer failure replaces the older wait.
    stopSignInRetry(accountID);
    const QList<double> &delays = m_tuning.signInRetryDelays;
    if (!m_retriesSignIns || delays.isEmpty() || m_watches.isAway())
        return;
    // The first failure takes the first delay, and counts past the end keep the last one. With
    // three delays, a fifth failure gives index 4, clamped to 2.
    const double wait = delays.at(std::clamp<qsizetype>(failures - 1, 0, delays.size() - 1));
    const std::weak_ptr<AccountSessions *> alive = m_alive;
    // Captures the weak pointer instead of this, since the wait can outlast the object.
    auto again = [alive, accountID, wait](CancellationToken token) -> QCoro::Task<void> {
        co_await napOn(ClockKind::Continuous, secondsOf(wait), token);
        AccountSessions *self = liveOwner(alive);
        // The wait may have been long, so everything that allowed the retry is asked again.
        if (!self || token.isCancelled() || self->m_watches.isAway() || self->m_directory.isPaused(accountID))
            co_return;
        // Read afresh after the wait, so an edit made meanwhile is used and a removed account ends
        // the retry.
        const std::optional<MailAccount> account = self->m_directory.account(accountID);
        const auto status = self->m_syncState.status().constFind(accountID);
        // Gone, connecting already, or connected by another road meanwhile.
        if (!account || status == self->m_syncState.status().constEnd()
            || status->kind != AccountStatus::Kind::failed)
            co_return;
        qCInfo(lcMail).noquote() << "sign-in:" << priv(accountID) << "tried again";
        co_await self->connect(*account);
    };
    m_signInRetries.insert(accountID, TaskHandle::spawn(std::move(again)));
}

void AccountSessions::setService(std::shared_ptr<ImapMailService> service) { m_directory.setService(std::move(service)); }

const std::shared_ptr<ImapMailService> &AccountSessions::service() const { return m_directory.service(); }

// Sessions live in the directory alone; this and the neighbouring accessors pass through, so there
// is no second copy to keep in step.
std::shared_ptr<MailSession> AccountSessions::session(const QString &accountID) const
{
    return m_directory.session(accountID);
}

bool AccountSessions::has(const QString &accountID) const { return m_directory.hasSession(accountID); }

const AccountSessions::Sessions &AccountSessions::all() const { return m_directory.sessions(); }

void AccountSessions::put(const QString &accountID, std::shared_ptr<MailSession> session)
{
    m_directory.putSession(accountID, std::move(session));
}

std::shared_ptr<MailSession> AccountSessions::take(const QString &accountID) { return m_directory.takeSession(accountID); }

void AccountSessions::closeInBackground(std::shared_ptr<MailSession> session)
{
    if (!session)
        return;
    // The task holds its own reference, so the session lives until close() is done even if the
    // caller lets go at once.
    TaskHandle task = TaskHandle::spawn([session](CancellationToken) -> QCoro::Task<void> { co_await session->close(); });
    m_background.keep(std::move(task));
}

// Touches no member, because connect() calls it after finding the object gone. closeInBackground()
// needs m_background and can't be used there.
void AccountSessions::closeLater(std::shared_ptr<MailSession> session)
{
    if (session)
        TaskHandle::spawn([session](CancellationToken) -> QCoro::Task<void> { co_await session->close(); });
}

// Signs the account in with its kept secret and brings it to work. The account is taken by value
// because the caller's copy may be gone after the first await. Ending early for a missing service
// or a paused account leaves the status as it was.
QCoro::Task<void> AccountSessions::connect(MailAccount account)
{
    if (!service())
        co_return;
    const QString id = account.id;
    if (m_directory.isPaused(id))
        co_return;
    const std::weak_ptr<AccountSessions *> alive = m_alive;
    std::optional<QString> secret;
    // Held for the read: the directory may be given other secrets meanwhile.
    if (const std::shared_ptr<SecretStore> secrets = m_directory.secrets()) {
        secret = co_await secrets->read(SecretStore::accountPasswordName(id));
        if (alive.expired())
            co_return;
    }
    const auto setStatus = [this, id](AccountStatus status) { m_syncState.setStatus(id, std::move(status)); };
    // No secret store and no stored secret both end here. The status is set directly and not
    // through fail(), so nothing is counted or reported and no retry is armed.
    if (!secret) {
        setStatus(AccountStatus::failed(localized("No password saved for this account.")));
        co_return;
    }
    const auto hasInbox = [this, id] { return m_directory.inbox(id).has_value(); };
    // A failed account is asked to sign in as if for the first time.
    const auto known = m_syncState.status().constFind(id);
    // Copied before the status becomes connecting, as that change would overwrite the entry
    // `known` points to.
    const std::optional<AccountStatus> was =
        known == m_syncState.status().constEnd() ? std::nullopt : std::optional<AccountStatus>(*known);
    // True only when an inbox is known and the last status was not a failure. An account with an
    // inbox and no status yet counts as signed in before; one with an inbox and a failed status
    // does not.
    const bool hasSignedIn = !(was && was->kind == AccountStatus::Kind::failed) && hasInbox();
    setStatus(AccountStatus::connecting());

    // A local reference keeps this service alive through the await, even if setService() puts
    // another in its place.
    std::shared_ptr<ImapMailService> service = this->service();
    std::shared_ptr<MailSession> session;
    // The failure is carried out of the handler so that the alive check comes first; fail() uses
    // members.
    std::exception_ptr failure;
    try {
        session = co_await service->session(account, *secret, hasSignedIn);
    } catch (...) {
        failure = std::current_exception();
    }
    // A session opened for an owner that is gone would have nobody to close it. After a failed
    // sign-in the pointer is null, which closeLater() ignores.
    if (alive.expired()) {
        closeLater(session);
        co_return;
    }
    if (failure) {
        fail(id, failure);
        co_return;
    }

    const auto listFolders = [session, timeLimit = m_tuning.loadTimeout]() -> QCoro::Task<QList<RemoteFolder>> {
        auto ask = [session]() { return session->folders(); };
        co_return co_await withMailTimeout(timeLimit, std::move(ask));
    };
    // An IMAP account that has its inbox can work before its folder list comes.
    const bool installedEarly = session->isIMAP() && hasInbox();
    // The answer is taken once, before adopt(), and used again further down. Asking hasInbox()
    // later could give another answer after the folder list was taken, and the list would be
    // fetched twice.
    if (installedEarly) {
        co_await adopt(session, std::nullopt, id);
    } else {
        // Without an inbox there is nothing to work with yet, so here a failed listing counts as a
        // failed sign-in.
        QList<RemoteFolder> listed;
        try {
            listed = co_await listFolders();
        } catch (...) {
            failure = std::current_exception();
        }
        if (alive.expired()) {
            closeLater(session);
            co_return;
        }
        if (failure) {
            fail(id, failure);
            // Nobody else holds this session: close it, or its connection stays open.
            closeInBackground(session);
            co_return;
        }
        std::optional<QList<RemoteFolder>> folders = listed;
        co_await adopt(session, folders, id);
    }
    if (alive.expired())
        co_return;
    // Runs after adopt(), so the session is already in the directory. For an account installed
    // early it also comes before the folder listing, which then doesn't hold up the first load.
    co_await m_steps.loadConnectedFirst(id);
    if (alive.expired())
        co_return;
    if (installedEarly) {
        QList<RemoteFolder> listed;
        try {
            listed = co_await listFolders();
        } catch (...) {
            failure = std::current_exception();
        }
        // Nothing to close here: adopt() has already given the session to the directory.
        if (alive.expired())
            co_return;
        if (!failure) {
            m_folders.takeListedFolders(listed, id);
        } else {
            // A failed listing is only reported here. The session and the ready status stay, and
            // neither the failure count nor a retry is touched.
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                qCInfo(lcMail).noquote() << QStringLiteral("folders: %1; the kept ones stand").arg(describeMailError(e));
                m_notices.reportError(e, QStringLiteral("connect(_:)"), m_directory.account(id), false, false);
            } catch (...) {
            }
        }
    }
    co_await m_steps.afterConnected(id);
    if (alive.expired())
        co_return;
    // Temporary failures are forgotten only now, after the steps that follow a connection. The
    // signal goes out only if the account was really waiting.
    if (m_waitingAccounts.remove(id))
        emit m_signals.changed(StoreProperties::Property::waitingAccounts);
    // The next failure counts from one again and so gets the shortest place in the delay list, its
    // first entry.
    m_signInFailures.remove(id);
    stopSignInRetry(id);
    co_await m_drafts.upload();
    if (alive.expired())
        co_return;
    co_await m_across.finish();
}

void AccountSessions::fail(const QString &id, std::exception_ptr failure)
{
    const QString message = messageOf(failure);
    // The text is kept beside the status so that needsSignIn() and listedAgain() can tell a
    // sign-in failure from a folder's trouble: they compare this text with the status message.
    m_failedSignIns.insert(id, message);
    m_syncState.setStatus(id, AccountStatus::failed(message));
    // An exception not derived from std::exception leaves just the failed status and its message:
    // no count, report, waiting mark or retry.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        const bool permanent = isPermanentFailure(e);
        const int count = m_signInFailures.value(id) + 1;
        m_signInFailures.insert(id, count);
        // Network trouble is only worth a report once it lasts.
        const bool away = m_watches.isAway();
        // The first two failures in a row never count as lasting. From the third on they do, if
        // the error is temporary, is no offline error, and the network is up and the watches are
        // not away.
        const bool lasting = !permanent && count >= 3 && !away && NetworkWatcher::isOnline() && !isOfflineError(e);
        m_notices.reportError(e, QStringLiteral("connect(_:)"), m_directory.account(id), permanent, lasting,
                              {{QStringLiteral("sign_ins_in_a_row"), count}});
        // Waiting means failed for now and to be tried again, so a permanent failure takes the
        // account out and a temporary one puts it in. A second temporary failure finds it there
        // already and sends no signal.
        const bool changed = permanent ? m_waitingAccounts.remove(id) : !m_waitingAccounts.contains(id);
        if (!permanent)
            m_waitingAccounts.insert(id);
        if (changed)
            emit m_signals.changed(StoreProperties::Property::waitingAccounts);
        // A permanent failure would meet the same answer again, so its pending retry is dropped.
        if (permanent)
            stopSignInRetry(id);
        else
            armSignInRetry(id, count);
    } catch (...) {
    }
}

// A failed account without a session needs a sign-in whatever the cause. With one still held, as
// after a failed reconnection, it does so only if the status still shows the text fail() recorded.
bool AccountSessions::needsSignIn(const QString &accountID) const
{
    const auto status = m_syncState.status().constFind(accountID);
    if (status == m_syncState.status().constEnd() || status->kind != AccountStatus::Kind::failed)
        return false;
    if (!m_directory.hasSession(accountID))
        return true;
    const auto said = m_failedSignIns.constFind(accountID);
    return said != m_failedSignIns.constEnd() && *said == status->message;
}

void AccountSessions::listedAgain(const QString &accountID)
{
    // Only the failure a sign-in left: a folder's own trouble on the status stands.
    const auto status = m_syncState.status().constFind(accountID);
    const auto said = m_failedSignIns.constFind(accountID);
    if (status == m_syncState.status().constEnd() || status->kind != AccountStatus::Kind::failed
        || said == m_failedSignIns.constEnd() || *said != status->message || !m_directory.hasSession(accountID))
        return;
    // Undoes by hand what fail() set, as connect() does not run here: the recorded text, the
    // status, the count, the retry and the waiting mark.
    m_failedSignIns.remove(accountID);
    qCInfo(lcMail).noquote() << "sign-in:" << priv(accountID) << "listed again; ready";
    m_syncState.setStatus(accountID, AccountStatus::ready());
    m_signInFailures.remove(accountID);
    stopSignInRetry(accountID);
    if (m_waitingAccounts.remove(accountID))
        emit m_signals.changed(StoreProperties::Property::waitingAccounts);
}

QCoro::Task<void> AccountSessions::adopt(std::shared_ptr<MailSession> session,
                                         std::optional<QList<RemoteFolder>> folders, QString accountID)
{
    // The old session is closed without waiting, so a slow close can't delay the new one. Adopting
    // the session already held must not close it.
    if (auto replaced = m_directory.session(accountID); replaced && replaced != session)
        closeInBackground(replaced);
    // The session goes in before the status turns ready and before the kept writes are replayed,
    // so whatever follows from either finds it in the directory.
    m_directory.putSession(accountID, session);
    m_failedSignIns.remove(accountID);
    m_syncState.setStatus(accountID, AccountStatus::ready());
    // No value means the list is not known yet and the kept folders stay; an empty list is a value
    // and is passed on.
    if (folders)
        m_folders.takeListedFolders(*folders, accountID);
    replayKeptWrites(accountID);
    co_return;
}

void AccountSessions::reachedAgain(const QString &accountID)
{
    // Kept writes are replayed only if this account has some, while the draft upload below is
    // started in any case.
    replayKeptWrites(accountID);
    const std::weak_ptr<AccountSessions *> alive = m_alive;
    m_background.keep(TaskHandle::spawn([alive](CancellationToken) -> QCoro::Task<void> {
        // The drafts outlive the sessions; the lock is let go before the wait.
        KeptDrafts *drafts = nullptr;
        if (const auto strong = alive.lock())
            drafts = &(*strong)->m_drafts;
        if (drafts)
            co_await drafts->upload();
    }));
}

void AccountSessions::replayKeptWrites(const QString &accountID)
{
    // The account only decides whether a replay starts. The retry itself gets no account and goes
    // to the kept writes as a whole.
    if (std::none_of(m_kept.writes().cbegin(), m_kept.writes().cend(),
                     [&](const auto &w) { return w->accountID == accountID; }))
        return;
    const std::weak_ptr<AccountSessions *> alive = m_alive;
    TaskHandle retry = TaskHandle::spawn([alive](CancellationToken) -> QCoro::Task<void> {
        // The kept writes outlive the sessions; the lock is let go before the wait.
        KeptWrites *kept = nullptr;
        if (const auto strong = alive.lock())
            kept = &(*strong)->m_kept;
        if (kept)
            co_await kept->retry(true);
    });
    m_background.keep(std::move(retry));
}

QCoro::Task<void> AccountSessions::resetAll()
{
    // Works on a copied list of shared pointers: the directory may change during the awaits, which
    // would break a loop over its own map or free a session in use.
    const QList<std::shared_ptr<MailSession>> sessions = m_directory.sessions().values();
    for (const std::shared_ptr<MailSession> &session : sessions) {
        if (const auto usage = session->usage())
            usage->count(QStringLiteral("fresh_sleep"));
        co_await session->reset();
    }
}

// Tries an account without installing anything: no status, directory or retry is changed, and the
// caller gets the open session with its folders. On failure the session is closed and the first
// error is thrown on.
QCoro::Task<AccountSessions::SignedIn> AccountSessions::signIn(MailAccount account, QString secret,
                                                               bool checksOutgoing)
{
    if (!service())
        throw MailServiceError::timedOut();
    const std::shared_ptr<ImapMailService> service = this->service();
    // A first sign-in may take longer than a routine reconnection.
    ImapMailService patient = *service;
    // The longer limit is set on a copy, so other connections keep theirs. A timeout of 20 seconds
    // becomes 60; one of 90 stays 90.
    patient.timeout = std::max<ImapMailService::Duration>(patient.timeout, std::chrono::seconds(60));
    const auto listingLimit = m_tuning.loadTimeout;
    const std::shared_ptr<MailSession> session = co_await patient.session(account, secret, false);
    QList<RemoteFolder> folders;
    std::exception_ptr failure;
    try {
        auto ask = [session]() { return session->folders(); };
        folders = co_await withMailTimeout(listingLimit, std::move(ask));
        // The outgoing check uses the shared service, with its usual timeout. It comes last, so an
        // outgoing refusal means the incoming sign-in and the listing had worked; iCloudRetry()
        // builds on that.
        if (checksOutgoing)
            co_await service->checkSignIn(account, secret);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing needs an await, which C++ does not allow inside a catch handler, so it waits until
    // here.
    if (failure) {
        co_await session->close();
        std::rethrow_exception(failure);
    }
    co_return SignedIn{account, session, folders};
}

QCoro::Task<std::optional<AccountSessions::SignedIn>>
AccountSessions::iCloudRetry(MailAccount account, QString secret, bool checksOutgoing, std::exception_ptr failure)
{
    const store::ICloudNames names = m_iCloud;
    // Only the account's host is lowered and trimmed, so the name it is compared with must be in
    // lower case.
    if (account.server.host.trimmed().toLower() != names.imapHost)
        co_return std::nullopt;
    const auto refused = serviceCase(failure);
    const bool incoming = refused == MailServiceError::Case::signInRefused;
    // Other failures, such as a timeout, say nothing about the username, so no other form is
    // tried.
    if (!incoming && refused != MailServiceError::Case::outgoingRefused)
        co_return std::nullopt;
    // Starts from the name that was refused: the outgoing server's own when it has one, otherwise
    // the incoming one.
    QString username = account.server.username;
    if (!incoming && account.outgoing)
        username = account.outgoing->username;
    const std::weak_ptr<AccountSessions *> alive = m_alive;
    for (const QString &form : usernameForms(username, names)) {
        MailAccount candidate = account;
        if (incoming)
            candidate.server.username = form;
        else if (candidate.outgoing)
            candidate.outgoing->username = form;
        std::optional<SignedIn> found;
        std::exception_ptr again;
        try {
            found = co_await signIn(candidate, secret, checksOutgoing);
        } catch (...) {
            again = std::current_exception();
        }
        if (found) {
            qCInfo(lcMail).noquote() << QStringLiteral("add account: iCloud took the %1 username in another form")
                                            .arg(incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing"));
            // The result carries the candidate account, so the caller receives the username that
            // worked along with the session.
            co_return found;
        }
        if (alive.expired())
            co_return std::nullopt;
        // Going from an incoming to an outgoing refusal shows that the new form was accepted for
        // incoming mail. Only then is the same form tried for both: if "ann" passes incoming and
        // is refused outgoing, "ann" is set on the outgoing server too.
        if (!incoming || serviceCase(again) != MailServiceError::Case::outgoingRefused)
            continue;
        MailAccount both = candidate;
        if (both.outgoing)
            both.outgoing->username = form;
        try {
            found = co_await signIn(both, secret, checksOutgoing);
        } catch (...) {
        }
        if (found) {
            qCInfo(lcMail) << "add account: iCloud took both usernames in another form";
            co_return found;
        }
        // The next round calls signIn(), which uses members, so the loop must end once the object
        // is gone.
        if (alive.expired())
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

int AccountSessions::requestBudget(const QString &accountID) const
{
    return requestBudget(m_directory.account(accountID));
}

int AccountSessions::requestBudget(const std::optional<MailAccount> &account)
{
    // An unknown account gets the same budget as the default providers.
    if (!account)
        return 200;
    switch (MailProvider::Value(MailProvider::of(*account))) {
    // For Gmail the way of signing in decides: 200 with a Google sign-in, 30 otherwise.
    case MailProvider::gmail: return account->signIn == MailAccount::SignIn::google ? 200 : 30;
    case MailProvider::yahoo:
    case MailProvider::aol: return 30;
    default: return 200;
    }
}

// Groups come in the order their provider first appears, and accounts keep their order within a
// group. Gmail A, Yahoo B, Gmail C gives Gmail with A and C, then Yahoo with B.
QList<QPair<MailProvider, QList<MailAccount>>> AccountSessions::accountsByProvider(const QList<MailAccount> &accounts)
{
    QList<QPair<MailProvider, QList<MailAccount>>> groups;
    for (const MailAccount &a : accounts) {
        const MailProvider provider = MailProvider::of(a);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == provider; });
        if (it == groups.end())
            groups.append({provider, {a}});
        else
            it->second.append(a);
    }
    return groups;
}

QStringList AccountSessions::loginNameAlternatives(const QString &address)
{
    // iCloud's older mail domains sign in under the current one too.
    static const QStringList olderICloudDomains = {QStringLiteral("me.com"), QStringLiteral("mac.com")};
    static const QString currentICloudDomain = QStringLiteral("icloud.com");
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
    if (at < 0)
        return {};
    const QString local = trimmed.left(at);
    const QString domain = trimmed.mid(at + 1).toLower();
    QStringList candidates{local};
    if (olderICloudDomains.contains(domain))
        candidates.append(local + QLatin1Char('@') + currentICloudDomain);
    QStringList out;
    // No check for repeats is needed: the local part ends before the first @, so it can't equal
    // the second candidate, which contains one.
    for (const QString &c : std::as_const(candidates))
        if (!c.isEmpty() && c.toLower() != trimmed.toLower())
            out.append(c);
    return out;
}

} // namespace qb
