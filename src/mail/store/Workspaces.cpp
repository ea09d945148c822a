// Workspaces, the account scope of the rail, All Inboxes membership and the
// sidebar's lists.

#include "mail/store/Workspaces.h"
#include "mail/store/ListRevisions.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/ListState.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/FolderNode.h"
#include "mail/model/ModifiedUtf7.h"

#include "mail/settings/StorePreferences.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoredMessages.h"
#include "platform/base/AppPaths.h"

#include <QFile>
#include <algorithm>
#include <set>

namespace qb {

// The references are kept, not copied, so what they name must outlive this object. `after` is
// needed to the very end, as the destructor still calls it.
Workspaces::Workspaces(ListForgets &lists, StoreSignals &storeSignals, const StoreDirectory &directory, ListState &list, const store::StoreHooks &hooks,
                       const StoredMessages &messages, const QList<Snooze> &snoozes, AfterListings &after)
    : m_lists(lists), m_signals(storeSignals), m_directory(directory), m_list(list), m_hooks(hooks), m_messages(messages),
      m_snoozes(snoozes), m_after(after)
{
    m_after.listen(this);
}

Workspaces::~Workspaces() { m_after.stopListening(this); }

StorePreferences *Workspaces::prefs() const { return m_directory.preferences(); }

// Makes `id` the active workspace, or none when it is null, then drops from the list state
// whatever the new workspace doesn't cover. The new id is stored first because the steps after it
// judge by the active workspace.
void Workspaces::switchWorkspace(std::optional<QString> id, bool byFocus)
{
    if (!prefs())
        return;
    if (id && !prefs()->usesWorkspaces())
        return;
    // Written before the early return below, so choosing by hand the workspace that a focus had
    // already set still clears the mark. Leaving workspaces clears it too.
    prefs()->setWorkspaceSetByFocus(id ? byFocus : false);
    if (prefs()->activeWorkspaceID() == id)
        return;
    prefs()->setActiveWorkspaceID(id);
    // Asked for after the new id is stored, so it can reflect the new workspace. No set means no
    // limit.
    const auto set = m_directory.workspaceAccountIDs();
    const QStringList paused = prefs()->pausedAccounts();
    if (!m_arrivedElsewhere.isEmpty()) {
        const auto before = m_arrivedElsewhere;
        // Mail whose account has come into view is no longer elsewhere. Paused accounts keep their
        // entries, since they stay out of view in every workspace.
        m_arrivedElsewhere.removeIf([&](const auto &entry) {
            const QString &accountID = entry.value();
            return !paused.contains(accountID) && (!set || set->contains(accountID));
        });
        if (before != m_arrivedElsewhere)
            emit m_signals.changed(StoreProperties::Property::arrivedElsewhere);
    }
    m_lists.forgetLists();
    if (const auto &scope = m_list.accountScope()) {
        const auto outside = [&](const QString &accountID) {
            return paused.contains(accountID) || (set && !set->contains(accountID));
        };
        // A provider scope may span several accounts and goes only when none of them is left. An
        // account or address scope goes as soon as its one account is outside.
        if (scope->kind == AccountScope::Kind::provider) {
            if (m_list.scopedAccounts().isEmpty())
                m_list.setAccountScope(std::nullopt);
        } else if (outside(scope->accountID)) {
            m_list.setAccountScope(std::nullopt);
        }
    }
    // Only a folder belongs to one account and can fall outside. Other mailboxes stay selected,
    // and so does a folder the directory doesn't know.
    if (const Mailbox &shown = m_list.selectedMailbox(); shown.kind() == Mailbox::Kind::folder) {
        const auto f = m_directory.folder(shown.id());
        if (f && (paused.contains(f->accountID()) || (set && !set->contains(f->accountID()))))
            m_list.setSelectedMailbox(Mailbox::allInboxes());
    }
    // Selected messages outside the new workspace, or no longer stored, are dropped so that a
    // command can't act on mail out of view.
    QSet<QString> kept;
    for (const QString &s : m_list.selectionSet().ids())
        if (isInActiveScope(s))
            kept.insert(s);
    m_list.setSelection(SelectionSet(std::move(kept)));
    // Called last, when scope, mailbox and selection have all settled.
    if (m_hooks.onWorkspaceChange)
        m_hooks.onWorkspaceChange();
}

// Replaces the workspace with the same id, or appends a new one and switches to it. Editing one
// that isn't active only stores it.
void Workspaces::saveWorkspace(const Workspace &workspace)
{
    if (!prefs())
        return;
    QList<Workspace> list = prefs()->workspaces();
    const auto at = std::find_if(list.begin(), list.end(), [&](const Workspace &w) { return w.id == workspace.id; });
    if (at != list.end()) {
        *at = workspace;
        prefs()->setWorkspaces(list);
        if (prefs()->activeWorkspaceID() == workspace.id) {
            // The whole switch is run again for the edited workspace.
            prefs()->setActiveWorkspaceID(std::nullopt);
            // The id was cleared just above because `switchWorkspace` returns early when asked for
            // the active one, and the edited account list would then not be applied.
            switchWorkspace(workspace.id, false);
        }
    } else {
        list.append(workspace);
        prefs()->setWorkspaces(list);
        switchWorkspace(workspace.id, false);
    }
}

// Puts the workspace at the target's old position. In A B C D, moving A onto C gives B C A D,
// after the target, while moving D onto B gives A D B C, before it. An unknown id changes nothing.
void Workspaces::moveWorkspace(const QString &id, const QString &targetID)
{
    if (!prefs() || id == targetID)
        return;
    QList<Workspace> list = prefs()->workspaces();
    const auto indexOf = [&](const QString &wanted) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].id == wanted)
                return i;
        return qsizetype(-1);
    };
    const qsizetype from = indexOf(id), to = indexOf(targetID);
    if (from < 0 || to < 0)
        return;
    const Workspace moved = list.takeAt(from);
    // `to` was found before the removal. Dropping on the last of four gives 3, which is the
    // shortened list's size and so appends.
    list.insert(std::min(to, list.size()), moved);
    prefs()->setWorkspaces(list);
}

