#pragma once

#include "mail/model/MailFolder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

class PreferencesStore;

// One node of an account's folder tree: a folder, or a part of a path that
// is no folder of its own.
struct FolderNode {
    QString id;
    QString name;
    std::optional<MailFolder> folder;
    std::optional<QList<FolderNode>> children;

    friend bool operator==(const FolderNode &, const FolderNode &) = default;

    // The nested tree of an account's custom folders (folders of every other
    // role are left out): one node per part of a path, children sorted by
    // name. A node that stands only for a part of a path has no folder.
    static QList<FolderNode> tree(const QList<MailFolder> &folders);

    // The nodes without the folders `isHidden` names, and without what lies
    // below them; a path-only node left without children goes too.
    static QList<FolderNode> pruned(const QList<FolderNode> &nodes, const std::function<bool(const MailFolder &)> &isHidden);
    // The same with the folders hidden in the sidebar ("folder:" + id in
    // "sidebarHidden"); nothing is hidden without settings.
    static QList<FolderNode> visibleInSidebar(const QList<FolderNode> &nodes, const PreferencesStore *preferences);
    // The node of a folder, depth first; path-only nodes never match.
    static std::optional<FolderNode> find(const QString &folderID, const QList<FolderNode> &nodes);
    // The node and its subtree with every id prefixed "pinned|", for the
    // Folders section.
    static FolderNode pinnedCopy(const FolderNode &node);
    // Whether the nodes' folders (children not looked at) belong to more
    // than one account.
    static bool spansAccounts(const QList<FolderNode> &nodes);
};

// One line of an account's flat, indented folder list.
struct SidebarFolderLine {
    QString id;                     // a role folder's id, else the tree node's id
    QString name;
    std::optional<MailFolder> folder;
    int depth = 0;
    bool isUnderHidden = false;     // some folder above this line is hidden

    friend bool operator==(const SidebarFolderLine &, const SidebarFolderLine &) = default;

    // Role folders first in the given order, then the custom folders' tree
    // depth first. Lines below a folder `isHidden` names are marked.
    static QList<SidebarFolderLine> lines(const QList<MailFolder> &folders,
                                          const std::function<bool(const MailFolder &)> &isHidden = {});
};

// A line of the folder picker, with the outermost chosen folder above it
// that already brings it into the Folders section.
struct FolderPickerLine {
    SidebarFolderLine line;
    std::optional<MailFolder> broughtBy;

    QString id() const { return line.id; }
    friend bool operator==(const FolderPickerLine &, const FolderPickerLine &) = default;

    // The account's lines with their `broughtBy`, filtered by `search`
    // (spaces and tabs trimmed; letter case ignored) when it is not blank.
    static QList<FolderPickerLine> lines(const QList<MailFolder> &folders, const QSet<QString> &chosen,
                                         const QString &search);
};

} // namespace qb
