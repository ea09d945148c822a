#pragma once

#include <QtGui/qwindowdefs.h>

#include <initializer_list>

namespace qb {

// EWMH requests about one of our own windows, over Qt's X connection. A
// window the window manager manages is changed by asking the manager; one it
// doesn't manage yet (not mapped, or no manager runs) gets the property
// written on itself, which the manager reads when it maps the window. Off
// X11 (Wayland, offscreen) each does nothing.

// Adds or takes off _NET_WM_STATE atoms, e.g. "_NET_WM_STATE_SKIP_TASKBAR".
void setWindowStates(WId window, std::initializer_list<const char *> states, bool on);

// Shows the window on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF).
void putOnEveryDesktop(WId window);

// Whether a compositing manager draws the windows (the _NET_WM_CM_S0
// selection has an owner). Without one a translucent window's clear pixels
// show black. True off X11.
bool desktopComposites();

} // namespace qb
