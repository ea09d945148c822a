#pragma once

#include <QHash>
#include <QRectF>
#include <QStyledItemDelegate>

namespace qb {

// Paints the sidebar's rows from the model's roles: section headings,
// mailbox, folder, label and account rows with icon, name, count and
// fold chevron, in the frame's colours.
class SidebarDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 32;
    static constexpr int headingHeight = 28;
    static constexpr int headingGap = 12;
    static constexpr int sidePadding = 8;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where a row's fold chevron takes clicks, in the row's coordinates.
    static QRectF chevronRect(const QRect &row, const QModelIndex &index);

    // The row under a drop, for its insertion line; none when empty.
    QString dropKey;
    // The row pressed at the moment.
    QString pressedKey;
    // Where each failed account's alert was last drawn, by row key, in the
    // view's coordinates: a click there tries again, a pause shows why.
    mutable QHash<QString, QRectF> alertBoxes;
};

} // namespace qb
