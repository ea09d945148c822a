/*
 * Turns picture bytes held in memory into data: addresses, scaled images or PNG bytes by way of
 * Qt's image readers. Callers check the size on one reader, and thumbnail() then decodes through a
 * fresh one, so the position of the first never matters. Failures pass up as empty results.
 */
#include "mail/text/PictureData.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

namespace qb::PictureData {

namespace {

// A type name the database doesn't know gives an invalid type, which conforms to nothing.
bool conformsTo(const QMimeType &type, const char *name)
{
    return type.isValid() && type.inherits(QString::fromLatin1(name));
}

// A reader over bytes, with the buffer it reads from.
struct Reader {
    // Declared before the reader so that it is destroyed after it; the reader holds a pointer to
    // this buffer.
    QBuffer buffer;
    QImageReader reader;
    explicit Reader(const QByteArray &data)
    {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
};

// Reads image `index` at most `maxPixelSize` on its longer side, turned the
// way its orientation says.
std::optional<QImage> thumbnail(const QByteArray &data, int index, int maxPixelSize)
{
    Reader source(data);
    QImageReader &reader = source.reader;
    reader.setAutoTransform(true);
    // A new reader already stands at image 0, and formats with a single image may not support
    // jumping.
    if (index > 0 && !reader.jumpToImage(index))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Measured after the orientation is applied. Smaller images are left alone, never enlarged.
    const int longer = std::max(image.width(), image.height());
    if (longer > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

std::optional<QByteArray> encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QString> pictureDataURL(const QByteArray &data, const QString &mimeType)
{
    Reader source(data);
    QImageReader &reader = source.reader;
    if (!reader.canRead())
        return std::nullopt;
    const int width = std::max(0, reader.size().width());

    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // The stated type decides here, not the bytes; the address carries the database's own name for
    // it.
    if (width <= kMaxWidth
        && (conformsTo(type, "image/png") || conformsTo(type, "image/jpeg") || conformsTo(type, "image/gif")))
        return QLatin1String("data:") + type.name() + QLatin1String(";base64,") + QString::fromLatin1(data.toBase64());

    // A JPEG of 3000 by 1500 gets the limit 2000 and comes out at 2000 by 1000.
    const auto image = thumbnail(data, 0, std::clamp(width, 1, kMaxWidth));
    if (!image)
        return std::nullopt;
    const bool png = conformsTo(type, "image/png");
    const auto bytes = encoded(*image, png ? "png" : "jpeg", 85);
    if (!bytes)
        return std::nullopt;
    return QLatin1String(png ? "data:image/png;base64," : "data:image/jpeg;base64,") + QString::fromLatin1(bytes->toBase64());
}

std::optional<QImage> largestFrameThumbnail(const QByteArray &data, int maxPixelSize)
{
    Reader source(data);
    QImageReader &reader = source.reader;
    if (!reader.canRead())
        return std::nullopt;
    // Some formats report 0 images when they can't count them; that is treated as one.
    const int count = std::max(1, reader.imageCount());
    int best = -1;
    int bestWidth = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const int width = reader.size().width();
        // The first of equally wide images wins. Widths 16, 48 and 32 choose index 1, and a limit
        // of 64 then becomes 48.
        if (width > bestWidth) {
            best = i;
            bestWidth = width;
        }
    }
    if (best < 0)
        return std::nullopt;
    return thumbnail(data, best, std::min(maxPixelSize, bestWidth));
}

std::optional<QByteArray> largestFramePNG(const QByteArray &data, int maxPixelSize)
{
    const auto image = largestFrameThumbnail(data, maxPixelSize);
    if (!image)
        return std::nullopt;
    // Quality -1 leaves the setting to Qt's default.
    return encoded(*image, "png", -1);
}

} // namespace qb::PictureData
