/*
 * Draws SVG resources as tinted icons and untinted avatars, and keeps the work at two levels. A
 * request looks in Qt's process-wide pixmap cache first; on a miss it takes a parsed renderer from
 * a table by path, draws an image, converts it and stores it. That table and the pixmaps belong to
 * the GUI thread. Workers therefore either hand renderers over under a lock, as the read-ahead job
 * does, or return plain images that the GUI thread turns into pixmaps, as avatar preparation does.
 */
#include "ui/kit/IconSet.h"

#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

// Stands outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void initKitResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace qb {

namespace {

// The comma expression turns the call into a value for a static, whose initialiser runs once even
// when several threads arrive together.
void ensureResources()
{
    static const bool done = (initKitResources(), true);
    Q_UNUSED(done);
}

// Counts the files that `renderer` opens, avatars as well as icons. Files read by the workers are
// not counted.
std::atomic<int> iconReadCount{0};

// Renderers read on a worker ahead of the first paint, by path; the GUI
// thread takes them as it first asks.
struct ReadAhead {
    // Guards both fields below.
    QMutex lock;
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    bool asked = false;
};

ReadAhead &readAhead()
{
    static ReadAhead ahead;
    return ahead;
}

// Gives the shared renderer for `path`, or null when the file is missing or not valid SVG. The
// table owns it and never drops an entry, so the pointer stays good. No lock guards the table:
// call this on the GUI thread only.
QSvgRenderer *renderer(const QString &path)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(path);
    if (it == renderers.end()) {
        std::shared_ptr<QSvgRenderer> made;
        {
            ReadAhead &ahead = readAhead();
            const QMutexLocker locker(&ahead.lock);
            // Taking the entry moves its ownership to this thread's table. A path the worker has
            // not reached yet comes back null and is read below, after the lock is released.
            made = ahead.renderers.take(path);
        }
        if (!made && QFile::exists(path)) {
            ++iconReadCount;
            made = std::make_shared<QSvgRenderer>(path);
        }
        // A failure is stored as null too, so a missing or broken file is looked for once and not
        // at each paint.
        it = renderers.insert(path, made && made->isValid() ? made : nullptr);
    }
    return it->get();
}

QImage renderWith(QSvgRenderer *svg, QSizeF size, qreal dpr)
{
    // Whole device pixels: 16 by 16 at a ratio of 1.5 gives a 24 by 24 image.
    const QSize pixels = (size * dpr).toSize();
    if (!svg || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, which would show around the drawing.
    image.fill(Qt::transparent);
    // Fits the drawing and centres it: one of 20 by 10 in 40 by 40 pixels becomes 40 by 20, placed
    // at (0, 10).
    QSizeF fitted = QSizeF(svg->defaultSize()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    QRectF target(QPointF((pixels.width() - fitted.width()) / 2, (pixels.height() - fitted.height()) / 2), fitted);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    svg->render(&p, target);
    p.end();
    // Set only after drawing, since `target` is in device pixels and a painter on an image with a
    // ratio would scale it again.
    image.setDevicePixelRatio(dpr);
    return image;
}

// Counts calls of `avatar` that miss the pixmap cache, even if the renderer is already held.
std::atomic<int> avatarReadCount{0};

QImage render(const QString &path, QSizeF size, qreal dpr)
{
    return renderWith(renderer(path), size, dpr);
}

QString avatarKey(const QString &name, QSizeF size, qreal dpr)
{
    return QStringLiteral("kit-avatar:%1:%2x%3:%4").arg(name).arg(size.width()).arg(size.height()).arg(dpr);
}

// The picture under `key` from the process-wide pixmap cache, or `path`
// drawn (and changed by `finish`) and kept there.
QPixmap cachedRender(const QString &key, const QString &path, QSizeF size, qreal dpr,
                     const std::function<void(QImage &)> &finish = {})
{
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage image = render(path, size, dpr);
    // A failed drawing is not cached here, but `renderer` remembers a bad file, so trying again
    // costs little.
    if (image.isNull())
        return {};
    if (finish)
        finish(image);
    cached = QPixmap::fromImage(image);
    // The cache may drop pixmaps when it fills up. The picture is then drawn again from the
    // renderer still held, without reading the file.
    QPixmapCache::insert(key, cached);
    return cached;
}

} // namespace

QString IconSet::iconPath(const QString &name)
{
    return QStringLiteral(":/kit/icons/") + name + QStringLiteral(".svg");
}

QString IconSet::avatarPath(const QString &name)
{
    return QStringLiteral(":/kit/avatars/") + name + QStringLiteral(".svg");
}

bool IconSet::hasIcon(const QString &name)
{
    ensureResources();
    // Testing for the file first keeps an unknown name from leaving a null entry in the renderer
    // table.
    return !name.isEmpty() && QFile::exists(iconPath(name)) && renderer(iconPath(name));
}

bool IconSet::hasAvatar(const QString &name)
{
    ensureResources();
    return !name.isEmpty() && QFile::exists(avatarPath(name)) && renderer(avatarPath(name));
}

QPixmap IconSet::pixmap(const QString &name, QSizeF size, const QColor &tint, qreal dpr)
{
    ensureResources();
    const QString key = QStringLiteral("kit-icon:%1:%2x%3:%4:%5")
                            .arg(name)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(tint.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(dpr);
    return cachedRender(key, iconPath(name), size, dpr, [&](QImage &image) {
        // The artwork is drawn in black; the tint takes the place of its colour.
        QPainter p(&image);
        // SourceIn keeps the drawing's coverage and replaces its colour; the tint's own alpha is
        // multiplied in.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(), size), tint);
    });
}

void IconSet::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &tint)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, rect.size(), tint, dpr);
    if (!pm.isNull())
        painter.drawPixmap(rect.topLeft(), pm);
}

