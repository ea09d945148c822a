/*
 * Encodes text with libqrencode and paints each dark module as a square of black pixels on a white
 * image.
 */
#include "sync/QRCodeImage.h"

#include <qrencode.h>
#include <memory>

namespace qb {

QImage qrCodeImage(const QString &text, int scale)
{
    const QByteArray utf8 = text.toUtf8();
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                         &QRcode_free);
    if (!code || scale < 1)
        return {};
    constexpr int quiet = 4;
    // The margin counts on both sides: a 21-module code at scale 8 gives (21 + 8) * 8 = 232 pixels
    // a side, with the first module starting at pixel 32.
    const int modules = code->width + 2 * quiet;
    QImage image(modules * scale, modules * scale, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Only the lowest bit tells dark from light.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy) {
                uchar *line = image.scanLine((y + quiet) * scale + dy);
                std::fill(line + (x + quiet) * scale, line + (x + quiet + 1) * scale, uchar(0));
            }
        }
    }
    return image;
}

} // namespace qb
