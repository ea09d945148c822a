/*
 * Draws a button of one icon, a button of one text, and a dot that marks another button. The two
 * buttons leave clicks and keys to QAbstractButton and paint only themselves, fainter while
 * pressed. The dot is a child of the button it marks and follows that button's resizes to stay in
 * its corner.
 */
#include "ui/list/ListHeaderPieces.h"

#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace qb {

PlainIconButton::PlainIconButton(const QString &image, qreal iconSide, int frameSide, DynamicColor tint, QWidget *parent)
    : QAbstractButton(parent), m_image(image), m_iconSide(iconSide), m_frame(frameSide), m_tint(tint)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void PlainIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the icon follows the text scale; the frame keeps its side. At scale 1, a 16-point icon
    // in a frame of 28 starts at 14 - 8 = 6.
    const qreal side = scaled(m_iconSide);
    const QRectF box(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side);
    QColor tint = m_tint.resolve(this);
    if (isDown())
        tint.setAlphaF(tint.alphaF() * 0.6);
    IconSet::paint(p, box, m_image, tint);
}

PlainTextButton::PlainTextButton(const QString &text, qreal points, DynamicColor ink, QWidget *parent)
    : QAbstractButton(parent), m_points(points), m_ink(ink)
{
    setText(text);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

QSize PlainTextButton::sizeHint() const
{
    // Has to be the font that paintEvent() draws with, or the text could be cut off.
    const QFontMetrics fm(kitFont(m_points));
    return {fm.horizontalAdvance(text()) + 2, fm.height() + 4};
}

void PlainTextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(kitFont(m_points));
    QColor ink = m_ink.resolve(this);
    if (isDown())
        ink.setAlphaF(ink.alphaF() * 0.6);
    p.setPen(ink);
    p.drawText(rect(), Qt::AlignCenter, text());
}

FilterDot::FilterDot(QWidget *button) : QWidget(button)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(side, side);
    followPaletteChoices(this);
    button->installEventFilter(this);
    // Placed at once, since a button that already has its size may send no resize event.
    place();
}

bool FilterDot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    // The event is passed on, so the button still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void FilterDot::place()
{
    const QWidget *button = parentWidget();
    // For a button 30 wide, x is 30 - 7 - 6 = 17 and y is 6. Raising keeps the dot above the
    // button's other children.
    move(button->width() - side - inset, inset);
    raise();
}

void FilterDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ChoiceColors::accentColor());
    p.drawEllipse(QRectF(0, 0, side, side));
}

} // namespace qb
