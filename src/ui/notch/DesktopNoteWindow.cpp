/*
 * Draws one pinned card and turns the mouse input on it into callbacks for its owner. The texts
 * are worked out by cardText from the pinned DesktopNote and, for a note's card, the live copy
 * that refreshNote looks up. The hover flag decides what the header's right end shows and whether
 * the two buttons react. A press, its moves and the release share m_pressAt and m_dragOffset,
 * which tell a click from a drag. Stacking is separate: bringForward lifts the card and a timer
 * lowers it again.
 */
#include "ui/notch/DesktopNoteWindow.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/notch/EveryDesktop.h"
#include "ui/notch/NotchBlocks.h"
#include "ui/notch/NotchShape.h"
#include "ui/notch/NotchViews.h"
#include "ui/kit/WindowShape.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <cmath>

namespace qb {

namespace {

constexpr int cardWidth = 264;
constexpr int maxHeight = 150;
constexpr double pad = 16;
constexpr double picture = 24;
constexpr double button = 22;

ColorScheme schemeFor(const QWidget *w, DesktopNote::Appearance look)
{
    if (look == DesktopNote::Appearance::light)
        return ColorScheme::light;
    if (look == DesktopNote::Appearance::dark)
        return ColorScheme::dark;
    return schemeAround(w);
}

// Converts to local time first, so "today" means the user's day. A date of today shows only the
// time, another one only the short date. Seconds written as ":ss" are cut from the locale's
// pattern, so HH:mm:ss becomes HH:mm.
QString dateText(Date date)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(date.secondsSince1970())).toLocalTime();
    if (when.date() == QDate::currentDate()) {
        QString format = QLocale().timeFormat(QLocale::ShortFormat);
        return QLocale().toString(when.time(), format.remove(QStringLiteral(":ss")));
    }
    return QLocale().toString(when.date(), QLocale::ShortFormat);
}

HugeIcon lookIcon(DesktopNote::Appearance look)
{
    switch (look) {
    case DesktopNote::Appearance::system:
        return HugeIcon::systemAppearance;
    case DesktopNote::Appearance::light:
        return HugeIcon::lightBackground;
    case DesktopNote::Appearance::dark:
        return HugeIcon::darkBackground;
    }
    return HugeIcon::systemAppearance;
}

QString lookTitle(DesktopNote::Appearance look)
{
    switch (look) {
    case DesktopNote::Appearance::system:
        return DesktopNoteWindow::tr("System");
    case DesktopNote::Appearance::light:
        return DesktopNoteWindow::tr("Light");
    case DesktopNote::Appearance::dark:
        return DesktopNoteWindow::tr("Dark");
    }
    return {};
}

QString subjectOf(const DesktopNote &n)
{
    return n.subject.isEmpty() ? DesktopNoteWindow::tr("(No Subject)") : n.subject;
}

// The card's texts laid out for a width: the title line, then the body.
struct CardText {
    QString title;
    QStringList subject;
    QStringList preview;
    int previewLines = 2;
};

// Body texts are wrapped to the inner width, 264 - 2 * 16 = 232. A note takes title and text from
// the live copy if there is one, else from what was pinned. The title isn't fitted here, as its
// room depends on what paintEvent puts beside it.
CardText cardText(const DesktopNote &n, const std::optional<DesktopNote::Current> &current,
                  const std::function<std::optional<QString>(const QString &)> &contactName)
{
    CardText t;
    const double inner = cardWidth - 2 * pad;
    if (n.isNote()) {
        t.title = current ? current->title : n.subject;
        t.preview = notchText::lines(current ? current->preview : n.preview, kitFont(12), inner, 4);
        t.previewLines = 4;
    } else {
        const std::optional<QString> known = contactName ? contactName(n.from.email) : std::nullopt;
        // The contact book's name comes first, then the name in the message, then the bare
        // address; an empty name counts as none.
        t.title = known && !known->isEmpty() ? *known : n.from.name.isEmpty() ? n.from.email : n.from.name;
        t.subject = notchText::lines(subjectOf(n), kitFont(14, QFont::DemiBold), inner, 2);
        t.preview = notchText::lines(n.preview, kitFont(12), inner, 2);
        t.previewLines = int(t.preview.size());
    }
    return t;
}

} // namespace

// The callbacks are still unset here, so the height comes from the pinned texts alone and is fixed
// from then on. The owner sets the callbacks afterwards and calls refreshNote to bring in the live
// note.
DesktopNoteWindow::DesktopNoteWindow(const DesktopNote &note, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus),
      m_note(note), m_look(note.appearance.value_or(DesktopNote::Appearance::system))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    cutCornersWithoutCompositor(this, 22);
    setMouseTracking(true);
    setWindowTitle(note.subject);
    setFixedSize(cardWidth, cardHeight());
    showOnEveryDesktop(this);
    followScheme(this, [this] { update(); });
}

// Leaves the window's size and m_look as they are. The update is needed because refreshNote
// returns early when the live copy hasn't changed.
void DesktopNoteWindow::setNote(const DesktopNote &note)
{
    m_note = note;
    refreshNote();
    update();
}