void Workspaces::removeWorkspace(const QString &id)
{
    if (!prefs())
        return;
    // Left while it is still listed, so the active id doesn't point at a workspace that is gone.
    if (prefs()->activeWorkspaceID() == id)
        switchWorkspace(std::nullopt, false);
    QList<Workspace> list = prefs()->workspaces();
    list.removeIf([&](const Workspace &w) { return w.id == id; });
    prefs()->setWorkspaces(list);
    if (m_hooks.removeWorkspacePicture) {
        m_hooks.removeWorkspacePicture(id);
    } else {
        QString name = id;
        // A slash would be read as a folder in the path: the id "a/b" names the file "a_b.png".
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        QFile::remove(AppPaths::applicationSupport() + QStringLiteral("/Workspace Marks/") + name + QStringLiteral(".png"));
    }
}

// Adds each new account to the workspace named by `workspaceID` and to those whose `elsewhere`
// list holds its address, so one account may join several.
void Workspaces::placeNewAccounts(const QList<MailAccount> &added, const std::optional<QString> &workspaceID)
{
    if (!prefs())
        return;
    QList<Workspace> list = prefs()->workspaces();
    if (list.isEmpty())
        return;
    // Taken before anything is stored, to tell at the end whether the accounts in view really
    // changed.
    const auto before = m_directory.workspaceAccountIDs();
    bool changed = false;
    for (Workspace &w : list) {
        for (const MailAccount &a : added) {
            if (w.accountIDs.contains(a.id))
                continue;
            bool joins = workspaceID && *workspaceID == w.id;
            if (w.elsewhere) {
                const qsizetype before = w.elsewhere->size();
                // A matched address is used up: it leaves `elsewhere` as the account takes its
                // place in `accountIDs`. An emptied list is reset to no list.
                w.elsewhere->removeIf([&](const QString &address) {
                    return address.compare(a.address, Qt::CaseInsensitive) == 0;
                });
                if (w.elsewhere->size() != before) {
                    joins = true;
                    if (w.elsewhere->isEmpty())
                        w.elsewhere.reset();
                }
            }
            if (joins) {
                w.accountIDs.append(a.id);
                changed = true;
            }
        }
    }
    if (!changed)
        return;
    prefs()->setWorkspaces(list);
    // Accounts placed only in workspaces out of view leave the lists and the window as they are.
    if (m_directory.workspaceAccountIDs() != before) {
        m_lists.forgetLists();
        if (m_hooks.onWorkspaceChange)
            m_hooks.onWorkspaceChange();
    }
}

