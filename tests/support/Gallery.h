#pragma once

#include <QString>

class QPalette;
class QWidget;

namespace qb::test {

// Where the pictures for people to look at go: <build>/gallery, or the
// folder named by QB_GALLERY_DIR.
QString galleryDir();

// Shows `widget` offscreen at its size (its size hint when it has none),
// lets it lay out and paint, and writes what it shows to
// <gallery>/<name>.png. Returns the file's path, empty when writing failed.
QString renderToGallery(QWidget *widget, const QString &name);

// The plain light or dark palette the gallery's pictures are drawn in.
QPalette galleryPalette(bool light);

} // namespace qb::test
