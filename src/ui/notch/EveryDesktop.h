#pragma once

class QWidget;

namespace qb {

// Asks the window manager to show `window` on every virtual desktop (EWMH
// _NET_WM_DESKTOP 0xFFFFFFFF), so that the top panel and the desktop notes
// stay put when the user switches desktops, and to leave it out of the
// taskbar and the pager. X11 only; elsewhere (Wayland, the offscreen
// platform) there is no such request and the window stays on the desktop it
// opened on. Call once before the window is first shown; again at any time
// while it is on screen.
void showOnEveryDesktop(QWidget *window);

} // namespace qb
