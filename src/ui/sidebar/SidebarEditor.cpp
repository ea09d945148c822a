/*
 * Shows the sidebar's sections as a tree with tick boxes, where what counts is held by the
 * SidebarEditorModel. Ticks, folds and drags become calls on the model, and its changed signal has
 * refill() clear the tree and build it anew. No item outlives a refill, so a handler must take
 * what it needs from an item before the model changes. m_filling is up during the rebuild, to keep
 * the tree's own signals from being taken for the user's.
 */
#include "ui/sidebar/SidebarEditor.h"

#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/sidebar/SidebarEditorModel.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace qb {

namespace {

// Set on section headings only; a row's part is found by climbing to its heading.
constexpr int PartRole = Qt::UserRole + 1;
// Set only on rows with a tick box. Whether it is valid is the test for a real row: headings,
// account groups, footers and rows without a box lack it.
constexpr int RowRole = Qt::UserRole + 2;
constexpr int EditorDepthRole = Qt::UserRole + 3;
constexpr int EditorAccountRole = Qt::UserRole + 4;
constexpr int MovableRole = Qt::UserRole + 5;

using Part = SidebarEditorModel::Part;

// Lines of an account's folders are indented by their depth.
class EditorDepthDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        o.rect.adjust(index.data(EditorDepthRole).toInt() * 16, 0, 0, 0);
        QStyledItemDelegate::paint(painter, o, index);
    }
    // Shifts the rectangle just as paint() does. Otherwise the tick box of an indented line would
    // take clicks to the left of where it is drawn.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        QStyleOptionViewItem o(option);
        o.rect.adjust(index.data(EditorDepthRole).toInt() * 16, 0, 0, 0);
        return QStyledItemDelegate::editorEvent(event, model, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 24));
        // Counts the indent into the width, since painting moves the content right by the same
        // amount.
        s.rwidth() += index.data(EditorDepthRole).toInt() * 16;
        return s;
    }
};

} // namespace

SidebarEditorList::SidebarEditorList(SidebarEditorModel *model, QWidget *parent) : QTreeWidget(parent), m_model(model)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setItemDelegate(new EditorDepthDelegate(this));
}

// Gives the row's old position and the place to insert it, counted while the row is still in the
// list. With rows A, B and C, dropping A on the lower half of C gives 0 and 3, on the upper half 0
// and 2. Nothing comes back for a row that can't move, or for a target that is no row or has
// another parent.
std::optional<std::pair<int, int>> SidebarEditorList::moveOf(QTreeWidgetItem *dragged, QTreeWidgetItem *target, bool below)
{
    if (!dragged || !target || !dragged->data(0, MovableRole).toBool() || dragged->parent() != target->parent()
        || !target->data(0, RowRole).isValid() || !dragged->parent())
        return std::nullopt;
    QTreeWidgetItem *section = dragged->parent();
    // Row positions among the section's rows (its footer is no row).
    int from = -1, to = -1, n = 0;
    for (int i = 0; i < section->childCount(); ++i) {
        QTreeWidgetItem *c = section->child(i);
        if (!c->data(0, RowRole).isValid())
            continue;
        if (c == dragged)
            from = n;
        if (c == target)
            to = below ? n + 1 : n;
        ++n;
    }
    if (from < 0 || to < 0)
        return std::nullopt;
    return std::pair{from, to};
}

void SidebarEditorList::dragMoveEvent(QDragMoveEvent *event)
{
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    // Only whether a move is possible matters here, so the half of the row under the pointer is
    // left out. A refused event shows the user that this place takes no drop.
    if (event->source() == this && moveOf(currentItem(), target, false))
        QTreeWidget::dragMoveEvent(event);
    else
        event->ignore();
}

void SidebarEditorList::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *dragged = currentItem();
    QTreeWidgetItem *target = itemAt(event->position().toPoint());
    const bool below = target && event->position().y() > visualItemRect(target).center().y();
    const auto move = event->source() == this ? moveOf(dragged, target, below) : std::nullopt;
    // The list never moves its own items: the model writes the order and
    // the sheet shows what it then holds.
    event->setDropAction(Qt::IgnoreAction);
    // Accepted, but with no action: after a drag that ends as a move, the view would remove the
    // dragged row by itself.
    event->accept();
    // A move exists only if moveOf() found the dragged row and its parent, so both can be used
    // unchecked. The row isn't touched after the call, as a change in the model rebuilds the tree.
    if (move)
        m_model->move(Part(dragged->parent()->data(0, PartRole).toInt()), move->first, move->second);
}

