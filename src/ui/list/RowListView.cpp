/*
 * Lays out, paints and hit-tests a vertical list from two cached arrays, the row heights and their
 * running tops, both in content coordinates; viewport coordinates differ from these by the scroll
 * offsets. Changes to the rows go through markStale(), which sets flags, schedules a delayed
 * layout and drops the accessible rows. ensureLayout() rebuilds the arrays on the next read, and
 * updateGeometries() refits the scroll bar to them. Code that indexes the arrays needs
 * ensureLayout() first, and code that moves the scroll bar needs layOutPending(), so that its
 * range fits the new content.
 */
#include "ui/list/RowListView.h"

#include "ui/list/RowListAccessible.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QHoverEvent>
#include <algorithm>

namespace qb {

RowListView::RowListView(QWidget *parent) : QAbstractItemView(parent)
{
    // Per-pixel scrolling lets the scroll bar's value serve directly as the pixel offset in
    // verticalOffset().
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A function-local static runs its initializer on the first construction only, so further
    // views do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&RowListAccessible::factory);
        return true;
    }();
    Q_UNUSED(installed);
}

RowListView::~RowListView() = default;

void RowListView::setModel(QAbstractItemModel *model)
{
    // Drops the links to the former model, so its signals no longer mark this view stale and
    // setting a model again does not connect twice.
    disconnect(m_removed);
    disconnect(m_layoutChanged);
    QAbstractItemView::setModel(model);
    if (model) {
        m_removed = connect(model, &QAbstractItemModel::rowsRemoved, this, &RowListView::rowsRemoved);
        m_layoutChanged = connect(model, &QAbstractItemModel::layoutChanged, this, &RowListView::markStale);
    }
    markStale();
}

int RowListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Expects a model and a range inside it: ensureLayout() calls this only for a count above zero,
// and dataChanged() clamps its range first. One style option serves all the rows, and a row
// without a delegate gets height 0.
void RowListView::rowHeights(int first, int count, int *out) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int i = 0; i < count; ++i) {
        const QModelIndex index = model()->index(first + i, 0, rootIndex());
        QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
        out[i] = delegate ? delegate->sizeHint(option, index).height() : 0;
    }
}

bool RowListView::ensureLayout() const
{
    const int n = rowCount();
    // The count is compared as well because the model may already have gained or lost rows before
    // a signal has marked the layout stale.
    if (!m_stale && int(m_heights.size()) == n)
        return false;
    m_heights.resize(std::size_t(n));
    if (n > 0)
        rowHeights(0, n, m_heights.data());
    m_tops.resize(std::size_t(n) + 1);
    int top = 0;
    for (int r = 0; r < n; ++r) {
        m_tops[std::size_t(r)] = top;
        // A negative height counts as none, so the tops never decrease and can be binary searched.
        // Heights 20, 0 and 30 give tops 0, 20, 20 and a final 50.
        top += std::max(0, m_heights[std::size_t(r)]);
    }
    m_tops[std::size_t(n)] = top;
    m_stale = false;
    return true;
}

void RowListView::markStale()
{
    m_stale = true;
    // The two flags clear separately: any read of the arrays clears m_stale, but only
    // updateGeometries() clears this one. A rebuilt array can therefore still have an outdated
    // scroll range beside it.
    m_geometriesStale = true;
    scheduleDelayedItemsLayout();
    // Asking for the interface can create it, so this is skipped while no assistive technology is
    // active.
    if (QAccessible::isActive())
        if (auto *list = dynamic_cast<RowListAccessible *>(QAccessible::queryAccessibleInterface(this)))
            list->clearRows();
}

void RowListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The child number is the row, the same number RowListAccessible::child() takes.
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void RowListView::rowHeightsChanged()
{
    markStale();
}

void RowListView::layOutPending()
{
    // Either flag calls for a full layout at once; otherwise this only runs a layout the base
    // class may still have scheduled.
    if (m_stale || m_geometriesStale)
        doItemsLayout();
    else
        executeDelayedItemsLayout();
}

void RowListView::doItemsLayout()
{
    ensureLayout();
    // Interrupts a pending layout, sets the scroll bars, repaints.
    QAbstractItemView::doItemsLayout();
}

