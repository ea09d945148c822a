/*
 * Builds the sidebar as a tree of nodes from the store and the preferences and serves it to a
 * view. Signals lead mainly to one of three answers: a rebuild when rows may come or go, a recount
 * when numbers change, or a refresh of one kind of row. A rebuild makes a fresh tree and merges it
 * into the shown one by key, so kept rows stay the same nodes. Clicks, folds and drops largely
 * write to the store or the preferences, whose signals lead back here. Model indexes carry node
 * pointers, so each node's row and parent must be right whenever a view is told of a change.
 */
#include "ui/sidebar/SidebarModel.h"

#include "platform/base/StartTask.h"
#include "platform/base/Text.h"
#include "settings/PreferencesStore.h"
#include "mail/settings/SmartInboxSettings.h"
#include "mail/model/LabelTree.h"
#include "mail/model/SidebarOrder.h"
#include "mail/smart/SidebarItem.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/AccountSessions.h"
#include "mail/store/FolderWide.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/MailStore.h"
#include "mail/store/OrderedLists.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/FolderSyncState.h"
#include "mail/store/MailboxCounts.h"
#include "mail/store/MessageMarks.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/Workspaces.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/PlainText.h"
#include "ui/sidebar/MarkAllReadPrompt.h"

#include <QColor>
#include <QCoreApplication>
#include <QLocale>
#include <QMimeData>
#include <QUuid>
#include <algorithm>

namespace qb {

namespace {

// Free functions have no tr() of their own; naming the context "SidebarModel" puts their texts
// beside those of the class.
QString sidebarTr(const char *text)
{
    return QCoreApplication::translate("SidebarModel", text);
}

// The settings that decide which rows exist; the others only change counts.
const QSet<QString> &structureSettings()
{
    // Matched against the name that settingChanged() receives. A new setting that adds, removes or
    // moves rows has to be entered here, or the sidebar keeps its old rows until something else
    // causes a rebuild.
    static const QSet<QString> names{
        QStringLiteral("sidebarHidden"), QStringLiteral("hiddenUnifiedMailboxes"), QStringLiteral("sidebarShowsLabels"),
        QStringLiteral("sidebarOrder"), QStringLiteral("pinnedFolders"), QStringLiteral("foldedFolders"),
        QStringLiteral("allInboxesUnfolded"), QStringLiteral("unfoldedUnifiedMailboxes"),
        QStringLiteral("mailLabelsFolded"), QStringLiteral("mailAccountsFolded"), QStringLiteral("compactShowsMailboxes"),
        QStringLiteral("smartFolders"), QStringLiteral("smartFoldersFolded"),
        QStringLiteral("vipSenders"), QStringLiteral("sidebarAccountStyle"), QStringLiteral("foldersAccountStyle"),
        // Which accounts are in scope: the active workspace, paused accounts,
        // All Inboxes membership. Their rows and every count follow.
        QStringLiteral("activeWorkspaceID"), QStringLiteral("workspaces"), QStringLiteral("usesWorkspaces"),
        QStringLiteral("pausedAccounts"), QStringLiteral("accountsOutOfAllInboxes")};
    return names;
}

// These lead to recount(), which walks the existing nodes and leaves the rows alone, so no setting
// that decides about rows belongs here alone.
const QSet<QString> &countSettings()
{
    static const QSet<QString> names{QStringLiteral("sidebarShowsTotals"), QStringLiteral("spamCount"),
                                     QStringLiteral("smartInbox"), QStringLiteral("smartCategoriesUncounted")};
    return names;
}

// `open` matters for custom folders only; a folder with a special role keeps one icon whether its
// children show or not.
QString roleIcon(MailFolder::Role role, bool open)
{
    using R = MailFolder::Role;
    switch (role) {
    case R::inbox: return QStringLiteral("inbox");
    case R::sent: return QStringLiteral("sent");
    case R::drafts: return QStringLiteral("mail-edit-01");
    case R::archive: return QStringLiteral("archive-03");
    case R::spam: return QStringLiteral("spam");
    case R::trash: return QStringLiteral("delete-02");
    case R::custom: return open ? QStringLiteral("folder-03") : QStringLiteral("folder-01");
    }
    return QStringLiteral("inbox");
}

QString mailboxIcon(const Mailbox &m)
{
    using K = Mailbox::Kind;
    switch (m.kind()) {
    // A unified mailbox for the custom role takes the inbox icon, where roleIcon() would give a
    // folder.
    case K::all: return m.role() == MailFolder::Role::custom ? QStringLiteral("inbox") : roleIcon(m.role(), false);
    case K::allInboxes: return QStringLiteral("archive-02");
    case K::starred: return QStringLiteral("star");
    case K::scheduled: return QStringLiteral("time-schedule");
    case K::snoozed: return QStringLiteral("alarm-clock");
    case K::vip: return QStringLiteral("crown");
    default: return QStringLiteral("inbox");
    }
}

QString sectionTitle(SidebarSection s)
{
    switch (s) {
    case SidebarSection::smartInbox: return sidebarTr("SMART INBOX");
    case SidebarSection::mailboxes: return sidebarTr("MAILBOXES");
    case SidebarSection::pinned: return sidebarTr("FOLDERS");
    case SidebarSection::labels: return sidebarTr("LABELS");
    case SidebarSection::smartFolders: return sidebarTr("SMART FOLDERS");
    case SidebarSection::accounts: return sidebarTr("ACCOUNTS");
    }
    return {};
}

QColor labelTintColour(MailLabel::Tint tint)
{
    const TintColor c = MailLabel::color(tint);
    return QColor(c.red, c.green, c.blue);
}

// A name of nothing but spaces counts as missing and gives way to the address; any other name is
// returned untrimmed.
QString accountName(const MailAccount &a)
{
    return a.name.trimmed().isEmpty() ? a.address : a.name;
}

} // namespace

MailStore *SidebarModel::store() const
{
    return m_store.data();
}

// The store and the preferences must both exist at this point. The store is held in a guarded
// pointer that can become null later, which is why the methods that signals and views call test
// m_store first.
SidebarModel::SidebarModel(MailStore *store, PreferencesStore *preferences, QObject *parent)
    : QAbstractItemModel(parent), m_store(store), m_preferences(preferences),
      m_prompt(new MarkAllReadPrompt(this)), m_root(std::make_unique<Node>())
{
    Q_ASSERT(store && preferences);
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        using P = MailStore::Property;
        switch (p) {
        case P::accounts:
        case P::folders:
            // The cached folder trees must go before the rebuild, since accountFolders() would
            // otherwise hand the old ones back. The cases below leave the cache alone because they
            // do not change an account's folders.
            m_folderCache.clear();
            rebuild();
            break;
        case P::accountScope:
        case P::snoozes:
        case P::scheduledSends:
            rebuild();
            break;
        case P::addedAccount:
            // A newly added account is shown unfolded. If it is already in m_expanded there is
            // nothing to alter, and the rebuild is saved.
            if (const auto added = m_store->accountChanges().addedAccount(); added && !m_expanded.contains(*added)) {
                m_expanded.insert(*added);
                rebuild();
            }
            break;
        case P::selectedMailbox: selectionMoved(); break;
        // isSelected() looks at the smart filter for All Inboxes, so its row has to be drawn again
        // although the selected mailbox is the same.
        case P::smartFilter: refreshRows(Kind::mailbox); break;
        case P::status:
        case P::waitingAccounts: refreshRows(Kind::account); refreshRows(Kind::accountLine); break;
        case P::folderCounts:
        case P::totals:
        case P::followUps: recount(); break;
        default: break;
        }
    });
    connect(&store->storeSignals(), &StoreSignals::messagesTickChanged, this, &SidebarModel::recount);
    connect(&store->labels(), &MailLabels::labelsChanged, this, &SidebarModel::rebuild);
    connect(&store->labels(), &MailLabels::assignmentsChanged, this, &SidebarModel::recount);
    connect(preferences, &PreferencesStore::settingChanged, this, &SidebarModel::settingChanged);
    // While the question stands, the rows of its mailbox show other text and another icon. All
    // rows of the three kinds that can ask are refreshed, which covers both the row that starts
    // asking and the one that stops.
    connect(m_prompt, &MarkAllReadPrompt::askingChanged, this, [this] {
        refreshRows(Kind::mailbox);
        refreshRows(Kind::folder);
        refreshRows(Kind::accountLine);
    });
    // The selection is taken over, and the account of a selected folder unfolded, before the first
    // rebuild, so the selected row is already part of the first tree.
    m_selected = store->listState().selectedMailbox();
    if (m_selected->kind() == Mailbox::Kind::folder)
        if (const auto f = store->directory().folder(m_selected->id()))
            m_expanded.insert(f->accountID());
    rebuild();
}

