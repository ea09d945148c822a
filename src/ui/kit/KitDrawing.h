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

// The shadow of a capsule of `card` points drawn at `at` in an area
// `2 * margin` points wider and taller, as shadowOf gives it, for `dpr`.
// The blur is the costly part: it is made once for a capsule as high and of
// the least width whose middle column stands for any wider one, and a wider
// capsule's is that one widened by repeating its middle column.
QImage capsuleShadow(const QSizeF &card, qreal margin, QPointF at, qreal blur, const QColor &color, qreal dpr);

// `image` widened to `width` pixels by repeating its middle column.
QImage widenedAtMiddle(const QImage &image, int width);

// A capsule: a rounded rectangle whose corner radius is half its height.
QPainterPath capsulePath(const QRectF &rect);
QPainterPath roundedPath(const QRectF &rect, qreal radius);

// The control sizes of the interface.
enum class ControlSize { mini, small, regular, large, extraLarge };

} // namespace qb
