/*
 * Builds the list's rows from the store: a single message, a conversation, a sender group or a
 * smart category each becomes one MessageListItem. Each builder gathers ids, accounts and folder
 * roles from its messages, picks a representative message, and passes the gathered facts through
 * fillFiling() to decide the swipe buttons. Pins, folder roles and account names are looked up on
 * first need and kept in the object, so later rows reuse them. Those kept answers go stale when
 * the store changes, and nothing here notices it.
 */
#include "ui/list/RowKinds.h"

#include "settings/PreferencesStore.h"
#include "mail/settings/ListSettings.h"
#include "mail/model/Localized.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/PreviewCache.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/NewMail.h"
#include "mail/store/Snoozes.h"
#include "mail/store/MessageActions.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/SmartCategoryIcon.h"

namespace qb {

namespace {

// The two enums are matched by name, so neither depends on the other's numeric order. A value
// outside the enum counts as custom.
MessageSwipe::FolderRole toSwipeRole(MailFolder::Role role)
{
    using R = MailFolder::Role;
    using S = MessageSwipe::FolderRole;
    switch (role) {
    case R::inbox: return S::inbox;
    case R::sent: return S::sent;
    case R::drafts: return S::drafts;
    case R::archive: return S::archive;
    case R::spam: return S::spam;
    case R::trash: return S::trash;
    case R::custom: return S::custom;
    }
    return S::custom;
}

// The inverse of toSwipeRole(), used to bring a row's roles back into the terms MessageActions
// judges; a role added to one must be added to the other.
MailFolder::Role toFolderRole(MessageSwipe::FolderRole role)
{
    using R = MailFolder::Role;
    using S = MessageSwipe::FolderRole;
    switch (role) {
    case S::inbox: return R::inbox;
    case S::sent: return R::sent;
    case S::drafts: return R::drafts;
    case S::archive: return R::archive;
    case S::spam: return R::spam;
    case S::trash: return R::trash;
    case S::custom: return R::custom;
    }
    return R::custom;
}

// Must give the same text as the entries in the store's pins list. The key uses messageID where
// there is one, so messages of one account that share it are pinned together; otherwise the
// message's own id stands in.
QString pinKey(const MailMessage &m)
{
    return m.accountID() + QLatin1Char('|') + m->messageID.value_or(m.id());
}

} // namespace

// m_withFolder reads m_mailbox and not the parameter, which has been moved from by then. This
// relies on m_mailbox being declared before m_withFolder in the class.
RowKinds::RowKinds(MailStore &store, Mailbox mailbox, Date now)
    : m_store(store), m_mailbox(std::move(mailbox)), m_now(now),
      // Made again when the search changes.
      m_withFolder(m_mailbox.kind() == Mailbox::Kind::allInboxes && !store.search().query().isEmpty())
{
}

// The pins list is turned into a set at the first question. m_pinsRead tells "read and empty" from
// "not read yet", and with no pins no key is built for the message.
bool RowKinds::isPinned(const MailMessage &message)
{
    if (!m_pinsRead) {
        const QStringList &pins = m_store.listState().pins();
        m_pins = QSet<QString>(pins.begin(), pins.end());
        m_pinsRead = true;
    }
    return !m_pins.isEmpty() && m_pins.contains(pinKey(message));
}

// Unknown folders are remembered too, as none, so each folder id is looked up once. Though const,
// this may insert into the mutable cache, so it must not be called from several threads at once.
std::optional<MessageSwipe::FolderRole> RowKinds::swipeRole(const QString &folderID) const
{
    auto it = m_folderRoles.constFind(folderID);
    if (it == m_folderRoles.constEnd()) {
        const auto f = m_store.directory().folder(folderID);
        it = m_folderRoles.insert(folderID, f ? std::optional(toSwipeRole(f->role)) : std::nullopt);
    }
    return *it;
}

// A missing folder is kept as false, which saves asking the directory again for each row of an
// account without that folder.
bool RowKinds::hasRole(MailFolder::Role role, const QString &accountID)
{
    const QString key = MailFolder::rawValue(role) + QLatin1Char('|') + accountID;
    auto it = m_roleFolders.constFind(key);
    if (it == m_roleFolders.constEnd())
        it = m_roleFolders.insert(key, m_store.directory().roleFolder(role, accountID).has_value());
    return *it;
}

// One account with an Archive or Spam folder is enough to set the flag for the whole row; a later
// account without one does not clear it.
void RowKinds::addFilingAccount(MessageActions::Facts &facts, const QString &accountID)
{
    facts.addAccount(accountID);
    facts.someArchive = facts.someArchive || hasRole(MailFolder::Role::archive, accountID);
    facts.someSpam = facts.someSpam || hasRole(MailFolder::Role::spam, accountID);
}

// found is the number of messages an action would reach, which for a conversation can be fewer
// than it holds.
MessageActions::Facts RowKinds::filingFacts(qint64 found, const QSet<QString> &accounts)
{
    MessageActions::Facts facts;
    facts.found = found;
    for (const QString &account : accounts)
        addFilingAccount(facts, account);
    return facts;
}

// facts comes by value, so the role bits are added to this call's own copy. With consultsRoles
// false, swipe.roles is ignored and the bits stay as the caller gave them.
void RowKinds::fillFiling(MessageSwipe::Row &swipe, MessageActions::Facts facts, bool consultsRoles)
{
    // The swipe and hover buttons follow the message actions' rules.
    if (consultsRoles)
        for (const MessageSwipe::FolderRole role : std::as_const(swipe.roles))
            facts.roleBits |= MessageActions::Facts::bit(toFolderRole(role));
    swipe.canArchive = MessageActions::allows(MessageAction::archive, facts);
    swipe.canSpam = MessageActions::allows(MessageAction::spam, facts);
    swipe.canMove = MessageActions::allows(MessageAction::move, facts);
}

// Only a message with an empty snippet and a loaded body gets one made from the preview cache. The
// text goes into a copy for the row; the builders go on reading their other facts from the message
// they were given.
MailMessage RowKinds::shownMessage(const MailMessage &message)
{
    if (!message->snippet.isEmpty() || !message->isBodyLoaded)
        return message;
    MailMessage copy = message;
    const QString preview = m_store.previews().preview(message);
    copy.update([&](MailMessageFields &f) { f.snippet = preview; });
    return copy;
}

// The setting and the age are tested before the new-mail lookup, so rows that cannot show a code
// cost no search. A message 86399 seconds old still qualifies, one of exactly 86400 does not.
// Without a preferences store the setting counts as on.
std::optional<store::LoginCode> RowKinds::rowLoginCode(const MailMessage &message)
{
    PreferencesStore *prefs = m_store.preferences();
    if (prefs && !prefs->area<ListSettings>()->listShowsLoginCodes())
        return std::nullopt;
    if (m_now.secondsSinceReferenceDate() - message->date.secondsSinceReferenceDate() >= 86400)
        return std::nullopt;
    return m_store.newMail().loginCode(message);
}

// The two tests must stay the same as in rowLoginCode(), or this would foretell something the row
// does not show. The known value is an optional inside an optional: the outer one says whether the
// message was looked at, the inner one whether a code was found.
std::optional<bool> RowKinds::knownRowLoginCode(const MailMessage &message) const
{
    const PreferencesStore *prefs = m_store.preferences();
    if ((prefs && !prefs->area<ListSettings>()->listShowsLoginCodes())
        || m_now.secondsSinceReferenceDate() - message->date.secondsSinceReferenceDate() >= 86400)
        return false;
    const auto known = m_store.newMail().knownLoginCode(message);
    return known ? std::optional<bool>(known->has_value()) : std::nullopt;
}

// Only the setting is tested here, not the age, so the list is handed on whole.
void RowKinds::lookForRowLoginCodes(const QList<MailMessage> &messages)
{
    const PreferencesStore *prefs = m_store.preferences();
    if (!prefs || prefs->area<ListSettings>()->listShowsLoginCodes())
        m_store.newMail().lookForLoginCodesOf(messages);
}

// The date a row shows for later: the end of the snooze, or in Scheduled the message's own date.
// Snoozes are matched by account and messageID together, so a message without a messageID gets
// none.
std::optional<Date> RowKinds::laterDate(const MailMessage &message)
{
    switch (m_mailbox.kind()) {
    case Mailbox::Kind::snoozed:
        if (!message->messageID)
            return std::nullopt;
        for (const Snooze &s : m_store.snoozing().records())
            if (s.accountID == message.accountID() && s.messageID == *message->messageID)
                return s.until;
        return std::nullopt;
    case Mailbox::Kind::scheduled: return message->date;
    default: break;
    }
    // Outside Snoozed and Scheduled the message must lie in a snooze folder and count as snoozed
    // from the inbox. These tests come first so that ordinary rows do not walk the snooze records.
    if (!message->messageID || !m_store.directory().folderIndex().snoozeFolderIDs().contains(message->folderID)
        || !m_store.lists().isSnoozedFromInbox(message))
        return std::nullopt;
    for (const Snooze &s : m_store.snoozing().records())
        if (s.accountID == message.accountID() && s.messageID == *message->messageID)
            return s.until;
    return std::nullopt;
}

// Null and an empty optional differ: null means the account id alone does not settle the line, an
// empty optional means the row has no account line.
const std::optional<QString> *RowKinds::accountNameOf(const QString &account)
{
    static const std::optional<QString> none;
    if (m_mailbox.kind() == Mailbox::Kind::folder)
        return &none;
    if (m_withFolder)
        return nullptr;
    // Every row asks: rows of one account mostly share its id's storage;
    // else one of the last few ids is told by its text, and only then is it
    // looked up (no key made, nothing copied).
    for (int i = 0; i < m_recentCount; ++i) {
        // Equal address and length mean equal text, so the first pass compares no characters. The
        // second pass catches the same id held in other storage.
        const RecentAccount &r = m_recentAccounts[i];
        if (account.constData() == r.id.constData() && account.size() == r.id.size())
            return r.name;
    }
    for (int i = 0; i < m_recentCount; ++i)
        if (const RecentAccount &r = m_recentAccounts[i]; account == r.id)
            return r.name;
    auto it = m_accountNames.constFind(account);
    if (it == m_accountNames.constEnd()) {
        const auto known = m_store.directory().account(account);
        it = m_accountNames.insert(account, known ? std::optional<QString>(known->displayName()) : std::nullopt);
        // The insertion may have moved the hash's values, which the recent entries point to, so
        // all of them are dropped before the new one is stored.
        m_recentCount = 0;
        m_recentNext = 0;
    }
    m_recentAccounts[m_recentNext] = {account, &*it};
    // The slots are filled in a ring: after slot 7 comes (7 + 1) % 8 = 0, which replaces the
    // oldest entry.
    m_recentNext = (m_recentNext + 1) % recentAccounts;
    m_recentCount = std::min(m_recentCount + 1, recentAccounts);
    return &*it;
}

// Neither the hash nor the recent entries are written here, which is what lets threads ask
// together. Null covers two cases: the line needs the folder, or the account was not looked up
// yet.
const std::optional<QString> *RowKinds::knownAccountName(const QString &account) const
{
    static const std::optional<QString> none;
    if (m_mailbox.kind() == Mailbox::Kind::folder)
        return &none;
    if (m_withFolder)
        return nullptr;
    const auto it = m_accountNames.constFind(account);
    return it == m_accountNames.constEnd() ? nullptr : &*it;
}

// Only a search in All Inboxes goes past the first test; there the line depends on the folder too,
// so the key becomes account|folder.
const std::optional<QString> &RowKinds::accountName(const MailMessage &message)
{
    if (const std::optional<QString> *name = accountNameOf(message.accountID()))
        return *name;
    // As in accountNameOf(), an insertion below could leave the recent entries pointing at moved
    // values.
    m_recentCount = 0;
    m_recentNext = 0;
    const QString key = message.accountID() + QLatin1Char('|') + message->folderID;
    auto it = m_accountNames.constFind(key);
    if (it == m_accountNames.constEnd())
        it = m_accountNames.insert(key, makeAccountName(message));
    return *it;
}

// For an account "Work" and a custom folder with the path "Bills", the line is "Work · Bills". An
// empty account name gives the path alone, and a folder with another role adds nothing. An unknown
// account gives no line at all.
std::optional<QString> RowKinds::makeAccountName(const MailMessage &message)
{
    const auto account = m_store.directory().account(message.accountID());
    if (!account)
        return std::nullopt;
    QString name = account->displayName();
    if (m_mailbox.kind() == Mailbox::Kind::allInboxes && !m_store.search().query().isEmpty()) {
        const auto f = m_store.directory().folder(message->folderID);
        if (f && f->role == MailFolder::Role::custom) {
            const QString path = m_store.directory().folderPath(*f);
            if (name.isEmpty())
                name = path;
            else if (!path.isEmpty())
                name += QStringLiteral(" · ") + path;
        }
    }
    return name;
}

// The row shows the message with its snippet filled in, while labels, dates and the login code are
// read from the message as given.
MessageListItem RowKinds::messageRow(const MailMessage &message)
{
    MessageListItem item(message.id(), shownMessage(message), {message.id()}, message);
    const auto role = swipeRole(message->folderID);
    item.accountName = accountName(message);
    item.count = 1;
    item.labels = m_store.labels().labelsOfMessage(message);
    item.gmailLabels = m_store.gmailLabels().ofMessage(message);
    if (!item.gmailLabels.isEmpty())
        item.gmailTints = m_store.gmailLabels().tints(item.gmailLabels);
    item.isPinned = isPinned(message);
    item.later = laterDate(message);
    item.chip = m_store.smartInbox().smartChip(message);
    item.accountID = message.accountID();
    item.loginCode = rowLoginCode(message);
    item.swipe.anyUnread = message->isUnread;
    item.swipe.anyUnstarred = !message->isFlagged;
    item.swipe.isPinned = item.isPinned;
    if (role)
        item.swipe.roles = {*role};
    // With a single account the facts are filled directly, without building a set for
    // filingFacts().
    MessageActions::Facts filing;
    filing.found = 1;
    addFilingAccount(filing, message.accountID());
    fillFiling(item.swipe, filing, true);
    // One message moves within its own account's folders.
    item.swipe.canMove = true;
    return item;
}

MailMessage RowKinds::conversationSummary(const QSet<QString> &visibleIDs, const QSet<QString> &ownAddresses,
                                          const QList<MailMessage> &messages)
{
    return conversationSummary(shownOf(messages, visibleIDs), ownAddresses, messages);
}

// Place i of the result answers for messages[i], so both lists must keep the same order and length
// while the result is in use.
std::vector<char> RowKinds::shownOf(const QList<MailMessage> &messages, const QSet<QString> &visibleIDs)
{
    std::vector<char> shown(std::size_t(messages.size()), 0);
    for (qsizetype i = 0; i < messages.size(); ++i)
        shown[std::size_t(i)] = messages[i].id().isIn(visibleIDs) ? 1 : 0;
    return shown;
}

// The last shown message stands for the conversation, or the last of all when none is shown.
// Unread counts only among shown messages, so with none shown the row reads as read; flags and
// attachments count from every member. messages must not be empty, and shown needs one entry for
// each message.
MailMessage RowKinds::conversationSummary(const std::vector<char> &shown, const QSet<QString> &ownAddresses,
                                          const QList<MailMessage> &messages)
{
    const MailMessage *lastShown = nullptr;
    bool anyUnread = false;
    bool anyFlagged = false;
    bool anyAttachments = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const MailMessage &m = messages[i];
        if (shown[std::size_t(i)]) {
            lastShown = &m;
            anyUnread = anyUnread || m->isUnread;
        }
        anyFlagged = anyFlagged || m->isFlagged;
        anyAttachments = anyAttachments || m->hasAttachments;
    }
    const MailMessage &base = lastShown ? *lastShown : messages.last();
    MailMessage copy = base;
    const MailMessage &last = messages.last();
    std::optional<QString> snippet;
    // When a message not shown ends the conversation, its words replace the snippet. Example: a
    // shown mail is followed by the user's own reply "Thanks" from the same day or later; the row
    // keeps the mail's sender and date but reads "You: Thanks". ownAddresses must hold lower-case
    // addresses, as only the sender's side is lowered here.
    if (last.id() != base.id() && last->date >= base->date) {
        const QString text = last->displaySnippet();
        if (!text.isEmpty())
            snippet = ownAddresses.contains(last->from->email.toLower())
                ? localized("You: ", "You: ", "A conversation's row: the first words of the user's own latest reply.") + text
                : text;
    }
    // The copy is changed only if some value differs from the base message.
    if (copy->isUnread != anyUnread || copy->isFlagged != anyFlagged || copy->hasAttachments != anyAttachments || snippet)
        copy.update([&](MailMessageFields &f) {
            f.isUnread = anyUnread;
            f.isFlagged = anyFlagged;
            f.hasAttachments = anyAttachments;
            if (snippet)
                f.snippet = *snippet;
        });
    return copy;
}