SidebarModel::~SidebarModel() = default;

// Compact mode decides which sections, mailboxes and pinned folders exist, so a change needs a
// rebuild and not just a redraw.
void SidebarModel::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    rebuild();
}

void SidebarModel::settingChanged(const QString &name)
{
    // Hidden folders are already filtered out of the cached trees, so the cache has to be emptied
    // before the rebuild that this name leads to further down.
    if (name == QLatin1String("sidebarHidden"))
        m_folderCache.clear();
    // Folding one folder is handled by replacing its rows alone. When refold() returns false the
    // name is still in structureSettings(), so the full rebuild below takes over.
    if (name == QLatin1String("foldedFolders") && refold())
        return;
    if (structureSettings().contains(name))
        rebuild();
    else if (countSettings().contains(name))
        recount();
    else if (name == QLatin1String("marksAllReadByClicks"))
        m_prompt->click(Mailbox::allInboxes(), 1, false);   // withdraws a question
}

// ---- building ----

SidebarModel::Node *SidebarModel::add(Node *parent, std::unique_ptr<Node> node)
{
    node->parent = parent;
    node->row = int(parent->children.size());
    // Keys must be unique, because merge() pairs nodes by them and m_byKey finds rows through
    // them. An empty or repeated key is extended with its parent's key and its row: a second
    // "label:7" at row 3 under a parent with key H becomes "H/3/label:7".
    if (node->key.isEmpty() || m_byKey.contains(node->key))
        node->key = parent->key + QLatin1Char('/') + QString::number(node->row) + QLatin1Char('/') + node->key;
    // The count is worked out while building, so it takes part in the comparison in sameNode() and
    // a kept row gets its new number in the merge.
    node->count = countFor(*node);
    Node *raw = node.get();
    // The raw pointer stays valid when the owning pointer is moved into the list, since only the
    // owner moves and not the node.
    m_byKey.insert(raw->key, raw);
    parent->children.push_back(std::move(node));
    return raw;
}

QList<SidebarSection> SidebarModel::sections() const
{
    QList<SidebarSection> out;
    const auto hidden = m_preferences->sidebarHidden();
    for (const SidebarSection s : SidebarOrder::ordered(SidebarOrder::defaultSections(), *m_preferences)) {
        // Labels follow a setting of their own and skip the general hidden test below, which is
        // why their case in the switch has nothing to do.
        if (s == SidebarSection::labels) {
            if (m_preferences->sidebarShowsLabels())
                out.append(s);
            continue;
        }
        if (SidebarItem::section(s).isHidden(*m_preferences))
            continue;
        switch (s) {
        case SidebarSection::smartInbox: break;   // its rows come with the smart inbox's sidebar layout
        // The mailboxes header is dropped when no mailbox is left to show. Folders and smart
        // folders need no such test, as their builders add an action row when there is nothing
        // else.
        case SidebarSection::mailboxes:
            if (!mailboxRows().isEmpty())
                out.append(s);
            break;
        case SidebarSection::pinned: out.append(s); break;
        case SidebarSection::smartFolders: out.append(s); break;
        case SidebarSection::accounts:
            // The accounts section goes in compact mode and also when no account is in scope, so
            // no header stands over an empty list.
            if (!m_compact && !m_store->workspaces().sidebarAccounts().isEmpty())
                out.append(s);
            break;
        case SidebarSection::labels: break;
        }
    }
    return out;
}

QList<Mailbox> SidebarModel::mailboxRows() const
{
    QList<Mailbox> out;
    // The selected mailbox is read once for the loop: scheduled, snoozed and VIP rows come and go
    // with their content but stay while selected, so the row being looked at does not vanish as
    // its last entry goes.
    const Mailbox selected = m_store->listState().selectedMailbox();
    for (const Mailbox &m : SidebarOrder::ordered(SidebarOrder::defaultMailboxes(), *m_preferences)) {
        if (SidebarItem::mailbox(m).isHidden(*m_preferences))
            continue;
        using K = Mailbox::Kind;
        bool shown = false;
        switch (m.kind()) {
        case K::allInboxes:
        case K::starred: shown = true; break;
        case K::all: shown = !m_compact || m_preferences->compactShowsMailboxes(); break;
        case K::scheduled:
            // In compact mode the scheduled row is left out even when it is selected, unlike
            // snoozed and VIP, which ignore the mode.
            shown = !m_compact && (selected == m || !m_store->lists().orderedMessages(m).isEmpty());
            break;
        case K::snoozed: shown = selected == m || !m_store->workspaces().scopedSnoozes().isEmpty(); break;
        case K::vip: shown = selected == m || !m_preferences->area<SmartInboxSettings>()->vipSenders().isEmpty(); break;
        default: break;
        }
        if (shown)
            out.append(m);
    }
    return out;
}

void SidebarModel::rebuild()
{
    if (!m_store)
        return;
    // Counts the rebuilds that really run; a call without a store has returned above.
    ++m_builds;
    // Remembers which folds this tree is built with. refold() later compares the setting with this
    // set to learn which folders were toggled.
    m_shownFolded = m_preferences->foldedFolders();
    // The fresh tree is built apart and then laid over the shown one, so a
    // view sees only the rows that came, went or changed.
    QHash<QString, Node *> shownKeys;
    // add() tests m_byKey for repeated keys, so the fresh tree must start with an empty index.
    // Against the old entries each unchanged key would look repeated, be extended, and match
    // nothing in the merge.
    m_byKey.swap(shownKeys);
    auto fresh = std::make_unique<Node>();
    bool first = true;
    for (const SidebarSection s : sections()) {
        auto header = std::make_unique<Node>();
        header->kind = Kind::header;
        header->section = s;
        header->key = SidebarItem::section(s).key();
        header->title = sectionTitle(s);
        // A scoped list names its scope over the accounts, as it is.
        if (s == SidebarSection::accounts)
            if (const auto scope = m_store->workspaces().accountScopeTitle())
                header->title = scope->toUpper();
        // Marks the topmost header that is really shown, whichever section that is after ordering
        // and hiding.
        header->first = first;
        first = false;
        if (s == SidebarSection::labels)
            header->chevron = m_preferences->mailLabelsFolded() ? Chevron::folded : Chevron::open;
        if (s == SidebarSection::smartFolders)
            header->chevron = m_preferences->smartFoldersFolded() ? Chevron::folded : Chevron::open;
        if (s == SidebarSection::accounts)
            header->chevron = m_preferences->mailAccountsFolded() ? Chevron::folded : Chevron::open;
        // The header goes into the tree before its children are built, because a child's fallback
        // key is made from the key of its parent.
        Node *h = add(fresh.get(), std::move(header));
        switch (s) {
        case SidebarSection::mailboxes: buildMailboxes(h); break;
        case SidebarSection::pinned: buildPinned(h); break;
        // A folded section keeps its header and gets no children at all; the merge then removes
        // the rows that were shown before.
        case SidebarSection::labels:
            if (!m_preferences->mailLabelsFolded())
                buildLabels(h);
            break;
        case SidebarSection::smartFolders:
            if (!m_preferences->smartFoldersFolded())
                buildSmartFolders(h);
            break;
        case SidebarSection::accounts:
            if (!m_preferences->mailAccountsFolded())
                buildAccounts(h);
            break;
        default: break;
        }
    }
    m_byKey.swap(shownKeys);
    merge(m_root.get(), fresh.get());
    // The merge destroys removed nodes and takes over some of the fresh ones, so the index must be
    // filled again from the resulting tree before any key is looked up.
    reindex();
    // Rows also draw what they read live (account marks, Gmail label
    // colours, the account style): a rebuild has them drawn again, a range
    // per parent, without moving any row.
    std::vector<Node *> stack{m_root.get()};
    // A stack in place of recursion. The parent's index and a range over its children are told for
    // each node that has children, so the number of signals follows the parents and not the rows.
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        if (n->children.empty())
            continue;
        const QModelIndex parent = indexOf(n);
        emit dataChanged(index(0, 0, parent), index(int(n->children.size()) - 1, 0, parent));
        for (auto &c : n->children)
            stack.push_back(c.get());
    }
}

