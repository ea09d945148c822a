/*
 * Presents a RowListView to assistive technology as a list with one child interface per model row.
 * child() makes a row's interface on first request, registers it with QAccessible and keeps only
 * its id in m_rows under the row number; childAt() and focusChild() go through it, so a row asked
 * for twice gives the same interface. Row interfaces hold a bare row number, not a model index, so
 * clearRows() has to run when rows shift. The view calls it each time it marks its layout stale.
 */
#include "ui/list/RowListAccessible.h"

#include "ui/list/RowListView.h"

#include <QItemSelectionModel>
#include <QPointer>

namespace qb {

namespace {

// One row of a row view.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(RowListView *view, int row) : m_view(view), m_row(row) {}

    // A row interface can outlive its view or its place in the model. The QPointer turns null with
    // the view, and in a model of 5 rows m_row 5 is already out of range.
    bool isValid() const override { return m_view && m_view->model() && m_row < m_view->model()->rowCount(m_view->rootIndex()); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const QModelIndex i = index();
        const QString own = i.data(Qt::AccessibleTextRole).toString();
        return own.isEmpty() ? i.data(Qt::DisplayRole).toString() : own;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Only the part inside the viewport is reported, in screen coordinates; a row scrolled out
        // gives an empty rect.
        const QRect r = m_view->visualRect(index()) & m_view->viewport()->rect();
        return r.isEmpty() ? QRect() : QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QModelIndex i = index();
        const Qt::ItemFlags flags = i.flags();
        s.selectable = flags.testFlag(Qt::ItemIsSelectable);
        s.multiSelectable = s.selectable && m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        s.selected = m_view->selectionModel() && m_view->selectionModel()->isSelected(i);
        s.focusable = true;
        s.focused = m_view->hasFocus() && m_view->currentIndex() == i;
        s.disabled = !flags.testFlag(Qt::ItemIsEnabled);
        if (!m_view->viewport()->rect().intersects(m_view->visualRect(i))) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

private:
    // Dereferences the view and model unchecked, so callers test isValid() first.
    QModelIndex index() const { return m_view->model()->index(m_row, 0, m_view->rootIndex()); }

    QPointer<RowListView> m_view;
    int m_row;
};

} // namespace

RowListAccessible::RowListAccessible(RowListView *view) : QAccessibleWidget(view, QAccessible::List) {}

RowListAccessible::~RowListAccessible()
{
    // The row interfaces are registered with QAccessible and would stay there after the list is
    // gone.
    clearRows();
}

QAccessibleInterface *RowListAccessible::factory(const QString &className, QObject *object)
{
    // Qt tries factories with the class name of each level of an object's meta-object chain, so a
    // subclass of the view matches when its base is reached. Returning null lets Qt go on looking.
    if (className == QLatin1String(RowListView::staticMetaObject.className()) && object && object->isWidgetType())
        if (auto *view = qobject_cast<RowListView *>(object))
            return new RowListAccessible(view);
    return nullptr;
}

RowListView *RowListAccessible::view() const
{
    return static_cast<RowListView *>(widget());
}

int RowListAccessible::childCount() const
{
    RowListView *v = view();
    return v && v->model() ? v->model()->rowCount(v->rootIndex()) : 0;
}

QAccessibleInterface *RowListAccessible::child(int index) const
{
    // Without a view or model childCount() is 0, so this also guards the use of view() below.
    if (index < 0 || index >= childCount())
        return nullptr;
    const auto it = m_rows.constFind(index);
    if (it != m_rows.constEnd())
        return QAccessible::accessibleInterface(*it);
    auto *row = new RowAccessible(view(), index);
    // Registering hands the interface to QAccessible, which deletes it by id; the hash never owns
    // it.
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int RowListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    // Searches the ids handed out so far, so an interface child() did not make gives -1.
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface *>(child));
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        if (*it == id)
            return it.key();
    return -1;
}

QAccessibleInterface *RowListAccessible::childAt(int x, int y) const
{
    RowListView *v = view();
    if (!v)
        return nullptr;
    // Assistive technology asks in screen coordinates, while indexAt() takes viewport ones.
    const QModelIndex index = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *RowListAccessible::focusChild() const
{
    RowListView *v = view();
    if (!v || !v->hasFocus() || !v->currentIndex().isValid())
        return nullptr;
    return child(v->currentIndex().row());
}

void RowListAccessible::clearRows()
{
    // The ids must be used before the hash is emptied, as nothing else here remembers them.
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
    m_rows.clear();
}

} // namespace qb
