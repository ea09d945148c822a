/*
 * Draws a flat icon button whose look follows its state. The setters store the tint or the
 * optional on state and ask for a repaint; painting then picks one ground and the icon colour from
 * the current state. Clicks change nothing here, so the owner calls setOn to move a toggle.
 */
#include "ui/kit/GhostButton.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace qb {

GhostButton::GhostButton(HugeIcon icon, QWidget *parent, bool isRound)
    : QAbstractButton(parent), m_icon(icon), m_round(isRound), m_tint(DesignColor::ink)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    followTextScale(this);
    followPaletteChoices(this);
}

void GhostButton::setTint(DynamicColor tint)
{
    m_tint = tint;
    update();
}

void GhostButton::setOn(std::optional<bool> on)
{
    m_on = on;
    setAccessibleDescription(on ? (*on ? tr("On") : tr("Off")) : QString());
    update();
}

QColor GhostButton::labelColour() const
{
    return m_on.value_or(false) ? ChoiceColors::accentColor() : m_tint.resolve(this);
}

QSize GhostButton::sizeHint() const
{
    // Leaves 3 px around the icon: a scaled size of 16 gives 22, one of 20 gives 26, and smaller
    // ones stay at 22.
    const int side = std::max(22, int(std::ceil(scaled(16))) + 6);
    return {side, side};
}

void GhostButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (m_round)
        clip.addEllipse(QRectF(rect()));
    else
        clip.addRoundedRect(QRectF(rect()), 5, 5);
    QColor ground;
    // Pressed wins over on, and on over hover; a disabled button can show just the on ground.
    if (isEnabled() && isDown())
        ground = Palette::selectedFill.resolve(this);
    else if (m_on.value_or(false))
        ground = Palette::highlightFill.resolve(this);
    else if (isEnabled() && underMouse())
        ground = Palette::hoverFill.resolve(this);
    if (ground.isValid())
        p.fillPath(clip, ground);
    const qreal s = scaled(16);
    const QPointF c = QRectF(rect()).center();
    // Set after the ground is filled, so disabling dims the icon alone.
    if (!isEnabled())
        p.setOpacity(0.35);
    IconSet::paint(p, QRectF(c.x() - s / 2, c.y() - s / 2, s, s), m_icon, labelColour());
}

} // namespace qb