void SidebarModel::reindex()
{
    // Walks the whole shown tree and rebuilds the map from nothing. The root is not entered, as no
    // row stands for it.
    m_byKey.clear();
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        for (auto &c : n->children) {
            m_byKey.insert(c->key, c.get());
            stack.push_back(c.get());
        }
    }
}

namespace {

// Whether two nodes of one key are drawn and act alike.
bool sameNode(const SidebarModel::Node &a, const SidebarModel::Node &b)
{
    // Compares what a row shows and does. Key, row, parent and children are left out because
    // merge() settles those, and so are the fields kept only for refolding, which it copies
    // separately. A new field that is drawn must be added both here and in takeShown().
    return a.kind == b.kind && a.section == b.section && a.mailbox == b.mailbox && a.accountID == b.accountID
           && a.folder == b.folder && a.label == b.label && a.action == b.action && a.title == b.title && a.icon == b.icon
           && a.tip == b.tip && a.foldID == b.foldID && a.depth == b.depth && a.indent == b.indent
           && a.chevron == b.chevron && a.inlineChevron == b.inlineChevron && a.first == b.first && a.count == b.count;
}

// Gives `kept` what `next` shows, keeping its place, key and rows; true when
// anything shown changed.
bool takeShown(SidebarModel::Node &kept, const SidebarModel::Node &next)
{
    // The result tells the caller whether to emit dataChanged, so rows that stay the same cause no
    // redraw.
    if (sameNode(kept, next))
        return false;
    kept.kind = next.kind;
    kept.section = next.section;
    kept.mailbox = next.mailbox;
    kept.accountID = next.accountID;
    kept.folder = next.folder;
    kept.label = next.label;
    kept.action = next.action;
    kept.title = next.title;
    kept.icon = next.icon;
    kept.tip = next.tip;
    kept.foldID = next.foldID;
    kept.depth = next.depth;
    kept.indent = next.indent;
    kept.chevron = next.chevron;
    kept.inlineChevron = next.inlineChevron;
    kept.first = next.first;
    kept.count = next.count;
    return true;
}

void renumber(SidebarModel::Node *parent, size_t from)
{
    // `row` is what indexOf() puts into a model index. After an insert or removal, the entries
    // from that place onwards hold stale numbers until this has run.
    for (size_t i = from; i < parent->children.size(); ++i)
        parent->children[i]->row = int(i);
}

} // namespace

bool SidebarModel::refold()
{
    const std::set<QString> now = m_preferences->foldedFolders();
    std::vector<QString> changed;
    // Gives the ids that are in one set and not in the other, the folders just folded or unfolded:
    // shown {a, b} against now {b, c} yields a and c. The algorithm needs sorted input, which
    // std::set provides.
    std::set_symmetric_difference(m_shownFolded.begin(), m_shownFolded.end(), now.begin(), now.end(),
                                  std::back_inserter(changed));
    m_shownFolded = now;
    for (const QString &id : changed) {
        // One folder can stand both in its account's tree and among the pinned folders, under two
        // keys with different prefixes. They share the fold setting, so both places are updated.
        for (const QString &prefix : {QStringLiteral("tree:"), QStringLiteral("pinned:")}) {
            Node *n = m_byKey.value(prefix + id);
            if (!n)
                continue;   // not shown: under a folded node, or in no tree
            // A node without stored children, or with another fold id, cannot be rebuilt from what
            // it holds. Returning false hands the work to the full rebuild.
            if (n->foldID != id || n->below.isEmpty()) {
                reindex();
                return false;
            }
            // The node as a fresh build would make it, with what lies below it.
            store::FolderNode self;
            self.id = id;
            self.name = n->title;
            self.folder = n->folder;
            self.children = n->below;
            Node holder;
            // The holder stands in for the parent and borrows its key, since add() uses the
            // parent's key when it has to extend a repeated one.
            holder.key = n->parent ? n->parent->key : QString();
            QHash<QString, Node *> shownKeys;
            // The index is put aside for the same reason as in rebuild(): the node's own key is
            // still registered and would be taken for a repetition.
            m_byKey.swap(shownKeys);
            // Uses the depth, chevron style, prefix and account marking that the node was built
            // with, so the subtree comes out as in a full build. The fold state is read from the
            // preferences again, which is where the difference comes from.
            addFolderNodes(&holder, {self}, n->depth, n->inlineChevron, n->keyPrefix, n->marksAccounts);
            m_byKey.swap(shownKeys);
            // Exactly one node with the same key is expected. Anything else means it cannot be
            // laid over the shown one, and the full rebuild takes over.
            if (holder.children.size() != 1 || holder.children.front()->key != n->key) {
                reindex();
                return false;
            }
            Node *fresh = holder.children.front().get();
            if (takeShown(*n, *fresh)) {
                const QModelIndex i = indexOf(n);
                emit dataChanged(i, i);
            }
            // The node itself has been updated above; the merge deals with its children, adding
            // them after unfolding and removing them after folding.
            merge(n, fresh);
        }
    }
    reindex();
    return true;
}

