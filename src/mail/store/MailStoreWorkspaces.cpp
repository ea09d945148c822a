// Workspaces, the account scope of the rail, All Inboxes membership and the
// sidebar's lists.

#include "mail/store/MailStore.h"

#include "platform/base/AppPaths.h"

#include <QFile>

namespace qb {

void MailStore::switchWorkspace(std::optional<QString> id, bool byFocus)
{
    if (!m_preferences)
        return;
    if (id && !m_preferences->usesWorkspaces())
        return;
    m_preferences->setWorkspaceSetByFocus(id ? byFocus : false);
    if (m_preferences->activeWorkspaceID() == id)
        return;
    m_preferences->setActiveWorkspaceID(id);
    const auto set = workspaceAccountIDs();
    const QStringList paused = m_preferences->pausedAccounts();
    if (!m_arrivedElsewhere.isEmpty()) {
        const auto before = m_arrivedElsewhere;
        m_arrivedElsewhere.removeIf([&](const auto &entry) {
            const QString &accountID = entry.value();
            return !paused.contains(accountID) && (!set || set->contains(accountID));
        });
        if (before != m_arrivedElsewhere)
            tell(Property::arrivedElsewhere);
    }
    forgetLists();
    if (m_accountScope) {
        const auto outside = [&](const QString &accountID) {
            return paused.contains(accountID) || (set && !set->contains(accountID));
        };
        if (m_accountScope->kind == AccountScope::Kind::provider) {
            if (scopedAccounts().isEmpty())
                setAccountScope(std::nullopt);
        } else if (outside(m_accountScope->accountID)) {
            setAccountScope(std::nullopt);
        }
    }
    if (m_selectedMailbox.kind() == Mailbox::Kind::folder) {
        const MailFolder *f = m_folders.byID(m_selectedMailbox.id());
        if (f && (paused.contains(f->accountID()) || (set && !set->contains(f->accountID()))))
            setSelectedMailbox(Mailbox::allInboxes());
    }
    QSet<QString> kept;
    for (const QString &s : std::as_const(m_selection))
        if (isInActiveScope(s))
            kept.insert(s);
    setSelection(kept);
    if (m_hooks.onWorkspaceChange)
        m_hooks.onWorkspaceChange();
}

void MailStore::saveWorkspace(const Workspace &workspace)
{
    if (!m_preferences)
        return;
    QList<Workspace> list = m_preferences->workspaces();
    const auto at = std::find_if(list.begin(), list.end(), [&](const Workspace &w) { return w.id == workspace.id; });
    if (at != list.end()) {
        *at = workspace;
        m_preferences->setWorkspaces(list);
        if (m_preferences->activeWorkspaceID() == workspace.id) {
            // The whole switch is run again for the edited workspace.
            m_preferences->setActiveWorkspaceID(std::nullopt);
            switchWorkspace(workspace.id, false);
        }
    } else {
        list.append(workspace);
        m_preferences->setWorkspaces(list);
        switchWorkspace(workspace.id, false);
    }
}

void MailStore::moveWorkspace(const QString &id, const QString &targetID)
{
    if (!m_preferences || id == targetID)
        return;
    QList<Workspace> list = m_preferences->workspaces();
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
    list.insert(std::min(to, list.size()), moved);
    m_preferences->setWorkspaces(list);
}

void MailStore::removeWorkspace(const QString &id)
{
    if (!m_preferences)
        return;
    if (m_preferences->activeWorkspaceID() == id)
        switchWorkspace(std::nullopt, false);
    QList<Workspace> list = m_preferences->workspaces();
    list.removeIf([&](const Workspace &w) { return w.id == id; });
    m_preferences->setWorkspaces(list);
    if (m_hooks.removeWorkspacePicture) {
        m_hooks.removeWorkspacePicture(id);
    } else {
        QString name = id;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        QFile::remove(AppPaths::applicationSupport() + QStringLiteral("/Workspace Marks/") + name + QStringLiteral(".png"));
    }
}

void MailStore::placeNewAccounts(const QList<MailAccount> &added, const std::optional<QString> &workspaceID)
{
    if (!m_preferences)
        return;
    QList<Workspace> list = m_preferences->workspaces();
    if (list.isEmpty())
        return;
    const auto before = workspaceAccountIDs();
    bool changed = false;
    for (Workspace &w : list) {
        for (const MailAccount &a : added) {
            if (w.accountIDs.contains(a.id))
                continue;
            bool joins = workspaceID && *workspaceID == w.id;
            if (w.elsewhere) {
                const qsizetype before = w.elsewhere->size();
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
    m_preferences->setWorkspaces(list);
    if (workspaceAccountIDs() != before) {
        forgetLists();
        if (m_hooks.onWorkspaceChange)
            m_hooks.onWorkspaceChange();
    }
}

bool MailStore::isAccountOutOfScope(const QString &accountID) const
{
    if (!m_preferences)
        return false;
    if (m_preferences->pausedAccounts().contains(accountID))
        return true;
    const auto set = workspaceAccountIDs();
    return set && !set->contains(accountID);
}

bool MailStore::isInActiveScope(const QString &messageID) const
{
    if (!m_preferences)
        return true;
    const MailMessage *m = m_messages.find(messageID);
    if (!m)
        return false;
    return !isAccountOutOfScope(m->accountID());
}

bool MailStore::announcesAccount(const QString &accountID) const
{
    if (!m_preferences)
        return true;
    if (m_preferences->mutedAccounts().contains(accountID) || m_preferences->pausedAccounts().contains(accountID))
        return false;
    const auto set = workspaceAccountIDs();
    return !set || set->contains(accountID);
}

void MailStore::noteArrivedElsewhere(const QStringList &ids, const QString &accountID)
{
    if (ids.isEmpty() || !isAccountOutOfScope(accountID))
        return;
    for (const QString &id : ids)
        m_arrivedElsewhere.insert(id, accountID);
    tell(Property::arrivedElsewhere);
}

bool MailStore::hasNewMailElsewhere(const std::optional<Workspace> &workspace) const
{
    if (m_arrivedElsewhere.isEmpty())
        return false;
    QSet<QString> accounts;
    if (workspace) {
        accounts = QSet<QString>(workspace->accountIDs.begin(), workspace->accountIDs.end());
    } else {
        QSet<QString> listed;
        if (m_preferences)
            for (const Workspace &w : m_preferences->workspaces())
                listed.unite(QSet<QString>(w.accountIDs.begin(), w.accountIDs.end()));
        for (const MailAccount &a : m_accounts)
            if (!listed.contains(a.id))
                accounts.insert(a.id);
    }
    for (auto it = m_arrivedElsewhere.cbegin(); it != m_arrivedElsewhere.cend(); ++it) {
        if (!accounts.contains(it.value()))
            continue;
        if (const MailMessage *m = m_messages.find(it.key()); m && (*m)->isUnread)
            return true;
    }
    return false;
}

bool MailStore::isInAllInboxes(const QString &accountID) const
{
    if (!m_preferences)
        return true;
    if (m_preferences->accountsOutOfAllInboxes().contains(accountID))
        return false;
    return !m_preferences->pausedAccounts().contains(accountID);
}

void MailStore::setInAllInboxes(const QString &accountID, bool include)
{
    if (!m_preferences)
        return;
    QStringList list = m_preferences->accountsOutOfAllInboxes();
    const bool listed = list.contains(accountID);
    const bool paused = m_preferences->pausedAccounts().contains(accountID);
    if ((!listed && !paused && include) || (!listed && paused && !include) || (listed && !include))
        return;
    list.removeAll(accountID);
    m_preferences->setAccountsOutOfAllInboxes(list);
    if (!include) {
        list.append(accountID);
        m_preferences->setAccountsOutOfAllInboxes(list);
    }
    forgetLists();
}

void MailStore::chooseAccountScope(std::optional<AccountScope> scope)
{
    setAccountScope(std::move(scope));
    setSelectedMailbox(Mailbox::allInboxes());
    setSelection({});
    if (!m_keptWhileUnreadOnly.isEmpty()) {
        m_keptWhileUnreadOnly.clear();
        forgetLists();
    }
    m_search.setSearchText(QString());
}

std::optional<QString> MailStore::accountScopeTitle() const
{
    if (!m_accountScope)
        return std::nullopt;
    switch (m_accountScope->kind) {
    case AccountScope::Kind::provider:
        return m_accountScope->provider == MailProvider::other ? QStringLiteral("IMAP") : m_accountScope->provider.title();
    case AccountScope::Kind::account:
        if (const auto a = account(m_accountScope->accountID))
            return a->displayName();
        return std::nullopt;
    case AccountScope::Kind::address: return m_accountScope->address;
    }
    return std::nullopt;
}

QList<Snooze> MailStore::scopedSnoozes() const
{
    const auto scope = scopedAccountIDs();
    QList<Snooze> out;
    for (const Snooze &s : m_snoozing.records())
        if (!scope || scope->contains(s.accountID))
            out.append(s);
    return out;
}

QList<MailAccount> MailStore::sidebarAccounts() const
{
    QList<MailAccount> out = scopedAccounts();
    if (m_preferences) {
        const auto hidden = m_preferences->sidebarHidden();
        out.removeIf([&](const MailAccount &a) { return hidden.count(QStringLiteral("account:") + a.id) > 0; });
    }
    return out;
}

bool MailStore::isFolderHiddenInSidebar(const QString &folderID) const
{
    return m_preferences && m_preferences->sidebarHidden().count(QStringLiteral("folder:") + folderID) > 0;
}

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
        QStringList parts = f.delimiter && !f.delimiter->isEmpty() ? f.path.split(*f.delimiter, Qt::SkipEmptyParts)
                                                                    : QStringList{f.path};
        if (parts.isEmpty())
            continue;
        QList<FolderNode> *level = &roots;
        QString key;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            key += (i ? QStringLiteral("\n") : QString()) + parts[i];
            auto at = std::find_if(level->begin(), level->end(), [&](const FolderNode &n) {
                return n.name == parts[i] && (!n.folder || n.folder->accountID() == f.accountID());
            });
            if (at == level->end()) {
                FolderNode node;
                node.id = f.accountID() + QLatin1Char('|') + key;
                node.name = parts[i];
                level->append(node);
                at = level->end() - 1;
            }
            if (i == parts.size() - 1) {
                at->id = f.id();
                at->name = f.title() == f.serverName ? parts[i] : f.title();
                at->folder = f;
            }
            level = &at->children;
        }
    }
    return roots;
}

namespace {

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

void prefixIDs(store::FolderNode &node)
{
    node.id = QStringLiteral("pinned|") + node.id;
    for (auto &child : node.children)
        prefixIDs(child);
}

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
        if (!above && n.folder && pinned.contains(n.folder->id()))
            above = &n;
        if (const auto *found = findNode(n.children, folderID, parentPinned, pinned, above))
            return found;
    }
    return nullptr;
}

} // namespace

