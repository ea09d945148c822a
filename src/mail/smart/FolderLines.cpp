/*
 * Folds a flat list of mail folders into a nested tree by their path parts, and unfolds that tree
 * into indented lines for the sidebar and the folder picker. The picker's lines are made from the
 * sidebar's, which put role folders before the walked tree of custom ones. Pruning, pinning and
 * finding work on a tree already built and hand back copies, so the caller's nodes stay as they
 * were.
 */
#include "mail/smart/FolderLines.h"

#include "settings/PreferencesStore.h"
#include "mail/model/ModifiedUtf7.h"
#include "platform/base/Text.h"

#include <QCollator>
#include <algorithm>

namespace qb {

namespace {

// Sorts each level on its own. Names the collator finds equal keep the order in which their nodes
// were made.
void sortTree(QList<FolderNode> &nodes, const QCollator &collator)
{
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const FolderNode &a, const FolderNode &b) { return collator.compare(a.name, b.name) < 0; });
    for (FolderNode &n : nodes)
        if (n.children)
            sortTree(*n.children, collator);
}

void walk(const QList<FolderNode> &nodes, int depth, bool underHidden,
          const std::function<bool(const MailFolder &)> &isHidden, QList<SidebarFolderLine> &out)
{
    for (const FolderNode &n : nodes) {
        out.append(SidebarFolderLine{n.id, n.name, n.folder, depth, underHidden});
        if (!n.children)
            continue;
        // The mark starts one level below a hidden folder and then holds all the way down; the
        // hidden folder's own line carries only what came from above it.
        const bool handsDown = underHidden || (n.folder && isHidden && isHidden(*n.folder));
        walk(*n.children, depth + 1, handsDown, isHidden, out);
    }
}

} // namespace

