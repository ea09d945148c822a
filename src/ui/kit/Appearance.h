#pragma once

#include "platform/appearance/DesktopAppearance.h"

#include <QColor>
#include <QRgb>

class QWidget;
class QPalette;

namespace qb {

// The appearance a widget is drawn in. The appearance controller gives the
// application a light or a dark palette; a widget (or the window it sits in)
// may carry its own. Dark when the window ground of its palette is dark.
ColorScheme schemeOf(const QWidget *widget);
ColorScheme schemeOf(const QPalette &palette);

// A colour with one value for each appearance.
struct DynamicColor {
    QRgb dark = 0;
    QRgb light = 0;

    QColor resolve(ColorScheme scheme) const { return QColor::fromRgb(scheme == ColorScheme::dark ? dark : light); }
    QColor resolve(const QWidget *widget) const { return resolve(schemeOf(widget)); }
    bool operator==(const DynamicColor &) const = default;
};

// A grey that is `dark` in dark appearance and `light` otherwise.
constexpr DynamicColor dynamicGrey(int dark, int light)
{
    return DynamicColor{qRgb(dark, dark, dark), qRgb(light, light, light)};
}

// `color` at `opacity` times its own alpha.
QColor withOpacity(QColor color, qreal opacity);

} // namespace qb