// Lays the children of `fresh` over those of `shown`, which stand for the
// same node: rows whose key is gone (or that moved before an earlier one)
// are removed, new ones inserted with what lies below them, and kept rows
// take the fresh values, told only when they differ.
void SidebarModel::merge(Node *shown, Node *fresh)
{
    auto &have = shown->children;
    auto &want = fresh->children;
    // Maps each wanted key to its position. This relies on siblings having different keys, which
    // add() sees to.
    QHash<QString, int> wanted;
    wanted.reserve(qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        wanted.insert(want[i]->key, int(i));

    // Keeps the shown rows that already stand in the wanted order. With A B C shown and B A C
    // wanted, the positions are 1, 0, 2: A is kept, B is dropped as 0 is not above 1, and C is
    // kept. B is then inserted before A, so a move appears as a removal and an insertion.
    std::vector<bool> keep(have.size(), false);
    int last = -1;
    for (size_t i = 0; i < have.size(); ++i)
        if (const auto it = wanted.constFind(have[i]->key); it != wanted.constEnd() && *it > last) {
            keep[i] = true;
            last = *it;
        }
    const QModelIndex parent = indexOf(shown);
    // Goes from the end to the front, so erasing one run leaves the positions of the runs still to
    // come unchanged. Neighbouring rows go in a single removal, which means fewer signals for the
    // view.
    for (int i = int(have.size()) - 1; i >= 0;) {
        if (keep[size_t(i)]) {
            --i;
            continue;
        }
        const int end = i;
        while (i >= 0 && !keep[size_t(i)])
            --i;
        const int begin = i + 1;
        beginRemoveRows(parent, begin, end);
        have.erase(have.begin() + begin, have.begin() + end + 1);
        // The numbers must be right before endRemoveRows(), because a view may ask for indexes of
        // the remaining rows as soon as it is told.
        renumber(shown, size_t(begin));
        endRemoveRows();
    }

    // The kept rows now follow the order of `want`, so one pass is enough: equal keys advance both
    // lists, and a run of other keys is inserted in front of the next kept row.
    size_t at = 0;
    for (size_t j = 0; j < want.size();) {
        if (at < have.size() && have[at]->key == want[j]->key) {
            ++at;
            ++j;
            continue;
        }
        const size_t start = j;
        while (j < want.size() && (at >= have.size() || want[j]->key != have[at]->key))
            ++j;
        // The last argument is inclusive: three new rows at position 2 are announced as 2 to 4.
        beginInsertRows(parent, int(at), int(at + (j - start)) - 1);
        for (size_t k = start; k < j; ++k) {
            // Only the top node of each inserted branch needs a new parent. Its descendants point
            // to nodes that keep their address when ownership moves.
            want[k]->parent = shown;
            have.insert(have.begin() + std::ptrdiff_t(at + (k - start)), std::move(want[k]));
        }
        renumber(shown, at);
        endInsertRows();
        at += j - start;
    }

    // Both lists now have the same length and order, so position j names the same key in each.
    // Entries of `want` that were moved into the shown tree are null by now.
    for (size_t j = 0; j < want.size(); ++j) {
        if (!want[j])
            continue;   // inserted whole
        Node *kept = have[j].get();
        Node *next = want[j].get();
        // sameNode() does not look at these three fields, so they are copied even when nothing
        // visible differs. A later refold() builds the subtree from them and would otherwise use
        // outdated folders.
        kept->below = next->below;
        kept->keyPrefix = next->keyPrefix;
        kept->marksAccounts = next->marksAccounts;
        if (takeShown(*kept, *next)) {
            const QModelIndex i = indexOf(kept);
            emit dataChanged(i, i);
        }
        merge(kept, next);
    }
}

void SidebarModel::buildMailboxes(Node *section)
{
    // The number of accounts in the sidebar decides about chevrons: with a single account, a list
    // per account would only repeat the row above it.
    const int accounts = int(m_store->workspaces().sidebarAccounts().size());
    for (const Mailbox &m : mailboxRows()) {
        auto row = std::make_unique<Node>();
        row->kind = Kind::mailbox;
        row->mailbox = m;
        row->key = SidebarItem::mailbox(m).key();
        row->title = m_store->mailboxCounts().mailboxTitle(m);
        row->icon = mailboxIcon(m);
        row->indent = 0;
        bool unfolded = false;
        // All Inboxes cannot unfold in compact mode, while the mailboxes for a role can. In both
        // cases the mark and the lines below come from the same flag, so they agree.
        if (m.kind() == Mailbox::Kind::allInboxes && accounts >= 2 && !m_compact) {
            unfolded = m_preferences->allInboxesUnfolded();
            row->chevron = unfolded ? Chevron::open : Chevron::folded;
        } else if (m.kind() == Mailbox::Kind::all && accounts >= 2) {
            unfolded = m_preferences->unfoldedUnifiedMailboxes().contains(MailFolder::rawValue(m.role()));
            row->chevron = unfolded ? Chevron::open : Chevron::folded;
        }
        Node *r = add(section, std::move(row));
        // No role stands for All Inboxes, whose lines then use each account's inbox.
        if (unfolded)
            addAccountLines(r, m.kind() == Mailbox::Kind::all ? std::optional(m.role()) : std::nullopt);
    }
}

void SidebarModel::addAccountLines(Node *row, std::optional<MailFolder::Role> role)
{
    for (const MailAccount &a : m_store->workspaces().sidebarAccounts()) {
        const auto f = m_store->directory().roleFolder(role.value_or(MailFolder::Role::inbox), a.id);
        // An account without the wanted role folder gets no line. Under All Inboxes the line is
        // still added, but with no folder and no mailbox: it has no count, is drawn muted, and a
        // click on it does nothing.
        if (!f && role)
            continue;   // no folder of that kind: no line
        auto line = std::make_unique<Node>();
        line->kind = Kind::accountLine;
        line->accountID = a.id;
        line->title = accountName(a);
        line->tip = a.address;
        line->icon = role ? mailboxIcon(Mailbox::all(*role)) : QStringLiteral("inbox");
        line->indent = 16;
        // The key holds the kind of list as well as the account, since one account can have a line
        // under several mailboxes. Under All Inboxes, account a1 gets "line:inbox:a1".
        line->key = QStringLiteral("line:%1:%2").arg(role ? MailFolder::rawValue(*role) : QStringLiteral("inbox"), a.id);
        if (f) {
            line->folder = *f;
            line->mailbox = Mailbox::folder(f->id());
        }
        add(row, std::move(line));
    }
}

const std::pair<QList<MailFolder>, QList<store::FolderNode>> &SidebarModel::accountFolders(const QString &accountID) const
{
    // Trees are fetched once per account and kept until accounts, folders or the hidden entries
    // change, so folding an account and opening it again costs no new fetch. The returned
    // reference points into the hash: use it before anything inserts into or clears the cache.
    auto it = m_folderCache.find(accountID);
    if (it == m_folderCache.end()) {
        ++m_folderTreeBuilds;
        const auto visible = m_store->workspaces().visibleSidebarFolders(accountID);
        it = m_folderCache.insert(accountID, {visible.first, visible.second});
    }
    return *it;
}

// Builds one level of a folder tree and calls itself for the children of open nodes. Top level
// nodes come with depth 1. The prefix goes into each key, so the same folder can appear in two
// trees without a clash.
void SidebarModel::addFolderNodes(Node *parent, const QList<store::FolderNode> &nodes, int depth, bool inLine,
                                  const QString &keyPrefix, bool marksAccounts)
{
    const auto folded = m_preferences->foldedFolders();
    for (const store::FolderNode &n : nodes) {
        const bool hasChildren = !n.children.isEmpty();
        // A folder without children is never open, even though its id is missing from the folded
        // set. Ids not in that set count as unfolded.
        const bool open = hasChildren && !folded.count(n.id);
        auto row = std::make_unique<Node>();
        row->depth = depth;
        row->foldID = n.id;
        row->title = n.folder ? n.folder->title() : n.name;
        row->key = keyPrefix + n.id;
        row->inlineChevron = inLine;
        row->chevron = hasChildren ? (open ? Chevron::open : Chevron::folded) : Chevron::none;
        // The children are stored even when the node is folded and none of them is built; they are
        // what refold() unfolds without asking the store.
        row->below = n.children;
        row->keyPrefix = keyPrefix;
        row->marksAccounts = marksAccounts;
        // Depths 1, 2 and 3 give 26, 40 and 54, and max() keeps depth 0 at 26. The inline style
        // uses 0, 16 and 32 instead.
        const qreal standard = std::max(depth - 1, 0) * 14 + 26;
        if (n.folder) {
            row->kind = Kind::folder;
            row->folder = *n.folder;
            row->accountID = n.folder->accountID();
            row->mailbox = Mailbox::folder(n.folder->id());
            row->indent = inLine ? (depth - 1) * 16 : standard;
            row->icon = m_store->gmailLabels().isLabelFolder(*n.folder) ? QStringLiteral("tag-01") : roleIcon(n.folder->role, open);
            QString tip = n.folder->displayPath();
            if (const auto help = n.folder->roleHelp())
                tip += QLatin1Char('\n') + *help;
            row->tip = tip;
            // Folders pinned from several accounts can have the same name, so the tip of a top
            // level row starts with the account's name.
            if (marksAccounts && depth == 1)
                if (const auto a = m_store->directory().account(n.folder->accountID()))
                    row->tip = accountName(*a) + QStringLiteral(" — ") + row->tip;
        } else {
            row->kind = Kind::group;
            // A group has no folder, hence no mailbox to select and no count. It is set 8 further
            // in than a folder of the same depth: 34 at depth 1, or 8 in the inline style.
            row->indent = (inLine ? (depth - 1) * 16 : standard) + 8;
            row->icon = open ? QStringLiteral("folder-03") : QStringLiteral("folder-01");
        }
        Node *r = add(parent, std::move(row));
        // Folded children are not made at all, so the tree holds only rows that can be seen and
        // rowCount() is 0 for a folded folder.
        if (open)
            addFolderNodes(r, n.children, depth + 1, inLine, keyPrefix, marksAccounts);
    }
}

void SidebarModel::buildPinned(Node *section)
{
    // Only pinned folders of the accounts in scope are wanted; the set of ids is passed on with
    // the pinned list.
    QSet<QString> scoped;
    for (const MailAccount &a : m_store->listState().scopedAccounts())
        scoped.insert(a.id);
    QList<store::FolderNode> trees = m_store->workspaces().pinnedFolderNodes(m_preferences->pinnedFolders(), scoped);
    // With the mailboxes hidden in compact mode, pinned sent, drafts, spam and trash folders go as
    // well. Only top level entries are tested; inbox, archive and custom folders stay, and so do
    // groups, which have no folder to test.
    if (m_compact && !m_preferences->compactShowsMailboxes())
        trees.removeIf([](const store::FolderNode &n) {
            using R = MailFolder::Role;
            return n.folder && (n.folder->role == R::sent || n.folder->role == R::drafts || n.folder->role == R::spam
                                || n.folder->role == R::trash);
        });
    // With nothing to list, a single row offers to add folders. This comes after the compact
    // filter, so it also appears when that filter removed the last folder.
    if (trees.isEmpty()) {
        auto row = std::make_unique<Node>();
        row->kind = Kind::action;
        row->action = Action::addFolders;
        row->key = QStringLiteral("action:addFolders");
        row->title = tr("Add Folders");
        row->icon = QStringLiteral("folder-add");
        add(section, std::move(row));
        return;
    }
    // Collects the accounts that own top level folders. With two or more of them, the tips name
    // the account.
    QSet<QString> owners;
    for (const store::FolderNode &n : trees)
        if (n.folder)
            owners.insert(n.folder->accountID());
    addFolderNodes(section, trees, 1, true, QStringLiteral("pinned:"), owners.size() > 1);
}

void SidebarModel::buildLabels(Node *section)
{
    const auto hidden = m_preferences->sidebarHidden();
    const Mailbox selected = m_store->listState().selectedMailbox();
    QList<MailLabel> kept;
    for (const MailLabel &l : m_store->labels().labels()) {
        // A label is hidden through its key in the hidden set; for example, "label:7" hides the
        // label with id 7.
        if (hidden.count(QStringLiteral("label:") + l.id))
            continue;
        // In a list narrowed to some accounts, labels without any message there are left out. The
        // selected label stays, and because of that selectionMoved() rebuilds when a label is
        // chosen or left under a scope.
        if (m_store->listState().accountScope() && selected != Mailbox::label(l.id) && m_store->lists().listedTally(Mailbox::label(l.id)).total == 0)
            continue;
        kept.append(l);
    }
    // The rows are siblings under the header even when labels nest. Depth shows only as an indent
    // of 14 per level, so these rows have no chevron and cannot be folded one by one.
    for (const LabelTreeRow &t : MailLabels::treeRows(kept)) {
        auto row = std::make_unique<Node>();
        row->depth = t.depth;
        row->indent = t.depth * 14;
        row->title = t.name;
        // A path step that is no label of its own becomes a group row: it has no mailbox, so it is
        // never selected and a click does nothing.
        if (t.label) {
            row->kind = Kind::label;
            row->label = *t.label;
            row->mailbox = Mailbox::label(t.label->id);
            row->key = QStringLiteral("label:") + t.label->id;
        } else {
            row->kind = Kind::labelGroup;
            row->key = QStringLiteral("labelpath:") + t.path;
        }
        add(section, std::move(row));
    }
    auto add_ = std::make_unique<Node>();
    add_->kind = Kind::action;
    add_->action = Action::newLabel;
    add_->key = QStringLiteral("action:newLabel");
    add_->title = tr("New Label");
    add_->icon = QStringLiteral("plus-sign");
    add(section, std::move(add_));
}

void SidebarModel::buildSmartFolders(Node *section)
{
    for (const SmartFolder &f : m_preferences->area<SmartInboxSettings>()->smartFolders()) {
        auto row = std::make_unique<Node>();
        row->kind = Kind::smartFolder;
        row->mailbox = Mailbox::smartFolder(f.id);
        row->key = QStringLiteral("smartFolder:") + f.id;
        row->title = f.name;
        row->icon = QStringLiteral("folder-search");
        add(section, std::move(row));
    }
    // Always added at the end, so an unfolded section has a row even when there are no smart
    // folders.
    auto make = std::make_unique<Node>();
    make->kind = Kind::action;
    make->action = Action::newSmartFolder;
    make->key = QStringLiteral("action:newSmartFolder");
    make->title = tr("New Smart Folder");
    make->icon = QStringLiteral("folder-search");
    add(section, std::move(make));
}

// Returns a draft with one rule on the sender, so there is a rule to fill in. Nothing is stored
// here; activate() passes the draft on with editSmartFolderRequested.
SmartFolder SidebarModel::newSmartFolder()
{
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); };
    SmartFolder folder;
    folder.id = uuid();
    folder.matchesAll = true;
    SmartRule rule;
    rule.id = uuid();
    rule.field = SmartRule::Field::from;
    rule.isNegated = false;
    folder.rules = {rule};
    return folder;
}

