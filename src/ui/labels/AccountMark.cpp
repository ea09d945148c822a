/*
 * Chooses and draws the small picture that stands for a mail account. picture() decides from the
 * style and from what is at hand, pictureSize() gives the measure for that kind, and paint() draws
 * it centred in the frame. The decision is made anew at each paint and not stored, so a site icon
 * that turns up later is used the next time. AccountMarkView holds one mark as a widget and
 * follows the app's text scale.
 */
#include "ui/labels/AccountMark.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/labels/AccountStyles.h"
#include "ui/kit/Favicons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qb {

namespace {

struct ProviderLook {
    QRgb colour;
    QChar letter;
};

// An empty result means that no mark can be drawn; hasProviderMark() and paintProviderMark() both
// go by it.
std::optional<ProviderLook> providerLook(MailProvider provider)
{
    switch (MailProvider::Value(provider)) {
    case MailProvider::gmail: return ProviderLook{qRgb(234, 67, 53), QLatin1Char('G')};
    case MailProvider::outlook: return ProviderLook{qRgb(0, 114, 198), QLatin1Char('O')};
    case MailProvider::icloud: return ProviderLook{qRgb(64, 156, 255), QLatin1Char('i')};
    case MailProvider::yahoo: return ProviderLook{qRgb(96, 1, 210), QLatin1Char('Y')};
    case MailProvider::aol: return ProviderLook{qRgb(38, 38, 38), QLatin1Char('A')};
    case MailProvider::fastmail: return ProviderLook{qRgb(0, 96, 170), QLatin1Char('F')};
    case MailProvider::zoho: return ProviderLook{qRgb(226, 64, 50), QLatin1Char('Z')};
    case MailProvider::hostedMail: return ProviderLook{qRgb(52, 120, 90), QLatin1Char('M')};
    case MailProvider::other: return std::nullopt;
    }
    return std::nullopt;
}

QRectF centred(const QRectF &frame, QSizeF size)
{
    return QRectF(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

bool hasProviderMark(MailProvider provider)
{
    // The icon name counts only as present or absent here; colour and letter come from
    // providerLook().
    return provider.iconName().has_value() && providerLook(provider).has_value();
}

void paintProviderMark(QPainter &painter, const QRectF &square, MailProvider provider)
{
    const auto look = providerLook(provider);
    if (!look)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Corners and letter are shares of the square, so the mark keeps its proportions: a square of
    // 16 gets corners of 4 and a letter size of about 10.9.
    shape.addRoundedRect(square, square.width() * 0.25, square.height() * 0.25);
    painter.fillPath(shape, QColor::fromRgb(look->colour));
    QFont f = kitFont(square.height() * 0.68, QFont::Bold, false);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, QString(look->letter));
    painter.restore();
}

AccountMark::AccountMark(MailAccount account, SidebarAccountStyle style, Favicons *favicons, qreal size,
                         HugeIcon fallback)
    : m_account(std::move(account)), m_style(style), m_favicons(favicons), m_size(size), m_fallback(fallback)
{
}

std::optional<QImage> AccountMark::siteIcon() const
{
    if (!m_favicons)
        return std::nullopt;
    auto icon = m_favicons->favicon(m_account.address);
    // A null image counts as no icon, so picture() goes on to its next option instead of choosing
    // an empty picture.
    if (icon && icon->isNull())
        return std::nullopt;
    return icon;
}

AccountMark::Picture AccountMark::picture() const
{
    const bool provider = hasProviderMark(MailProvider::of(m_account));
    switch (m_style) {
    case SidebarAccountStyle::provider:
        // This style and the site style each try the other's picture before settling for the
        // fallback icon.
        if (provider)
            return Picture::provider;
        return siteIcon() ? Picture::site : Picture::fallback;
    case SidebarAccountStyle::site:
        if (siteIcon())
            return Picture::site;
        return provider ? Picture::provider : Picture::fallback;
    case SidebarAccountStyle::colour: return Picture::colourLine;
    case SidebarAccountStyle::envelope: return Picture::fallback;
    }
    return Picture::fallback;
}

QSizeF AccountMark::pictureSize(Picture picture, double textScale) const
{
    switch (picture) {
    case Picture::provider:
    // Of these sizes only the fallback icon follows the text scale. With m_size 16 and a scale of
    // 1.5 it is 24, while provider and site pictures stay at 17.
    case Picture::site: return {m_size + 1, m_size + 1};
    case Picture::fallback: return {m_size * textScale, m_size * textScale};
    case Picture::colourLine: return {2.5, m_size};
    }
    return {};
}

void AccountMark::paint(QPainter &painter, const QRectF &frame, const QColor &foreground, double textScale) const
{
    const Picture which = picture();
    const QRectF box = centred(frame, pictureSize(which, textScale));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (which) {
    case Picture::provider: paintProviderMark(painter, box, MailProvider::of(m_account)); break;
    case Picture::site:
        if (const auto icon = siteIcon()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(box, box.width() * 0.25, box.height() * 0.25);
            // Rounds the image's corners in the same proportion as the provider mark. The clip
            // lasts until the restore() at the end.
            painter.setClipPath(clip);
            painter.drawImage(box, *icon);
        }
        break;
    case Picture::fallback: IconSet::paint(painter, box, m_fallback, foreground); break;
    case Picture::colourLine: {
        QPainterPath capsule;
        // Half the width as radius gives the line round ends: 1.25 on a width of 2.5.
        capsule.addRoundedRect(box, box.width() / 2, box.width() / 2);
        painter.fillPath(capsule, tintColour(accountTint(m_account)));
        break;
    }
    }
    painter.restore();
}

AccountMarkView::AccountMarkView(const MailAccount &account, SidebarAccountStyle style, Favicons *favicons,
                                 qreal size, QWidget *parent)
    : QWidget(parent), m_mark(account, style, favicons, size)
{
    if (favicons)
        favicons->redraws(this);
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] {
        // The size hint depends on the scale, so a repaint alone would leave the widget at its old
        // size.
        updateGeometry();
        update();
    });
}

QSize AccountMarkView::sizeHint() const
{
    // Takes the larger of the two square sizes, whichever picture is shown, so the hint holds when
    // a site icon replaces the fallback. For a size of 16 that is 17 at scale 1 and 24 at scale
    // 1.5.
    const qreal side = std::max(m_mark.size() + 1, m_mark.size() * AppTextSize::current().scale());
    return {int(std::ceil(side)), int(std::ceil(side))};
}

void AccountMarkView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_mark.paint(p, QRectF(rect()), palette().color(QPalette::WindowText), AppTextSize::current().scale());
}

} // namespace qb
