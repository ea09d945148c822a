/*
 * Makes the small previews of photo attachments and decides which attachments count as photos. A
 * request looks in the memory cache first, then waits for its turn, has the attachment stored as a
 * file, gives the turn on, decodes on a worker thread and caches the result. The turn is a busy
 * flag with a queue behind it, so a request that was given it has to pass it on, while the object
 * lives, or the line stands still.
 */
#include "ui/reading/PhotoThumbnails.h"

#include "mail/store/AttachmentLoads.h"
#include "mail/store/StoreSignals.h"
#include "platform/base/Error.h"
#include "platform/base/Logging.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace qb {

namespace {

constexpr qsizetype cacheLimit = 40 * 1024 * 1024;

const QSet<QString> &photoMIMETypes()
{
    static const QSet<QString> types{"image/jpeg", "image/jpg",  "image/pjpeg", "image/png",  "image/x-png", "image/heic",
                                     "image/heif", "image/gif", "image/webp",  "image/tiff", "image/x-tiff"};
    return types;
}

const QSet<QString> &photoExtensions()
{
    static const QSet<QString> extensions{"jpg", "jpeg", "jpe", "png", "heic", "heif", "gif", "webp", "tif", "tiff"};
    return extensions;
}

} // namespace

bool attachmentMIMEType(const QString &mimeType, const QString &fileName)
{
    QString media;
    // Takes the first piece that isn't empty and so drops the parameters: "image/jpeg; name=a"
    // gives "image/jpeg".
    for (const QString &piece : mimeType.split(u';'))
        if (!piece.isEmpty()) {
            media = piece;
            break;
        }
    while (!media.isEmpty() && (media.front() == u' ' || media.front() == u'\t'))
        media.remove(0, 1);
    while (!media.isEmpty() && (media.back() == u' ' || media.back() == u'\t'))
        media.chop(1);
    media = media.toLower();
    if (photoMIMETypes().contains(media))
        return true;
    // A definite other type, such as text/plain, rules a photo out even if the name ends in .jpg.
    // An empty type, application/octet-stream or an unlisted image type leaves it to the
    // extension.
    if (!media.isEmpty() && media != QLatin1String("application/octet-stream") && !media.startsWith(u"image/"))
        return false;
    return photoExtensions().contains(QFileInfo(fileName).suffix().toLower());
}

PhotoThumbnails &PhotoThumbnails::shared()
{
    static PhotoThumbnails *thumbnails = new PhotoThumbnails;
    return *thumbnails;
}

PhotoThumbnails::PhotoThumbnails() { m_cache.setMaxCost(cacheLimit); }

QString PhotoThumbnails::key(const MailAttachment &attachment, const QString &messageID)
{
    // The section tells the attachments of one message apart.
    return messageID + u'|' + attachment.section;
}

std::optional<QImage> PhotoThumbnails::cached(const MailAttachment &attachment, const QString &messageID) const
{
    // The caller gets a copy, as the cache may delete its own picture at a later insert.
    if (const QImage *image = m_cache.object(key(attachment, messageID)))
        return *image;
    return std::nullopt;
}

int PhotoThumbnails::tileWidth(qreal width, qreal height, qreal side)
{
    const qreal ratio = width / height;
    // A side of zero gives a ratio that is infinite, undefined or zero; the tile is then square.
    if (!std::isfinite(ratio) || ratio <= 0)
        return int(std::round(side));
    // With a side of 100, 4000 x 3000 gives 133; 1000 x 4000 has the ratio 0.25, held to 0.75, and
    // gives 75.
    return int(std::round(std::clamp(ratio, 0.75, 16.0 / 9.0) * side));
}

int PhotoThumbnails::maxPixelSize(qreal width, qreal height, qreal side, qreal scale)
{
    const qreal tile = tileWidth(width, height, side);
    // The larger factor covers the tile both ways. For 4000 x 3000 at side 100 and scale 2, the
    // factors are 266 / 4000 = 0.0665 and 200 / 3000 = 0.0667, so the longest side is 266.67,
    // raised to 267.
    const qreal factor = std::min<qreal>(1, std::max(tile * scale / width, side * scale / height));
    // The tiny subtraction keeps rounding noise just above a whole number from adding a pixel.
    return int(std::ceil(std::max(width, height) * factor - 1e-9));
}

