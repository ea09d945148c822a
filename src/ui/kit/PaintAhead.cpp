#include "ui/kit/PaintAhead.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

namespace qb {

void paintAhead(QWidget *window)
{
    if (!window || window->isVisible() || window->size().isEmpty())
        return;
    // Every widget paints its whole rectangle as on screen; the target's
    // edge clips the pixels away, which no one looks at. The target's
    // format is the window's backing store's, so the glyphs are made in
    // the form the screen's paint takes them.
    const bool opaque = !window->testAttribute(Qt::WA_TranslucentBackground);
    QImage target(8, 8, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(window->devicePixelRatioF());
    target.fill(Qt::transparent);
    window->render(&target, QPoint(), QRegion(window->rect()));
}

} // namespace qb
