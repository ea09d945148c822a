/*
 * Works out the colours of a badge from a single tint and paints its background and border. The
 * text colour is mixed towards white or black in the Oklab space, where equal steps look about
 * equally large, while fill and border are the tint with less alpha. A mix runs from sRGB to
 * linear light to Oklab and back again. Background and border are separate calls, so that a caller
 * can draw between them; both save and restore the painter.
 */
#include "ui/kit/BadgeLook.h"

#include "ui/kit/KitFont.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>

namespace qb {

namespace {

using Lab = std::array<double, 3>;

// Undoes the sRGB transfer curve, which is a straight line near black and a power curve above it.
// The matrices in oklab() hold for linear light only.
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double toGamma(double c)
{
    // A mix can land slightly outside what sRGB can show. Clamping keeps such values in range and
    // keeps a negative one away from the power below.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

Lab oklab(const QColor &colour)
{
    const QColor c = colour.toRgb();
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    // Linear RGB becomes three cone-like responses, whose cube roots the second matrix turns into
    // lightness and two colour axes.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Lab &lab, double alpha)
{
    // Runs oklab() backwards: the inverse of its second matrix, then cubes in place of cube roots,
    // then the inverse of its first. The constants of both functions belong together and must
    // change together.
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    return QColor::fromRgbF(float(toGamma(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
                            float(toGamma(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
                            float(toGamma(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)), float(alpha));
}

QPainterPath roundedShape(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

QColor mixPerceptual(const QColor &from, const QColor &to, double fraction)
{
    const Lab a = oklab(from), b = oklab(to);
    Lab mixed;
    for (int i = 0; i < 3; ++i)
        mixed[i] = a[i] + (b[i] - a[i]) * fraction;
    // Alpha is no part of Oklab and is blended on its own in a straight line. A fraction of 0
    // gives the first colour and 1 the second, apart from rounding.
    return fromOklab(mixed, from.alphaF() + (to.alphaF() - from.alphaF()) * fraction);
}

QFont BadgeLook::font(double textScale) const
{
    return kitFont(size * textScale, QFont::Medium, false);
}

QColor BadgeLook::foreground() const
{
    // Lightens on dark ground and darkens on light. A tint of Oklab lightness 0.6 goes to 0.6 +
    // 0.4 * 0.25 = 0.7 in dark and to 0.6 - 0.6 * 0.3 = 0.42 in light.
    return scheme == ColorScheme::dark ? mixPerceptual(tint, Qt::white, 0.25) : mixPerceptual(tint, Qt::black, 0.3);
}

QColor BadgeLook::fill() const
{
    // The tint's own alpha counts too: a half-transparent tint fills at 0.11 in dark.
    return withOpacity(tint, scheme == ColorScheme::dark ? 0.22 : 0.13);
}

QColor BadgeLook::border() const
{
    return withOpacity(tint, scheme == ColorScheme::dark ? 0.55 : 0.6);
}

QSizeF BadgeLook::badgeSize(QSizeF content) const
{
    const QMarginsF p = padding();
    return {content.width() + p.left() + p.right(), content.height() + p.top() + p.bottom()};
}

QRectF BadgeLook::contentRect(const QRectF &badge) const
{
    // The reverse of badgeSize(): both use the same padding, so a badge of that size leaves
    // exactly the content's room.
    return badge.marginsRemoved(padding());
}

void BadgeLook::paintBackground(QPainter &painter, const QRectF &badge) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedShape(badge, radius());
    painter.fillPath(shape, fill());
    if (hasGloss()) {
        QLinearGradient gloss(badge.topLeft(), badge.bottomLeft());
        // White at 0.45 opacity, which rounds to an alpha of 115, fades to nothing at the bottom.
        // It goes over the fill in the same shape, so the corners match.
        gloss.setColorAt(0, QColor(255, 255, 255, int(std::lround(0.45 * 255))));
        gloss.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillPath(shape, gloss);
    }
    painter.restore();
}

void BadgeLook::paintBorder(QPainter &painter, const QRectF &badge) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the path moves in by half the line width to keep the
    // line inside the badge. The radius shrinks by the same amount, which leaves the outer edge on
    // the background's curve, and stops at 0 for small radii.
    const qreal half = lineWidth / 2;
    painter.setPen(QPen(border(), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedShape(badge.adjusted(half, half, -half, -half), std::max<qreal>(0, radius() - half)));
    painter.restore();
}

} // namespace qb
