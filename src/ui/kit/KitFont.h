#pragma once

#include <QFont>

namespace qb {

// The interface font at a size given in points of the design, where one
// point is one device-independent pixel. `scaled` multiplies the size by the
// app text scale, as every text the kit draws does.
QFont kitFont(qreal points, QFont::Weight weight = QFont::Normal, bool scaled = true);

// Gives `font` the size of `points` of the design as kitFont does (one
// point a device-independent pixel), with no text scale of its own: for
// callers that scale the size themselves.
void setKitPointSize(QFont &font, qreal points);

// The size in device-independent pixels of a font made by kitFont.
qreal kitFontPixels(const QFont &font);

// `points` times the app text scale.
qreal scaled(qreal points);

} // namespace qb
