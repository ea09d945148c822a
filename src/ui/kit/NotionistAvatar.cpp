#include "ui/kit/NotionistAvatar.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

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

void NotionistAvatar::paint(QPainter &p, const QRectF &rect, const QString &email, const QWidget *widget)
{
    const auto [drawing, ground] = pick(email);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    p.setClipPath(circle);
    p.fillPath(circle, QColor::fromRgb(grounds()[size_t(ground)]));
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap art = artwork(drawing, std::min(rect.width(), rect.height()), dpr);
    if (!art.isNull()) {
        const QSizeF s = art.deviceIndependentSize();
        p.drawPixmap(QPointF(rect.center().x() - s.width() / 2, rect.center().y() - s.height() / 2), art);
    }
    p.setClipping(false);
    // The outline stays half a point wide at every size, inside the edge.
    p.setPen(QPen(withOpacity(Palette::border.resolve(widget), 0.6), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    p.restore();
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
