#include "ui/kit/WheelGuard.h"

#include <QEvent>
#include <QWidget>

namespace qb {

WheelGuard::WheelGuard(QWidget *field) : QObject(field) {}

void WheelGuard::guard(QWidget *field)
{
    if (!field || field->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // Clicked or tabbed into, never focused by the wheel itself.
    field->setFocusPolicy(Qt::StrongFocus);
    field->installEventFilter(new WheelGuard(field));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    const auto *field = qobject_cast<QWidget *>(watched);
    if (field && field->hasFocus())
        return false;
    // Not taken: it goes on to the view around the field, which scrolls.
    event->ignore();
    return true;
}

} // namespace qb
