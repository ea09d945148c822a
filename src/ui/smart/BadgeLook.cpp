/*
 * Turns a tint, a size and a colour scheme into a chip's font, text colour, ground and border.
 * Mixing takes both colours from sRGB to linear light and on to Oklab, interpolates there and
 * returns by the inverse steps, so the two sets of matrix numbers must stay a matching pair. The
 * text colour comes from such a mix, while painting uses the tint itself at reduced opacity.
 */
#include "ui/smart/BadgeLook.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>
#include <cmath>

namespace qb {

namespace {

using Vec = std::array<double, 3>;

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Inverse of toLinear(). Negative input takes the straight branch, so pow() never gets a negative
// base and cannot return NaN.
double toGamma(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

Vec toOklab(const QColor &c)
{
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

// Cubing undoes the cube roots of toOklab(). A mixed colour may lie outside sRGB, hence the clamp
// on each channel.
QColor fromOklab(const Vec &lab, qreal alpha)
{
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    auto channel = [](double v) { return std::clamp(toGamma(v), 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s)),
                            float(channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s)),
                            float(channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s)), float(alpha));
}

} // namespace

// Fraction 0 gives `a` and 1 gives `b`; the alpha is interpolated on its own, outside the colour
// space.
QColor BadgeLook::mixed(const QColor &a, const QColor &b, qreal fraction)
{
    const Vec x = toOklab(a), y = toOklab(b);
    Vec out;
    for (int i = 0; i < 3; ++i)
        out[i] = x[i] + (y[i] - x[i]) * fraction;
    return fromOklab(out, a.alphaF() + (b.alphaF() - a.alphaF()) * fraction);
}

QFont BadgeLook::font() const { return kitFont(size, QFont::Medium); }

QColor BadgeLook::foreground() const
{
    return scheme == ColorScheme::dark ? mixed(tint, Qt::white, 0.25) : mixed(tint, Qt::black, 0.3);
}

void BadgeLook::paint(QPainter &p, const QRectF &rect) const
{
    const bool dark = scheme == ColorScheme::dark;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The radius never exceeds half the height: size 10 asks for 6, but a rectangle 10 high gets
    // 5.
    const QPainterPath shape = roundedPath(rect, std::min(cornerRadius(), rect.height() / 2));
    p.fillPath(shape, withOpacity(tint, dark ? 0.22 : 0.13));
    if (!dark) {
        QLinearGradient gloss(rect.topLeft(), rect.bottomLeft());
        gloss.setColorAt(0, withOpacity(Qt::white, 0.45));
        gloss.setColorAt(1, withOpacity(Qt::white, 0));
        p.fillPath(shape, gloss);
    }
    // A pen straddles its path, so the path moves in by half the line, 0.375, to keep the border
    // inside `rect`. The radius shrinks by the same amount to follow the ground's curve.
    const qreal half = lineWidth / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    p.setPen(QPen(withOpacity(tint, dark ? 0.55 : 0.6), lineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roundedPath(inner, std::min(cornerRadius() - half, inner.height() / 2)));
    p.restore();
}

} // namespace qb