QList<FolderNode> FolderNode::tree(const QList<MailFolder> &folders)
{
    // Folders by the path parts that are shown, so that a part of a longer
    // path that is also a folder becomes that folder's node.
    QHash<QStringList, MailFolder> byParts;
    // The hash has no order of its own, so this list keeps the input's order for making the nodes.
    QList<QStringList> order;
    for (const MailFolder &f : folders) {
        if (f.role != MailFolder::Role::custom)
            continue;
        const QStringList parts = f.pathComponents();
        // Of two folders with the same parts, the first in the list stays.
        if (parts.isEmpty() || byParts.contains(parts))
            continue;
        byParts.insert(parts, f);
        order.append(parts);
    }
    QList<FolderNode> roots;
    for (const QStringList &parts : order) {
        const QString accountID = byParts.constFind(parts)->accountID();
        QList<FolderNode> *level = &roots;
        // With the single folder [Work, 2024], depth 0 makes a path-only Work and depth 1 puts
        // 2024 below it. If Work is a folder too, its node carries that folder from the start,
        // even when it comes later in the list, because byParts is already complete.
        for (qsizetype depth = 0; depth < parts.size(); ++depth) {
            const QStringList prefix = parts.mid(0, depth + 1);
            const auto folder = byParts.constFind(prefix);
            // A path-only id is made from the account and the prefix alone, so the next folder
            // below the same prefix finds this node instead of adding a second one.
            const QString id = folder != byParts.constEnd()
                ? folder->id()
                : QStringLiteral("path|") + accountID + QLatin1Char('|') + prefix.join(QChar(0x1F));
            auto it = std::find_if(level->begin(), level->end(), [&](const FolderNode &n) { return n.id == id; });
            if (it == level->end()) {
                FolderNode node;
                node.id = id;
                node.name = decodeModifiedUTF7(parts[depth]);
                if (folder != byParts.constEnd())
                    node.folder = *folder;
                level->append(node);
                // Appending can move the nodes, so the iterator is taken anew.
                it = level->end() - 1;
            }
            if (depth + 1 < parts.size()) {
                if (!it->children)
                    it->children = QList<FolderNode>();
                level = &*it->children;
            }
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers: "Folder 2" comes before "Folder 10".
    collator.setNumericMode(true);
    sortTree(roots, collator);
    return roots;
}

QList<FolderNode> FolderNode::pruned(const QList<FolderNode> &nodes, const std::function<bool(const MailFolder &)> &isHidden)
{
    QList<FolderNode> out;
    for (const FolderNode &n : nodes) {
        if (n.folder && isHidden && isHidden(*n.folder))
            continue;
        FolderNode kept = n;
        if (n.children) {
            QList<FolderNode> children = pruned(*n.children, isHidden);
            if (children.isEmpty())
                kept.children.reset();
            else
                kept.children = std::move(children);
        }
        // Asked after the children are pruned: a folder that lost them all stays as a leaf, while
        // a path-only node goes, which can in turn empty its parent.
        if (!kept.folder && !kept.children)
            continue;
        out.append(std::move(kept));
    }
    return out;
}

QList<FolderNode> FolderNode::visibleInSidebar(const QList<FolderNode> &nodes, const PreferencesStore *preferences)
{
    // With nothing hidden, pruning still drops path-only nodes that have no children.
    if (!preferences)
        return pruned(nodes, {});
    const auto hidden = preferences->sidebarHidden();
    return pruned(nodes, [&](const MailFolder &f) { return hidden.count(QStringLiteral("folder:") + f.id()) > 0; });
}

std::optional<FolderNode> FolderNode::find(const QString &folderID, const QList<FolderNode> &nodes)
{
    for (const FolderNode &n : nodes) {
        if (n.folder && n.folder->id() == folderID)
            return n;
        if (n.children)
            if (auto found = find(folderID, *n.children))
                return found;
    }
    return std::nullopt;
}

FolderNode FolderNode::pinnedCopy(const FolderNode &node)
{
    FolderNode copy = node;
    // Only the id changes; the folder inside keeps its own, so find() works on a pinned copy too.
    copy.id = QStringLiteral("pinned|") + node.id;
    if (node.children) {
        copy.children = QList<FolderNode>();
        for (const FolderNode &c : *node.children)
            copy.children->append(pinnedCopy(c));
    }
    return copy;
}

bool FolderNode::spansAccounts(const QList<FolderNode> &nodes)
{
    std::optional<QString> first;
    for (const FolderNode &n : nodes) {
        if (!n.folder)
            continue;
        if (!first)
            first = n.folder->accountID();
        else if (*first != n.folder->accountID())
            return true;
    }
    return false;
}

QList<SidebarFolderLine> SidebarFolderLine::lines(const QList<MailFolder> &folders,
                                                  const std::function<bool(const MailFolder &)> &isHidden)
{
    QList<SidebarFolderLine> out;
    for (const MailFolder &f : folders)
        if (f.role != MailFolder::Role::custom)
            out.append(SidebarFolderLine{f.id(), f.title(), f, 0, false});
    walk(FolderNode::tree(folders), 0, false, isHidden, out);
    return out;
}

QList<FolderPickerLine> FolderPickerLine::lines(const QList<MailFolder> &folders, const QSet<QString> &chosen,
                                                const QString &search)
{
    QList<FolderPickerLine> all;
    QList<SidebarFolderLine> path;
    for (const SidebarFolderLine &line : SidebarFolderLine::lines(folders)) {
        const QList<SidebarFolderLine> ancestors = path.mid(0, std::min<qsizetype>(line.depth, path.size()));
        std::optional<MailFolder> broughtBy;
        for (const SidebarFolderLine &a : ancestors)
            if (a.folder && chosen.contains(a.folder->id())) {
                // Ancestors run from the outermost inwards, so the first chosen one wins. The line
                // itself is not among them: a chosen folder is not brought by itself.
                broughtBy = a.folder;
                break;
            }
        all.append(FolderPickerLine{line, broughtBy});
        path = ancestors;
        path.append(line);
    }
    // The search filters only now, so a matching line still knows the chosen folder above it when
    // that folder's own name does not match.
    const QString needle = text::trimmedSpacesAndTabs(search);
    if (needle.isEmpty())
        return all;
    QList<FolderPickerLine> out;
    for (const FolderPickerLine &p : all)
        if (text::containsIgnoringCase(p.line.name, needle))
            out.append(p);
    return out;
}

} // namespace qb
