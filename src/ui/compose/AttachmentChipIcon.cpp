/*
 * Picks the picture for an outgoing attachment's chip and fits it to a square: the preview image
 * when it has something visible in it, otherwise the document mark in the ink colour.
 */
#include "ui/compose/AttachmentChipIcon.h"

#include "ui/compose/OutgoingAttachmentPreviews.h"
#include "ui/kit/IconSet.h"

namespace qb {

namespace {

bool isBlank(const QImage &image)
{
    if (image.isNull())
        return true;
    // The scan below reads pixels as QRgb, which needs this 32-bit layout.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return false;
    }
    return true;
}

} // namespace

QPixmap attachmentChipIcon(const OutgoingAttachment &attachment, double side, const QColor &ink, qreal devicePixelRatio)
{
    const QImage made = OutgoingAttachmentPreviews::icon(attachment, side);
    if (isBlank(made))
        return IconSet::pixmap(HugeIcon::document, QSizeF(side, side), ink, devicePixelRatio);
    // Fills the square, cut to it.
    const int pixels = int(side * devicePixelRatio);
    // At side 20 and ratio 2, a 400 by 200 image becomes 80 by 40, and the copy takes 40 by 40
    // from x = 20.
    const QImage filled = made.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap icon = QPixmap::fromImage(
        filled.copy((filled.width() - pixels) / 2, (filled.height() - pixels) / 2, pixels, pixels));
    icon.setDevicePixelRatio(devicePixelRatio);
    return icon;
}

} // namespace qb
