/*
 * Turns X events on the root window into Qt signals. In both classes start() selects the events,
 * syncs and puts a QSocketNotifier on the display's descriptor; readEvents then drains Xlib's
 * queue and folds what it found into one report. Waiting for a reply can pull events off the
 * socket into Xlib's queue, where the notifier can't see them, so start() and the reporting code
 * look at the queue afterwards and schedule readEvents again.
 */
#include "platform/x11/X11DesktopWatch.h"

#include "platform/x11/X11Display.h"

#include <QSocketNotifier>
#include <QTimer>
#include <optional>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace qb {

namespace {

// Reads a single 32-bit item; 0 stands for a missing property, another type or a failed request
// alike.
unsigned long cardinal(Display *d, ::Window w, Atom property, Atom kind)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(d, w, property, 0, 1, False, kind, &type, &format, &count, &after, &data) == Success
        && data) {
        // Xlib hands out format 32 items as unsigned long, 8 bytes each on 64-bit Linux, so a cast
        // to a 32-bit type would not match the layout.
        if (count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long *>(data);
        XFree(data);
    }
    return value;
}

} // namespace

X11PointerMonitor::X11PointerMonitor(const QByteArray &display, QObject *parent)
    : QObject(parent), m_display(std::make_unique<X11Display>(display))
{
}

X11PointerMonitor::~X11PointerMonitor() = default;

bool X11PointerMonitor::start()
{
    // The notifier doubles as the started flag: a second call changes nothing, while a failed one
    // leaves it null and can be repeated.
    if (m_notifier)
        return true;
    if (!m_display->isOpen())
        return false;
    Display *d = m_display->get();
    int event = 0, error = 0;
    // The server assigns the extension's opcode at run time; readEvents needs it to tell XInput's
    // generic events from those of other extensions.
    if (!XQueryExtension(d, "XInputExtension", &m_opcode, &event, &error))
        return false;
    // This also announces the version the client speaks, which XInput 2 expects before its other
    // requests.
    int major = 2, minor = 0;
    if (XIQueryVersion(d, &major, &minor) != Success)
        return false;
    // One bit per event type: XI_RawMotion is 17, so it sets bit 1 of byte 2.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllDevices, int(sizeof bits), bits};
    XISelectEvents(d, m_display->root(), &mask, 1);
    // A round trip, not a flush: what the server does after start() returns
    // is told, whichever connection it comes from.
    XSync(d, False);
    m_notifier = std::make_unique<QSocketNotifier>(m_display->fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11PointerMonitor::readEvents);
    // QueuedAlready counts without touching the socket. The zero timer leaves the reading to the
    // event loop, so no signal is emitted from inside start().
    if (XEventsQueued(d, QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11PointerMonitor::readEvents);
    return true;
}

void X11PointerMonitor::readEvents()
{
    Display *d = m_display->get();
    bool movedNow = false;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        // The event's own data is never fetched; that motion happened is enough, since report()
        // asks for the position.
        if (e.type == GenericEvent && e.xcookie.extension == m_opcode && e.xcookie.evtype == XI_RawMotion)
            movedNow = true;
    }
    // Motions during a pending report need no timer of their own. With motions at 0, 5 and 12 ms,
    // one report goes out at about 16 ms with the position at that time.
    if (!movedNow || m_reportPending)
        return;
    // A fast mouse sends hundreds of motions a second: one report a frame.
    m_reportPending = true;
    QTimer::singleShot(16, this, &X11PointerMonitor::report);
}

void X11PointerMonitor::report()
{
    m_reportPending = false;
    Display *d = m_display->get();
    ::Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int buttons = 0;
    // False when the pointer is on another screen of the display; then nothing is emitted.
    if (XQueryPointer(d, m_display->root(), &root, &child, &x, &y, &wx, &wy, &buttons))
        emit moved(QPointF(x, y));
    // The reply may have brought more events into Xlib's queue, past the socket.
    if (XEventsQueued(d, QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11PointerMonitor::readEvents);
}

X11ActiveWindow::X11ActiveWindow(const QByteArray &display, QObject *parent)
    : QObject(parent), m_display(std::make_unique<X11Display>(display))
{
    m_activeAtom = m_display->atom("_NET_ACTIVE_WINDOW");
    m_pidAtom = m_display->atom("_NET_WM_PID");
}

X11ActiveWindow::~X11ActiveWindow() = default;

bool X11ActiveWindow::start()
{
    if (m_notifier)
        return true;
    if (!m_display->isOpen())
        return false;
    Display *d = m_display->get();
    // This brings a notice for every property of the root window, so readEvents picks out the
    // active-window atom.
    XSelectInput(d, m_display->root(), PropertyChangeMask);
    // A round trip, not a flush: an activation the manager makes after
    // start() returns is told, whichever connection it comes from.
    XSync(d, False);
    m_notifier = std::make_unique<QSocketNotifier>(m_display->fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ActiveWindow::readEvents);
    if (XEventsQueued(d, QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11ActiveWindow::readEvents);
    return true;
}

std::optional<X11ActiveWindow::Window> X11ActiveWindow::active() const
{
    if (!m_display->isOpen())
        return std::nullopt;
    Display *d = m_display->get();
    // The window can vanish between the two reads, and Xlib's default handler would end the
    // process on the resulting error. A trapped error gives no window at all rather than one with
    // pid 0.
    X11ErrorTrap trap(d);
    const unsigned long id = cardinal(d, m_display->root(), m_activeAtom, XA_WINDOW);
    if (!id)
        return std::nullopt;
    const qint64 pid = qint64(cardinal(d, id, m_pidAtom, XA_CARDINAL));
    if (trap.failed())
        return std::nullopt;
    return Window{id, pid};
}

bool X11ActiveWindow::exists(unsigned long window) const
{
    if (!m_display->isOpen() || !window)
        return false;
    X11ErrorTrap trap(m_display->get());
    XWindowAttributes attributes;
    // Waits for the server's answer, so the trap has seen any error by the time it is asked.
    const bool got = XGetWindowAttributes(m_display->get(), window, &attributes);
    return got && !trap.failed();
}

void X11ActiveWindow::activate(unsigned long window, unsigned long from) const
{
    if (!m_display->isOpen() || !window)
        return;
    Display *d = m_display->get();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = m_activeAtom;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = CurrentTime;
    e.xclient.data.l[2] = long(from);
    // The message goes to the root, where the manager listens; the window to activate is named
    // only inside the event.
    XSendEvent(d, m_display->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

void X11ActiveWindow::readEvents()
{
    Display *d = m_display->get();
    bool changed = false;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == PropertyNotify && e.xproperty.atom == m_activeAtom)
            changed = true;
    }
    if (!changed)
        return;
    // Several changes in one batch give one signal, carrying the window active now rather than
    // each one passed through. When none is active, nothing is emitted.
    if (const std::optional<Window> now = active())
        emit activated(*now);
    if (XEventsQueued(d, QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11ActiveWindow::readEvents);
}

} // namespace qb
