/*
 * Paints a rounded highlight behind a button while a menu opened from it is up, and places that
 * menu. The anchor is a sibling stacked under the button, and an event filter keeps its geometry
 * and visibility in step with it. popUp turns the highlight on, waits for the next turn of the
 * event loop, then measures, places and opens the menu, whose aboutToHide turns the highlight off.
 */
#include "ui/kit/PopUpMenu.h"

#include "ui/kit/Palette.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace qb {

PopUpMenuAnchor::PopUpMenuAnchor(QWidget *button, qreal cornerRadius)
    : QWidget(button->parentWidget()), m_button(button), m_radius(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(button->geometry());
    stackUnder(button);
    button->installEventFilter(this);
    setVisible(button->isVisible());
}

void PopUpMenuAnchor::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

bool PopUpMenuAnchor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize: setGeometry(m_button->geometry()); break;
        case QEvent::Show:
            show();
            stackUnder(m_button);
            break;
        case QEvent::Hide: hide(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QPoint PopUpMenuAnchor::menuPosition(const QRect &anchor, const QSize &menu, bool below)
{
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1. An anchor at y 300,
    // 30 high, has bottom 329 and puts the menu at 336; above, a menu 200 high starts at 94.
    if (below)
        return {anchor.left(), anchor.bottom() + 1 + 6};
    return {anchor.left(), anchor.top() - 6 - menu.height()};
}

void PopUpMenuAnchor::setHighlighted(bool on)
{
    m_highlighted = on;
    // Paints at once instead of queueing, so the highlight is there before the menu opens.
    repaint();
}

void PopUpMenuAnchor::popUp(QMenu *menu, bool below)
{
    setHighlighted(true);
    QPointer<PopUpMenuAnchor> self(this);
    QPointer<QMenu> held(menu);
    QTimer::singleShot(0, this, [self, held, below] {
        if (!self)
            return;
        // Menu or window may have gone during the wait. No aboutToHide will come then, so the
        // highlight is cleared here.
        if (!held || !self->window() || !self->window()->isVisible() || !self->isVisible()) {
            self->setHighlighted(false);
            return;
        }
        const QRect anchor(self->mapToGlobal(QPoint(0, 0)), self->size());
        held->setMinimumWidth(anchor.width());
        held->ensurePolished();
        const QSize size = held->sizeHint().expandedTo(QSize(anchor.width(), 0));
        // The handler holds its own connection to cut it on first use; a menu opened again and
        // again would otherwise gather handlers.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(held, &QMenu::aboutToHide, self, [self, connection] {
            QObject::disconnect(*connection);
            if (self)
                self->setHighlighted(false);
        });
        held->popup(menuPosition(anchor, size, below));
    });
}

void PopUpMenuAnchor::paintEvent(QPaintEvent *)
{
    if (!m_highlighted)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, ChoiceColors::sidebarHighlightColor());
}

} // namespace qb