// A paused account is out whatever the workspace; otherwise only an active set that lacks the
// account puts it out. Without preferences nothing is out.
bool Workspaces::isAccountOutOfScope(const QString &accountID) const
{
    if (!prefs())
        return false;
    if (prefs()->pausedAccounts().contains(accountID))
        return true;
    const auto set = m_directory.workspaceAccountIDs();
    return set && !set->contains(accountID);
}

bool Workspaces::isInActiveScope(const QString &messageID) const
{
    if (!prefs())
        return true;
    const MailMessage *m = m_messages.find(messageID);
    // A message that isn't stored counts as outside, which is how `switchWorkspace` also sheds
    // stale selections.
    if (!m)
        return false;
    return !isAccountOutOfScope(m->accountID());
}

// Stricter than being in scope: a muted account stays in view but isn't announced.
bool Workspaces::announcesAccount(const QString &accountID) const
{
    if (!prefs())
        return true;
    if (prefs()->mutedAccounts().contains(accountID) || prefs()->pausedAccounts().contains(accountID))
        return false;
    const auto set = m_directory.workspaceAccountIDs();
    return !set || set->contains(accountID);
}

// Keeps the account beside each message id, so `switchWorkspace` can clear entries without looking
// the messages up.
void Workspaces::noteArrivedElsewhere(const QStringList &ids, const QString &accountID)
{
    if (ids.isEmpty() || !isAccountOutOfScope(accountID))
        return;
    for (const QString &id : ids)
        m_arrivedElsewhere.insert(id, accountID);
    emit m_signals.changed(StoreProperties::Property::arrivedElsewhere);
}

// Asks for one workspace's accounts or, with none given, for the accounts that no workspace lists.
// Without preferences no workspace is known, so every account counts there.
bool Workspaces::hasNewMailElsewhere(const std::optional<Workspace> &workspace) const
{
    if (m_arrivedElsewhere.isEmpty())
        return false;
    QSet<QString> accounts;
    if (workspace) {
        accounts = QSet<QString>(workspace->accountIDs.begin(), workspace->accountIDs.end());
    } else {
        QSet<QString> listed;
        if (prefs())
            for (const Workspace &w : prefs()->workspaces())
                listed.unite(QSet<QString>(w.accountIDs.begin(), w.accountIDs.end()));
        for (const MailAccount &a : m_directory.accounts())
            if (!listed.contains(a.id))
                accounts.insert(a.id);
    }
    for (auto it = m_arrivedElsewhere.cbegin(); it != m_arrivedElsewhere.cend(); ++it) {
        if (!accounts.contains(it.value()))
            continue;
        // Checked against the stored message each time, so mail that was read or removed since
        // stops counting though its entry is still kept.
        if (const MailMessage *m = m_messages.find(it.key()); m && (*m)->isUnread)
            return true;
    }
    return false;
}

// Pausing takes an account out without listing it, so one that wasn't left out by choice is back
// once it is no longer paused.
bool Workspaces::isInAllInboxes(const QString &accountID) const
{
    if (!prefs())
        return true;
    if (prefs()->accountsOutOfAllInboxes().contains(accountID))
        return false;
    return !prefs()->pausedAccounts().contains(accountID);
}

void Workspaces::setInAllInboxes(const QString &accountID, bool include)
{
    if (!prefs())
        return;
    QStringList list = prefs()->accountsOutOfAllInboxes();
    const bool listed = list.contains(accountID);
    const bool paused = prefs()->pausedAccounts().contains(accountID);
    // Nothing to do when the account is already where it is wanted: in and asked in, listed as out
    // and asked out, or paused and asked out.
    if ((!listed && !paused && include) || (!listed && paused && !include) || (listed && !include))
        return;
    list.removeAll(accountID);
    prefs()->setAccountsOutOfAllInboxes(list);
    if (!include) {
        list.append(accountID);
        prefs()->setAccountsOutOfAllInboxes(list);
    }
    m_lists.forgetLists();
}

