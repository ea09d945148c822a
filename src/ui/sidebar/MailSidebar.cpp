/*
 * Shows the sidebar as a tree over SidebarModel, and turns the user's input into calls on the
 * model, the store and the preferences. The tree view decides by position whether a click means an
 * alert, a chevron or the row itself, and passes retries and menus on as signals. The sidebar
 * around it adds the top bar and the foot, follows dynamic properties for its layout, and opens
 * the sheets and questions that the menus ask for. Since sheets, menus and message boxes outlive
 * the call that opened them, their callbacks hold guarded pointers or copies and check them when
 * they run.
 */
#include "ui/sidebar/MailSidebar.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/smart/SidebarItem.h"
#include "mail/store/ActionGrouping.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/SmartInbox.h"
#include "mail/store/ListState.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/AccountChanges.h"
#include "mail/store/ActionWrites.h"
#include "mail/store/FolderManagement.h"
#include "mail/store/FolderWide.h"
#include "mail/store/GmailLabels.h"
#include "mail/store/InboxWatches.h"
#include "mail/store/Notices.h"
#include "ui/kit/Motion.h"
#include "ui/kit/PlainText.h"
#include "ui/sidebar/FolderCreation.h"
#include "ui/sidebar/FolderNameSheet.h"
#include "ui/sidebar/FolderPickerSheet.h"
#include "ui/sidebar/LabelSheet.h"
#include "ui/sidebar/MarkAllReadPrompt.h"
#include "ui/sidebar/SidebarConfirmations.h"
#include "ui/sidebar/SidebarDelegate.h"
#include "ui/sidebar/SidebarModel.h"
#include "ui/smart/SmartFolderEditor.h"
#include "mail/store/StoreSmartReader.h"
#include "ui/window/FrameLook.h"
#include "ui/window/FramePieces.h"
#include "ui/window/FrameShell.h"
#include "ui/window/FrameViews.h"
#include "ui/window/RailFoot.h"
#include "ui/window/SchemeShortcuts.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/FileDropTarget.h"
#include "ui/kit/ToolButtons.h"
#include "ui/window/MessageCommands.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace qb {

using Kind = SidebarModel::Kind;

// ---- the tree ----

SidebarTree::SidebarTree(SidebarModel *model, QWidget *parent)
    : QTreeView(parent), m_model(model), m_delegate(new SidebarDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // Stops the view from folding rows on its own by mouse or keyboard. The code's own calls to
    // expand() and expandAll() still work, and the model alone decides which rows exist.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Reached with Tab, not taken by a click: the arrow keys move through
    // the rows and Return or Space opens one, under the keyboard's ring.
    setFocusPolicy(Qt::TabFocus);
    setProperty("focusRingRadius", 8);
    setFrameShape(QFrame::NoFrame);
    // Move events must arrive without a button held, as mouseMoveEvent() repaints the rows under a
    // passing pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The constructor of MailSidebar adds pixel distances to the scroll bar's value to reveal a
    // row, which is right only in this mode.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setAcceptDrops(true);
    // The view's own indicator is off; setDropKey() tells the delegate which row to mark instead.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // A thin bar in the frame's dim grey instead of the desktop's trough.
    const QColor bar = FrameLook::frameDim();
    // The three numbers filled in are the red, green and blue of the dim frame colour, in that
    // order.
    setStyleSheet(QStringLiteral("QTreeView { background: transparent; }"
                                 "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                                 "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, 110); border-radius: 3px;"
                                 " min-height: 24px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                      .arg(bar.red()).arg(bar.green()).arg(bar.blue()));
    // Folding lives in the model: whatever it gives is shown open.
    connect(model, &QAbstractItemModel::modelReset, this, &QTreeView::expandAll);
    // Only what came in is opened: a whole pass would cost as much as the reset it replaces.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        // The parent may have had no children until now, and so may never have been opened.
        if (parent.isValid())
            expand(parent);
        for (int r = first; r <= last; ++r)
            expandRecursively(m_model->index(r, 0, parent));
    });
    // The model was filled before the connections above existed, so its first rows need opening by
    // hand.
    expandAll();
}

void SidebarTree::mousePressEvent(QMouseEvent *event)
{
    // Remembers the row and point of the press for the release, which acts only on the same row,
    // and for the start of a drag. The index is persistent, so it follows the row when the model
    // changes in between.
    m_pressed = indexAt(event->position().toPoint());
    m_pressedAt = event->position().toPoint();
    // Only a left press shows: a right press opens a menu that takes its release.
    m_delegate->pressedKey = m_pressed.isValid() && event->button() == Qt::LeftButton
                                 ? m_pressed.data(SidebarModel::KeyRole).toString()
                                 : QString();
    viewport()->update();
    QTreeView::mousePressEvent(event);
}

