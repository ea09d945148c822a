#pragma once

#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

namespace qb {

// The pieces the palettes over the main window share: the card with its
// border and shadow, the key hints of their footers, and the key cap and
// selection of their rows.
namespace PaletteLook {

// The size of the move and label palettes: their rows, the list of rows
// and the card.
constexpr int rowHeight = 34;
constexpr int listHeight = 320;
constexpr int cardWidth = 520;

// The palette's panel: the card colour in a rounded rectangle with a border.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// A key cap and its meaning ("↑↓" "to move").
QWidget *keyHint(const QString &cap, const QString &text, QWidget *parent);
// A row's selection ground.
void paintSelection(QPainter &p, const QRectF &row, const QWidget *on);
// A small key cap at the right end of a row; gives its left edge.
qreal paintKeyCap(QPainter &p, const QString &cap, qreal right, qreal centreY, const QWidget *on);
// Colours the labels and key caps that carry a "tint" ("secondary", "tertiary").
void restyle(QWidget *root);

} // namespace PaletteLook

} // namespace qb
