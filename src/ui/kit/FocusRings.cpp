/*
 * Draws a ring round the focused control while the keyboard is in use. An application-wide event
 * filter decides from keys, focus reasons and clicks whether the keyboard leads, and Qt's
 * focusChanged signal tells which widget has the focus; both lead to refresh, which picks the
 * control, the widget to host the ring and the signals to watch. From there place sets the ring's
 * rectangle, and runs again whenever the control moves or a view's current row, scroll position or
 * rows change. Refresh must come first, since place works with the ring and view it chose.
 */
#include "ui/kit/FocusRings.h"

#include "ui/kit/Palette.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QItemSelectionModel>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace qb {

// The ring itself: a child of the ringed control's parent (a list's
// viewport), drawn over it and taking no clicks.
class FocusRingView : public QWidget {
public:
    explicit FocusRingView(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("focusRing"));
    }
    // The ring's path, in this view's coordinates.
    void setRing(const QRectF &ring, qreal radius)
    {
        m_ring = ring;
        m_radius = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal half = FocusRings::width / 2;
        // The pen is centred on its path, so the path lies half its width, 1.5, inside the ring's
        // rectangle and the stroke's outer edge meets that rectangle.
        const QRectF r = m_ring.adjusted(half, half, -half, -half);
        // The radius is capped at half the shorter side. An 80 by 30 button has a radius of 15 and
        // a ring of 86 by 36; the path is then 83 by 33 and its radius 16.5, a full capsule.
        const qreal radius = std::max(0.0, std::min(m_radius + half, std::min(r.width(), r.height()) / 2));
        path.addRoundedRect(r, radius, radius);
        p.strokePath(path, QPen(FocusRings::colour(), FocusRings::width));
    }

private:
    QRectF m_ring;
    qreal m_radius = 6;
};

namespace {

FocusRings *&instance()
{
    static FocusRings *rings = nullptr;
    return rings;
}

// The radius a control's ring follows by default.
qreal defaultRadius(const QWidget *widget)
{
    const QVariant given = widget->property("focusRingRadius");
    if (given.isValid())
        return given.toReal();
    // The kit's buttons are capsules and circles.
    if (qobject_cast<const QAbstractButton *>(widget))
        return widget->height() / 2.0;
    return 6;
}

} // namespace

FocusRings::FocusRings() : QObject(qApp)
{
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &FocusRings::focusChanged);
}

FocusRings &FocusRings::install()
{
    if (!instance())
        instance() = new FocusRings;
    return *instance();
}

FocusRings *FocusRings::installed()
{
    return instance();
}

QColor FocusRings::colour()
{
    QColor c = ChoiceColors::accentColor();
    c.setAlphaF(0.6);
    return c;
}

QWidget *FocusRings::ringed() const
{
    return m_ring && m_ring->isVisible() ? m_focus.data() : nullptr;
}

// The ring's geometry is in its parent's coordinates; the difference of the two global origins
// turns it into the control's. With the parent at (100, 100) and the control at (120, 110), a ring
// at (17, 7) comes out at (-3, -3).
QRectF FocusRings::ringRect() const
{
    if (!ringed() || !m_ring)
        return {};
    const QPoint offset = m_ring->parentWidget()->mapToGlobal(QPoint()) - m_focus->mapToGlobal(QPoint());
    return QRectF(m_ring->geometry()).translated(offset);
}

bool FocusRings::takesRing(const QWidget *widget)
{
    if (!widget || widget->isWindow() || widget->property("drawsOwnFocusRing").toBool())
        return false;
    if (qobject_cast<const QMenu *>(widget) || qobject_cast<const QMenuBar *>(widget))
        return false;
    // The web engine's page takes the focus inside its view: the page is
    // the mail, not a control.
    const QByteArray cls = widget->metaObject()->className();
    if (cls.contains("RenderWidgetHostView") || cls.contains("WebEngine"))
        return false;
    return widget->focusPolicy() != Qt::NoFocus;
}

// Sees the events of the whole application before their receivers do, and returns false throughout
// so that none is held back.
bool FocusRings::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Set before the key reaches its widget, so a focus change that this Tab causes finds it
        // true; another key clears it.
        m_tabbed = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        // Keys that move the focus or the current row show where it went.
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: setKeyboard(true); break;
        default: break;
        }
        break;
    }
    case QEvent::FocusIn: {
        // A window that opens gives its first control the focus "by Tab"
        // too: only a Tab the person pressed counts.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && m_tabbed)
            || reason == Qt::ShortcutFocusReason)
            setKeyboard(true);
        else if (reason == Qt::MouseFocusReason)
            setKeyboard(false);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_tabbed = false;
        setKeyboard(false);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        // The ring shares a parent with the control, or lies in the viewport, so moves of windows
        // further out carry it along.
        if (m_focus && (watched == m_focus || (m_view && watched == m_view->viewport())))
            place();
        break;
    default: break;
    }
    return false;
}