// Gives the text for the two kinds of chevron that unfold inboxes or accounts, worded after the
// current state: an open one offers to hide. Other rows give an empty string, and the caller then
// shows no tip of this kind.
QString SidebarTree::chevronTip(const QModelIndex &index)
{
    const QString key = index.data(SidebarModel::KeyRole).toString();
    const auto chevron = SidebarModel::Chevron(index.data(SidebarModel::ChevronRole).toInt());
    if (chevron == SidebarModel::Chevron::none)
        return {};
    const bool open = chevron == SidebarModel::Chevron::open;
    if (key == QLatin1String("mailbox:allInboxes"))
        return open ? tr("Hide Each Inbox") : tr("Show Each Inbox");
    if (key.startsWith(QLatin1String("mailbox:all:")))
        return open ? tr("Hide Each Account") : tr("Show Each Account");
    return {};
}

void SidebarTree::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current.isValid()) {
            // The second argument is the click count: a key press counts as a single click, while
            // mouseDoubleClickEvent() passes 2.
            m_model->activate(current, 1);
            event->accept();
            return;
        }
        break;
    default: break;
    }
    QTreeView::keyPressEvent(event);
}

// Acts on release, not on press, so that a press can still become a drag or be taken back by
// letting go over another row.
void SidebarTree::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // Taken out of the member first, so that the pressed look and the stored row are gone
    // whichever way the method returns.
    const QPersistentModelIndex pressed = m_pressed;
    m_pressed = QPersistentModelIndex();
    m_delegate->pressedKey.clear();
    viewport()->update();
    QTreeView::mouseReleaseEvent(event);
    // The release that ends a double click arrives after the double click was handled; acting on
    // it would activate the row once more.
    if (m_swallowRelease) {
        m_swallowRelease = false;
        return;
    }
    if (event->button() != Qt::LeftButton || !at.isValid() || at != pressed)
        return;
    // The alert lies inside the row, so it is tested before the chevron and the row; otherwise a
    // click on it would open the account.
    if (isOnAlert(at, event->position())) {
        emit retryRequested(at.data(SidebarModel::AccountIDRole).toString());
        return;
    }
    // Rows without a chevron give an invalid rectangle, and their whole width activates.
    const QRectF chevron = SidebarDelegate::chevronRect(visualRect(at), at);
    if (chevron.isValid() && chevron.contains(event->position()))
        m_model->toggleFold(at);
    else
        m_model->activate(at, 1);
}

// Hits are tested against the box kept under the row's key in the delegate. A row with another
// status, or with no box recorded, has no alert to hit, even if an old box remains.
bool SidebarTree::isOnAlert(const QModelIndex &index, const QPointF &at) const
{
    if (!index.isValid() || index.data(SidebarModel::StatusRole).toInt() != 2)
        return false;
    const auto box = m_delegate->alertBoxes.constFind(index.data(SidebarModel::KeyRole).toString());
    return box != m_delegate->alertBoxes.constEnd() && box->contains(at);
}

// Handles just the tooltips that depend on where in a row the pointer is. Everything else,
// including a tooltip elsewhere on a row, goes to the base class.
bool SidebarTree::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex at = indexAt(help->pos());
        // Over a failed account's alert: why it failed and what a click does.
        if (isOnAlert(at, help->pos())) {
            // The server's own words: letter for letter, never markup.
            QToolTip::showText(help->globalPos(), plainToolTip(at.data(SidebarModel::StatusMessageRole).toString()),
                               viewport());
            return true;
        }
        // The chevrons that unfold each account's mailbox name what they do.
        const QRectF chevron = at.isValid() ? SidebarDelegate::chevronRect(visualRect(at), at) : QRectF();
        if (chevron.isValid() && chevron.contains(help->pos())) {
            if (const QString tip = chevronTip(at); !tip.isEmpty()) {
                // Passing the chevron's rectangle makes the tip vanish as soon as the pointer
                // leaves it, though it is still on the same row.
                QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport(), chevron.toAlignedRect());
                return true;
            }
        }
    }
    return QTreeView::viewportEvent(event);
}

// A double click comes as press, release, double click, release. The first release has already
// activated the row with count 1, or retried on an alert, so this adds only the second step.
void SidebarTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // Set before the early return, because the closing release follows in those cases too. On an
    // alert this keeps a double click from asking for two retries.
    m_swallowRelease = true;
    if (event->button() != Qt::LeftButton || !at.isValid() || isOnAlert(at, event->position()))
        return;
    const QRectF chevron = SidebarDelegate::chevronRect(visualRect(at), at);
    // The first release has folded the row already, so a quick second click on a chevron undoes
    // it, as two slow clicks would.
    if (chevron.isValid() && chevron.contains(event->position()))
        m_model->toggleFold(at);
    else
        m_model->activate(at, 2);
}