// Starts the list afresh at All Inboxes under the new scope; a selection or search made under the
// old one could refer to mail no longer shown.
void Workspaces::chooseAccountScope(std::optional<AccountScope> scope)
{
    m_list.setAccountScope(std::move(scope));
    m_list.setSelectedMailbox(Mailbox::allInboxes());
    m_list.setSelection(SelectionSet());
    m_list.clearKeptWhileUnreadOnly();
    m_list.clearSearch();
}

std::optional<QString> Workspaces::accountScopeTitle() const
{
    const auto &scope = m_list.accountScope();
    if (!scope)
        return std::nullopt;
    switch (scope->kind) {
    case AccountScope::Kind::provider:
        return scope->provider == MailProvider::other ? QStringLiteral("IMAP") : scope->provider.title();
    case AccountScope::Kind::account:
        // An account that is gone gives no title. An address scope carries its own text and needs
        // no lookup.
        if (const auto a = m_directory.account(scope->accountID))
            return a->displayName();
        return std::nullopt;
    case AccountScope::Kind::address: return scope->address;
    }
    return std::nullopt;
}

QList<Snooze> Workspaces::scopedSnoozes() const
{
    // No set of ids means no narrowing, so every snooze is kept.
    const auto scope = m_list.scopedAccountIDs();
    QList<Snooze> out;
    for (const Snooze &s : m_snoozes)
        if (!scope || scope->contains(s.accountID))
            out.append(s);
    return out;
}

QList<MailAccount> Workspaces::sidebarAccounts() const
{
    QList<MailAccount> out = m_list.scopedAccounts();
    if (prefs()) {
        const auto hidden = prefs()->sidebarHidden();
        // Accounts and folders share one hidden set, and the prefix tells their ids apart.
        out.removeIf([&](const MailAccount &a) { return hidden.count(QStringLiteral("account:") + a.id) > 0; });
    }
    return out;
}

bool Workspaces::isFolderHiddenInSidebar(const QString &folderID) const
{
    return prefs() && prefs()->sidebarHidden().count(QStringLiteral("folder:") + folderID) > 0;
}

// Builds the tree of custom folders from their paths. With delimiter "/", the paths "Work" and
// "Work/Clients/A" give Work, under it Clients without a folder, and under that A. A later
// "Work/Clients" fills in the node already there.
QList<store::FolderNode> folderTree(const QList<MailFolder> &folders)
{
    using FolderNode = store::FolderNode;
    // Nodes nest by the server path; a level that is no folder of its own
    // still gets a node so that its children have a place.
    QList<FolderNode> roots;
    QHash<QString, QStringList> pathOf;
    for (const MailFolder &f : folders) {
        if (f.role != MailFolder::Role::custom)
            continue;
        // Without a delimiter the whole path is one level. Empty parts are skipped, so a leading
        // or doubled delimiter adds no nameless level, and a path of delimiters alone is left out.
        QStringList parts = f.delimiter && !f.delimiter->isEmpty() ? f.path.split(*f.delimiter, Qt::SkipEmptyParts)
                                                                    : QStringList{f.path};
        if (parts.isEmpty())
            continue;
        QList<FolderNode> *level = &roots;
        QString key;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Grows with each level, "a" and then "a\nb", so levels of the same name under
            // different parents get different placeholder ids.
            key += (i ? QStringLiteral("\n") : QString()) + parts[i];
            // The server writes a level's name in modified UTF-7; a row shows it decoded.
            const QString name = decodeModifiedUTF7(parts[i]);
            auto at = std::find_if(level->begin(), level->end(), [&](const FolderNode &n) {
                return n.name == name && (!n.folder || n.folder->accountID() == f.accountID());
            });
            if (at == level->end()) {
                FolderNode node;
                node.id = f.accountID() + QLatin1Char('|') + key;
                node.name = name;
                level->append(node);
                // Found again because appending may move the list's storage.
                at = level->end() - 1;
            }
            if (i == parts.size() - 1) {
                // The folder's own id replaces the placeholder's, also when an earlier, deeper
                // path made this node.
                at->id = f.id();
                at->name = f.title() == f.serverName ? name : f.title();
                at->folder = f;
            }
            level = &at->children;
        }
    }
    return roots;
}

