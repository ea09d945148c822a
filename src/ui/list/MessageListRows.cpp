#include "ui/list/MessageListRows.h"

#include "core/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "ui/window/FrameTasks.h"

#include <QPointer>
#include <algorithm>

namespace qb {

namespace {

QCoro::Task<void> openScheduled(QPointer<MailStore> store, ScheduledSend send,
                                std::function<void(const Draft &, bool)> compose)
{
    const std::optional<Draft> draft = co_await store->scheduler().change(send);
    if (draft && compose)
        compose(*draft, true);
}

QCoro::Task<void> openDraft(QPointer<MailStore> store, QString id, std::function<void(const Draft &, bool)> compose)
{
    const std::optional<Draft> draft = co_await store->draftFromMessage(id);
    if (draft && compose)
        compose(*draft, false);
}

} // namespace

bool MessageListRows::shows(const ListContent &c, const Conversation &conversation, const MailMessage &member)
{
    return conversation.messages.size() == 1 || c.shownMembers.contains(&member.fields());
}

MessageListRows::MessageListRows(MailStore *store, QObject *parent)
    : QObject(parent), m_store(store), m_prefs(store->preferences())
{
    connect(store, &MailStore::changed, this, [this](MailStore::Property p) { storeChanged(int(p)); });
    connect(store, &MailStore::urgentTickChanged, this, &MessageListRows::keyOrObserved);
    connect(store, &MailStore::messagesTickChanged, this, &MessageListRows::keyOrObserved);
    connect(store, &MailStore::listsForgotten, this, &MessageListRows::keyOrObserved);
    if (m_prefs)
        connect(m_prefs, &PreferencesStore::settingChanged, this, &MessageListRows::keyOrObserved);
    connect(&m_settled.clock, &SettleClock::fired, this, [this] {
        m_settled.drop();
        emit contentChanged();
    });
    m_mailbox = store->selectedMailbox();
    m_search = store->searchQuery();
}

MessageListRows::~MessageListRows() = default;

void MessageListRows::storeChanged(int property)
{
    using P = MailStore::Property;
    const P p = P(property);
    // What the row kinds keep from one computation to the next.
    if (p == P::accounts || p == P::folders || p == P::pins || p == P::searchQuery || p == P::selectedMailbox)
        m_kinds.reset();
    if (p == P::selectedMailbox) {
        if (m_mailbox && !(*m_mailbox == m_store->selectedMailbox()))
            m_rowLimit = pageRows;
        m_mailbox = m_store->selectedMailbox();
    } else if (p == P::searchQuery) {
        if (m_search != m_store->searchQuery())
            m_rowLimit = pageRows;
        m_search = m_store->searchQuery();
    } else if (p == P::selection) {
        emit selectionChanged();
        revealSelected();
    }
    keyOrObserved();
}

void MessageListRows::keyOrObserved()
{
    if (!m_store)
        return;
    if (m_settled.cached() && m_settled.key() && !(*m_settled.key() == urgency())) {
        m_settled.drop();
        m_settled.clock.cancel();
        emit contentChanged();
        return;
    }
    m_settled.observe();
}

bool MessageListRows::appliesUnreadOnly(const Mailbox &mailbox) const
{
    using K = Mailbox::Kind;
    const auto plainRole = [](MailFolder::Role r) { return r != MailFolder::Role::sent && r != MailFolder::Role::drafts; };
    switch (mailbox.kind()) {
    case K::label:
    case K::smartFolder:
    case K::allInboxes:
    case K::starred:
    case K::vip: return true;
    case K::folder: {
        const auto f = m_store->folder(mailbox.id());
        return f && plainRole(f->role);
    }
    case K::all: return plainRole(mailbox.role());
    case K::scheduled:
    case K::snoozed: return false;
    }
    return false;
}

ListUrgency MessageListRows::urgency() const
{
    const MailStore &s = *m_store;
    ListUrgency u{s.selectedMailbox()};
    // Messages joining or leaving the lists; flag and content changes settle.
    u.urgentTick = qint64(s.groupingRevision());
    u.search = s.searchQuery();
    u.unreadOnly = s.showsUnreadOnly() && appliesUnreadOnly(s.selectedMailbox());
    if (u.unreadOnly)
        u.kept = s.selection();
    u.attachmentsOnly = s.showsAttachmentsOnly();
    u.sender = s.senderFilter();
    u.smart = s.smartFilter();
    u.scope = s.accountScope();
    u.conversations = s.groupsConversations();
    u.layout = QStringLiteral("tabs");
    if (const PreferencesStore *p = m_prefs) {
        u.layout = json::enumToString(p->smartInboxLayout());
        u.grouping = json::enumToString(p->senderGrouping());
        u.density = json::enumToString(p->listDensity());
        u.unreadLook = json::enumToString(p->unreadLook());
        u.avatars = p->listShowsAvatars();
        u.avatarSize = json::enumToString(p->listAvatarSize());
        u.showsAccount = p->listShowsAccount();
        u.accountColours = p->sidebarAccountStyle() == SidebarAccountStyle::colour;
        u.oneLine = p->compactMode();
        u.loginCodes = p->listShowsLoginCodes();
    }
    u.rowLimit = m_rowLimit;
    return u;
}

const ListContent &MessageListRows::content()
{
    return m_settled.value(urgency(), [this] { return compute(); });
}

RowKinds &MessageListRows::kinds(const ListContent &c)
{
    // Dropped when what it keeps changed; made again for the rows at hand.
    if (!m_kinds || !(m_kinds->mailbox() == c.mailbox))
        m_kinds = std::make_unique<RowKinds>(*m_store, c.mailbox, c.now);
    return *m_kinds;
}

ListRow MessageListRows::shape(ListRow::Kind kind, int index, const ListContent &c)
{
    ListRow r;
    r.kind = kind;
    r.index = index;
    const MailMessage *account = nullptr;   // whose account line the row shows
    const MailMessage *codeOf = nullptr;    // whose login code the row offers
    switch (kind) {
    case ListRow::Kind::message:
        account = codeOf = &c.visible[index];
        r.date = c.visible[index]->date;
        break;
    case ListRow::Kind::conversation: {
        const QList<MailMessage> &all = (*c.conversations)[index].messages;
        const MailMessage *lastShown = &all.last();
        if (all.size() > 1)
            for (qsizetype i = all.size() - 1; i >= 0; --i)
                if (c.shownMembers.contains(&all[i].fields())) {
                    lastShown = &all[i];
                    break;
                }
        account = lastShown;
        codeOf = &all.last();
        r.date = lastShown->fields().date;
        break;
    }
    case ListRow::Kind::sender: r.date = (*c.groups)[index].messages.first()->date; break;
    case ListRow::Kind::smart: r.date = c.smartGroups[index].messages.first()->date; break;
    }
    if (c.oneLine) {
        r.height = 38;
        return r;
    }
    const bool accountLine = c.showsAccount && account && kinds(c).accountName(*account).has_value();
    r.height = accountLine ? 88 : 72;
    if (c.density == ListDensity::compact)
        r.height -= 18;
    if (codeOf && kinds(c).rowLoginCode(*codeOf))
        r.height += 24;
    return r;
}

ListContent MessageListRows::compute()
{
    ++m_computations;
    MailStore &s = *m_store;
    const Mailbox mailbox = s.selectedMailbox();
    ListContent c(mailbox);
    c.generation = ++m_generation;
    c.now = Date::now();
    kinds(c).setNow(c.now);
    m_items.clear();
    const PreferencesStore *p = m_prefs;
    c.visible = s.visibleMessages(mailbox);
    const SenderGrouping grouping = p ? p->senderGrouping() : SenderGrouping::off;
    if (grouping != SenderGrouping::off && !s.senderFilter() && s.searchQuery().isEmpty())
        c.groups = SenderGroup::build(c.visible, grouping == SenderGrouping::domain);
    else if (s.groupsConversations())
        c.conversations = s.conversations(mailbox);
    if (p) {
        c.density = p->listDensity();
        c.unreadLook = p->unreadLook();
        c.showsAvatar = p->listShowsAvatars();
        c.avatarSize = p->listAvatarSize();
        c.showsAccount = p->listShowsAccount();
        c.accountColours = p->sidebarAccountStyle() == SidebarAccountStyle::colour;
        c.oneLine = p->compactMode();
    }
    if (s.usesSmartInbox(mailbox) && p && p->smartInboxLayout() == SmartInboxLayout::groups && !s.smartFilter()
        && s.searchQuery().isEmpty() && !s.senderFilter())
        c.smartGroups = s.smartGroups(mailbox);

    // How many top-level rows, and the raise that brings a selected row in.
    const qsizetype total = c.groups ? c.groups->size() : c.conversations ? c.conversations->size() : c.visible.size();
    qsizetype limit = m_rowLimit;
    // A whole list chosen holds the first rows already: nothing to raise.
    if (!c.groups && limit < total && !s.selectionSet().isEmpty() && !s.selectionSet().whole()) {
        const QSet<QString> &selection = s.selection();
        const auto holds = [&](qsizetype i) {
            if (c.conversations) {
                for (const MailMessage &m : std::as_const(*c.conversations)[i].messages)
                    if (selection.contains(m.id()))
                        return true;
                return false;
            }
            return selection.contains(std::as_const(c.visible)[i].id());
        };
        bool inside = false;
        for (qsizetype i = 0; i < limit && !inside; ++i)
            inside = holds(i);
        if (!inside)
            for (qsizetype i = limit; i < total; ++i)
                if (holds(i)) {
                    limit = i + 50;
                    break;
                }
    }
    c.hasMore = limit < total;
    const bool allShown = limit >= total;
    const qsizetype shown = std::min(limit, total);

    if (c.conversations) {
        // Resizing to the same size would still copy a shared list.
        if (shown < c.conversations->size())
            c.conversations->resize(shown);
        // Which members of the rows' conversations of several messages the
        // list shows (a lone member always is, and is not kept here): they
        // are looked for in the visible list by their storage (the store
        // hands both out of one table), so a change costs the rows' members,
        // not a set of every visible id. With every row shown, every
        // visible message is a shown member.
        QSet<const MailMessageFields *> wanted;
        if (allShown) {
            c.shownMembers.reserve(c.visible.size());
            for (const MailMessage &m : std::as_const(c.visible))
                c.shownMembers.insert(&m.fields());
        } else {
            for (const Conversation &conv : std::as_const(*c.conversations))
                if (conv.messages.size() > 1)
                    for (const MailMessage &m : conv.messages)
                        wanted.insert(&m.fields());
        }
        if (!wanted.isEmpty())
            for (const MailMessage &m : std::as_const(c.visible))
                if (wanted.contains(&m.fields()))
                    c.shownMembers.insert(&m.fields());
        c.ownAddresses = s.ownAddresses();
    }
    c.rows.reserve(shown + c.smartGroups.size());
    const ListRow::Kind kind = c.groups ? ListRow::Kind::sender
        : c.conversations               ? ListRow::Kind::conversation
                                        : ListRow::Kind::message;
    for (qsizetype i = 0; i < shown; ++i)
        c.rows.append(shape(kind, int(i), c));

    // Smart rows, merged among the others by date below the leading pinned
    // and no-reply rows.
    QList<ListRow> smart;
    for (qsizetype j = 0; j < c.smartGroups.size(); ++j) {
        const ListRow r = shape(ListRow::Kind::smart, int(j), c);
        if (c.hasMore && !c.rows.isEmpty() && r.date < c.rows.last().date)
            continue;
        smart.append(r);
    }
    if (!smart.isEmpty()) {
        int top = 0;
        while (top < c.rows.size()) {
            const MessageListItem lead = makeItem(c, top);
            const bool noReply = lead.chip && lead.chip->kind() == SmartChip::Kind::noReply;
            if (!lead.isPinned && !noReply)
                break;
            ++top;
        }
        std::stable_sort(smart.begin(), smart.end(), [](const ListRow &a, const ListRow &b) { return a.date > b.date; });
        for (const ListRow &r : std::as_const(smart)) {
            qsizetype at = c.rows.size();
            for (qsizetype i = top; i < c.rows.size(); ++i)
                if (c.rows[i].kind != ListRow::Kind::smart && c.rows[i].date < r.date) {
                    at = i;
                    break;
                }
            c.rows.insert(at, r);
        }
    }

    if (p && p->showsDateHeadings()) {
        QList<Date> dates;
        dates.reserve(c.rows.size());
        for (const ListRow &r : std::as_const(c.rows))
            dates.append(r.date);
        const auto headings = dateHeadings(dates, c.now);
        for (qsizetype i = 0; i < c.rows.size(); ++i)
            if (headings[i]) {
                c.rows[i].heading = headings[i];
                c.rows[i].height += MessageListItem::headingHeight;
            }
    }
    c.ids.reserve(c.rows.size());
    for (const ListRow &r : std::as_const(c.rows)) {
        switch (r.kind) {
        case ListRow::Kind::message: c.ids.append(std::as_const(c.visible)[r.index].id()); break;
        case ListRow::Kind::conversation: c.ids.append(std::as_const(*c.conversations)[r.index].id); break;
        case ListRow::Kind::sender: c.ids.append((*c.groups)[r.index].id); break;
        case ListRow::Kind::smart: c.ids.append(c.smartGroups[r.index].id()); break;
        }
    }
    c.isEmpty = c.visible.isEmpty();
    if (allShown && s.searchQuery().isEmpty()) {
        const QHash<QString, qint64> &totals = s.totals();
        for (const QString &f : s.sourceFolders(mailbox))
            if (s.loadedInFolder(f).total < totals.value(f, 0)) {
                c.showsOlder = true;
                break;
            }
    }
    return c;
}

std::optional<MailLabel::Tint> MessageListRows::accountTint(const std::optional<QString> &accountID) const
{
    if (!accountID)
        return std::nullopt;
    const auto account = m_store->account(*accountID);
    if (!account)
        return std::nullopt;
    return account->tint ? *account->tint : MailLabel::automaticTint(account->address);
}

MessageListItem MessageListRows::makeItem(const ListContent &c, int row)
{
    const ListRow &r = c.rows[row];
    MessageListItem item = [&] {
        switch (r.kind) {
        case ListRow::Kind::message: return kinds(c).messageRow(c.visible[r.index]);
        case ListRow::Kind::conversation: {
            const Conversation &conv = (*c.conversations)[r.index];
            QSet<QString> shown;
            for (const MailMessage &m : conv.messages)
                if (shows(c, conv, m))
                    shown.insert(m.id());
            return kinds(c).conversationRow(conv, shown, c.ownAddresses);
        }
        case ListRow::Kind::sender: return kinds(c).senderGroupRow((*c.groups)[r.index]);
        case ListRow::Kind::smart: break;
        }
        const SmartGroup &g = c.smartGroups[r.index];
        return kinds(c).smartGroupRow(g.category, g.messages);
    }();
    item.density = c.density;
    item.unreadLook = c.unreadLook;
    item.showsAvatar = c.showsAvatar;
    item.avatarSize = c.avatarSize;
    if (c.accountColours && !item.groupIcon) {
        const auto tint = accountTint(item.accountID);
        if (!c.showsAccount && item.accountName)
            item.ring = tint;
        item.bar = tint;
    }
    if (!c.showsAccount)
        item.accountName.reset();
    item.isOneLine = c.oneLine;
    item.heading = r.heading;
    return item;
}

MessageListItem MessageListRows::item(int row)
{
    const ListContent &c = content();
    if (m_itemsGeneration != c.generation) {
        m_items.clear();
        m_itemsGeneration = c.generation;
    }
    auto it = m_items.constFind(row);
    if (it == m_items.constEnd())
        it = m_items.insert(row, makeItem(c, row));
    return *it;
}

QSet<QString> MessageListRows::selectedRows()
{
    const ListContent &c = content();
    if (c.groups)
        return {};
    const QSet<QString> &selection = m_store->selection();
    if (c.conversations && !selection.isEmpty()) {
        QSet<QString> out;
        for (const Conversation &conv : *c.conversations)
            for (const MailMessage &m : conv.messages)
                if (selection.contains(m.id())) {
                    out.insert(conv.id);
                    break;
                }
        return out;
    }
    return selection;
}

bool MessageListRows::showsWholeSelection(const ListContent &c) const
{
    const SelectionSet::WholeList *whole = m_store->selectionSet().whole();
    return whole && whole->mailbox == c.mailbox && whole->messages.size() == c.visible.size()
        && whole->messages.constData() == c.visible.constData();
}

QList<QPair<int, int>> MessageListRows::selectedRuns()
{
    const ListContent &c = content();
    const SelectionSet &chosen = m_store->selectionSet();
    // Kept while neither the rows nor the selection changed.
    if (m_runsGeneration == c.generation && m_runsSelection.isSameAs(chosen))
        return m_runs;
    QList<QPair<int, int>> out;
    const auto add = [&](int row) {
        if (!out.isEmpty() && out.last().second + 1 == row)
            out.last().second = row;
        else
            out.append({row, row});
    };
    if (c.groups || chosen.isEmpty()) {
        // Sender groups are entered, never selected.
    } else if (showsWholeSelection(c)) {
        // The very list chosen by Select All: every row of its messages,
        // without gathering their ids.
        for (int row = 0; row < c.rows.size(); ++row)
            if (c.rows[row].kind == ListRow::Kind::message || c.rows[row].kind == ListRow::Kind::conversation)
                add(row);
    } else {
        const QSet<QString> &selection = chosen.ids();
        const auto selected = [&](const ListRow &r) {
            switch (r.kind) {
            case ListRow::Kind::message: return selection.contains(c.visible[r.index].id());
            case ListRow::Kind::conversation:
                for (const MailMessage &m : (*c.conversations)[r.index].messages)
                    if (selection.contains(m.id()))
                        return true;
                return false;
            default: return false;
            }
        };
        for (int row = 0; row < c.rows.size(); ++row)
            if (selected(c.rows[row]))
                add(row);
    }
    m_runs = out;
    m_runsGeneration = c.generation;
    m_runsSelection = chosen;
    return out;
}

void MessageListRows::revealSelected()
{
    // A whole list chosen is never one message (one alone is opened).
    const SelectionSet &selection = m_store->selectionSet();
    const std::optional<QString> single = !selection.whole() && selection.size() == 1
        ? std::optional<QString>(*selection.begin())
        : std::nullopt;
    if (single == m_single)
        return;
    m_single = single;
    if (!single || !m_settled.cached())
        return;
    const ListContent &c = *m_settled.cached();
    if (!c.hasMore || c.groups)
        return;
    for (int row = 0; row < c.rows.size(); ++row) {
        const ListRow &r = c.rows[row];
        if (r.kind == ListRow::Kind::message && c.visible[r.index].id() == *single)
            return;
        if (r.kind == ListRow::Kind::conversation) {
            const QList<MailMessage> &members = (*c.conversations)[r.index].messages;
            for (const MailMessage &m : members)
                if (m.id() == *single && shows(c, (*c.conversations)[r.index], m))
                    return;
        }
    }
    qsizetype index = -1;
    if (m_store->groupsConversations()) {
        const QList<Conversation> all = m_store->conversations(c.mailbox);
        for (qsizetype i = 0; i < all.size() && index < 0; ++i)
            for (const MailMessage &m : all[i].messages)
                if (m.id() == *single) {
                    index = i;
                    break;
                }
    } else {
        const QList<MailMessage> visible = m_store->visibleMessages(c.mailbox);
        for (qsizetype i = 0; i < visible.size(); ++i)
            if (visible[i].id() == *single) {
                index = i;
                break;
            }
    }
    if (index < 0 || index < m_rowLimit)
        return;
    m_rowLimit = int(std::min<qsizetype>(index + 50, INT_MAX));
    keyOrObserved();
}

// A smart-inbox group row stands for its category: choosing it filters the
// mailbox to that category.
bool MessageListRows::enteredSmartGroup(const ListContent &c, const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return false;
    const QString first = *ids.begin();
    for (const SmartGroup &g : c.smartGroups)
        if (g.id() == first) {
            m_store->smartFilterMailbox(store::SmartFilter::ofCategory(g.category));
            return true;
        }
    return false;
}

void MessageListRows::select(const QSet<QString> &ids)
{
    if (!m_store)
        return;
    const ListContent &c = content();
    if (enteredSmartGroup(c, ids))
        return;
    if (c.groups) {
        if (ids.isEmpty())
            return;
        const QString first = *ids.begin();
        for (const SenderGroup &g : *c.groups)
            if (g.id == first) {
                const SenderFilter filter = g.filter;
                m_store->setSenderFilter(filter);
                m_store->setSelection({});
                return;
            }
        return;
    }
    if (c.conversations) {
        QList<Conversation> picked;
        for (const Conversation &conv : *c.conversations)
            if (ids.contains(conv.id))
                picked.append(conv);
        m_store->openConversations(picked);
        return;
    }
    if (ids.size() == 1)
        m_store->openMessage(*ids.begin());
    else
        m_store->setSelection(ids);
}

void MessageListRows::open(const QSet<QString> &ids)
{
    if (!m_store)
        return;
    const ListContent &c = content();
    if (enteredSmartGroup(c, ids))
        return;
    if (!ids.isEmpty()) {
        const QString first = *ids.begin();
        if (c.groups) {
            for (const SenderGroup &g : *c.groups)
                if (g.id == first) {
                    m_store->setSenderFilter(g.filter);
                    m_store->setSelection({});
                    return;
                }
            return;
        }
    }
    const QSet<QString> members = m_store->conversationMemberIDs(ids);
    if (members.size() == 1) {
        const QString id = *members.begin();
        QPointer<MailStore> store(m_store);
        if (const auto send = m_store->scheduler().byListID(id)) {
            detach(openScheduled(store, *send, compose));
            return;
        }
        const auto message = m_store->message(id);
        const auto folder = message ? m_store->folder((*message)->folderID) : std::nullopt;
        if (folder && folder->role == MailFolder::Role::drafts) {
            detach(openDraft(store, id, compose));
            return;
        }
    }
    for (const QString &id : ids) {
        QStringList window{id};
        if (c.conversations)
            for (const Conversation &conv : *c.conversations)
                if (conv.id == id) {
                    window.clear();
                    for (const MailMessage &m : conv.messages)
                        window << m.id();
                    break;
                }
        if (!window.isEmpty() && openWindow)
            openWindow(window);
    }
}

void MessageListRows::deleteSelection()
{
    if (!m_store)
        return;
    const QSet<QString> &selection = m_store->selection();
    deleteMessages(QStringList(selection.begin(), selection.end()));
}

void MessageListRows::deleteMessages(const QStringList &ids)
{
    if (!m_store || ids.isEmpty())
        return;
    // Mail in Trash goes for good: the user says yes first. (Mail of an
    // account without Trash is asked about by the store itself.)
    QStringList forGood;
    for (const QString &id : m_store->expandToConversations(ids)) {
        const auto m = m_store->message(id);
        const auto f = m ? m_store->folder((*m)->folderID) : std::nullopt;
        if (f && f->role == MailFolder::Role::trash)
            forGood << id;
    }
    if (!forGood.isEmpty()) {
        MailStore::PermanentDeletion ask;
        ask.ids = forGood;
        ask.count = m_store->distinctMessageCount(forGood);
        const frame::PermanentDeletionQuestion question{ask.question(), ask.explanation(), ask.count};
        if (!confirmsPermanentDeletion || !confirmsPermanentDeletion(question))
            return;
    }
    detach(m_store->deleteMessages(ids));
}

void MessageListRows::refresh()
{
    if (m_store)
        detach(m_store->refreshes().refresh(m_store->selectedMailbox()));
}

void MessageListRows::moreRows()
{
    if (m_rowLimit <= INT_MAX - pageRows)
        m_rowLimit += pageRows;
    keyOrObserved();
}

void MessageListRows::selectAll()
{
    if (!m_store)
        return;
    m_rowLimit = INT_MAX;
    const Mailbox mailbox = m_store->selectedMailbox();
    // The list's messages as it shows them, chosen whole: their ids are
    // gathered only where something asks for them.
    const QList<MailMessage> visible = m_store->visibleMessages(mailbox);
    const QList<Conversation> conversations =
        m_store->groupsConversations() ? m_store->conversations(mailbox) : QList<Conversation>();
    if (m_store->groupsConversations() && conversations.size() == 1)
        m_store->openConversations(conversations);
    else if (!m_store->groupsConversations() && visible.size() == 1)
        m_store->openMessage(visible.first().id());
    else if (!visible.isEmpty())
        m_store->setSelection(SelectionSet::wholeList(mailbox, visible));
    keyOrObserved();
}

} // namespace qb
