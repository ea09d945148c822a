#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace qb {

// Pictures as data: addresses for the rich-text editors, and the largest
// image of an icon file for site icons. Every failure is no result.
namespace PictureData {

constexpr int kMaxWidth = 2000;

// A picture's bytes as a data: address. `mimeType` is the type the
// picture came with ("image/png" for a pasted one, the type its file name
// names for a dropped file). PNG, JPEG and GIF pictures at most 2000 pixels
// wide keep their bytes; anything else is drawn again at most 2000 pixels
// on its longer side and written as PNG (a PNG) or JPEG at quality 85.
std::optional<QString> pictureDataURL(const QByteArray &data, const QString &mimeType);
// The widest image of an image file, drawn at most `maxPixelSize` pixels.
std::optional<QImage> largestFrameThumbnail(const QByteArray &data, int maxPixelSize);
std::optional<QByteArray> largestFramePNG(const QByteArray &data, int maxPixelSize);

} // namespace PictureData

} // namespace qb
