#pragma once

#include "mail/model/MailFolder.h"

#include <QTreeView>
#include <functional>
#include <memory>
#include <QWidget>

class QMenu;
class QMessageBox;
class QHBoxLayout;
class QVBoxLayout;

namespace qb {

class FolderNameSheet;
class ProminentKeyButton;
class ToolButton;
class FolderPickerSheet;
class SmartFolderEditor;
struct SmartFolder;
class SidebarItem;
class Mailbox;
class MailStore;
class RailFoot;
class SidebarDelegate;
class SidebarModel;
class SidebarToggle;
struct SidebarConfirmation;
struct FrameContext;

// The tree of the sidebar: painted rows, no widget per row. A click
// activates a row (a double click tells the mark-all-read prompt), a click
// on a chevron folds, drops are taken only from inside this process.
class SidebarTree : public QTreeView {
    Q_OBJECT
public:
    SidebarTree(SidebarModel *model, QWidget *parent = nullptr);
    SidebarModel *sidebarModel() const { return m_model; }
    SidebarDelegate *delegate() const { return m_delegate; }
    // The hover tip of a row's chevron that unfolds each account's mailbox
    // ("Show Each Inbox"); empty for a row without one.
    static QString chevronTip(const QModelIndex &index);

    // Whether a point lies on the alert of a row's failed account.
    bool isOnAlert(const QModelIndex &index, const QPointF &at) const;

signals:
    void menuRequested(const QModelIndex &index, const QPoint &globalPos);
    // A click on a failed account's alert.
    void retryRequested(const QString &accountID);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void setDropKey(const QString &key);
    SidebarModel *m_model;
    SidebarDelegate *m_delegate;
    QPersistentModelIndex m_pressed;
    QPoint m_pressedAt;
    bool m_swallowRelease = false;
};

// The mail sidebar: the toggle strip, the tree of sections and rows, and
// the rail's foot while the rail is hidden. It presents what its rows ask
// for: the folder name sheet, the confirmations, the mark-all-read question.
class MailSidebar : public QWidget {
    Q_OBJECT
public:
    MailSidebar(MailStore *store, FrameContext &context, QWidget *parent = nullptr);
    ~MailSidebar() override;

    SidebarModel *model() const { return m_model; }
    SidebarTree *tree() const { return m_tree; }
    ProminentKeyButton *newMessageButton() const { return m_newMessage; }
    ToolButton *quillAIButton() const { return m_quillAI; }

    // The menu of a row, as the tree shows it on a right click.
    QMenu *menuFor(const QModelIndex &index, QWidget *parent);
    // What the row's menu names it: a folder of one of several accounts with its account.
    QString rowName(const QModelIndex &index) const;
    // Hides the item with an Undo in the notice and the Edit menu.
    void hideFromSidebar(const SidebarItem &item, const QString &name);
    // The mark-all-read question for the mailbox; yes marks it.
    void askMarkAllRead(const Mailbox &mailbox);
    // Signs the account in again and reopens its inbox watch; nothing for an account gone.
    void tryAgain(const QString &accountID);
    // Opens the folder name sheet to create a folder (in `parent` when given) or rename one.
    FolderNameSheet *promptCreate(const QString &accountID, const std::optional<MailFolder> &parent);
    FolderNameSheet *promptRename(const MailFolder &folder);
    // Opens the folder picker sheet.
    FolderPickerSheet *chooseFolders();
    // Opens the smart folder editor on a copy of `folder`; nothing is stored until it saves.
    SmartFolderEditor *editSmartFolder(const SmartFolder &folder);

    QSize sizeHint() const override { return {240, 600}; }

    // The dialog of a question: a destructive one has Cancel as its default.
    static std::unique_ptr<QMessageBox> questionBox(const SidebarConfirmation &question, QWidget *parent);
    // Tests answer the sidebar's questions here instead of a person.
    static std::function<bool(const SidebarConfirmation &)> &confirmAnswer();

protected:
    bool event(QEvent *event) override;

private:
    void confirmMarkAllRead();
    // Asks the question; on yes runs its act. Tells whether yes was chosen.
    bool confirm(const SidebarConfirmation &question);
    void notAvailable(const QString &what);
    void refreshTopBar();

    MailStore *m_store;
    FrameContext &m_context;
    SidebarModel *m_model;
    SidebarTree *m_tree;
    SidebarToggle *m_toggle;
    RailFoot *m_foot = nullptr;
    QHBoxLayout *m_footRoom;
    QWidget *m_strip;
    QWidget *m_topBar;
    ProminentKeyButton *m_newMessage = nullptr;
    ToolButton *m_quillAI;
};

} // namespace qb
