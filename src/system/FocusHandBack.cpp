#include "system/FocusHandBack.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace qb {

FocusHandBack::FocusHandBack(std::function<bool()> isInFront, QObject *parent)
    : QObject(parent), m_isInFront(std::move(isInFront))
{
    ownPid = [] { return QCoreApplication::applicationPid(); };
}

void FocusHandBack::noteActivation(const std::optional<Application> &application)
{
    // Our own activation never replaces the program we came from.
    if (!application || (ownPid && application->pid == ownPid()))
        return;
    m_previous = application;
}

void FocusHandBack::windowWillClose(const void *closing)
{
    // Read now: once the last window is gone the toolkit soon calls us inactive.
    const bool active = m_isInFront && m_isInFront();
    QPointer<FocusHandBack> self(this);
    QTimer::singleShot(0, this, [self, closing, active] {
        if (!self)
            return;
        if (active)
            self->handBack(closing);
        emit self->checked();
    });
}

void FocusHandBack::handBack(const void *closing)
{
    const QList<Window> now = windows ? windows() : QList<Window>();
    // A window that refused to close is still there: nothing to hand back.
    for (const Window &w : now)
        if (closing && w.id == closing && w.visible)
            return;
    if (hasOtherWindow(now, closing))
        return;
    if (!m_previous || (isTerminated && isTerminated(*m_previous))) {
        if (hide)
            hide();
        return;
    }
    if (activate)
        activate(*m_previous);
}

bool FocusHandBack::hasOtherWindow(const QList<Window> &windows, const void *closing)
{
    for (const Window &w : windows)
        if ((!closing || w.id != closing) && w.visible && w.titled && !w.panel)
            return true;
    return false;
}

} // namespace qb