QPair<QList<MailFolder>, QList<MailStore::FolderNode>> MailStore::visibleSidebarFolders(const QString &accountID) const
{
    const QList<MailFolder> folders = accountFolders(accountID);
    const std::set<QString> hidden = m_preferences ? m_preferences->sidebarHidden() : std::set<QString>();
    QList<MailFolder> roles;
    for (const MailFolder &f : folders)
        if (f.role != MailFolder::Role::custom && !hidden.count(QStringLiteral("folder:") + f.id()))
            roles.append(f);
    return {roles, withoutHidden(folderTree(folders), hidden)};
}

QList<MailStore::FolderNode> MailStore::pinnedFolderNodes(const QStringList &pinned, const QSet<QString> &accountIDs) const
{
    const std::set<QString> hidden = m_preferences ? m_preferences->sidebarHidden() : std::set<QString>();
    const QSet<QString> pinnedSet(pinned.begin(), pinned.end());
    QHash<QString, QList<FolderNode>> trees;
    QList<FolderNode> out;
    for (const QString &id : pinned) {
        const auto f = folder(id);
        if (!f || !accountIDs.contains(f->accountID()))
            continue;
        if (!trees.contains(f->accountID()))
            trees.insert(f->accountID(), folderTree(accountFolders(f->accountID())));
        const FolderNode *pinnedAbove = nullptr;
        const FolderNode *node = findNode(trees[f->accountID()], id, &pinnedAbove, pinnedSet);
        if (pinnedAbove)
            continue;   // shown inside the pinned folder above it
        FolderNode result;
        result.id = f->id();
        result.name = f->title();
        result.folder = *f;
        if (node)
            result.children = withoutHidden(node->children, hidden);
        prefixIDs(result);
        out.append(result);
    }
    return out;
}

} // namespace qb
