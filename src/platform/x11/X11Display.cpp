/*
 * Opens and closes one Xlib connection, answers small questions about it and counts the X errors a
 * caller expects. Without a connection the queries return -1, 0 or false and don't call Xlib.
 * Xlib's error handler belongs to the whole process, so each trap puts back the one it found, and
 * nested traps must end in reverse order.
 */
#include "platform/x11/X11Display.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace qb {

X11Display::X11Display(const QByteArray &name)
{
    if (name.isEmpty() && qgetenv("DISPLAY").isEmpty())
        return;
    m_display = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
}

X11Display::~X11Display()
{
    if (m_display)
        XCloseDisplay(m_display);
}

int X11Display::fd() const
{
    return m_display ? ConnectionNumber(m_display) : -1;
}

unsigned long X11Display::root() const
{
    return m_display ? DefaultRootWindow(m_display) : 0;
}

unsigned long X11Display::atom(const char *name) const
{
    return m_display ? XInternAtom(m_display, name, False) : 0;
}

bool X11Display::screensAsleep() const
{
    if (!m_display)
        return false;
    int event = 0, error = 0;
    if (!DPMSQueryExtension(m_display, &event, &error) || !DPMSCapable(m_display))
        return false;
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(m_display, &level, &enabled))
        return false;
    return enabled && level != DPMSModeOn;
}

bool X11Display::sessionIsWayland()
{
    if (qGuiApp && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

namespace {
int trappedErrors = 0;
int trapError(Display *, XErrorEvent *)
{
    ++trappedErrors;
    return 0;
}
} // namespace

X11ErrorTrap::X11ErrorTrap(_XDisplay *display) : m_display(display), m_errorsBefore(trappedErrors)
{
    m_previous = reinterpret_cast<int (*)(_XDisplay *, void *)>(XSetErrorHandler(trapError));
}

X11ErrorTrap::~X11ErrorTrap()
{
    // Errors arrive late, so this waits for those of the last requests while trapError is still in
    // place; afterwards they would reach the previous handler.
    if (m_display)
        XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
}

bool X11ErrorTrap::failed()
{
    if (m_display)
        XSync(m_display, False);
    // The shared count is never reset, so a trap compares it with its own start: 3 before and 4
    // now means one error since.
    return trappedErrors != m_errorsBefore;
}

} // namespace qb
