#include "ui/list/MessageListRows.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "mail/settings/ListSettings.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/ConversationGroups.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/model/IDQuickKeys.h"
#include "mail/model/FetchAhead.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MailboxRefresh.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/MessageActions.h"
#include "mail/store/PagesGivenBack.h"
#include "mail/store/StoreDirectory.h"
#include "platform/base/WorkPools.h"

#include <QPointer>
#include <QScopeGuard>
#include <optional>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <chrono>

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
    const std::optional<Draft> draft = co_await store->drafting().draftFromMessage(id);
    if (draft && compose)
        compose(*draft, false);
}

// The first of `rows` from `from` on that holds a selected message, or -1.
// The rows past the shown ones are read only for this, and their messages'
// storage lies all over the heap: each row's member list, the members' boxes
// and their ids are asked for some rows ahead, so the reads overlap rather
// than wait on memory one after another.
std::atomic<quint64> rowsWalked{0};

qsizetype firstHoldingSelected(const QList<Conversation> &rows, qsizetype from, const QSet<QString> &selection)
{
    constexpr qsizetype ahead = 8;
    const qsizetype n = rows.size();
    const auto members = [&](qsizetype i) -> const QList<MailMessage> & { return rows.at(i).messages; };
    for (qsizetype i = from; i < n; ++i) {
        ++rowsWalked;
        if (i + 3 * ahead < n)
            __builtin_prefetch(members(i + 3 * ahead).constData());
        if (i + 2 * ahead < n)
            for (const MailMessage &m : members(i + 2 * ahead))
                __builtin_prefetch(&m.fields());
        if (i + ahead < n)
            for (const MailMessage &m : members(i + ahead))
                __builtin_prefetch(m.id().storage());
        for (const MailMessage &m : members(i))
            if (m.id().isIn(selection))
                return i;
    }
    return -1;
}

// The same over a list of messages.
qsizetype firstSelectedMessage(const QList<MailMessage> &rows, qsizetype from, const QSet<QString> &selection)
{
    constexpr qsizetype ahead = 8;
    const qsizetype n = rows.size();
    for (qsizetype i = from; i < n; ++i) {
        ++rowsWalked;
        if (i + 2 * ahead < n)
            __builtin_prefetch(&rows.at(i + 2 * ahead).fields());
        if (i + ahead < n)
            __builtin_prefetch(rows.at(i + ahead).id().storage());
        if (rows.at(i).id().isIn(selection))
            return i;
    }
    return -1;
}

} // namespace

quint64 MessageListRows::rowsWalkedForSelection() { return rowsWalked; }

const MailMessage &MessageListRows::lastShown(const ListContent &c, const Conversation &conversation)
{
    const QList<MailMessage> &members = conversation.messages;
    if (conversation.told)
        return members[conversation.told->lastShownAt];
    if (members.size() > 1)
        for (qsizetype i = members.size() - 1; i >= 0; --i)
            if (shows(c, conversation, i))
                return members[i];
    return members.last();
}

bool MessageListRows::shows(const ListContent &c, const Conversation &conversation, qsizetype member)
{
    if (conversation.messages.size() == 1)
        return true;
    if (conversation.knowsShown)
        return conversation.showsMember(member);
    return c.shownMembers.contains(&conversation.messages[member].fields());
}

namespace {

// The contents every list made (GUI thread only), and how long after the
// last the pages freed meanwhile go back.
quint64 s_contentsMade = 0;
constexpr std::chrono::milliseconds pagesBackAfter{1500};
// From how many new rows their ids are made on other threads beside the shaping.
constexpr qsizetype madeBesideFrom = 16384;
// How many rows past those selected before a new selection is looked for
// before the whole list is read from the top.
constexpr qsizetype rowsNearRuns = 64;

// The rows marked in `left`, counted from `from`.
std::vector<qsizetype> leftRows(const std::vector<char> &left, qsizetype from)
{
    std::vector<qsizetype> out;
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i])
            out.push_back(from + qsizetype(i));
    return out;
}

} // namespace

MessageListRows::MessageListRows(MailStore *store, QObject *parent)
    : QObject(parent), m_store(store), m_prefs(store->preferences())
{
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) { storeChanged(int(p)); });
    connect(&store->storeSignals(), &StoreSignals::urgentTickChanged, this, &MessageListRows::keyOrObserved);
    connect(&store->storeSignals(), &StoreSignals::messagesTickChanged, this, &MessageListRows::keyOrObserved);
    connect(&store->storeSignals(), &StoreSignals::listsForgotten, this, &MessageListRows::keyOrObserved);
    connect(&store->storeSignals(), &StoreSignals::moveEnded, this, [this] { tellOwedAfterMove(); });
    if (m_prefs)
        connect(m_prefs, &PreferencesStore::settingChanged, this, &MessageListRows::keyOrObserved);
    connect(&m_settled.clock, &SettleClock::fired, this, [this] {
        m_settled.drop();
        emit contentChanged();
    });
    connect(&m_growthWatcher, &QFutureWatcherBase::finished, this, [this] {
        if (m_growth && m_growth->work.isFinished())
            grown(m_growth->id);
    });
    m_mailbox = store->listState().selectedMailbox();
    m_search = store->search().query();
    RowPlaces::offer(this, this);
}

MessageListRows::~MessageListRows()
{
    RowPlaces::withdraw(this);
}

void MessageListRows::storeChanged(int property)
{
    using P = MailStore::Property;
    const P p = P(property);
    // Rows owed since a move's change come before the selection that follows it.
    tellOwedAfterMove();
    // What the row kinds keep from one computation to the next.
    if (p == P::accounts || p == P::folders || p == P::pins || p == P::searchQuery || p == P::selectedMailbox)
        m_kinds.reset();
    if (p == P::selectedMailbox) {
        if (m_mailbox && !(*m_mailbox == m_store->listState().selectedMailbox()))
            m_rowLimit = pageRows;
        m_mailbox = m_store->listState().selectedMailbox();
    } else if (p == P::searchQuery) {
        if (m_search != m_store->search().query())
            m_rowLimit = pageRows;
        m_search = m_store->search().query();
    } else if (p == P::selection) {
        emit selectionChanged();
        revealSelected();
    }
    keyOrObserved();
}

bool MessageListRows::tellOwedAfterMove()
{
    if (!m_owedAfterMove || !m_store || m_store->listState().changesForMove())
        return false;
    m_owedAfterMove = false;
    emit contentChanged();
    return true;
}

void MessageListRows::keyOrObserved()
{
    if (!m_store)
        return;
    if (tellOwedAfterMove())
        return;
    const bool moving = m_store->listState().changesForMove();
    if (m_settled.cached() && m_settled.key() && !(*m_settled.key() == urgency())) {
        m_settled.drop();
        m_settled.clock.cancel();
        if (moving) {
            // Made now, the rows would look for the leaving selection in
            // the list (thousands of ids at an archive of a thousand rows);
            // a reader meanwhile still gets them made.
            m_owedAfterMove = true;
            letGoOfPreviousLists(m_store->listState().groupsConversations());
            return;
        }
        emit contentChanged();
        return;
    }
    m_settled.observe();
}

