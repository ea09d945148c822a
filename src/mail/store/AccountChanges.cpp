// Adding accounts (with the iCloud username forms tried), signing them in again,
// editing, ordering, pausing, taking them from sync, handing them to a phone
// and removing them with everything the store holds for them.

#include "mail/store/AccountChanges.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/ConnectionLinks.h"
#include "mail/store/StoreSignals.h"

#include "mail/store/BackgroundTasks.h"

#include "mail/settings/StorePreferences.h"
#include "mail/database/MailCache.h"
#include "mail/model/Localized.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailSession.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/KeptDrafts.h"
#include "mail/store/KeptWrites.h"
#include "mail/store/ListingAsks.h"
#include "mail/store/ListState.h"
#include "mail/store/MailNotifier.h"
#include "mail/store/Notices.h"
#include "mail/store/SentCopies.h"
#include "mail/store/ServerCounts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreGround.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/Workspaces.h"
#include "platform/base/Async.h"
#include "platform/base/Logging.h"
#include "platform/keychain/SecretStore.h"

#include <algorithm>

namespace qb {

namespace {

// Covers just the settings whose change calls for a new connection. Address and kind are not
// compared here; signing in again checks those two itself.
bool sameConnection(const MailAccount &a, const MailAccount &b)
{
    return a.server == b.server && a.outgoing == b.outgoing && a.signIn == b.signIn;
}

// How long a removal waits for what is kept here to reach the server.
constexpr std::chrono::seconds sendingKeptFirst{20};

// "1 draft", "3 drafts".
QString counted(qsizetype n, const char *one, const char *many)
{
    // The singular text already contains its number, so only the plural text gets one filled in.
    return n == 1 ? localized(one) : localized(many, {QString::number(n)});
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList &parts)
{
    // An empty list gives an empty string. With three parts, "1 draft", "2 changes" and "3
    // copies", the first two are joined by the comma and the last by "and": "1 draft, 2 changes
    // and 3 copies".
    if (parts.size() <= 1)
        return parts.value(0);
    return localized("%@ and %@", {parts.mid(0, parts.size() - 1).join(localized(", ")), parts.last()});
}

} // namespace

// m_alive is a token that lives as long as this object. The coroutines hold weak pointers to it
// and look at them after a wait, before they touch a member again, because the object may be gone
// by then.
AccountChanges::AccountChanges(AccountLists &accounts, AddedAccounts &added, StoreSignals &storeSignals,
                               const StoreGround &ground, AccountPeers peers, AccountLocalWork local,
                               AccountServices services)
    : m_accounts(accounts), m_added(added), m_signals(storeSignals), m_ground(ground), m_sessions(peers.sessions), m_watches(peers.watches),
      m_list(peers.list), m_secrets(std::move(services.secrets)),
      m_cache(services.cache), m_notifier(services.notifier), m_workspaces(peers.workspaces), m_reloads(peers.reloads),
      m_counts(peers.counts), m_drafts(local.drafts), m_writes(local.writes), m_sentCopies(local.sentCopies),
      m_alive(std::make_shared<AccountChanges *>(this))
{
}

AccountChanges::~AccountChanges() = default;

// Changes the list in memory first, then writes to the preferences what the directory now holds.
// Without preferences the change lasts only in memory.
void AccountChanges::keepAccounts(QList<MailAccount> accounts)
{
    m_accounts.setAccounts(std::move(accounts));
    if (StorePreferences *prefs = m_ground.directory.preferences())
        prefs->setMailAccounts(m_ground.directory.accounts());
}

// Signs in first, keeps the password next and only then lists the account, so a failure in either
// step leaves no account behind. The first load of its mail runs in the background after this
// returns. Throws when the address is already there, the sign-in fails or the password cannot be
// kept.
QCoro::Task<void> AccountChanges::addAccount(MailAccount account, QString password, bool checksOutgoing)
{
    // Addresses are compared without regard to case, and before any connection is made.
    for (const MailAccount &a : m_ground.directory.accounts())
        if (a.address.compare(account.address, Qt::CaseInsensitive) == 0)
            throw AccountAlreadyAdded(a.address, a.displayName());
    const std::weak_ptr<AccountChanges *> alive = m_alive;
    std::optional<AccountSessions::SignedIn> done;
    std::exception_ptr failure;
    try {
        done = co_await m_sessions.signIn(account, password, checksOutgoing);
    } catch (...) {
        // The exception is carried out of the handler because co_await is not allowed inside a
        // catch block, and the retry below has to wait.
        failure = std::current_exception();
    }
    if (alive.expired()) {
        // A sign-in that succeeded after this object went away has left an open session that
        // nobody else will close.
        if (done)
            AccountSessions::closeLater(done->session);
        co_return;
    }
    if (failure) {
        // The retry receives the first failure. When it returns nothing, that first failure is the
        // one reported and thrown to the caller.
        std::optional<AccountSessions::SignedIn> retried = co_await m_sessions.iCloudRetry(account, password, checksOutgoing, failure);
        if (alive.expired()) {
            if (retried)
                AccountSessions::closeLater(retried->session);
            co_return;
        }
        done = retried;
        if (!done) {
            try {
                // Thrown again only to get at it as a std::exception for the notice. Any other
                // type gets no notice, but the rethrow after this block still passes it on.
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                m_ground.notices.reportError(e, QStringLiteral("addAccount(_:password:checksOutgoing:)"), account, true,
                                      false);
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
    }
    // From here on the account is the one the sign-in returned, not the one passed in, since a
    // retry may have succeeded with other details.
    const MailAccount kept = done->account;
    if (m_secrets) {
        // The local shared pointer keeps the secret store alive through the wait, even if this
        // object is destroyed meanwhile.
        std::shared_ptr<SecretStore> secrets = m_secrets;
        std::exception_ptr notKept;
        try {
            co_await secrets->write(password, SecretStore::accountPasswordName(kept.id));
        } catch (...) {
            notKept = std::current_exception();
        }
        // An account whose secret was not kept could not sign in again: nothing of it stays.
        if (notKept || alive.expired()) {
            AccountSessions::closeLater(done->session);
            if (notKept)
                std::rethrow_exception(notKept);
            co_return;
        }
    }
    // Read only now, after the waits, so that accounts added or changed during the sign-in are not
    // overwritten by an older list.
    QList<MailAccount> list = m_ground.directory.accounts();
    list.append(kept);
    keepAccounts(std::move(list));
    // Stays empty when workspaces are not in use or none is active; the account is then placed
    // without a workspace id.
    std::optional<QString> workspaceID;
    if (StorePreferences *prefs = m_ground.directory.preferences(); prefs && prefs->usesWorkspaces())
        if (const auto active = prefs->activeWorkspace())
            workspaceID = active->id;
    m_workspaces.placeNewAccounts({kept}, workspaceID);
    std::optional<QList<RemoteFolder>> folders = done->folders;
    co_await m_sessions.adopt(done->session, folders, kept.id);
    if (alive.expired())
        co_return;
    m_addedAccount = kept.id;
    emit m_signals.changed(StoreProperties::Property::addedAccount);
    // The inbox can be looked up only after the session's folders were adopted. The notice is for
    // a server that listed no folders at all; with folders but no inbox, the selection simply
    // stays as it is.
    if (const auto inbox = m_ground.directory.inbox(kept.id)) {
        m_list.selectMailbox(Mailbox::folder(inbox->id()));
    } else if (done->folders.isEmpty()) {
        Notice notice;
        notice.text = localized("Signed in to %@, but its server listed no folders.",
                                "Signed in to %@, but its server listed no folders.",
                                "The placeholder is the account's name.", {kept.name});
        notice.kind = Notice::Kind::failed;
        notice.duration = 6;
        m_ground.notices.setNotice(notice);
    }
    // Runs as its own task so that the caller does not wait for the first load. The task has its
    // own copy of the account and looks at the token before using this object.
    m_ground.background.keep(TaskHandle::spawn([this, alive, kept](CancellationToken) -> QCoro::Task<void> {
        if (!alive.expired())
            co_await startNewAccount(kept);
    }));
}

// Loads the inbox first so that the new account shows mail early, and only then asks for
// permission to notify. The connection details are filled in last.
QCoro::Task<void> AccountChanges::startNewAccount(MailAccount account)
{
    const std::weak_ptr<AccountChanges *> alive = m_alive;
    const QString id = account.id;
    if (const auto inbox = m_ground.directory.inbox(id)) {
        co_await m_reloads.reload(inbox->id(), false, true);
        if (alive.expired())
            co_return;
    }
    // Counting gets its own task so that the steps below do not wait for it.
    m_ground.background.keep(TaskHandle::spawn([this, alive, id](CancellationToken) -> QCoro::Task<void> {
        if (!alive.expired())
            co_await m_counts.refreshInboxCounts(id);
    }));
    if (MailNotifier *notifier = m_notifier) {
        co_await notifier->requestPermission();
        if (alive.expired())
            co_return;
    }
    co_await m_added.fillInConnection(id);
}

// Works in three ways: with a new password it signs in with that; without one, and with nothing
// changed about the connection, it only stores the edit; otherwise it signs in with the stored
// password. An account that is no longer listed is left alone.
QCoro::Task<void> AccountChanges::signInAgain(MailAccount edited, std::optional<QString> password, bool checksOutgoing)
{
    const QString id = edited.id;
    const auto stored = m_ground.directory.account(id);
    if (!stored)
        co_return;
    MailAccount keep = edited;
    // These three always come from the stored account, so whatever the edited copy holds for them
    // is ignored and cannot overwrite newer values.
    keep.aliasSignatures = stored->aliasSignatures;
    keep.moreSignatures = stored->moreSignatures;
    keep.aliasOutgoing = stored->aliasOutgoing;
    // Reads the list anew at each call, because it may run after long waits during which other
    // accounts changed.
    const auto replace = [this, id](const MailAccount &account) {
        QList<MailAccount> list = m_ground.directory.accounts();
        for (MailAccount &a : list)
            if (a.id == id)
                a = account;
        keepAccounts(std::move(list));
    };
    const std::weak_ptr<AccountChanges *> alive = m_alive;
    QString secret;
    if (password) {
        // A password given by the caller forces a full sign-in, even when no setting differs.
        secret = *password;
    } else if (m_sessions.has(id) && keep.address == stored->address && keep.kind == stored->kind
               && sameConnection(keep, *stored)) {
        // The running session still fits, for instance when only the account's name was edited, so
        // no server is asked.
        replace(keep);
        co_return;
    } else if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        // A missing secret becomes an empty password and the sign-in is still tried; its failure
        // then reaches the caller.
        secret = (co_await secrets->read(SecretStore::accountPasswordName(id))).value_or(QString());
        if (alive.expired() || !m_ground.directory.account(id))
            co_return;
    }
    // Throws on failure before anything is stored, so the old settings and the old secret stay in
    // place.
    AccountSessions::SignedIn done = co_await m_sessions.signIn(keep, secret, checksOutgoing);
    // The account may have been removed while it signed in: then nothing of it comes back.
    if (alive.expired() || !m_ground.directory.account(id)) {
        AccountSessions::closeLater(done.session);
        co_return;
    }
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        const QString name = SecretStore::accountPasswordName(id);
        co_await secrets->write(secret, name);
        if (alive.expired() || !m_ground.directory.account(id)) {
            // Removed while the secret was written: take the secret away again.
            co_await secrets->remove(name);
            AccountSessions::closeLater(done.session);
            co_return;
        }
    }
    // The edit is stored only after both the sign-in and the write of the secret have succeeded.
    replace(keep);
    std::optional<QList<RemoteFolder>> folders = done.folders;
    co_await m_sessions.adopt(done.session, folders, id);
    if (alive.expired())
        co_return;
    // A set, because the inbox may also be among the shown folders and should be reloaded only
    // once.
    QSet<QString> gathered;
    if (const auto inbox = m_ground.directory.inbox(id))
        gathered.insert(inbox->id());
    for (const QString &folderID : m_list.shownFolders())
        if (const auto f = m_ground.directory.folder(folderID); f && f->accountID() == id)
            gathered.insert(folderID);
    m_ground.background.keep(TaskHandle::spawn([this, alive, id, gathered](CancellationToken) -> QCoro::Task<void> {
        for (const QString &folderID : gathered) {
            if (alive.expired())
                co_return;
            co_await m_reloads.reload(folderID, false, true);
        }
        if (alive.expired())
            co_return;
        // Started apart from this task, so that watching the inbox begins without waiting for the
        // counts.
        m_ground.background.keep(TaskHandle::spawn([this, alive, id](CancellationToken) -> QCoro::Task<void> {
            if (!alive.expired())
                co_await m_counts.refreshInboxCounts(id);
        }));
        co_await m_watches.watchInbox(id);
    }));
}

// Copies only names, signatures and sender addresses, none of which needs a new sign-in. Server
// settings in the given account are ignored, and an unknown id writes nothing.
void AccountChanges::updateAccount(const MailAccount &given)
{
    QList<MailAccount> list = m_ground.directory.accounts();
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

// Moves the account to just before the other one, or to the end when none is given or the given
// one is not listed. In A, B, C, moving C before A gives C, A, B.
void AccountChanges::moveAccount(const QString &id, const std::optional<QString> &before)
{
    QList<MailAccount> list = m_ground.directory.accounts();
    const auto at = std::find_if(list.begin(), list.end(), [&](const MailAccount &a) { return a.id == id; });
    if (at == list.end() || (before && *before == id))
        return;
    // Copied before the erase, which makes the iterator invalid.
    const MailAccount moving = *at;
    list.erase(at);
    // The target is searched for after the erase, so its index already fits the shortened list and
    // needs no correction.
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

// Swaps two accounts and leaves those between them in place: an offset of 2 on A turns A, B, C
// into C, B, A. A target beyond either end changes nothing.
void AccountChanges::shiftAccount(const QString &id, int offset)
{
    QList<MailAccount> list = m_ground.directory.accounts();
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

// Sorts by position in the given ids, with unlisted accounts last in their present order. For
// accounts A, B, C and ids C, A the keys are 1, 1 + 2 = 3 and 0, which gives C, A, B.
void AccountChanges::setAccountOrder(const QStringList &ids)
{
    const QList<MailAccount> &accounts = m_ground.directory.accounts();
    QHash<QString, qsizetype> position;
    // When an id is given twice, its first position counts. Ids that belong to no account do no
    // harm, as they are never looked up.
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (!position.contains(ids[i]))
            position.insert(ids[i], i);
    QList<QPair<qsizetype, MailAccount>> keyed;
    // Adding the number of ids puts each unlisted account behind the highest listed position,
    // which is one less than that number.
    for (qsizetype i = 0; i < accounts.size(); ++i)
        keyed.append({position.value(accounts[i].id, i + ids.size()), accounts[i]});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MailAccount> sorted;
    bool same = true;
    for (qsizetype i = 0; i < keyed.size(); ++i) {
        sorted.append(keyed[i].second);
        same = same && keyed[i].second.id == accounts[i].id;
    }
    // An unchanged order is not written, which spares the preferences a needless save.
    if (!same)
        keepAccounts(std::move(sorted));
}

// The preference decides whether there is anything to do, so a repeated call with the same state
// has no effect. Resuming connects the account again; pausing stops its watch, moves the view away
// from it and closes its session.
QCoro::Task<void> AccountChanges::setAccountPaused(QString accountID, bool paused)
{
    StorePreferences *prefs = m_ground.directory.preferences();
    if (!prefs)
        co_return;
    QStringList list = prefs->pausedAccounts();
    if (list.contains(accountID) == paused)
        co_return;
    if (!paused) {
        // Cleared before connecting, so that the account no longer counts as paused while its
        // connection comes up.
        list.removeAll(accountID);
        prefs->setPausedAccounts(list);
        if (const auto resumed = m_ground.directory.account(accountID))
            co_await m_sessions.connect(*resumed);
        co_return;
    }
    list.append(accountID);
    prefs->setPausedAccounts(list);
    m_watches.stopWatching(accountID);
    leavePausedAccount(accountID);
    // The session is taken out before the wait for its close, and the status is cleared in
    // between, so neither has to wait for the server.
    const std::shared_ptr<MailSession> session = m_sessions.take(accountID);
    m_ground.state.setStatus(accountID, std::nullopt);
    if (session)
        co_await session->close();
}

// Replaces the whole stored account with the synced one, but connects again only when the
// connection settings differ. An unknown or identical account is ignored, so a sync that brings
// nothing new causes no write.
QCoro::Task<void> AccountChanges::applySyncedAccount(MailAccount synced)
{
    const auto stored = m_ground.directory.account(synced.id);
    if (!stored || *stored == synced)
        co_return;
    QList<MailAccount> list = m_ground.directory.accounts();
    for (MailAccount &a : list)
        if (a.id == synced.id)
            a = synced;
    keepAccounts(std::move(list));
    if (sameConnection(*stored, synced))
        co_return;
    if (const auto again = m_ground.directory.account(synced.id))
        co_await m_sessions.connect(*again);
}

// Stores a changed password and then connects only an account whose last status is a failure. An
// empty password is ignored and does not erase the stored one.
QCoro::Task<void> AccountChanges::savePassword(QString secret, QString accountID)
{
    if (secret.isEmpty())
        co_return;
    const std::weak_ptr<AccountChanges *> alive = m_alive;
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        const QString name = SecretStore::accountPasswordName(accountID);
        const std::optional<QString> stored = co_await secrets->read(name);
        // An equal secret ends the call here, without a new attempt even for a failed account. A
        // missing one never equals the given secret, which is not empty at this point.
        if (stored == secret)
            co_return;
        // An account removed meanwhile gets no secret back.
        if (alive.expired() || !m_ground.directory.account(accountID))
            co_return;
        co_await secrets->write(secret, name);
        if (alive.expired())
            co_return;
    }
    const QHash<QString, AccountStatus> &status = m_ground.state.status();
    const auto s = status.constFind(accountID);
    // An account without a status, or with any other than failed, keeps the connection it has.
    if (s == status.constEnd() || s->kind != AccountStatus::Kind::failed)
        co_return;
    if (const auto found = m_ground.directory.account(accountID))
        co_await m_sessions.connect(*found);
}

// Takes only items that carry a secret and whose id and address are new, and returns the accounts
// that were really added. Secrets are written first, so that a connection started afterwards can
// find them.
QCoro::Task<QList<MailAccount>> AccountChanges::addSyncedAccount(QList<store::TransferItem> items)
{
    QSet<QString> addresses, ids;
    for (const MailAccount &a : m_ground.directory.accounts()) {
        addresses.insert(a.address.toLower());
        ids.insert(a.id);
    }
    QList<store::TransferItem> taken;
    for (const store::TransferItem &item : std::as_const(items)) {
        const QString address = item.account.address.toLower();
        if (item.secret.isEmpty() || addresses.contains(address) || ids.contains(item.account.id))
            continue;
        // The sets grow with each item taken, so of two items whose addresses differ only in case
        // the first wins.
        addresses.insert(address);
        ids.insert(item.account.id);
        taken.append(item);
    }
    QList<MailAccount> added;
    if (taken.isEmpty())
        co_return added;
    const std::weak_ptr<AccountChanges *> alive = m_alive;
    if (m_secrets) {
        std::shared_ptr<SecretStore> secrets = m_secrets;
        for (const store::TransferItem &item : std::as_const(taken))
            co_await secrets->write(item.secret, SecretStore::accountPasswordName(item.account.id));
        if (alive.expired())
            co_return added;
    }
    // Read again after the writes, since the first check was made before those waits.
    QList<MailAccount> list = m_ground.directory.accounts();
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
    // While sessions have not started yet, the accounts are only listed and nothing connects here.
    if (m_sessions.hasStarted() && !added.isEmpty()) {
        // One task per account, so that a slow server does not hold up the others.
        for (const MailAccount &a : std::as_const(added))
            m_ground.background.keep(TaskHandle::spawn([this, alive, a](CancellationToken) -> QCoro::Task<void> {
                if (!alive.expired())
                    co_await m_sessions.connect(a);
            }));
        // Asked once for the whole batch, not once per account.
        if (m_notifier)
            m_ground.background.keep(TaskHandle::spawn([this, alive](CancellationToken) -> QCoro::Task<void> {
                if (alive.expired())
                    co_return;
                if (MailNotifier *notifier = m_notifier)
                    co_await notifier->requestPermission();
            }));
    }
    co_return added;
}

// Pairs each account with its stored secret for handing over. Accounts with a Google sign-in and
// those without a usable secret are left out, so the result may be shorter than the account list;
// without a secret store it is empty.
QCoro::Task<QList<store::TransferItem>> AccountChanges::transferItems()
{
    QList<store::TransferItem> items;
    if (!m_secrets)
        co_return items;
    std::shared_ptr<SecretStore> secrets = m_secrets;
    // A copy, because the store's list may change during the waits inside the loop.
    const QList<MailAccount> accounts = m_ground.directory.accounts();
    for (const MailAccount &a : accounts) {
        if (a.signIn == MailAccount::SignIn::google)
            continue;
        const std::optional<QString> secret = co_await secrets->read(SecretStore::accountPasswordName(a.id));
        if (secret && !secret->isEmpty())
            items.append({a, *secret});
    }
    co_return items;
}

// Takes the view off an account that is being paused: first the scope, then the selected mailbox,
// then the selected messages. A provider scope stays, as it does not stand for this one account.
void AccountChanges::leavePausedAccount(const QString &accountID)
{
    if (m_list.accountScope() && m_list.accountScope()->kind != store::AccountScope::Kind::provider
        && m_list.accountScope()->accountID == accountID)
        m_list.setAccountScope(std::nullopt);
    if (m_list.selectedMailbox().kind() == Mailbox::Kind::folder)
        if (const MailFolder *f = m_ground.directory.folderIndex().byID(m_list.selectedMailbox().id());
            f && f->accountID() == accountID) {
            // Only the mailbox changes here; the selection is pruned next.
            m_list.setSelectedMailbox(Mailbox::allInboxes());
        }
    // The answer is false only for a known message of this account. An id the store does not know
    // gets true, as it cannot be tied to the account.
    m_list.pruneSelection([&](const QString &id) {
        const MailMessage *m = m_ground.messages.find(id);
        return !m || m->accountID() != accountID;
    });
}

AccountChanges::KeptOnlyHere AccountChanges::keptOnlyHere(const QString &accountID) const
{
    KeptOnlyHere kept;
    for (const KeptDraft &d : m_drafts.drafts())
        kept.drafts += d.draft.accountID == accountID ? 1 : 0;
    for (const auto &w : m_writes.writes())
        kept.changes += w->accountID == accountID ? 1 : 0;
    for (const UnfiledCopy &c : m_sentCopies.copies())
        kept.sentCopies += c.accountID == accountID ? 1 : 0;
    return kept;
}

// Words the warning by what the removal will do: nothing is kept here, something is kept but there
// is no session to send it, or it will be sent first. The test for a session is the same one the
// removal makes.
QString AccountChanges::removalMessage(const QString &accountID) const
{
    const QString forgets = localized("Quillbox forgets this account and its password on this computer.");
    const KeptOnlyHere kept = keptOnlyHere(accountID);
    if (kept.isEmpty())
        return forgets + QLatin1Char(' ') + localized("Your mail stays on the server.");
    QStringList parts;
    if (kept.drafts > 0)
        parts.append(counted(kept.drafts, "1 draft", "%@ drafts"));
    if (kept.changes > 0)
        parts.append(counted(kept.changes, "1 change", "%@ changes"));
    if (kept.sentCopies > 0)
        parts.append(counted(kept.sentCopies, "1 copy of a sent message", "%@ copies of sent messages"));
    const QString what = listed(parts);
    if (!m_ground.directory.session(accountID))
        return forgets + QLatin1Char(' ')
            + localized("Your mail stays on the server, but %@ kept only on this computer will be lost.", {what});
    return forgets + QLatin1Char(' ')
        + localized("Your mail stays on the server. First Quillbox sends it %@ kept only on this computer; whatever "
                    "doesn't get there will be lost.",
                    {what});
}

void AccountChanges::dropKept(const QString &accountID)
{
    // The ids are gathered before anything is forgotten, because forgetting changes the list being
    // walked. The other kinds below follow the same pattern.
    QList<QUuid> drafts;
    for (const KeptDraft &d : m_drafts.drafts())
        if (d.draft.accountID == accountID)
            drafts.append(d.id);
    for (const QUuid &id : std::as_const(drafts))
        m_drafts.forget(id);
    QList<LeftDraft> left;
    for (const LeftDraft &l : m_drafts.left())
        if (l.accountID == accountID)
            left.append(l);
    for (const LeftDraft &l : std::as_const(left))
        m_drafts.settleLeft(l);
    QList<std::shared_ptr<store::KeptWrite>> writes;
    for (const auto &w : m_writes.writes())
        if (w->accountID == accountID)
            writes.append(w);
    for (const auto &w : std::as_const(writes))
        m_writes.drop(w, false);
    QList<QUuid> copies;
    for (const UnfiledCopy &c : m_sentCopies.copies())
        if (c.accountID == accountID)
            copies.append(c.id);
    for (const QUuid &id : std::as_const(copies))
        m_sentCopies.settle(id, true);
    const qsizetype lost = drafts.size() + writes.size() + copies.size();
    if (lost > 0)
        qCInfo(lcMail).noquote() << QStringLiteral("accounts: a removed account's %1 item(s) kept on this computer were let go")
                                        .arg(lost);
}

// The order matters: what is kept here is sent while the session still exists, then the account
// leaves the lists, preferences and cache, then its secrets go, and the session is closed last.
QCoro::Task<void> AccountChanges::removeAccount(QString accountID)
{
    const std::weak_ptr<AccountChanges *> alive = m_alive;
    // What only this computer holds goes to the server first, while it can.
    if (!keptOnlyHere(accountID).isEmpty() && m_ground.directory.session(accountID)) {
        // Takes pointers to the three helpers and the token instead of this object, and looks at
        // the token between the steps, since the object may vanish during an upload.
        auto sendUp = [alive, drafts = &m_drafts, writes = &m_writes, copies = &m_sentCopies]() -> QCoro::Task<void> {
            // An upload already under way is waited for: it may not hold them all.
            co_await drafts->upload(true);
            if (alive.expired())
                co_return;
            co_await writes->retry(true);
            if (alive.expired())
                co_return;
            co_await copies->finish();
        };
        try {
            // The 20 seconds cover all three steps together. A timeout or an error is only logged,
            // so an unreachable server cannot stop the removal.
            co_await withTimeout(QStringLiteral("removeAccount(_:)"), sendingKeptFirst, std::move(sendUp));
        } catch (const std::exception &e) {
            qCInfo(lcMail).noquote() << QStringLiteral("accounts: what was kept here did not all reach the server: %1")
                                            .arg(describeMailError(e));
        }
        if (alive.expired())
            co_return;
    }
    m_watches.stopWatching(accountID);
    const std::shared_ptr<MailSession> session = m_sessions.take(accountID);
    // The account and its folder ids are read before the lists forget them; the marks and the
    // alias secrets below are found through these copies.
    const auto removed = m_ground.directory.account(accountID);
    QSet<QString> folderIDs;
    for (const MailFolder &f : m_ground.directory.accountFolders(accountID))
        folderIDs.insert(f.id());

    QList<MailAccount> accounts = m_ground.directory.accounts();
    accounts.removeIf([&](const MailAccount &a) { return a.id == accountID; });
    // Sets the list directly, without the usual helper, so that the folders are forgotten before
    // the preferences are written.
    m_accounts.setAccounts(std::move(accounts));
    m_accounts.forgetAccount(accountID, folderIDs);
    if (StorePreferences *prefs = m_ground.directory.preferences()) {
        prefs->setMailAccounts(m_ground.directory.accounts());
        prefs->updateNewMailMarks([&](StorePreferences::NewMailMarks &marks) {
            for (const QString &folderID : std::as_const(folderIDs))
                marks.erase(folderID);
        });
    }
    if (m_cache)
        m_cache->removeAccount(accountID);

    if (m_secrets) {
        // The account's own secret and those of its aliases' outgoing servers.
        QStringList names = {SecretStore::accountPasswordName(accountID)};
        if (removed) {
            if (removed->aliasOutgoing)
                for (const auto &[alias, server] : *removed->aliasOutgoing)
                    names.append(SecretStore::aliasSMTPPasswordName(accountID, alias));
            // A sender address may have a secret without an entry in the alias servers, so both
            // sources are gone through and names already listed are skipped.
            for (const MailAddress &a : removed->sendAs.value_or(QList<MailAddress>()))
                if (!names.contains(SecretStore::aliasSMTPPasswordName(accountID, a.email)))
                    names.append(SecretStore::aliasSMTPPasswordName(accountID, a.email));
        }
        std::shared_ptr<SecretStore> secrets = m_secrets;
        for (const QString &name : std::as_const(names))
            co_await secrets->remove(name);
    }
    // What could not go leaves with the account: no row stays behind under its id.
    dropKept(accountID);
    if (session)
        co_await session->close();
}

QCoro::Task<std::optional<QString>> AccountChanges::aliasPassword(QString address, QString accountID)
{
    if (!m_secrets)
        co_return std::nullopt;
    auto secret = co_await m_secrets->read(SecretStore::aliasSMTPPasswordName(accountID, address));
    co_return secret;
}

// Sets the alias's own outgoing server, or removes it together with its password when no server is
// given. The account is stored before the password is touched, and an unknown account changes
// nothing.
QCoro::Task<void> AccountChanges::saveAliasOutgoing(std::optional<MailAccount::Server> server,
                                                    std::optional<QString> password, QString address,
                                                    QString accountID)
{
    const QList<MailAccount> &current = m_ground.directory.accounts();
    const auto at = std::find_if(current.cbegin(), current.cend(),
                                 [&](const MailAccount &a) { return a.id == accountID; });
    if (at == current.cend())
        co_return;
    // Kept as an index because the iterator belongs to the store's list, while the edit is made on
    // a copy with the same order.
    const qsizetype index = at - current.cbegin();
    QList<MailAccount> accounts = current;
    MailAccount &account = accounts[index];
    std::map<QString, MailAccount::Server> aliases = account.aliasOutgoing.value_or(std::map<QString, MailAccount::Server>());
    // Lower case, so that one address written in two ways has a single entry.
    const QString key = address.toLower();
    if (server)
        aliases[key] = *server;
    else
        aliases.erase(key);
    // Once the last alias is removed the field becomes unset again, not an empty map.
    account.aliasOutgoing = aliases.empty() ? std::nullopt : std::make_optional(aliases);
    keepAccounts(accounts);
    if (!m_secrets)
        co_return;
    const QString name = SecretStore::aliasSMTPPasswordName(accountID, address);
    std::shared_ptr<SecretStore> secrets = m_secrets;
    if (server) {
        // A server saved without a password, or with an empty one, leaves the stored password as
        // it was.
        if (password && !password->isEmpty())
            co_await secrets->write(*password, name);
    } else {
        co_await secrets->remove(name);
    }
}

} // namespace qb
