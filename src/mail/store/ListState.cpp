// The list state and the selection: each setter tells of a real change and
// drops the list memos; choosing a mailbox starts it afresh; opening and
// stepping move the selection; after messages leave the list the selection
// moves to their neighbour.

#include "mail/store/ListState.h"
#include "mail/store/ListRevisions.h"
#include "mail/model/FetchAhead.h"
#include "mail/model/IDQuickKeys.h"
#include "mail/settings/StorePreferences.h"

#include "mail/model/MailFolder.h"
#include "mail/store/FolderIndex.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreTuning.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/StoreHelpers.h"
#include "platform/base/Async.h"
#include "platform/base/Cancellation.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QScopeGuard>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <span>

namespace qb {

namespace {

bool isOneOfTheFilterlessLists(const Mailbox &m, const FolderIndex &folders)
{
    using K = Mailbox::Kind;
    switch (m.kind()) {
    case K::folder: {
        const MailFolder *f = folders.byID(m.id());
        return !f || MailFolder::holdsOwnMail(f->role);
    }
    case K::all: return MailFolder::holdsOwnMail(m.role());
    case K::scheduled:
    case K::snoozed: return true;
    default: return false;
    }
}

// How many rows ahead a pass over a long list asks for what it reads next.
constexpr std::size_t fetchDistance = 8;
// Rows held after a move past the first that keeps a message of the
// mailbox, for those the list's filters leave out.
constexpr qsizetype rowsPastTheLeaving = 64;

QStringList idsOfMessages(const QList<MailMessage> &messages)
{
    QStringList ids;
    ids.reserve(messages.size());
    for (const MailMessage &m : messages)
        ids.append(m.id());
    return ids;
}

} // namespace

ListState::ListState(ListTells &tells, ListForgets &forgets, ListShown &shown, const StoredMessages &messages,
                     const StoreDirectory &directory, const StoreTuning &tuning)
    : m_tells(tells), m_forgets(forgets), m_shown(shown), m_messages(messages), m_directory(directory),
      m_folders(directory.folderIndex()), m_tuning(tuning)
{
}

const QString &ListState::searchQuery() const
{
    static const QString none;
    return m_search ? m_search->query() : none;
}

void ListState::readSettings()
{
    const StorePreferences *p = m_directory.preferences();
    if (!p)
        return;
    m_pins = p->pinnedMessages();
    m_groupsConversations = p->groupsConversations();
    m_showsUnreadOnly = p->showsUnreadOnly();
}

// ---- the values ----

void ListState::setSelectedMailbox(Mailbox mailbox)
{
    const Mailbox old = m_selectedMailbox;
    m_selectedMailbox = std::move(mailbox);
    if (!(old == m_selectedMailbox))
        m_tells.listChanged(Change::selectedMailbox);
    selectedMailboxDidChange(old);
}

void ListState::selectedMailboxDidChange(const Mailbox &old)
{
    m_forgets.forgetLists();
    if (!(old == m_selectedMailbox)) {
        setSenderFilter(std::nullopt);
        setSmartFilter(std::nullopt);
    }
}

void ListState::setSelection(SelectionSet selection)
{
    const SelectionSet old = m_selection;
    m_selection = std::move(selection);
    if (!old.isSameAs(m_selection))
        m_tells.listChanged(Change::selection);
    selectionDidChange(old);
}

void ListState::selectionDidChange(const SelectionSet &old)
{
    if (old.isSameAs(m_selection))
        return;
    if (m_reading)
        m_reading->readLeftMessages();
    if (m_showsUnreadOnly)
        m_forgets.forgetLists();
    m_readingIDs.clear();
}

void ListState::setShowsUnreadOnly(bool on)
{
    if (assignIfDifferent(m_showsUnreadOnly, on))
        m_tells.listChanged(Change::showsUnreadOnly);
    m_forgets.forgetLists();
}

void ListState::setShowsAttachmentsOnly(bool on)
{
    if (assignIfDifferent(m_showsAttachmentsOnly, on))
        m_tells.listChanged(Change::showsAttachmentsOnly);
    m_forgets.forgetLists();
}

void ListState::setGroupsConversations(bool on)
{
    if (assignIfDifferent(m_groupsConversations, on))
        m_tells.listChanged(Change::groupsConversations);
    m_openedAsItWas.reset();
    m_forgets.forgetLists();
}

void ListState::setSenderFilter(std::optional<SenderFilter> filter)
{
    if (assignIfDifferent(m_senderFilter, std::move(filter)))
        m_tells.listChanged(Change::senderFilter);
    m_forgets.forgetLists();
}

void ListState::setAccountScope(std::optional<store::AccountScope> scope)
{
    if (assignIfDifferent(m_accountScope, std::move(scope)))
        m_tells.listChanged(Change::accountScope);
    m_forgets.forgetLists();
}

void ListState::setSmartFilter(std::optional<store::SmartFilter> filter)
{
    if (assignIfDifferent(m_smartFilter, std::move(filter)))
        m_tells.listChanged(Change::smartFilter);
    m_forgets.forgetLists();
}

void ListState::setPins(QStringList pins)
{
    if (assignIfDifferent(m_pins, std::move(pins)))
        m_tells.listChanged(Change::pins);
    m_forgets.forgetLists();
}

QList<MailAccount> ListState::scopedAccounts() const { return m_directory.scopedAccounts(m_accountScope); }

std::optional<QSet<QString>> ListState::scopedAccountIDs() const
{
    const StorePreferences *p = m_directory.preferences();
    const bool anyPaused = p && !p->pausedAccounts().isEmpty();
    if (!m_accountScope && !m_directory.workspaceAccountIDs() && !anyPaused)
        return std::nullopt;
    QSet<QString> ids;
    for (const MailAccount &a : scopedAccounts())
        ids.insert(a.id);
    return ids;
}

QStringList ListState::sourceFolders(const Mailbox &mailbox) const
{
    using K = Mailbox::Kind;
    QStringList out;
    const QList<MailAccount> scoped = scopedAccounts();
    switch (mailbox.kind()) {
    case K::folder: out.append(mailbox.id()); break;
    case K::all:
        for (const MailAccount &a : scoped)
            if (const MailFolder *f = m_folders.byRole(mailbox.role(), a.id))
                out.append(f->id());
        break;
    case K::allInboxes: {
        const StorePreferences *p = m_directory.preferences();
        const QStringList left = p ? p->accountsOutOfAllInboxes() : QStringList();
        const QStringList paused = p ? p->pausedAccounts() : QStringList();
        for (const MailAccount &a : scoped)
            if (!left.contains(a.id) && !paused.contains(a.id))
                if (const MailFolder *f = m_folders.byRole(MailFolder::Role::inbox, a.id))
                    out.append(f->id());
        break;
    }
    case K::snoozed:
        for (const MailAccount &a : scoped)
            if (const MailFolder *f = m_folders.snoozeFolder(a.id))
                out.append(f->id());
        break;
    case K::vip:
        for (const MailAccount &a : scoped)
            if (const MailFolder *f = m_folders.byRole(MailFolder::Role::inbox, a.id))
                out.append(f->id());
        break;
    case K::label:
    case K::smartFolder:
    case K::starred:
    case K::scheduled: break;
    }
    return out;
}

QStringList ListState::serverSearchFolders(const Mailbox &mailbox) const
{
    QStringList ids = sourceFolders(mailbox);
    if (mailbox.kind() == Mailbox::Kind::folder) {
        const MailFolder *f = m_folders.byID(mailbox.id());
        if (f && f->role == MailFolder::Role::inbox)
            if (const MailFolder *snooze = m_folders.snoozeFolder(f->accountID()))
                ids.append(snooze->id());
    } else if (mailbox.kind() == Mailbox::Kind::allInboxes) {
        QSet<QString> extra = m_folders.insideInboxIDs();
        extra.unite(m_folders.snoozeFolderIDs());
        const StorePreferences *p = m_directory.preferences();
        const QStringList left = p ? p->accountsOutOfAllInboxes() : QStringList();
        const QStringList paused = p ? p->pausedAccounts() : QStringList();
        for (const MailFolder &f : m_folders.folders())
            if (extra.contains(f.id()) && !ids.contains(f.id()) && !left.contains(f.accountID())
                && !paused.contains(f.accountID()))
                ids.append(f.id());
    }
    return ids;
}

store::ListFilters ListState::listFilters() const
{
    const StorePreferences *p = m_directory.preferences();
    store::ListFilters f;
    f.search = searchQuery();
    f.sender = m_senderFilter;
    f.scope = m_accountScope;
    f.smart = m_smartFilter;
    f.smartOn = p && p->smartInbox();
    f.layout = p ? p->smartInboxLayout() : SmartInboxLayout::tabs;
    f.unreadOnly = m_showsUnreadOnly;
    f.attachmentsOnly = m_showsAttachmentsOnly;
    return f;
}

void ListState::keepWhileUnreadOnly(const QStringList &ids)
{
    if (!m_showsUnreadOnly || isOneOfTheFilterlessLists(m_selectedMailbox, m_folders))
        return;
    const qsizetype before = m_keptWhileUnreadOnly.size();
    for (const QString &id : ids)
        m_keptWhileUnreadOnly.insert(id);
    if (m_keptWhileUnreadOnly.size() != before)
        m_forgets.forgetLists();
}

void ListState::narrowKeptWhileUnreadOnly(const QStringList &ids)
{
    const QSet<QString> wanted(ids.begin(), ids.end());
    const qsizetype before = m_keptWhileUnreadOnly.size();
    m_keptWhileUnreadOnly.intersect(wanted);
    if (m_keptWhileUnreadOnly.size() != before)
        m_forgets.forgetLists();
}

void ListState::clearKeptWhileUnreadOnly()
{
    if (m_keptWhileUnreadOnly.isEmpty())
        return;
    m_keptWhileUnreadOnly.clear();
    m_forgets.forgetLists();
}

bool ListState::isMessageUnread(const QString &id) const
{
    const MailMessage *m = m_messages.find(id);
    return m && (*m)->isUnread;
}

// ---- choosing and opening ----

void ListState::selectMailbox(const Mailbox &mailbox)
{
    if (mailbox == m_selectedMailbox)
        return;
    setSelectedMailbox(mailbox);
    setSelection({});
    clearKeptWhileUnreadOnly();
    if (m_search)
        m_search->mailboxChosen(mailbox);
}

void ListState::openMessage(const std::optional<QString> &id)
{
    m_openStarted = ContinuousClock::now();
    if (id) {
        narrowKeptWhileUnreadOnly({*id});
        setSelection({*id});
        readOpened({*id});
    } else {
        setSelection({});
        if (m_reading)
            m_reading->cancelDelayedRead();
    }
}

void ListState::readOpened(const QStringList &ids)
{
    if (!m_reading)
        return;
    if (m_opensAfterMove)
        m_reading->readAfterMove(ids);
    else
        m_reading->readAfterOpen(ids, false);
}

void ListState::openConversations(const QList<Conversation> &list)
{
    m_openStarted = ContinuousClock::now();
    QStringList ids;
    for (const Conversation &c : list)
        for (const MailMessage &m : c.messages)
            if (m_shown.isInMailbox(m_selectedMailbox, m))
                ids.append(m.id());
    if (list.size() == 1) {
        narrowKeptWhileUnreadOnly(ids);
        setSelection(QSet<QString>(ids.begin(), ids.end()));
        readOpened(ids);
    } else {
        setSelection(QSet<QString>(ids.begin(), ids.end()));
    }
}

void ListState::moveSelection(int offset)
{
    if (m_groupsConversations) {
        const QList<Conversation> rows = m_shown.conversations(m_selectedMailbox);
        if (rows.isEmpty())
            return;
        qsizetype current = -1;
        for (qsizetype i = 0; i < rows.size() && current < 0; ++i)
            for (const MailMessage &m : rows[i].messages)
                if (m_selection.contains(m.id())) {
                    current = i;
                    break;
                }
        const qsizetype target = current >= 0 ? std::clamp<qsizetype>(current + offset, 0, rows.size() - 1)
                                              : (offset >= 1 ? 0 : rows.size() - 1);
        openConversations({rows[target]});
        return;
    }
    const QList<MailMessage> rows = m_shown.visibleMessages(m_selectedMailbox);
    if (rows.isEmpty())
        return;
    qsizetype current = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (m_selection.contains(rows[i].id())) {
            current = i;
            break;
        }
    const qsizetype target = current >= 0 ? std::clamp<qsizetype>(current + offset, 0, rows.size() - 1)
                                          : (offset >= 1 ? 0 : rows.size() - 1);
    openMessage(rows[target].id());
}

void ListState::openFirstInAllInboxes()
{
    if (m_search && !m_search->query().isEmpty())
        m_search->clearQuery();
    selectMailbox(Mailbox::allInboxes());
    if (m_groupsConversations) {
        const QList<Conversation> rows = m_shown.conversations(m_selectedMailbox);
        if (!rows.isEmpty())
            openConversations({rows.first()});
    } else {
        const QList<MailMessage> rows = m_shown.visibleMessages(m_selectedMailbox);
        if (!rows.isEmpty())
            openMessage(rows.first().id());
    }
}

void ListState::toggleUnreadOnly()
{
    clearKeptWhileUnreadOnly();
    if (m_showsUnreadOnly) {
        setShowsUnreadOnly(false);
    } else {
        if (isOneOfTheFilterlessLists(m_selectedMailbox, m_folders))
            selectMailbox(Mailbox::allInboxes());
        setShowsUnreadOnly(true);
        QSet<QString> unread;
        for (const QString &id : std::as_const(m_selection))
            if (isMessageUnread(id))
                unread.insert(id);
        setSelection(unread);
    }
    if (StorePreferences *p = m_directory.preferences())
        p->setShowsUnreadOnly(m_showsUnreadOnly);
}

std::optional<Conversation> ListState::selectedConversation()
{
    if (!m_groupsConversations || m_selection.isEmpty())
        return std::nullopt;
    const QString id = *m_selection.cbegin();
    std::optional<Conversation> found = m_shown.cachedConversation(id);
    if (!found)
        found = openedAsItWas(id);
    if (!found)
        for (const auto list = m_shown.conversations(m_selectedMailbox); const Conversation &c : list)
            if (std::any_of(c.messages.begin(), c.messages.end(), [&](const MailMessage &m) { return m.id() == id; })) {
                found = c;
                break;
            }
    if (!found || found->messages.size() < 2)
        return std::nullopt;
    const QStringList members = idsOfMessages(found->messages);
    for (const QString &s : std::as_const(m_selection))
        if (!members.contains(s))
            return std::nullopt;
    return found;
}

std::optional<Conversation> ListState::openedAsItWas(const QString &id)
{
    if (!m_openedAsItWas)
        return std::nullopt;
    const OpenedAsItWas &o = *m_openedAsItWas;
    if (std::none_of(o.conversation.messages.cbegin(), o.conversation.messages.cend(),
                     [&](const MailMessage &m) { return m.id() == id; }))
        return std::nullopt;
    // Flags changed elsewhere (the moved messages marked read) leave the
    // grouping as it was; a member's own change is told by its storage.
    // A member marked read (as opening it does) is taken as it is now: the
    // grouping reads nothing of that, and grouping a million again for it
    // held the window for most of a tenth of a second after an archive.
    const auto readOnly = [](const MailMessage &was, const MailMessage &now) {
        if (was->isUnread == now->isUnread)
            return false;
        MailMessageFields f = was.fields();
        f.isUnread = now->isUnread;
        return f == now.fields();
    };
    bool holds = o.mailbox == m_selectedMailbox && o.groupingRevision == m_shown.groupingRevision()
        && o.filters == listFilters() && !o.filters.unreadOnly;
    QList<MailMessage> members = o.conversation.messages;
    for (qsizetype i = 0; holds && i < members.size(); ++i) {
        const MailMessage &was = std::as_const(members)[i];
        const MailMessage *now = m_messages.find(was.id());
        if (!now || (!now->sharesStorageWith(was) && !readOnly(was, *now)))
            holds = false;
        else if (!now->sharesStorageWith(was))
            members[i] = *now;
    }
    if (!holds) {
        m_openedAsItWas.reset();
        return std::nullopt;
    }
    m_openedAsItWas->conversation.messages = std::move(members);
    // As a conversation of the current grouping is: its members open for reading.
    for (const MailMessage &m : std::as_const(m_openedAsItWas->conversation.messages))
        noteReading(m.id());
    return m_openedAsItWas->conversation;
}

std::optional<QString> ListState::selectedMessageID()
{
    if (const auto c = selectedConversation())
        return m_shown.focusMessageID(c->messages);
    if (m_selection.size() == 1)
        return *m_selection.cbegin();
    return std::nullopt;
}

QStringList ListState::conversationMessages(const QString &id)
{
    if (!m_groupsConversations)
        return {id};
    if (const auto c = selectedConversation(); c && idsOfMessages(c->messages).contains(id))
        return idsOfMessages(c->messages);
    for (const auto list = m_shown.conversations(m_selectedMailbox); const Conversation &c : list) {
        const QStringList ids = idsOfMessages(c.messages);
        if (ids.contains(id))
            return ids;
    }
    return {id};
}

QSet<QString> ListState::conversationMemberIDs(const QSet<QString> &rows)
{
    if (!m_groupsConversations)
        return rows;
    QSet<QString> out;
    for (const auto list = m_shown.conversations(m_selectedMailbox); const Conversation &c : list)
        if (rows.contains(c.id))
            for (const MailMessage &m : c.messages)
                if (m_shown.isInMailbox(m_selectedMailbox, m))
                    out.insert(m.id());
    return out;
}

void ListState::pruneSelection(const std::function<bool(const QString &id)> &keep)
{
    QSet<QString> kept;
    for (const QString &id : std::as_const(m_selection))
        if (keep(id))
            kept.insert(id);
    if (kept.size() != m_selection.size())
        setSelection(std::move(kept));
}

QCoro::Task<void> ListState::waitOutOpening() const
{
    const std::optional<ContinuousClock::time_point> openStarted = m_openStarted;
    if (!openStarted)
        co_return;
    const auto deadline = *openStarted + std::chrono::milliseconds(350);
    const auto now = ContinuousClock::now();
    if (deadline <= now)
        co_return;
    try {
        co_await sleepOn(ClockKind::Continuous, deadline - now);
    } catch (const CancelledError &) {
    }
}

bool ListState::changeTouchesSelection(const QSet<QString> &ids) const
{
    const QSet<QString> &reading = m_readingIDs;
    for (const QString &id : ids)
        if (m_selection.contains(id) || reading.contains(id))
            return true;
    return false;
}

// ---- the selection after messages leave the list ----

// The rows of a list before a move, held as the list holds them (no list of
// ids made per row, and nothing copied per member: the scan reads only some
// of the rows, so what it costs follows the rows read, not the list's length).
struct ListState::RowsBeforeMove {
    QList<MailMessage> visible;
    // Each conversation's members, held apart from the conversations: held
    // through the change, the list of conversations would be shared, and the
    // grouping would copy every conversation to bring it up to date. Only
    // the first rows, as many as the choice after the move reads.
    std::vector<QList<MailMessage>> memberLists;
    bool grouped = false;
    // Whether each member looked at was in the mailbox (a conversation may
    // hold mail of other folders), by the member as the row holds it.
    QHash<const MailMessage *, bool> inMailbox;
    qsizetype size() const { return grouped ? qsizetype(memberLists.size()) : visible.size(); }
    std::span<const MailMessage> row(qsizetype i) const
    {
        if (grouped) {
            const QList<MailMessage> &members = memberLists[std::size_t(i)];
            return {members.constData(), std::size_t(members.size())};
        }
        return {visible.constData() + i, 1};
    }
};

// The conversation of row `row` as it was, when regrouping the list after
// the change would give it again: none of its members moved or changed, all
// are of one account (which it still shows), and every message that moved
// stays in the grouping's pool under its own Message-ID (it went to a folder
// whose messages join the list's conversations, and has no copies). Grouping
// the whole list again for it would hold the GUI thread (50 ms at a million
// messages) for what the list then groups on a worker.
std::optional<Conversation> ListState::conversationLeftAsItWas(
    const RowsBeforeMove &before, qsizetype row, const QSet<QString> &leaving,
    const std::vector<std::pair<QString, qint32>> &leavingAt) const
{
    const QList<MailMessage> &members = before.memberLists[std::size_t(row)];
    if (members.isEmpty())
        return std::nullopt;
    const QString &account = members.first().accountID();
    for (const MailMessage &was : members) {
        const MailMessage *now = m_messages.find(was.id());
        if (!now || !now->sharesStorageWith(was) || was.id().isIn(leaving) || was.accountID() != account)
            return std::nullopt;
    }
    // Most went to one folder: it is looked up once.
    const KeptText *joining = nullptr;
    // Each found in the slot it had while that holds it still: a thousand
    // archived were looked up by id again.
    const bool slotsKnown = leavingAt.size() == std::size_t(leaving.size());
    const qsizetype n = slotsKnown ? qsizetype(leavingAt.size()) : leaving.size();
    auto next = leaving.cbegin();
    for (qsizetype i = 0; i < n; ++i) {
        const std::optional<StoredMessages::Slot> at =
            slotsKnown ? m_messages.slotOf(leavingAt[std::size_t(i)].first, leavingAt[std::size_t(i)].second) : m_messages.slotOf(*next++);
        if (!at)
            return std::nullopt;
        const MailMessage *m = &m_messages.at(*at);
        if (!joining || !(*joining == (*m)->folderID)) {
            const MailFolder *f = m_folders.byID((*m)->folderID);
            if (!f
                || (f->role != MailFolder::Role::inbox && f->role != MailFolder::Role::sent
                    && f->role != MailFolder::Role::archive && f->role != MailFolder::Role::custom))
                return std::nullopt;
            joining = &(*m)->folderID;
        }
        // Its Message-ID's copies by the slot's own link number: no hash of the text.
        if ((*m)->messageID && m_messages.holdersOf(m_messages.messageIDNumberAt(*at)).size() != 1)
            return std::nullopt;
    }
    return Conversation{members.first().id(), members};
}

void ListState::advanceAfterMove(const QSet<QString> &leaving, const std::function<void()> &change,
                                 std::span<const std::pair<QString, qint32>> foundAt)
{
    m_lastRelocated = ContinuousClock::now();
    // Told on every way out, after the selection was chosen.
    const auto ended = qScopeGuard([this] { m_tells.moveEnded(); });
    // The rows as they were are let go of away from the GUI thread: the last
    // hold on the members of rows that left visits each of their messages.
    auto before = std::make_unique<RowsBeforeMove>();
    const auto release = qScopeGuard([&before] {
        lettingGo().start([gone = std::shared_ptr<RowsBeforeMove>(std::move(before))]() mutable {
            gone.reset();
        });
    });
    before->grouped = m_groupsConversations;
    if (!m_groupsConversations)
        before->visible = m_shown.visibleMessages(m_selectedMailbox);

    // Each leaving selected message looked up once, and the sets sized
    // once: a thousand archived at once grew each set step by step.
    const qsizetype most = std::min(m_selection.size(), leaving.size());
    QSet<QString> leavingSelected;
    // Their Message-IDs, made a set only if a copy of one is met: most
    // moves meet none, and a long text hashed per message cost more.
    std::vector<CompactText> leavingMessageIDTexts;
    std::optional<QSet<CompactText>> leavingMessageIDs;
    leavingSelected.reserve(most);
    leavingMessageIDTexts.reserve(std::size_t(most));
    std::vector<const MailMessage *> leavingStored;
    leavingStored.reserve(std::size_t(most));
    // Their slots, for what is asked of them after the change.
    std::vector<std::pair<QString, StoredMessages::Slot>> leavingAt;
    leavingAt.reserve(std::size_t(most));
    std::optional<Date> newest;
    const auto takeSelected = [&](const QString &id, std::optional<StoredMessages::Slot> s) {
        const qsizetype takenBefore = leavingSelected.size();
        leavingSelected.insert(id);
        if (s && leavingSelected.size() != takenBefore) {
            const MailMessage *m = &m_messages.at(*s);
            leavingAt.emplace_back(id, *s);
            leavingStored.push_back(m);
            if ((*m)->messageID)
                leavingMessageIDTexts.push_back(*(*m)->messageID);
            newest = newest ? std::max(*newest, (*m)->date) : (*m)->date;
        }
    };
    if (!foundAt.empty() && foundAt.size() == std::size_t(leaving.size())) {
        // Each where it was found while that holds it still: a thousand
        // archived were looked up in the whole table again.
        for (const auto &[id, had] : foundAt)
            if (m_selection.contains(id))
                takeSelected(id, m_messages.heldAt(id, had));
    } else {
        for (const QString &id : std::as_const(m_selection))
            if (leaving.contains(id))
                takeSelected(id, m_messages.slotOf(id));
    }
    // The leaving selected messages and every copy sharing a Message-ID with
    // one: a row stood where they did only if it holds one of them, which
    // is told without looking each row's messages up.
    // A list of messages holds the stored ones themselves, so there their
    // storage tells (no text hashed per row); conversations may hold older
    // copies, so there their ids do.
    // Grouped, each id carries whether it is a leaving selected one and
    // whether the scan met it: one look-up per member met, where a set of
    // the met and a look-up of the id's text among the selected took three.
    enum : quint8 { leavingSelectedBit = 1, metBit = 2 };
    QHash<CompactText, quint8> mayHaveLeft;
    QSet<const MailMessageFields *> mayHaveLeftStorage;
    if (m_groupsConversations)
        mayHaveLeft.reserve(most);
    else
        mayHaveLeftStorage.reserve(most);
    const auto mayHave = [&](const MailMessage &m, quint8 bits) {
        if (m_groupsConversations)
            mayHaveLeft[m.id()] |= bits;
        else
            mayHaveLeftStorage.insert(&m.fields());
    };
    for (const MailMessage *m : leavingStored)
        mayHave(*m, leavingSelectedBit);
    // Read through the table's own handles: they may go with the change.
    leavingStored = {};
    // Every copy of theirs by each one's own link number (no text hashed).
    for (const auto &[id, slot] : leavingAt)
        for (const StoredMessages::Slot s : m_messages.holdersOf(m_messages.messageIDNumberAt(slot)))
            mayHave(m_messages.at(s), 0);
    // Asked of the members as they were (the rows hold them as they stood
    // before the change), and only of the rows looked at.
    const auto wasInMailbox = [&](const MailMessage &m) {
        auto known = before->inMailbox.constFind(&m);
        if (known == before->inMailbox.constEnd())
            known = before->inMailbox.insert(&m, m_shown.isInMailbox(m_selectedMailbox, m));
        return *known;
    };
    // Grouped, the members that may have left are found before the change,
    // and only the rows the choice after it can read are held: those up to
    // the last such member and some past the first row beyond it that keeps
    // a message. Each row held is a member list shared, its count touched
    // in memory: at a million messages, some 200,000 rows held for the
    // thousand the move took.
    struct Met {
        qsizetype row = 0;
        const MailMessage *member = nullptr;
    };
    std::vector<Met> met;
    if (m_groupsConversations) {
        // Read through const: the list is the store's own, shared, and let
        // go of before the change (held through it, the grouping would copy
        // every conversation to bring it up to date).
        const QList<Conversation> conversations = m_shown.conversations(m_selectedMailbox);
        const qsizetype rows = conversations.size();
        const auto members = [&](qsizetype i) -> const QList<MailMessage> & { return conversations.at(i).messages; };
        // The members' ids and their texts (what the test reads of them)
        // are asked for some rows ahead. The id's holder lies lines away
        // from the start of the fields: asking for the start left every
        // member's id a miss.
        const auto fetchRow = [&](qsizetype i, bool texts) {
            for (const MailMessage &m : members(i)) {
                if (texts)
                    fetchAhead(m.id().storage());
                else
                    fetchAhead(&m.id());
            }
        };
        // A message stands in one row at most, so the rows are read from the
        // top only until every message that may have left was met (rather
        // than from the end, over most of a long list when the top rows left).
        qsizetype metCount = 0;
        // Most members are told apart from those that may have left by their
        // ids' length and last letters, without hashing the id whole (a pass
        // over a long list hashed every member's).
        IDQuickKeys mayBe;
        for (auto id = mayHaveLeft.keyBegin(); id != mayHaveLeft.keyEnd(); ++id)
            mayBe.mark(*id);
        // The leaving selected messages met in the mailbox: when all were,
        // a row that left is sure to be found, and the rows before the
        // first that held a message left and those after it are all the
        // choice reads.
        qsizetype covered = 0;
        qsizetype last = -1;
        for (qsizetype i = 0; i < rows && metCount < mayHaveLeft.size(); ++i) {
            if (i + 2 * qsizetype(fetchDistance) < rows)
                fetchRow(i + 2 * qsizetype(fetchDistance), false);
            if (i + qsizetype(fetchDistance) < rows)
                fetchRow(i + qsizetype(fetchDistance), true);
            for (const MailMessage &m : members(i)) {
                if (!mayBe.mayHold(m.id()))
                    continue;
                const auto found = mayHaveLeft.find(m.id());
                if (found == mayHaveLeft.end())
                    continue;
                met.push_back({i, &m});
                last = i;
                if (*found & metBit)
                    continue;
                *found |= metBit;
                ++metCount;
                if (wasInMailbox(m) && (*found & leavingSelectedBit))
                    ++covered;
            }
        }
        qsizetype held = rows;
        if (covered == leavingSelected.size()) {
            // The first row past the last that may have left with a message
            // of the mailbox that stays, and a margin past it for rows the
            // list's filters leave out.
            const auto stays = [&](const MailMessage &m) {
                return !mayHaveLeft.contains(m.id()) && !m.id().isIn(leaving) && wasInMailbox(m);
            };
            qsizetype next = last + 1;
            while (next < rows && std::none_of(members(next).cbegin(), members(next).cend(), stays))
                ++next;
            held = std::min(rows, next + 1 + rowsPastTheLeaving);
        }
        before->memberLists.reserve(std::size_t(held));
        for (qsizetype i = 0; i < held; ++i)
            before->memberLists.push_back(members(i));
    }

    {
        const bool was = std::exchange(m_changingForMove, true);
        const auto changed = qScopeGuard([this, was] { m_changingForMove = was; });
        change();
    }

    // What the list holds after it; a message as a row held it is listed
    // when its stored message is (as it was, or as it is now).
    const std::function<bool(const QString &)> isListedNow = m_shown.listedNow(m_selectedMailbox);
    // A row's id looked up as it is held: a QString of it is made for no row.
    const auto isListed = [&](const MailMessage &was) { return was.id().withText(isListedNow); };
    // The leaving selected ones no longer listed, counted first: a set of
    // them is made only when some of the selection stays.
    std::vector<const QString *> goneIDs;
    goneIDs.reserve(std::size_t(leavingSelected.size()));
    // Asked by the slot each had while it holds it still, when all were stored.
    const std::function<bool(qint32)> isListedAt = m_shown.listedNowAt(m_selectedMailbox);
    if (isListedAt && leavingAt.size() == std::size_t(leavingSelected.size())) {
        for (const auto &[id, slot] : leavingAt) {
            const bool same = m_messages.holdsAt(slot, id);
            if (!(same ? isListedAt(slot) : isListedNow(id)))
                goneIDs.push_back(&id);
        }
    } else {
        for (const QString &id : std::as_const(leavingSelected))
            if (!isListedNow(id))
                goneIDs.push_back(&id);
    }
    if (goneIDs.empty())
        return;
    // Gone are selected ones: all of the selection went when as many went.
    if (qsizetype(goneIDs.size()) < m_selection.size() || !m_tuning.advancesAfterMove) {
        QSet<QString> kept = m_selection;
        for (const QString *id : goneIDs)
            kept.remove(*id);
        setSelection(kept);
        return;
    }
    // All of the selection went: those gone are the leaving selected ones.
    const QSet<QString> &gone = leavingSelected;

    // The first member of row i that the mailbox held and `test` takes
    // (tested first: it is cheaper than asking the mailbox).
    const auto rowMember = [&](qsizetype i, const auto &test) -> const MailMessage * {
        for (const MailMessage &m : before->row(i))
            if (test(m) && (!m_groupsConversations || wasInMailbox(m)))
                return &m;
        return nullptr;
    };
    const auto rowMembers = [&](qsizetype i, const auto &test) { return rowMember(i, test) != nullptr; };
    const auto holdsListed = [&](qsizetype i) {
        return rowMembers(i, [&](const MailMessage &m) { return isListed(m); });
    };
    const auto wasLeaving = [&](const MailMessage &was) {
        if (m_groupsConversations) {
            // Those gone are the leaving selected ones, told by their bit.
            const auto found = mayHaveLeft.constFind(was.id());
            if (found == mayHaveLeft.cend())
                return false;
            if (*found & leavingSelectedBit)
                return true;
        } else {
            if (!mayHaveLeftStorage.contains(&was.fields()))
                return false;
            if (was.id().isIn(gone))
                return true;
        }
        const MailMessage *now = m_messages.find(was.id());
        if (!now || !(*now)->messageID)
            return false;
        if (!leavingMessageIDs)
            leavingMessageIDs.emplace(leavingMessageIDTexts.cbegin(), leavingMessageIDTexts.cend());
        return leavingMessageIDs->contains(*(*now)->messageID);
    };
    // The last row holding a message that left.
    std::optional<qsizetype> anchor;
    if (m_groupsConversations) {
        for (const Met &x : met)
            if ((!anchor || x.row > *anchor) && wasLeaving(*x.member) && wasInMailbox(*x.member))
                anchor = x.row;
    } else {
        // A message stands in one row at most, so the rows are read from the
        // top only until every message that may have left was met.
        QSet<const MailMessageFields *> metStorage;
        metStorage.reserve(mayHaveLeftStorage.size());
        for (qsizetype i = 0; i < before->size() && metStorage.size() < mayHaveLeftStorage.size(); ++i) {
            const MailMessage &m = before->visible.at(i);
            if (!mayHaveLeftStorage.contains(&m.fields()))
                continue;
            metStorage.insert(&m.fields());
            if (wasLeaving(m))
                anchor = i;
        }
    }
    // The neighbour opened below is read on the next turn.
    m_opensAfterMove = true;
    const auto opened = qScopeGuard([this] { m_opensAfterMove = false; });
    std::optional<qsizetype> chosen;
    if (anchor) {
        // Past the rows held (the filters left out more than the margin
        // after the leaving rows) the nearest row before stands in.
        for (qsizetype i = *anchor + 1; i < before->size() && !chosen; ++i)
            if (holdsListed(i))
                chosen = i;
        for (qsizetype i = *anchor - 1; i >= 0 && !chosen; --i)
            if (holdsListed(i))
                chosen = i;
    } else if (!newest) {
        for (qsizetype i = 0; i < before->size() && !chosen; ++i)
            if (holdsListed(i))
                chosen = i;
    } else {
        for (qsizetype i = 0; i < before->size() && !chosen; ++i) {
            if (!holdsListed(i))
                continue;
            if (rowMembers(i, [&](const MailMessage &was) {
                    const MailMessage *m = m_messages.find(was.id());
                    return m && (*m)->date < *newest;
                }))
                chosen = i;
        }
        for (qsizetype i = before->size() - 1; i >= 0 && !chosen; --i)
            if (holdsListed(i))
                chosen = i;
    }
    if (!chosen) {
        openMessage(std::nullopt);
        return;
    }
    QString target;
    if (const MailMessage *m = rowMember(*chosen, isListed))
        target = m->id();
    if (m_groupsConversations) {
        if (std::optional<Conversation> same = conversationLeftAsItWas(*before, *chosen, leaving, leavingAt)) {
            // Set first: the selection's watchers ask for its conversation at once.
            m_openedAsItWas = OpenedAsItWas{*same, m_selectedMailbox, listFilters(), m_shown.groupingRevision()};
            openConversations({*std::move(same)});
            return;
        }
        // Read through const: the list is the store's own, shared.
        const QList<Conversation> now = m_shown.conversations(m_selectedMailbox);
        for (const Conversation &c : now)
            if (std::any_of(c.messages.cbegin(), c.messages.cend(), [&](const MailMessage &m) { return m.id() == target; })) {
                openConversations({c});
                return;
            }
    }
    openMessage(target);
}

// ---- where the selection stands in the list ----
// Read off the conversations as listed, never grouped here: the reading
// pane reads ahead after each opening, and grouping a million again for it
// held the window for a tenth of a second after an archive.

namespace {

// The first row holding a selected message.
std::optional<int> rowHolding(const QList<Conversation> &rows, const SelectionSet &selection)
{
    for (int i = 0; i < rows.size(); ++i)
        for (const MailMessage &m : rows.at(i).messages)
            if (selection.contains(m.id()))
                return i;
    return std::nullopt;
}

std::optional<int> rowHolding(const QList<MailMessage> &rows, const SelectionSet &selection)
{
    for (int i = 0; i < rows.size(); ++i)
        if (selection.contains(rows.at(i).id()))
            return i;
    return std::nullopt;
}

} // namespace

std::optional<int> ListState::selectedRowIndex()
{
    if (m_selection.isEmpty())
        return std::nullopt;
    if (m_groupsConversations)
        return rowHolding(m_shown.listedConversations(m_selectedMailbox), m_selection);
    return rowHolding(m_shown.visibleMessages(m_selectedMailbox), m_selection);
}

std::optional<MailMessage> ListState::messageAfterSelection(int offset)
{
    if (m_selection.isEmpty())
        return std::nullopt;
    // The rows are asked for once: the same list tells where the selection
    // stands and what lies beside it.
    if (m_groupsConversations) {
        const QList<Conversation> rows = m_shown.listedConversations(m_selectedMailbox);
        const auto first = rowHolding(rows, m_selection);
        const qsizetype at = first ? qsizetype(*first) + offset : -1;
        if (!first || at < 0 || at >= rows.size() || rows.at(at).messages.isEmpty())
            return std::nullopt;
        return rows.at(at).messages.last();
    }
    const QList<MailMessage> rows = m_shown.visibleMessages(m_selectedMailbox);
    const auto first = rowHolding(rows, m_selection);
    const qsizetype at = first ? qsizetype(*first) + offset : -1;
    if (!first || at < 0 || at >= rows.size())
        return std::nullopt;
    return rows.at(at);
}

QList<QStringList> ListState::rowIDGroups(const Mailbox &mailbox)
{
    QList<QStringList> rows;
    if (m_groupsConversations) {
        for (const auto list = m_shown.conversations(mailbox); const Conversation &c : list) {
            QStringList row;
            for (const MailMessage &m : c.messages)
                if (m_shown.isInMailbox(mailbox, m))
                    row.append(m.id());
            rows.append(row);
        }
    } else {
        for (const auto list = m_shown.visibleMessages(mailbox); const MailMessage &m : list)
            rows.append(QStringList{m.id()});
    }
    return rows;
}

bool ListState::takesUnreadOnly(const Mailbox &mailbox) const
{
    using K = Mailbox::Kind;
    switch (mailbox.kind()) {
    case K::folder: {
        const MailFolder *f = m_folders.byID(mailbox.id());
        return f && !MailFolder::holdsOwnMail(f->role);
    }
    case K::all: return !MailFolder::holdsOwnMail(mailbox.role());
    case K::scheduled:
    case K::snoozed: return false;
    default: return true;
    }
}

std::optional<qint64> ListState::logOpenTime(const QString &stage) const
{
    const std::optional<ContinuousClock::time_point> openStarted = m_openStarted;
    if (!openStarted)
        return std::nullopt;
    const auto elapsed = ContinuousClock::now() - *openStarted;
    if (elapsed >= std::chrono::seconds(10))
        return std::nullopt;
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    qCInfo(lcMail).noquote() << QStringLiteral("open: %1 after %2 ms").arg(stage).arg(ms);
    return ms;
}

} // namespace qb
