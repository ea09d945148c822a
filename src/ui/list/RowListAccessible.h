#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace qb {

class RowListView;

// What assistive technology sees of a row view: a list whose children are
// its rows, each named by the model's accessible text (or its display
// text), with its place, selection and focus. Row interfaces are made when
// asked for and let go of whenever the rows change.
class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(RowListView *view);
    ~RowListAccessible() override;

    // Made for every row view; installed once.
    static QAccessibleInterface *factory(const QString &className, QObject *object);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    // Lets go of the row interfaces: rows came, went or moved.
    void clearRows();

    RowListView *view() const;

private:
    mutable QHash<int, QAccessible::Id> m_rows;
};

} // namespace qb
