#include "mail/store/MessageActions.h"

#include "core/AppLock.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/store/MailStore.h"
#include "mail/store/MessageMoves.h"

namespace qb {

namespace {

QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

void MessageActions::Facts::addAccount(const QString &accountID)
{
    if (account.isNull())
        account = accountID;
    else if (accountID != account)
        severalAccounts = true;
}

MessageActions::MessageActions(MailStore &store, const AppLock *lock) : m_store(store), m_lock(lock) {}

QString MessageActions::plainTitle(MessageAction action)
{
    switch (action) {
    case MessageAction::archive: return localized("Archive");
    case MessageAction::spam: return localized("Move to Spam");
    case MessageAction::delete_: return localized("Delete");
    case MessageAction::move: return localized("Move To");
    }
    return {};
}

bool MessageActions::allows(MessageAction action, const Facts &facts)
{
    if (facts.found <= 0 || facts.locked)
        return false;
    switch (action) {
    // Mail all in Archive has nowhere to go; unknown folders leave it to the accounts.
    case MessageAction::archive: return !facts.onlyIn(MailFolder::Role::archive) && facts.someArchive;
    case MessageAction::spam: return !facts.onlyIn(MailFolder::Role::spam) && facts.someSpam;
    case MessageAction::delete_: return true;
    // A folder belongs to one account.
    case MessageAction::move: return !facts.severalAccounts;
    }
    return false;
}

MessageActions::State MessageActions::judge(MessageAction action, const Facts &facts)
{
    State s;
    s.enabled = allows(action, facts);
    s.title = plainTitle(action);
    if (action == MessageAction::delete_) {
        if (facts.onlyIn(MailFolder::Role::trash))
            s.title = localized("Delete Permanently");
        s.asksFirst = s.enabled && facts.someForGood;
    }
    return s;
}

const MessageActions::AccountFacts &MessageActions::accountFacts(const QString &accountID) const
{
    auto it = m_accounts.constFind(accountID);
    if (it == m_accounts.constEnd()) {
        AccountFacts a;
        a.known = m_store.account(accountID).has_value();
        if (a.known) {
            a.archive = m_store.roleFolder(MailFolder::Role::archive, accountID).has_value();
            a.spam = m_store.roleFolder(MailFolder::Role::spam, accountID).has_value();
            a.trash = m_store.roleFolder(MailFolder::Role::trash, accountID).has_value();
        }
        it = m_accounts.insert(accountID, a);
    }
    return *it;
}

std::optional<MailFolder::Role> MessageActions::roleOf(const QString &folderID) const
{
    auto it = m_roles.constFind(folderID);
    if (it == m_roles.constEnd()) {
        const auto folder = m_store.folder(folderID);
        it = m_roles.insert(folderID, folder ? std::optional(folder->role) : std::nullopt);
    }
    return *it;
}

void MessageActions::add(Facts &facts, const MailMessage &message) const
{
    const AccountFacts &account = accountFacts(message.accountID());
    if (!account.known)
        return;
    ++facts.found;
    facts.addAccount(message.accountID());
    facts.someArchive = facts.someArchive || account.archive;
    facts.someSpam = facts.someSpam || account.spam;
    const auto role = roleOf(message->folderID);
    if (role)
        facts.roleBits |= Facts::bit(*role);
    facts.someForGood = facts.someForGood || !account.trash || role == MailFolder::Role::trash;
}

MessageActions::Facts MessageActions::factsOf(const QStringList &ids) const
{
    Facts facts;
    facts.locked = m_lock && m_lock->isLocked();
    for (const QString &id : ids)
        if (const auto m = m_store.message(id))
            add(facts, *m);
    return facts;
}

QCoro::Task<void> MessageActions::perform(MessageAction action, const QStringList &ids) const
{
    // Worked out now: the task may outlive this object.
    Facts facts;
    facts.locked = m_lock && m_lock->isLocked();
    QStringList held;
    for (const QString &id : ids)
        if (const auto m = m_store.message(id)) {
            const qint64 before = facts.found;
            add(facts, *m);
            if (facts.found > before)
                held.append(id);
        }
    if (held.isEmpty() || facts.locked)
        return nothing();
    MessageMoves &moves = m_store.moves();
    switch (action) {
    case MessageAction::archive: return moves.archive(std::move(held));
    case MessageAction::spam: return moves.moveToSpam(std::move(held));
    case MessageAction::delete_: return moves.deleteMessages(std::move(held));
    case MessageAction::move: break;
    }
    return nothing();
}

} // namespace qb