ListUrgency MessageListRows::urgency() const
{
    const MailStore &s = *m_store;
    ListUrgency u{s.listState().selectedMailbox()};
    // Messages joining or leaving the lists; flag and content changes settle.
    u.urgentTick = qint64(s.lists().groupingRevision());
    u.search = s.search().query();
    u.unreadOnly = s.listState().showsUnreadOnly() && s.listState().takesUnreadOnly(s.listState().selectedMailbox());
    if (u.unreadOnly)
        u.kept = s.listState().selection();
    u.attachmentsOnly = s.listState().showsAttachmentsOnly();
    u.sender = s.listState().senderFilter();
    u.smart = s.listState().smartFilter();
    u.scope = s.listState().accountScope();
    u.conversations = s.listState().groupsConversations();
    u.groupingsTaken = s.lists().groupingsTaken();
    u.layout = QStringLiteral("tabs");
    if (const PreferencesStore *p = m_prefs) {
        const ListSettings &list = *p->area<ListSettings>();
        u.layout = json::enumToString(p->area<SmartInboxSettings>()->smartInboxLayout());
        u.grouping = json::enumToString(list.senderGrouping());
        u.density = json::enumToString(list.listDensity());
        u.unreadLook = json::enumToString(list.unreadLook());
        u.avatars = list.listShowsAvatars();
        u.avatarSize = json::enumToString(list.listAvatarSize());
        u.showsAccount = list.listShowsAccount();
        u.accountColours = p->sidebarAccountStyle() == SidebarAccountStyle::colour;
        u.oneLine = p->compactMode();
        u.loginCodes = list.listShowsLoginCodes();
    }
    u.rowLimit = m_rowLimit;
    return u;
}

const ListContent &MessageListRows::shownContent()
{
    return m_settled.value(urgency(), [this] { return compute(); });
}

const ListContent &MessageListRows::content()
{
    const ListContent &c = shownContent();
    if (!m_growth || m_growth->ready || c.generation != m_growth->partialGeneration)
        return c;
    m_growth->work.waitForFinished();
    m_growth->ready = true;
    m_settled.drop();
    // The table shows the page until told.
    QTimer::singleShot(0, this, [this] { emit contentChanged(); });
    return shownContent();
}

bool MessageListRows::growing() const
{
    return m_growth && !m_growth->ready;
}

void MessageListRows::waitForGrowth()
{
    if (m_growth)
        m_growth->work.waitForFinished();
}

RowKinds &MessageListRows::kinds(const ListContent &c)
{
    // Dropped when what it keeps changed; made again for the rows at hand.
    if (!m_kinds || !(m_kinds->mailbox() == c.mailbox)) {
        m_kinds = std::make_unique<RowKinds>(*m_store, c.mailbox, c.now);
        ++m_kindsSerial;
    }
    return *m_kinds;
}

bool MessageListRows::followShownMembers(ListContent &c)
{
    // Every visible message shown before and now: the set of the previous
    // content is brought up to date by the messages that left and came,
    // found by walking both lists side by side by storage.
    m_shownChanged = true;
    if (!m_previous || !m_previous->allVisibleShown || !(m_previous->mailbox == c.mailbox))
        return false;
    const QList<MailMessage> &was = std::as_const(m_previous->visible);
    const QList<MailMessage> &now = std::as_const(c.visible);
    constexpr qsizetype lookAhead = 16;
    const qsizetype budget = 512;   // past this many differences the set is made anew
    std::vector<const MailMessageFields *> gone;
    std::vector<const MailMessageFields *> came;
    qsizetype i = 0;
    for (qsizetype j = 0; j < now.size(); ++j) {
        const MailMessageFields *f = &now[j].fields();
        qsizetype at = -1;
        for (qsizetype k = i; k < was.size() && k <= i + lookAhead; ++k)
            if (&was[k].fields() == f) {
                at = k;
                break;
            }
        if (at < 0) {
            came.push_back(f);
        } else {
            for (qsizetype k = i; k < at; ++k)
                gone.push_back(&was[k].fields());
            i = at + 1;
        }
        if (qsizetype(gone.size() + came.size()) > budget)
            return false;
    }
    for (qsizetype k = i; k < was.size(); ++k) {
        gone.push_back(&was[k].fields());
        if (qsizetype(gone.size() + came.size()) > budget)
            return false;
    }
    // A message stored anew since the previous content (its id among the
    // store's changes) is in no conversation kept from then; any other that
    // came or went may change what a kept row shows.
    const std::optional<QSet<QString>> changed = m_store->messageChanges().since(m_previous->changeSerial);
    m_shownChanged = !changed || !gone.empty()
        || std::any_of(came.begin(), came.end(), [&](const MailMessageFields *f) { return !changed->contains(f->id()); });
    // A message that moved is among both: it leaves first, then comes back.
    c.shownMembers = std::move(m_previous->shownMembers);
    m_previous->allVisibleShown = false;
    for (const MailMessageFields *f : gone)
        c.shownMembers.remove(f);
    for (const MailMessageFields *f : came)
        c.shownMembers.insert(f);
    return true;
}

quintptr MessageListRows::sourceOf(const ListContent &c, ListRow::Kind kind, int index)
{
    switch (kind) {
    case ListRow::Kind::message: return quintptr(&std::as_const(c.visible)[index].fields());
    // A number, not storage: the previous conversations are let go of
    // before the next are asked for, and storage may be reused.
    case ListRow::Kind::conversation: return quintptr(std::as_const(*c.conversations)[index].made);
    default: return 0;
    }
}

QString MessageListRows::topID(const ListContent &c, ListRow::Kind kind, int index)
{
    switch (kind) {
    case ListRow::Kind::message: return std::as_const(c.visible)[index].id().text();
    case ListRow::Kind::conversation: return std::as_const(*c.conversations)[index].id;
    case ListRow::Kind::sender: return std::as_const(*c.groups)[index].id;
    case ListRow::Kind::smart: break;
    }
    return QString();
}