void RowListView::reset()
{
    QAbstractItemView::reset();
    // A persistent index kept from a replaced model would still point into that model.
    m_hover = QPersistentModelIndex();
    markStale();
}

int RowListView::contentHeight() const
{
    ensureLayout();
    // m_tops holds at least one entry, 0 for an empty list, so back() is valid without a row
    // check.
    return m_tops.back();
}

QRect RowListView::rectForRow(int row) const
{
    ensureLayout();
    if (row < 0 || row >= int(m_heights.size()))
        return {};
    return QRect(0, m_tops[std::size_t(row)], viewport()->width(), m_heights[std::size_t(row)]);
}

int RowListView::rowAtContentY(int y) const
{
    ensureLayout();
    const int n = int(m_heights.size());
    if (n == 0 || y < 0 || y >= m_tops[std::size_t(n)])
        return -1;
    // The last row whose top is at or above y; a row of no height never is.
    const auto it = std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + n + 1, y);
    // With tops 0, 20, 20, 50 and y 20, the first greater top is at position 3, which gives row 2;
    // row 1, with no height, is passed over.
    return int(it - m_tops.cbegin()) - 1;
}

QRect RowListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() || index.column() != 0)
        return {};
    // From content to viewport coordinates: a row with top 500 at offset 480 appears at 20.
    return rectForRow(index.row()).translated(-horizontalOffset(), -verticalOffset());
}

QModelIndex RowListView::indexAt(const QPoint &point) const
{
    // Only x is held to the viewport. A y of -10 at offset 100 still finds the row at content
    // height 90, though it is scrolled out of sight.
    if (!model() || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = rowAtContentY(point.y() + verticalOffset());
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

void RowListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex())
        return;
    // The scroll bar clamps to its range, so a row just added at the end could not be reached
    // before the range is updated.
    layOutPending();
    const QRect rect = rectForRow(index.row());
    if (rect.isNull())
        return;
    const int height = viewport()->height();
    const int now = verticalOffset();
    int value = now;
    switch (hint) {
    // A row already in full view leaves the offset alone. In a viewport of 100 at offset 0, a row
    // at 90 of height 30 ends at 120 and scrolls to min(90, 20) = 20; one of height 150 scrolls to
    // min(90, 140) = 90.
    case EnsureVisible:
        if (rect.top() < now)
            value = rect.top();
        else if (rect.top() + rect.height() > now + height)
            value = std::min(rect.top(), rect.top() + rect.height() - height);   // a tall row shows its top
        break;
    case PositionAtTop: value = rect.top(); break;
    case PositionAtBottom: value = rect.top() + rect.height() - height; break;
    case PositionAtCenter: value = rect.top() + rect.height() / 2 - height / 2; break;
    }
    // Values outside the range are clamped here: PositionAtBottom for a first row of 20 in a
    // viewport of 100 asks for -80 and gets 0.
    verticalScrollBar()->setValue(value);
}