void DesktopNoteWindow::refreshNote()
{
    std::optional<DesktopNote::Current> now;
    if (m_note.isNote() && currentNote)
        now = currentNote(*m_note.noteID);
    // An unchanged copy ends here without a repaint, which matters when this runs at every key
    // typed.
    if (now == m_current)
        return;
    m_current = std::move(now);
    // The window keeps the height it was made with: a note's is the same for any text.
    setWindowTitle(title());
    update();
}

QString DesktopNoteWindow::title() const
{
    return cardText(m_note, m_current, contactName).title;
}

QString DesktopNoteWindow::preview() const
{
    return m_current ? m_current->preview : m_note.preview;
}

Date DesktopNoteWindow::date() const
{
    return m_current ? m_current->updatedAt : m_note.date;
}

// Adds 16 + 24 + 8 above the body and 16 below, 64 in all, capped at 150: a body of 70 gives 134,
// one of 100 would give 164 and gets 150. The spacing repeats what paintEvent uses, so change both
// together.
int DesktopNoteWindow::cardHeight() const
{
    const CardText t = cardText(m_note, m_current, contactName);
    double body = 0;
    if (m_note.isNote()) {
        body = notchText::height(4, kitFont(12));
    } else {
        body = notchText::height(int(t.subject.size()), kitFont(14, QFont::DemiBold));
        if (!t.preview.isEmpty())
            body += 2 + notchText::height(int(t.preview.size()), kitFont(12));
    }
    const int h = int(std::ceil(pad + picture + 8 + body + pad));
    return h > 0 ? std::min(h, maxHeight) : maxHeight;
}

// Centred on the picture's row against the right padding: on a 264-wide card x is 264 - 16 - 22 =
// 226 and y is 16 + 1 = 17. Painting, tooltips and clicks share this rectangle, so they agree.
QRectF DesktopNoteWindow::removeButtonRect() const
{
    return QRectF(width() - pad - button, pad + (picture - button) / 2, button, button);
}

QRectF DesktopNoteWindow::lookButtonRect() const
{
    return removeButtonRect().translated(-(button + 4), 0);
}

void DesktopNoteWindow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

// Goes from system to light to dark and round again. m_look changes before the owner is told;
// DesktopNotes answers by storing the look and calling setNote, which doesn't touch m_look.
void DesktopNoteWindow::cycleLook()
{
    switch (m_look) {
    case DesktopNote::Appearance::system:
        m_look = DesktopNote::Appearance::light;
        break;
    case DesktopNote::Appearance::light:
        m_look = DesktopNote::Appearance::dark;
        break;
    case DesktopNote::Appearance::dark:
        m_look = DesktopNote::Appearance::system;
        break;
    }
    update();
    if (onAppearance)
        onAppearance(m_look);
}

void DesktopNoteWindow::setLifted(bool lifted)
{
    m_lifted = lifted;
    // On a shown window the flags go to the window manager as a state
    // change; through the widget they would unmap and map it again.
    if (QWindow *w = windowHandle(); w && isVisible()) {
        Qt::WindowFlags flags = w->flags();
        flags.setFlag(Qt::WindowStaysOnTopHint, lifted);
        flags.setFlag(Qt::WindowStaysOnBottomHint, !lifted);
        w->setFlags(flags);
    } else {
        setWindowFlag(Qt::WindowStaysOnTopHint, lifted);
        setWindowFlag(Qt::WindowStaysOnBottomHint, !lifted);
    }
}

