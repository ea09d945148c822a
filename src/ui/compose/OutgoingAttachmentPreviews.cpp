/*
 * Turns attachments held in memory into something to look at: a small picture for a list, or a
 * file on disk that a viewer can open. contentType settles the type that previewImage and icon go
 * by; icon tries previewImage first, falls back to the desktop theme, and keeps the result in a
 * cache shared by the whole process. previewURL works apart from these and writes the data into a
 * private folder named by the attachment's id. Failures come back as an empty result, or for icon
 * as a transparent picture.
 */
#include "ui/compose/OutgoingAttachmentPreviews.h"

#include "platform/base/AppPaths.h"
#include "platform/base/Error.h"
#include "platform/base/PrivateFile.h"
#include "ui/web/AttachmentDownloads.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPdfDocument>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::OutgoingAttachmentPreviews {

namespace {

// Created on first use. Entries are keyed by attachment id and are not removed here, so a change
// to an attachment's data under the same id does not change its icon.
QHash<QUuid, QImage> &icons()
{
    static QHash<QUuid, QImage> cache;
    return cache;
}

// A folder of ours: made 0700 when missing, refused when it is a link or
// someone else's.
bool ownFolder(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    // An existing folder is no failure yet; the check below decides whether it may be used.
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat looks at the path itself, so a link to a folder is seen as a link and refused, where
    // stat would follow it.
    return ::lstat(local.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

QMimeType contentType(const OutgoingAttachment &attachment)
{
    const QMimeDatabase db;
    // Trimmed and lowercased before the lookup, so " Image/PNG " is found as image/png.
    const QMimeType byType = db.mimeTypeForName(attachment.mimeType.trimmed().toLower());
    if (byType.isValid())
        return byType;
    // Matches by extension alone, because the name need not belong to a file on this disk.
    const QMimeType byName = db.mimeTypeForFile(attachment.filename, QMimeDatabase::MatchExtension);
    if (byName.isValid() && !byName.isDefault())
        return byName;
    return db.mimeTypeForName(QStringLiteral("application/octet-stream"));
}

std::optional<QImage> previewImage(const OutgoingAttachment &attachment, int pixelLimit)
{
    const QMimeType type = contentType(attachment);
    if (type.inherits(QStringLiteral("image/png")) || type.name().startsWith(QLatin1String("image/"))) {
        QByteArray data = attachment.data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // The size is read before decoding so that a large picture can be decoded straight to its
        // small size: 4000 x 3000 with a limit of 192 becomes 192 x 144. Smaller pictures are not
        // enlarged, and a limit of zero or less means no limit.
        const QSize size = reader.size();
        if (size.isValid() && pixelLimit > 0 && std::max(size.width(), size.height()) > pixelLimit)
            reader.setScaledSize(size.scaled(pixelLimit, pixelLimit, Qt::KeepAspectRatio));
        QImage image = reader.read();
        if (!image.isNull()) {
            // Catches pictures whose size was not known before decoding.
            if (pixelLimit > 0 && std::max(image.width(), image.height()) > pixelLimit)
                image = image.scaled(pixelLimit, pixelLimit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return image;
        }
    }
    if (type.inherits(QStringLiteral("application/pdf"))) {
        QByteArray data = attachment.data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        // Declared after the buffer, so the document is destroyed before the data it reads from.
        QPdfDocument pdf;
        pdf.load(&buffer);
        if (pdf.status() == QPdfDocument::Status::Ready && pdf.pageCount() > 0) {
            const QSizeF page = pdf.pagePointSize(0);
            const int limit = std::max(pixelLimit, 1);
            // Unlike a picture, a page is also scaled up to the limit. With a limit of 192, a page
            // of 595 x 842 points gives 135 x 192. A page without a valid size gets a square.
            const QSize fitted = page.isValid() ? page.toSize().scaled(limit, limit, Qt::KeepAspectRatio) : QSize(limit, limit);
            const QImage image = pdf.render(0, fitted);
            if (!image.isNull())
                return image;
        }
    }
    return std::nullopt;
}

QImage icon(const OutgoingAttachment &attachment, double pointSize)
{
    // The first call for an id fixes the picture's size; later calls get that picture whatever
    // pointSize they pass.
    if (const auto found = icons().constFind(attachment.id); found != icons().constEnd())
        return *found;
    const int limit = int(pointSize * 3);
    QImage image;
    if (const auto preview = previewImage(attachment, limit)) {
        image = *preview;
    } else {
        const QMimeType type = contentType(attachment);
        QIcon themed = QIcon::fromTheme(type.iconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(type.genericIconName());
        if (themed.isNull())
            themed = QIcon::fromTheme(QStringLiteral("text-x-generic"));
        const int side = std::max(limit, 1);
        image = themed.isNull() ? QImage(side, side, QImage::Format_ARGB32_Premultiplied)
                                : themed.pixmap(side, side).toImage();
        // A new QImage holds uninitialised pixels, so it must be filled before it is shown.
        if (themed.isNull())
            image.fill(Qt::transparent);
    }
    icons().insert(attachment.id, image);
    return image;
}

std::optional<QUrl> previewURL(const OutgoingAttachment &attachment)
{
    QString folder;
    try {
        folder = AttachmentDownloads::privateFolder(QStringLiteral("Compose Previews"));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // A folder for each id keeps two attachments with the same file name apart.
    folder = QDir(folder).filePath(attachment.id.toString(QUuid::WithoutBraces).toUpper());
    if (!ownFolder(folder))
        return std::nullopt;
    const QString path = QDir(folder).filePath(AttachmentDownloads::safeFileName(attachment.filename));
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    // A file already there is used only if it is a regular file of this user, and its content is
    // not compared. Anything else under that name, such as a link, ends in no preview rather than
    // being overwritten.
    if (::lstat(local.constData(), &info) == 0)
        return S_ISREG(info.st_mode) && info.st_uid == ::getuid() ? std::optional<QUrl>(QUrl::fromLocalFile(path))
                                                                   : std::nullopt;
    try {
        if (!PrivateFile::writeNew(path, attachment.data, QString()))
            return std::nullopt;
    } catch (const Error &) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

} // namespace qb::OutgoingAttachmentPreviews