QModelIndex RowListView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int n = rowCount();
    if (n == 0)
        return {};
    const auto available = [&](int row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        return (model()->flags(index) & Qt::ItemIsEnabled) != 0;
    };
    // Both searches begin with the given row itself and give -1 when no enabled row is left;
    // backward gets there by running off the top.
    const auto forward = [&](int row) {
        while (row < n && !available(row))
            ++row;
        return row < n ? row : -1;
    };
    const auto backward = [&](int row) {
        while (row >= 0 && !available(row))
            --row;
        return row;
    };
    const auto at = [&](int row) { return model()->index(row, 0, rootIndex()); };
    const QModelIndex current = currentIndex();
    // With no current row, whichever key was pressed goes to the first enabled row.
    if (!current.isValid()) {
        const int row = forward(0);
        return row < 0 ? QModelIndex() : at(row);
    }
    const int row = current.row();
    // The page moves below index m_tops directly, so the layout has to be current.
    layOutPending();
    const QRect rect = rectForRow(row);
    const int height = viewport()->height();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious: {
        const int up = backward(row - 1);
        return up < 0 ? current : at(up);
    }
    case MoveDown:
    case MoveNext: {
        const int down = forward(row + 1);
        return down < 0 ? current : at(down);
    }
    case MovePageUp: {
        // A row that fills the page leaves no room for another, so the move falls back to a single
        // row.
        if (rect.height() >= height)
            return moveCursor(MoveUp, {});
        // The highest row that shows with this one's bottom at the page's bottom.
        const int limit = rect.top() + rect.height() - height;
        // With rows of 20 and a page of 50, row 4 ends at 100 and the limit is 50. Row 2 starts at
        // 40, above the limit, so row 3 is the target. A limit of 0 or less means everything above
        // fits, and row 0 is taken.
        int up = 0;
        if (limit > 0) {
            up = rowAtContentY(limit);
            if (m_tops[std::size_t(up)] < limit)
                ++up;
        }
        // Moves up at least one row even when the neighbour does not fit whole. From row 0 this
        // gives -1, and the current index stays.
        up = backward(std::min(up, row - 1));
        return up < 0 ? current : at(up);
    }
    case MovePageDown: {
        if (rect.height() >= height)
            return moveCursor(MoveDown, {});
        // The lowest row that shows with this one's top at the page's top.
        const int limit = rect.top() + height;
        // With rows of 20 and a page of 70, row 0 has limit 70. Pixel 69 lies in row 3, which ends
        // at 80, past the limit, so row 2 is the target. A result of -1 means the page reaches
        // beyond the content, and the last row is taken.
        int down = rowAtContentY(limit - 1);
        if (down < 0)
            down = n - 1;
        else if (m_tops[std::size_t(down) + 1] > limit)
            --down;
        if (row + 1 >= n)
            return current;
        // Moves down at least one row, then on past disabled ones; if none below is enabled, the
        // current index stays.
        down = forward(std::max(down, row + 1));
        return down < 0 ? current : at(down);
    }
    case MoveHome: return at(0);
    case MoveEnd: return at(n - 1);
    case MoveLeft:
    case MoveRight: return current;
    }
    return current;
}

int RowListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int RowListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool RowListView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void RowListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    // A rect dragged upwards or leftwards has negative sizes, so it is normalized before it is
    // moved into content coordinates.
    const QRect area = rect.normalized().translated(horizontalOffset(), verticalOffset());
    const int total = contentHeight();
    QItemSelection selection;
    // The rows meeting the rect; rows span the viewport's width.
    if (!area.isEmpty() && area.right() >= 0 && area.left() < viewport()->width() && area.bottom() >= 0
        && area.top() < total) {
        // Clamped at both ends, since rowAtContentY() gives -1 outside the content. With five rows
        // of 20, an area from -5 to 130 selects rows 0 to 4.
        const int first = rowAtContentY(std::max(0, area.top()));
        const int last = area.bottom() >= total ? int(m_heights.size()) - 1 : rowAtContentY(area.bottom());
        if (first >= 0 && last >= first)
            selection.select(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
    }
    // An empty selection is passed on too, so that a command which clears still does so when the
    // rect meets no row.
    selectionModel()->select(selection, command);
}

QRegion RowListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        // A range that starts right of column 0 has nothing to show in this view.
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > 0)
            continue;
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        // Rows lie without gaps, so one rect from the first row to the last covers the whole
        // range, however many rows it has.
        const QRect rows = QRect(top.topLeft(), bottom.bottomRight()) & shown;
        if (!rows.isEmpty())
            region += rows;
    }
    return region;
}

