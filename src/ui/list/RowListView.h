#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>
#include <vector>

namespace qb {

// A vertical list of rows of differing heights over the first column of a
// flat model. Each row's top is kept as a running sum of the heights above
// it, so a row coming, going or changing height costs one pass over a plain
// array, never a size hint or a model index per row; rows are found by
// binary search, and a paint draws only the rows it exposes. Rows span the
// viewport's width and scroll by the pixel. Assistive technology sees a
// list of its rows.
class RowListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit RowListView(QWidget *parent = nullptr);
    ~RowListView() override;

    void setModel(QAbstractItemModel *model) override;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;
    void reset() override;

    // A row's place in the content, unscrolled; empty for no such row.
    QRect rectForRow(int row) const;
    // The row at a height in the content (unscrolled), or -1 past the rows.
    int rowAtContentY(int y) const;
    // The height of every row together.
    int contentHeight() const;
    // Brings the row tops and the scroll bars up to date if a change left
    // them stale, as happens anyway before the next paint.
    void layOutPending();
    // Every row's height is to be read again (the model tells of new
    // heights some other way than dataChanged).
    void rowHeightsChanged();

protected:
    // The heights of `count` rows from `first` into `out`. The default asks
    // the delegate for each row's size hint; a view over a model that keeps
    // its heights reads them straight from it.
    virtual void rowHeights(int first, int count, int *out) const;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;

    void paintEvent(QPaintEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void rowsRemoved(const QModelIndex &parent, int first, int last);
    void markStale();
    // Recomputes the row tops if stale; true when it did.
    bool ensureLayout() const;
    int rowCount() const;
    void setHoverIndex(const QModelIndex &index);

    // m_tops[r] is row r's top; m_tops[count] the content's height.
    mutable std::vector<int> m_tops{0};
    mutable std::vector<int> m_heights;
    mutable bool m_stale = true;
    bool m_geometriesStale = true;
    QPersistentModelIndex m_hover;
    QMetaObject::Connection m_removed;
    QMetaObject::Connection m_layoutChanged;
};

} // namespace qb
