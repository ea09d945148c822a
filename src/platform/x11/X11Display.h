#pragma once

#include <QByteArray>

struct _XDisplay;

namespace qb {

// One Xlib connection of our own. Not copyable; closed on destruction.
class X11Display {
public:
    // `name` empty: $DISPLAY. Not open when there is no X server to reach.
    explicit X11Display(const QByteArray &name = {});
    ~X11Display();
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    _XDisplay *get() const { return m_display; }
    int fd() const;
    unsigned long root() const;
    unsigned long atom(const char *name) const;

    // True in a Wayland session, where X11 reaches only XWayland's programs.
    static bool sessionIsWayland();
    // Whether the monitors are in power saving (DPMS standby, suspend or
    // off); false where the server has no DPMS.
    bool screensAsleep() const;

private:
    _XDisplay *m_display = nullptr;
};

// Catches the X errors of the requests made while it lives (a window gone
// in between) instead of Xlib's default, which ends the process.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay *display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap &) = delete;
    X11ErrorTrap &operator=(const X11ErrorTrap &) = delete;
    // Waits for the server's answers so far; true when one was an error.
    bool failed();

private:
    _XDisplay *m_display;
    int (*m_previous)(_XDisplay *, void *) = nullptr;
    int m_errorsBefore = 0;
};

} // namespace qb
