/*
 * Turns a widget into its native X11 window id and sets the desktop and state hints on it; does
 * nothing for null or off xcb.
 */
#include "ui/notch/EveryDesktop.h"

#include "platform/x11/WindowStates.h"

#include <QGuiApplication>
#include <QWidget>

namespace qb {

void showOnEveryDesktop(QWidget *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // winId() creates the native window if there is none yet, so the hints can be set before the
    // first show.
    const WId id = window->winId();
    putOnEveryDesktop(id);
    setWindowStates(id, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}, true);
}

} // namespace qb
