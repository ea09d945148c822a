/*
 * Keeps site icons in memory by mail domain and measures how each is best drawn. A miss in icon()
 * queues the domain, pump() starts loads while slots are free, and load() fetches, measures on a
 * worker, files the result under m_icons or m_missing, and pumps again. m_loading covers queued
 * and running domains alike, which is what stops duplicates. None of this state is locked, so
 * calls belong on the main thread.
 */
#include "ui/kit/Favicons.h"

#include "mail/text/PictureData.h"
#include "platform/base/AppPaths.h"
#include "platform/base/WorkPools.h"

#include <QAbstractScrollArea>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace FaviconMeasure {

namespace {

constexpr int raster = 32;

// The picture is stretched to the square whatever its shape, so thresholds count against a fixed
// 1024 pixels. Smoothing blends edge pixels for the tone; coverage goes without it, so that edges
// stay sharp.
QImage rasterOf(const QImage &image, bool smooth)
{
    QImage out(raster, raster, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(QRectF(0, 0, raster, raster), image);
    p.end();
    return out;
}

} // namespace

// Sums pixels weighted by their alpha, so faint edges count little. A tone needs 85 percent of the
// visible weight: of a total of 400, at least 340 must be light or dark. Pixels in between count
// towards the total alone.
FaviconTone tone(const QImage &image)
{
    if (image.isNull())
        return FaviconTone::mixed;
    const QImage pixels = rasterOf(image, true);
    double total = 0, light = 0, dark = 0;
    int opaque = 0;
    for (int y = 0; y < raster; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < raster; ++x) {
            const QRgb px = line[x];
            const double a = qAlpha(px) / 255.0;
            // Nearly clear pixels are skipped, which also keeps the division by alpha below away
            // from zero.
            if (a < 0.1)
                continue;
            total += a;
            if (a >= 0.5)
                ++opaque;
            // The raster's channels are premultiplied, so dividing by alpha restores the real
            // colour. White at half strength is stored as 128 with alpha 128 and comes out as 1.0,
            // which is light.
            const double luminance = (0.299 * qRed(px) + 0.587 * qGreen(px) + 0.114 * qBlue(px)) / 255.0 / a;
            if (luminance >= 0.85)
                light += a;
            else if (luminance <= 0.25)
                dark += a;
        }
    }
    // 921 is nine tenths of the 32 × 32 raster, rounded down; it has to change if the raster does.
    if (total == 0 || opaque > 921)
        return FaviconTone::mixed;
    const double threshold = 0.85 * total;
    if (light >= threshold)
        return FaviconTone::light;
    if (dark >= threshold)
        return FaviconTone::dark;
    return FaviconTone::mixed;
}

FaviconTone tone(const QByteArray &bytes)
{
    QImage image;
    if (!image.loadFromData(bytes))
        return FaviconTone::mixed;
    return tone(image);
}

double coverage(const QImage &picture)
{
    const QImage pixels = rasterOf(picture, false);
    int covered = 0;
    for (int y = 0; y < raster; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
        for (int x = 0; x < raster; ++x)
            if (qAlpha(line[x]) >= 128)
                ++covered;
    }
    return covered / double(raster * raster);
}

// The size test comes first, so a solid 32 × 32 icon is small, not filling. Of larger ones, 64 ×
// 56 has a ratio of 1.14 and goes on to the coverage test, while 64 × 48 at 1.33 is inset at once.
FaviconFit fit(const QImage &picture)
{
    const int w = picture.width(), h = picture.height();
    if (w <= 0 || h <= 0)
        return FaviconFit::inset;
    if (std::min(w, h) <= 39)
        return FaviconFit::small;
    if (double(std::max(w, h)) / std::min(w, h) <= 1.15)
        return coverage(picture) >= 0.9 ? FaviconFit::fills : FaviconFit::inset;
    return FaviconFit::inset;
}

std::optional<QRgb> plate(FaviconTone tone, QRgb background, QRgb other)
{
    if (tone == FaviconTone::mixed)
        return std::nullopt;
    // White gives 1.0, so a light icon on it gets the plate and a dark one does not; on black it
    // is the other way round.
    const double luminance = (0.299 * qRed(background) + 0.587 * qGreen(background) + 0.114 * qBlue(background)) / 255.0;
    const bool light = luminance >= 0.5;
    if ((tone == FaviconTone::light && light) || (tone == FaviconTone::dark && !light))
        return other;
    return std::nullopt;
}

} // namespace FaviconMeasure

Favicons::Favicons(QObject *parent) : Favicons(QString(), std::nullopt, parent) {}

