#pragma once

#include "ui/kit/Appearance.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace qb {

// `from` moved towards `to` by `fraction` (0...1) in the OKLab space, where
// equal steps look equal.
QColor mixPerceptual(const QColor &from, const QColor &to, double fraction);

// The one look of every chip of the application: a tinted rounded
// rectangle with a border, and in the light appearance a gloss on it.
// Padding, corner radius and border width stay put at every text scale;
// the font follows it.
struct BadgeLook {
    QColor tint;
    qreal size = 10;
    ColorScheme scheme = ColorScheme::light;

    // Medium weight at size × text scale.
    QFont font(double textScale) const;
    // Text and icons: the tint mixed with white (dark) or black (light).
    QColor foreground() const;
    QMarginsF padding() const { return {0.55 * size, 0.16 * size, 0.55 * size, 0.16 * size}; }
    qreal radius() const { return 0.6 * size; }
    static constexpr qreal lineWidth = 0.75;
    QColor fill() const;
    bool hasGloss() const { return scheme != ColorScheme::dark; }
    QColor border() const;

    // The badge around content of `content` size: its ideal size.
    QSizeF badgeSize(QSizeF content) const;
    // Where the content goes in a badge drawn in `badge`.
    QRectF contentRect(const QRectF &badge) const;
    // The fill and gloss, drawn before the content.
    void paintBackground(QPainter &painter, const QRectF &badge) const;
    // The border, drawn inside the edge over the content.
    void paintBorder(QPainter &painter, const QRectF &badge) const;
};

} // namespace qb
