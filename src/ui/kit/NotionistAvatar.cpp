#include "ui/kit/NotionistAvatar.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

namespace qb {

quint64 NotionistAvatar::fnv1a(const QByteArray &bytes)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        hash ^= quint64(quint8(c));
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::pair<int, int> NotionistAvatar::pick(const QString &email)
{
    const quint64 hash = fnv1a(email.trimmed().toLower().toUtf8());
    return {int(hash % 100), int((hash / 100) % quint64(grounds().size()))};
}

const std::array<QRgb, 10> &NotionistAvatar::grounds()
{
    static const std::array<QRgb, 10> list{0xfde2e4, 0xdcebfb, 0xe2f0cb, 0xfff1c1, 0xeadcf8,
                                           0xffe5d0, 0xd4f1ee, 0xe0e7ff, 0xfce1f3, 0xe8f0d8};
    return list;
}

QString NotionistAvatar::artworkName(int number)
{
    return QStringLiteral("notionist-%1").arg(number, 3, 10, QLatin1Char('0'));
}

QPixmap NotionistAvatar::artwork(int number, qreal side, qreal dpr)
{
    return IconSet::avatar(artworkName(number), QSizeF(side, side), dpr);
}

namespace {

void drawFace(QPainter &p, const QRectF &rect, int drawing, QColor ground, const QColor &outline, qreal dpr)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    p.setClipPath(circle);
    p.fillPath(circle, ground);
    const QPixmap art = NotionistAvatar::artwork(drawing, std::min(rect.width(), rect.height()), dpr);
    if (!art.isNull()) {
        const QSizeF s = art.deviceIndependentSize();
        p.drawPixmap(QPointF(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2), art);
    }
    p.setClipping(false);
    // The outline stays half a point wide at every size, inside the edge.
    p.setPen(QPen(outline, 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    p.restore();
}

// Once per size, every drawing is made in the background: a list's next
// rows then find their faces' drawings ready.
void prepareDrawings(qreal side, qreal dpr)
{
    static std::vector<std::pair<qreal, qreal>> asked;
    const std::pair<qreal, qreal> size{side, dpr};
    if (std::find(asked.begin(), asked.end(), size) != asked.end())
        return;
    if (asked.size() >= 16)
        asked.clear();
    asked.push_back(size);
    QStringList names;
    for (int i = 0; i < NotionistAvatar::drawingCount; ++i)
        names.append(NotionistAvatar::artworkName(i));
    IconSet::prepareAvatars(names, QSizeF(side, side), dpr);
}

QString faceKey(int drawing, int ground, QSizeF size, qreal dpr, const QColor &outline)
{
    return QStringLiteral("qb-face:%1:%2:%3x%4@%5:%6")
        .arg(drawing)
        .arg(ground)
        .arg(size.width())
        .arg(size.height())
        .arg(dpr)
        .arg(outline.rgba(), 0, 16);
}

// The face's picture at its size and pixel ratio, kept under `key`.
QPixmap makeFace(const QString &key, int drawing, QSizeF size, const QColor &fill, const QColor &outline, qreal dpr)
{
    QPixmap face(QSize(int(std::ceil(size.width() * dpr)), int(std::ceil(size.height() * dpr))));
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter q(&face);
    drawFace(q, QRectF(QPointF(0, 0), size), drawing, fill, outline, dpr);
    q.end();
    QPixmapCache::insert(key, face);
    return face;
}

} // namespace

void NotionistAvatar::paint(QPainter &p, const QRectF &rect, const QString &email, const QWidget *widget)
{
    const auto [drawing, ground] = pick(email);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QColor fill = QColor::fromRgb(grounds()[size_t(ground)]);
    const QColor outline = withOpacity(Palette::border.resolve(widget), 0.6);
    // A list draws the same faces over and over: each is kept per size once
    // drawn twice, as clipping to a circle on every paint costs more than
    // the rest of a row. Scaled or rotated painters draw it directly.
    if (p.transform().type() > QTransform::TxTranslate || rect.isEmpty() || rect.width() > 512 || rect.height() > 512) {
        drawFace(p, rect, drawing, fill, outline, dpr);
        return;
    }
    prepareDrawings(std::min(rect.width(), rect.height()), dpr);
    const QString key = faceKey(drawing, ground, rect.size(), dpr, outline);
    QPixmap face;
    if (!QPixmapCache::find(key, &face)) {
        // A face seen for the first time (a list scrolled to new rows) is
        // drawn directly: making its picture costs more than drawing it once.
        static QSet<QString> seenOnce;
        if (!seenOnce.contains(key)) {
            if (seenOnce.size() >= 4096)
                seenOnce.clear();
            seenOnce.insert(key);
            drawFace(p, rect, drawing, fill, outline, dpr);
            return;
        }
        face = makeFace(key, drawing, rect.size(), fill, outline, dpr);
    }
    p.drawPixmap(rect.topLeft(), face);
}

QPixmap NotionistAvatar::face(const QString &email, QSize side, qreal dpr, const QWidget *widget)
{
    if (side.isEmpty())
        return {};
    const auto [drawing, ground] = pick(email);
    const QColor fill = QColor::fromRgb(grounds()[size_t(ground)]);
    const QColor outline = withOpacity(Palette::border.resolve(widget), 0.6);
    const QSizeF size(side);
    prepareDrawings(std::min(size.width(), size.height()), dpr);
    const QString key = faceKey(drawing, ground, size, dpr, outline);
    QPixmap face;
    if (!QPixmapCache::find(key, &face))
        face = makeFace(key, drawing, size, fill, outline, dpr);
    return face;
}

NotionistAvatarView::NotionistAvatarView(const QString &email, qreal size, QWidget *parent)
    : QWidget(parent), m_email(email), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NotionistAvatarView::setEmail(const QString &email)
{
    m_email = email;
    update();
}

QSize NotionistAvatarView::sizeHint() const
{
    const int s = int(std::ceil(m_size));
    return {s, s};
}

void NotionistAvatarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const qreal s = std::min<qreal>({m_size, qreal(width()), qreal(height())});
    NotionistAvatar::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_email, this);
}

} // namespace qb