SidebarEditor::SidebarEditor(MailStore *store, PreferencesStore *preferences, QWidget *parent)
    : QDialog(parent), m_model(new SidebarEditorModel(store, preferences, this))
{
    setWindowTitle(tr("Edit Sidebar"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto *title = new QLabel(tr("Edit Sidebar"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(kitFont(13, QFont::Bold));
    heading->addWidget(title);
    auto *text = new QLabel(tr("Untick what you don't need, and drag to change the order. Hiding only takes something "
                               "out of the sidebar: a hidden account keeps checking for mail, and its mail stays in All "
                               "Inboxes and the other unified mailboxes."),
                            this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(kitFont(12));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
    text->setPalette(pal);
    heading->addWidget(text);
    column->addLayout(heading);
    m_list = new SidebarEditorList(m_model, this);
    m_list->setMinimumHeight(380);
    m_list->setMaximumHeight(560);
    column->addWidget(m_list, 1);
    auto *foot = new QHBoxLayout;
    m_showAll = new PillButton(tr("Show All"), this);
    auto *done = new PillButton(tr("Done"), this, true);
    done->setDefault(true);
    foot->addWidget(m_showAll);
    foot->addStretch(1);
    foot->addWidget(done);
    column->addLayout(foot);

    // Done only closes the sheet. Every tick, fold and drag has gone to the model by then, so
    // there is nothing left to save and nothing to cancel.
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_showAll, &QAbstractButton::clicked, m_model, &SidebarEditorModel::showAll);
    connect(m_model, &SidebarEditorModel::changed, this, &SidebarEditor::refill);
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
        if (m_filling || !item->parent() || !item->data(0, RowRole).isValid())
            return;
        // A row sits directly under its section or one level deeper, in an account's group. Only
        // the section carries the part, so the climb is one step or two.
        QTreeWidgetItem *section = item->parent()->parent() ? item->parent()->parent() : item->parent();
        const Part part = Part(section->data(0, PartRole).toInt());
        // The id and the tick are copied out now: when the queued call runs, a refill may have
        // deleted the item.
        const QString id = item->data(0, RowRole).toString();
        const bool ticked = item->checkState(0) == Qt::Checked;
        // Written after the click is done with the item; the list is then filled afresh.
        QMetaObject::invokeMethod(
            this, [model = QPointer<SidebarEditorModel>(m_model), part, id, ticked] {
                if (model)
                    model->setTicked(part, id, ticked);
            },
            Qt::QueuedConnection);
    });
    // Only account groups have their fold remembered. Sections carry no account id, and refill()
    // opens them again each time.
    const auto fold = [this](QTreeWidgetItem *item, bool open) {
        if (!m_filling && item->data(0, EditorAccountRole).isValid())
            m_model->setUnfolded(item->data(0, EditorAccountRole).toString(), open);
    };
    connect(m_list, &QTreeWidget::itemExpanded, this, [fold](QTreeWidgetItem *item) { fold(item, true); });
    connect(m_list, &QTreeWidget::itemCollapsed, this, [fold](QTreeWidgetItem *item) { fold(item, false); });
    refill();
}

void SidebarEditor::refill()
{
    m_filling = true;
    // Clearing the tree loses the scroll position, and a single tick would throw the user back to
    // the top.
    const int scrolled = m_list->verticalScrollBar()->value();
    m_list->clear();
    const QColor ink = Palette::text.resolve(this);
    const QColor secondary = Palette::secondaryText.resolve(this);
    QFont headerFont = m_list->font();
    headerFont.setWeight(QFont::DemiBold);
    const auto icon = [](const QString &name, const QColor &tint) { return QIcon(IconSet::pixmap(name, QSizeF(16, 16), tint, 2)); };
    const auto addRow = [&](QTreeWidgetItem *parent, const SidebarEditorModel::Row &row, bool movable) {
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, row.subtitle.isEmpty() ? row.title : row.title + QLatin1Char('\n') + row.subtitle);
        item->setData(0, EditorDepthRole, row.depth);
        item->setIcon(0, icon(row.icon, row.tint.isValid() ? row.tint : (row.isBox ? ink : secondary)));
        // A row without a box is there to be read: it leaves before it gets an id, so it can't be
        // ticked, dragged or dropped on.
        if (!row.isBox) {
            item->setForeground(0, secondary);
            item->setFlags(Qt::ItemIsEnabled);
            return;
        }
        item->setData(0, RowRole, row.id);
        item->setData(0, MovableRole, movable);
        // A row that isn't enabled still shows its tick, but the user can't change it.
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (row.enabled)
            flags |= Qt::ItemIsEnabled;
        if (movable)
            flags |= Qt::ItemIsDragEnabled;
        item->setFlags(flags);
        item->setCheckState(0, row.ticked ? Qt::Checked : Qt::Unchecked);
    };
    for (const SidebarEditorModel::Section &s : m_model->sections()) {
        auto *header = new QTreeWidgetItem(m_list);
        header->setText(0, s.header);
        header->setFont(0, headerFont);
        header->setData(0, PartRole, int(s.part));
        header->setFlags(Qt::ItemIsEnabled);
        for (const SidebarEditorModel::Row &row : s.rows)
            addRow(header, row, s.movable);
        for (const SidebarEditorModel::Group &g : s.groups) {
            auto *group = new QTreeWidgetItem(header);
            group->setText(0, g.account.displayName());
            group->setData(0, EditorAccountRole, g.account.id);
            group->setFlags(Qt::ItemIsEnabled);
            // Rows inside a group are never movable, whatever the section allows; their order
            // can't be changed here.
            for (const SidebarEditorModel::Row &row : g.rows)
                addRow(group, row, false);
            // This sends the same signal as a user's click on the arrow; m_filling keeps it from
            // being written back to the model.
            group->setExpanded(m_model->isUnfolded(g.account.id));
        }
        // The footer is a child of the heading like the rows, yet has no row id, so it is left out
        // of the positions and takes no drop.
        if (!s.footer.isEmpty()) {
            auto *footer = new QTreeWidgetItem(header);
            footer->setText(0, s.footer);
            footer->setForeground(0, secondary);
            QFont small = m_list->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            footer->setFont(0, small);
            footer->setFlags(Qt::ItemIsEnabled);
        }
        header->setExpanded(true);
    }
    m_showAll->setEnabled(m_model->canShowAll());
    m_list->setCurrentItem(nullptr);
    // Comes after the rows are back: in an empty tree the bar has no range, and the value would be
    // cut to it.
    m_list->verticalScrollBar()->setValue(scrolled);
    m_filling = false;
}

} // namespace qb