void MessageListRows::shapeTopRows(ListContent &c, ListRow::Kind kind, qsizetype shown, QStringList &ids)
{
    c.topRows.reserve(shown);
    m_reusedRows = 0;
    RowKinds &rules = kinds(c);
    // The previous rows are of use when they were shaped by the same rules:
    // the same kind of row, the same look-ups and the same row settings.
    const ListContent *prev = m_previous && shapedAlike(*m_previous, c, kind) ? &*m_previous : nullptr;
    // Rows a worker shaped for this very list after Select All, from the
    // end of the rows before on.
    const bool takesGrowth = prev && m_growth && m_growth->ready && growthFits(c, kind, prev->topRows.size(), shown);
    // A row's id taken from the rows before is moved; the others are made
    // from the messages' own texts. Where most are new (Select All over a
    // page of a long list, a first look), every row's is made beside the
    // shaping, on other threads, each slice into rows of its own: made
    // here after it, at 100,000 messages they were a third of the click.
    ids.resize(shown);
    QStringList made;
    SlicesUnderway making;
    if (!takesGrowth && shown - (prev ? prev->topRows.size() : 0) >= madeBesideFrom) {
        made.resize(shown);
        making = SlicesUnderway(shown, madeBesideFrom / 4, [&c, kind, out = made.data()](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                out[i] = topID(c, kind, int(i));
        });
    }
    const auto filled = qScopeGuard([&] {
        if (!made.isEmpty()) {
            making.wait();
            for (qsizetype i = 0; i < shown; ++i)
                if (ids[i].isNull())
                    ids[i] = std::move(made[i]);
            return;
        }
        for (qsizetype i = 0; i < shown; ++i)
            if (ids[i].isNull())
                ids[i] = topID(c, kind, int(i));
    });
    // Many rows made anew (Select All over a page of a long list, a first
    // look) are shaped side by side: one after another, at 100,000 messages
    // they were most of the click.
    const auto apart = [&](qsizetype from) {
        if (takesGrowth && from == m_growth->from && takeGrowth(c, kind, ids, rules))
            return true;
        if (shown - from < madeBesideFrom || (kind != ListRow::Kind::message && kind != ListRow::Kind::conversation))
            return false;
        shapeApart(c, kind, from, shown, rules);
        return true;
    };
    if (!prev) {
        if (!apart(0))
            for (qsizetype i = 0; i < shown; ++i)
                c.topRows.append(shape(kind, int(i), c, rules));
        return;
    }
    // A row kept has its id in the previous content: taken over when
    // nothing else holds that list (moved, not copied: a copy visits every
    // id's storage).
    QStringList *earlier = m_previous->ids.size() == m_previous->rows.size() && m_previous->ids.isDetached()
        ? &m_previous->ids
        : nullptr;
    // The store hands unchanged messages and conversations out in the same
    // storage: the two lists are walked side by side by storage, looking a
    // few rows ahead in the old one past rows that left or moved. A row
    // found keeps its shape unless its mail crossed the edge of the last
    // day (where login codes are offered) or, for a conversation, its last
    // shown member changed.
    constexpr qsizetype lookAhead = 16;
    const QList<ListRow> &old = prev->topRows;
    std::vector<int> oldOf(std::size_t(shown), -1);
    // Without every visible message shown in both, which members a row
    // shows is looked at again.
    // Told by the grouping in both, a conversation whose shown members
    // changed is made anew, in new storage, so a row found kept them.
    const bool checksShown = !(c.membersTold && prev->membersTold) && (m_shownChanged || !c.allVisibleShown);
    const double dayAgo = c.now.secondsSinceReferenceDate() - 86400;
    const double prevDayAgo = prev->now.secondsSinceReferenceDate() - 86400;
    qsizetype i = 0;
    for (qsizetype j = 0; j < shown; ++j) {
        // Past the old rows every row is new.
        if (i >= old.size() && apart(j))
            break;
        const quintptr source = sourceOf(c, kind, int(j));
        qsizetype at = -1;
        for (qsizetype k = i; source && k < old.size() && k <= i + lookAhead; ++k)
            if (old[k].source == source) {
                at = k;
                break;
            }
        ListRow r;
        bool kept = false;
        if (at >= 0) {
            i = at + 1;
            r = old[at];
            r.index = int(j);
            if (r.heading) {
                r.heading.reset();
                r.height -= MessageListItem::headingHeight;
            }
            // A login code is offered on the last day's mail only: kept
            // when the row is on the same side of that day now as then.
            const double code = r.codeDate.secondsSinceReferenceDate();
            kept = (code < dayAgo) == (code < prevDayAgo);
            if (kept && kind == ListRow::Kind::conversation && checksShown) {
                const Conversation &conversation = std::as_const(*c.conversations)[j];
                kept = (conversation.told ? conversation.told->lastShown : &lastShown(c, conversation).fields()) == r.shownBy;
            }
        }
        const int before = kept && std::size_t(at) < prev->rowOfTop.size() ? prev->rowOfTop[std::size_t(at)] : -1;
        if (kept) {
            oldOf[std::size_t(j)] = int(at);
            ++m_reusedRows;
        } else {
            r = shape(kind, int(j), c, rules);
        }
        c.topRows.append(r);
        if (earlier && before >= 0 && before < earlier->size())
            ids[j] = std::move((*earlier)[before]);
    }
    c.basis = prev->generation;
    c.basisRows = prev->rows.size();
    // Row indexes of the kept rows in the old content, for the selection.
    c.previousRow.assign(std::size_t(shown), -1);
    for (qsizetype j = 0; j < shown; ++j)
        if (const int o = oldOf[std::size_t(j)]; o >= 0 && std::size_t(o) < prev->rowOfTop.size())
            c.previousRow[std::size_t(j)] = prev->rowOfTop[std::size_t(o)];
}

template <class Named, class Coded>
bool MessageListRows::shapeWith(ListRow &r, ListRow::Kind kind, int index, const ListContent &c, Named &&named,
                                Coded &&coded)
{
    r.kind = kind;
    r.index = index;
    const MailMessage *account = nullptr;   // whose account line the row shows
    const MailMessage *codeOf = nullptr;    // whose login code the row offers
    const QString *accountID = nullptr;     // the account's id, where known without the message
    switch (kind) {
    case ListRow::Kind::message:
        account = codeOf = &c.visible[index];
        r.date = c.visible[index]->date;
        r.codeDate = r.date;
        r.source = quintptr(&c.visible[index].fields());
        break;
    case ListRow::Kind::conversation: {
        const Conversation &conversation = std::as_const(*c.conversations)[index];
        const QList<MailMessage> &all = conversation.messages;
        r.source = quintptr(conversation.made);
        codeOf = &all.last();
        if (const auto &told = conversation.told) {
            // Read off the conversation itself: a long list's rows are
            // shaped without visiting every member's storage.
            account = &all[told->lastShownAt];
            accountID = &told->accountID;
            r.date = told->lastShownDate;
            r.shownBy = told->lastShown;
            r.codeDate = told->lastDate;
            break;
        }
        const MailMessage *shownLast = &lastShown(c, conversation);
        account = shownLast;
        r.date = shownLast->fields().date;
        r.shownBy = &shownLast->fields();
        r.codeDate = all.last()->date;
        break;
    }
    case ListRow::Kind::sender: r.date = (*c.groups)[index].messages.first()->date; break;
    case ListRow::Kind::smart: r.date = c.smartGroups[index].messages.first()->date; break;
    }
    if (c.oneLine) {
        r.height = 38;
        return true;
    }
    bool accountLine = false;
    if (c.showsAccount) {
        const std::optional<bool> name = named(accountID, account);
        if (!name)
            return false;
        accountLine = *name;
    }
    r.height = accountLine ? 88 : 72;
    if (c.density == ListDensity::compact)
        r.height -= 18;
    // A login code is offered on the last day's mail only.
    if (codeOf && c.now.secondsSince(r.codeDate) < 86400) {
        const std::optional<bool> code = coded(*codeOf);
        if (!code)
            return false;
        if (*code)
            r.height += 24;
    }
    return true;
}

