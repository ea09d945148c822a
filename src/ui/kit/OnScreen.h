#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace qb {

// Where a popup of `size` goes under `anchor` (global coordinates), `gap`
// points below it, kept inside `available`: above the anchor when there is
// no room below, and moved in from the sides.
QPoint placedBelow(const QRect &anchor, QSize size, const QRect &available, int gap = 4);

// The same for a popup shown under a widget, on that widget's screen.
QPoint placedBelow(const QWidget *anchor, QSize size, int gap = 4);

} // namespace qb