Favicons::Favicons(const QString &folder, std::optional<SiteIconFetch::Session::TestRoute> testRoute, QObject *parent)
    : QObject(parent),
      m_folder(folder),
      m_network(new QNetworkAccessManager(this))
{
    // Site icons share nothing with other requests: no cookies, no cache.
    m_network->setCookieJar(nullptr);
    // Redirects come back as replies instead of being followed here, which leaves them to the code
    // that uses the session.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_session.network = m_network;
    m_session.testRoute = std::move(testRoute);
}

Favicons::~Favicons() = default;

QString Favicons::folder() const
{
    return m_folder.isEmpty() ? QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Favicons")) : m_folder;
}

Favicons &Favicons::shared()
{
    // Created on first use and not deleted, so it is still there while other static objects are
    // torn down.
    static Favicons *cache = new Favicons;
    return *cache;
}

std::optional<Favicon> Favicons::icon(const QString &address)
{
    const auto domain = SiteIconFetch::mailDomain(address);
    if (!domain)
        return std::nullopt;
    const auto &free = SiteIconFetch::freeMailDomains();
    // The registrable domain is checked too, so a subdomain of a free-mail provider is refused as
    // well.
    if (free.contains(*domain) || free.contains(SiteIconFetch::registrableDomain(*domain)))
        return std::nullopt;
    auto slot = m_icons.find(*domain);
    if (slot == m_icons.end())
        slot = m_icons.insert(*domain, std::nullopt);
    if (*slot)
        return **slot;
    // A domain whose load failed is not tried again by this object; one already queued or running
    // is not queued twice.
    if (m_missing.contains(*domain) || m_loading.contains(*domain))
        return std::nullopt;
    // Marked when queued, not when started, because views may ask again on each repaint while the
    // domain waits.
    m_loading.insert(*domain);
    m_waiting.append(*domain);
    pump();
    return std::nullopt;
}

std::optional<QImage> Favicons::favicon(const QString &address)
{
    if (auto found = icon(address))
        return found->image;
    return std::nullopt;
}

void Favicons::pump()
{
    while (m_running < mostLoads && !m_waiting.isEmpty()) {
        const QString domain = m_waiting.takeFirst();
        // Counted before the call: load() runs at once up to its first wait and lowers the count
        // itself when it ends.
        ++m_running;
        load(domain);
    }
}

QCoro::Task<void> Favicons::load(QString domain)
{
    // The cache may be destroyed during a wait. Members are off limits after the first wait until
    // this pointer has been checked.
    QPointer<Favicons> self(this);
    const auto bytes = co_await SiteIconFetch::load(domain, folder(), m_session, retryAfter);
    std::optional<Favicon> made;
    if (bytes) {
        // The worker gets its own copy of the bytes and no pointer to the cache.
        const QByteArray data = *bytes;
        // Named, not a temporary of the co_await: g++ 12 destroys such temporaries twice.
        auto measuring = QtConcurrent::run(&longJobs(), [data] {
            const FaviconTone tone = FaviconMeasure::tone(data);
            const auto thumbnail = PictureData::largestFrameThumbnail(data, 256);
            return std::make_pair(tone, thumbnail ? FaviconMeasure::fit(*thumbnail) : FaviconFit::inset);
        });
        const auto measured = co_await measuring;
        QImage image;
        // Bytes that do not decode leave no icon, and the domain is then filed as missing.
        if (image.loadFromData(data))
            made = Favicon{image, measured.first, measured.second};
    }
    if (!self)
        co_return;
    if (made)
        m_icons[domain] = made;
    else
        m_missing.insert(domain);
    // All bookkeeping is done before the signals, so a slot that calls icon() finds the new icon
    // and correct counts. The last pump() fills the slot this load has freed.
    m_loading.remove(domain);
    --m_running;
    if (made)
        emit iconArrived(domain);
    emit loadEnded(domain);
    pump();
}

void Favicons::redraws(const QWidget *widget)
{
    if (!widget || m_followed.contains(widget))
        return;
    m_followed.insert(widget);
    // Painting gets the widget as const; repainting it later changes nothing of it.
    QPointer<QWidget> target(const_cast<QWidget *>(widget));
    // The pointer is used here only as a key. Without the removal, a new widget at the same
    // address would pass for one already followed and would not be repainted.
    connect(widget, &QObject::destroyed, this, [this, widget] { m_followed.remove(widget); });
    // With the widget as context, the connection ends when the widget does.
    connect(this, &Favicons::iconArrived, target, [target] {
        if (!target)
            return;
        // A scroll area draws its content on the viewport, so updating the area itself would not
        // redraw the icons.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(target.data()))
            area->viewport()->update();
        else
            target->update();
    });
}

} // namespace qb