void SidebarModel::buildAccounts(Node *section)
{
    // One group per provider, in the order the providers first come, with a
    // hairline between groups.
    QList<MailAccount> grouped;
    // Holds the position at which each provider's accounts begin. Groups of two and one accounts
    // give 0 and 2, so the one hairline goes before the third account; the test for i > 0 leaves
    // out the line above the first.
    QList<qsizetype> groupStarts;
    for (const auto &group : AccountSessions::accountsByProvider(m_store->workspaces().sidebarAccounts())) {
        groupStarts.append(grouped.size());
        grouped += group.second;
    }
    for (qsizetype i = 0; i < grouped.size(); ++i) {
        const MailAccount &a = grouped[i];
        if (i > 0 && groupStarts.contains(i)) {
            auto line = std::make_unique<Node>();
            line->kind = Kind::separator;
            // Named after the account that follows it, so the line has a stable key of its own.
            line->key = QStringLiteral("separator:") + a.id;
            add(section, std::move(line));
        }
        auto row = std::make_unique<Node>();
        row->kind = Kind::account;
        row->accountID = a.id;
        row->key = SidebarItem::account(a.id).key();
        row->title = accountName(a);
        row->tip = a.address;
        row->icon = QStringLiteral("mail-01");
        // Unfolded accounts are remembered in the model and not in the preferences.
        const bool open = m_expanded.contains(a.id);
        row->chevron = open ? Chevron::open : Chevron::folded;
        Node *r = add(section, std::move(row));
        // Leaving here means that the folders of a folded account are not even fetched.
        if (!open)
            continue;
        const auto &folders = accountFolders(a.id);
        // The first list holds flat rows that come before the tree. They have no chevron and no
        // fold id, and they use the prefix "folder:", where the tree below uses "tree:".
        for (const MailFolder &f : folders.first) {
            auto line = std::make_unique<Node>();
            line->kind = Kind::folder;
            line->folder = f;
            line->accountID = a.id;
            line->mailbox = Mailbox::folder(f.id());
            line->depth = 1;
            line->indent = 26;
            line->title = f.title();
            line->icon = roleIcon(f.role, false);
            QString tip = f.displayPath();
            if (const auto help = f.roleHelp())
                tip += QLatin1Char('\n') + *help;
            line->tip = tip;
            line->key = QStringLiteral("folder:") + f.id();
            add(r, std::move(line));
        }
        addFolderNodes(r, folders.second, 1, false, QStringLiteral("tree:"), false);
    }
}

// ---- counts and selection ----

QString SidebarModel::spokenName(const Node &n) const
{
    // A folding header is spoken as what activating it does.
    if (n.kind == Kind::header && n.chevron != Chevron::none) {
        const bool folded = n.chevron == Chevron::folded;
        switch (n.section) {
        case SidebarSection::labels: return folded ? tr("Show Labels") : tr("Hide Labels");
        case SidebarSection::smartFolders: return folded ? tr("Show Smart Folders") : tr("Hide Smart Folders");
        case SidebarSection::accounts: return folded ? tr("Show Accounts") : tr("Hide Accounts");
        default: break;
        }
    }
    // Header titles are drawn in capitals. For speech "MAILBOXES" becomes "Mailboxes", so that it
    // is read as a word; the emptiness test protects the access to the first letter.
    QString name = n.kind == Kind::header ? n.title.toLower() : n.title;
    if (n.kind == Kind::header && !name.isEmpty())
        name[0] = name[0].toUpper();
    const QString count = n.count.value_or(QString());
    if (!count.isEmpty()) {
        // Counts of unread mail say so; totals and other counts are numbers.
        const bool unread = !m_preferences->sidebarShowsTotals()
                            && (n.kind == Kind::accountLine || n.kind == Kind::folder || n.kind == Kind::account
                                || (n.kind == Kind::mailbox && n.mailbox
                                    && (n.mailbox->kind() == Mailbox::Kind::allInboxes
                                        || n.mailbox->kind() == Mailbox::Kind::all)));
        name = unread ? tr("%1, %2 unread").arg(name, count) : tr("%1, %2").arg(name, count);
    }
    if (isSelected(n))
        name += QStringLiteral(", ") + tr("selected");
    return name;
}

