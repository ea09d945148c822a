/*
 * Feeds generated pictures to the code that turns picture bytes into data URLs and icon files into
 * thumbnails. The helpers encode single-colour images in memory, pack several into one icon file,
 * and decode a returned data URL so that its size can be measured. The tests then tell apart bytes
 * passed through unchanged, pictures drawn again at a limited size, and input that yields nothing.
 */
#include "mail/text/PictureData.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace qb;

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage solid(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

QImage decoded(const QString &dataURL)
{
    const qsizetype comma = dataURL.indexOf(',');
    return QImage::fromData(QByteArray::fromBase64(dataURL.mid(comma + 1).toLatin1()));
}

// An icon file holding PNG images of the given widths (square).
QByteArray icon(const QList<int> &widths)
{
    QByteArray header, images;
    const int count = int(widths.size());
    // The length is given because the literal contains NUL bytes, at which append would otherwise
    // stop.
    header.append("\0\0\1\0", 4);
    header.append(char(count & 0xFF)).append(char(count >> 8));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so at 54 for
    // three images. Each PNG then moves the offset on by its own size.
    qsizetype offset = 6 + 16 * count;
    for (const int w : widths) {
        const QByteArray png = encode(solid(w, w), "PNG");
        // A width of 256 is stored as 0 because it does not fit a byte. Size and offset are
        // little-endian with the top byte fixed at 0, so both must stay below 16 MiB.
        const char entry[16] = {char(w >= 256 ? 0 : w), char(w >= 256 ? 0 : w), 0, 0, 1, 0, 32, 0,
                                char(png.size() & 0xFF), char((png.size() >> 8) & 0xFF), char((png.size() >> 16) & 0xFF), 0,
                                char(offset & 0xFF), char((offset >> 8) & 0xFF), char((offset >> 16) & 0xFF), 0};
        header.append(entry, 16);
        images.append(png);
        offset += png.size();
    }
    return header + images;
}

} // namespace

TEST(PictureDataTest, SmallPNGJPEGAndGIFKeepTheirBytes)
{
    const QByteArray jpeg = encode(solid(1200, 10), "JPEG");
    EXPECT_EQ(PictureData::pictureDataURL(jpeg, "image/jpeg"),
              QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64()));
    // A width of 2000 pixels still passes unchanged; the next test takes 2001, which is scaled.
    const QByteArray png = encode(solid(2000, 2), "PNG");
    EXPECT_EQ(PictureData::pictureDataURL(png, "image/png"),
              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    // the smallest GIF there is
    const QByteArray gif = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");
    EXPECT_EQ(PictureData::pictureDataURL(gif, "image/gif"),
              QStringLiteral("data:image/gif;base64,") + QString::fromLatin1(gif.toBase64()));
}

TEST(PictureDataTest, WideOrOtherPicturesAreDrawnAgain)
{
    const auto wide = PictureData::pictureDataURL(encode(solid(2001, 4), "PNG"), "image/png");
    ASSERT_TRUE(wide);
    EXPECT_TRUE(wide->startsWith("data:image/png;base64,"));
    EXPECT_EQ(decoded(*wide).width(), 2000);

    const auto bmp = PictureData::pictureDataURL(encode(solid(30, 20), "BMP"), "image/bmp");
    ASSERT_TRUE(bmp);
    EXPECT_TRUE(bmp->startsWith("data:image/jpeg;base64,"));
    EXPECT_EQ(decoded(*bmp).size(), QSize(30, 20));

    // the limit is the longer side, at most the width
    const auto tall = PictureData::pictureDataURL(encode(solid(1000, 3000), "BMP"), "image/bmp");
    ASSERT_TRUE(tall);
    // The limit here is the picture's own width of 1000, so the 3000 rows shrink to 1000.
    EXPECT_EQ(decoded(*tall).height(), 1000);

    EXPECT_EQ(PictureData::pictureDataURL(QByteArray("not a picture"), "image/png"), std::nullopt);
}

TEST(PictureDataTest, LargestImageOfAnIcon)
{
    // The largest image stands in the middle, so code that took the first or the last would fail.
    const QByteArray ico = icon({16, 48, 32});
    if (!QImageReader::supportedImageFormats().contains("ico"))
        GTEST_SKIP() << "no icon reader";
    const auto large = PictureData::largestFrameThumbnail(ico, 256);
    ASSERT_TRUE(large);
    // A limit of 256 does not enlarge the 48-pixel image.
    EXPECT_EQ(large->width(), 48);
    const auto small = PictureData::largestFrameThumbnail(ico, 32);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 32);
    const auto png = PictureData::largestFramePNG(ico, 256);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_EQ(PictureData::largestFramePNG(QByteArray("nothing"), 256), std::nullopt);
}
