#pragma once

#include <QRectF>

class QPainterPath;

namespace qb {

// The panel's outline: the notch growing down out of the top edge. With a
// flared top the body is inset by `topRadius` each side and its top corners
// curve outward to the full width along the top edge; without, a rounded
// rectangle with continuous corners of `bottomRadius`.
struct NotchShape {
    double topRadius = 0;
    double bottomRadius = 0;
    bool flaredTop = false;

    QPainterPath path(const QRectF &rect) const;
    bool operator==(const NotchShape &) const = default;
};

// A rounded rectangle whose corners ease into the edges (a superellipse-like
// curve) rather than meeting them as circular arcs.
QPainterPath continuousRoundedRect(const QRectF &rect, double radius);
// A capsule with continuous ends.
QPainterPath continuousCapsule(const QRectF &rect);

} // namespace qb