ListRow MessageListRows::shape(ListRow::Kind kind, int index, const ListContent &c, RowKinds &k)
{
    ListRow r;
    shapeWith(
        r, kind, index, c,
        [&](const QString *accountID, const MailMessage *account) -> std::optional<bool> {
            return namedRow(k, accountID, account);
        },
        [&](const MailMessage &m) -> std::optional<bool> { return k.rowLoginCode(m).has_value(); });
    return r;
}

bool MessageListRows::namedRow(RowKinds &k, const QString *accountID, const MailMessage *account)
{
    if (accountID)
        if (const std::optional<QString> *name = k.accountNameOf(*accountID))
            return name->has_value();
    return account && k.accountName(*account).has_value();
}

QHash<QString, bool> MessageListRows::accountLines(const MailStore &store, RowKinds &k)
{
    QHash<QString, bool> lines;
    for (const MailAccount &a : store.directory().accounts())
        if (const std::optional<QString> *name = k.accountNameOf(a.id))
            lines.insert(a.id, name->has_value());
    return lines;
}

void MessageListRows::shapeKnown(const ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to,
                                 const QHash<QString, bool> &lines, ListRow *out, char *left)
{
    const auto named = [&lines](const QString *accountID, const MailMessage *account) -> std::optional<bool> {
        const QString *id = accountID ? accountID : account ? &account->accountID() : nullptr;
        if (!id)
            return false;
        const auto it = lines.constFind(*id);
        return it != lines.constEnd() ? std::optional<bool>(*it) : std::nullopt;
    };
    // Whether a message of the last day offers a code is the store's to tell.
    const auto coded = [](const MailMessage &) -> std::optional<bool> { return std::nullopt; };
    constexpr qsizetype ahead = 8;
    for (qsizetype i = from; i < to; ++i) {
        // The messages' storage lies all over the heap: asked for ahead.
        if (kind == ListRow::Kind::message && i + ahead < c.visible.size())
            __builtin_prefetch(&std::as_const(c.visible)[i + ahead].fields());
        if (!shapeWith(out[i - from], kind, int(i), c, named, coded))
            left[i - from] = 1;
    }
}

void MessageListRows::shapeLeft(const ListContent &c, ListRow::Kind kind, const std::vector<qsizetype> &which,
                                ListRow *rows, RowKinds &k)
{
    // A message of the last day not looked at yet is looked at after: until
    // its code is found the row offers none, as when asked now.
    QList<MailMessage> unasked;
    for (const qsizetype i : which) {
        ListRow r;
        shapeWith(
            r, kind, int(i), c,
            [&](const QString *accountID, const MailMessage *account) -> std::optional<bool> {
                return namedRow(k, accountID, account);
            },
            [&](const MailMessage &m) -> std::optional<bool> {
                if (const std::optional<bool> known = k.knownRowLoginCode(m))
                    return *known;
                unasked.append(m);
                return false;
            });
        rows[i] = r;
    }
    if (!unasked.isEmpty())
        QTimer::singleShot(0, this, [this, unasked = std::move(unasked)] {
            if (m_kinds)
                m_kinds->lookForRowLoginCodes(unasked);
        });
}

void MessageListRows::shapeApart(ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to, RowKinds &k)
{
    // The accounts' lines looked up first, so that the threads only read them.
    const QHash<QString, bool> lines = accountLines(*m_store, k);
    const qsizetype count = to - from;
    c.topRows.resize(from + count);
    ListRow *out = c.topRows.data() + from;
    std::vector<char> left(std::size_t(count), 0);
    forSlices(count, 4096, [&](qsizetype begin, qsizetype end) {
        shapeKnown(c, kind, from + begin, from + end, lines, out + begin, left.data() + begin);
    });
    shapeLeft(c, kind, leftRows(left, from), c.topRows.data(), k);
}

bool MessageListRows::shapedAlike(const ListContent &prev, const ListContent &c, ListRow::Kind kind)
{
    return kind != ListRow::Kind::sender && prev.mailbox == c.mailbox && prev.kindsSerial == c.kindsSerial
        && prev.oneLine == c.oneLine && prev.showsAccount == c.showsAccount && prev.density == c.density
        && prev.loginCodes == c.loginCodes && prev.conversations.has_value() == c.conversations.has_value()
        && !prev.groups && !prev.topRows.isEmpty() && prev.topRows.first().kind == kind;
}

bool MessageListRows::growthFits(const ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to) const
{
    const Growth *g = m_growth ? &*m_growth : nullptr;
    return g && g->from == from && g->to == to && g->kind == kind && g->kindsSerial == c.kindsSerial
        && g->mailbox && *g->mailbox == c.mailbox && g->oneLine == c.oneLine && g->showsAccount == c.showsAccount
        && g->density == c.density && g->loginCodes == c.loginCodes;
}

void MessageListRows::startGrowth(const ListContent &c, ListRow::Kind kind, qsizetype from, qsizetype to)
{
    // The one underway reads these very lists (which it keeps alive): kept.
    if (m_growth && !m_growth->ready && growthFits(c, kind, from, to)
        && m_growth->made->frame.visible.constData() == c.visible.constData()
        && (!c.conversations || m_growth->made->frame.conversations->constData() == c.conversations->constData()))
        return;
    if (m_growth)
        lettingGo().start([made = std::move(m_growth->made)]() mutable { made.reset(); });
    Growth &g = m_growth.emplace();
    g.id = ++m_growths;
    g.kind = kind;
    g.from = from;
    g.to = to;
    g.kindsSerial = c.kindsSerial;
    g.mailbox = c.mailbox;
    g.oneLine = c.oneLine;
    g.showsAccount = c.showsAccount;
    g.loginCodes = c.loginCodes;
    g.density = c.density;
    g.made = std::make_shared<Growth::Made>(c.mailbox);
    ListContent &frame = g.made->frame;
    frame.visible = c.visible;
    frame.conversations = c.conversations;
    frame.oneLine = c.oneLine;
    frame.showsAccount = c.showsAccount;
    frame.density = c.density;
    frame.loginCodes = c.loginCodes;
    frame.now = c.now;
    // The accounts' lines looked up here, so that the worker only reads them.
    g.work = QtConcurrent::run(&longJobs(), [made = g.made, lines = accountLines(*m_store, kinds(c)), kind, from, to] {
        ListContent &f = made->frame;
        // With every row shown, every visible message is a shown member (of
        // a conversation that does not tell its own).
        if (kind == ListRow::Kind::conversation
            && std::any_of(f.conversations->cbegin() + from, f.conversations->cbegin() + to,
                           [](const Conversation &conv) { return !conv.knowsShown && conv.messages.size() > 1; })) {
            f.shownMembers.reserve(f.visible.size());
            for (const MailMessage &m : std::as_const(f.visible))
                f.shownMembers.insert(&m.fields());
        }
        // As long as the whole list, so that they become its rows and ids
        // as they are, the page's put in front.
        made->rows.resize(to);
        made->ids.resize(to);
        std::vector<char> left(std::size_t(to - from), 0);
        forSlices(to - from, 4096, [&](qsizetype begin, qsizetype end) {
            shapeKnown(f, kind, from + begin, from + end, lines, made->rows.data() + from + begin, left.data() + begin);
            for (qsizetype i = from + begin; i < from + end; ++i)
                made->ids[i] = topID(f, kind, int(i));
        });
        made->left = leftRows(left, from);
    });
    m_growthWatcher.setFuture(g.work);
}

