#pragma once

#include "platform/appearance/DesktopAppearance.h"

#include <QColor>
#include <QPalette>
#include <QRgb>
#include <functional>

class QWidget;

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

// The appearance a widget's surroundings give it: its parent's, or the
// application's for a window. A widget that paints its own ground reads its
// colour from here, never from its own palette, which holds the ground it
// painted last and would keep it in that appearance forever.
ColorScheme schemeAround(const QWidget *widget);

// Fills `role` of the widget's palette with `color` in the appearance around
// it, now and whenever that appearance changes (a switch to dark while the
// window is open, or the widget moving to another parent).
void setGround(QWidget *widget, const DynamicColor &color, QPalette::ColorRole role = QPalette::Window);

// Calls `redo` once after each change of the appearance the widget is drawn
// in: for views that bake colours into style sheets or into the palettes of
// widgets they made.
void followScheme(QWidget *widget, std::function<void()> redo);

// Sets the text colour of a label (or any widget drawn with a style sheet's
// "color") to `color` in its appearance, now and after each change of it.
void setInk(QWidget *widget, const DynamicColor &color);

// A grey that is `dark` in dark appearance and `light` otherwise.
constexpr DynamicColor dynamicGrey(int dark, int light)
{
    return DynamicColor{qRgb(dark, dark, dark), qRgb(light, light, light)};
}

// `color` at `opacity` times its own alpha.
QColor withOpacity(QColor color, qreal opacity);

} // namespace qb