// No value means that the row shows no count, which includes a count of zero. Headers, groups,
// actions and separators never have one. The result is text ready to draw, so recount() can
// compare old and new directly.
std::optional<QString> SidebarModel::countFor(const Node &node) const
{
    if (!m_store)
        return std::nullopt;
    auto *store = m_store.data();
    const bool totals = m_preferences->sidebarShowsTotals();
    // Rows read their counts as the locale writes numbers (1,234); only the
    // account's header keeps bare digits.
    const auto number = [](qint64 n) -> std::optional<QString> {
        return n >= 1 ? std::optional<QString>(QLocale().toString(n)) : std::nullopt;
    };
    const auto digits = [](qint64 n) -> std::optional<QString> {
        return n >= 1 ? std::optional<QString>(QString::number(n)) : std::nullopt;
    };
    switch (node.kind) {
    case Kind::mailbox: {
        const Mailbox &m = *node.mailbox;
        switch (m.kind()) {
        case Mailbox::Kind::allInboxes:
        case Mailbox::Kind::all: return store->mailboxCounts().mailboxBadge(m, totals);
        case Mailbox::Kind::snoozed: return number(store->workspaces().scopedSnoozes().size());
        // The remaining mailboxes, such as starred or scheduled, show how many messages they list,
        // whatever the totals setting says.
        default: return number(store->lists().listedTally(m).total);
        }
    }
    case Kind::accountLine:
        // A line without a folder has no mailbox either, so the test must come before the
        // dereference.
        return node.folder ? store->mailboxCounts().mailboxBadge(*node.mailbox, totals) : std::nullopt;
    case Kind::folder: {
        const bool pinned = m_preferences->pinnedFolders().contains(node.folder->id());
        // With totals switched on, an ordinary folder still shows its unread count unless it is
        // pinned; folders with a role follow the setting. The pinned test is by id, so a pinned
        // folder shows its total in the account's tree too.
        const bool showsTotals = totals && (node.folder->role != MailFolder::Role::custom || pinned);
        return store->mailboxCounts().mailboxBadge(*node.mailbox, showsTotals);
    }
    case Kind::label:
    case Kind::smartFolder: return number(store->mailboxCounts().unreadCount(*node.mailbox));
    case Kind::account: {
        const auto inbox = store->directory().roleFolder(MailFolder::Role::inbox, node.accountID);
        return inbox ? digits(store->mailboxCounts().serverCount(inbox->id())) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

void SidebarModel::recount()
{
    if (!m_store)
        return;
    // Visits each shown node and tells the view only about counts that differ, naming just the
    // count role. No row is added or removed here; changes that can do that need rebuild().
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        for (auto &c : n->children) {
            stack.push_back(c.get());
            auto count = countFor(*c);
            if (count != c->count) {
                c->count = std::move(count);
                const QModelIndex i = indexOf(c.get());
                emit dataChanged(i, i, {CountRole});
            }
        }
    }
}

bool SidebarModel::isSelected(const Node &node) const
{
    // Action rows, groups and headers are never selected, nor is anything once the store is gone.
    if (!node.mailbox || !m_store || node.kind == Kind::action)
        return false;
    // isMailScreen is an optional hook. When it is not set, the mail screen is taken to be
    // showing.
    if (isMailScreen && !isMailScreen())
        return false;
    if (m_store->listState().selectedMailbox() != *node.mailbox)
        return false;
    // In the sidebar layout a smart filter narrows All Inboxes from a place of its own, so the All
    // Inboxes row must not look selected at the same time.
    if (node.mailbox->kind() == Mailbox::Kind::allInboxes && m_store->listState().smartFilter()
        && m_preferences->area<SmartInboxSettings>()->smartInboxLayout() == SmartInboxLayout::sidebar)
        return false;
    return true;
}

QModelIndex SidebarModel::selectedIndex() const
{
    // Asks isSelected() for each row, so the result follows the same rules as the drawn selection.
    // The index is invalid when no shown row matches, for instance when the selected folder lies
    // under a folded one.
    std::vector<const Node *> stack{m_root.get()};
    while (!stack.empty()) {
        const Node *n = stack.back();
        stack.pop_back();
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) {
            if (isSelected(**it))
                return indexOf(it->get());
            stack.push_back(it->get());
        }
    }
    return {};
}

bool SidebarModel::canMark(const Mailbox &mailbox) const
{
    // The tests run from left to right, so the store is asked only if it exists and the setting
    // allows marking by clicks.
    return m_store && m_preferences->marksAllReadByClicks() && m_store->folderWide().canMarkAllRead(mailbox);
}

void SidebarModel::selectionMoved()
{
    const Mailbox now = m_store->listState().selectedMailbox();
    // m_selected still holds the previous mailbox here. It is kept aside before being replaced,
    // because both the old and the new row have to change.
    const std::optional<Mailbox> before = m_selected;
    m_selected = now;
    // A folder chosen anywhere opens its account's section.
    if (now.kind() == Mailbox::Kind::folder)
        if (const auto f = m_store->directory().folder(now.id()); f && !m_expanded.contains(f->accountID())) {
            m_expanded.insert(f->accountID());
            // The rebuild has every row drawn again, so the single row updates further down are
            // not needed.
            rebuild();
            return;
        }
    // Rows that show only while selected come and go with the selection.
    const auto comesAndGoes = [](const std::optional<Mailbox> &m) {
        return m && (m->kind() == Mailbox::Kind::scheduled || m->kind() == Mailbox::Kind::snoozed
                     || m->kind() == Mailbox::Kind::vip || m->kind() == Mailbox::Kind::label);
    };
    if (comesAndGoes(before) || comesAndGoes(now)) {
        // Collects the mailboxes now on screen and compares them with what mailboxRows() would
        // list for the new selection. Leaving an empty snoozed list, for example, takes its row
        // away, and only such a difference is worth a rebuild.
        QList<Mailbox> shown;
        for (const Node *h : [&] {
                 std::vector<const Node *> out;
                 for (const auto &c : m_root->children)
                     out.push_back(c.get());
                 return out;
             }())
            if (h->section == SidebarSection::mailboxes)
                for (const auto &c : h->children)
                    shown.append(*c->mailbox);
        // Labels depend on the selection only under an account scope, where empty ones are hidden;
        // without a scope their rows stay and a redraw is enough.
        const bool labelsMove = m_store->listState().accountScope()
                                && ((before && before->kind() == Mailbox::Kind::label) || now.kind() == Mailbox::Kind::label);
        if (labelsMove || shown != mailboxRows()) {
            rebuild();
            return;
        }
    }
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        for (auto &c : n->children) {
            stack.push_back(c.get());
            // The same mailbox can be shown by several rows, such as a folder in its account and
            // among the pinned ones, so the whole tree is searched and not just the first match.
            if (c->mailbox && ((before && *c->mailbox == *before) || *c->mailbox == now)) {
                const QModelIndex i = indexOf(c.get());
                emit dataChanged(i, i, {SelectedRole});
            }
        }
    }
}

void SidebarModel::refreshRows(Kind kind)
{
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        for (auto &c : n->children) {
            stack.push_back(c.get());
            if (c->kind == kind) {
                // No roles are named, so the view reads all of the row's data again: title, icon
                // and status can all have changed.
                const QModelIndex i = indexOf(c.get());
                emit dataChanged(i, i);
            }
        }
    }
}

// ---- acting ----

