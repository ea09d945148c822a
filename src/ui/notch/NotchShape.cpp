/*
 * Builds the painter paths for the panel outline and for rounded boxes and capsules. Radii are
 * limited by the rectangle's size before a curve is drawn. An outline without the flared top is
 * handed on to continuousRoundedRect.
 */
#include "ui/notch/NotchShape.h"

#include <QPainterPath>
#include <algorithm>

namespace qb {

QPainterPath NotchShape::path(const QRectF &r) const
{
    if (!flaredTop)
        return continuousRoundedRect(r, bottomRadius);
    const double w = r.width();
    const double h = r.height();
    const double t = std::clamp(topRadius, 0.0, std::max(0.0, h / 2));
    const double innerHalf = (w - 2 * t) / 2;
    // The height left by the top curve bounds the bottom one. For 200 by 16 with radii 6 and 20, t
    // is 6, innerHalf 94 and b is 10, so the straight side between the curves shrinks to nothing.
    const double b = std::max(0.0, std::min({bottomRadius, innerHalf, h - t}));
    const double L = r.left() + t;
    const double R = r.right() - t;
    const double top = r.top();
    const double bottom = r.bottom();
    QPainterPath p;
    p.moveTo(r.left(), top);
    p.quadTo(QPointF(L, top), QPointF(L, top + t));
    p.lineTo(L, bottom - b);
    p.quadTo(QPointF(L, bottom), QPointF(L + b, bottom));
    p.lineTo(R - b, bottom);
    p.quadTo(QPointF(R, bottom), QPointF(R, bottom - b));
    p.lineTo(R, top + t);
    p.quadTo(QPointF(R, top), QPointF(r.right(), top));
    p.closeSubpath();
    return p;
}

QPainterPath continuousRoundedRect(const QRectF &r, double radius)
{
    QPainterPath p;
    const double limit = std::min(r.width(), r.height()) / 2;
    const double rad = std::clamp(radius, 0.0, limit);
    if (rad <= 0) {
        p.addRect(r);
        return p;
    }
    // The curve starts further along each edge than a circle's would (up to
    // 1.28 r when there is room) and bends harder near the corner.
    const double reach = std::min(rad * 1.28, limit);
    // Distance of the control points from the corner. With radius 10 in a 200 by 32 box, reach is
    // 12.8 and c is 5.76; with radius 16, reach stops at 16, half the height, where the curves of
    // one side meet.
    const double c = reach * 0.45;
    const double l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    p.moveTo(l + reach, t);
    p.lineTo(rt - reach, t);
    p.cubicTo(QPointF(rt - c, t), QPointF(rt, t + c), QPointF(rt, t + reach));
    p.lineTo(rt, b - reach);
    p.cubicTo(QPointF(rt, b - c), QPointF(rt - c, b), QPointF(rt - reach, b));
    p.lineTo(l + reach, b);
    p.cubicTo(QPointF(l + c, b), QPointF(l, b - c), QPointF(l, b - reach));
    p.lineTo(l, t + reach);
    p.cubicTo(QPointF(l, t + c), QPointF(l + c, t), QPointF(l + reach, t));
    p.closeSubpath();
    return p;
}

QPainterPath continuousCapsule(const QRectF &r)
{
    QPainterPath p;
    const double rad = std::min(r.width(), r.height()) / 2;
    p.addRoundedRect(r, rad, rad);
    return p;
}

} // namespace qb
