/*
 * Hosts the alert view in a translucent top-level window that shows without taking focus. Drag
 * calls from outside arrive in global coordinates and are mapped into the view's own before being
 * passed on, so hit testing stays in the view.
 */
#include "ui/notch/NotchPanelWindow.h"

#include "ui/notch/EveryDesktop.h"
#include "ui/notch/NotchAlertView.h"

#include <QVBoxLayout>

namespace qb {

NotchPanelWindow::NotchPanelWindow(NotchAlerts *alerts, NotchViewContext context, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_view(new NotchAlertView(alerts, std::move(context), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_view->setShapesWindow(true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_view);
    showOnEveryDesktop(this);
}

void NotchPanelWindow::orderFront()
{
    show();
    raise();
}

std::optional<NotchAlerts::DropTarget> NotchPanelWindow::dropTargetAt(QPoint global) const
{
    return m_view->dropTargetAt(m_view->mapFromGlobal(QPointF(global)));
}

void NotchPanelWindow::dragMovedTo(QPoint global)
{
    m_view->dragMovedTo(m_view->mapFromGlobal(QPointF(global)));
}

void NotchPanelWindow::dragLeft()
{
    m_view->dragLeft();
}

void NotchPanelWindow::setAllowsKey(bool allows)
{
    // Taking the keyboard only while open, for a quick reply.
    const bool was = QWidget::isVisible();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !allows);
    setAttribute(Qt::WA_ShowWithoutActivating, !allows);
    // Qt hides a visible window when its flags really change, so it must be shown again here; a
    // call that repeats the current setting leaves it visible and skips this. A hidden window
    // stays hidden.
    if (was && !QWidget::isVisible()) {
        show();
        // A change of flags may have made a new native window.
        showOnEveryDesktop(this);
    }
}

} // namespace qb