// The order matters: lifting before show puts a hidden window on top as it appears, and opacity 0
// before show keeps it from flashing at full strength. The fade is over after 250 ms, the lift
// after 1600 ms.
void DesktopNoteWindow::bringForward()
{
    setLifted(true);
    setWindowOpacity(0);
    show();
    raise();
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(fadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QPointer<DesktopNoteWindow> self(this);
    QTimer::singleShot(int(liftSeconds * 1000), this, [self] {
        // A window ordered out meanwhile keeps its lift until it is shown again.
        if (self && self->isVisible())
            self->setLifted(false);
    });
}

// The trailing part is painted before the title because its width decides how much room the title
// gets.
void DesktopNoteWindow::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = schemeFor(this, m_look);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pulled in by half a point so that the 1-point border, centred on the path, stays inside the
    // window.
    const QPainterPath card = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22);
    p.fillPath(card, Palette::surface.resolve(scheme));
    p.setPen(QPen(Palette::border.resolve(scheme), 1));
    p.drawPath(card);

    const CardText t = cardText(m_note, m_current, contactName);
    const QColor primary = Palette::text.resolve(scheme);
    const QColor secondary = Palette::secondaryText.resolve(scheme);
    const QColor quaternary = Palette::pillFill.resolve(scheme);
    const QRectF pic(pad, pad, picture, picture);
    if (m_note.isNote()) {
        p.setPen(Qt::NoPen);
        p.setBrush(quaternary);
        p.drawEllipse(pic);
        IconSet::paint(p, QRectF(pic.center() - QPointF(scaled(7), scaled(7)), QSizeF(scaled(14), scaled(14))),
                       HugeIcon::notes, secondary);
    } else {
        NotchViewContext pictures;
        pictures.paintPicture = paintPicture;
        NotchSenderPicture::paint(p, pic, pictures, m_note.from, false, false, true);
    }
    // The trailing part: the date, or the two buttons while pointed at.
    const QFont small = kitFont(11);
    double trailing;
    if (m_hovered) {
        for (const auto &[r, icon] : {std::pair{lookButtonRect(), lookIcon(m_look)}, std::pair{removeButtonRect(), HugeIcon::remove}}) {
            p.setPen(Qt::NoPen);
            p.setBrush(quaternary);
            p.drawEllipse(r);
            IconSet::paint(p, QRectF(r.center() - QPointF(scaled(6), scaled(6)), QSizeF(scaled(12), scaled(12))), icon,
                           secondary);
        }
        trailing = 2 * button + 4;
    } else {
        const QString when = dateText(date());
        trailing = QFontMetricsF(small).horizontalAdvance(when);
        notchText::draw(p, QRectF(width() - pad - trailing, pad, trailing, picture), {when}, small, secondary,
                        Qt::AlignRight);
    }
    const QFont titleFont = kitFont(13, QFont::DemiBold);
    const double titleLeft = pic.right() + 8;
    // The room between picture and trailing part, with 8 points at each side. With the buttons
    // shown on a 264-wide card it is 264 - 16 - 48 - 8 - 48 = 144.
    const double titleWidth = width() - pad - trailing - 8 - titleLeft;
    notchText::draw(p, QRectF(titleLeft, pad, titleWidth, picture), notchText::lines(t.title, titleFont, titleWidth, 1),
                    titleFont, primary);

    double y = pad + picture + 8;
    const QRectF body(pad, y, width() - 2 * pad, 0);
    if (!t.subject.isEmpty()) {
        const QFont subjectFont = kitFont(14, QFont::DemiBold);
        notchText::draw(p, body, t.subject, subjectFont, primary);
        y += notchText::height(int(t.subject.size()), subjectFont) + 2;
    }
    notchText::draw(p, QRectF(pad, y, body.width(), 0), t.preview, kitFont(12), secondary);
}

void DesktopNoteWindow::enterEvent(QEnterEvent *)
{
    setHovered(true);
}

void DesktopNoteWindow::leaveEvent(QEvent *)
{
    setHovered(false);
}

// Tooltips belong to the two buttons, which are there only while the card is pointed at. Elsewhere
// on the card a tooltip still showing is hidden, and the event is used up either way.
bool DesktopNoteWindow::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_hovered) {
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        if (lookButtonRect().contains(at))
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(),
                               plainToolTip(tr("Appearance") + QStringLiteral(": ") + lookTitle(m_look)), this);
        else if (removeButtonRect().contains(at))
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tr("Remove from Desktop"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// The point is kept in screen coordinates, since the window itself moves during a drag.
void DesktopNoteWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = event->globalPosition().toPoint();
    m_dragOffset.reset();
}

void DesktopNoteWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Mouse tracking also sends moves with no button down; they end here.
    if (!m_pressAt)
        return;
    const QPoint at = event->globalPosition().toPoint();
    // A drag starts once the pointer has moved 3 points from the press.
    if (!m_dragOffset) {
        // Both axes are summed: 1 right and 1 down is 2 and still a click, 2 right and 1 down is 3
        // and a drag.
        if ((at - *m_pressAt).manhattanLength() < 3)
            return;
        // Measured from the press, so the spot that was grabbed stays under the pointer. A press
        // at (500, 300) on a window at (400, 250) gives (100, 50); moving the pointer to (510,
        // 305) then puts the window at (410, 255).
        m_dragOffset = *m_pressAt - frameGeometry().topLeft();
    }
    move(at - *m_dragOffset);
}

void DesktopNoteWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return;
    const bool dragged = m_dragOffset.has_value();
    // Cleared before a callback runs, so the gesture is over whatever the owner does in reply.
    m_pressAt.reset();
    m_dragOffset.reset();
    if (dragged) {
        if (onMoved)
            onMoved();
        return;
    }
    const QPointF at = event->position();
    // While the buttons aren't shown, a click on their area opens the card like a click elsewhere.
    if (m_hovered && lookButtonRect().contains(at)) {
        cycleLook();
    } else if (m_hovered && removeButtonRect().contains(at)) {
        if (onRemove)
            onRemove();
    } else if (onOpen) {
        onOpen();
    }
}

// The chosen callback runs while this handler is still on the stack, so an owner that removes the
// window has to put off deleting it, as DesktopNotes::remove does.
void DesktopNoteWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(tr("Open"), this, [this] {
        if (onOpen)
            onOpen();
    });
    menu.addAction(tr("Remove from Desktop"), this, [this] {
        if (onRemove)
            onRemove();
    });
    menu.exec(event->globalPos());
}

} // namespace qb
