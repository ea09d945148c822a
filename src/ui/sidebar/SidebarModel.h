#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailLabel.h"
#include "mail/model/Mailbox.h"
#include "mail/model/SidebarSection.h"
#include "mail/model/SmartFolder.h"
#include "mail/smart/SidebarItem.h"
#include "ui/window/MessageDrag.h"
#include "mail/store/FolderNode.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMimeData;

namespace qb {

class MailStore;
class MarkAllReadPrompt;
class PreferencesStore;

// The mail sidebar as one tree: section headers at the top level, their
// rows below, and below a row what it unfolds (per-account lines, a
// folder's children, an account's folders). Folded parts are left out of
// the tree, so a view shows every index it is given.
//
// Counts are read from the store's counters and kept per row: a change
// re-reads them and tells only the rows whose text changed. The tree
// itself is built again only when what it is made of changes (accounts,
// folders, labels, the sidebar settings, what is unfolded), and the new
// tree is laid over the shown one: only the rows that came or went are
// inserted or removed, so folding one node moves only its rows. Each
// account's folder tree is kept until the folder list changes.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class Kind { header, mailbox, accountLine, folder, group, label, labelGroup, account, action, smartFolder, separator };
    enum class Action { addFolders, newLabel, newSmartFolder };
    enum class Chevron { none, folded, open };

    enum Role {
        KindRole = Qt::UserRole + 1,
        IconRole,        // QString: the icon's asset name
        CountRole,       // QString: the count text, empty for none
        SelectedRole,    // bool
        AskingRole,      // bool: the row shows "Mark All as Read?"
        IndentRole,      // qreal: leading inset of the row's content
        ChevronRole,     // int (Chevron)
        InlineChevronRole, // bool: the chevron sits at the trailing end
        TintRole,        // QColor: a label's dot, an icon's own colour; invalid for none
        MutedRole,       // bool: drawn in the muted colour, not clickable
        FirstRole,       // bool: the first shown section's header
        AccountIDRole,
        FolderIDRole,
        StatusRole,      // int: 0 none, 1 connecting, 2 failed
        StatusMessageRole, // QString: why the account failed and what a click does; none otherwise
        KeyRole,         // QString: the row's stable key in the tree
    };

    struct Node {
        Kind kind = Kind::header;
        QString key;                         // unique within the tree
        SidebarSection section = SidebarSection::mailboxes;
        std::optional<Mailbox> mailbox;      // what a click selects
        QString accountID;
        std::optional<MailFolder> folder;
        std::optional<MailLabel> label;
        Action action = Action::addFolders;
        QString title;
        QString icon;
        QString tip;
        QString foldID;                      // the id in "foldedFolders", or a fold kind
        int depth = 0;
        qreal indent = 0;
        Chevron chevron = Chevron::none;
        bool inlineChevron = true;
        bool first = false;
        std::optional<QString> count;
        // A folder tree node's own nodes below it, and how they are shown,
        // so that it folds and unfolds without the rest of the tree.
        QList<store::FolderNode> below;
        QString keyPrefix;
        bool marksAccounts = false;
        Node *parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        int row = 0;
    };

    SidebarModel(MailStore *store, PreferencesStore *preferences, QObject *parent = nullptr);
    ~SidebarModel() override;

    // ---- what the sidebar is shown in ----
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // Whether the mail screen is current (rows are drawn selected only then).
    std::function<bool()> isMailScreen;
    // Makes the mail screen current before a row selects its mailbox.
    std::function<void()> showMailScreen;
    MarkAllReadPrompt *prompt() const { return m_prompt; }

    // ---- reading ----
    MailStore *store() const;
    const Node *node(const QModelIndex &index) const;
    QModelIndex indexOfKey(const QString &key) const;
    QList<SidebarSection> sections() const;
    QList<Mailbox> mailboxRows() const;
    const QSet<QString> &expandedAccounts() const { return m_expanded; }
    // The row drawn selected, the deepest one first met; none when no row shows the selected mailbox.
    QModelIndex selectedIndex() const;

