#pragma once

#include <QLayout>
#include <QList>

namespace qb {

// A row whose first item takes its whole width before the others take
// theirs: when the row is short, the others give way first (each down to
// its minimum), and only then the first. Left to right, centred
// vertically; room left over stays empty at the end. A sender's name beside
// their address pill reads whole while the address shortens.
class PriorityRow : public QLayout {
public:
    explicit PriorityRow(int spacing, QWidget *parent = nullptr);
    ~PriorityRow() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect &rect) override;

    // The widths the items get in a row this wide (for tests and layout).
    QList<int> widthsFor(int width) const;

private:
    QList<QLayoutItem *> visibleItems() const;
    QList<QLayoutItem *> m_items;
};

} // namespace qb
