/*
 * Draws a square rail button with an icon, an unread badge and a drop line, and lets it be both
 * the source and the target of a text drag. The setters store state that paintEvent() reads, and
 * title and count together also feed the tip and the accessible name. The widget is larger than
 * its square to leave room for the badge, but only the square takes clicks. A left press notes its
 * position, from which mouseMoveEvent() decides when a drag begins.
 */
#include "ui/window/RailButton.h"

#include "ui/kit/KitDrawing.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/window/FrameLook.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace qb {

namespace {

constexpr qreal side = 36;
// Room around the square for the badge, which sits 5 points right of and 4
// points above the square's corner; the left margin keeps the square centred.
constexpr qreal marginX = 5;
constexpr qreal marginTop = 4;

} // namespace

RailButton::RailButton(const QString &title, IconPainter icon, QWidget *parent)
    : QAbstractButton(parent), m_title(title), m_icon(std::move(icon))
{
    // A click leaves the keyboard focus where it was, and Tab passes the button by.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    followTextScale(this);
    followPaletteChoices(this);
    refreshTexts();
}

void RailButton::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    refreshTexts();
}

void RailButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void RailButton::setCount(qint64 count)
{
    if (count == m_count)
        return;
    m_count = count;
    refreshTexts();
    update();
}

void RailButton::setIconPainter(IconPainter icon)
{
    // Painters can't be compared, so unlike the other setters this one repaints every time.
    m_icon = std::move(icon);
    update();
}

// An empty `drop` turns drops off. `targeted` hears true when an acceptable drag enters, and false
// when it leaves or drops.
void RailButton::setDropHandlers(std::function<bool(const QStringList &)> drop, std::function<void(bool)> targeted)
{
    m_drop = std::move(drop);
    m_targeted = std::move(targeted);
    setAcceptDrops(bool(m_drop));
}

void RailButton::setDropLine(bool on)
{
    if (on == m_dropLine)
        return;
    m_dropLine = on;
    update();
}

void RailButton::refreshTexts()
{
    quickTip(this, tipText(m_title, m_count));
    setAccessibleName(accessibleText(m_title, m_count));
}

// Empty below 1, which also hides the badge. A count of 99 is shown as it is, while 100 and above
// become "99+"; the tip keeps the exact number.
QString RailButton::badgeText(qint64 count)
{
    if (count < 1)
        return {};
    if (count >= 100)
        return QStringLiteral("99+");
    return QLocale().toString(count);
}

QString RailButton::tipText(const QString &title, qint64 count)
{
    if (count < 1)
        return title;
    return tr("%1 (%2 unread)").arg(title, QLocale().toString(count));
}

QString RailButton::accessibleText(const QString &title, qint64 count)
{
    if (count < 1)
        return title;
    return tr("%1, %2 unread").arg(title, QLocale().toString(count));
}

QColor RailButton::iconColor(bool selected)
{
    return selected ? FrameLook::frameText() : FrameLook::frameDim();
}

QRectF RailButton::squareRect() const
{
    return QRectF(marginX, marginTop, side, side);
}

QRectF RailButton::badgeRect() const
{
    const QString text = badgeText(m_count);
    if (text.isEmpty())
        return {};
    const QFontMetricsF fm(kitFont(9, QFont::Bold));
    const qreal w = std::max<qreal>(16, fm.horizontalAdvance(text) + 8);
    const qreal h = std::max<qreal>(16, fm.height());
    const QRectF square = squareRect();
    // The right edge is fixed, so longer text grows to the left. The square ends at x = 5 + 36 =
    // 41, so a badge 16 wide spans 30 to 46, exactly the widget's right edge, and starts at y = 0.
    return QRectF(square.right() + 5 - w, square.top() - 4, w, h);
}

// Selection wins over hover and press. Transparent makes paintEvent() skip the fill.
QColor RailButton::fillColor() const
{
    const QColor highlight = ChoiceColors::sidebarHighlightColor();
    if (m_selected)
        return highlight;
    if (m_hovered || isDown())
        return withOpacity(highlight, 0.5);
    return Qt::transparent;
}

QSize RailButton::sizeHint() const
{
    return QSize(int(side + 2 * marginX), int(side + marginTop));
}

bool RailButton::hitButton(const QPoint &pos) const
{
    return squareRect().contains(pos);
}

void RailButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RailButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
    // The position stays set after the release, which is why mouseMoveEvent() also checks that the
    // left button is held.
    QAbstractButton::mousePressEvent(event);
}

void RailButton::mouseMoveEvent(QMouseEvent *event)
{
    // Buttons without a drag text never start a drag. The distance adds both axes: with a
    // threshold of 10, moving 6 across and 4 down is enough.
    if (m_dragText && m_pressAt && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Must come before exec(), which blocks until the drop: one press starts one drag, and a
        // button that is no longer down does not click on release.
        m_pressAt.reset();
        setDown(false);
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        mime->setText(*m_dragText);
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->exec(Qt::MoveAction | Qt::CopyAction);
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void RailButton::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags with text are taken. What MessageDrag::make() builds has its own format and no
    // text, so it is turned away here.
    if (!m_drop || !event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    if (m_targeted)
        m_targeted(true);
}

void RailButton::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (m_targeted)
        m_targeted(false);
    QAbstractButton::dragLeaveEvent(event);
}

void RailButton::dropEvent(QDropEvent *event)
{
    // No leave event follows a drop, so the highlight has to be cleared here too.
    if (m_targeted)
        m_targeted(false);
    if (m_drop && event->mimeData()->hasText() && m_drop(QStringList{event->mimeData()->text()}))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RailButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square = squareRect();
    const QColor fill = fillColor();
    if (fill.alpha() > 0)
        p.fillPath(roundedPath(square, 9), fill);
    if (m_icon)
        m_icon(p, square, iconColor(m_selected), m_selected);

    if (m_dropLine) {
        // Centred at x = 23, the line runs from 6 to 40 and from y = 0 to 2, inside the top margin
        // and 2 points above the square.
        const QRectF line(square.center().x() - 17, square.top() - 1 - 3, 34, 2);
        p.fillPath(roundedPath(line, 1), ChoiceColors::accentColor());
    }

    const QRectF badge = badgeRect();
    if (!badge.isEmpty()) {
        const QPainterPath capsule = capsulePath(badge);
        p.fillPath(capsule, ChoiceColors::accentColor());
        // Moved in by half the 1.5 pen width, so the ring's outer edge meets the capsule's and is
        // not cut off at the widget's border.
        p.strokePath(capsulePath(badge.adjusted(0.75, 0.75, -0.75, -0.75)), QPen(ChoiceColors::sidebarDimColor(), 1.5));
        p.setFont(kitFont(9, QFont::Bold));
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, badgeText(m_count));
    }
}

} // namespace qb