QPixmap IconSet::avatar(const QString &name, QSizeF size, qreal dpr)
{
    ensureResources();
    QPixmap kept;
    if (QPixmapCache::find(avatarKey(name, size, dpr), &kept))
        return kept;
    ++avatarReadCount;
    return cachedRender(avatarKey(name, size, dpr), avatarPath(name), size, dpr);
}

bool IconSet::keepsAvatar(const QString &name, QSizeF size, qreal dpr)
{
    QPixmap kept;
    return QPixmapCache::find(avatarKey(name, size, dpr), &kept);
}

void IconSet::prepareAvatars(const QStringList &names, QSizeF size, qreal dpr)
{
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    ensureResources();
    static QSet<QString> underway;
    const QString sizeKey = avatarKey(QString(), size, dpr);
    if (underway.contains(sizeKey))
        return;
    QStringList wanted;
    for (const QString &name : names)
        if (!keepsAvatar(name, size, dpr))
            wanted.append(name);
    if (wanted.isEmpty())
        return;
    // Marked before the job starts and cleared in the continuation, which runs on the GUI thread
    // because `app` is its context. The set therefore needs no lock.
    underway.insert(sizeKey);
    QtConcurrent::run(&longJobs(), [wanted, size, dpr] {
        // Each drawing with a renderer of its own: the shared ones belong
        // to the GUI thread.
        QList<std::pair<QString, QImage>> made;
        for (const QString &name : wanted) {
            QSvgRenderer svg(avatarPath(name));
            if (svg.isValid())
                made.append({avatarKey(name, size, dpr), renderWith(&svg, size, dpr)});
        }
        return made;
    }).then(app, [sizeKey](const QList<std::pair<QString, QImage>> &made) {
        underway.remove(sizeKey);
        for (const auto &[key, image] : made) {
            QPixmap kept;
            // `avatar` may have drawn the same picture while the job ran; that one stays.
            if (!image.isNull() && !QPixmapCache::find(key, &kept))
                QPixmapCache::insert(key, QPixmap::fromImage(image));
        }
    });
}

QImage IconSet::renderAvatar(const QString &name, QSizeF size, qreal dpr)
{
    ensureResources();
    QSvgRenderer svg(avatarPath(name));
    return svg.isValid() ? renderWith(&svg, size, dpr) : QImage();
}

int IconSet::avatarReads()
{
    return avatarReadCount;
}

void IconSet::readIconsAhead()
{
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    {
        ReadAhead &ahead = readAhead();
        const QMutexLocker locker(&ahead.lock);
        // Sets the flag and reads its old value under one lock, so only the first call goes on.
        if (std::exchange(ahead.asked, true))
            return;
    }
    ensureResources();
    QThread *gui = app->thread();
    // Ahead of the long jobs already queued (a restore's): it is done
    // before the window's first paint asks for the icons.
    longJobs().start([gui] {
        const QDir folder(QStringLiteral(":/kit/icons"));
        for (const QString &file : folder.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
            // Must equal what `iconPath` builds, such as ":/kit/icons/star.svg", or `renderer`
            // would not find the entry.
            const QString path = folder.filePath(file);
            auto made = std::make_shared<QSvgRenderer>(path);
            // Used on the GUI thread from here on.
            made->moveToThread(gui);
            ReadAhead &ahead = readAhead();
            const QMutexLocker locker(&ahead.lock);
            if (!ahead.renderers.contains(path))
                ahead.renderers.insert(path, std::move(made));
        }
    }, 100);
}

bool IconSet::readsIconsAhead()
{
    ReadAhead &ahead = readAhead();
    const QMutexLocker locker(&ahead.lock);
    return ahead.asked;
}

int IconSet::iconReads()
{
    return iconReadCount;
}

} // namespace qb
