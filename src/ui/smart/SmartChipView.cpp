/*
 * Measures and paints one chip as a badge holding an icon and, where there is room, a text. The
 * size hints and the painting share badgeSize(), so the space asked for and the space drawn follow
 * the same sums of padding, icon, gap and text. The tint and the text scale are looked up afresh
 * at each use, not stored, so a repaint is enough to pick up a new colour.
 */
#include "ui/smart/SmartChipView.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/BadgeLook.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

namespace qb {

SmartChipView::SmartChipView(SmartChip chip, qreal size, QWidget *parent)
    : QWidget(parent), m_chip(std::move(chip)), m_size(size)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    followTextScale(this);
    followPaletteChoices(this);
    setAccessibleName(m_chip.text());
}

void SmartChipView::setChip(const SmartChip &chip)
{
    m_chip = chip;
    setAccessibleName(m_chip.text());
    // A new text can change the ideal width, so the layout has to ask for the size hint again;
    // update() alone would repaint at the old size.
    updateGeometry();
    update();
}

QColor SmartChipView::tint() const
{
    switch (m_chip.tint()) {
    case SmartChip::Tint::secondaryText: return Palette::secondaryText.resolve(this);
    case SmartChip::Tint::noReply: return SmartChip::noReplyColor();
    case SmartChip::Tint::accent: return ChoiceColors::accentColor();
    case SmartChip::Tint::danger: return Palette::danger();
    }
    // Reached if the chip's tint holds a value outside the four cases.
    return Palette::secondaryText.resolve(this);
}

qreal SmartChipView::iconSide() const { return SmartChip::iconSide(m_size, AppTextSize::current().scale()); }

// An empty text drops the gap as well as the text, leaving the padded icon; minimumSizeHint()
// relies on this. The height still counts the font's line, so it does not depend on whether there
// is text.
QSizeF SmartChipView::badgeSize(const QString &text) const
{
    const BadgeLook look{tint(), m_size, schemeOf(this)};
    const QFontMetricsF metrics(look.font(AppTextSize::current().scale()));
    const QMarginsF pad = look.padding();
    const qreal width = iconSide() + (text.isEmpty() ? 0 : spacing() + metrics.horizontalAdvance(text));
    const qreal height = std::max(iconSide(), metrics.height());
    return {pad.left() + width + pad.right(), pad.top() + height + pad.bottom()};
}

QSize SmartChipView::sizeHint() const
{
    const QSizeF s = badgeSize(m_chip.text());
    // Rounded up, since cutting off a fraction of a pixel could force the text to be elided.
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

QSize SmartChipView::minimumSizeHint() const
{
    // The icon stays whole; the text gives way.
    const QSizeF s = badgeSize(QString());
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

void SmartChipView::paintEvent(QPaintEvent *)
{
    const BadgeLook look{tint(), m_size, schemeOf(this)};
    const QString text = m_chip.text();
    const QSizeF ideal = badgeSize(text);
    // The badge keeps its ideal size unless the row is narrower.
    QRectF badge(QPointF(0, (height() - ideal.height()) / 2), QSizeF(std::min<qreal>(ideal.width(), width()), ideal.height()));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    look.paintBackground(p, badge);
    look.paintBorder(p, badge);
    const QRectF content = badge.marginsRemoved(look.padding());
    const qreal side = iconSide();
    const QColor ink = look.foreground();
    IconSet::paint(p, QRectF(content.left(), content.center().y() - side / 2, side, side), m_chip.icon(), ink);
    const QRectF textRect(content.left() + side + spacing(), content.top(), content.width() - side - spacing(),
                          content.height());
    // At the minimum width no room is left after the icon and the gap, so the icon stands alone.
    if (textRect.width() <= 0)
        return;
    p.setFont(look.font(AppTextSize::current().scale()));
    p.setPen(ink);
    // The extra half pixel absorbs rounding in the width sums, so that a text which just fits is
    // not given an ellipsis.
    const QString shown = QFontMetricsF(look.font(AppTextSize::current().scale())).elidedText(text, Qt::ElideRight, textRect.width() + 0.5);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void SmartChipView::changeEvent(QEvent *event)
{
    // A new appearance comes as a new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace qb
