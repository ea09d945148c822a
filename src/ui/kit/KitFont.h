#pragma once

#include <QFont>

namespace qb {

// The interface font at a size given in points of the design, where one
// point is one device-independent pixel. `scaled` multiplies the size by the
// app text scale, as every text the kit draws does.
QFont kitFont(qreal points, QFont::Weight weight = QFont::Normal, bool scaled = true);

// The size in device-independent pixels of a font made by kitFont.
qreal kitFontPixels(const QFont &font);

// `points` times the app text scale.
qreal scaled(qreal points);

} // namespace qb
