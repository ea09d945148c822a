/*
 * Picks one screen from a list and derives a 200-wide strip at its top centre, whether or not the
 * screen has a top inset.
 */
#include "notch/NotchGeometry.h"

namespace qb {

NotchGeometry::NotchGeometry(const NotchScreen &screen) : screenFrame(screen.frame)
{
    if (screen.topInset > 0) {
        hasNotch = true;
        notchRect = QRectF(screen.frame.center().x() - 100, screen.frame.top(), 200, screen.topInset);
        return;
    }
    // Space reserved at the top edge sets the height: tops of 0 and 30 give 30, equal tops fall
    // back to 24.
    const double bar = screen.availableFrame.top() - screen.frame.top();
    const double height = bar > 0 ? bar : 24;
    notchRect = QRectF(screen.frame.center().x() - 100, screen.frame.top(), 200, height);
}

std::optional<NotchGeometry> NotchGeometry::current(const QList<NotchScreen> &screens, QPointF pointer)
{
    if (screens.isEmpty())
        return std::nullopt;
    for (const NotchScreen &s : screens)
        if (s.frame.contains(pointer))
            return NotchGeometry(s);
    // With the pointer on no listed screen, one with a top inset wins over list order.
    for (const NotchScreen &s : screens)
        if (s.topInset > 0)
            return NotchGeometry(s);
    return NotchGeometry(screens.first());
}

bool NotchGeometry::columnContains(QPointF p) const
{
    // y grows downwards here: from the screen's top to the notch's bottom.
    return p.x() >= notchRect.left() && p.x() <= notchRect.right() && p.y() >= screenFrame.top()
        && p.y() <= notchRect.bottom();
}

} // namespace qb