void RowListView::updateGeometries()
{
    ensureLayout();
    m_geometriesStale = false;
    const int height = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    // A wheel step of the first row's height, as the list view had it.
    bar->setSingleStep(m_heights.empty() ? 20 : std::max(1, m_heights.front()));
    bar->setPageStep(std::max(1, height));
    // The range ends where the last row meets the viewport's bottom: content of 500 in a height of
    // 120 gives 0 to 380. Shorter content gives 0 to 0.
    bar->setRange(0, std::max(0, m_tops.back() - height));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void RowListView::paintEvent(QPaintEvent *event)
{
    if (!model() || !itemDelegate())
        return;
    ensureLayout();
    const int offset = verticalOffset();
    // The rows each exposed rect meets, merged so that each row paints once.
    std::vector<std::pair<int, int>> spans;
    const int total = m_tops.back();
    for (const QRect &r : event->region()) {
        // Clamping to the content keeps rowAtContentY() from giving -1 below; a rect wholly
        // beneath the last row ends with top above bottom and is skipped.
        const int top = std::max(0, r.top() + offset);
        const int bottom = std::min(total - 1, r.bottom() + offset);
        if (top > bottom)
            continue;
        spans.emplace_back(rowAtContentY(top), rowAtContentY(bottom));
    }
    if (spans.empty())
        return;
    // Sorted by first row, the spans need only `next` to avoid painting twice: after rows 2 to 5,
    // a span of 4 to 7 starts at 6.
    std::sort(spans.begin(), spans.end());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel *selections = selectionModel();
    const int width = viewport()->width();
    QPainter painter(viewport());
    int next = 0;
    for (const auto &[first, last] : spans) {
        for (int row = std::max(first, next); row <= last; ++row) {
            const int h = m_heights[std::size_t(row)];
            if (h <= 0)
                continue;
            const QModelIndex index = model()->index(row, 0, rootIndex());
            option.rect = QRect(-horizontalOffset(), m_tops[std::size_t(row)] - offset, width, h);
            // The option is reused, so the state starts afresh for each row; otherwise one row's
            // selection or focus would carry over to the next.
            option.state = state;
            if (selections && selections->isSelected(index))
                option.state |= QStyle::State_Selected;
            // In a disabled view each row keeps the disabled look; in an enabled one the model's
            // flags decide. Both colour groups are written explicitly because the palette too
            // carries over between rows.
            if (enabled) {
                const bool own = model()->flags(index) & Qt::ItemIsEnabled;
                option.state.setFlag(QStyle::State_Enabled, own);
                option.palette.setCurrentColorGroup(own ? QPalette::Normal : QPalette::Disabled);
            }
            if (focus && index == current)
                option.state |= QStyle::State_HasFocus;
            option.state.setFlag(QStyle::State_MouseOver, index == m_hover);
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
        next = std::max(next, last + 1);
    }
}

void RowListView::setHoverIndex(const QModelIndex &index)
{
    // Mouse moves within one row end here and cause no repaint.
    if (QModelIndex(m_hover) == index)
        return;
    // Taken before m_hover is overwritten, since both the row left and the row entered need
    // repainting.
    const QModelIndex old = m_hover;
    m_hover = index;
    if (old.isValid())
        viewport()->update(visualRect(old));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

bool RowListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        setHoverIndex(indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()));
        break;
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        setHoverIndex(indexAt(static_cast<QHoverEvent *>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
    case QEvent::Leave:
        setHoverIndex({});
        break;
    default: break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void RowListView::scrollContentsBy(int dx, int dy)
{
    // Moves the pixels already painted, so that only the strip uncovered by the scroll needs
    // painting.
    viewport()->scroll(dx, dy);
}

void RowListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // Only a size hint can move rows; a stale layout reads every height anyway.
    if (!m_stale && topLeft.isValid() && bottomRight.isValid() && topLeft.parent() == rootIndex()
        && (roles.isEmpty() || roles.contains(Qt::SizeHintRole))) {
        const int first = std::max(0, topLeft.row());
        const int last = std::min(int(m_heights.size()) - 1, bottomRight.row());
        if (last >= first) {
            // Only the changed rows' heights are read and compared with the cached ones. A change
            // that keeps every height leaves the layout alone, with no pass over the other rows.
            std::vector<int> fresh(std::size_t(last - first + 1));
            rowHeights(first, last - first + 1, fresh.data());
            if (!std::equal(fresh.cbegin(), fresh.cend(), m_heights.cbegin() + first))
                markStale();
        }
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void RowListView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (parent == rootIndex())
        markStale();
    QAbstractItemView::rowsInserted(parent, start, end);
}

void RowListView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The base class runs first, while the rows still exist, so it can move the current index off
    // them.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent == rootIndex())
        markStale();
}

// Marks again after the removal, because the earlier mark may be used up: a read in between, with
// the rows still in the model, rebuilds the arrays for the old count and clears m_stale.
void RowListView::rowsRemoved(const QModelIndex &parent, int, int)
{
    if (parent == rootIndex())
        markStale();
}

} // namespace qb
