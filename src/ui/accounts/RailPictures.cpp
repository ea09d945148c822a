/*
 * Keeps one small PNG per account on disk and tells the rail when it changes. choose() reads a
 * file the user picked and passes it to store(), while store() and remove() find the file through
 * path() and then have RailModel forget its pictures.
 */
#include "ui/accounts/RailPictures.h"

#include "platform/base/AppPaths.h"
#include "platform/base/KeptFile.h"
#include "ui/window/RailModel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPainter>

namespace qb {

QString RailPictures::path(const QString &accountID)
{
    // The same file name as the rail reads: nothing of the id may leave the folder.
    QString safe = accountID;
    for (QChar &c : safe)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')))
            c = QLatin1Char('_');
    if (safe.startsWith(QLatin1Char('.')))
        safe.replace(0, 1, QLatin1Char('_'));
    return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Rail Marks/") + safe + QStringLiteral(".png"));
}

bool RailPictures::store(const QString &accountID, const QImage &image)
{
    if (image.isNull())
        return false;
    QImage square(128, 128, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved. A 400 by 200 picture is fitted to
        // 128 by 64 and drawn 32 down, with clear bands above and below.
        QPainter p(&square);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage fitted = image.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage(QPoint((128 - fitted.width()) / 2, (128 - fitted.height()) / 2), fitted);
    }
    const QString file = path(accountID);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so a failed encoding leaves the stored file untouched.
    if (!buffer.open(QIODevice::WriteOnly) || !square.save(&buffer, "PNG") || !writeKeptFile(file, png))
        return false;
    RailModel::forgetRailPictures();
    return true;
}

bool RailPictures::choose(const QString &accountID, QWidget *parent)
{
    const QString file = QFileDialog::getOpenFileName(parent, QObject::tr("Choose a Picture"), QDir::homePath(),
                                                      QObject::tr("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
    if (file.isEmpty())
        return false;
    QImageReader reader(file);
    // Applies the orientation stored in the file, so photos come out upright. An unreadable file
    // gives a null image, which store() refuses.
    reader.setAutoTransform(true);
    return store(accountID, reader.read());
}

void RailPictures::remove(const QString &accountID)
{
    QFile::remove(path(accountID));
    RailModel::forgetRailPictures();
}

} // namespace qb
