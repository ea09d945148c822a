/*
 * Draws three kinds of push button by hand: a capsule with an optional icon or spinner, a round
 * icon button, and one segment of a joined row. Each replaces QPushButton's painting with palette
 * colours picked by look and state, while clicks, focus and checking stay with the base class. For
 * the capsule, the size hint, the label's place and the painting each work out the icon's room in
 * the same way, so a change to one has to be made in all three.
 */
#include "ui/calendar/CalendarControls.h"

#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Spinner.h"

#include <QPainter>
#include <QPainterPath>

namespace qb {

CalendarPill::CalendarPill(const QString &title, const QString &icon, Look look, QWidget *parent, qreal fontSize)
    : QPushButton(title, parent), m_icon(icon), m_look(look), m_fontSize(fontSize)
{
    setCursor(look == Look::link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFlat(true);
}

// Changes only what is drawn: the spinner takes the icon's place, and the button stays enabled.
void CalendarPill::setBusy(bool busy)
{
    m_busy = busy;
    update();
}

QSize CalendarPill::sizeHint() const
{
    const QFont f = kitFont(m_fontSize, QFont::Medium);
    // Room for the icon and a gap of 5, also kept for the spinner when a pill without an icon is
    // busy.
    const qreal icon = m_icon.isEmpty() && !m_busy ? 0 : scaled(13) + 5;
    const qreal textWidth = QFontMetricsF(f).horizontalAdvance(text());
    if (m_look == Look::link)
        return QSize(int(std::ceil(textWidth + icon)), int(std::ceil(QFontMetricsF(f).height())) + 2);
    // The 24 leaves 12 at each end: a text 60 wide without an icon asks for 84. The height never
    // goes below 26.
    return QSize(int(std::ceil(textWidth + icon + 24)), std::max(26, int(QFontMetricsF(f).height()) + 10));
}

// Icon and text are centred as one group. In a pill 100 wide with 50 of text and 18 for icon and
// gap, the text starts at (100 - 50 - 18) / 2 + 18 = 34 and the icon at 16, which leaves 16 free
// on both sides.
QRectF CalendarPill::textRect() const
{
    const QFont f = kitFont(m_fontSize, QFont::Medium);
    const qreal icon = m_icon.isEmpty() && !m_busy ? 0 : scaled(13) + 5;
    // A button narrower than its icon leaves no room for text, not a negative width.
    const qreal available = std::max<qreal>(0, width() - icon);
    const qreal textWidth = std::min<qreal>(QFontMetricsF(f).horizontalAdvance(text()), available);
    // A link reads as text at the leading edge, on its row's line; a pill
    // centres its label.
    const qreal x = m_look == Look::link ? icon : (width() - textWidth - icon) / 2 + icon;
    const qreal h = QFontMetricsF(f).height();
    return QRectF(x, (height() - h) / 2, textWidth, h);
}

void CalendarPill::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void CalendarPill::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

void CalendarPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the one-pixel outline falls on whole pixels and isn't cut off
    // at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    // The ink is settled step by step, later looks overriding this default. A destructive pill
    // shares the plain one's fill and border and differs only in its ink.
    QColor ink = Palette::text.resolve(this);
    if (m_look == Look::prominent) {
        QColor fill = accentTint();
        if (m_hover)
            fill = fill.lighter(108);
        p.fillPath(capsule, fill);
        ink = Qt::white;
    } else if (m_look != Look::link) {
        p.fillPath(capsule, m_hover ? Palette::hoverFill.resolve(this) : Palette::pillFill.resolve(this));
        p.strokePath(capsule, QPen(Palette::border.resolve(this), 1));
    }
    if (m_look == Look::destructive)
        ink = Palette::danger();
    if (m_look == Look::link)
        ink = ChoiceColors::accentColor();
    // Set after the capsule is painted, so a disabled button fades its icon and title but not its
    // background.
    if (!isEnabled())
        p.setOpacity(0.5);
    const QFont f = kitFont(m_fontSize, QFont::Medium);
    const QRectF label = textRect();
    const qreal icon = m_icon.isEmpty() && !m_busy ? 0 : scaled(13);
    qreal x = label.left() - (icon > 0 ? icon + 5 : 0);
    if (m_busy) {
        const QImage turning = SpinnerPicture::picture(ink, icon, devicePixelRatioF());
        p.drawImage(QRectF(x, (height() - icon) / 2, icon, icon), turning);
        x += icon + 5;
    } else if (!m_icon.isEmpty()) {
        IconSet::paint(p, QRectF(x, (height() - icon) / 2, icon, icon), m_icon, ink);
        x += icon + 5;
    }
    p.setFont(f);
    p.setPen(ink);
    // The spare unit of width keeps rounding from eliding a title that just fits.
    p.drawText(QRectF(label.left(), 0, label.width() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(text(), Qt::ElideRight, label.width() + 1));
}

CalendarRoundButton::CalendarRoundButton(const QString &icon, const QString &tip, QWidget *parent, bool mirrored, qreal iconSize)
    : QPushButton(parent), m_icon(icon), m_mirrored(mirrored), m_iconSize(iconSize)
{
    setFlat(true);
    // The button has no text, so the tip also serves as its name for screen readers.
    setAccessibleName(tip);
    quickTip(this, tip);
}

void CalendarRoundButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(underMouse() ? Palette::hoverFill.resolve(this) : Palette::pillFill.resolve(this));
    p.setPen(QPen(Palette::border.resolve(this), 1));
    p.drawEllipse(r);
    if (!isEnabled())
        p.setOpacity(0.5);
    const qreal side = scaled(m_iconSize);
    QRectF iconRect((width() - side) / 2, (height() - side) / 2, side, side);
    // Flips the painter about the button's middle. The icon's rectangle is centred and lands on
    // itself: with a width of 30 and a side of 13 it spans 8.5 to 21.5 either way, and only the
    // picture is reversed.
    if (m_mirrored) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    IconSet::paint(p, iconRect, m_icon, Palette::text.resolve(this));
}

CalendarSegment::CalendarSegment(const QString &title, Place place, QWidget *parent) : QPushButton(title, parent), m_place(place)
{
    // Nothing here unchecks the neighbours; a single choice has to be arranged by whoever builds
    // the row.
    setCheckable(true);
    setFlat(true);
}

QSize CalendarSegment::sizeHint() const
{
    const QFont f = kitFont(12, QFont::Medium);
    // Measured in the unchecked weight whatever the state, so widths stay put when the choice
    // moves; the 20 to spare gives the bolder checked title room.
    return QSize(int(std::ceil(QFontMetricsF(f).horizontalAdvance(text()))) + 20, 28);
}

void CalendarSegment::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track: rounded only at the row's two ends.
    const QRectF r = QRectF(rect());
    const qreal radius = r.height() / 2;
    QPainterPath track;
    // On a side that isn't the row's end the shape is stretched by one radius, which pushes its
    // round corners outside the clip. A middle segment of 60 by 28 draws from -14 to 74 and is cut
    // to 0 to 60, a plain rectangle that joins its neighbours.
    const QRectF wide = r.adjusted(m_place == Place::first ? 0 : -radius, 0, m_place == Place::last ? 0 : radius, 0);
    track.addRoundedRect(wide, radius, radius);
    QPainterPath clip;
    clip.addRect(r);
    p.fillPath(track.intersected(clip), Palette::pillFill.resolve(this));
    if (isChecked()) {
        const QRectF chosen = r.adjusted(2, 2, -2, -2);
        QPainterPath capsule;
        capsule.addRoundedRect(chosen, chosen.height() / 2, chosen.height() / 2);
        p.fillPath(capsule, dynamicGrey(96, 255).resolve(this));
        p.strokePath(capsule, QPen(Palette::border.resolve(this), 1));
    }
    p.setFont(kitFont(12, isChecked() ? QFont::DemiBold : QFont::Medium));
    p.setPen(isChecked() ? Palette::text.resolve(this) : Palette::secondaryText.resolve(this));
    p.drawText(r, Qt::AlignCenter, text());
}

} // namespace qb