void SidebarTree::mouseMoveEvent(QMouseEvent *event)
{
    // Rows are never selected, so the view's own drag start never comes: a
    // drag starts from a pressed row that can be dragged.
    if ((event->buttons() & Qt::LeftButton) && m_pressed.isValid() && (m_model->flags(m_pressed) & Qt::ItemIsDragEnabled)
        && (event->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Blocks until the drop or cancel. The state is cleared afterwards, not before, because
        // startDrag() reads m_pressed to find the row.
        startDrag(Qt::MoveAction);
        m_pressed = QPersistentModelIndex();
        m_delegate->pressedKey.clear();
        // The drag consumed its own release, so none is left to swallow; a flag left set would eat
        // the next real click.
        m_swallowRelease = false;
        viewport()->update();
        return;
    }
    QTreeView::mouseMoveEvent(event);
    // Repaints even when no button is down, so the hover look follows the pointer.
    viewport()->update();
}

void SidebarTree::startDrag(Qt::DropActions)
{
    // The pressed row comes first; the current row serves when the view starts a drag without a
    // stored press.
    const QModelIndex at = m_pressed.isValid() ? QModelIndex(m_pressed) : currentIndex();
    if (!at.isValid() || !(m_model->flags(at) & Qt::ItemIsDragEnabled))
        return;
    QMimeData *data = m_model->mimeData({at});
    if (!data)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, so it isn't deleted here.
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

void SidebarTree::setDropKey(const QString &key)
{
    // Move events come in quick succession during a drag, so the rows are repainted only when the
    // marked one changes.
    if (m_delegate->dropKey == key)
        return;
    m_delegate->dropKey = key;
    viewport()->update();
}

// Drags from another program have no source here: nothing of theirs is taken.
void SidebarTree::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->source()) {
        event->ignore();
        return;
    }
    // Accepted without asking which row is under the pointer, since an ignored enter would bring
    // no move events. The decision for each row is made in dragMoveEvent().
    event->acceptProposedAction();
}

void SidebarTree::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // Empty space is treated as a group, a kind for which no insertion line is drawn.
    const Kind kind = at.isValid() ? Kind(at.data(SidebarModel::KindRole).toInt()) : Kind::group;
    // The insertion line shows over account headers for any drag of text,
    // and over an entry of a list being arranged.
    const bool line = (kind == Kind::account && event->mimeData()->hasText())
                      || ((kind == Kind::header || kind == Kind::mailbox) && event->mimeData()->hasFormat(SidebarModel::arrangingMime));
    // The line and the acceptance are decided separately: text over an account header shows the
    // line even if the model then declines it. An empty key removes the line.
    setDropKey(event->source() && line ? at.data(SidebarModel::KeyRole).toString() : QString());
    if (event->source() && m_model->canTake(event->mimeData(), at))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTree::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropKey({});
    QTreeView::dragLeaveEvent(event);
}

void SidebarTree::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the line has to be removed here.
    setDropKey({});
    const QModelIndex at = indexAt(event->position().toPoint());
    // take() both carries out the drop and reports whether it did; a refusal is passed back to the
    // drag as ignored.
    if (event->source() && m_model->take(event->mimeData(), at))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarTree::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex at = indexAt(event->pos());
    if (at.isValid())
        emit menuRequested(at, event->globalPos());
}

// ---- the sidebar ----

