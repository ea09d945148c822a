/*
 * Gathers facts about a set of message ids in one walk, turns them into titles and enabled states,
 * and hands the chosen work to the store's parts. The static rules read a Facts value and nothing
 * else, so a caller that filled its own Tally gets the same answers as one that passes ids. The
 * performing methods do their lookup before they return a task, and answer a refused request with
 * an empty one. A Held result lets a later perform skip the lookup while the store's change count
 * still matches.
 */
#include "mail/store/MessageActions.h"

#include "core/AppLock.h"
#include "mail/model/Localized.h"
#include "mail/model/MailMessage.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/ReadState.h"
#include "mail/store/Snoozes.h"

namespace qb {

namespace {

QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

// The first id sticks, and no later call clears the flag: for A, A, B the account stays A and
// severalAccounts turns true at the third call.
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
    case MessageAction::archive:
        // Messages kept in place block archiving only when there are no others: with found 3 and
        // keptInPlace 2 one can still go, so the action is allowed; with 3 of 3 it is not.
        return !facts.onlyIn(MailFolder::Role::archive) && facts.someArchive && facts.keptInPlace < facts.found;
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
        // One message in Trash is enough for someForGood, so a mix of Inbox and Trash keeps the
        // plain title yet still asks.
        s.asksFirst = s.enabled && facts.someForGood;
    }
    return s;
}

MessageActions::MarkState MessageActions::judge(MessageMark mark, const Facts &facts)
{
    MarkState s;
    s.enabled = facts.found > 0 && !facts.locked;
    // A mixed set goes towards setting the mark: one unread among three gives Mark as Read, and
    // Mark as Unread comes up once none is unread. For a pin, offersPin must be filled beforehand;
    // left at false it reads as Unpin.
    switch (mark) {
    case MessageMark::read:
        s.sets = facts.anyUnread;
        s.title = s.sets ? localized("Mark as Read") : localized("Mark as Unread");
        break;
    case MessageMark::star:
        s.sets = facts.someUnstarred;
        s.title = s.sets ? localized("Star") : localized("Remove Star");
        break;
    case MessageMark::pin:
        s.sets = facts.offersPin;
        s.title = s.sets ? localized("Pin") : localized("Unpin");
        break;
    }
    return s;
}

MessageActions::Tally::Tally(const MessageActions &actions) : m_actions(actions)
{
    m_facts.locked = actions.isLocked();
}

const MessageActions::Tally::AccountFacts &MessageActions::Tally::accountFacts(const QString &accountID)
{
    // The reference returned points into m_accounts and holds until the next insert there. add can
    // call roleOf while using it, because that grows the other hash. Unknown accounts are stored
    // too, with known false, so they aren't asked for again.
    auto it = m_accounts.constFind(accountID);
    if (it == m_accounts.constEnd()) {
        MailStore &store = m_actions.m_store;
        AccountFacts a;
        const auto account = store.directory().account(accountID);
        a.known = account.has_value();
        if (a.known) {
            a.kind = account->kind;
            a.archive = store.directory().roleFolder(MailFolder::Role::archive, accountID).has_value();
            a.spam = store.directory().roleFolder(MailFolder::Role::spam, accountID).has_value();
            a.trash = store.directory().roleFolder(MailFolder::Role::trash, accountID).has_value();
        }
        it = m_accounts.insert(accountID, a);
    }
    return *it;
}

std::optional<MailFolder::Role> MessageActions::Tally::roleOf(const QString &folderID)
{
    auto it = m_roles.constFind(folderID);
    // Finding no entry means the folder wasn't asked about yet; one asked about and not found is
    // kept as an empty optional.
    if (it == m_roles.constEnd()) {
        const auto folder = m_actions.m_store.directory().folder(folderID);
        it = m_roles.insert(folderID, folder ? std::optional(folder->role) : std::nullopt);
    }
    return *it;
}

void MessageActions::Tally::add(const MailMessage &message)
{
    const AccountFacts &account = accountFacts(message.accountID());
    // Leaving before found is raised is how held learns that the message doesn't count.
    if (!account.known)
        return;
    Facts &facts = m_facts;
    ++facts.found;
    facts.addAccount(message.accountID());
    facts.someArchive = facts.someArchive || account.archive;
    facts.someSpam = facts.someSpam || account.spam;
    const auto role = roleOf(message->folderID);
    if (role) {
        facts.roleBits |= Facts::bit(*role);
        if (GmailLabels::keepsInPlace(account.kind, *role))
            ++facts.keptInPlace;
    }
    // An empty role compares unequal to trash, so a message in an unknown folder counts here only
    // if its account has no Trash.
    facts.someForGood = facts.someForGood || !account.trash || role == MailFolder::Role::trash;
    facts.anyUnread = facts.anyUnread || message->isUnread;
    facts.someUnstarred = facts.someUnstarred || !message->isFlagged;
}

bool MessageActions::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

