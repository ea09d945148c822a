/*
 * Converts between design sizes in pixels and the typographic points QFont takes, using the
 * primary screen's logical DPI in both directions.
 */
#include "ui/kit/KitFont.h"

#include "ui/kit/AppTextSize.h"

#include <QGuiApplication>
#include <QScreen>

namespace qb {

namespace {

qreal logicalDpi()
{
    if (auto *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    // Used when there is no primary screen.
    return 96.0;
}

} // namespace

qreal scaled(qreal points)
{
    return points * AppTextSize::current().scale();
}

QFont kitFont(qreal points, QFont::Weight weight, bool scale)
{
    QFont font = QGuiApplication::font();
    const qreal pixels = scale ? scaled(points) : points;
    // At 96 DPI, 16 pixels become 12 points.
    font.setPointSizeF(pixels * 72.0 / logicalDpi());
    font.setWeight(weight);
    return font;
}

void setKitPointSize(QFont &font, qreal points)
{
    font.setPointSizeF(points * 72.0 / logicalDpi());
}

qreal kitFontPixels(const QFont &font)
{
    return font.pointSizeF() * logicalDpi() / 72.0;
}

} // namespace qb