namespace {

// Returns a filtered copy and leaves the given tree alone. A hidden folder takes its whole subtree
// with it; a level without a folder can't be hidden and stays even when nothing is left below it.
QList<store::FolderNode> withoutHidden(const QList<store::FolderNode> &nodes, const std::set<QString> &hidden)
{
    QList<store::FolderNode> out;
    for (const store::FolderNode &n : nodes) {
        if (n.folder && hidden.count(QStringLiteral("folder:") + n.folder->id()))
            continue;
        store::FolderNode copy = n;
        copy.children = withoutHidden(n.children, hidden);
        out.append(copy);
    }
    return out;
}

// Gives the whole subtree ids of its own, since the same folder may also appear in its account's
// tree. Meant to run once per copy, as a second run would add the prefix again.
void prefixIDs(store::FolderNode &node)
{
    node.id = QStringLiteral("pinned|") + node.id;
    for (auto &child : node.children)
        prefixIDs(child);
}

// Searches depth first and also reports the topmost pinned folder above the match. `parentPinned`
// is written only on a match, so the caller sets it to null first; the result points into `nodes`.
const store::FolderNode *findNode(const QList<store::FolderNode> &nodes, const QString &folderID,
                                  const store::FolderNode **parentPinned, const QSet<QString> &pinned,
                                  const store::FolderNode *pinnedAbove = nullptr)
{
    for (const store::FolderNode &n : nodes) {
        if (n.folder && n.folder->id() == folderID) {
            *parentPinned = pinnedAbove;
            return &n;
        }
        const store::FolderNode *above = pinnedAbove;
        // Once set it is passed down unchanged, so the highest pinned ancestor wins. A match's own
        // pin isn't counted.
        if (!above && n.folder && pinned.contains(n.folder->id()))
            above = &n;
        if (const auto *found = findNode(n.children, folderID, parentPinned, pinned, above))
            return found;
    }
    return nullptr;
}

} // namespace

// Gives the folders with a role as a flat list and the custom ones as a tree, both without the
// hidden ones.
QPair<QList<MailFolder>, QList<Workspaces::FolderNode>> Workspaces::visibleSidebarFolders(const QString &accountID) const
{
    const QList<MailFolder> folders = m_directory.accountFolders(accountID);
    const std::set<QString> hidden = prefs() ? prefs()->sidebarHidden() : std::set<QString>();
    QList<MailFolder> roles;
    for (const MailFolder &f : folders)
        if (f.role != MailFolder::Role::custom && !hidden.count(QStringLiteral("folder:") + f.id()))
            roles.append(f);
    return {roles, withoutHidden(folderTree(folders), hidden)};
}

// Follows the order of `pinned` and skips folders that are unknown or belong to an account not
// asked for.
QList<Workspaces::FolderNode> Workspaces::pinnedFolderNodes(const QStringList &pinned, const QSet<QString> &accountIDs) const
{
    const std::set<QString> hidden = prefs() ? prefs()->sidebarHidden() : std::set<QString>();
    const QSet<QString> pinnedSet(pinned.begin(), pinned.end());
    QHash<QString, QList<FolderNode>> trees;
    QList<FolderNode> out;
    for (const QString &id : pinned) {
        const auto f = m_directory.folder(id);
        if (!f || !accountIDs.contains(f->accountID()))
            continue;
        // Each account's tree is built once, however many of its folders are pinned. `node` points
        // into it and is used up before the next turn can insert another.
        if (!trees.contains(f->accountID()))
            trees.insert(f->accountID(), folderTree(m_directory.accountFolders(f->accountID())));
        const FolderNode *pinnedAbove = nullptr;
        const FolderNode *node = findNode(trees[f->accountID()], id, &pinnedAbove, pinnedSet);
        if (pinnedAbove)
            continue;   // shown inside the pinned folder above it
        // Built from the folder rather than the tree's node, because `folderTree` leaves out
        // folders with a role: such a pinned folder has no node and gets no children.
        FolderNode result;
        result.id = f->id();
        result.name = f->title();
        result.folder = *f;
        if (node)
            result.children = withoutHidden(node->children, hidden);
        // Comes after the children are attached, so that their ids are prefixed too.
        prefixIDs(result);
        out.append(result);
    }
    return out;
}

} // namespace qb