std::optional<QImage> PhotoThumbnails::makeThumbnail(const QString &path, qreal side, qreal scale)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0)
        return std::nullopt;
    qreal width = stored.width(), height = stored.height();
    // A quarter turn swaps the sides the tile sees.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        std::swap(width, height);
    const int longest = maxPixelSize(width, height, side, scale);
    // The reader scales before it turns the picture, so the scaled size is worked out from the
    // stored sides, not the swapped ones.
    const qreal factor = qreal(longest) / std::max<qreal>(stored.width(), stored.height());
    if (factor < 1)
        reader.setScaledSize(QSize(std::max(1, int(std::round(stored.width() * factor))),
                                   std::max(1, int(std::round(stored.height() * factor)))));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

// One caller waiting for the turn; told once, after the step that told it.
struct PhotoThumbnails::Waiter : QObject {
    Q_OBJECT
public:
    void tell(bool given)
    {
        // Queued, so the waiting coroutine resumes from the event loop and not inside passTurn or
        // leaveLine.
        QMetaObject::invokeMethod(this, [this, given] { emit answered(given); }, Qt::QueuedConnection);
    }
signals:
    void answered(bool given);
};

QCoro::Task<bool> PhotoThumbnails::turn(CancellationToken token)
{
    if (!m_busy) {
        m_busy = true;
        co_return true;
    }
    const QUuid id = QUuid::createUuid();
    auto waiter = std::make_shared<Waiter>();
    m_waiting.emplace_back(id, waiter);
    QPointer<PhotoThumbnails> self(this);
    CancellationRegistration leave = token.onCancel([self, id] {
        // Whichever thread cancels, the queued call runs leaveLine on this object's own thread,
        // where m_waiting is used.
        QMetaObject::invokeMethod(
            self, [self, id] { if (self) self->leaveLine(id); }, Qt::QueuedConnection);
    });
    const bool given = co_await qCoro(waiter.get(), &Waiter::answered);
    co_return given;
}

void PhotoThumbnails::passTurn()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // m_busy stays true during the handover, so a newcomer can't take the turn before the waiter
    // resumes.
    const auto next = m_waiting.front().second;
    m_waiting.pop_front();
    next->tell(true);
}

void PhotoThumbnails::leaveLine(const QUuid &id)
{
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const auto &w) { return w.first == id; });
    // An entry no longer in line has already been given the turn; thumbnail then sees the
    // cancellation itself and passes the turn on.
    if (found == m_waiting.end())
        return;
    const auto waiter = found->second;
    m_waiting.erase(found);
    waiter->tell(false);
}

QCoro::Task<std::optional<QImage>> PhotoThumbnails::thumbnail(MailAttachment attachment, QString messageID,
                                                              AttachmentLoads &attachments, StoreSignals &storeSignals,
                                                              qreal side, qreal scale, CancellationToken token)
{
    const QString cacheKey = key(attachment, messageID);
    if (const QImage *image = m_cache.object(cacheKey))
        co_return *image;
    QPointer<PhotoThumbnails> self(this);
    QPointer<StoreSignals> storeAlive(&storeSignals);
    if (!co_await turn(token))
        co_return std::nullopt;
    if (!self)
        co_return std::nullopt;
    if (token.isCancelled() || !storeAlive) {
        passTurn();
        co_return std::nullopt;
    }
    QString path;
    try {
        path = co_await attachments.asFile(attachment, messageID);
    } catch (const std::exception &error) {
        // Without this a failed download would leave m_busy set and block the requests behind it.
        if (self)
            self->passTurn();
        qCInfo(lcMail).noquote() << "thumbnail: couldn't download a photo:" << userMessageOf(error);
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;
    // The next download overlaps this decode.
    passTurn();
    // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
    auto decoding = QtConcurrent::run(&longJobs(), [path, side, scale] { return makeThumbnail(path, side, scale); });
    auto decoded = co_await decoding;
    if (!decoded || !self)
        co_return std::nullopt;
    decoded->setDevicePixelRatio(scale);
    // The cost is in bytes, multiplied as qsizetype so that it can't overflow an int. The cache
    // owns the new QImage and may delete it at once, so the result is returned from decoded.
    m_cache.insert(cacheKey, new QImage(*decoded), qsizetype(decoded->bytesPerLine()) * decoded->height());
    co_return *decoded;
}

} // namespace qb

#include "PhotoThumbnails.moc"