MessageListItem RowKinds::conversationRow(const Conversation &conversation, const QSet<QString> &visibleIDs,
                                          const QSet<QString> &ownAddresses)
{
    return conversationRow(conversation, shownOf(conversation.messages, visibleIDs), ownAddresses);
}

// Two views of the conversation are mixed: pin, star, labels and count come from all members,
// while ids, accounts and roles come from the shown ones, so that actions reach only what the list
// shows. The conversation must hold at least one message.
MessageListItem RowKinds::conversationRow(const Conversation &conversation, const std::vector<char> &shown,
                                          const QSet<QString> &ownAddresses)
{
    // A row's conversation may hold thousands of messages (a subject that
    // keeps coming back): each member is read by its place, its facts
    // looked up once for a run of members of one account and folder.
    const QList<MailMessage> &all = conversation.messages;
    QStringList shownIDs;
    QSet<QString> accounts;
    QSet<MessageSwipe::FolderRole> roles;
    bool pinned = false;
    bool anyUnstarred = false;
    const QString *lastAccount = nullptr;
    const KeptText *lastFolder = nullptr;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const MailMessage &m = all[i];
        pinned = pinned || isPinned(m);
        anyUnstarred = anyUnstarred || !m->isFlagged;
        if (!shown[std::size_t(i)])
            continue;
        shownIDs << m.id();
        // The pointers refer to members of all, which does not change during the loop. For
        // accounts in the order A, A, B, A there are three insertions, and the set still holds
        // just A and B.
        if (!lastAccount || *lastAccount != m.accountID()) {
            accounts.insert(m.accountID());
            lastAccount = &m.accountID();
        }
        if (!lastFolder || !(*lastFolder == m->folderID)) {
            if (const auto r = swipeRole(m->folderID))
                roles.insert(*r);
            lastFolder = &m->folderID;
        }
    }
    const MailMessage summary = conversationSummary(shown, ownAddresses, all);
    MessageListItem item(conversation.id, shownMessage(summary), shownIDs, all.last());
    item.accountName = accountName(summary);
    // With five messages of which three are shown, the row counts 5 while its actions are judged
    // for 3.
    item.count = int(all.size());
    // Labels of any message, in the label list's order (none to look up
    // while no message has one).
    QSet<QString> carried;
    if (!m_store.labels().assignments().empty())
        for (const MailMessage &m : all)
            for (const MailLabel &l : m_store.labels().labelsOfMessage(m))
                carried.insert(l.id);
    if (!carried.isEmpty())
        for (const MailLabel &l : m_store.labels().labels())
            if (carried.contains(l.id))
                item.labels << l;
    // Unlike the labels above, Gmail labels come from shown members only. Walking the directory's
    // folders gives them its order and lists each one once.
    QSet<QString> gmailIDs;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (shown[std::size_t(i)])
            for (const MailFolder &f : m_store.gmailLabels().ofMessage(all[i]))
                gmailIDs.insert(f.id());
    if (!gmailIDs.isEmpty()) {
        for (const MailFolder &f : m_store.directory().folders())
            if (gmailIDs.contains(f.id()))
                item.gmailLabels << f;
        item.gmailTints = m_store.gmailLabels().tints(item.gmailLabels);
    }
    item.isPinned = pinned;
    item.later = laterDate(summary);
    item.chip = m_store.smartInbox().smartChip(summary);
    // Shown messages from several accounts leave accountID as the item was made, since no single
    // account fits.
    if (accounts.size() == 1)
        item.accountID = *accounts.begin();
    // Read from the conversation's last message and not from the summary, which may be an earlier
    // message carrying another's snippet.
    item.loginCode = rowLoginCode(all.last());
    item.swipe.anyUnread = summary->isUnread;
    item.swipe.anyUnstarred = anyUnstarred;
    item.swipe.isPinned = pinned;
    item.swipe.roles = roles;
    fillFiling(item.swipe, filingFacts(shownIDs.size(), accounts), true);
    return item;
}

