/*
 * Places a popup beside its anchor: the widget version works out the global rectangle and the
 * screen's free area, and the rectangle version does the arithmetic.
 */
#include "ui/kit/OnScreen.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace qb {

QPoint placedBelow(const QRect &anchor, QSize size, const QRect &available, int gap)
{
    int y = anchor.bottom() + 1 + gap;
    if (y + size.height() > available.bottom() + 1) {
        const int above = anchor.top() - gap - size.height();
        // Above when it fits there, else wherever shows the most of it.
        y = above >= available.top() ? above : std::max(available.top(), available.bottom() + 1 - size.height());
    }
    // The left edge is applied last, so a popup wider than the area keeps its left side in view.
    int x = anchor.left();
    x = std::min(x, available.right() + 1 - size.width());
    x = std::max(x, available.left());
    return {x, y};
}

QPoint placedBelow(const QWidget *anchor, QSize size, int gap)
{
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    return placedBelow(global, size, screen ? screen->availableGeometry() : QRect(global.topLeft(), size), gap);
}

} // namespace qb