void SidebarModel::activate(const QModelIndex &index, int clickCount)
{
    const Node *n = node(index);
    if (!n || !m_store)
        return;
    switch (n->kind) {
    case Kind::header:
        // Only the setting is changed here. The rows follow through settingChanged(), which knows
        // these three names and rebuilds. Other headers do not fold, and a click on them has no
        // effect.
        if (n->section == SidebarSection::labels)
            m_preferences->setMailLabelsFolded(!m_preferences->mailLabelsFolded());
        else if (n->section == SidebarSection::smartFolders)
            m_preferences->setSmartFoldersFolded(!m_preferences->smartFoldersFolded());
        else if (n->section == SidebarSection::accounts)
            m_preferences->setMailAccountsFolded(!m_preferences->mailAccountsFolded());
        return;
    case Kind::account: toggleAccount(n->accountID); return;
    case Kind::action:
        switch (n->action) {
        case Action::addFolders: emit chooseFoldersRequested(); break;
        case Action::newLabel: emit newLabelRequested(); break;
        // The draft goes out with the signal; the model keeps no copy.
        case Action::newSmartFolder: emit editSmartFolderRequested(newSmartFolder()); break;
        }
        return;
    case Kind::group:
    case Kind::labelGroup:
    case Kind::separator: return;
    case Kind::label:
        if (showMailScreen)
            showMailScreen();
        m_store->listState().selectMailbox(*n->mailbox);
        return;
    case Kind::mailbox:
    case Kind::smartFolder:
    case Kind::accountLine:
    case Kind::folder: {
        // An account line can lack a mailbox when its account has no inbox, and then there is
        // nothing to select.
        if (!n->mailbox)
            return;
        // Copied because selecting sends a store signal that can end in a rebuild, and a rebuild
        // may destroy the node that `n` points to. Nothing after the selection may touch `n`.
        const Mailbox m = *n->mailbox;
        if (showMailScreen)
            showMailScreen();
        // Selecting runs other code through signals, and the guarded pointer shows whether the
        // model itself survived that before its members are used again.
        QPointer<SidebarModel> self(this);
        m_store->listState().selectMailbox(m);
        if (!self)
            return;
        // Comes after the selection, so a question about marking all as read concerns the mailbox
        // now showing. canMark() is passed in with the number of clicks.
        m_prompt->click(m, clickCount, canMark(m));
        // A click on All Inboxes also drops the smart filter, which brings back the whole list and
        // lets the row count as selected again.
        if (m.kind() == Mailbox::Kind::allInboxes)
            m_store->smartInbox().smartFilterMailbox(std::nullopt);
        return;
    }
    }
}

void SidebarModel::toggleAccount(const QString &accountID)
{
    if (m_expanded.contains(accountID))
        m_expanded.remove(accountID);
    else
        m_expanded.insert(accountID);
    // The set is not a setting, so no signal would follow; the rebuild has to be called here.
    rebuild();
}

void SidebarModel::toggleFold(const QModelIndex &index)
{
    const Node *n = node(index);
    if (!n || n->chevron == Chevron::none)
        return;
    switch (n->kind) {
    case Kind::folder:
    case Kind::group: {
        // Works on a copy and writes it back whole. The setting's signal then reaches refold(),
        // which finds the one changed id and updates its rows in every tree that shows it.
        auto folded = m_preferences->foldedFolders();
        if (folded.count(n->foldID))
            folded.erase(n->foldID);
        else
            folded.insert(n->foldID);
        m_preferences->setFoldedFolders(folded);
        return;
    }
    case Kind::mailbox:
        if (n->mailbox->kind() == Mailbox::Kind::allInboxes) {
            m_preferences->setAllInboxesUnfolded(!m_preferences->allInboxesUnfolded());
        } else {
            // Apart from All Inboxes, only the mailboxes for a role get a chevron, so the role is
            // what identifies the entry in the list of unfolded ones.
            const QString raw = MailFolder::rawValue(n->mailbox->role());
            QStringList list = m_preferences->unfoldedUnifiedMailboxes();
            const bool wasOpen = list.contains(raw);
            // removeAll() runs in either case, so a list that somehow held the role twice ends up
            // with it once or not at all.
            list.removeAll(raw);
            if (!wasOpen)
                list.append(raw);
            m_preferences->setUnfoldedUnifiedMailboxes(list);
        }
        return;
    case Kind::account: toggleAccount(n->accountID); return;
    case Kind::header: activate(index); return;
    default: return;
    }
}

// ---- drags ----

QMimeData *SidebarModel::messagesDrag(const QStringList &ids) { return MessageDrag::make(ids); }

QStringList SidebarModel::messageIDs(const QMimeData *data) { return MessageDrag::ids(data); }

namespace {

// Looks at the account format first and then at plain text, as mimeData() writes both. The prefix
// tells an account from other dragged text, and the size test turns down a prefix with no id after
// it.
std::optional<QString> draggedAccount(const QMimeData *data)
{
    if (!data)
        return std::nullopt;
    QStringList texts;
    if (data->hasFormat(SidebarModel::accountMime))
        texts << QString::fromUtf8(data->data(SidebarModel::accountMime));
    if (data->hasText())
        texts << data->text();
    for (const QString &t : texts)
        if (t.startsWith(SidebarModel::accountPrefix) && t.size() > SidebarModel::accountPrefix.size())
            return t.mid(SidebarModel::accountPrefix.size());
    return std::nullopt;
}

} // namespace

// Decides by the kind of row: folders and labels take messages, account rows take accounts, and
// headers and mailboxes take entries of their own list. take() calls this first and relies on the
// answer when it dereferences.
bool SidebarModel::canTake(const QMimeData *data, const QModelIndex &index) const
{
    const Node *n = node(index);
    if (!n)
        return false;
    switch (n->kind) {
    case Kind::folder:
    case Kind::label: return !messageIDs(data).isEmpty();
    case Kind::account: return draggedAccount(data).has_value();
    case Kind::header:
    case Kind::mailbox: return arrangedKey(data, *n).has_value();
    default: return false;
    }
}

std::optional<QString> SidebarModel::arrangedList(const Node &node) const
{
    if (node.kind == Kind::header)
        return SidebarOrder::rawValue(SidebarOrder::List::sections);
    // Only a mailbox directly under a header can be arranged, which is also what lets it be
    // dragged; see mimeData() and flags().
    if (node.kind == Kind::mailbox && node.parent && node.parent->kind == Kind::header)
        return SidebarOrder::rawValue(SidebarOrder::List::mailboxes);
    return std::nullopt;
}

// Lists only what is shown, in the shown order, since a drag can only mean a place between rows
// the user sees.
QList<std::pair<QString, SidebarItem>> SidebarModel::arrangedItems(const QString &list) const
{
    QList<std::pair<QString, SidebarItem>> out;
    for (const auto &h : m_root->children) {
        if (list == SidebarOrder::rawValue(SidebarOrder::List::sections)) {
            const SidebarItem item = SidebarItem::section(h->section);
            out.append({item.key(), item});
        } else if (h->section == SidebarSection::mailboxes) {
            for (const auto &row : h->children) {
                const SidebarItem item = SidebarItem::mailbox(*row->mailbox);
                out.append({item.key(), item});
            }
        }
    }
    return out;
}

// The key an arranging drag carries for the target's list: none for another
// list, an empty key, the target itself or an entry not shown.
std::optional<QString> SidebarModel::arrangedKey(const QMimeData *data, const Node &target) const
{
    const auto list = arrangedList(target);
    if (!data || !list || !data->hasFormat(arrangingMime))
        return std::nullopt;
    const QString text = QString::fromUtf8(data->data(arrangingMime));
    // The payload is the prefix, the list's name, a line break and the entry's key. With the
    // list's name inside, a section dragged onto a mailbox does not match and is refused.
    const QString prefix = arrangingPrefix + *list + QLatin1Char('\n');
    if (!text.startsWith(prefix) || text.size() == prefix.size())
        return std::nullopt;
    const QString key = text.mid(prefix.size());
    const auto items = arrangedItems(*list);
    // The target must itself be among the shown entries, and its own key is compared with the
    // dragged one so that a row cannot be dropped on itself.
    const auto own = std::find_if(items.begin(), items.end(), [&](const auto &e) {
        return target.kind == Kind::header ? e.first == SidebarItem::section(target.section).key()
                                           : e.first == SidebarItem::mailbox(*target.mailbox).key();
    });
    if (own == items.end() || own->first == key)
        return std::nullopt;
    const bool shown = std::any_of(items.begin(), items.end(), [&](const auto &e) { return e.first == key; });
    return shown ? std::optional<QString>(key) : std::nullopt;
}

