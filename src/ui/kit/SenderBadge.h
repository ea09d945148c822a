#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailAddress.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Favicons.h"

#include <QImage>
#include <QRgb>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace qb {

// The round picture of a person next to mail: the contact picture, else the
// site icon of the sender's domain (on a plate where it would vanish on the
// card), else a drawn or a letter avatar.
namespace SenderBadge {

enum class Form { contactPicture, siteIcon, drawnAvatar, letterAvatar };

// The contact book's picture of an address.
using PictureSource = std::function<std::optional<QImage>(const QString &email)>;

// The plate (0xRRGGBB) behind an icon of `tone` on the card of `card` tint
// in `scheme`: the card colour of the other appearance, or none.
std::optional<QRgb> iconPlate(FaviconTone tone, ColorScheme scheme, CardTint card);
// The padding around an icon, as a share of the diameter.
qreal insetFactor(FaviconFit fit);

struct Look {
    ColorScheme scheme = ColorScheme::light;
    CardTint card = CardTint::white;
    bool drawsAvatars = false;
    Favicons *favicons = nullptr;   // none: no site icons
    PictureSource pictures;         // none: no contact pictures
};
// Paints the badge in `rect` (a square) and says which picture it took.
Form paint(QPainter &painter, const QRectF &rect, const MailAddress &address, const Look &look);

} // namespace SenderBadge

// A badge as a widget of its own; it draws again when a site icon arrives.
class SenderBadgeView : public QWidget {
    Q_OBJECT
public:
    SenderBadgeView(const MailAddress &address, qreal size, SenderBadge::Look look, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    SenderBadge::Form lastForm() const { return m_form; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MailAddress m_address;
    qreal m_size;
    SenderBadge::Look m_look;
    SenderBadge::Form m_form = SenderBadge::Form::letterAvatar;
};

} // namespace qb