bool MessageListRows::takeGrowth(ListContent &c, ListRow::Kind kind, QStringList &ids, RowKinds &k)
{
    Growth::Made &made = *m_growth->made;
    const qsizetype from = m_growth->from;
    const qsizetype to = m_growth->to;
    std::vector<qsizetype> redo = made.left;
    // The very lists the worker read (it kept them alive, so nothing
    // changed them in place) show the rows it made. Other lists: a row
    // still shows what the worker saw when it stands for the same storage,
    // for a conversation with the same last shown member.
    const ListContent &f = made.frame;
    const bool same = f.visible.constData() == c.visible.constData() && f.visible.size() == c.visible.size()
        && (!c.conversations
            || (f.conversations->constData() == c.conversations->constData()
                && f.conversations->size() == c.conversations->size()));
    if (!same) {
        std::vector<char> left(std::size_t(to - from), 0);
        for (const qsizetype i : redo)
            left[std::size_t(i - from)] = 1;
        for (qsizetype i = from; i < to; ++i) {
            if (left[std::size_t(i - from)])
                continue;
            const ListRow &r = std::as_const(made.rows)[i];
            bool kept = r.source == sourceOf(c, kind, int(i));
            if (kept && kind == ListRow::Kind::conversation) {
                const Conversation &conversation = std::as_const(*c.conversations)[i];
                kept = (conversation.told ? conversation.told->lastShown : &lastShown(c, conversation).fields()) == r.shownBy;
            }
            if (!kept) {
                redo.push_back(i);
                if (qsizetype(redo.size()) > madeBesideFrom / 4)
                    return false;
            }
        }
    }
    // The page's rows and ids in front, then the worker's lists are the content's.
    for (qsizetype i = 0; i < from; ++i) {
        made.rows[i] = std::move(c.topRows[i]);
        made.ids[i] = std::move(ids[i]);
    }
    c.topRows = std::move(made.rows);
    ids = std::move(made.ids);
    shapeLeft(c, kind, redo, c.topRows.data(), k);
    // The rows made again take their ids from the list as it is now.
    for (const qsizetype i : redo)
        ids[i] = QString();
    return true;
}

void MessageListRows::grown(quint64 id)
{
    if (!m_growth || m_growth->id != id || m_growth->ready)
        return;
    m_growth->ready = true;
    // The page shown meanwhile gives way to every row.
    if (m_settled.cached() && m_settled.cached()->generation == m_growth->partialGeneration) {
        m_settled.drop();
        emit contentChanged();
    }
}

void MessageListRows::letGoOfPreviousLists(bool grouped)
{
    // The previous list is let go of first, unless the shown members are
    // followed from it: held alone, the store brings it up to date in place
    // rather than copying every message of it.
    if (m_previous && !m_previous->allVisibleShown) {
        m_previous->visible = QList<MailMessage>();
        if (m_settled.held())
            m_settled.held()->visible = QList<MailMessage>();
    }
    // The previous rows' conversations likewise (their rows know them by
    // number): held alone, the grouping brings its list up to date by moving
    // what stays rather than copying every conversation.
    if (grouped && m_previous && m_previous->conversations)
        *m_previous->conversations = QList<Conversation>();
}

