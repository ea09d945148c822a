/*
 * Paints shapes into images and turns them into soft shadows, entirely on the CPU. shadowOf takes
 * a shape's alpha, fills it with one colour and has gaussianBlur soften it in place. capsuleShadow
 * runs that chain on a narrow capsule, keeps the result in a small cache per thread and lets
 * widenedAtMiddle stretch it to the width asked for. Card sizes, margins and offsets are in
 * points, while images and the spreads handed to gaussianBlur are in pixels, with dpr converting
 * between the two.
 */
#include "ui/kit/KitDrawing.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qb {

namespace {

// Weights of a Gaussian out to three spreads on each side, divided by their sum so that a blur
// neither brightens nor darkens. A sigma of 2 gives radius 6 and 13 weights. Sigma must be above
// zero, which the early return in gaussianBlur ensures.
std::vector<float> kernel(qreal sigma)
{
    const int radius = int(std::ceil(sigma * 3));
    std::vector<float> k(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        k[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += k[size_t(i + radius)];
    }
    for (auto &v : k)
        v /= sum;
    return k;
}

} // namespace

void gaussianBlur(QImage &image, qreal sigma)
{
    if (sigma < 0.3 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    const auto k = kernel(sigma);
    const int radius = int(k.size() / 2);
    // Four floats a pixel, in the order alpha, red, green, blue. Keeping fractions between the
    // passes means values are rounded only once, after the second.
    std::vector<float> buffer(size_t(w) * size_t(h) * 4);
    // Horizontal pass into the buffer.
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int xi = x + i;
                // Outside pixels count as transparent and the remaining weights are not scaled up,
                // so a shape touching the edge fades there. Callers leave a margin around the
                // shape where that matters.
                if (xi < 0 || xi >= w)
                    continue;
                const QRgb p = row[xi];
                const float f = k[size_t(i + radius)];
                a += f * qAlpha(p), r += f * qRed(p), g += f * qGreen(p), b += f * qBlue(p);
            }
            float *o = &buffer[(size_t(y) * size_t(w) + size_t(x)) * 4];
            o[0] = a, o[1] = r, o[2] = g, o[3] = b;
        }
    }
    // Vertical pass back into the image.
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                const int yi = y + i;
                if (yi < 0 || yi >= h)
                    continue;
                const float *p = &buffer[(size_t(yi) * size_t(w) + size_t(x)) * 4];
                const float f = k[size_t(i + radius)];
                a += f * p[0], r += f * p[1], g += f * p[2], b += f * p[3];
            }
            auto clampByte = [](float v) { return int(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            const int ca = clampByte(a);
            // In premultiplied form no colour may exceed its alpha. The channels are rounded
            // separately, so each is capped at the rounded alpha.
            row[x] = qRgba(std::min(clampByte(r), ca), std::min(clampByte(g), ca), std::min(clampByte(b), ca), ca);
        }
    }
}

QImage shadowOf(const QImage &shape, qreal blur, const QColor &color)
{
    QImage out(shape.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // At the shape's pixel ratio, so that the shape lands pixel for pixel
    // (drawn on a plain image, a doubled one took a quarter of it).
    out.setDevicePixelRatio(shape.devicePixelRatio());
    QPainter p(&out);
    p.drawImage(0, 0, shape);
    // SourceIn keeps the shape's alpha, multiplied by that of the colour, and drops the shape's
    // own colours. A half-transparent colour over an opaque shape thus gives a half-transparent
    // shadow.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    gaussianBlur(out, blur / 2);
    out.setDevicePixelRatio(shape.devicePixelRatio());
    return out;
}

QImage widenedAtMiddle(const QImage &image, int width)
{
    if (image.isNull() || width <= image.width())
        return image;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(width, source.height(), QImage::Format_ARGB32_Premultiplied);
    // Splits each row into a left part, one middle pixel and a right part. Widening 5 pixels to 9
    // gives middle 2 and right 2: columns 0 and 1 are copied, column 2 fills 2 to 6, and the last
    // two land at 7 and 8.
    const int middle = source.width() / 2;
    const int right = source.width() - middle - 1;
    for (int y = 0; y < source.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        std::copy(from, from + middle, to);
        std::fill(to + middle, to + width - right, from[middle]);
        std::copy(from + middle + 1, from + source.width(), to + width - right);
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QImage capsuleShadow(const QSizeF &card, qreal margin, QPointF at, qreal blur, const QColor &color, qreal dpr)
{
    const auto blurred = [&](const QSizeF &shapeSize) {
        const QSizeF area = shapeSize + QSizeF(2 * margin, 2 * margin);
        QImage shape((area * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter sp(&shape);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.scale(dpr, dpr);
        sp.fillPath(capsulePath(QRectF(at, shapeSize)), Qt::black);
        sp.end();
        shape.setDevicePixelRatio(dpr);
        // The shape is in pixels here, so the blur is scaled from points as well.
        return shadowOf(shape, blur * dpr, color);
    };
    // The blur reaches three spreads (blur / 2 each) and a pixel to each
    // side: beyond the round ends by that much, every column is the same.
    const qreal reach = 1.5 * blur + 2 / dpr;
    // Both round ends together take one card height; the straight part left between them is twice
    // the reach plus one point. With height 40, blur 8 and dpr 2 the reach is 13 and the least
    // width 67.
    const QSizeF least(card.height() + 2 * reach + 1, card.height());
    if (card.width() <= least.width())
        return blurred(card);
    struct Kept {
        QSizeF least;
        QPointF at;
        qreal margin = 0, blur = 0, dpr = 0;
        QRgb color = 0;
        QImage image;
    };
    // A few heights: a toast leaving and the one entering differ in height
    // when one has an action, and both are drawn in every frame of the swap.
    thread_local std::array<Kept, 4> kept;
    auto it = std::find_if(kept.begin(), kept.end(), [&](const Kept &k) {
        // A null image marks a slot not filled yet. The card's width is not compared, so capsules
        // of one height share an entry whatever their width.
        return !k.image.isNull() && k.least == least && k.margin == margin && k.at == at && k.blur == blur && k.dpr == dpr
            && k.color == color.rgba();
    });
    if (it == kept.end()) {
        it = kept.end() - 1;
        *it = Kept{least, at, margin, blur, dpr, color.rgba(), blurred(least)};
    }
    // The latest first: the one used longest ago goes when a new height comes.
    std::rotate(kept.begin(), it, it + 1);
    // The width is rounded in the same way as in blurred, so a widened shadow has as many pixels
    // across as one made directly.
    return widenedAtMiddle(kept.front().image, ((card + QSizeF(2 * margin, 2 * margin)) * dpr).toSize().width());
}

QPainterPath capsulePath(const QRectF &rect)
{
    // Half the shorter side, so a rectangle taller than it is wide gets its round ends at top and
    // bottom.
    return roundedPath(rect, std::min(rect.width(), rect.height()) / 2);
}

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace qb