// All messages of the group count as shown, so ids, count and actions cover the same set. The
// group must not be empty, as its first message is read. Pins, labels, login code and the account
// line are not filled in for such a row.
MessageListItem RowKinds::senderGroupRow(const SenderGroup &group)
{
    QStringList ids;
    QSet<QString> accounts;
    QSet<MessageSwipe::FolderRole> roles;
    bool anyUnstarred = false;
    for (const MailMessage &m : group.messages) {
        ids << m.id();
        accounts.insert(m.accountID());
        anyUnstarred = anyUnstarred || !m->isFlagged;
        if (const auto r = swipeRole(m->folderID))
            roles.insert(*r);
    }
    const MailMessage summary = SenderGroup::rowMessage(group);
    MessageListItem item(group.id, summary, ids, group.messages.first());
    item.count = int(group.messages.size());
    if (accounts.size() == 1)
        item.accountID = *accounts.begin();
    item.swipe.anyUnread = summary->isUnread;
    item.swipe.anyUnstarred = anyUnstarred;
    item.swipe.roles = roles;
    fillFiling(item.swipe, filingFacts(ids.size(), accounts), true);
    return item;
}

QString RowKinds::groupIcon(MailCategory category)
{
    return rawValue(smartCategoryIcon(category));
}

// One row stands for a whole category, and its count is the unread messages, not the total: twelve
// messages with three unread give 3. messages must not be empty, as the first one goes into the
// row.
MessageListItem RowKinds::smartGroupRow(MailCategory category, const QList<MailMessage> &messages)
{
    SmartGroup group;
    group.category = category;
    group.messages = messages;
    QStringList ids;
    QSet<QString> accounts;
    QSet<MessageSwipe::FolderRole> roles;
    bool anyUnstarred = false;
    int unread = 0;
    for (const MailMessage &m : messages) {
        ids << m.id();
        accounts.insert(m.accountID());
        anyUnstarred = anyUnstarred || !m->isFlagged;
        unread += m->isUnread ? 1 : 0;
        if (const auto r = swipeRole(m->folderID))
            roles.insert(*r);
    }
    const MailMessage summary = SmartGroup::summaryMessage(group);
    MessageListItem item(group.id(), summary, ids, messages.first());
    item.count = unread;
    item.groupIcon = groupIcon(category);
    if (accounts.size() == 1)
        item.accountID = *accounts.begin();
    item.swipe.anyUnread = summary->isUnread;
    item.swipe.anyUnstarred = anyUnstarred;
    item.swipe.roles = roles;
    // A category's messages are judged by their accounts alone.
    fillFiling(item.swipe, filingFacts(ids.size(), accounts), false);
    // These two lines must follow fillFiling(), which writes both values; a category row offers
    // neither Spam nor Move, whatever the rules allow.
    item.swipe.canSpam = false;
    item.swipe.canMove = false;
    return item;
}

} // namespace qb
