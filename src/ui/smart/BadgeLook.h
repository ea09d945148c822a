#pragma once

#include "platform/appearance/DesktopAppearance.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QRectF>

class QPainter;

namespace qb {

// The one look of every small chip: a tinted, rounded ground with a thin
// border of the tint, text in a deeper (light) or paler (dark) tint, and a
// gloss in light appearance. Padding, radius and line width stay put when
// the text scale changes; the font follows it.
struct BadgeLook {
    QColor tint;
    qreal size = 10;
    ColorScheme scheme = ColorScheme::light;

    QFont font() const;
    // The colour of the text and of the icons inside.
    QColor foreground() const;
    QMarginsF padding() const { return {0.55 * size, 0.16 * size, 0.55 * size, 0.16 * size}; }
    qreal cornerRadius() const { return 0.6 * size; }
    static constexpr qreal lineWidth = 0.75;

    // The ground and border of a badge filling `rect`.
    void paint(QPainter &painter, const QRectF &rect) const;

    // `a` mixed toward `b` by `fraction`, in a perceptual colour space so
    // that the mix keeps its hue.
    static QColor mixed(const QColor &a, const QColor &b, qreal fraction);
};

} // namespace qb
