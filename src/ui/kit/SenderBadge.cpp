/*
 * Paints a sender's round picture from the first source that has one and reports which it was.
 * paint() asks the sources in Look afresh on each call, so an icon that came in since the last
 * paint is picked up without being stored here. SenderBadgeView calls it from each paint event and
 * keeps the returned form for lastForm().
 */
#include "ui/kit/SenderBadge.h"

#include "ui/kit/NotionistAvatar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Avatar.h"

#include <QPainter>
#include <QPainterPath>

namespace qb::SenderBadge {

namespace {

// Shows the whole image, centred: 64x32 in a 40x40 box becomes 40x20, with 10 free above and
// below.
void drawFitted(QPainter &painter, const QImage &image, const QRectF &box)
{
    const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawImage(target, image);
}

// Covers the box and overhangs it: 64x32 in a 40x40 box becomes 80x40, 20 over on each side. The
// caller must set a clip first.
void drawFilled(QPainter &painter, const QImage &image, const QRectF &box)
{
    const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawImage(target, image);
}

} // namespace

std::optional<QRgb> iconPlate(FaviconTone tone, ColorScheme scheme, CardTint card)
{
    // The mask drops the alpha byte, leaving 0xRRGGBB.
    const QRgb light = lightVariant(card) & 0xffffff, dark = darkVariant(card) & 0xffffff;
    const bool isDark = scheme == ColorScheme::dark;
    return FaviconMeasure::plate(tone, isDark ? dark : light, isDark ? light : dark);
}

qreal insetFactor(FaviconFit fit)
{
    switch (fit) {
    case FaviconFit::fills: return 0.125;
    case FaviconFit::inset: return 0.18;
    case FaviconFit::small: return 0.25;
    }
    return 0.18;
}

Form paint(QPainter &painter, const QRectF &rect, const MailAddress &address, const Look &look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(rect);
    Form form;
    // A null picture counts as none, so the site icon gets its turn.
    if (const auto picture = look.pictures ? look.pictures(address.email) : std::nullopt; picture && !picture->isNull()) {
        painter.setClipPath(circle);
        drawFilled(painter, *picture, rect);
        form = Form::contactPicture;
    } else if (const auto icon = look.favicons ? look.favicons->icon(address.email) : std::nullopt) {
        const auto plate = iconPlate(icon->tone, look.scheme, look.card);
        painter.setClipPath(circle);
        // A full-bleed icon that needs no plate goes edge to edge; the clip rounds it.
        if (!plate && icon->fit == FaviconFit::fills) {
            drawFitted(painter, icon->image, rect);
        } else {
            QColor ground = plate ? QColor::fromRgb(*plate) : Palette::pillFill.resolve(look.scheme);
            if (plate)
                ground.setAlphaF(0.9);
            painter.fillRect(rect, ground);
            // A small icon in a 40 wide badge gets 10 on each side and is drawn 20 wide.
            const qreal pad = rect.width() * insetFactor(icon->fit);
            drawFitted(painter, icon->image, rect.adjusted(pad, pad, -pad, -pad));
        }
        form = Form::siteIcon;
    } else if (look.drawsAvatars) {
        NotionistAvatar::paint(painter, rect, address.email, nullptr);
        form = Form::drawnAvatar;
    } else {
        Avatar::paint(painter, rect, address, look.scheme);
        form = Form::letterAvatar;
    }
    painter.restore();
    return form;
}

} // namespace qb::SenderBadge

namespace qb {

SenderBadgeView::SenderBadgeView(const MailAddress &address, qreal size, SenderBadge::Look look, QWidget *parent)
    : QWidget(parent), m_address(address), m_size(size), m_look(look)
{
    // sizeHint() reads m_size, which the initialiser list has already set.
    setFixedSize(sizeHint());
    if (m_look.favicons)
        m_look.favicons->redraws(this);
}

QSize SenderBadgeView::sizeHint() const { return QSize(qRound(m_size), qRound(m_size)); }

void SenderBadgeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_form = SenderBadge::paint(p, QRectF(0, 0, m_size, m_size), m_address, m_look);
}

} // namespace qb
