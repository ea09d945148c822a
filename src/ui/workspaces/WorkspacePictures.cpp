/*
 * Turns a chosen picture into a small square PNG and keeps one such file per workspace, with the
 * decoded images cached in memory. prepare() only converts; save() writes the file and then
 * refreshes the cache, image() reads the cache before the disk, and remove() clears both. The
 * cache has no lock, so the functions that use it must be called from one thread.
 */
#include "ui/workspaces/WorkspacePictures.h"

#include "platform/base/AppPaths.h"
#include "platform/base/KeptFile.h"

#include <QBuffer>
#include <QDir>
#include <QHash>
#include <QImageReader>
#include <QPainter>

namespace qb::WorkspacePictures {

namespace {

constexpr int side = 128;
constexpr int thumbnailLimit = 512;

QHash<QString, QImage> &cache()
{
    static QHash<QString, QImage> pictures;
    return pictures;
}

std::optional<QImage> decode(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file, so that a photo taken sideways comes out
    // upright; it has to be set before read().
    reader.setAutoTransform(true);
    // A picture's declared size is checked before anything is decoded.
    const QSize declared = reader.size();
    // The product is taken in 64 bits because 50000 by 50000 would overflow an int. A picture of
    // exactly 10000 by 10000 still passes.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > 100'000'000)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

std::optional<QByteArray> prepare(const QByteArray &data)
{
    std::optional<QImage> full = decode(data);
    if (!full)
        return std::nullopt;
    QImage thumb = *full;
    if (std::max(thumb.width(), thumb.height()) > thumbnailLimit)
        thumb = thumb.scaled(thumbnailLimit, thumbnailLimit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (thumb.width() < 1 || thumb.height() < 1)
        return std::nullopt;
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the see-through parts of a picture would let them
    // show.
    square.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&square);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The larger factor makes the picture cover the square, and what sticks out is cut evenly
        // on both sides. A 512 by 256 picture gets f = 0.5 and is drawn 256 by 128 from x = -64, y
        // = 0.
        const qreal f = std::max(qreal(side) / thumb.width(), qreal(side) / thumb.height());
        const QRectF target((side - thumb.width() * f) / 2, (side - thumb.height() * f) / 2, thumb.width() * f,
                            thumb.height() * f);
        p.drawImage(target, thumb);
    }
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!square.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

QString folder()
{
    return AppPaths::applicationSupport() + QStringLiteral("/Workspace Marks");
}

// Makes an id usable as one file name inside the folder: "../a" becomes "..-a" and then "-a" once
// the leading dots are trimmed.
QString safeFileName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (c == u'/' || c == u'\\' || c == u':')
            c = u'-';
    const auto trims = [](QChar c) { return c.isSpace() || c == u'.'; };
    qsizetype from = 0, to = out.size();
    while (from < to && trims(out[from]))
        ++from;
    while (to > from && trims(out[to - 1]))
        --to;
    out = out.mid(from, to - from);
    // The limit counts UTF-8 bytes and leaves room for the ".png" ending within the usual 255
    // bytes of a file name. A surrogate pair is cut as a whole so that no half character remains.
    while (out.toUtf8().size() > 200)
        out.chop(out.size() >= 2 && out[out.size() - 1].isLowSurrogate() ? 2 : 1);
    // A name of only dots and spaces ends up here.
    if (out.isEmpty())
        out = QStringLiteral("-");
    return out;
}

QString filePath(const QString &workspaceID)
{
    return folder() + u'/' + safeFileName(workspaceID) + QStringLiteral(".png");
}

bool save(const QByteArray &png, const QString &workspaceID)
{
    if (!QDir().mkpath(folder()))
        return false;
    if (!writeKeptFile(filePath(workspaceID), png))
        return false;
    // The cache changes only after the file is written. If the bytes do not decode, the old entry
    // goes, or image() would keep returning the former picture.
    if (const auto decoded = decode(png))
        cache().insert(workspaceID, *decoded);
    else
        cache().remove(workspaceID);
    return true;
}

std::optional<QImage> image(const QString &workspaceID)
{
    // Only pictures that were found are cached; a missing one is looked for on disk at each call.
    if (const auto it = cache().constFind(workspaceID); it != cache().cend())
        return *it;
    QFile file(filePath(workspaceID));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A picture file of ours is small; anything far larger is no picture of ours.
    if (file.size() > 8 * 1024 * 1024)
        return std::nullopt;
    const auto decoded = decode(file.readAll());
    if (!decoded)
        return std::nullopt;
    cache().insert(workspaceID, *decoded);
    return decoded;
}

void remove(const QString &workspaceID)
{
    // Both have to go, since a cached image would still be shown after its file is deleted.
    QFile::remove(filePath(workspaceID));
    cache().remove(workspaceID);
}

} // namespace qb::WorkspacePictures