MailSidebar::MailSidebar(MailStore *store, FrameContext &context, QWidget *parent)
    : QWidget(parent), m_store(store), m_context(context),
      m_model(new SidebarModel(store, context.preferences, this))
{
    // The model reaches the window only through these two functions. Without a shell it is told
    // that mail is showing, and asking for the mail screen does nothing.
    QPointer<FrameShell> shell(context.shell);
    m_model->isMailScreen = [shell] { return !shell || shell->screen() == Screen::mail; };
    m_model->showMailScreen = [shell] {
        if (shell)
            shell->setScreen(Screen::mail);
    };
    // Repaints on a change of screen, since the model's isMailScreen answer changes with it.
    // m_tree is created further down, before the handler has a chance to run.
    if (context.shell)
        connect(context.shell, &FrameShell::screenChanged, this, [this] { m_tree->viewport()->update(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_strip = new QWidget(this);
    m_strip->setFixedHeight(48);
    auto *stripRow = new QHBoxLayout(m_strip);
    stripRow->setContentsMargins(6, 0, 6, 0);
    m_toggle = new SidebarToggle(context, false, false, m_strip);
    stripRow->addWidget(m_toggle);
    stripRow->addStretch(1);
    column->addWidget(m_strip);
    QPointer<PreferencesStore> prefs(context.preferences);
    // Writes the opposite of the stored setting; the sidebar doesn't hide itself here.
    connect(m_toggle, &QAbstractButton::clicked, this, [prefs] {
        if (prefs)
            prefs->setMailSidebarHidden(!prefs->mailSidebarHidden());
    });

    // The top bar: New Message, and QuillAI in the compact layout.
    m_topBar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(12, 0, 12, 14);
    bar->setSpacing(8);
    m_quillAI = new ToolButton(tr("QuillAI"), HugeIcon::ai, m_topBar);
    bar->addWidget(m_quillAI);
    column->addWidget(m_topBar);
    QPointer<MailStore> kept(store);
    connect(m_quillAI, &QAbstractButton::clicked, this, [kept] {
        if (kept)
            kept->listState().setSelection({});
    });
    // The AI setting decides whether the second button shows, and the two shortcut settings decide
    // which keys the first one displays. Other settings leave the bar alone.
    connect(context.preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
        if (name == QLatin1String("usesAI") || name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts"))
            refreshTopBar();
    });
    // Has to come after m_quillAI and the model exist, because it uses both to decide the button's
    // visibility.
    refreshTopBar();

    m_tree = new SidebarTree(m_model, this);
    m_tree->setContentsMargins(0, 0, 0, 0);
    auto *treeRoom = new QHBoxLayout;
    treeRoom->setContentsMargins(12, 0, 12, 12);
    treeRoom->addWidget(m_tree);
    column->addLayout(treeRoom, 1);

    // Stays empty until event() sees the showsFoot property and puts the foot in.
    m_footRoom = new QHBoxLayout;
    m_footRoom->setContentsMargins(14, 0, 14, 0);
    column->addLayout(m_footRoom);

    connect(m_tree, &SidebarTree::retryRequested, this, &MailSidebar::tryAgain);
    // A mailbox selected from anywhere (an added account, a search, a
    // notification) is brought into view: the highlight always shows what
    // the list lists. Once the rows that came with it are laid out.
    connect(&store->storeSignals(), &StoreSignals::changed, this, [this](MailStore::Property p) {
        if (p != MailStore::Property::selectedMailbox)
            return;
        QMetaObject::invokeMethod(this, [this] {
            const QModelIndex selected = m_model->selectedIndex();
            if (!selected.isValid())
                return;
            // By hand: the view's own scrolling leaves the last pixel row out.
            const QRect row = m_tree->visualRect(selected);
            const QRect area = m_tree->viewport()->rect();
            QScrollBar *bar = m_tree->verticalScrollBar();
            // A row above the view is brought to the top edge, one below to the bottom edge. In a
            // view 400 pixels high, a row from 390 to 419 ends 419 - 399 = 20 pixels too low, so
            // the bar moves by 20. The minimum matters for a row taller than the view: its top is
            // kept visible rather than its bottom.
            if (row.top() < area.top())
                bar->setValue(bar->value() + row.top() - area.top());
            else if (row.bottom() > area.bottom())
                bar->setValue(bar->value() + std::min(row.bottom() - area.bottom(), row.top() - area.top()));
        }, Qt::QueuedConnection);
    });
    connect(m_tree, &SidebarTree::menuRequested, this, [this](const QModelIndex &index, const QPoint &at) {
        // Rows without a menu give null. popup() returns at once, so the menu has to delete itself
        // when it closes.
        if (QMenu *menu = menuFor(index, this)) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        }
    });
    connect(m_model->prompt(), &MarkAllReadPrompt::confirmingChanged, this, &MailSidebar::confirmMarkAllRead);
    connect(m_model, &SidebarModel::chooseFoldersRequested, this, &MailSidebar::chooseFolders);
    connect(m_model, &SidebarModel::editSmartFolderRequested, this, &MailSidebar::editSmartFolder);
    connect(m_model, &SidebarModel::newLabelRequested, this, [this] {
        // The window presents the label sheet for the store's request.
        if (m_context.store) {
            // The empty list means that the new label goes on no messages. The direct sheet below
            // serves a context without a store.
            m_context.store->requests().requestNewLabel({});
            return;
        }
        auto *sheet = new LabelSheet(m_store, std::nullopt, {}, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    FrameLook::applyFrameScheme(this);
}

MailSidebar::~MailSidebar() = default;

// Replaces the New Message button with a new one carrying the current shortcut, and wires it again
// each time, because connections of the old button end with it.
void MailSidebar::refreshTopBar()
{
    // The key caps show the user's shortcut; the menu's command answers it,
    // so the button takes none of its own.
    auto *bar = static_cast<QHBoxLayout *>(m_topBar->layout());
    delete m_newMessage;
    m_newMessage = new ProminentKeyButton(tr("New Message"),
                                          schemeShortcut(ShortcutAction::newMessage, *m_context.preferences), m_topBar);
    m_newMessage->setShortcut(QKeySequence());
    // Inserted at position 0 to stay ahead of the QuillAI button, with the stretch that lets it
    // fill the rest of the bar.
    bar->insertWidget(0, m_newMessage, 1);
    QPointer<FrameShell> shell(m_context.shell);
    connect(m_newMessage, &QAbstractButton::clicked, this, [shell] {
        if (shell)
            startTask(shell->composeFor(FrameShell::ComposeKind::newMessage, std::nullopt));
    });
    PreferencesStore *prefs = m_context.preferences;
    // The condition is a function that reads the preference when asked, so switching the setting
    // needs no rebuild of the button.
    new FileDropTarget(
        m_newMessage, [shell, prefs] { return shell && prefs && prefs->newMessageTakesFiles(); },
        [shell](const QList<QUrl> &files) {
            QStringList paths;
            for (const QUrl &url : files)
                paths.append(url.toLocalFile());
            if (shell)
                startTask(shell->composeWithFiles(paths));
        });
    m_quillAI->setVisible(m_context.preferences->usesAI() && m_model->isCompact());
}

// The surrounding window steers the layout through the dynamic properties showsFoot, isCompact and
// isFullScreen. A change to any property reapplies all of it, so the order in which they are set
// doesn't matter; one not set yet reads as false.
bool MailSidebar::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange) {
        const bool showsFoot = property("showsFoot").toBool();
        if (showsFoot && !m_foot) {
            // Made when first shown: the foot needs the whole frame around it.
            m_foot = new RailFoot(m_context, true, false, {}, this);
            m_footRoom->addWidget(m_foot);
        }
        // Once made, the foot is kept and merely hidden, so showing it again doesn't build a
        // second one.
        if (m_foot)
            m_foot->setVisible(showsFoot);
        m_footRoom->setContentsMargins(14, showsFoot ? 12 : 0, 14, showsFoot ? 12 : 0);
        // Set before the next line, which asks the model whether it is compact.
        m_model->setCompact(property("isCompact").toBool());
        m_quillAI->setVisible(m_context.preferences->usesAI() && m_model->isCompact());
        m_strip->setFixedHeight(property("isFullScreen").toBool() ? 14 : 48);
        m_toggle->setVisible(!property("isFullScreen").toBool());
        const bool leftmost = property("isCompact").toBool() || property("showsFoot").toBool();
        // In the compact layout or with the foot shown, the left margin is 40 + 14 + 17 + 17 - 6 =
        // 82 pixels; otherwise it is 6.
        m_strip->layout()->setContentsMargins(leftmost ? 2 * 20 + 14 + 17 + 17 - 6 : 6, 0, 6, 0);
    }
    return QWidget::event(event);
}

// Builds the box without showing it. The caller owns it, and reads the answer from the role of the
// clicked button, which is why the yes button's role depends on the question.
std::unique_ptr<QMessageBox> MailSidebar::questionBox(const SidebarConfirmation &question, QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Warning);
    box->setText(question.title);
    box->setInformativeText(question.message);
    QPushButton *yes = box->addButton(question.action, question.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *no = box->addButton(QMessageBox::Cancel);
    // Return never destroys: a destructive question waits for a deliberate click.
    box->setDefaultButton(question.destructive ? no : yes);
    // Escape or closing the window counts as Cancel.
    box->setEscapeButton(no);
    plainMessageBox(box.get());   // folder and label names may come from a server
    return box;
}

// Asks and, on yes, runs the question's accept function if it has one; the result tells whether
// yes was chosen. It blocks while the box is open, and the sidebar may be destroyed in that time,
// so callers that touch members afterwards must check first.
bool MailSidebar::confirm(const SidebarConfirmation &question)
{
    // A function set here answers in place of the box, with the same effect on accept.
    if (confirmAnswer()) {
        const bool yes = confirmAnswer()(question);
        if (yes && question.accept)
            question.accept();
        return yes;
    }
    // The box is the sidebar's child: when the sidebar goes while it asks,
    // the box goes with it and nothing is done.
    QPointer<QMessageBox> box = questionBox(question, this).release();
    // Runs a nested event loop, in which the sidebar and with it the box can be deleted; the
    // guarded pointer then reads null.
    box->exec();
    if (!box)
        return false;
    // Read before the delete, as the clicked button belongs to the box.
    const QMessageBox::ButtonRole role = box->buttonRole(box->clickedButton());
    delete box;
    const bool yesChosen = role == QMessageBox::DestructiveRole || role == QMessageBox::AcceptRole;
    if (yesChosen && question.accept)
        question.accept();
    return yesChosen;
}

// Returns a reference so that callers can set the function as well as read it. It is one per
// process, shared by all sidebars, and empty until someone sets it.
std::function<bool(const SidebarConfirmation &)> &MailSidebar::confirmAnswer()
{
    static std::function<bool(const SidebarConfirmation &)> answer;
    return answer;
}

void MailSidebar::notAvailable(const QString &what)
{
    if (!m_context.store)
        return;
    store::Notice notice;
    notice.text = tr("%1 isn't available yet.").arg(what);
    notice.kind = store::Notice::Kind::info;
    m_context.store->notices().setNotice(notice);
}

void MailSidebar::confirmMarkAllRead()
{
    // The signal also comes when the prompt is cleared, including by this very method further
    // down; there is nothing to ask then.
    const auto mailbox = m_model->prompt()->confirming();
    if (!mailbox)
        return;
    QPointer<MailSidebar> self(this);
    SidebarConfirmation question = SidebarConfirmations::markAllRead(m_store, *mailbox);
    // The action is taken out of the question so that confirm() only asks. It runs here instead,
    // after the prompt has been reset and once it is known that the sidebar still exists.
    auto accept = std::move(question.accept);
    question.accept = nullptr;
    const bool yes = confirm(question);
    if (!self)
        return;
    m_model->prompt()->setConfirming(std::nullopt);
    if (yes)
        accept();
}

// The sheet belongs to the window rather than to the sidebar and deletes itself on closing, so the
// returned pointer is good only until then.
FolderPickerSheet *MailSidebar::chooseFolders()
{
    auto *sheet = new FolderPickerSheet(m_store, m_context.preferences, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

SmartFolderEditor *MailSidebar::editSmartFolder(const SmartFolder &folder)
{
    // The editor reads the store through the smart models' interface, kept as long as the sheet.
    auto *reader = new StoreSmartReader(*m_store);
    auto *sheet = new SmartFolderEditor(*reader, folder, window());
    // The editor works on a reference to the reader. The destroyed signal comes after the editor's
    // own destructor has run, so the reader isn't pulled away under it.
    connect(sheet, &QObject::destroyed, this, [reader] { delete reader; });
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Without a parent the folder is made at the account's top level, and the title leaves out the
// parent's name. The work starts only when the sheet calls commit with the name, by which time the
// store may be gone.
FolderNameSheet *MailSidebar::promptCreate(const QString &accountID, const std::optional<MailFolder> &parent)
{
    QPointer<MailStore> store(m_store);
    const QString title = parent ? tr("New Folder in “%1”").arg(parent->title()) : tr("New Folder");
    auto commit = [store, accountID, parent](QString name) -> QCoro::Task<void> {
        if (!store)
            co_return;
        co_await FolderCreation::create(store, name, parent, accountID, true);
    };
    auto *sheet = new FolderNameSheet(title, QString(), tr("Create"), commit, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

FolderNameSheet *MailSidebar::promptRename(const MailFolder &folder)
{
    QPointer<MailStore> store(m_store);
    // Only the id goes into the callback; the rename then addresses the folder by id, whatever
    // else about it changed while the sheet was open.
    const QString id = folder.id();
    auto commit = [store, id](QString name) -> QCoro::Task<void> {
        if (!store)
            co_return;
        co_await store->folderManagement().renameFolder(id, name);
    };
    auto *sheet = new FolderNameSheet(tr("Rename “%1”").arg(folder.title()), folder.title(), tr("Rename"), commit, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Gives the name shown at the head of a row's menu and in the notice after hiding it. An index
// with no node gives an empty string, and the menu then gets no heading.
QString MailSidebar::rowName(const QModelIndex &index) const
{
    const SidebarModel::Node *n = m_model->node(index);
    if (!n)
        return {};
    switch (n->kind) {
    case Kind::folder:
    case Kind::accountLine:
        // A folder of one of several accounts names its account too.
        if (n->folder)
            return SidebarConfirmations::markAllReadName(*m_store, Mailbox::folder(n->folder->id()));
        return n->title;
    case Kind::header: return n->title;
    // The label's own name is preferred to the row's title.
    case Kind::label: return n->label ? n->label->name : n->title;
    default: return n->title;
    }
}

// The preference is written first and needs no store. Without a store the row is still hidden, but
// there is neither an undo step nor a notice.
void MailSidebar::hideFromSidebar(const SidebarItem &item, const QString &name)
{
    PreferencesStore *prefs = m_context.preferences;
    if (!prefs)
        return;
    item.setHidden(true, *prefs);
    if (!m_store)
        return;
    // Undo shows the row again; Redo hides it again.
    QPointer<PreferencesStore> kept(prefs);
    // One function serves both directions: it is called with false to show the row and true to
    // hide it. It holds a copy of the item, so it doesn't depend on the row or the sidebar.
    m_store->writes().registerAlternatingUndo(tr("Hide from Sidebar"), [kept, item](bool hidden) {
        if (kept)
            item.setHidden(hidden, *kept);
    }, false);
    MailStore::Notice notice;
    notice.text = tr("“%1” hidden from the sidebar").arg(name);
    notice.kind = MailStore::Notice::Kind::done;
    notice.actionTitle = tr("Undo");
    notice.duration = 4;
    notice.undoes = true;
    m_store->notices().setNotice(notice);
}

void MailSidebar::askMarkAllRead(const Mailbox &mailbox)
{
    if (!m_store)
        return;
    // Here confirm() runs the action itself, as no prompt has to be reset in between, unlike in
    // confirmMarkAllRead().
    confirm(SidebarConfirmations::markAllRead(m_store, mailbox));
}

// Builds the menu for one row and hands it to the caller, who must show and delete it. Kinds not
// listed in the switch give null. The callbacks run later, when the model may have been rebuilt,
// so they capture ids or copies and never the node.
QMenu *MailSidebar::menuFor(const QModelIndex &index, QWidget *parent)
{
    const SidebarModel::Node *n = m_model->node(index);
    if (!n)
        return nullptr;
    auto *menu = new QMenu(parent);
    QPointer<MailSidebar> self(this);
    QPointer<MailStore> store(m_store);
    PreferencesStore *prefs = m_context.preferences;
    QPointer<FrameShell> shell(m_context.shell);
    // The menu names the row it acts on: a row may have moved under the
    // pointer between the aim and the click.
    const QString name = rowName(index);
    // Structural rows get no heading.
    if (!name.isEmpty() && n->kind != Kind::separator && n->kind != Kind::action && n->kind != Kind::group
        && n->kind != Kind::labelGroup)
        menu->addSection(name);
    const auto editSidebar = [menu, shell] {
        QAction *a = menu->addAction(tr("Edit Sidebar…"));
        QObject::connect(a, &QAction::triggered, menu, [shell] {
            if (shell)
                shell->setEditsSidebar(true);
        });
    };
    // This helper and the next capture by reference, which is fine as they are called only while
    // the menu is built. The functions they connect run later and hold copies.
    const auto hide = [&](const SidebarItem &item) {
        QAction *a = menu->addAction(tr("Hide from Sidebar"));
        connect(a, &QAction::triggered, this, [self, item, name] {
            if (self)
                self->hideFromSidebar(item, name);
        });
    };
    const auto markAllRead = [&](const Mailbox &m) {
        QAction *read = menu->addAction(tr("Mark All as Read"));
        // Decided when the menu is built; a menu that stays open doesn't follow later changes.
        read->setEnabled(store && store->folderWide().canMarkAllRead(m));
        connect(read, &QAction::triggered, this, [self, m] {
            if (self)
                self->askMarkAllRead(m);
        });
    };
    switch (n->kind) {
    case Kind::header:
    case Kind::mailbox: {
        // A header hides its whole section, a mailbox row just itself.
        const SidebarItem item = n->kind == Kind::header ? SidebarItem::section(n->section) : SidebarItem::mailbox(*n->mailbox);
        // Starred, VIP and scheduled rows are offered no Mark All as Read; they start with the
        // hide entry.
        if (n->kind == Kind::mailbox && n->mailbox->kind() != Mailbox::Kind::starred
            && n->mailbox->kind() != Mailbox::Kind::vip && n->mailbox->kind() != Mailbox::Kind::scheduled) {
            markAllRead(*n->mailbox);
            menu->addSeparator();
        }
        hide(item);
        editSidebar();
        break;
    }
    case Kind::folder: {
        // A copy, since the node it comes from may be gone when an entry is chosen.
        const MailFolder folder = *n->folder;
        markAllRead(Mailbox::folder(folder.id()));
        const bool pinned = prefs->pinnedFolders().contains(folder.id());
        QAction *pin = menu->addAction(pinned ? tr("Remove from Folders") : tr("Add to Folders"));
        connect(pin, &QAction::triggered, menu, [prefs, id = folder.id(), pinned] {
            // The direction was fixed when the menu opened, but the list is read again, so pins
            // changed meanwhile by other means are kept. The check before appending avoids a
            // second entry for the same folder.
            QStringList list = prefs->pinnedFolders();
            if (pinned)
                list.removeAll(id);
            else if (!list.contains(id))
                list.append(id);
            prefs->setPinnedFolders(list);
        });
        // Colours are offered only for custom folders that the store counts as Gmail labels, and
        // only if the context supplies the function that fills in the entries.
        if (folder.role == MailFolder::Role::custom && m_store->gmailLabels().isLabelFolder(folder)
            && m_context.labelColorMenu)
            m_context.labelColorMenu(menu, folder);
        // The menu acts on the state it showed.
        const bool offMoveTo = prefs->hiddenMoveFolders().count(folder.id()) > 0;
        QAction *moveTo = menu->addAction(offMoveTo ? tr("Show in Move To") : tr("Hide from Move To"));
        connect(moveTo, &QAction::triggered, menu, [prefs, id = folder.id(), offMoveTo] {
            // Read again when chosen, like the pinned list above, so that other folders hidden in
            // the meantime stay hidden.
            PreferencesStore::StringSet hidden = prefs->hiddenMoveFolders();
            if (offMoveTo)
                hidden.erase(id);
            else
                hidden.insert(id);
            prefs->setHiddenMoveFolders(hidden);
        });
        hide(SidebarItem::folder(folder.id()));
        editSidebar();
        menu->addSeparator();
        QAction *inside = menu->addAction(tr("New Folder Inside…"));
        connect(inside, &QAction::triggered, this, [self, folder] {
            if (self)
                self->promptCreate(folder.accountID(), folder);
        });
        // Folders with a special role can't be renamed or deleted from here, although new folders
        // may be made inside them.
        if (folder.role == MailFolder::Role::custom) {
            QAction *rename = menu->addAction(tr("Rename…"));
            connect(rename, &QAction::triggered, this, [self, folder] {
                if (self)
                    self->promptRename(folder);
            });
            menu->addSeparator();
            QAction *remove = menu->addAction(tr("Delete Folder…"));
            connect(remove, &QAction::triggered, this, [self, store, folder] {
                if (self && store)
                    self->confirm(SidebarConfirmations::deleteFolder(store, folder));
            });
        }
        if (folder.role == MailFolder::Role::spam || folder.role == MailFolder::Role::trash) {
            menu->addSeparator();
            QAction *empty = menu->addAction(folder.role == MailFolder::Role::spam ? tr("Empty Spam…") : tr("Empty Trash…"));
            connect(empty, &QAction::triggered, this, [self, store, folder] {
                if (!self || !store)
                    return;
                const Mailbox m = Mailbox::folder(folder.id());
                // The messages are counted at the click, not when the menu opened, so the question
                // names a current number. Emptying starts only from the callback, and only if the
                // store still exists.
                MessageCommands::confirmEmpty(self->window(), folder.title(), store->folderWide().countToEmpty(m), [store, m] {
                    if (store)
                        startTask(store->folderWide().emptyFolder(m));
                });
            });
        }
        break;
    }
    case Kind::account: {
        const QString id = n->accountID;
        // For an account the directory no longer knows, the menu ends at its heading.
        const auto account = m_store->directory().account(id);
        if (!account)
            return menu;
        QAction *create = menu->addAction(tr("New Folder…"));
        connect(create, &QAction::triggered, this, [self, id] {
            if (self)
                self->promptCreate(id, std::nullopt);
        });
        menu->addSeparator();
        QAction *edit = menu->addAction(tr("Edit Account…"));
        connect(edit, &QAction::triggered, menu, [store, id] {
            if (store)
                store->requests().requestEditAccount(id);
        });
        QAction *again = menu->addAction(tr("Try Again"));
        connect(again, &QAction::triggered, menu, [self, id] {
            if (self)
                self->tryAgain(id);
        });
        menu->addSeparator();
        for (const int offset : {-1, 1}) {
            QAction *move = menu->addAction(offset < 0 ? tr("Move Up") : tr("Move Down"));
            // The same calculation as for a move is tried on the current order: where it yields
            // nothing, there is no place to move to and the entry is disabled.
            move->setEnabled(accountsAfterMoving(m_store->directory().accounts(), id, offset).has_value());
            connect(move, &QAction::triggered, menu, [store, id, offset] {
                if (store)
                    store->accountChanges().shiftAccount(id, offset);
            });
        }
        menu->addSeparator();
        QAction *hideAccount = menu->addAction(tr("Hide from Sidebar…"));
        // The account is copied into the callback because the looked-up value lives only until
        // this method returns.
        connect(hideAccount, &QAction::triggered, this, [self, prefs, account = *account] {
            if (self)
                self->confirm(SidebarConfirmations::hideAccount(prefs, account));
        });
        editSidebar();
        menu->addSeparator();
        QAction *remove = menu->addAction(tr("Remove Account…"));
        connect(remove, &QAction::triggered, this, [self, store, account = *account] {
            if (self && store)
                self->confirm(SidebarConfirmations::removeAccount(store, account));
        });
        break;
    }
    case Kind::smartFolder: {
        // The row carries only a mailbox id, so the definition is fetched from the store. If it is
        // gone, the menu is returned with just its heading.
        const auto folder = m_store->smartInbox().smartFolder(n->mailbox->id());
        if (!folder)
            return menu;
        QAction *edit = menu->addAction(tr("Edit Smart Folder…"));
        connect(edit, &QAction::triggered, this, [self, folder = *folder] {
            if (self)
                self->editSmartFolder(folder);
        });
        menu->addSeparator();
        // Gone at once, with no question: a smart folder is only a saved search.
        QAction *remove = menu->addAction(tr("Delete Smart Folder"));
        connect(remove, &QAction::triggered, menu, [store, id = folder->id] {
            if (store)
                store->smartInbox().removeSmartFolder(id);
        });
        break;
    }
    case Kind::label: {
        const MailLabel label = *n->label;
        QAction *edit = menu->addAction(tr("Edit Label…"));
        // Captures the id alone; the sheet looks the label up again when it opens, so it starts
        // from the current name and tint.
        connect(edit, &QAction::triggered, this, [self, store, id = label.id] {
            if (!self || !store)
                return;
            auto *sheet = new LabelSheet(store, id, {}, self->window());
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
        menu->addSeparator();
        hide(SidebarItem::label(label.id));
        editSidebar();
        menu->addSeparator();
        QAction *remove = menu->addAction(tr("Delete Label…"));
        connect(remove, &QAction::triggered, this, [self, store, label] {
            if (self && store)
                self->confirm(SidebarConfirmations::deleteLabel(store, label));
        });
        break;
    }
    // The menu may already have a heading by now, but it isn't returned, so it has to be deleted
    // here.
    default: delete menu; return nullptr;
    }
    return menu;
}

// Reached from a click on an account's alert and from the account's menu. An account removed since
// then is ignored.
void MailSidebar::tryAgain(const QString &accountID)
{
    if (!m_store || !m_store->directory().account(accountID))
        return;
    // The function captures nothing and takes its arguments by value. They are copied into the
    // coroutine's own frame and so last through the wait, whereas this local function object is
    // gone when tryAgain() returns.
    auto retry = [](QPointer<MailStore> store, QString id) -> QCoro::Task<void> {
        if (store)
            co_await store->inboxWatches().openWatch(id, 0);
    };
    startTask(retry(QPointer<MailStore>(m_store), accountID));
}

} // namespace qb