// kept and slotsOfKept grow together, so entry i of one belongs to entry i of the other. For a, b,
// c where b isn't stored and c's account is unknown, kept is just a. Ids are not made unique: one
// given twice is counted and kept twice.
std::pair<QStringList, MessageActions::Facts> MessageActions::held(const QStringList &ids,
                                                                 std::vector<qint32> *slotsOfKept) const
{
    Tally tally(*this);
    QStringList kept;
    const StoredMessages &stored = m_store.storedMessages();
    const std::vector<std::optional<StoredMessages::Slot>> found = stored.slotsOf(ids);
    for (qsizetype i = 0; i < ids.size(); ++i)
        if (const std::optional<StoredMessages::Slot> s = found[std::size_t(i)]) {
            const qint64 before = tally.facts().found;
            tally.add(stored.at(*s));
            if (tally.facts().found > before) {
                kept.append(ids[i]);
                if (slotsOfKept)
                    slotsOfKept->push_back(*s);
            }
        }
    return {kept, tally.facts()};
}

quint64 MessageActions::changeCount() const
{
    // A change not yet told has not counted yet: the messages may differ.
    const StoredMessages &stored = m_store.storedMessages();
    return stored.journal().isEmpty() ? m_store.messageChanges().serial() : ~quint64(0);
}

MessageActions::Held MessageActions::heldOf(const QStringList &ids) const
{
    std::vector<qint32> at;
    auto [kept, facts] = held(ids, &at);
    return {ids, std::move(kept), std::move(at), facts, changeCount()};
}

MessageActions::Facts MessageActions::factsOf(const QStringList &ids) const
{
    return held(ids).second;
}

MessageActions::Facts MessageActions::markFacts(const QStringList &ids) const
{
    auto [kept, facts] = held(ids);
    facts.offersPin = !kept.isEmpty() && m_store.marks().offersPin(kept);
    return facts;
}

QCoro::Task<void> MessageActions::perform(MessageAction action, const QStringList &ids) const
{
    // Worked out now: the task may outlive this object.
    std::vector<qint32> at;
    auto [kept, facts] = held(ids, &at);
    if (kept.isEmpty() || facts.locked)
        return nothing();
    return file(action, std::move(kept), std::move(at));
}

QCoro::Task<void> MessageActions::perform(MessageAction action, const Held &held) const
{
    const quint64 now = changeCount();
    // Equal counts aren't enough: two all-ones values match although the table may have changed
    // between them. The fallback starts from asked, not ids, since a message that didn't count
    // then may count now.
    if (now != held.changes || now == ~quint64(0))
        return perform(action, held.asked);
    // The lock is asked again because it can turn on without any message changing, which leaves
    // held.facts.locked out of date.
    if (held.ids.isEmpty() || isLocked())
        return nothing();
    // The table is as it was: the slots found then are its own still.
    return file(action, held.ids, held.slotsOfIds);
}

QCoro::Task<void> MessageActions::file(MessageAction action, QStringList kept, std::vector<qint32> slotsOfKept) const
{
    MessageMoves &moves = m_store.moves();
    switch (action) {
    case MessageAction::archive: return moves.archive(std::move(kept), std::move(slotsOfKept));
    case MessageAction::spam: return moves.moveToSpam(std::move(kept), std::move(slotsOfKept));
    case MessageAction::delete_: return moves.deleteMessages(std::move(kept));
    case MessageAction::move: break;
    }
    return nothing();
}

QCoro::Task<void> MessageActions::perform(MessageMark mark, const QStringList &ids) const
{
    // Uses held rather than markFacts so that conversations are grouped for a pin alone; for read
    // and star, judge doesn't look at offersPin.
    auto [kept, facts] = held(ids);
    if (mark == MessageMark::pin && !kept.isEmpty())
        facts.offersPin = m_store.marks().offersPin(kept);
    const MarkState state = judge(mark, facts);
    if (kept.isEmpty() || !state.enabled)
        return nothing();
    return this->mark(mark, state.sets, kept);
}

QCoro::Task<void> MessageActions::mark(MessageMark mark, bool on, const QStringList &ids) const
{
    // Checked here too, since a caller can come straight here without going through perform.
    if (isLocked() || ids.isEmpty())
        return nothing();
    switch (mark) {
    // The mark is "read" but the call takes "unread", hence the negation.
    case MessageMark::read: return m_store.reads().setUnread(!on, ids, true);
    case MessageMark::star: return m_store.marks().setFlagged(on, ids, true);
    case MessageMark::pin: m_store.marks().togglePin(on, ids); break;
    }
    return nothing();
}

QCoro::Task<void> MessageActions::snooze(const QStringList &ids, Date until) const
{
    if (isLocked() || ids.isEmpty())
        return nothing();
    return m_store.snoozing().snooze(ids, until);
}

QCoro::Task<void> MessageActions::unsnooze(const QStringList &ids) const
{
    if (isLocked() || ids.isEmpty())
        return nothing();
    return m_store.snoozing().unsnooze(ids);
}

} // namespace qb
