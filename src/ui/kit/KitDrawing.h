#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace qb {

// A Gaussian blur of `image` (premultiplied ARGB or alpha-only) with the
// given spread in pixels, in place; a spread below 0.3 leaves it as it is.
void gaussianBlur(QImage &image, qreal sigma);

// The shadow of everything drawn in `shape`: its alpha, blurred by a
// drawing blur of `blur` pixels (spread blur / 2) and filled with `color`.
QImage shadowOf(const QImage &shape, qreal blur, const QColor &color);

// A capsule: a rounded rectangle whose corner radius is half its height.
QPainterPath capsulePath(const QRectF &rect);
QPainterPath roundedPath(const QRectF &rect, qreal radius);

// The control sizes of the interface.
enum class ControlSize { mini, small, regular, large, extraLarge };

} // namespace qb
