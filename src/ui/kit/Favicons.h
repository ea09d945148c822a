#pragma once

#include "ui/kit/SiteIconFetch.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace qb {

// How an icon's visible part reads: almost all light, almost all dark, or
// neither (also any icon that fills its square with its own ground).
enum class FaviconTone { mixed, light, dark };
// How an icon sits in a circle: a square that covers nine tenths of it fills
// the circle; one whose smaller side is 39 pixels or less is small.
enum class FaviconFit { fills, inset, small };

namespace FaviconMeasure {
FaviconTone tone(const QImage &image);
FaviconTone tone(const QByteArray &bytes);
FaviconFit fit(const QImage &picture);
double coverage(const QImage &picture);
// The plate behind an icon of `tone` on `background` (0xRRGGBB): `other` for
// a light icon on a light ground (luminance at least 0.5) and for a dark
// icon on a ground that is not light; none otherwise.
std::optional<QRgb> plate(FaviconTone tone, QRgb background, QRgb other);
} // namespace FaviconMeasure

struct Favicon {
    QImage image;
    FaviconTone tone = FaviconTone::mixed;
    FaviconFit fit = FaviconFit::inset;
};

// The application's cache of web-site icons by mail domain. Asking for an
// icon that is not there yet queues its load (at most six at a time, one per
// domain) and answers none; `iconArrived` tells when it came, so that views
// that asked draw again. Free-mail domains have no icon. Main thread.
class Favicons : public QObject {
    Q_OBJECT
public:
    // `folder` holds one file per domain; the application's "Favicons"
    // folder when empty. Tests give a session route of their own.
    explicit Favicons(QObject *parent = nullptr);
    Favicons(const QString &folder, std::optional<SiteIconFetch::Session::TestRoute> testRoute, QObject *parent = nullptr);
    ~Favicons() override;

    static Favicons &shared();

    // The icon of the address's site with its tone and fit; none for
    // free-mail domains and while the icon is not there.
    virtual std::optional<Favicon> icon(const QString &address);
    // The icon's picture alone.
    virtual std::optional<QImage> favicon(const QString &address);

    // Repaints `widget` (a list's viewport when it is a list) whenever an
    // icon arrives; asking again for the same widget does nothing.
    void redraws(const QWidget *widget);

    QString folder() const;
    bool isMissing(const QString &domain) const { return m_missing.contains(domain); }
    bool isLoading(const QString &domain) const { return m_loading.contains(domain); }
    int running() const { return m_running; }
    qsizetype waitingCount() const { return m_waiting.size(); }
    bool hasSlot(const QString &domain) const { return m_icons.contains(domain); }

    static constexpr int mostLoads = 6;
    static constexpr double retryAfter = 604800;

signals:
    void iconArrived(const QString &domain);
    // A domain's load ended (with or without an icon).
    void loadEnded(const QString &domain);

private:
    void pump();
    QCoro::Task<void> load(QString domain);

    // Empty: the app's own folder, read at each load, so it follows the
    // app's root wherever that is set.
    QString m_folder;
    QNetworkAccessManager *m_network = nullptr;
    SiteIconFetch::Session m_session;
    QHash<QString, std::optional<Favicon>> m_icons;
    QSet<QString> m_missing;
    QSet<QString> m_loading;
    QStringList m_waiting;
    int m_running = 0;
    QSet<const QWidget *> m_followed;
};

} // namespace qb