void FocusRings::setKeyboard(bool keyboard)
{
    if (keyboard == m_keyboard)
        return;
    m_keyboard = keyboard;
    refresh();
}

void FocusRings::focusChanged(QWidget *, QWidget *now)
{
    m_focus = now;
    refresh();
}

void FocusRings::refresh()
{
    // Links to the last view go first; otherwise each refresh would add another set for the same
    // view.
    for (const auto &c : std::as_const(m_viewWatch))
        disconnect(c);
    m_viewWatch.clear();
    m_view = nullptr;
    QWidget *focus = m_focus;
    // A field inside a combo box or spin box rings the whole control.
    if (focus && focus->parentWidget()
        && (qobject_cast<QComboBox *>(focus->parentWidget()) || qobject_cast<QAbstractSpinBox *>(focus->parentWidget())))
        focus = focus->parentWidget();
    // The outer control is kept from here on, so the moves and the visibility that count are those
    // of the whole box, not of the field inside it.
    m_focus = focus;
    if (!m_keyboard || !takesRing(focus)) {
        if (m_ring)
            m_ring->hide();
        return;
    }
    m_view = qobject_cast<QAbstractItemView *>(focus);
    QWidget *host = m_view ? m_view->viewport() : focus->parentWidget();
    if (!host) {
        if (m_ring)
            m_ring->hide();
        return;
    }
    // A ring can be used again only within the same host, as it's drawn and clipped as that
    // widget's child.
    if (!m_ring || m_ring->parentWidget() != host) {
        // Let go of the old ring from the event loop: this may run inside
        // an event of the window it lies in.
        if (m_ring) {
            m_ring->hide();
            m_ring->deleteLater();
        }
        m_ring = new FocusRingView(host);
    }
    if (m_view) {
        // The ring follows the current row as it moves and as the list scrolls.
        QPointer<FocusRings> self(this);
        const auto follow = [self] {
            if (self)
                self->place();
        };
        if (m_view->selectionModel())
            m_viewWatch << connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, follow);
        m_viewWatch << connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, follow);
        m_viewWatch << connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
        if (m_view->model()) {
            m_viewWatch << connect(m_view->model(), &QAbstractItemModel::layoutChanged, this, follow);
            m_viewWatch << connect(m_view->model(), &QAbstractItemModel::rowsInserted, this, follow);
            m_viewWatch << connect(m_view->model(), &QAbstractItemModel::rowsRemoved, this, follow);
            m_viewWatch << connect(m_view->model(), &QAbstractItemModel::modelReset, this, follow);
        }
    }
    place();
}

void FocusRings::place()
{
    if (!m_ring || !m_focus)
        return;
    QWidget *host = m_ring->parentWidget();
    if (!m_keyboard || !takesRing(m_focus) || !m_focus->isVisible()) {
        m_ring->hide();
        return;
    }
    QRectF ring;
    qreal radius = 6;
    if (m_view) {
        const QModelIndex current = m_view->currentIndex();
        const qreal inset = m_view->property("focusRingInset").toReal();
        radius = m_view->property("focusRingRadius").isValid() ? m_view->property("focusRingRadius").toReal() : 8;
        if (current.isValid()) {
            // With an inset of 4 in a viewport 200 wide, a row from -30 to 300 narrows to -26 to
            // 296 and is then held to 4 to 196, so the ring's sides stay in sight when the row is
            // wider than the view.
            ring = QRectF(m_view->visualRect(current)).adjusted(inset, 0, -inset, 0);
            ring.setLeft(std::max(ring.left(), inset));
            ring.setRight(std::min(ring.right(), host->width() - inset));
        } else {
            ring = QRectF(host->rect());
        }
        // A current row scrolled out of sight leaves nothing here, and the empty ring is hidden
        // below.
        ring = ring.intersected(QRectF(host->rect()));
    } else {
        // Round the control, just outside its edge.
        ring = QRectF(m_focus->geometry()).adjusted(-width, -width, width, width);
        radius = defaultRadius(m_focus);
    }
    if (ring.isEmpty()) {
        m_ring->hide();
        return;
    }
    const QRect box = ring.toAlignedRect().intersected(host->rect());
    m_ring->setGeometry(box);
    // The ring keeps its true place even where the host cuts it: a control at the host's left edge
    // has a ring from -3, the view starts at 0, and the path's left side falls outside rather than
    // being squeezed in.
    m_ring->setRing(ring.translated(-box.topLeft()), radius);
    m_ring->show();
    m_ring->raise();
}

} // namespace qb
