#pragma once

#include <QImage>
#include <QString>

namespace qb {

// A QR code of `text` (medium error correction) as a black-on-white image,
// `scale` pixels per module with a four-module quiet zone; a null image
// when the text does not fit a code.
QImage qrCodeImage(const QString &text, int scale = 8);

} // namespace qb
