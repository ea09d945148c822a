/*
 * Turns a drop into a list of local file URLs in two stages. First items() reads the mime data
 * into plain Items that hold either a URL or bytes, so nothing later depends on the drop. Then
 * load() walks them in order, keeping existing files and having copyDroppedData write bytes to new
 * files on a worker pool. loadDroppedFiles joins both stages for callers that want a callback
 * instead of a coroutine.
 */
#include "ui/kit/DroppedFiles.h"

#include "platform/base/AppPaths.h"
#include "platform/base/KeptFile.h"
#include "platform/base/WorkPools.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace qb::DroppedFiles {

const QStringList &mediaTypes()
{
    static const QStringList list{QStringLiteral("text/uri-list"), QStringLiteral("image/*"), QStringLiteral("video/*"),
                                  QStringLiteral("application/pdf")};
    return list;
}

const QStringList &dataTypes()
{
    static const QStringList list{QStringLiteral("text/uri-list"), QStringLiteral("application/octet-stream")};
    return list;
}

// The first acceptable format in the source's own order wins, and it is returned as the source
// spelled it, so it can be used to fetch the data. Names the MIME database does not know are
// skipped.
std::optional<QString> fileRepresentationType(const QStringList &formats, const QString &suggestedName, bool anyData)
{
    static const QMimeDatabase db;
    const QString extension = QFileInfo(suggestedName).suffix();
    for (const QString &format : formats) {
        const QMimeType type = db.mimeTypeForName(format);
        if (!type.isValid())
            continue;
        // Pictures, videos and PDFs pass whether or not any data is welcome.
        if (type.name().startsWith(QLatin1String("image/")) || type.name().startsWith(QLatin1String("video/"))
            || type.inherits(QStringLiteral("application/pdf")))
            return format;
        // Plain text and types without a usual suffix need a suggested name with an extension.
        // With anyData, text/plain named "notes.txt" passes, but without a name it is skipped.
        if (type.preferredSuffix().isEmpty() || type.inherits(QStringLiteral("text/plain"))) {
            if (!anyData || extension.isEmpty())
                continue;
        } else {
            if (!anyData)
                continue;
            if (type.name() == u"text/uri-list" && extension.isEmpty())
                continue;
        }
        return format;
    }
    return std::nullopt;
}

QList<Item> items(const QMimeData *mime, bool anyData)
{
    QList<Item> out;
    if (!mime)
        return out;
    for (const QUrl &url : mime->urls()) {
        // Web addresses are passed over here, so a picture dragged from a page can still be taken
        // through its data below.
        if (url.isLocalFile())
            out.append(Item{url, {}, {}});
    }
    // Once there are local files, the drop's other formats are ignored; they would add the same
    // content again.
    if (!out.isEmpty())
        return out;
    QStringList formats = mime->formats();
    // A picture may be offered only as an image object, without PNG bytes. Listing PNG first makes
    // it win, and the branch below then encodes it.
    if (mime->hasImage() && !formats.contains(QStringLiteral("image/png")))
        formats.prepend(QStringLiteral("image/png"));
    // No name is known here, so formats that need an extension are refused.
    const auto format = fileRepresentationType(formats, QString(), anyData);
    if (!format)
        return out;
    Item item;
    if (*format == u"image/png" && !mime->hasFormat(*format)) {
        QImage image = qvariant_cast<QImage>(mime->imageData());
        QBuffer buffer(&item.data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    } else {
        item.data = mime->data(*format);
    }
    static const QMimeDatabase db;
    const QString suffix = db.mimeTypeForName(*format).preferredSuffix();
    const QString stem = format->startsWith(QLatin1String("image/")) ? QStringLiteral("Image") : QStringLiteral("Dropped");
    // For example, image/png gives "Image.png" and application/pdf gives "Dropped.pdf".
    item.name = suffix.isEmpty() ? stem : stem + QLatin1Char('.') + suffix;
    // A failed encoding or an empty format leaves no bytes, and then there is no item.
    if (!item.data.isEmpty())
        out.append(item);
    return out;
}

std::optional<QUrl> copyDroppedData(const QByteArray &data, const QString &name)
{
    // The limit itself still passes: 25,000,000 bytes are copied, one more is refused.
    if (data.size() > sizeLimit)
        return std::nullopt;
    // Only the last part of the name: a name never leaves its folder.
    QString fileName = QFileInfo(name).fileName();
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        fileName = QStringLiteral("Dropped");
    // A fresh folder for each copy lets two items with the same name both keep it without
    // overwriting one another.
    const QString folder = AppPaths::privateTemp() + QStringLiteral("/Dropped/")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString path = folder + QLatin1Char('/') + fileName;
    if (!writeKeptFile(path, data, {true}))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

// The items are taken by value so that they live in the coroutine's frame across each wait.
QCoro::Task<QList<QUrl>> load(QList<Item> items)
{
    QList<QUrl> out;
    for (const Item &item : items) {
        if (item.file) {
            const QFileInfo info(item.file->toLocalFile());
            // Folders fail this test, as do files that have gone since the drop was read.
            if (info.isFile())
                out.append(*item.file);
            continue;
        }
        const QByteArray data = item.data;
        const QString name = item.name;
        auto copy = [data, name] { return copyDroppedData(data, name); };
        // Waiting for each copy before starting the next keeps the results in drop order.
        const std::optional<QUrl> copied = co_await QtConcurrent::run(&waitingJobs(), std::move(copy));
        if (copied)
            out.append(*copied);
    }
    co_return out;
}

void loadDroppedFiles(const QMimeData *mime, bool anyData, std::function<void(const QList<QUrl> &)> completion)
{
    // This lambda captures nothing on purpose: captures would die with the lambda object while the
    // coroutine still waits, whereas parameters move into its frame.
    auto task = [](QList<Item> items, std::function<void(const QList<QUrl> &)> done) -> QCoro::Task<void> {
        const QList<QUrl> files = co_await load(std::move(items));
        if (done)
            done(files);
    };
    // The mime data is read before the coroutine starts, so it need not outlive this call. If
    // nothing has to be copied, the completion runs before this function returns.
    task(items(mime, anyData), std::move(completion));
}

} // namespace qb::DroppedFiles
