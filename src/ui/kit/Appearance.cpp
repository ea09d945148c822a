#include "ui/kit/Appearance.h"

#include <QPalette>
#include <QWidget>

namespace qb {

ColorScheme schemeOf(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme schemeOf(const QWidget *widget)
{
    if (!widget)
        return ColorScheme::light;
    return schemeOf(widget->palette());
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

} // namespace qb