ListContent MessageListRows::compute()
{
    ++m_computations;
    MailStore &s = *m_store;
    const Mailbox mailbox = s.listState().selectedMailbox();
    ListContent c(mailbox);
    c.generation = ++m_generation;
    c.now = Date::now();
    kinds(c).setNow(c.now);
    m_items.clear();
    const PreferencesStore *p = m_prefs;
    const SenderGrouping grouping = p ? p->area<ListSettings>()->senderGrouping() : SenderGrouping::off;
    const bool bySender = grouping != SenderGrouping::off && !s.listState().senderFilter() && s.search().query().isEmpty();
    letGoOfPreviousLists(!bySender && s.listState().groupsConversations());
    c.visible = s.lists().visibleMessages(mailbox);
    if (bySender)
        c.groups = SenderGroup::build(c.visible, grouping == SenderGrouping::domain);
    else if (s.listState().groupsConversations()) {
        // Until a first grouping comes from its worker, the visible
        // messages are the rows, in order.
        c.conversations = s.lists().groupedConversations(mailbox);
        if (c.conversations)
            c.listedSerial = s.lists().listedSerialOf(mailbox, *c.conversations);
    }
    if (p) {
        const ListSettings &list = *p->area<ListSettings>();
        c.density = list.listDensity();
        c.unreadLook = list.unreadLook();
        c.showsAvatar = list.listShowsAvatars();
        c.avatarSize = list.listAvatarSize();
        c.showsAccount = list.listShowsAccount();
        c.accountColours = p->sidebarAccountStyle() == SidebarAccountStyle::colour;
        c.oneLine = p->compactMode();
        c.loginCodes = list.listShowsLoginCodes();
    }
    c.kindsSerial = m_kindsSerial;
    c.changeSerial = s.messageChanges().serial();
    if (s.directory().usesSmartInbox(mailbox) && p && p->area<SmartInboxSettings>()->smartInboxLayout() == SmartInboxLayout::groups && !s.listState().smartFilter()
        && s.search().query().isEmpty() && !s.listState().senderFilter())
        c.smartGroups = s.smartInbox().smartGroups(mailbox);

    // How many top-level rows, and the raise that brings a selected row in.
    const qsizetype total = c.groups ? c.groups->size() : c.conversations ? c.conversations->size() : c.visible.size();
    qsizetype limit = m_rowLimit;
    // A whole list chosen holds the first rows already: nothing to raise.
    if (!c.groups && limit < total && !s.listState().selectionSet().isEmpty() && !s.listState().selectionSet().whole()) {
        const QSet<QString> &selection = s.listState().selection();
        const auto holds = [&](qsizetype i) {
            ++rowsWalked;
            if (c.conversations) {
                for (const MailMessage &m : std::as_const(*c.conversations)[i].messages)
                    if (m.id().isIn(selection))
                        return true;
                return false;
            }
            return std::as_const(c.visible)[i].id().isIn(selection);
        };
        // Told by the grouping where it can, a selection smaller than the
        // page asks it first: the page's rows held a selection put back
        // below them (an Undo's) and each of their ids was looked for.
        const bool asked = c.conversations && selection.size() < limit;
        const std::optional<qsizetype> told =
            asked ? s.lists().firstListedRowHolding(mailbox, *c.conversations, selection) : std::nullopt;
        bool inside = told && *told >= 0 && *told < limit;
        for (qsizetype i = 0; !told && i < limit && !inside; ++i)
            inside = holds(i);
        if (!inside) {
            // Told by the grouping where it can: the selection that a move
            // just took out of the list was looked for in every row.
            std::optional<qsizetype> i = told;
            if (c.conversations && !asked)
                i = s.lists().firstListedRowHolding(mailbox, *c.conversations, selection);
            if (!i)
                i = c.conversations ? firstHoldingSelected(*c.conversations, limit, selection)
                                    : firstSelectedMessage(c.visible, limit, selection);
            if (*i >= 0)
                limit = std::max(limit, *i + 50);
        }
    }
    c.hasMore = limit < total;
    bool allShown = limit >= total;
    qsizetype shown = std::min(limit, total);
    const ListRow::Kind kind = c.groups ? ListRow::Kind::sender
        : c.conversations               ? ListRow::Kind::conversation
                                        : ListRow::Kind::message;
    // Select All over a page of a long list: the page shows chosen at once,
    // and the rest of the rows, shaped on a worker, come after. Shaped here
    // with their ids and heights, at 100,000 messages they were most of the
    // press.
    bool partial = false;
    if (m_grows && allShown && (kind == ListRow::Kind::message || kind == ListRow::Kind::conversation) && m_previous
        && shapedAlike(*m_previous, c, kind)) {
        const qsizetype page = m_previous->topRows.size();
        if (shown - page >= madeBesideFrom && !(m_growth && m_growth->ready && growthFits(c, kind, page, shown))) {
            startGrowth(c, kind, page, shown);
            partial = true;
            c.hasMore = true;
            allShown = false;
            shown = page;
        }
    }

    if (c.conversations) {
        // The shown rows alone, in a list just as long: resizing the store's
        // shared list would copy them into a block as long as its own with
        // its front room (at a million, megabytes never used). Resizing to
        // the same size would still copy a shared list.
        if (shown < c.conversations->size())
            *c.conversations = QList<Conversation>(c.conversations->cbegin(), c.conversations->cbegin() + shown);
        // Which members of the rows' conversations of several messages the
        // list shows (a lone member always is, and is not kept here): they
        // are looked for in the visible list by their storage (the store
        // hands both out of one table), so a change costs the rows' members,
        // not a set of every visible id. With every row shown, every
        // visible message is a shown member.
        QSet<const MailMessageFields *> wanted;
        c.membersTold = std::all_of(c.conversations->cbegin(), c.conversations->cend(), [](const Conversation &conv) {
            return conv.knowsShown || conv.messages.size() == 1;
        });
        if (c.membersTold) {
            // The grouping told which members are shown: no set to make.
            m_shownChanged = true;
        } else if (allShown) {
            c.allVisibleShown = true;
            if (!followShownMembers(c)) {
                c.shownMembers.reserve(c.visible.size());
                for (const MailMessage &m : std::as_const(c.visible))
                    c.shownMembers.insert(&m.fields());
            }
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
        c.ownAddresses = s.directory().ownAddresses();
    }
    if (c.ownAddresses.isEmpty())
        c.ownAddresses = s.directory().ownAddresses();
    QStringList topIDs;
    shapeTopRows(c, kind, shown, topIDs);
    // Headings go on the rows themselves; without smart rows those are the
    // top-level rows, shared rather than copied.
    const auto putHeadings = [&](QList<ListRow> &rows) {
        if (!p || !p->area<ListSettings>()->showsDateHeadings())
            return;
        placeHeadings(rows.size(), DateGroups(c.now), [&](qsizetype i) { return std::as_const(rows)[i].date; },
                      [&](qsizetype i, MailDateGroup g) {
                          rows[i].heading = g;
                          rows[i].height += MessageListItem::headingHeight;
                      });
    };
    if (c.smartGroups.isEmpty())
        putHeadings(c.topRows);
    c.rows = c.topRows;

    // Smart rows, merged among the others by date below the leading pinned
    // and no-reply rows.
    QList<ListRow> smart;
    for (qsizetype j = 0; j < c.smartGroups.size(); ++j) {
        const ListRow r = shape(ListRow::Kind::smart, int(j), c, kinds(c));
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

    if (!c.smartGroups.isEmpty())
        putHeadings(c.rows);
    c.rowOfTop.assign(std::size_t(shown), -1);
    for (qsizetype i = 0; i < c.rows.size(); ++i)
        if (const ListRow &r = std::as_const(c.rows)[i]; r.kind != ListRow::Kind::smart)
            c.rowOfTop[std::size_t(r.index)] = int(i);
    if (!c.previousRow.empty()) {
        // From top-level indexes to row indexes, as the rows now stand.
        std::vector<int> byRow(std::size_t(c.rows.size()), -1);
        for (qsizetype t = 0; t < shown; ++t)
            byRow[std::size_t(c.rowOfTop[std::size_t(t)])] = c.previousRow[std::size_t(t)];
        c.previousRow = std::move(byRow);
    }
    if (c.smartGroups.isEmpty()) {
        c.ids = std::move(topIDs);
    } else {
        c.ids.reserve(c.rows.size());
        for (const ListRow &r : std::as_const(c.rows))
            c.ids.append(r.kind == ListRow::Kind::smart ? c.smartGroups[r.index].id() : std::move(topIDs[r.index]));
    }
    c.isEmpty = c.visible.isEmpty();
    if (allShown && s.search().query().isEmpty()) {
        const QHash<QString, qint64> &totals = s.folderSyncState().totals();
        for (const QString &f : s.listState().sourceFolders(mailbox))
            if (s.mailboxCounts().loadedInFolder(f).total < totals.value(f, 0)
                && !s.folderSyncState().olderBottomReached(f)) {
                c.showsOlder = true;
                break;
            }
    }
    // The content before is let go of away from the GUI thread: the last
    // hold on a long list and its sets costs a visit to every message it
    // holds. (Its values share their storage by atomic counts only.)
    if (m_previous) {
        lettingGo().start([old = std::make_shared<ListContent>(std::move(*m_previous))]() mutable {
            old.reset();
        });
        // What the lists let go of (the store's and these, at a switch or a
        // change) lies spread over the heap: once the list stayed as it is a
        // while, its pages go back (on the same thread, after the frees).
        const quint64 made = ++s_contentsMade;
        QTimer::singleShot(pagesBackAfter, this, [made] {
            if (made == s_contentsMade)
                lettingGo().start([] { giveBackPages(); });
        });
    }
    m_previous = c;
    m_grows = partial;
    if (partial) {
        m_growth->partialGeneration = c.generation;
    } else if (m_growth) {
        // Taken, or of no use any more: its lists and rows are let go of
        // away from the GUI thread (a worker still at it holds them too).
        lettingGo().start([made = std::move(m_growth->made)]() mutable { made.reset(); });
        m_growth.reset();
    }
    return c;
}

std::optional<MailLabel::Tint> MessageListRows::accountTint(const std::optional<QString> &accountID) const
{
    if (!accountID)
        return std::nullopt;
    const auto account = m_store->directory().account(*accountID);
    if (!account)
        return std::nullopt;
    return shownAccountTint(*account, m_store->directory().accounts());
}

MessageListItem MessageListRows::makeItem(const ListContent &c, int row)
{
    const ListRow &r = c.rows[row];
    MessageListItem item = [&] {
        switch (r.kind) {
        case ListRow::Kind::message: return kinds(c).messageRow(c.visible[r.index]);
        case ListRow::Kind::conversation: {
            const Conversation &conv = (*c.conversations)[r.index];
            std::vector<char> shown(std::size_t(conv.messages.size()), 0);
            for (qsizetype i = 0; i < conv.messages.size(); ++i)
                shown[std::size_t(i)] = shows(c, conv, i) ? 1 : 0;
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
    // Mail in Sent or Drafts is the user's own even when sent from an
    // address the accounts don't list.
    if ((r.kind == ListRow::Kind::message || r.kind == ListRow::Kind::conversation) && !item.message->to.isEmpty()) {
        const auto folder = m_store->directory().folder(item.message->folderID);
        const bool outgoing = folder && MailFolder::holdsOwnMail(folder->role);
        item.showsRecipients = outgoing || c.ownAddresses.contains(item.message->from->email.toLower());
    }
    return item;
}

MessageListItem MessageListRows::item(int row)
{
    const ListContent &c = shownContent();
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
    const QSet<QString> &selection = m_store->listState().selection();
    if (c.conversations && !selection.isEmpty()) {
        QSet<QString> out;
        for (const Conversation &conv : *c.conversations)
            for (const MailMessage &m : conv.messages)
                if (m.id().isIn(selection)) {
                    out.insert(conv.id);
                    break;
                }
        return out;
    }
    return selection;
}

int MessageListRows::placeOf(const QString &id) const
{
    if (!m_store || !m_settled.cached())
        return -1;
    const ListContent &c = *m_settled.cached();
    // Only a list of the store's own mailbox and grouping counts as the
    // store does; sender groups are not its rows.
    if (c.groups || !(c.mailbox == m_store->listState().selectedMailbox())
        || c.conversations.has_value() != m_store->listState().groupsConversations())
        return -1;
    if (c.conversations) {
        const QList<Conversation> &conversations = *c.conversations;
        for (qsizetype i = 0; i < conversations.size(); ++i) {
            const Conversation &conversation = conversations[i];
            if (conversation.id == id
                || std::any_of(conversation.messages.cbegin(), conversation.messages.cend(),
                               [&](const MailMessage &m) { return m.id() == id; }))
                return int(i);
        }
        return -1;
    }
    const QList<MailMessage> &visible = c.visible;
    for (qsizetype i = 0; i < visible.size(); ++i)
        if (visible[i].id() == id)
            return int(i);
    return -1;
}

bool MessageListRows::showsWholeSelection(const ListContent &c) const
{
    const SelectionSet::WholeList *whole = m_store->listState().selectionSet().whole();
    return whole && whole->mailbox == c.mailbox && whole->messages.size() == c.visible.size()
        && whole->messages.constData() == c.visible.constData();
}

QList<QPair<int, int>> MessageListRows::selectedRuns()
{
    const ListContent &c = shownContent();
    const SelectionSet &chosen = m_store->listState().selectionSet();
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
    } else if (showsWholeSelection(c) && c.smartGroups.isEmpty()) {
        // The very list chosen by Select All: every row, without gathering
        // their ids.
        if (!c.rows.isEmpty())
            out.append({0, int(c.rows.size()) - 1});
    } else if (showsWholeSelection(c)) {
        // The same, every row of its messages.
        for (int row = 0; row < c.rows.size(); ++row)
            if (c.rows[row].kind == ListRow::Kind::message || c.rows[row].kind == ListRow::Kind::conversation)
                add(row);
    } else {
        // The ids are gathered only when a row must be looked up by them.
        const QSet<QString> *ids = nullptr;
        const QSet<CompactText> *wholeIDs = nullptr;
        // Most members are told apart from the selected ones without a text
        // of their id made and hashed (a conversation may hold thousands).
        std::optional<IDQuickKeys> quick;
        const auto contains = [&](const CompactText &id) {
            if (!ids && !wholeIDs) {
                const SelectionSet::WholeList *whole = chosen.whole();
                if (whole && !chosen.isGathered() && m_wholeIDs.isValid()
                    && whole->messages.constData() == m_wholeList.constData()
                    && whole->messages.size() == m_wholeList.size()) {
                    if (!m_wholeSet)
                        m_wholeSet = m_wholeIDs.result();
                    wholeIDs = &*m_wholeSet;
                } else {
                    ids = &chosen.ids();
                    quick.emplace();
                    for (const QString &selected : *ids)
                        quick->mark(selected);
                }
            }
            return wholeIDs ? wholeIDs->contains(id) : quick->mayHold(id) && id.isIn(*ids);
        };
        const auto selected = [&](const ListRow &r) {
            switch (r.kind) {
            case ListRow::Kind::message: return contains(c.visible[r.index].id());
            case ListRow::Kind::conversation:
                for (const MailMessage &m : (*c.conversations)[r.index].messages)
                    if (contains(m.id()))
                        return true;
                return false;
            default: return false;
            }
        };
        if (c.basis && m_runsGeneration == c.basis && m_runsRows == c.basisRows && m_runsSelection.isSameAs(chosen)
            && c.previousRow.size() == std::size_t(c.rows.size())) {
            // The same selection over rows brought up to date: a row kept
            // from the previous content stands for the same messages, so it
            // is selected as it was there.
            std::vector<char> was(std::size_t(c.basisRows), 0);
            for (const auto &[first, last] : std::as_const(m_runs))
                for (int row = first; row <= last && row < c.basisRows; ++row)
                    was[std::size_t(row)] = 1;
            qsizetype newRows = 0;
            for (int row = 0; row < c.rows.size(); ++row)
                newRows += c.previousRow[std::size_t(row)] < 0 && c.rows[row].kind == ListRow::Kind::conversation;
            // A selection no larger than the conversations new here finds its
            // rows through the grouping, a look-up per id, rather than read
            // every member of each new row (a thousand rows brought back by
            // an Undo at a million messages, their conversations long).
            std::optional<std::vector<qsizetype>> heldBy;
            if (newRows > 0 && !chosen.whole() && chosen.size() <= newRows)
                heldBy = m_store->lists().listedRowsHolding(c.mailbox, c.listedSerial, chosen.ids());
            if (!heldBy && newRows > 0) {
                // The members' ids are each in a message of its own: asked for
                // ahead, all together, rather than waited on one after another.
                const auto eachNewMember = [&](const auto &use) {
                    for (int row = 0; row < c.rows.size(); ++row)
                        if (c.previousRow[std::size_t(row)] < 0 && c.rows[row].kind == ListRow::Kind::conversation)
                            for (const MailMessage &m : (*c.conversations)[c.rows[row].index].messages)
                                use(m);
                };
                eachNewMember([](const MailMessage &m) { fetchAhead(&m.fields()); });
                qsizetype idsRead = 0;
                eachNewMember([&](const MailMessage &m) { idsRead += m.id().size(); });
                asm volatile("" : : "r"(idsRead));   // kept: the reads are what is wanted
            }
            const auto newSelected = [&](const ListRow &r) {
                if (heldBy && r.kind == ListRow::Kind::conversation)
                    return std::binary_search(heldBy->begin(), heldBy->end(), qsizetype(r.index));
                return selected(r);
            };
            for (int row = 0; row < c.rows.size(); ++row) {
                const int before = c.previousRow[std::size_t(row)];
                if (before >= 0 ? bool(was[std::size_t(before)]) : newSelected(c.rows[row]))
                    add(row);
            }
        } else {
            // A message stands in one row at most: once every selected one
            // was met, no row elsewhere holds one (the conversation opened
            // after an archive stands near the top of a list of a million).
            std::vector<int> rows;
            const auto scan = [&](int from, int to) {
                QSet<CompactText> met;
                for (int row = from; row < to; ++row) {
                    const ListRow &r = c.rows[row];
                    if (!selected(r))
                        continue;
                    rows.push_back(row);
                    if (r.kind == ListRow::Kind::message) {
                        met.insert(c.visible[r.index].id());
                    } else {
                        for (const MailMessage &m : (*c.conversations)[r.index].messages)
                            if (contains(m.id()))
                                met.insert(m.id());
                    }
                    if (met.size() == (wholeIDs ? wholeIDs->size() : ids->size()))
                        return true;
                }
                return false;
            };
            // Looked for first just below the rows selected before: the rows
            // an archive took stay listed until the list regroups, and the
            // one opened after them stands there (a thousand rows above it
            // were read member by member).
            const int near = m_runs.isEmpty() ? 0 : m_runs.last().second + 1;
            if (near <= 0 || near >= c.rows.size() || !scan(near, int(std::min<qsizetype>(c.rows.size(), near + rowsNearRuns)))) {
                rows.clear();
                scan(0, int(c.rows.size()));
            }
            for (const int row : rows)
                add(row);
        }
    }
    m_runs = out;
    m_runsGeneration = c.generation;
    m_runsRows = c.rows.size();
    m_runsSelection = chosen;
    return out;
}

void MessageListRows::revealSelected()
{
    // A whole list chosen is never one message (one alone is opened).
    const SelectionSet &selection = m_store->listState().selectionSet();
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
            const Conversation &conv = (*c.conversations)[r.index];
            for (qsizetype i = 0; i < conv.messages.size(); ++i)
                if (conv.messages[i].id() == *single && shows(c, conv, i))
                    return;
        }
    }
    qsizetype index = -1;
    if (m_store->listState().groupsConversations()) {
        const QList<Conversation> all = m_store->lists().conversations(c.mailbox);
        for (qsizetype i = 0; i < all.size() && index < 0; ++i)
            for (const MailMessage &m : all[i].messages)
                if (m.id() == *single) {
                    index = i;
                    break;
                }
    } else {
        const QList<MailMessage> visible = m_store->lists().visibleMessages(c.mailbox);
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
            m_store->smartInbox().smartFilterMailbox(store::SmartFilter::ofCategory(g.category));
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
                m_store->listState().setSenderFilter(filter);
                m_store->listState().setSelection({});
                return;
            }
        return;
    }
    if (c.conversations) {
        QList<Conversation> picked;
        for (const Conversation &conv : *c.conversations)
            if (ids.contains(conv.id))
                picked.append(conv);
        m_store->listState().openConversations(picked);
        return;
    }
    if (ids.size() == 1)
        m_store->listState().openMessage(*ids.begin());
    else
        m_store->listState().setSelection(ids);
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
                    m_store->listState().setSenderFilter(g.filter);
                    m_store->listState().setSelection({});
                    return;
                }
            return;
        }
    }
    const QSet<QString> members = m_store->listState().conversationMemberIDs(ids);
    if (members.size() == 1) {
        const QString id = *members.begin();
        QPointer<MailStore> store(m_store);
        if (const auto send = m_store->scheduler().byListID(id)) {
            startTask(openScheduled(store, *send, compose));
            return;
        }
        const auto message = m_store->message(id);
        const auto folder = message ? m_store->directory().folder((*message)->folderID) : std::nullopt;
        if (folder && folder->role == MailFolder::Role::drafts) {
            startTask(openDraft(store, id, compose));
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
    const QSet<QString> &selection = m_store->listState().selection();
    deleteMessages(QStringList(selection.begin(), selection.end()));
}

void MessageListRows::deleteMessages(const QStringList &ids)
{
    if (!m_store || ids.isEmpty())
        return;
    // What can only go for good the store asks about itself.
    startTask(m_store->actions().perform(MessageAction::delete_, ids));
}

void MessageListRows::refresh()
{
    if (m_store)
        startTask(m_store->refreshes().refresh(m_store->listState().selectedMailbox()));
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
    m_grows = true;
    const Mailbox mailbox = m_store->listState().selectedMailbox();
    // The list's messages as it shows them, chosen whole: their ids are
    // gathered only where something asks for them.
    const QList<MailMessage> visible = m_store->lists().visibleMessages(mailbox);
    // Whether the list is one row is told from the rows as the list shows
    // them, the very lists it reads next (none made for the question: at
    // 100,000 messages not yet grouped, the visible messages made each a
    // conversation of its own took most of the click).
    const bool grouped = m_store->listState().groupsConversations();
    const std::optional<QList<Conversation>> conversations =
        grouped ? m_store->lists().groupedConversations(mailbox) : std::nullopt;
    if (grouped && conversations && conversations->size() == 1)
        m_store->listState().openConversations(*conversations);
    else if (grouped && !conversations && visible.size() == 1)
        m_store->listState().openConversations(ConversationGroups::alone(visible));
    else if (!grouped && visible.size() == 1)
        m_store->listState().openMessage(visible.first().id());
    else if (!visible.isEmpty()) {
        // The list chosen before, and its ids, are let go of away from the
        // GUI thread: the last hold on them visits every message.
        if (!m_wholeList.isEmpty() || m_wholeIDs.isValid())
            lettingGo().start(
                [list = std::exchange(m_wholeList, {}), ids = std::exchange(m_wholeIDs, {}),
                 set = std::exchange(m_wholeSet, std::nullopt)]() mutable {
                    set.reset();
                    ids = {};
                    list = {};
                });
        m_wholeList = visible;
        m_wholeSet.reset();
        // The rows are made first (the choice shows them at once, without
        // the ids), on every core; the ids are gathered after.
        m_store->listState().setSelection(SelectionSet::wholeList(mailbox, visible));
        // Only reads the messages, which the list held here (and by the
        // work itself) keeps unchanged and alive as long as the views.
        m_wholeIDs = QtConcurrent::run(&longJobs(), [list = m_wholeList] {
            QSet<CompactText> ids;
            ids.reserve(list.size());
            for (const MailMessage &m : list)
                ids.insert(m.id());
            return ids;
        });
        m_store->lists().unshareKeptLists(mailbox);
    }
    keyOrObserved();
}

MailStore *MessageListRows::store() const
{
    return m_store;
}

} // namespace qb
