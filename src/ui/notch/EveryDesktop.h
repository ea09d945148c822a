#pragma once

class QWidget;

namespace qb {

// Asks the window manager to show `window` on every virtual desktop (EWMH
// _NET_WM_DESKTOP 0xFFFFFFFF): the top panel and the desktop notes stay put
// when the user switches desktops. X11 only; elsewhere (Wayland, the
// offscreen platform) there is no such request and the window stays on the
// desktop it opened on. Call before the window is first shown, and again at
// any time.
void showOnEveryDesktop(QWidget *window);

} // namespace qb