    // ---- acting ----
    // A click on a row with the mouse's click count; what it does depends on the row.
    void activate(const QModelIndex &index, int clickCount = 1);
    // A click on a row's fold chevron.
    void toggleFold(const QModelIndex &index);
    void toggleAccount(const QString &accountID);
    // A smart folder with fresh ids, no name and one empty "from" rule.
    static SmartFolder newSmartFolder();

    // ---- drags ----
    static inline const QString &messagesMime = MessageDrag::mime;
    static inline const QString accountMime = QStringLiteral("application/x-quillbox-account");
    static inline const QString accountPrefix = QStringLiteral("quillbox-account\n");
    static inline const QString arrangingMime = QStringLiteral("application/x-quillbox-sidebar");
    static inline const QString arrangingPrefix = QStringLiteral("quillbox-sidebar\n");
    // The payload of a message drag that the sidebar takes.
    static QMimeData *messagesDrag(const QStringList &ids);
    static QStringList messageIDs(const QMimeData *data);
    // Whether a drop of `data` from inside this process on `index` would be taken.
    bool canTake(const QMimeData *data, const QModelIndex &index) const;
    // Takes a drop made inside this process: messages into a folder or
    // onto a label, an account before another. False when refused.
    bool take(const QMimeData *data, const QModelIndex &index);

    // ---- QAbstractItemModel ----
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

    // How many times the tree and the account folder trees were built (for tests and benchmarks).
    int buildCount() const { return m_builds; }
    int folderTreeBuilds() const { return m_folderTreeBuilds; }

    // Re-reads every count now and tells the rows whose text changed.
    void recount();
    void rebuild();

signals:
    void chooseFoldersRequested();
    void newLabelRequested();
    // A smart folder to edit: a saved one, or a new one nothing stores until the editor saves it.
    void editSmartFolderRequested(const SmartFolder &folder);

private:
    void scheduleRebuild();
    void merge(Node *shown, Node *fresh);
    // Folds and unfolds the folder rows whose fold changed; false when
    // the tree must be built again instead.
    bool refold();
    void reindex();
    void settingChanged(const QString &name);
    void selectionMoved();
    void refreshRows(Kind kind);
    QModelIndex indexOf(const Node *node) const;
    std::optional<QString> countFor(const Node &node) const;
    QString spokenName(const Node &node) const;
    bool isSelected(const Node &node) const;
    bool canMark(const Mailbox &mailbox) const;
    // The reorderable list a row belongs to ("sections", "mailboxes"), and its shown items.
    std::optional<QString> arrangedList(const Node &node) const;
    QList<std::pair<QString, SidebarItem>> arrangedItems(const QString &list) const;
    std::optional<QString> arrangedKey(const QMimeData *data, const Node &target) const;

    // Building.
    Node *add(Node *parent, std::unique_ptr<Node> node);
    void buildMailboxes(Node *section);
    void buildPinned(Node *section);
    void buildLabels(Node *section);
    void buildSmartFolders(Node *section);
    void buildAccounts(Node *section);
    void addAccountLines(Node *row, std::optional<MailFolder::Role> role);
    void addFolderNodes(Node *parent, const QList<store::FolderNode> &nodes, int depth, bool inLine,
                        const QString &keyPrefix, bool marksAccounts);
    const std::pair<QList<MailFolder>, QList<store::FolderNode>> &accountFolders(const QString &accountID) const;

    QPointer<MailStore> m_store;
    PreferencesStore *m_preferences;
    MarkAllReadPrompt *m_prompt;
    std::unique_ptr<Node> m_root;
    QHash<QString, Node *> m_byKey;
    bool m_compact = false;
    bool m_rebuildPending = false;
    QSet<QString> m_expanded;
    int m_builds = 0;
    mutable int m_folderTreeBuilds = 0;
    mutable QHash<QString, std::pair<QList<MailFolder>, QList<store::FolderNode>>> m_folderCache;
    std::optional<Mailbox> m_selected;
    std::set<QString> m_shownFolded;   // "foldedFolders" as the tree shows it
};

} // namespace qb