bool SidebarModel::take(const QMimeData *data, const QModelIndex &index)
{
    const Node *n = node(index);
    if (!n || !m_store || !canTake(data, index))
        return false;
    if (n->kind == Kind::account) {
        m_store->accountChanges().moveAccount(*draggedAccount(data), n->accountID);
        return true;
    }
    // The three dereferences below hold because canTake() got a value from arrangedKey(), which in
    // turn needs a list for the target and the dragged key among the shown items.
    if (n->kind == Kind::header || n->kind == Kind::mailbox) {
        const QString list = *arrangedList(*n);
        const QString key = *arrangedKey(data, *n);
        const auto items = arrangedItems(list);
        // Collects the shown items in order and picks out the dragged one and the target, which is
        // all that SidebarOrder::move() is given to work out the new order.
        QList<SidebarItem> shown;
        std::optional<SidebarItem> dragged, target;
        const QString targetKey = n->kind == Kind::header ? SidebarItem::section(n->section).key()
                                                          : SidebarItem::mailbox(*n->mailbox).key();
        for (const auto &[k, item] : items) {
            shown.append(item);
            if (k == key)
                dragged = item;
            if (k == targetKey)
                target = item;
        }
        const auto which = list == SidebarOrder::rawValue(SidebarOrder::List::sections) ? SidebarOrder::List::sections
                                                                                         : SidebarOrder::List::mailboxes;
        SidebarOrder::move(*dragged, target, shown, which, *m_preferences);
        return true;
    }
    const QStringList ids = messageIDs(data);
    if (n->kind == Kind::label) {
        m_store->marks().addLabel(n->label->id, ids, true, true);
        return true;
    }
    // True means that the drop was accepted; the outcome of the move is not looked at here.
    startTask(m_store->moves().move(ids, n->folder->id(), true, std::nullopt, true, false));
    return true;
}

QStringList SidebarModel::mimeTypes() const
{
    return {messagesMime, accountMime, arrangingMime};
}

QMimeData *SidebarModel::mimeData(const QModelIndexList &indexes) const
{
    // Entries that can be arranged come before accounts, and the first match is the only one
    // carried: a drag of several rows takes one of them.
    for (const QModelIndex &i : indexes)
        if (const Node *n = node(i); n && arrangedList(*n)) {
            const QString key = n->kind == Kind::header ? SidebarItem::section(n->section).key()
                                                        : SidebarItem::mailbox(*n->mailbox).key();
            auto *data = new QMimeData;
            data->setData(arrangingMime, (arrangingPrefix + *arrangedList(*n) + QLatin1Char('\n') + key).toUtf8());
            return data;
        }
    for (const QModelIndex &i : indexes)
        if (const Node *n = node(i); n && n->kind == Kind::account) {
            auto *data = new QMimeData;
            data->setData(accountMime, (accountPrefix + n->accountID).toUtf8());
            data->setText(accountPrefix + n->accountID);   // the rail takes the same text
            return data;
        }
    // Rows that cannot be dragged give no data, and Qt's views start no drag without it.
    return nullptr;
}

// ---- QAbstractItemModel ----

const SidebarModel::Node *SidebarModel::node(const QModelIndex &index) const
{
    // An index from another model, such as a proxy, holds a pointer of some other meaning, so it
    // is refused before the cast.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<const Node *>(index.internalPointer());
}

QModelIndex SidebarModel::indexOf(const Node *n) const
{
    if (!n || n == m_root.get())
        return {};
    // Takes the row from the node, so it is only as right as the last renumber(). The root has no
    // index; an invalid one stands for it.
    return createIndex(n->row, 0, const_cast<Node *>(n));
}

QModelIndex SidebarModel::indexOfKey(const QString &key) const
{
    // An unknown key yields a null pointer from the map, which indexOf() turns into an invalid
    // index.
    return indexOf(m_byKey.value(key));
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    // An invalid parent means the top level, whose rows are the headers held by the root.
    const Node *p = parent.isValid() ? node(parent) : m_root.get();
    if (!p || column != 0 || row < 0 || row >= int(p->children.size()))
        return {};
    return createIndex(row, 0, p->children[size_t(row)].get());
}

QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    const Node *n = node(child);
    // Headers hang from the root, which the view does not know, so their parent is the invalid
    // index.
    if (!n || !n->parent || n->parent == m_root.get())
        return {};
    return indexOf(n->parent);
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.column() > 0)
        return 0;
    const Node *p = parent.isValid() ? node(parent) : m_root.get();
    return p ? int(p->children.size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

namespace {

// A row's tip, each line drawn as it is, with what a name hides marked.
QString tipAsDrawn(const QString &tip)
{
    // Split first and joined afterwards, so the line breaks between path, help and account parts
    // stay while each line is treated by itself.
    QStringList lines = tip.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = text::shownInLine(line, text::BidiControls::marked);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const Node *n = node(index);
    if (!n)
        return {};
    // Compares mailboxes, not rows, so each row that shows the asked mailbox displays the
    // question. Label rows have a mailbox as well, which is why the icon and asking roles leave
    // them out.
    const auto asking = [&] { return n->mailbox && m_prompt->asking() && *m_prompt->asking() == *n->mailbox; };
    switch (role) {
    case Qt::DisplayRole:
        if ((n->kind == Kind::mailbox || n->kind == Kind::folder || n->kind == Kind::accountLine) && asking())
            return tr("Mark All as Read?");
        // Names of folders, labels and accounts come from servers, agents
        // and the user: none reads as another row's, or turns its count around.
        return text::shownInLine(n->title, text::BidiControls::marked);
    // A folder's and an account's names come from the server or the user.
    case Qt::ToolTipRole: return n->tip.isEmpty() ? QVariant() : QVariant(plainToolTip(tipAsDrawn(n->tip)));
    case Qt::AccessibleTextRole: return spokenName(*n);
    case KindRole: return int(n->kind);
    case IconRole: return (n->kind != Kind::label && asking()) ? QStringLiteral("tick-double-02") : n->icon;
    case CountRole: return n->count.value_or(QString());
    case SelectedRole: return isSelected(*n);
    case AskingRole: return n->kind != Kind::label && asking();
    case IndentRole: return n->indent;
    case ChevronRole: return int(n->chevron);
    case InlineChevronRole: return n->inlineChevron;
    case TintRole:
        if (n->label)
            return labelTintColour(n->label->tint);
        // A Gmail label that arrives as a folder takes the colour of its label, if it has one.
        // With no colour the result is empty and the view is left to its own.
        if (n->folder && n->kind == Kind::folder && m_store && m_store->gmailLabels().isLabelFolder(*n->folder))
            if (const auto tint = m_store->gmailLabels().tint(n->folder->id()))
                return labelTintColour(*tint);
        return {};
    case MutedRole: return n->kind == Kind::group || n->kind == Kind::labelGroup || (n->kind == Kind::accountLine && !n->folder);
    case FirstRole: return n->first;
    case AccountIDRole: return n->accountID;
    case FolderIDRole: return n->folder ? n->folder->id() : QString();
    case StatusRole:
    case StatusMessageRole: {
        // Status belongs to accounts and their lines. Other rows answer 0, or an empty value for
        // the message, and so does an account that has no status entry.
        if (!m_store || (n->kind != Kind::account && n->kind != Kind::accountLine))
            return role == StatusRole ? QVariant(0) : QVariant();
        const auto it = m_store->folderSyncState().status().constFind(n->accountID);
        if (it == m_store->folderSyncState().status().constEnd())
            return role == StatusRole ? QVariant(0) : QVariant();
        using S = store::AccountStatus::Kind;
        // A failure the store waits out before trying again shows nothing.
        const bool failed = it->kind == S::failed && !m_store->sessions().waitingAccounts().contains(n->accountID);
        if (role == StatusMessageRole)
            return failed ? QVariant(tr("%1\nClick to try again, or right-click to edit the account.").arg(it->message))
                          : QVariant();
        // 1 means connecting and 2 a failure worth showing. A failure still being waited out gives
        // 0, like an account without trouble.
        return it->kind == S::connecting ? 1 : failed ? 2 : 0;
    }
    case KeyRole: return n->key;
    default: return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    const Node *n = node(index);
    // The empty area around the rows accepts drops as far as the flags go; canTake() still refuses
    // them, because there is no node behind that index.
    if (!n)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (n->kind == Kind::folder || n->kind == Kind::label || n->kind == Kind::account)
        f |= Qt::ItemIsDropEnabled;
    // Accounts, headers and top level mailboxes can be dragged and also dropped on. No row is
    // marked selectable, as the selection is the store's and is drawn through SelectedRole.
    if (n->kind == Kind::account || arrangedList(*n))
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}

} // namespace qb
